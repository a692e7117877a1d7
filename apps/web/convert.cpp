// The page's converter, on libdg2, run in Web Workers (convert_worker.js): what a chosen file is
// (the file list's line), its thumbnail, and the file convert-all and the list's links give:
// the BMP file of dgpeek -c, or the PNG file of dg2 convert --format png, with their CRC-32 for
// the zip. Each call works on memory the worker's script fills and reads back.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dg2/dg2.h>
#include <zlib.h>

#include "image.h"
#include "platform/system/system.h"
#include "png_io.h"

namespace {

// CRC-32 of the zip format: zlib's, which the PNG writer links already (in JavaScript it would
// cost more than the conversion itself). A file here stays below 2 GiB, the BMP limit: uInt holds
// its length.
uint32_t zipCrc(const uint8_t* data, size_t size) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}

// What the page shows of a file, and whether it converts. The page reads the fields by their
// offsets (convert_worker.js), so the layout is fixed: 4-byte fields, then the text.
enum Verdict : int32_t {
    kSound = 0,   // converts, nothing missing
    kShort = 1,   // converts, its missing bytes black
    kCut = 2,     // refused: a header that promises far more than the file holds
    kNotDg2 = 3,  // no header, or an unknown magic
    kEmpty = 4,   // 0 bytes
    kTooBig = 5,  // refused: its BMP file or its memory need is past what can be made
};

struct Look {
    int32_t verdict;
    int32_t layout;  // dg2_layout
    uint32_t width;
    uint32_t height;
    uint32_t bmpSize;  // its BMP file's size where it converts (at most 2 GiB), else 0
    char text[DG2_DESCRIBE_SIZE];  // libdg2's line on the file, "" for a sound one
};

// The rules of every reader of untrusted files: no BMP file past 2 GiB (whatever the file holds),
// no junk header, no picture past the memory at hand.
dg2_status judge(const dg2_info& info, dg2_status inspected) {
    if (inspected != DG2_OK) {
        return inspected;
    }
    if (info.bmp_fits == 0) {
        return DG2_ETOOLARGE;
    }
    dg2_status status = dg2_check_cut(&info);
    if (status == DG2_OK) {
        status = dg2_check_memory(&info, systemMemoryAtHand());
    }
    return status;
}

Verdict verdictOf(const dg2_info& info, dg2_status status) {
    switch (status) {
        case DG2_OK:
            return info.missing > 0 ? kShort : kSound;
        case DG2_ESHORT:
            return info.size == 0 ? kEmpty : kNotDg2;
        case DG2_EMAGIC:
            return kNotDg2;
        case DG2_ECUT:
            return kCut;
        default:
            return kTooBig;
    }
}

// The one place the page calls the PNG writer: the picture's own pixels (indices with their
// palette for palettized pictures, else RGB), as dg2 convert --format png writes them.
bool writePng(const uint8_t* data, size_t size, const char* name, const dg2_info& info,
              dg2app::ByteBuffer& out, std::string& reason) {
    if (info.width == 0 || info.height == 0) {
        reason = "the picture has no pixels: a PNG file cannot be empty";
        return false;
    }
    bool indexed = info.layout == DG2_LAYOUT_PALETTIZED;
    size_t stride = size_t{info.width} * (indexed ? 1 : 3);
    size_t bytes = stride * info.height;
    dg2app::ByteBuffer pixels;
    uint8_t palette[768];
    dg2_status status =
        indexed ? dg2_decode_indexed(data, size, pixels.resize(bytes), stride, bytes, palette)
                : dg2_decode_rgb(data, size, name, DG2_RGB8, pixels.resize(bytes), stride, bytes);
    if (status != DG2_OK) {
        reason = dg2_strerror(status);
        return false;
    }
    dg2app::PngRows rows{indexed, info.width, info.height, pixels.data(), stride, palette};
    return dg2app::encodePng(rows, dg2app::kDefaultPngLevel, out, reason);
}

// The files made since webBatchStart, one after another, each after the room its caller asked
// for (a zip's local header, which the page fills in): the page copies a batch out of this
// memory at once (into one Blob, or into a stored file), and memory the converter has used
// before costs no new pages. A PNG file is encoded apart, then appended.
struct Made {
    dg2app::ByteBuffer batch;
    dg2app::ByteBuffer png;
    std::string reason;
};
Made made;

}  // namespace

