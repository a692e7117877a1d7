/* libdg2: the DG2 picture format as plain functions over bytes in memory.
 *
 * A DG2 file is a 6-byte header (magic "DC" or "PP", then width and height as big-endian 16-bit
 * words) and a body in one of three layouts:
 *   - direct colour ("DC"): one colour word per pixel, rows top first;
 *   - split-row direct colour: a "DC" picture 512 pixels wide whose file is named b00, b02, b10 or
 *     b36 (any letter case, any extension): each row stores its right part (columns 192 to 511,
 *     640 bytes) first, then its left part (columns 0 to 191);
 *   - palettized ("PP"): 256 colour words, then one palette index byte per pixel, rows top first.
 * A colour word is stored high byte first: bit 15 is ignored, bits 14-10 blue, 9-5 green, 4-0 red;
 * a 5-bit intensity v becomes v * 255 / 31 rounded down. Bytes a short file lacks read as zero.
 *
 * Conventions: every buffer belongs to the caller; nothing is allocated, nothing is global, every
 * function may be called from any number of threads at once. Sizes are in bytes. A function that
 * fails returns a status other than DG2_OK and leaves the caller's output buffers in an unspecified
 * state; it never reads or writes outside the sizes it is given.
 */
#ifndef DG2_H
#define DG2_H

#include <stddef.h>
#include <stdint.h>

#define DG2_VERSION_MAJOR 1
#define DG2_VERSION_MINOR 1
#define DG2_VERSION_PATCH 0
#define DG2_VERSION_STRING "1.1.0"

#if defined(_WIN32) && defined(DG2_SHARED_BUILD)
#define DG2_API __declspec(dllexport)
#elif defined(_WIN32) && defined(DG2_SHARED)
#define DG2_API __declspec(dllimport)
#elif defined(__GNUC__)
#define DG2_API __attribute__((visibility("default")))
#else
#define DG2_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum dg2_status {
    DG2_OK = 0,
    DG2_EINVAL,    /* a null pointer where data was needed, or an option out of its range */
    DG2_ESHORT,    /* fewer than 6 bytes: there is no header */
    DG2_EMAGIC,    /* the magic is neither "DC" nor "PP" */
    DG2_ELAYOUT,   /* the call does not apply to the picture's layout */
    DG2_ETOOLARGE, /* the BMP file would pass 2^31 - 1 bytes, or a side passes 65,535 pixels */
    DG2_EBUFSIZE,  /* an output buffer (or its stride) is smaller than the call needs */
    DG2_ECOLOURS,  /* more than 256 colours for a palettized encoding */
    DG2_ECUT,      /* cut short: the file lacks more than half of its pixel data, and over 16 MiB */
    DG2_ENOMEM     /* the decoded picture would take more than half of the memory at hand */
} dg2_status;

/* English text of a status; never NULL (an unknown value has a text of its own). */
DG2_API const char *dg2_strerror(dg2_status status);

/* The library's version, as DG2_VERSION_STRING was when it was built. */
DG2_API const char *dg2_version(void);

typedef enum dg2_layout {
    DG2_LAYOUT_UNKNOWN = 0, /* too short for a header, or an unknown magic */
    DG2_LAYOUT_DIRECT,
    DG2_LAYOUT_SPLIT,
    DG2_LAYOUT_PALETTIZED
} dg2_layout;

#define DG2_HEADER_SIZE 6
#define DG2_PALETTE_BLOCK_SIZE 512 /* 256 colour words */
#define DG2_BMP_LIMIT 2147483647u  /* the largest BMP file: positions are signed 32-bit values */

typedef struct dg2_info {
    dg2_layout layout;
    uint32_t width;         /* 0 to 65,535 */
    uint32_t height;        /* 0 to 65,535 */
    uint32_t data_offset;   /* where the pixel data starts: 6, or 518 for palettized pictures */
    uint64_t size;          /* the bytes given */
    uint64_t full_size;     /* the bytes a complete file of this picture holds */
    uint64_t missing;       /* full_size - size when the file is short (read as zeros), else 0 */
    uint64_t bmp_size;      /* the size of the picture's BMP file (see dg2_to_bmp) */
    int bmp_fits;           /* 1 when bmp_size <= DG2_BMP_LIMIT, so that a BMP can be made */
} dg2_info;

/* Whether a file name selects the split-row layout for a 512-wide "DC" picture: its last
 * component (after the last "/" or "\", and after a drive letter and colon at its start), up to
 * its last ".", is b00, b02, b10 or b36 in any letter case. name may be NULL (never split). */
DG2_API int dg2_is_split_name(const char *name);

/* Reads the header. Fills *info in every case (layout UNKNOWN on failure) and returns DG2_OK,
 * DG2_ESHORT or DG2_EMAGIC. name decides the split-row layout as above; NULL for none. */
