/*
 * Turns pixel rows into PNG bytes and PNG bytes into a Picture by driving libpng through
 * callbacks. Both directions hand libpng a PngContext, where the callbacks find the sink or the
 * input position and leave the failure message. A failure raised during the work jumps back to the
 * setjmp in encodePng or decodePng, which frees libpng's structures and sees that reason is set.
 * Rows already in memory are wrapped as a PngSource and take the same path as streamed ones.
 */
#include "png_io.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace dg2app {
namespace {

// libpng reports failures through these; the message is kept and the call unwinds by longjmp.
struct PngContext {
    char message[256] = "";
    // Encoding sets put, decoding sets in and inSize; the fields of the other direction keep their
    // defaults.
    const ByteSink* put = nullptr;
    bool putFailed = false;
    const uint8_t* in = nullptr;
    size_t inSize = 0;
    size_t inPos = 0;
};

// An error handler must not return to libpng, hence the jump. The text is copied first, cut to 255
// characters, so that it can still be read after the jump.
void onError(png_structp png, png_const_charp message) {
    auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
    std::snprintf(context->message, sizeof context->message, "%s", message);
    png_longjmp(png, 1);
}

// An empty handler rather than a null one, since libpng's default prints warnings on standard
// error itself.
void onWarning(png_structp, png_const_charp) {}

void onWrite(png_structp png, png_bytep bytes, png_size_t count) {
    auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
    bool written = true;
    try {
        written = (*context->put)(bytes, count);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
    // A sink that refuses has already worded the caller's reason; putFailed keeps encodePng from
    // replacing it with the text given here.
    if (!written) {
        context->putFailed = true;
        png_error(png, "the output failed");
    }
}

void onFlush(png_structp) {}

void onRead(png_structp png, png_bytep bytes, png_size_t count) {
    auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
    // inPos never passes inSize, so the subtraction cannot wrap, as adding count to inPos might.
    // With 90 of 100 bytes read, a request for 10 passes and one for 11 fails.
    if (count > context->inSize - context->inPos) {
        png_error(png, "the file ends early");
    }
    std::memcpy(bytes, context->in + context->inPos, count);
    context->inPos += count;
}

}  // namespace

bool encodePng(const PngSource& source, int level, const ByteSink& put, std::string& reason) {
    PngContext context;
    context.put = &put;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, onError, onWarning);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    // Catches the failure of either create call; the destroy function accepts a null png.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        reason = "out of memory";
        return false;
    }
    // Every object that lives across the setjmp is created before it.
    std::string rowReason;
    // volatile because an ordinary local changed after setjmp has an indeterminate value once
    // longjmp returns.
    volatile bool rowFailed = false;  // set between setjmp and longjmp
    // setjmp gives 0 at first and nonzero when onError jumps here. The reason then comes from the
    // row source, from the sink (left as it stands) or from libpng's message.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (rowFailed) {
            reason = rowReason;
        } else if (!context.putFailed) {
            reason = std::string("cannot make the PNG file: ") + context.message;
        }
        return false;
    }
    png_set_write_fn(png, &context, onWrite, onFlush);
    png_set_compression_level(png, level);
    // Larger IDAT chunks than libpng's 8 KB: fewer chunk headers and checksums.
    png_set_compression_buffer_size(png, 256 * 1024);
    // Filters and zlib settings measured on the bench corpus against Pillow at the same level:
    // palette rows unfiltered with zlib's largest hash memory; RGB rows with the per-row choice of
    // none, sub, up and Paeth (the average filter made the files larger there, and slower to
    // write) and libpng's filtered-data strategy.
    if (source.indexed) {
        png_set_IHDR(png, info, source.width, source.height, 8, PNG_COLOR_TYPE_PALETTE,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // All 256 entries are read, so source.palette must hold 768 bytes even when fewer colours
        // are used; entry 2 comes from bytes 6 to 8. libpng keeps its own copy, so this array may
        // go before png_write_info runs.
        png_color palette[256];
        for (int i = 0; i < 256; ++i) {
            palette[i].red = source.palette[3 * i];
            palette[i].green = source.palette[3 * i + 1];
            palette[i].blue = source.palette[3 * i + 2];
        }
        png_set_PLTE(png, info, palette, 256);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_compression_mem_level(png, 9);
    } else {
        png_set_IHDR(png, info, source.width, source.height, 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_filter(png, PNG_FILTER_TYPE_BASE,
                       PNG_FILTER_NONE | PNG_FILTER_SUB | PNG_FILTER_UP | PNG_FILTER_PAETH);
    }
    // The header and the palette are written here, so both must be set by now.
    png_write_info(png, info);
    for (uint32_t y = 0; y < source.height; ++y) {
        // png_write_row is done with the row when it returns, so a source may fill the same buffer
        // for each row.
        const uint8_t* row = source.row(y, rowReason);
        if (row == nullptr) {
            rowFailed = true;
            png_error(png, "no row");
        }
        png_write_row(png, row);
    }
    // The last compressed data and the end chunk go out here, so the sink can still fail after the
    // last row.
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// When this fails, out may hold the start of a file, so its bytes count only after true.
bool encodePng(const PngRows& rows, int level, ByteBuffer& out, std::string& reason) {
    out.clear();
    ByteSink put = [&](const uint8_t* bytes, size_t count) {
        out.append(bytes, count);
        return true;
    };
    // Rows start stride bytes apart, so padding after a row is skipped: with a stride of 32, row 3
    // starts at byte 96.
    PngSource source{rows.indexed, rows.width, rows.height, rows.palette,
                     [&](uint32_t y, std::string&) { return rows.pixels + y * rows.stride; }};
    return encodePng(source, level, put, reason);
}

bool isPng(const uint8_t* data, size_t size) {
    // The size is tested first because png_sig_cmp reads 8 bytes.
    return size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

// Fills picture as it goes, so after a failure it may hold a size and kind without valid pixels.
bool decodePng(const uint8_t* data, size_t size, uint32_t maxSide, Picture& picture,
               std::string& reason) {
    PngContext context;
    context.in = data;
    context.inSize = size;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, onError, onWarning);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        reason = "out of memory";
        return false;
    }
    // Declared before the setjmp because longjmp runs no destructors: a vector made after it would
    // be jumped over.
    std::vector<png_bytep> rowPointers;
    volatile bool tooLarge = false;  // set between setjmp and longjmp
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (!tooLarge) {
            reason = std::string("not a readable PNG file: ") + context.message;
        }
        return false;
    }
    png_set_read_fn(png, &context, onRead);
    // libpng's own limit of a million pixels a side would hide the clearer message below.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, nullptr, nullptr, nullptr);
    if (width > maxSide || height > maxSide) {
        // The reason is complete, and its temporary strings destroyed, before png_error jumps;
        // tooLarge then keeps it from being overwritten.
        reason = "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels; DG2 pictures are at most " + std::to_string(maxSide) +
                 " pixels wide and high";
        tooLarge = true;
        png_error(png, "too large");
    }
    picture.width = width;
    picture.height = height;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        picture.kind = Picture::kIndexed;
        // Gives each index a byte of its own: at 2 bits a pixel, the byte 0x1B becomes 0, 1, 2, 3.
        png_set_packing(png);
        png_colorp entries = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &entries, &count);
        // Entries that the file does not list stay black and opaque. The transparency list may
        // also be shorter than the palette, and the colours after its end keep alpha 255.
        std::memset(picture.palette, 0, sizeof picture.palette);
        std::memset(picture.paletteAlpha, 255, sizeof picture.paletteAlpha);
        for (int i = 0; i < count && i < 256; ++i) {
            picture.palette[3 * i] = entries[i].red;
            picture.palette[3 * i + 1] = entries[i].green;
            picture.palette[3 * i + 2] = entries[i].blue;
        }
        picture.paletteSize = static_cast<unsigned>(count);
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        if (png_get_tRNS(png, info, &alpha, &alphaCount, nullptr) != 0 && alpha != nullptr) {
            for (int i = 0; i < alphaCount && i < 256; ++i) {
                picture.paletteAlpha[i] = alpha[i];
            }
        }
    } else {
        // These requests bring every kind without a palette to 3 bytes a pixel, or 4 with alpha: a
        // 4-bit grey of 15 becomes 255, 255, 255.
        png_set_scale_16(png);
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
        bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0;
        if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
            png_set_tRNS_to_alpha(png);
            alpha = true;
        }
        picture.kind = alpha ? Picture::kRgba : Picture::kRgb;
    }
    // Has to come before png_read_update_info, so that png_read_image gathers all passes of an
    // interlaced file.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row pointers below are spaced by picture.stride(), so libpng's row length must agree
    // with it; longer rows would run into the next one and past the end of pixels.
    if (png_get_rowbytes(png, info) != picture.stride()) {
        png_error(png, "unexpected row layout");
    }
    bool allocated = true;
    try {
        picture.pixels.resize(picture.stride() * height);
        rowPointers.resize(height);
    } catch (const std::bad_alloc&) {
        allocated = false;
    }
    // Raised after the catch block has ended, so that the jump does not leave an exception half
    // handled.
    if (!allocated) {
        png_error(png, "out of memory");
    }
    for (png_uint_32 y = 0; y < height; ++y) {
        // These point into pixels, which must not be resized until the image is read.
        rowPointers[y] = picture.pixels.data() + y * picture.stride();
    }
    png_read_image(png, rowPointers.data());
    // Reads on to the end chunk, so a file cut off after its pixels still fails.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace dg2app
