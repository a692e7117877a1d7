// dg2 encode: a PNG or BMP picture as a DG2 file.
#include <dg2/dg2.h>

#include <cstring>

#include "bmp_read.h"
#include "commands.h"
#include "files.h"
#include "messages.h"
#include "png_io.h"

namespace dg2app {
namespace {

// dg2_info gives a picture's sides as 16-bit values: the largest picture a file can hold.
constexpr uint32_t kMaxSide = 65535;

// Composes every pixel on black, or says why that is needed. Alpha is dropped afterwards.
bool resolveAlpha(Picture& picture, bool flatten, std::string& reason) {
    // An indexed picture is settled in its palette alone and its pixels stay as they are. Only
    // entries that some pixel uses count, so a transparent entry no pixel refers to neither fails
    // the run nor gets changed.
    if (picture.kind == Picture::kIndexed) {
        bool used[256] = {};
        for (uint8_t index : picture.pixels) {
            used[index] = true;
        }
        for (int i = 0; i < 256; ++i) {
            uint8_t alpha = picture.paletteAlpha[i];
            if (!used[i] || alpha == 255) {
                continue;
            }
            if (!flatten) {
                reason = "the picture has transparent pixels (palette entry " + std::to_string(i) +
                         "); DG2 pictures are opaque: --flatten composes them on black";
                return false;
            }
            for (int c = 0; c < 3; ++c) {
                // Adding 127 before dividing rounds to the nearest value instead of down: a
                // component of 200 at alpha 128 gives (25600 + 127) / 255 = 100, and at alpha 0 it
                // gives 0, plain black.
                picture.palette[3 * i + c] =
                    static_cast<uint8_t>((picture.palette[3 * i + c] * alpha + 127) / 255);
            }
            picture.paletteAlpha[i] = 255;
        }
        return true;
    }
    if (picture.kind != Picture::kRgba) {
        return true;
    }
    // Widened before multiplying because the offsets 4 * i below take this type: at 65535 by 65535
    // they pass what 32 bits hold.
    size_t count = size_t{picture.width} * picture.height;
    uint8_t* pixels = picture.pixels.data();
    for (size_t i = 0; i < count; ++i) {
        uint8_t alpha = pixels[4 * i + 3];
        if (alpha == 255) {
            continue;
        }
        if (!flatten) {
            reason = "the picture has transparent pixels (at " + std::to_string(i % picture.width) +
                     ", " + std::to_string(i / picture.width) +
                     "); DG2 pictures are opaque: --flatten composes them on black";
            return false;
        }
        for (int c = 0; c < 3; ++c) {
            pixels[4 * i + c] = static_cast<uint8_t>((pixels[4 * i + c] * alpha + 127) / 255);
        }
    }
    // Packs four bytes a pixel into three, in place. Going forward is what makes this work: the
    // target 3 * i is never past the source 4 * i, so only bytes already moved are overwritten.
    // Pixel 1 goes from bytes 4-6 to 3-5, an overlap that memcpy does not allow.
    for (size_t i = 0; i < count; ++i) {
        std::memmove(pixels + 3 * i, pixels + 4 * i, 3);
    }
    picture.pixels.resize(count * 3);
    picture.kind = Picture::kRgb;
    return true;
}

// Looks each index up in the palette, into a new buffer because the result is three times as long.
// paletteAlpha is not consulted, so resolveAlpha has to run first.
void indexedToRgb(Picture& picture) {
    std::vector<uint8_t> rgb(picture.pixels.size() * 3);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        std::memcpy(&rgb[3 * i], &picture.palette[3 * picture.pixels[i]], 3);
    }
    picture.pixels.swap(rgb);
    picture.kind = Picture::kRgb;
}

}  // namespace

int runEncode(const EncodeOptions& options) {
    ByteBuffer input;
    std::string reason;
    auto fail = [&](const std::string& subject, const std::string& why) {
        printStderr(errorLine(subject, why));
        return kExitFailed;
    };
    // Identifies the input by device and inode, so that the write at the end can refuse an output
    // path that reaches the same file under another spelling or through a link.
    FileId source;
    if (!readFile(options.input, input, reason, &source)) {
        return fail(options.input, reason);
    }
    Picture picture;
    bool read;
    // The leading content decides the format, not the file name.
    if (isPng(input.data(), input.size())) {
        read = decodePng(input.data(), input.size(), kMaxSide, picture, reason);
    } else if (isBmp(input.data(), input.size())) {
        read = decodeBmp(input.data(), input.size(), kMaxSide, picture, reason);
    } else {
        reason = "neither a PNG nor a BMP file";
        read = false;
    }
    // The decoded pixels are in picture by now, so the file's bytes are given up before the output
    // buffer is allocated.
    input.shrink(0);
    if (!read || !resolveAlpha(picture, options.flatten, reason)) {
        return fail(options.input, reason);
    }
    // With auto, an indexed source stays palettized and anything else is written direct.
    bool palettized = options.layout == "palettized" ||
                      (options.layout == "auto" && picture.kind == Picture::kIndexed);
    if (!palettized && picture.kind == Picture::kIndexed) {
        indexedToRgb(picture);
    }
    ByteBuffer output;
    uint8_t* out = output.resize(dg2_encoded_size(picture.width, picture.height, palettized));
    size_t written = 0;
    dg2_status status;
    if (!palettized) {
        status =
            dg2_encode_rgb(picture.pixels.data(), picture.width, picture.height, picture.stride(),
                           DG2_RGB8, options.output.c_str(), out, output.size(), &written);
    } else if (picture.kind == Picture::kIndexed) {
        status = dg2_encode_indexed(picture.pixels.data(), picture.width, picture.height,
                                    picture.width, picture.palette, out, output.size(), &written);
    } else {
        // The palette of the picture's colours (as colour words) in the order they first appear.
        status =
            dg2_encode_rgb_palettized(picture.pixels.data(), picture.width, picture.height,
                                      picture.stride(), DG2_RGB8, out, output.size(), &written);
    }
    if (status == DG2_ECOLOURS) {
        return fail(options.input,
                    "the picture has more than 256 colours; a palettized DG2 file holds at most "
                    "256 (--layout direct takes any)");
    }
    if (status != DG2_OK) {
        return fail(options.input, dg2_strerror(status));
    }
    // Only the written bytes go out, not the whole buffer. From here on a failure names the
    // output, where the earlier ones name the input.
    if (!writeFileAtomic(options.output, out, written, 0, reason, &source)) {
        return fail(options.output, reason);
    }
    return kExitOk;
}

}  // namespace dg2app
