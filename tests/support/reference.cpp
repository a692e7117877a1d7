/*
 * Decodes a DG2 file from its bytes and works out the 640 x 480 screen that each of two displays
 * must show for it. Both screen functions start from referenceDecode and place the picture with
 * placeOf; palettized pictures then keep their indices and palette, while direct ones are dithered
 * to a 216-colour cube or packed into 16-bit words. A file that is not shown leaves a cleared
 * screen with the display's start palette.
 */
#include "reference.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;

// The offset is 64 bits wide, so that one computed from a large width and height does not wrap
// before it is checked.
uint8_t at(const Bytes& file, uint64_t i) {
    return i < file.size() ? file[i] : 0;  // a short file reads as zeros
}

uint8_t scale(uint32_t v) {
    return static_cast<uint8_t>(v * 255 / 31);
}

// The word stored at byte offset i, as red, green, blue.
void wordRgb(const Bytes& file, uint64_t i, uint8_t* rgb) {
    // The high byte comes first and green straddles the two. Bytes 7Ch 1Fh give blue 31, green 0
    // and red 31, thus 255, 0, 255.
    uint8_t b0 = at(file, i);
    uint8_t b1 = at(file, i + 1);
    rgb[0] = scale(b1 & 0x1F);
    rgb[1] = scale(((b0 & 0x03) << 3) | ((b1 & 0xE0) >> 5));
    rgb[2] = scale((b0 & 0x7C) >> 2);
}

bool splitName(const std::string& name) {
    // Without a slash, npos + 1 wraps to 0 and the whole name is kept. "art/B02.DG2" ends up as
    // "b02".
    std::string base = name.substr(name.find_last_of('/') + 1);
    base = base.substr(0, base.find_last_of('.'));
    for (char& c : base) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return base == "b00" || base == "b02" || base == "b10" || base == "b36";
}

}  // namespace

ReferencePicture referenceDecode(const Bytes& file, const std::string& name) {
    ReferencePicture p;
    if (file.size() < 6) {
        return p;
    }
    bool direct = file[0] == 'D' && file[1] == 'C';
    p.palettized = file[0] == 'P' && file[1] == 'P';
    if (!direct && !p.palettized) {
        return p;
    }
    p.width = uint32_t{file[2]} * 256 + file[3];
    p.height = uint32_t{file[4]} * 256 + file[5];
    uint64_t row = p.palettized ? p.width : 3 * uint64_t{p.width};
    // The limit is on the BMP the picture would give, rows padded to four bytes, not on the DG2
    // file. Past it, width and height stay filled in while shown stays false. The sum needs 64
    // bits, as both sides can be 65,535.
    uint64_t bmp = (p.palettized ? 1078 : 54) + (row + 3) / 4 * 4 * p.height;
    if (bmp > 2147483647u) {
        return p;
    }
    p.shown = true;
    bool split = direct && p.width == 512 && splitName(name);
    uint64_t pixels = uint64_t{p.width} * p.height;
    p.rgb.resize(3 * pixels);
    if (p.palettized) {
        p.palette.resize(768);
        for (uint32_t e = 0; e < 256; ++e) {
            wordRgb(file, 6 + 2 * e, &p.palette[3 * e]);
        }
        p.indices.resize(pixels);
        for (uint64_t i = 0; i < pixels; ++i) {
            // Indices start after the header and 256 words: 6 + 512 = 518. Where the file is cut
            // short they read as 0 and take the colour of entry 0, which need not be black.
            p.indices[i] = at(file, 518 + i);
            std::memcpy(&p.rgb[3 * i], &p.palette[3 * p.indices[i]], 3);
        }
        return p;
    }
    for (uint32_t y = 0; y < p.height; ++y) {
        for (uint32_t x = 0; x < p.width; ++x) {
            // Split rows store columns 192 to 511 first, then 0 to 191.
            uint32_t stored = !split ? x : x < 192 ? x + 320 : x - 192;
            // In a split row, column 0 is read from stored place 320, column 191 from 511 and
            // column 192 from 0.
            wordRgb(file, 6 + 2 * (uint64_t{y} * p.width + stored),
                    &p.rgb[3 * (uint64_t{y} * p.width + x)]);
        }
    }
    return p;
}

namespace {

// Where the first picture of a run goes, and which of its rows and columns a screen of the given
// number of lines shows.
struct Place {
    uint32_t left, top, columns, rows;
};

Place placeOf(const ReferencePicture& p, uint32_t lines) {
    Place place;
    place.left = p.width / 2 >= 320 ? 0 : 320 - p.width / 2;
    place.top = p.height / 2 >= 224 ? 0 : 224 - p.height / 2;
    place.columns = std::min(p.width, kWidth);
    place.rows = place.top >= lines ? 0 : std::min(p.height, lines - place.top);
    return place;
}

// Steps through the source by the full p.width, so a picture wider than the screen loses its right
// side. The cleared surroundings hold index 0 and so show the picture's own entry 0.
void showIndices(const ReferencePicture& p, const Place& place, ReferenceScreen& s) {
    for (uint32_t y = 0; y < place.rows; ++y) {
        for (uint32_t x = 0; x < place.columns; ++x) {
            s.pixels[(place.top + y) * kWidth + place.left + x] =
                p.indices[uint64_t{y} * p.width + x];
        }
    }
}

}  // namespace