DG2_API dg2_status dg2_inspect(const void *data, size_t size, const char *name, dg2_info *info);

/* The same for a file of file_size bytes of which only the first head_size are at hand (at least
 * the 6 of the header for a result other than DG2_ESHORT): a header read, the rest left on disk. */
DG2_API dg2_status dg2_inspect_header(const void *head, size_t head_size, uint64_t file_size,
                                      const char *name, dg2_info *info);

/* ---- The rules every reader of untrusted files applies ----------------------------------------
 * A header of six bytes can promise 65,535 x 65,535 pixels. Readers that open files unasked
 * (viewers, thumbnailers, batch converters) refuse two kinds of file with these calls; the
 * faithful program keeps its own rule (missing bytes are black) and only says how many lack. */

/* The most a file may lack and still be read, with its missing bytes black: half of its pixel
 * data or 16 MiB, whichever is more. */
#define DG2_CUT_ALLOWANCE (16u << 20)

/* DG2_ECUT when the file lacks more than half of its pixel data and more than DG2_CUT_ALLOWANCE
 * bytes of it (a junk header, not a broken copy); DG2_OK otherwise, and for every complete file. */
DG2_API dg2_status dg2_check_cut(const dg2_info *info);

/* A picture's need: the bytes that hold it decoded at 4 bytes a pixel, the most any reader keeps
 * (an RGBA or 32-bit image; RGB and indices take less). One figure for every front end. */
DG2_API uint64_t dg2_memory_need(const dg2_info *info);

/* DG2_ENOMEM when dg2_memory_need(info) passes half of at_hand (the memory a process may take:
 * the machine's, or a smaller address-space limit), else DG2_OK. at_hand 0 means unknown: DG2_OK. */
DG2_API dg2_status dg2_check_memory(const dg2_info *info, uint64_t at_hand);

/* One English line (no line break) on what a status means for this file, with its figures:
 *   DG2_ESHORT    "not a DG2 file: fewer than 6 bytes"
 *   DG2_EMAGIC    "not a DG2 file: it begins neither with \"DC\" nor with \"PP\""
 *   DG2_ECUT      "cut short: holds 6 of 3,355,443,206 bytes"
 *   DG2_ENOMEM    "needs 17,179,344,900 bytes of memory, more than half of the 25,165,824,000 at hand"
 *   DG2_ETOOLARGE "its BMP file would pass 2 GiB (2,147,483,647 bytes)"
 *   DG2_OK        "lacks 12,345 of 153,606 bytes; they come out black" for a short file, else ""
 * and dg2_strerror's text for the others. at_hand is used by DG2_ENOMEM only. Writes at most
 * size bytes with the terminator (DG2_DESCRIBE_SIZE always suffices) and returns out. */
#define DG2_DESCRIBE_SIZE 160
DG2_API char *dg2_describe(const dg2_info *info, dg2_status status, uint64_t at_hand, char *out,
                           size_t size);

/* The kind of picture a file that is no DG2 file is, by the bytes it begins with (size of them at
 * head; no more than DG2_KIND_SIZE are looked at): "PNG", "BMP", "JPEG" or "GIF", else NULL. For
 * saying what a file named .dg2 is instead when dg2_inspect finds DG2_EMAGIC. */
#define DG2_KIND_SIZE 8
DG2_API const char *dg2_other_kind(const void *head, size_t size);

/* ---- Whole pictures ---------------------------------------------------------------------------
 * Each call inspects data itself. Rows are written top row first, row r at out + r * stride; the
 * bytes between a row's end and the stride are left alone. When a picture has no pixels nothing
 * is written and out may be NULL. */

typedef enum dg2_pixel_format {
    DG2_RGB8 = 0, /* red, green, blue */
    DG2_RGBA8,    /* red, green, blue, 255 */
    DG2_BGR8      /* blue, green, red: the order of BMP rows and of the program's rows */
} dg2_pixel_format;

/* True colour of any layout (a palettized picture through its palette): pixel for pixel what
 * the picture's BMP file shows. out_size must hold (height - 1) * stride + width * channels. */
DG2_API dg2_status dg2_decode_rgb(const void *data, size_t size, const char *name,
                                  dg2_pixel_format format, void *out, size_t stride,
                                  size_t out_size);

/* A palettized picture's index bytes (out, as above with one byte per pixel) and its palette as
 * 256 entries of red, green, blue (palette_rgb, 768 bytes; may be NULL). DG2_ELAYOUT for direct
 * colour. */
DG2_API dg2_status dg2_decode_indexed(const void *data, size_t size, void *out, size_t stride,
                                      size_t out_size, uint8_t palette_rgb[768]);

