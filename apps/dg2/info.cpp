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
        // What the readers of untrusted files say of it: cut short (refused), or the bytes it
        // lacks.
        char words[DG2_DESCRIBE_SIZE] = "";
        bool cut = result == DG2_OK && dg2_check_cut(&info) == DG2_ECUT;
        if (result == DG2_OK) {
            dg2_describe(&info, cut ? DG2_ECUT : DG2_OK, 0, words, sizeof words);
        }
        if (result != DG2_OK || cut) {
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
            } else if (cut) {
                entry["error"] = words;
            } else if (words[0] != '\0') {
                entry["note"] = words;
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
                    (words[0] != '\0' ? std::string("; ") + words : std::string()) + "\n";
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
