// The header, the layouts, the sizes and the BMP header.
#include <cstring>

#include "internal.h"

namespace dg2 {

// The last row needs only rowBytes, not a whole stride, so the need is (rows - 1) * stride +
// rowBytes: 480 rows of 640 bytes at a stride of 1024 take 479 * 1024 + 640 = 491,136 bytes. The
// empty case returns before the pointer is looked at, which is what lets a null out pass there.
dg2_status checkOutput(const void* out, size_t stride, size_t outSize, uint64_t rowBytes,
                       uint64_t rows) {
    if (rowBytes == 0 || rows == 0) {
        return DG2_OK;
    }
    if (out == nullptr) {
        return DG2_EINVAL;
    }
    if (stride < rowBytes) {
        return DG2_EBUFSIZE;
    }
    // rows - 1 is below 2^16 and stride below 2^64: the product is compared by division.
    uint64_t before = rows - 1;
    // Without this test the sum below could wrap to a small number and pass. A single row has
    // before == 0, which must not reach the division.
    if (before > 0 && stride > (UINT64_MAX - rowBytes) / before) {
        return DG2_EBUFSIZE;
    }
    return before * stride + rowBytes <= outSize ? DG2_OK : DG2_EBUFSIZE;
}

// Each half is compared before it is subtracted, so the unsigned values never wrap. A 512 x 400
// picture gets left 320 - 256 = 64 and top 224 - 200 = 24 and keeps its size. top is at most 224,
// so kScreenHeight - top stays positive.
Placement placementOf(uint32_t width, uint32_t height) {
    Placement p;
    p.left = width / 2 < 320 ? 320 - width / 2 : 0;
    p.top = height / 2 < 224 ? 224 - height / 2 : 0;
    p.width = width < kScreenWidth ? width : kScreenWidth;
    p.height = height < kScreenHeight - p.top ? height : kScreenHeight - p.top;
    return p;
}

}  // namespace dg2

using namespace dg2;

namespace {

// Indexed by the numeric value of dg2_status in dg2_strerror: the order must follow the
// enumeration, and a new status needs its text at the matching place.
const char* const kStatusText[] = {
    "success",
    "invalid argument: a null pointer where data was needed, or an option out of range",
    "not a DG2 file: fewer than 6 bytes, no header",
    "not a DG2 file: the magic is neither \"DC\" nor \"PP\"",
    "the call does not apply to this picture's layout",
    "too large: the BMP file would pass 2^31 - 1 bytes, or a side 65,535 pixels",
    "an output buffer or its stride is too small",
    "more than 256 colours for a palettized picture",
    "cut short: the file lacks more than half of its pixel data",
    "the picture would take more than half of the memory at hand",
};

// value with a comma between each group of three digits, at out (at least 27 bytes).
size_t putGrouped(uint64_t value, char* out) {
    // The largest 64-bit value has 20 digits; with 6 commas and the caller's terminator that makes
    // the 27 bytes asked for.
    char digits[20];
    size_t n = 0;
    // The body runs at least once, so 0 yields one digit. The digits come out lowest first and are
    // read back from the end below.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    size_t at = 0;
    while (n > 0) {
        out[at++] = digits[--n];
        // n is the number of digits still to come: for 1234567 a comma follows the 1 (n = 6) and
        // the 4 (n = 3), and none follows the 7 (n = 0).
        if (n > 0 && n % 3 == 0) {
            out[at++] = ',';
        }
    }
    return at;
}

// A small formatter for dg2_describe: text pieces and grouped numbers into a bounded buffer.
struct Line {
    char* out;
    size_t size;
    // Stays below size as long as size is at least 1, so the terminator has a place; dg2_describe
    // turns a size of 0 away before it makes a Line.
    size_t at = 0;