/* The picture's BMP file, byte for byte, into out (info.bmp_size bytes; *written gets the count):
 * uncompressed, bottom row first, rows padded to 4 bytes; 8 bits a pixel with the picture's
 * palette for palettized pictures, else 24. DG2_ETOOLARGE when it would pass DG2_BMP_LIMIT. */
DG2_API dg2_status dg2_to_bmp(const void *data, size_t size, const char *name, void *out,
                              size_t out_size, size_t *written);

/* ---- The screens of the PC-98 ------------------------------------------------------------------
 * What a PC-98 shows for this file as the first picture of a viewing run: the picture centred on the point
 * (320, 224) of a 640 x 480 screen, rows cut to 640 pixels.
 *   DG2_VIEW_PICTURE: the part of the screen the picture covers: min(width, 640) x
 *                     min(height, 480 - top), top = max(0, 224 - height / 2);
 *   DG2_VIEW_SCREEN:  the whole 640 x 480 screen, the rest black (index 0 or RGB565 0). */
typedef enum dg2_view { DG2_VIEW_PICTURE = 0, DG2_VIEW_SCREEN } dg2_view;

/* The size of a view's output for this picture. The renders and this call return DG2_ETOOLARGE
 * for a picture whose BMP file would pass DG2_BMP_LIMIT: such a file is refused, nothing shown. */
DG2_API dg2_status dg2_view_size(const void *data, size_t size, dg2_view view, uint32_t *width,
                                 uint32_t *height);

/* The PC-9821's 256-colour screen: palette indices (one byte per pixel) and the hardware palette
 * as 256 entries of red, green, blue (palette_rgb, may be NULL). Direct colour is dithered into the
 * 6 x 6 x 6 cube (entries 0 to 215) over the machine's random source from its start; palettized
 * pictures show their own palette. Entries a picture does not set hold the machine's start-up
 * palette. */
DG2_API dg2_status dg2_render_pc9821(const void *data, size_t size, const char *name,
                                     dg2_view view, void *out, size_t stride, size_t out_size,
                                     uint8_t palette_rgb[768]);

/* The accelerator board: RGB565 words (native byte order, 2 bytes per pixel) for direct colour
 * (palette_rgb is not written); for palettized pictures the index bytes and the picture's palette
 * as dg2_render_pc9821 gives them, except that the board shows all 480 lines where the PC-9821
 * stops at line 463. A direct-colour picture of height 0 never switches the board to RGB565: it
 * shows the cleared 256-colour screen, indices 0 with the board's start-up palette. *is_indexed
 * (may be NULL) tells which (1: indices and palette). */
DG2_API dg2_status dg2_render_board(const void *data, size_t size, const char *name, dg2_view view,
                                    void *out, size_t stride, size_t out_size,
                                    uint8_t palette_rgb[768], int *is_indexed);

/* ---- Encoding ----------------------------------------------------------------------------------
 * 8-bit channels become 5-bit intensities by the rounding that decodes back to the same 8-bit
 * value where one exists (v * 255 / 31 rounded down is exact for every decoded value), so
 * decode -> encode -> decode is the identity; bit 15 is always written clear. The split-row layout
 * is written when width is 512 and dg2_is_split_name(name). *written gets the file's size. */

/* The size of the DG2 file of a picture: 6 + 2 * width * height, or 518 + width * height. */
DG2_API uint64_t dg2_encoded_size(uint32_t width, uint32_t height, int palettized);

DG2_API dg2_status dg2_encode_rgb(const void *pixels, uint32_t width, uint32_t height,
                                  size_t stride, dg2_pixel_format format, const char *name,
                                  void *out, size_t out_size, size_t *written);

/* indices: one byte per pixel; palette_rgb: 256 entries of red, green, blue. */
DG2_API dg2_status dg2_encode_indexed(const void *indices, uint32_t width, uint32_t height,
                                      size_t stride, const uint8_t palette_rgb[768], void *out,
                                      size_t out_size, size_t *written);

/* True colour to a palettized file: the palette holds the picture's colours (as colour words) in
 * the order they first appear, top row first, the unused entries black. DG2_ECOLOURS when the
 * picture has more than 256 of them. */
DG2_API dg2_status dg2_encode_rgb_palettized(const void *pixels, uint32_t width, uint32_t height,
                                             size_t stride, dg2_pixel_format format, void *out,
                                             size_t out_size, size_t *written);

/* ---- Rows: the steps of a reader that takes a picture one row at a time ------------------------*/

/* count colour words (2 * count bytes, high byte first) to count pixels of blue, green, red. */
DG2_API void dg2_convert_row(const uint8_t *words, uint8_t *bgr, size_t count);

/* A palette block (512 bytes) to 256 entries of blue, green, red, 0: the form of a BMP palette. */
DG2_API void dg2_convert_palette(const uint8_t block[DG2_PALETTE_BLOCK_SIZE],
                                 uint8_t palette_bgr0[1024]);

