// One fuzz input through libdg2's entry points: the bytes are a DG2 file, and their count picks
// the name (none, a plain one, two split-row ones), the pixel format, the strides and the view.
// Every output buffer is a heap block of exactly the size the call needs, so that AddressSanitizer
// sees any write past it; a call with one byte less must refuse. Sizes must be as dg2_inspect says,
// and decode -> encode -> decode must give the same pixels. A breach prints what broke and
// aborts, which the fuzzer reports as a finding.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dg2/dg2.h>
#include "fuzz/harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Outputs above this many bytes are not made: the calls are still made with too small a buffer.
constexpr size_t kMaxOutput = 1u << 18;

// Aborts, so nothing after a breach runs, and the input that caused it is the one still being
// processed.
[[noreturn]] void fail(const char* what, int status) {
    std::fprintf(stderr, "dg2 library fuzz: %s (status %d: %s)\n", what, status,
                 dg2_strerror(static_cast<dg2_status>(status)));
    std::abort();
}

// A check that concerns values rather than a call's result leaves status at 0, so its breach is
// printed with the text of DG2_OK.
void require(bool ok, const char* what, int status = 0) {
    if (!ok) {
        fail(what, status);
    }
}

// A block of exactly size bytes; at least one byte, so that data() is a real block even when the
// call is to write nothing.
Bytes block(size_t size) {
    // One filler for every block lets whole blocks be compared even when a call writes nothing:
    // for a picture without pixels, two index blocks are each a single 0xA5 byte and still match.
    return Bytes(size > 0 ? size : 1, 0xA5);
}

// The last row needs no gap after it, so 3 rows of 9 bytes at stride 10 need 2 * 10 + 9 = 29
// bytes, not 30. The test for no rows comes first because rows - 1 is unsigned and would wrap.
size_t need(size_t rows, size_t stride, size_t rowBytes) {
    return rows == 0 || rowBytes == 0 ? 0 : (rows - 1) * stride + rowBytes;
}

// Decodes to true colour, then goes round through the encoder that fits the layout. Both round
// trips compare decoded pictures and not file bytes, since a stored bit 15 is dropped and a short
// input comes back as a complete file.
void checkDecodes(const uint8_t* data, size_t size, const char* name, const dg2_info& info,
                  size_t pick) {
    // The remainder by 3 gives the format and the quotient gives 0 to 3 gap bytes per row, so the
    // two vary independently: pick 7 means format 1 (DG2_RGBA8) and a stride of rowBytes + 2.
    dg2_pixel_format format = static_cast<dg2_pixel_format>(pick % 3);
    size_t channels = format == DG2_RGBA8 ? 4 : 3;
    size_t rowBytes = channels * info.width;
    size_t stride = rowBytes + (pick / 3) % 4;
    size_t bytes = need(info.height, stride, rowBytes);
    // A few input bytes can promise a huge picture, so the allocation is capped here. Past the cap
    // the need is far above 64 bytes, and DG2_EBUFSIZE is the one right answer.
    if (bytes > kMaxOutput) {
        Bytes small = block(64);
        dg2_status s = dg2_decode_rgb(data, size, name, format, small.data(), stride, 64);
        require(s == DG2_EBUFSIZE, "decode_rgb into too small a buffer", s);
        return;
    }
    Bytes out = block(bytes);
    dg2_status s = dg2_decode_rgb(data, size, name, format, out.data(), stride, bytes);
    require(s == DG2_OK, "decode_rgb", s);
    // With nothing to write there is no smaller buffer to refuse, and bytes - 1 would wrap.
    if (bytes > 0) {
        Bytes short1 = block(bytes - 1);
        s = dg2_decode_rgb(data, size, name, format, short1.data(), stride, bytes - 1);
        require(s == DG2_EBUFSIZE, "decode_rgb one byte short", s);
    }
    // Encode and decode again: the same pixels.
    if (info.layout != DG2_LAYOUT_PALETTIZED) {
        size_t fileSize = static_cast<size_t>(dg2_encoded_size(info.width, info.height, 0));
        Bytes file = block(fileSize);
        size_t written = 0;
        // The same name goes to the encoder and to the decode after it, so that both choose the
        // same row layout; a different name on one side would reorder the columns of a 512-wide
        // picture.
        s = dg2_encode_rgb(out.data(), info.width, info.height, stride, format, name, file.data(),
                           fileSize, &written);
        require(s == DG2_OK && written == fileSize, "encode_rgb", s);
        Bytes again = block(bytes);
        s = dg2_decode_rgb(file.data(), fileSize, name, format, again.data(), stride, bytes);
        require(s == DG2_OK, "decode_rgb of the encoded file", s);
        // Only the pixels of each row are compared, not the gap up to the stride. A picture 0 wide
        // is skipped because its block is one byte long while r * stride can still grow past it.
        for (size_t r = 0; r < info.height && rowBytes > 0; ++r) {
            require(std::memcmp(&out[r * stride], &again[r * stride], rowBytes) == 0,
                    "decode -> encode -> decode changed a pixel");
        }
        return;
    }
    // The stride equals the width here, so there are no gaps and the two index blocks can be
    // compared whole further down.
    size_t indexBytes = need(info.height, info.width, info.width);
    Bytes indices = block(indexBytes);
    uint8_t palette[768];
    s = dg2_decode_indexed(data, size, indices.data(), info.width, indexBytes, palette);
    require(s == DG2_OK, "decode_indexed", s);
    size_t fileSize = static_cast<size_t>(dg2_encoded_size(info.width, info.height, 1));
    Bytes file = block(fileSize);
    size_t written = 0;
    s = dg2_encode_indexed(indices.data(), info.width, info.height, info.width, palette,
                           file.data(), fileSize, &written);
    require(s == DG2_OK && written == fileSize, "encode_indexed", s);
    Bytes again = block(indexBytes);
    uint8_t paletteAgain[768];
    s = dg2_decode_indexed(file.data(), fileSize, again.data(), info.width, indexBytes,
                           paletteAgain);
    require(s == DG2_OK && again == indices && std::memcmp(palette, paletteAgain, 768) == 0,
            "decode -> encode -> decode changed an index or the palette", s);
}