// What the file of fileSize bytes is, from its first headSize bytes (6 suffice) and its name
// (which decides the split-row layout), into *look.
extern "C" EMSCRIPTEN_KEEPALIVE void webLook(const uint8_t* head, size_t headSize, double fileSize,
                                             const char* name, Look* look) {
    dg2_info info;
    dg2_status status = judge(
        info, dg2_inspect_header(head, headSize, static_cast<uint64_t>(fileSize), name, &info));
    look->verdict = verdictOf(info, status);
    look->layout = info.layout;
    look->width = info.width;
    look->height = info.height;
    look->bmpSize = look->verdict <= kShort ? static_cast<uint32_t>(info.bmp_size) : 0;
    dg2_describe(&info, status, systemMemoryAtHand(), look->text, sizeof look->text);
}

// Starts a batch of conversions (the last batch's memory let go when it was big).
extern "C" EMSCRIPTEN_KEEPALIVE void webBatchStart() {
    made.batch.clear();
    made.batch.shrink(64u << 20);
    made.png.shrink(64u << 20);
}

// The batch, from its first byte, and its size; valid until the next call of webConvert or
// webBatchStart.
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* webBatch() {
    return made.batch.data();
}

extern "C" EMSCRIPTEN_KEEPALIVE size_t webBatchSize() {
    return made.batch.size();
}

// Appends to the batch room bytes, then the file convert-all makes of data: its BMP file (png 0)
// or its PNG file (png 1), its size in *fileSize and its CRC-32 in *crc. Returns 1, or 0 with the
// reason from webReason (the batch unchanged).
extern "C" EMSCRIPTEN_KEEPALIVE int webConvert(const uint8_t* data, size_t size, const char* name,
                                               int png, size_t room, uint32_t* fileSize,
                                               uint32_t* crc) {
    made.reason.clear();
    dg2_info info;
    dg2_status status = judge(info, dg2_inspect(data, size, name, &info));
    if (status != DG2_OK) {
        char text[DG2_DESCRIBE_SIZE];
        made.reason = dg2_describe(&info, status, systemMemoryAtHand(), text, sizeof text);
        return 0;
    }
    size_t before = made.batch.size();
    made.batch.resize(before + room);
    size_t start = made.batch.size();
    if (png != 0) {
        if (!writePng(data, size, name, info, made.png, made.reason)) {
            made.batch.resize(before);
            return 0;
        }
        made.batch.append(made.png.data(), made.png.size());
    } else {
        size_t written = 0;
        status = dg2_to_bmp(data, size, name, made.batch.resize(start + info.bmp_size) + start,
                            info.bmp_size, &written);
        if (status != DG2_OK) {
            made.batch.resize(before);
            made.reason = dg2_strerror(status);
            return 0;
        }
    }
    *fileSize = static_cast<uint32_t>(made.batch.size() - start);
    *crc = zipCrc(made.batch.data() + start, *fileSize);
    return 1;
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* webReason() {
    return made.reason.c_str();
}

// The picture shrunk into box x box (its aspect kept, never enlarged) as red, green, blue, 255
// into out (box * box * 4 bytes). Returns its width in the low and its height in the high 16
// bits, or 0 when the file gives no picture.
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t webThumbnail(const uint8_t* data, size_t size,
                                                      const char* name, uint32_t box,
                                                      uint8_t* out) {
    dg2_info info;
    if (judge(info, dg2_inspect(data, size, name, &info)) != DG2_OK || info.width == 0 ||
        info.height == 0 || box == 0 || box > 1024) {
        return 0;
    }
    size_t stride = size_t{info.width} * 3;
    dg2app::ByteBuffer rgb;
    if (dg2_decode_rgb(data, size, name, DG2_RGB8, rgb.resize(stride * info.height), stride,
                       stride * info.height) != DG2_OK) {
        return 0;
    }
    uint32_t width = 0, height = 0;
    dg2app::fitInto(info.width, info.height, box, &width, &height);
    dg2app::ByteBuffer small;
    dg2app::shrinkRgb(rgb.data(), info.width, info.height, stride,
                      small.resize(size_t{width} * height * 3), width, height);
    for (size_t i = 0; i < size_t{width} * height; ++i) {
        std::memcpy(out + 4 * i, small.data() + 3 * i, 3);
        out[4 * i + 3] = 255;
    }
    return width | height << 16;
}