ReferenceScreen referencePc9821(const Bytes& file, const std::string& name) {
    ReferencePicture p = referenceDecode(file, name);
    ReferenceScreen s;
    s.pixels.assign(kWidth * kHeight, 0);
    s.palette.resize(768);
    for (uint32_t e = 0; e < 256; ++e) {  // the start-up palette: a grey ramp
        s.palette[3 * e] = s.palette[3 * e + 1] = s.palette[3 * e + 2] = static_cast<uint8_t>(e);
    }
    if (!p.shown) {
        return s;
    }
    Place place = placeOf(p, 464);  // the packed-pixel screen takes lines 0 to 463
    if (p.palettized) {
        s.palette = p.palette;
        showIndices(p, place, s);
        return s;
    }
    if (p.height > 0) {  // the first row drawn loads the cube
        for (uint32_t b = 0; b < 6; ++b) {
            for (uint32_t g = 0; g < 6; ++g) {
                for (uint32_t r = 0; r < 6; ++r) {
                    // Red runs fastest, matching the index built at the end of the dithering.
                    // Entry 5 is pure red and 215 white; entries 216 to 255 keep the grey ramp.
                    uint8_t* e = &s.palette[3 * (36 * b + 6 * g + r)];
                    e[0] = static_cast<uint8_t>(51 * r);
                    e[1] = static_cast<uint8_t>(51 * g);
                    e[2] = static_cast<uint8_t>(51 * b);
                }
            }
        }
    }
    // The work row of the dithering: three values per pixel and one pixel beyond the row, in the
    // order blue, green, red; the random source from its start.
    uint32_t state = 1;
    std::vector<uint32_t> work(3 * (kWidth + 1));
    // The row is loaded afresh each time, so remainders travel to the right but not down, while
    // the random state runs on from row to row.
    for (uint32_t y = 0; y < place.rows; ++y) {
        for (uint32_t x = 0; x < place.columns; ++x) {
            const uint8_t* rgb = &p.rgb[3 * (uint64_t{y} * p.width + x)];
            work[3 * x] = rgb[2];
            work[3 * x + 1] = rgb[1];
            work[3 * x + 2] = rgb[0];
        }
        for (uint32_t x = 0; x < place.columns; ++x) {
            uint32_t level[3];
            for (uint32_t k = 0; k < 3; ++k) {
                uint32_t& v = work[3 * x + k];
                level[k] = 0;
                // Counts whole steps of 51, at most 5, and leaves the rest in v: 130 gives level 2
                // and 28. A carried remainder can lift v above 255; 280 gives level 5 and 25.
                for (uint32_t threshold = 51; threshold <= 255 && v >= threshold; threshold += 51) {
                    ++level[k];
                }
                v -= 51 * level[k];
            }
            state = state * 22695477u + 1u;
            // The shift binds before the mask, so this takes bits 8 and 9 of the 15-bit draw. The
            // first draw is 346, which gives choice 1.
            uint32_t choice = ((state >> 16) & 0x7FFF) >> 8 & 3;
            for (uint32_t k = 0; k < 3; ++k) {
                uint32_t e = work[3 * x + k];
                // One choice serves all three colours: half the remainder for 0 and 1, three
                // quarters for 2, a quarter for 3. A remainder of 50 passes on 25, 36 or 12, and
                // the rest is dropped.
                work[3 * (x + 1) + k] += choice < 2 ? e >> 1 : choice == 2 ? (e >> 2) * 3 : e >> 2;
            }
            s.pixels[(place.top + y) * kWidth + place.left + x] =
                static_cast<uint8_t>(36 * level[0] + 6 * level[1] + level[2]);
        }
    }
    return s;
}

ReferenceScreen referenceBoard(const Bytes& file, const std::string& name) {
    ReferencePicture p = referenceDecode(file, name);
    ReferenceScreen s;
    s.pixels.assign(kWidth * kHeight, 0);
    // The board's mode-2 start palette: black, the PC-98's 16 colours from entry 1, 255 white.
    static const uint8_t kStandard[16][3] = {
        {0, 0, 0},  {0, 0, 7},   {7, 0, 0},   {7, 0, 7},    {0, 7, 0},  {0, 7, 7},
        {7, 7, 0},  {7, 7, 7},   {4, 4, 4},   {0, 0, 15},   {15, 0, 0}, {15, 0, 15},
        {0, 15, 0}, {0, 15, 15}, {15, 15, 0}, {15, 15, 15},
    };
    s.palette.assign(768, 0);
    for (uint32_t e = 0; e < 16; ++e) {
        for (uint32_t k = 0; k < 3; ++k) {
            // The table holds 4-bit levels, and 17 spreads them over 8 bits: 7 becomes 119 and 15
            // becomes 255.
            s.palette[3 * (e + 1) + k] = static_cast<uint8_t>(kStandard[e][k] * 17);
        }
    }
    s.palette[765] = s.palette[766] = s.palette[767] = 255;
    if (!p.shown) {
        return s;
    }
    Place place = placeOf(p, kHeight);
    if (p.palettized) {
        s.palette = p.palette;
        showIndices(p, place, s);
        return s;
    }
    if (p.height == 0) {
        return s;  // no row: the board stays in its 256-colour mode, cleared
    }
    // From here a pixel takes two bytes and there is no palette, so a caller must look at indexed
    // before reading either.
    s.indexed = false;
    s.palette.clear();
    s.pixels.assign(2 * kWidth * kHeight, 0);
    for (uint32_t y = 0; y < place.rows; ++y) {
        for (uint32_t x = 0; x < place.columns; ++x) {
            const uint8_t* rgb = &p.rgb[3 * (uint64_t{y} * p.width + x)];
            // Keeps the top 5, 6 and 5 bits: 255, 131, 8 becomes F800h + 0400h + 0001h = FC01h.
            uint16_t word =
                static_cast<uint16_t>((rgb[0] & 0xF8) << 8 | (rgb[1] & 0xFC) << 3 | rgb[2] >> 3);
            std::memcpy(&s.pixels[2 * ((place.top + y) * kWidth + place.left + x)], &word, 2);
        }
    }
    return s;
}