void checkBmp(const uint8_t* data, size_t size, const char* name, const dg2_info& info) {
    // Starts at 1 so that the 0 expected after a refusal can only come from the call itself.
    size_t written = 1;
    if (!info.bmp_fits) {
        Bytes small = block(64);
        dg2_status s = dg2_to_bmp(data, size, name, small.data(), 64, &written);
        require(s == DG2_ETOOLARGE && written == 0, "to_bmp of a file past the limit", s);
        return;
    }
    if (info.bmp_size > kMaxOutput) {
        return;
    }
    size_t bytes = static_cast<size_t>(info.bmp_size);
    Bytes out = block(bytes);
    dg2_status s = dg2_to_bmp(data, size, name, out.data(), bytes, &written);
    require(s == DG2_OK && written == bytes, "to_bmp", s);
    uint8_t header[DG2_BMP_HEADER_SIZE];
    dg2_bmp_header(header, info.width, info.height,
                   info.layout == DG2_LAYOUT_PALETTIZED ? DG2_BMP_INDEXED : DG2_BMP_TRUE_COLOUR);
    require(std::memcmp(out.data(), header, sizeof header) == 0, "the BMP's header");
    // A BMP file has at least its 54 header bytes, so bytes - 1 cannot wrap.
    Bytes short1 = block(bytes - 1);
    s = dg2_to_bmp(data, size, name, short1.data(), bytes - 1, &written);
    require(s == DG2_EBUFSIZE, "to_bmp one byte short", s);
}