    void text(const char* piece) {
        for (; *piece != '\0'; ++piece) {
            // One byte is held back for the terminator. Text that does not fit is dropped without
            // an error.
            if (at + 1 < size) {
                out[at++] = *piece;
            }
        }
    }
    void number(uint64_t value) {
        char digits[32];
        // putGrouped writes no terminator; the length it returns is where this one goes.
        digits[putGrouped(value, digits)] = '\0';
        text(digits);
    }
};

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

extern "C" {

const char* dg2_strerror(dg2_status status) {
    // The value may come from a caller's int: compared as a number, never trusted as an index.
    int value = static_cast<int>(status);
    // The bound is taken from the table itself, so it follows when a text is added.
    if (value >= 0 && value < static_cast<int>(sizeof kStatusText / sizeof kStatusText[0])) {
        return kStatusText[value];
    }
    return "unknown status";
}

dg2_status dg2_check_cut(const dg2_info* info) {
    if (info == nullptr) {
        return DG2_EINVAL;
    }
    // A zeroed or inconsistent info counts as having no pixel data instead of wrapping below zero.
    uint64_t pixelData =
        info->full_size > info->data_offset ? info->full_size - info->data_offset : 0;
    // Strictly more than half: of 7 bytes, 3 missing is not over and 4 is. The loss must also
    // exceed DG2_CUT_ALLOWANCE, so a very small picture may lack more than half and still pass.
    bool overHalf = info->missing > pixelData / 2;
    return overHalf && info->missing > DG2_CUT_ALLOWANCE ? DG2_ECUT : DG2_OK;
}

uint64_t dg2_memory_need(const dg2_info* info) {
    // Both sides are below 2^16: the product and its 4 bytes a pixel fit in 64 bits.
    return info == nullptr ? 0 : uint64_t{info->width} * info->height * 4;
}

// An at_hand of 0 switches the check off. A 640 x 480 picture needs 1,228,800 bytes: it passes
// with 2,457,600 at hand and fails with 2,457,599.
dg2_status dg2_check_memory(const dg2_info* info, uint64_t at_hand) {
    if (info == nullptr) {
        return DG2_EINVAL;
    }
    return at_hand != 0 && dg2_memory_need(info) > at_hand / 2 ? DG2_ENOMEM : DG2_OK;
}

// Always leaves a terminated string when out has room for one byte, cut to fit if need be. DG2_OK
// with nothing missing gives the empty string.
char* dg2_describe(const dg2_info* info, dg2_status status, uint64_t at_hand, char* out,
                   size_t size) {
    if (out == nullptr || size == 0) {
        return out;
    }
    Line line{out, size};
    // Takes the place of a null info, so the cases below can read the fields without a check of
    // their own; the numbers then read 0.
    dg2_info none{};
    const dg2_info& i = info != nullptr ? *info : none;
    switch (status) {
        case DG2_OK:
            if (i.missing > 0) {
                line.text("lacks ");
                line.number(i.missing);
                line.text(" of ");
                line.number(i.full_size);
                line.text(" bytes; they come out black");
            }
            break;
        case DG2_ESHORT:
            line.text("not a DG2 file: fewer than 6 bytes");
            break;
        case DG2_EMAGIC:
            line.text("not a DG2 file: it begins neither with \"DC\" nor with \"PP\"");
            break;
        case DG2_ECUT:
            line.text("cut short: holds ");
            line.number(i.size);
            line.text(" of ");
            line.number(i.full_size);
            line.text(" bytes");
            break;
        case DG2_ENOMEM:
            line.text("needs ");
            line.number(dg2_memory_need(&i));
            line.text(" bytes of memory, more than half of the ");
            line.number(at_hand);
            line.text(" at hand");
            break;
        case DG2_ETOOLARGE:
            line.text("its BMP file would pass 2 GiB (");
            line.number(DG2_BMP_LIMIT);
            line.text(" bytes)");
            break;
        default:
            line.text(dg2_strerror(status));
            break;
    }
    out[line.at] = '\0';
    return out;
}

const char* dg2_version(void) {
    return DG2_VERSION_STRING;
}

// Compares the name without directory, drive and last extension: "pics\B02.dg2" matches through
// "b02", while "b00.x.y" does not, as only ".y" is taken off.
int dg2_is_split_name(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    // The last component: after the last separator, or after a drive letter and its colon.
    const char* start = name;
    // The first character is tested first, so that an empty name is not read past its terminator.
    if (name[0] != '\0' && name[1] == ':') {
        start = name + 2;
    }
    const char* dot = nullptr;
    for (const char* p = start; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            start = p + 1;
            // A dot in a directory's name, as in "pics.old/b10", must not end the last component.
            dot = nullptr;
        } else if (*p == '.') {
            dot = p;
        }
    }
    const char* end = dot != nullptr ? dot : start + std::strlen(start);
    // Besides ruling out other names, this guarantees that the three characters read below exist.
    if (end - start != 3) {
        return 0;
    }
    // Kept in lower case, because only the caller's name is folded before the comparison.
    static const char kNames[4][4] = {"b00", "b02", "b10", "b36"};
    for (const char* candidate : kNames) {
        if (lowerAscii(start[0]) == candidate[0] && lowerAscii(start[1]) == candidate[1] &&
            lowerAscii(start[2]) == candidate[2]) {
            return 1;
        }
    }
    return 0;
}

dg2_status dg2_inspect(const void* data, size_t size, const char* name, dg2_info* info) {
    return dg2_inspect_header(data, size, size, name, info);
}

// Reads only the header bytes, so a caller may pass just the head of a file; file_size alone
// decides what is missing.
dg2_status dg2_inspect_header(const void* data, size_t head_size, uint64_t file_size,
                              const char* name, dg2_info* info) {
    if (info == nullptr || (data == nullptr && head_size > 0)) {
        return DG2_EINVAL;
    }
    // Filled before the header is judged, so after DG2_ESHORT or DG2_EMAGIC the caller still finds
    // the file's size, an unknown layout and zeros elsewhere.
    std::memset(info, 0, sizeof *info);
    info->layout = DG2_LAYOUT_UNKNOWN;
    info->size = file_size;
    if (head_size < DG2_HEADER_SIZE || file_size < DG2_HEADER_SIZE) {
        return DG2_ESHORT;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // The sides are stored high byte first: bytes 2 and 0 give 512.
    uint32_t width = uint32_t{bytes[2]} << 8 | bytes[3];
    uint32_t height = uint32_t{bytes[4]} << 8 | bytes[5];
    dg2_layout layout;
    if (bytes[0] == 'D' && bytes[1] == 'C') {
        // Nothing in the header tells split from direct; the name decides, and only at width 512.
        // A null name gives the direct layout.
        layout = width == 512 && dg2_is_split_name(name) ? DG2_LAYOUT_SPLIT : DG2_LAYOUT_DIRECT;
    } else if (bytes[0] == 'P' && bytes[1] == 'P') {
        layout = DG2_LAYOUT_PALETTIZED;
    } else {
        return DG2_EMAGIC;
    }
    bool palettized = layout == DG2_LAYOUT_PALETTIZED;
    info->layout = layout;
    info->width = width;
    info->height = height;
    info->data_offset = palettized ? DG2_HEADER_SIZE + DG2_PALETTE_BLOCK_SIZE : DG2_HEADER_SIZE;
    info->full_size = dg2_encoded_size(width, height, palettized);
    // A file longer than its full size lacks nothing; the test keeps the difference from wrapping.
    info->missing = info->full_size > file_size ? info->full_size - file_size : 0;
    info->bmp_size =
        dg2_bmp_file_size(width, height, palettized ? DG2_BMP_INDEXED : DG2_BMP_TRUE_COLOUR);
    info->bmp_fits = info->bmp_size <= DG2_BMP_LIMIT;
    return DG2_OK;
}

uint64_t dg2_encoded_size(uint32_t width, uint32_t height, int palettized) {
    // Both sides are below 2^32, so the product fits in 64 bits.
    uint64_t pixels = uint64_t{width} * height;
    return palettized ? DG2_HEADER_SIZE + DG2_PALETTE_BLOCK_SIZE + pixels
                      : DG2_HEADER_SIZE + 2 * pixels;
}

// BMP rows are padded to a multiple of 4 bytes: 3 true-colour pixels take 9 bytes and round up to
// 12, while 4 pixels take 12 and stay there.
uint32_t dg2_bmp_row_length(uint32_t width, dg2_bmp_form form) {
    uint64_t bytes = form == DG2_BMP_INDEXED ? uint64_t{width} : 3 * uint64_t{width};
    return static_cast<uint32_t>((bytes + 3) & ~uint64_t{3});
}

uint64_t dg2_bmp_file_size(uint32_t width, uint32_t height, dg2_bmp_form form) {
    uint64_t offset =
        form == DG2_BMP_INDEXED ? DG2_BMP_HEADER_SIZE + DG2_BMP_PALETTE_SIZE : DG2_BMP_HEADER_SIZE;
    uint64_t rowBytes = form == DG2_BMP_INDEXED ? uint64_t{width} : 3 * uint64_t{width};
    return offset + ((rowBytes + 3) & ~uint64_t{3}) * height;
}

void dg2_bmp_header(uint8_t header[DG2_BMP_HEADER_SIZE], uint32_t width, uint32_t height,
                    dg2_bmp_form form) {
    // Both helpers store the low byte first, as BMP requires, whatever the byte order of the
    // machine.
    auto store16 = [header](uint32_t at, uint32_t value) {
        header[at] = static_cast<uint8_t>(value);
        header[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    auto store32 = [header](uint32_t at, uint32_t value) {
        for (uint32_t i = 0; i < 4; ++i) {
            header[at + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    bool indexed = form == DG2_BMP_INDEXED;
    uint32_t offset = indexed ? DG2_BMP_HEADER_SIZE + DG2_BMP_PALETTE_SIZE : DG2_BMP_HEADER_SIZE;
    // The fields are 32 bits wide; a file that passes DG2_BMP_LIMIT cannot be written anyway.
    uint64_t imageSize = uint64_t{dg2_bmp_row_length(width, form)} * height;
    // Must come before the stores. The fields not set below rely on it: zero there means no
    // compression and, with 8 bits, a full palette of 256 colours.
    std::memset(header, 0, DG2_BMP_HEADER_SIZE);
    header[0] = 'B';
    header[1] = 'M';
    store32(2, static_cast<uint32_t>(offset + imageSize));
    store32(10, offset);
    store32(14, 40);  // the size of the info header
    store32(18, width);
    store32(22, height);  // positive: the bottom row comes first
    store16(26, 1);       // planes
    store16(28, indexed ? 8 : 24);
    store32(34, static_cast<uint32_t>(imageSize));
}

dg2_status dg2_bmp_row_of_pixels(const uint8_t* pixels, uint32_t width, dg2_bmp_form form,
                                 void* out, size_t out_size) {
    if ((form != DG2_BMP_INDEXED && form != DG2_BMP_TRUE_COLOUR) ||
        (width > 0 && (pixels == nullptr || out == nullptr))) {
        return DG2_EINVAL;
    }
    uint32_t length = dg2_bmp_row_length(width, form);
    // The padded length is required, not just the pixel bytes, because the padding is written too.
    if (out_size < length) {
        return DG2_EBUFSIZE;
    }
    uint8_t* row = static_cast<uint8_t*>(out);
    size_t pixelBytes = form == DG2_BMP_INDEXED ? size_t{width} : 3 * size_t{width};
    if (form == DG2_BMP_INDEXED) {
        // memcpy must not be given null pointers even for zero bytes, and a width of 0 allows
        // them.
        if (pixelBytes > 0) {
            std::memcpy(row, pixels, pixelBytes);
        }
    } else {
        for (uint32_t x = 0; x < width; ++x) {
            // Turns red, green, blue into blue, green, red. out must not be the same memory as
            // pixels: the first store would overwrite the red that the third still has to read.
            row[3 * x] = pixels[3 * x + 2];
            row[3 * x + 1] = pixels[3 * x + 1];
            row[3 * x + 2] = pixels[3 * x];
        }
    }
    for (size_t i = pixelBytes; i < length; ++i) {
        row[i] = 0;
    }
    return DG2_OK;
}

void dg2_bmp_palette_of_rgb(const uint8_t palette_rgb[768],
                            uint8_t bmp_palette[DG2_BMP_PALETTE_SIZE]) {
    for (uint32_t i = 0; i < 256; ++i) {
        bmp_palette[4 * i] = palette_rgb[3 * i + 2];
        bmp_palette[4 * i + 1] = palette_rgb[3 * i + 1];
        bmp_palette[4 * i + 2] = palette_rgb[3 * i];
        bmp_palette[4 * i + 3] = 0;
    }
}

dg2_status dg2_view_size(const void* data, size_t size, dg2_view view, uint32_t* width,
                         uint32_t* height) {
    if (width == nullptr || height == nullptr ||
        (view != DG2_VIEW_PICTURE && view != DG2_VIEW_SCREEN)) {
        return DG2_EINVAL;
    }
    *width = 0;
    *height = 0;
    dg2_info info;
    // No name is needed: split and direct layouts have the same width and height.
    dg2_status status = dg2_inspect(data, size, nullptr, &info);
    if (status != DG2_OK) {
        return status;
    }
    if (!info.bmp_fits) {
        return DG2_ETOOLARGE;  // dgpeek refuses such a file and shows nothing
    }
    // The screen's size is fixed, yet it is reported only for a file that passed the checks above;
    // otherwise both sides stay 0.
    if (view == DG2_VIEW_SCREEN) {
        *width = kScreenWidth;
        *height = kScreenHeight;
    } else {
        Placement p = placementOf(info.width, info.height);
        *width = p.width;
        *height = p.height;
    }
    return DG2_OK;
}

}  // extern "C"