/* Where the two parts of a split-row row lie in the file: the row's file bytes
 * stored[0 .. 2 * width) put into column order in words (2 * width bytes; the two must not
 * overlap). The last 320 columns are stored first; width is 512 in every split-row file. */
DG2_API void dg2_unsplit_row(const uint8_t *stored, uint8_t *words, uint32_t width);

typedef enum dg2_bmp_form { DG2_BMP_INDEXED = 8, DG2_BMP_TRUE_COLOUR = 24 } dg2_bmp_form;

#define DG2_BMP_HEADER_SIZE 54
#define DG2_BMP_PALETTE_SIZE 1024

/* The bytes of one BMP row (padded to a multiple of 4) and of the whole file. */
DG2_API uint32_t dg2_bmp_row_length(uint32_t width, dg2_bmp_form form);
DG2_API uint64_t dg2_bmp_file_size(uint32_t width, uint32_t height, dg2_bmp_form form);

/* The 54 header bytes of the BMP file of a picture. */
DG2_API void dg2_bmp_header(uint8_t header[DG2_BMP_HEADER_SIZE], uint32_t width, uint32_t height,
                            dg2_bmp_form form);

/* BMP rows and palette of a picture that is no stored DG2 picture (a screen's view): one row of
 * width pixels given as red, green, blue (DG2_BMP_TRUE_COLOUR) or as index bytes
 * (DG2_BMP_INDEXED) into out (dg2_bmp_row_length bytes, the padding zero), DG2_EBUFSIZE when
 * out_size is smaller; and a BMP palette (blue, green, red, 0) of 256 entries of red, green, blue. */
DG2_API dg2_status dg2_bmp_row_of_pixels(const uint8_t *pixels, uint32_t width, dg2_bmp_form form,
                                         void *out, size_t out_size);
DG2_API void dg2_bmp_palette_of_rgb(const uint8_t palette_rgb[768],
                                    uint8_t bmp_palette[DG2_BMP_PALETTE_SIZE]);

/* One row of blue, green, red pixels dithered into cube indices (36 * b + 6 * g + r), with one
 * choice (0 to 3) per pixel taken from the random source as (word >> 8) & 3. The screen takes
 * rows of at most 640 pixels; any width is dithered. */
DG2_API void dg2_dither_row(const uint8_t *bgr, const uint8_t *choices, uint8_t *indices,
                            uint32_t width);

/* One RGB565 word from 8-bit channels (the low bits dropped). */
DG2_API uint16_t dg2_rgb565(uint8_t blue, uint8_t green, uint8_t red);

/* ---- Stored rows: a picture read one row at a time ---------------------------------------------
 * A reader that does not hold the whole file reads each row where dg2_row_offset puts it
 * (dg2_row_size bytes) and converts it with one of the calls below; the whole-picture calls above
 * are loops over them. stored holds the row's first present bytes as the file has them (fewer
 * than dg2_row_size at the file's end, 0 past it; stored may then be NULL): the rest read as
 * zero. A present larger than the row is taken as the row's size. out_size is the room at out;
 * DG2_EINVAL for a NULL info or out (out may be NULL for a picture 0 wide), or an info whose
 * layout is UNKNOWN. */

/* The bytes one row takes in the file: 2 * width, or width for palettized pictures; 0 for an
 * unknown layout. */
DG2_API uint32_t dg2_row_size(const dg2_info *info);

/* Where row row (0: the top) starts in the file: data_offset + row * dg2_row_size. */
DG2_API uint64_t dg2_row_offset(const dg2_info *info, uint32_t row);

/* One row to width pixels in format. palette_bgr0 is the picture's palette as
 * dg2_convert_palette gives it, needed for palettized pictures (DG2_EINVAL without) and unused
 * for direct colour. */
DG2_API dg2_status dg2_row_to_rgb(const dg2_info *info, const void *stored, size_t present,
                                  const uint8_t *palette_bgr0, dg2_pixel_format format, void *out,
                                  size_t out_size);

/* A palettized row's width index bytes. DG2_ELAYOUT for direct colour. Here and in
 * dg2_row_to_bmp, a palettized row may be converted in place: stored may be out. */
DG2_API dg2_status dg2_row_to_indices(const dg2_info *info, const void *stored, size_t present,
                                      void *out, size_t out_size);

/* One row of the picture's BMP file (dg2_bmp_row_length bytes, the padding zero): blue, green,
 * red pixels for direct colour, index bytes for palettized pictures. With dg2_bmp_header and
 * dg2_convert_palette, and the rows bottom first, it makes the file dg2_to_bmp makes. */
DG2_API dg2_status dg2_row_to_bmp(const dg2_info *info, const void *stored, size_t present,
                                  void *out, size_t out_size);

#ifdef __cplusplus
}
#endif

#endif /* DG2_H */
