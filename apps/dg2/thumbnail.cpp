// dg2 thumbnail: a DG2 picture shrunk into a square box, as desktop thumbnailers call for. The
// picture is read a chunk of rows at a time and shrunk as it is read; the PNG file is written as
// its rows are made.
#include <dg2/dg2.h>

#include "commands.h"
#include "files.h"
#include "image.h"
#include "messages.h"
#include "png_io.h"
#include "stream.h"

namespace dg2app {

int runThumbnail(const ThumbnailOptions& options) {
    std::string reason;
    auto fail = [&](const std::string& subject, const std::string& why) {
        printStderr(errorLine(subject, why));
        return kExitFailed;
    };
    FileId source;
    InputFile file;
    if (!file.open(options.input, reason, &source)) {
        return fail(options.input, reason);
    }
    uint8_t head[DG2_HEADER_SIZE];
    size_t got = 0;
    if (!file.read(0, head, sizeof head, &got, reason)) {
        return fail(options.input, reason);
    }
    // The name libdg2 decides the layout by: for split, one of the split-row names (the MIME
    // type image/x-dg2-split stands for them).
    const char* name = options.layout == "split"   ? "b00.dg2"
                       : options.layout == "plain" ? nullptr
                                                   : options.input.c_str();
    dg2_info info;
    dg2_status status = dg2_inspect_header(head, got, file.size(), name, &info);
    if (status != DG2_OK) {
        return fail(options.input, describeFile(info, status, head, got));
    }
    // The header alone can promise 65535 x 65535 pixels in a file of six bytes.
    if (dg2_check_cut(&info) == DG2_ECUT) {
        return fail(options.input, describeFile(info, DG2_ECUT, nullptr, 0));
    }
    if (info.width == 0 || info.height == 0) {
        return fail(options.input, "the picture is " + std::to_string(info.width) + " x " +
                                       std::to_string(info.height) + " pixels: nothing to show");
    }
    uint8_t palette[1024];
    if (info.layout == DG2_LAYOUT_PALETTIZED && !readPalette(file, palette, reason)) {
        return fail(options.input, reason);
    }
    uint32_t width = 0, height = 0;
    fitInto(info.width, info.height, options.size, &width, &height);
    RowShrinker shrinker(info.width, info.height, width, height);
    bool shrink = width != info.width || height != info.height;
    ByteBuffer chunk, rgbRow, pieces;
    StoredRows rows(file, info, chunk, false);
    size_t rowBytes = size_t{info.width} * 3;
    uint8_t* line = rgbRow.resize(rowBytes);
    uint32_t next = 0;        // the source row to read next
    bool lineIsZero = false;  // line holds the row of a row the file lacks
    bool inputFailed = false;
    // The next output row: source rows read and shrunk until one is complete.
    auto nextRow = [&](uint32_t, std::string& why) -> const uint8_t* {
        while (next < info.height) {
            const uint8_t* stored;
            size_t present;
            if (!rows.row(next++, &stored, &present, why)) {
                inputFailed = true;
                return nullptr;
            }
            const uint8_t* done;
            if (present == 0 && lineIsZero) {
                done = shrink ? shrinker.addAgain() : line;
            } else {
                dg2_row_to_rgb(&info, stored, present, palette, DG2_RGB8, line, rowBytes);
                lineIsZero = present == 0;
                done = shrink ? shrinker.add(line) : line;
            }
            if (done != nullptr) {
                return done;
            }
        }
        why = "the picture ended early";
        return nullptr;
    };
    PngSource png{false, width, height, nullptr, nextRow};
    Producer produce = [&](const ByteSink& put, std::string& why) {
        SinkBuffer out(put, pieces);
        ByteSink buffered = [&](const uint8_t* bytes, size_t size) {
            return out.write(bytes, size);
        };
        return encodePng(png, kDefaultPngLevel, buffered, why) && out.flush();
    };
    if (!writeFileAtomic(options.output, produce, 0, reason, &source)) {
        return fail(inputFailed ? options.input : options.output, reason);
    }
    return kExitOk;
}

}  // namespace dg2app
