// dg2 info: what each file holds, as text or JSON.
#include <dg2/dg2.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "files.h"
#include "messages.h"

namespace dg2app {
namespace {

const char* layoutWord(dg2_layout layout, bool json) {
    switch (layout) {
        case DG2_LAYOUT_DIRECT:
            return "direct";
        case DG2_LAYOUT_SPLIT:
            return json ? "split" : "split-row";
        case DG2_LAYOUT_PALETTIZED:
            return "palettized";
        default:
            return "unknown";
    }
}

std::string byteCount(uint64_t bytes) {
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace

int runInfo(const InfoOptions& options) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    int status = kExitOk;
    for (const std::string& file : options.files) {
        FileView view;
        std::string reason;
        if (!view.open(file, reason)) {
            printStderr(errorLine(file, reason));
            status = kExitFailed;
            if (options.json) {
                array.push_back({{"file", file}, {"error", reason}});
            }
            continue;
        }
        dg2_info info;
        dg2_status result = dg2_inspect(view.data(), view.size(), file.c_str(), &info);
        const char* layout = layoutWord(info.layout, options.json);
        if (result != DG2_OK) {
            status = kExitFailed;
        }
        if (options.json) {
            nlohmann::ordered_json entry = {{"file", file},
                                            {"layout", layout},
                                            {"width", info.width},
                                            {"height", info.height},
                                            {"bytes", info.size},
                                            {"missing", info.missing},
                                            {"bmp", result == DG2_OK && info.bmp_fits != 0}};
            if (result != DG2_OK) {
                entry["error"] = dg2_strerror(result);
            }
            array.push_back(entry);
            continue;
        }
        std::string line = file + ": ";
        if (result != DG2_OK) {
            line += std::string(layout) + " (" + dg2_strerror(result) + "), " +
                    byteCount(info.size) + ", BMP: no\n";
        } else {
            line += std::string(layout) + ", " + std::to_string(info.width) + " x " +
                    std::to_string(info.height) + ", " + byteCount(info.size) + ", " +
                    std::to_string(info.missing) +
                    " missing, BMP: " + (info.bmp_fits != 0 ? "yes" : "no (it would pass 2 GiB)") +
                    "\n";
        }
        std::fputs(line.c_str(), stdout);
    }
    if (options.json) {
        // Names that are not UTF-8 keep their valid parts; the rest becomes U+FFFD.
        std::string text =
            array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        std::fputs((text + "\n").c_str(), stdout);
    }
    return status;
}

}  // namespace dg2app
