// dg2 thumbnail: a DG2 picture shrunk into a square box, as desktop thumbnailers call for.
#include <dg2/dg2.h>

#include "batch.h"
#include "commands.h"
#include "files.h"
#include "image.h"
#include "messages.h"
#include "png_io.h"

namespace dg2app {

int runThumbnail(const ThumbnailOptions& options) {
    ByteBuffer input;
    std::string reason;
    auto fail = [&](const std::string& subject, const std::string& why) {
        printStderr(errorLine(subject, why));
        return kExitFailed;
    };
    FileId source;
    if (!readFile(options.input, input, reason, &source)) {
        return fail(options.input, reason);
    }
    // The name libdg2 decides the layout by: for split, one of the split-row names (the MIME
    // type image/x-dg2-split stands for them).
    const char* name = options.layout == "split"   ? "b00.dg2"
                       : options.layout == "plain" ? nullptr
                                                   : options.input.c_str();
    dg2_info info;
    dg2_status status = dg2_inspect(input.data(), input.size(), name, &info);
    if (status != DG2_OK) {
        return fail(options.input, dg2_strerror(status));
    }
    if (info.width == 0 || info.height == 0) {
        return fail(options.input, "the picture is " + std::to_string(info.width) + " x " +
                                       std::to_string(info.height) + " pixels: nothing to show");
    }
    // The header alone can promise 65535 x 65535 pixels (12.9 GB) in a file of six bytes.
    uint64_t need = uint64_t{info.width} * info.height * 3 + input.size();
    MemoryBudget budget;
    if (!budget.acquire(need)) {
        return fail(options.input, memoryRefusal(info.width, info.height, need, budget));
    }
    size_t stride = size_t{info.width} * 3;
    ByteBuffer pixels;
    uint8_t* rgb = pixels.resize(stride * info.height);
    status = dg2_decode_rgb(input.data(), input.size(), name, DG2_RGB8, rgb, stride, pixels.size());
    if (status != DG2_OK) {
        return fail(options.input, dg2_strerror(status));
    }
    input.shrink(0);
    uint32_t width = 0, height = 0;
    fitInto(info.width, info.height, options.size, &width, &height);
    ByteBuffer small;
    const uint8_t* rows = rgb;
    if (width != info.width || height != info.height) {
        uint8_t* target = small.resize(size_t{width} * height * 3);
        shrinkRgb(rgb, info.width, info.height, stride, target, width, height);
        rows = target;
        stride = size_t{width} * 3;
    }
    ByteBuffer png;
    PngRows out{false, width, height, rows, stride, nullptr};
    if (!encodePng(out, kDefaultPngLevel, png, reason)) {
        return fail(options.input, reason);
    }
    if (!writeFileAtomic(options.output, png.data(), png.size(), 0, reason, &source)) {
        return fail(options.output, reason);
    }
    return kExitOk;
}

}  // namespace dg2app
