// dg2 info: what each file holds, as text or JSON.
#include <dg2/dg2.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "files.h"
#include "messages.h"
#include "walk.h"

namespace dg2app {
namespace {

// Only the split layout is worded differently in the two outputs. A value outside the three known
// ones gives "unknown" rather than failing.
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

// The file's name for JSON: as it is where it is UTF-8; else its valid parts, the rest as U+FFFD
// when printed, and its bytes as they are in "file_bytes".
void putName(nlohmann::ordered_json& entry, const std::string& name) {
    // The raw bytes are stored even if they are not UTF-8, because the library checks strings only
    // when printing them. The trial dump below uses its strict default, which throws type_error on
    // invalid UTF-8, and so serves as the test.
    entry["file"] = name;
    try {
        (void)nlohmann::ordered_json(name).dump();
    } catch (const nlohmann::json::type_error&) {
        nlohmann::ordered_json bytes = nlohmann::ordered_json::array();
        for (char c : name) {
            // Through unsigned char, so that byte 0xE9 is listed as 233 and not as -23 where char
            // is signed.
            bytes.push_back(static_cast<unsigned char>(c));
        }
        entry["file_bytes"] = bytes;
    }
}

}  // namespace

// Goes through the files one by one. A file that fails makes the exit status kExitFailed but does
// not stop the rest. Text lines are printed as they are made, while JSON entries are gathered and
// printed once at the end.
int runInfo(const InfoOptions& options) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    int status = kExitOk;
    // For files that could not be found or opened. The reason goes to stderr in both modes, and in
    // JSON mode the file also gets an entry with only its name and the error.
    auto failed = [&](const std::string& file, const std::string& reason) {
        printStderr(errorLine(file, reason));
        status = kExitFailed;
        if (options.json) {
            nlohmann::ordered_json entry = nlohmann::ordered_json::object();
            putName(entry, file);
            entry["error"] = reason;
            array.push_back(entry);
        }
    };
    WalkOptions walk;
    walk.recursive = options.recursive;
    walk.outputs = false;
    Walker walker(options.files, walk);
    Task task;
    while (walker.next(task)) {
        const std::string& file = task.input;
        if (!task.error.empty()) {
            failed(file, task.error);
            continue;
        }
        FileView view;
        std::string reason;
        if (!view.open(file, reason)) {
            failed(file, reason);
            continue;
        }
        dg2_info info;
        dg2_status result = dg2_inspect(view.data(), view.size(), file.c_str(), &info);
        // The layout, and further down the size, are taken from info even when the result is not
        // DG2_OK, so this relies on dg2_inspect filling info on failure too.
        const char* layout = layoutWord(info.layout, options.json);
        std::string problem =
            result == DG2_OK ? "" : describeFile(info, result, view.data(), view.size());
        // What the readers of untrusted files say of it: cut short (refused), or the bytes it
        // lacks.
        char words[DG2_DESCRIBE_SIZE] = "";
        // The cut check runs only on a file that passed inspection. Such a file can be well formed
        // and still be refused for the rows it lacks, so cut is kept apart from result.
        bool cut = result == DG2_OK && dg2_check_cut(&info) == DG2_ECUT;
        if (result == DG2_OK) {
            dg2_describe(&info, cut ? DG2_ECUT : DG2_OK, 0, words, sizeof words);
        }
        // A cut file fails the command although its size and layout are still shown in full.
        if (result != DG2_OK || cut) {
            status = kExitFailed;
        }
        if (options.json) {
            nlohmann::ordered_json entry = nlohmann::ordered_json::object();
            putName(entry, file);
            entry["layout"] = layout;
            entry["width"] = info.width;
            entry["height"] = info.height;
            entry["bytes"] = info.size;
            entry["missing"] = info.missing;
            entry["bmp"] = result == DG2_OK && info.bmp_fits != 0;
            // At most one of the two keys is written: "error" for a file that was rejected or cut,
            // "note" for one that is accepted but has something to tell.
            if (result != DG2_OK) {
                entry["error"] = problem;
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
            // No width or height here, as the file did not pass inspection.
            line +=
                std::string(layout) + " (" + problem + "), " + byteCount(info.size) + ", BMP: no\n";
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
        // The replace handler is needed for names putName found not to be UTF-8: the default would
        // throw here and lose the whole array. With no files the output is an empty array, still
        // valid JSON.
        std::string text =
            array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        std::fputs((text + "\n").c_str(), stdout);
    }
    size_t skipped = walker.skippedDirectories();
    if (skipped > 0) {
        // stdout is flushed first so that the note comes after the listing when both streams go to
        // the same place. Skipped directories do not change the exit status.
        std::fflush(stdout);
        printStderr(noteLine("dg2", std::to_string(skipped) +
                                        (skipped == 1 ? " subdirectory" : " subdirectories") +
                                        " skipped; -r looks into them too"));
    }
    return status;
}

}  // namespace dg2app