// Each stored row, handed over in a block of exactly the bytes the data holds of it, gives the row
// of the whole-picture BMP file; a block one byte short for the output is refused.
void checkRows(const uint8_t* data, size_t size, const char* name, const dg2_info& info) {
    if (!info.bmp_fits || info.bmp_size > kMaxOutput || info.height == 0) {
        return;
    }
    size_t bytes = static_cast<size_t>(info.bmp_size);
    Bytes whole = block(bytes);
    size_t written = 0;
    dg2_status s = dg2_to_bmp(data, size, name, whole.data(), bytes, &written);
    require(s == DG2_OK, "to_bmp", s);
    bool palettized = info.layout == DG2_LAYOUT_PALETTIZED;
    size_t rowLength =
        dg2_bmp_row_length(info.width, palettized ? DG2_BMP_INDEXED : DG2_BMP_TRUE_COLOUR);
    // Pixel rows start at byte 54 for direct colour and at 54 + 1024 = 1078 for palettized
    // pictures, whose palette lies between.
    size_t pixels = DG2_BMP_HEADER_SIZE + (palettized ? DG2_BMP_PALETTE_SIZE : 0);
    // A picture 0 wide has rows of length 0; the loop must not run for it, as rowLength - 1 would
    // wrap.
    for (uint32_t row = 0; row < info.height && rowLength > 0; ++row) {
        uint64_t offset = dg2_row_offset(&info, row);
        uint64_t length = dg2_row_size(&info);
        // For a direct-colour picture 4 wide in a 20-byte file, rows take 8 bytes from offset 6:
        // row 0 has all 8, row 1 (offset 14) has 6, and row 2 (offset 22) has none. Testing the
        // offset first keeps size - offset from wrapping.
        size_t present =
            offset >= size ? 0 : static_cast<size_t>(std::min<uint64_t>(length, size - offset));
        // The copy ends where the present bytes end, so a read beyond them leaves the heap block
        // instead of landing in the next row. With nothing present the pointers stay at data,
        // since data + offset could lie past the input.
        Bytes stored(data + (present > 0 ? offset : 0),
                     data + (present > 0 ? offset : 0) + present);
        Bytes out = block(rowLength);
        s = dg2_row_to_bmp(&info, present > 0 ? stored.data() : nullptr, present, out.data(),
                           rowLength);
        require(s == DG2_OK, "row_to_bmp", s);
        // BMP rows run bottom first: in a picture 3 high with 12-byte rows, the top row lies 24
        // bytes after the start of the pixels.
        const uint8_t* want = &whole[pixels + (info.height - 1 - row) * rowLength];
        require(std::memcmp(out.data(), want, rowLength) == 0, "a row unlike the BMP's row");
        Bytes short1 = block(rowLength - 1);
        s = dg2_row_to_bmp(&info, present > 0 ? stored.data() : nullptr, present, short1.data(),
                           rowLength - 1);
        require(s == DG2_EBUFSIZE, "row_to_bmp one byte short", s);
    }
}

// Runs both screens on one view with the same stride rule; the expected pixel size and kind are
// worked out from info before each call and then held against what the call reports.
void checkRenders(const uint8_t* data, size_t size, const char* name, const dg2_info& info,
                  size_t pick) {
    // One view per input, by its size: the screen view is the picture view and a cleared rest.
    for (dg2_view view : {pick % 2 == 0 ? DG2_VIEW_PICTURE : DG2_VIEW_SCREEN}) {
        uint32_t w = 0, h = 0;
        dg2_status s = dg2_view_size(data, size, view, &w, &h);
        if (!info.bmp_fits) {
            require(s == DG2_ETOOLARGE, "view_size of a file dgpeek refuses", s);
            continue;
        }
        require(s == DG2_OK && w <= 640 && h <= 480, "view_size", s);
        for (int board = 0; board < 2; ++board) {
            // This decides between 2 bytes and 1 byte a pixel, and so the exact buffer size.
            // Height 0 has to be excluded because the board then stays on its indexed screen even
            // for direct colour.
            bool rgb565 = board == 1 && info.layout != DG2_LAYOUT_PALETTIZED && info.height > 0;
            size_t rowBytes = size_t{w} * (rgb565 ? 2 : 1);
            size_t stride = rowBytes + pick % 5;
            size_t bytes = need(h, stride, rowBytes);
            Bytes out = block(bytes);
            uint8_t palette[768];
            // Neither 0 nor 1, so a render that never sets it fails the check below.
            int indexed = -1;
            s = board == 1
                    ? dg2_render_board(data, size, name, view, out.data(), stride, bytes, palette,
                                       &indexed)
                    : dg2_render_pc9821(data, size, name, view, out.data(), stride, bytes, palette);
            require(s == DG2_OK, board == 1 ? "render_board" : "render_pc9821", s);
            // Only render_board is handed indexed, so the PC-9821 pass skips this.
            require(board == 0 || indexed == (rgb565 ? 0 : 1), "render_board's kind");
            if (board == 0 && info.layout != DG2_LAYOUT_PALETTIZED) {
                for (size_t r = 0; r < h; ++r) {
                    for (size_t c = 0; c < w; ++c) {
                        // The largest cube index is 36 * 5 + 6 * 5 + 5 = 215. The bound is waived
                        // for a picture of height 0.
                        require(out[r * stride + c] < 216 || info.height == 0,
                                "a dithered index outside the cube");
                    }
                }
            }
            if (bytes > 0) {
                Bytes short1 = block(bytes - 1);
                s = board == 1 ? dg2_render_board(data, size, name, view, short1.data(), stride,
                                                  bytes - 1, palette, &indexed)
                               : dg2_render_pc9821(data, size, name, view, short1.data(), stride,
                                                   bytes - 1, palette);
                require(s == DG2_EBUFSIZE, "render one byte short", s);
            }
        }
    }
}

}  // namespace

void fuzzInit() {}

// The length alone steers the choices, so the bytes stay a plain DG2 file. An input of 30 bytes
// takes kNames[2], "b00.dg2", and pick 7, which then sets the format, the strides and the view.
void fuzzRunInput(const uint8_t* data, size_t size) {
    static const char* const kNames[] = {nullptr, "a.dg2", "b00.dg2", "dir/B36.DG2"};
    const char* name = kNames[size % 4];
    size_t pick = size / 4;
    dg2_info info;
    dg2_status s = dg2_inspect(data, size, name, &info);
    // Checked before the status because info is filled on failure as well.
    require(info.size == size, "info.size");
    if (s != DG2_OK) {
        // The equality works both ways: under 6 bytes must give DG2_ESHORT even if they begin with
        // "DC", and from 6 bytes on the only refusal allowed is DG2_EMAGIC.
        require((s == DG2_ESHORT) == (size < 6) && (s == DG2_ESHORT || s == DG2_EMAGIC) &&
                    info.layout == DG2_LAYOUT_UNKNOWN,
                "inspect's refusal", s);
        Bytes small = block(16);
        size_t written = 1;
        s = dg2_to_bmp(data, size, name, small.data(), 16, &written);
        require((s == DG2_ESHORT || s == DG2_EMAGIC) && written == 0, "to_bmp of no picture", s);
        return;
    }
    bool palettized = info.layout == DG2_LAYOUT_PALETTIZED;
    // Success implies a whole header, so bytes 2 to 5 exist. They are combined high byte first:
    // 0x02 0x80 is 640.
    require(info.width == (uint32_t{data[2]} << 8 | data[3]) &&
                info.height == (uint32_t{data[4]} << 8 | data[5]),
            "the header's sides");
    // Also an equality, so a split layout without its conditions fails just as a missed one does.
    // The first byte is enough to tell the two accepted magics apart.
    require((info.layout == DG2_LAYOUT_SPLIT) ==
                (data[0] == 'D' && info.width == 512 && dg2_is_split_name(name) == 1),
            "the split-row choice");
    // A direct-colour picture of 4 x 3 takes 6 + 24 = 30 bytes, so a 20-byte input lacks 10. Input
    // longer than the full size lacks 0, which the comparison secures before the unsigned
    // subtraction.
    require(info.full_size == dg2_encoded_size(info.width, info.height, palettized) &&
                info.missing == (info.full_size > size ? info.full_size - size : 0) &&
                info.data_offset == (palettized ? 518u : 6u),
            "the file's sizes");
    require(
        info.bmp_size == dg2_bmp_file_size(info.width, info.height,
                                           palettized ? DG2_BMP_INDEXED : DG2_BMP_TRUE_COLOUR) &&
            info.bmp_fits == (info.bmp_size <= DG2_BMP_LIMIT),
        "the BMP's size");
    // The checks size their buffers and choose their expected results by info, so they come after
    // the comparisons that tie it to the input.
    checkDecodes(data, size, name, info, pick);
    checkBmp(data, size, name, info);
    checkRows(data, size, name, info);
    checkRenders(data, size, name, info, pick);
}
