// The library's own contract: known values of the format, the split-row names, every status and
// its text, the screens' row steps, and the encoder's round trips.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>

#include <dg2/dg2.h>
#include "dg2_files.h"

namespace {

// Puts each word's high byte first, the byte order of DG2 colour words: 0x0140 becomes 01 40. The
// casts drop all but the low eight bits.
Bytes wordsOf(const std::vector<uint16_t>& words) {
    Bytes b;
    for (uint16_t w : words) {
        b.push_back(static_cast<uint8_t>(w >> 8));
        b.push_back(static_cast<uint8_t>(w));
    }
    return b;
}

// Each word holds its own column number, so a misplaced word shows in the comparison as the column
// it came from.
TEST(Dg2Format, SplitRowPartsPutBackInColumnOrder) {
    // Stored: the words of columns 192 to 511, then 0 to 191.
    std::vector<uint16_t> stored;
    for (int c = 192; c < 512; ++c) {
        stored.push_back(static_cast<uint16_t>(c));
    }
    for (int c = 0; c < 192; ++c) {
        stored.push_back(static_cast<uint16_t>(c));
    }
    Bytes in = wordsOf(stored);
    Bytes out(1024);
    // Source and destination are separate buffers of 1,024 bytes, two for each of the 512 columns.
    // Stored word 0 is column 192 and must land at byte 384; stored word 320 is column 0 and must
    // land at byte 0.
    dg2_unsplit_row(in.data(), out.data(), 512);
    std::vector<uint16_t> columns(512);
    for (int c = 0; c < 512; ++c) {
        columns[c] = static_cast<uint16_t>(c);
    }
    EXPECT_EQ(out, wordsOf(columns));
}

// The cases pin how a name is reduced before it is compared. What precedes the last slash,
// backslash or drive colon is dropped, then one extension of any kind, and case is ignored.
// "b00.x.dg2" therefore leaves "b00.x", which is no match, and "b00/" leaves nothing.
TEST(Dg2Format, SplitRowNames) {
    struct {
        const char* name;
        int split;
    } const cases[] = {
        {"b00.dg2", 1},      {"B02.DG2", 1},        {"b10.Dg2", 1},       {"B36", 1},
        {"pics/b36.dg2", 1}, {"C:\\x\\B00.dg2", 1}, {"C:b02.dg2", 1},     {"b00.x", 1},
        {"b01.dg2", 0},      {"b001.dg2", 0},       {"b0.dg2", 0},        {"b00.x.dg2", 0},
        {"xb00.dg2", 0},     {"b00/", 0},           {"b00.dg2/a.dg2", 0}, {"", 0},
        {nullptr, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dg2_is_split_name(c.name), c.split) << (c.name ? c.name : "NULL");
    }
}

TEST(Dg2Format, InspectReadsTheHeaderAndTheSizes) {
    // The file is cut to 1,000 bytes while its header still promises 512 x 448 pixels, so size and
    // full_size differ. The same bytes are inspected under two names, since the name alone tells
    // split rows from plain direct colour.
    Bytes split = makeDg2(Kind::Direct, 512, 448, 1, 1000);
    dg2_info info;
    ASSERT_EQ(dg2_inspect(split.data(), split.size(), "B00.DG2", &info), DG2_OK);
    EXPECT_EQ(info.layout, DG2_LAYOUT_SPLIT);
    EXPECT_EQ(info.width, 512u);
    EXPECT_EQ(info.height, 448u);
    EXPECT_EQ(info.data_offset, 6u);
    EXPECT_EQ(info.size, 1000u);
    EXPECT_EQ(info.full_size, 6u + 2 * 512 * 448);
    // 458,758 bytes promised less the 1,000 present: 457,758 missing.
    EXPECT_EQ(info.missing, info.full_size - 1000);
    // 54 bytes of BMP headers and 448 rows of 1,536 bytes: 54 + 688,128. The row length is a
    // multiple of 4, so no padding is added.
    EXPECT_EQ(info.bmp_size, 688182u);
    EXPECT_EQ(info.bmp_fits, 1);
    ASSERT_EQ(dg2_inspect(split.data(), split.size(), "B01.DG2", &info), DG2_OK);
    EXPECT_EQ(info.layout, DG2_LAYOUT_DIRECT);

    Bytes pp = makeDg2(Kind::Palettized, 256, 256, 2);
    // The name is one of the split-row names, but the PP magic decides first: a palettized picture
    // stays palettized whatever it is called.
    ASSERT_EQ(dg2_inspect(pp.data(), pp.size(), "b00.dg2", &info), DG2_OK);
    EXPECT_EQ(info.layout, DG2_LAYOUT_PALETTIZED);
    // The 6-byte header and 256 palette entries of two bytes each come before the indices.
    EXPECT_EQ(info.data_offset, 518u);
    EXPECT_EQ(info.missing, 0u);
    // 54 bytes of headers, 1,024 of BMP palette and 65,536 indices.
    EXPECT_EQ(info.bmp_size, 66614u);

    // The largest palettized picture whose BMP fits, and the next width that does not.
    Bytes fits = {'P', 'P', 0x80, 0x00, 0xFF, 0xFF};
    ASSERT_EQ(dg2_inspect(fits.data(), fits.size(), nullptr, &info), DG2_OK);
    // The sum is 2,147,451,958, just under the limit of 2,147,483,647 bytes. Six bytes of file are
    // enough for the check, because the BMP size follows from the header alone.
    EXPECT_EQ(info.bmp_size, 1078u + 32768u * 65535u);
    EXPECT_EQ(info.bmp_fits, 1);
    // 0x8004 is 32,772 columns, and 32,772 x 65,535 is 2,147,713,020, already past the limit
    // before the 1,078 bytes of headers and palette. Inspecting still succeeds; only bmp_fits
    // reports it.
    Bytes over = {'P', 'P', 0x80, 0x04, 0xFF, 0xFF};
    ASSERT_EQ(dg2_inspect(over.data(), over.size(), nullptr, &info), DG2_OK);
    EXPECT_EQ(info.bmp_fits, 0);
}

// Arguments come in BMP order, blue first, while red takes the top bits of the word. Five bits of
// blue and red and six of green are kept, so 8, 4, 8 are the smallest values that set a bit in
// each field (0x0821), and 7, 3, 7 vanish.
TEST(Dg2Screens, Rgb565DropsTheLowBits) {
    struct {
        uint8_t blue, green, red;
        uint16_t word;
    } const cases[] = {
        {255, 255, 255, 0xFFFF}, {0, 0, 255, 0xF800}, {0, 255, 0, 0x07E0}, {255, 0, 0, 0x001F},
        {128, 128, 128, 0x8410}, {8, 4, 8, 0x0821},   {7, 3, 7, 0x0000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dg2_rgb565(c.blue, c.green, c.red), c.word);
    }
}

TEST(Dg2Screens, DitherRowOverTheMachinesFirstRandomWords) {
    // The random source's first words 346, 130, 10982 give the choices 1, 0, 2.
    const uint8_t choices[3] = {346 >> 8 & 3, 130 >> 8 & 3, 10982 >> 8 & 3};
    const uint8_t grey100[9] = {100, 100, 100, 100, 100, 100, 100, 100, 100};
    uint8_t indices[3];
    // A grey of level n has index 43 * n, and a level spans 51. The first 100 is level 1 with 49
    // left over; half of that lifts the second pixel to 124, level 2. Its own remainder of 22
    // keeps the third at level 2 as well.
    dg2_dither_row(grey100, choices, indices, 3);
    EXPECT_EQ(Bytes(indices, indices + 3), (Bytes{43, 86, 86}));
    const uint8_t grey254[6] = {254, 254, 254, 254, 254, 254};
    // 254 is level 4 with 50 left over, and 25 of it lifts the next pixel to 279. That must count
    // as the top level, 5 (index 215); a sum wrapped to eight bits would give 23 and level 0.
    dg2_dither_row(grey254, choices, indices, 2);
    EXPECT_EQ(Bytes(indices, indices + 2), (Bytes{172, 215}));
    // A residual of 50 passes 25 (choices 0 and 1), 36 (choice 2; not 37) and 12 (choice 3): the
    // second pixel's base value plus that share falls on either side of the first threshold, 51.
    struct {
        uint8_t base, choice, level;
    } const shares[] = {
        {26, 0, 1}, {25, 0, 0}, {26, 1, 1}, {25, 1, 0}, {15, 2, 1},
        {14, 2, 0}, {39, 3, 1}, {38, 3, 0}, {26, 3, 0},
    };
    // Each pair of cases straddles the threshold: base 15 with choice 2 gives 15 + 36 = 51 and
    // level 1, base 14 gives 50 and level 0. The first pixel, 50, is itself below 51, so it comes
    // out as 0 and leaves its whole value as the residual.
    for (const auto& c : shares) {
        const uint8_t row[6] = {50, 50, 50, c.base, c.base, c.base};
        // The choice belongs to the pixel that hands its residual on, so the tested one stands
        // first. The second pixel's choice has no bearing on the two indices checked.
        const uint8_t pick[2] = {c.choice, 0};
        dg2_dither_row(row, pick, indices, 2);
        EXPECT_EQ(indices[0], 0);
        EXPECT_EQ(indices[1], 43 * c.level)
            << "base " << int{c.base} << ", choice " << int{c.choice};
    }
}

TEST(Dg2Status, EveryStatusIsReachableAndHasItsOwnText) {
    Bytes dc = makeDg2(Kind::Direct, 4, 2, 3);
    Bytes pp = makeDg2(Kind::Palettized, 4, 2, 4);
    Bytes huge = {'D', 'C', 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes out(4096);
    size_t written;
    uint32_t w, h;
    dg2_info info;
    dg2_info junk;  // six bytes that promise 40,959 x 40,959 pixels
    // Filled before the table, whose last two rows pass it to the checks. Each hex escape ends at
    // the next backslash, which keeps the bytes apart.
    dg2_inspect("DC\x9f\xff\x9f\xff", 6, nullptr, &junk);
    std::vector<uint8_t> rgb257(257 * 3);
    for (int i = 0; i < 257; ++i) {
        // Red takes 32 intensities and green counts the groups of 32, both scaled to the exact
        // 8-bit values of 5-bit intensities, so no two pixels fall together when encoded. Pixel
        // 256 is red 0, green 8: one colour more than a palette holds.
        rgb257[3 * i] = static_cast<uint8_t>((i & 31) * 255 / 31);  // 257 colour words
        rgb257[3 * i + 1] = static_cast<uint8_t>((i >> 5) * 255 / 31);
    }
    // The calls run while the table is being initialised, in row order, and may share the scratch
    // buffers because only the statuses are kept. The sizes sit one step outside what is allowed:
    // a 4-pixel RGB8 row is 12 bytes against a stride of 11, 4 x 2 RGBA8 pixels are 32 bytes
    // against 31, and a 4 x 2 direct-colour file is 22 bytes against 21.
    struct {
        const char* call;
        dg2_status got, want;
    } const cases[] = {
        {"inspect, no info", dg2_inspect(dc.data(), dc.size(), nullptr, nullptr), DG2_EINVAL},
        {"inspect, no data", dg2_inspect(nullptr, 6, nullptr, &info), DG2_EINVAL},
        {"decode_rgb, unknown format",
         dg2_decode_rgb(dc.data(), dc.size(), nullptr, static_cast<dg2_pixel_format>(3), out.data(),
                        12, out.size()),
         DG2_EINVAL},
        {"decode_rgb, no output",
         dg2_decode_rgb(dc.data(), dc.size(), nullptr, DG2_RGB8, nullptr, 12, 24), DG2_EINVAL},
        {"view_size, unknown view",
         dg2_view_size(dc.data(), dc.size(), static_cast<dg2_view>(2), &w, &h), DG2_EINVAL},
        {"to_bmp, no output", dg2_to_bmp(dc.data(), dc.size(), nullptr, nullptr, 0, &written),
         DG2_EINVAL},
        {"encode, no output",
         dg2_encode_rgb(out.data(), 1, 1, 3, DG2_RGB8, nullptr, nullptr, 0, &written), DG2_EINVAL},
        {"encode_indexed, no palette",
         dg2_encode_indexed(out.data(), 1, 1, 1, nullptr, out.data(), out.size(), &written),
         DG2_EINVAL},
        {"inspect, 5 bytes", dg2_inspect(dc.data(), 5, nullptr, &info), DG2_ESHORT},
        {"inspect, empty", dg2_inspect(nullptr, 0, nullptr, &info), DG2_ESHORT},
        {"decode_rgb, lower-case magic",
         dg2_decode_rgb("dc\0\1\0\1zz", 8, nullptr, DG2_RGB8, out.data(), 3, 3), DG2_EMAGIC},
        {"decode_indexed, direct colour",
         dg2_decode_indexed(dc.data(), dc.size(), out.data(), 4, out.size(), nullptr), DG2_ELAYOUT},
        {"to_bmp, 65535 x 65535",
         dg2_to_bmp(huge.data(), huge.size(), nullptr, out.data(), out.size(), &written),
         DG2_ETOOLARGE},
        {"render, 65535 x 65535",
         dg2_render_pc9821(huge.data(), huge.size(), nullptr, DG2_VIEW_SCREEN, out.data(), 640,
                           out.size(), nullptr),
         DG2_ETOOLARGE},
        {"encode, 65536 wide",
         dg2_encode_rgb(out.data(), 65536, 0, 0, DG2_RGB8, nullptr, out.data(), out.size(),
                        &written),
         DG2_ETOOLARGE},
        {"decode_rgb, stride below the row",
         dg2_decode_rgb(dc.data(), dc.size(), nullptr, DG2_RGB8, out.data(), 11, out.size()),
         DG2_EBUFSIZE},
        {"decode_rgb, one byte short",
         dg2_decode_rgb(dc.data(), dc.size(), nullptr, DG2_RGBA8, out.data(), 16, 31),
         DG2_EBUFSIZE},
        {"decode_indexed, stride too large for the buffer",
         dg2_decode_indexed(pp.data(), pp.size(), out.data(), SIZE_MAX / 2, out.size(), nullptr),
         DG2_EBUFSIZE},
        {"render, small buffer",
         dg2_render_board(dc.data(), dc.size(), nullptr, DG2_VIEW_PICTURE, out.data(), 8, 15,
                          nullptr, nullptr),
         DG2_EBUFSIZE},
        {"encode, small buffer",
         dg2_encode_rgb(out.data(), 4, 2, 12, DG2_RGB8, nullptr, out.data(), 21, &written),
         DG2_EBUFSIZE},
        {"encode_rgb_palettized, 257 colours",
         dg2_encode_rgb_palettized(rgb257.data(), 257, 1, 257 * 3, DG2_RGB8, out.data(), out.size(),
                                   &written),
         DG2_ECOLOURS},
        {"check_cut, a junk header", dg2_check_cut(&junk), DG2_ECUT},
        {"check_memory, 1 GiB at hand", dg2_check_memory(&junk, uint64_t{1} << 30), DG2_ENOMEM},
    };
    std::set<dg2_status> reached;
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.call << ": " << dg2_strerror(c.got);
        reached.insert(c.got);
    }
    std::set<std::string> texts;
    // The loop needs the status values to run without gaps from DG2_OK to DG2_ENOMEM. A status
    // added between them fails here until the table has a row that returns it; one added after
    // DG2_ENOMEM needs the bound moved. DG2_OK is excused, as no row expects it.
    for (int s = DG2_OK; s <= DG2_ENOMEM; ++s) {
        EXPECT_TRUE(s == DG2_OK || reached.count(static_cast<dg2_status>(s)) == 1)
            << "status " << s << " not reached";
        // Must stop the test on null, since the next line builds a std::string from the pointer.
        ASSERT_NE(dg2_strerror(static_cast<dg2_status>(s)), nullptr);
        texts.insert(dg2_strerror(static_cast<dg2_status>(s)));
    }
    // Values outside the range share one further text, the same below and above it. The set then
    // holds one text per status, DG2_ENOMEM + 1 of them, and this one, which makes the + 2 in the
    // size check.
    texts.insert(dg2_strerror(static_cast<dg2_status>(-1)));
    EXPECT_EQ(std::string(dg2_strerror(static_cast<dg2_status>(-1))),
              dg2_strerror(static_cast<dg2_status>(DG2_ENOMEM + 1)));
    EXPECT_EQ(texts.size(), size_t{DG2_ENOMEM} + 2) << "two statuses share a text";
    EXPECT_EQ(std::string(dg2_version()), DG2_VERSION_STRING);
}

// Decode -> encode gives the file back, for every layout, when no colour word has bit 15 set.
TEST(Dg2Encode, DecodeThenEncodeGivesTheFileBack) {
    for (Kind kind : {Kind::Direct, Kind::Split, Kind::Palettized}) {
        // Width 0 leaves a file without pixels, the odd widths show up any row padding, and 641
        // lies just past a 640-pixel screen row.
        for (uint32_t width : {0u, 1u, 5u, 512u, 641u}) {
            // Split rows are tried at 512 columns alone, the length that the two stored parts of
            // 320 and 192 words add up to.
            if (kind == Kind::Split && width != 512) {
                continue;
            }
            const char* name = kind == Kind::Split ? "B10.DG2" : "a.dg2";
            Bytes file = makeDg2(kind, width, 3, width + 9);
            size_t words = kind == Kind::Palettized ? 256 : size_t{width} * 3;
            for (size_t i = 0; i < words; ++i) {
                // The high byte comes first, so this clears bit 15 of each word. The encoder
                // writes that bit as 0, and a file with it set could not come back byte for byte.
                // In a palettized file the words are the 256 palette entries, not the pixels.
                file[6 + 2 * i] &= 0x7F;
            }
            std::string label = std::string(name) + " " + std::to_string(width);
            // Eight bytes more than needed, and the encoder is told of all of them. The count in
            // written must therefore come from the picture and not from the buffer, and the filler
            // value shows whether anything was stored behind the file.
            Bytes again(file.size() + 8, 0xA5);
            size_t written = 0;
            if (kind == Kind::Palettized) {
                Bytes indices(size_t{width} * 3);
                uint8_t palette[768];
                ASSERT_EQ(dg2_decode_indexed(file.data(), file.size(), indices.data(), width,
                                             indices.size(), palette),
                          DG2_OK);
                ASSERT_EQ(dg2_encode_indexed(indices.data(), width, 3, width, palette, again.data(),
                                             again.size(), &written),
                          DG2_OK);
            } else {
                for (dg2_pixel_format format : {DG2_RGB8, DG2_RGBA8, DG2_BGR8}) {
                    size_t channels = format == DG2_RGBA8 ? 4 : 3;
                    Bytes pixels(channels * width * 3);
                    ASSERT_EQ(dg2_decode_rgb(file.data(), file.size(), name, format, pixels.data(),
                                             channels * width, pixels.size()),
                              DG2_OK);
                    ASSERT_EQ(dg2_encode_rgb(pixels.data(), width, 3, channels * width, format,
                                             name, again.data(), again.size(), &written),
                              DG2_OK);
                    // Checked inside the loop, because each format overwrites the result of the
                    // one before; the checks after the loop see only the last.
                    ASSERT_EQ(Bytes(again.begin(), again.begin() + written), file)
                        << label << ", format " << format;
                }
            }
            ASSERT_EQ(written, file.size()) << label;
            EXPECT_EQ(Bytes(again.begin(), again.begin() + written), file) << label;
            EXPECT_EQ(again[written], 0xA5) << label << ": written past the file";
        }
    }
}

// Any 8-bit value encodes to the 5-bit intensity whose decoded value is nearest: itself where one
// decodes to it, so encode -> decode -> encode -> decode is stable.
TEST(Dg2Encode, EightBitChannelsGoToTheNearestIntensity) {
    Bytes pixels(256 * 3);
    for (int c = 0; c < 256; ++c) {
        // Each channel runs through all 256 values in an order of its own, so swapped channels
        // cannot pass unnoticed.
        pixels[3 * c] = static_cast<uint8_t>(c);
        pixels[3 * c + 1] = static_cast<uint8_t>(255 - c);
        pixels[3 * c + 2] = static_cast<uint8_t>(c ^ 0x55);
    }
    Bytes file(6 + 512);
    size_t written;
    ASSERT_EQ(dg2_encode_rgb(pixels.data(), 256, 1, 768, DG2_RGB8, nullptr, file.data(),
                             file.size(), &written),
              DG2_OK);
    Bytes back(768);
    ASSERT_EQ(dg2_decode_rgb(file.data(), file.size(), nullptr, DG2_RGB8, back.data(), 768, 768),
              DG2_OK);
    for (size_t k = 0; k < 768; ++k) {
        int best = 256;
        for (int v = 0; v < 32; ++v) {
            // Intensity v decodes to v * 255 / 31, rounded down: 0, 8, 16, 24 and so on up to 255.
            // The smallest distance from the original value to any of the 32 is what the encoder
            // has to reach.
            best = std::min(best, std::abs(v * 255 / 31 - pixels[k]));
        }
        // Distances are compared rather than values, which lets a tie go either way: 12 lies 4
        // from both 8 and 16.
        ASSERT_EQ(std::abs(back[k] - pixels[k]), best) << "value " << int{pixels[k]};
        // k counts channel bytes, so k / 3 is the pixel and this its word's high byte.
        ASSERT_EQ(file[6 + 2 * (k / 3)] & 0x80, 0) << "bit 15 set";
    }
    Bytes file2(file.size());
    ASSERT_EQ(dg2_encode_rgb(back.data(), 256, 1, 768, DG2_RGB8, nullptr, file2.data(),
                             file2.size(), &written),
              DG2_OK);
    // Decoded values are exact intensities, so a second encoding has nothing left to round and
    // must repeat the file.
    EXPECT_EQ(file2, file);
}

TEST(Dg2Encode, SplitRowNameStoresTheRightPartFirst) {
    Bytes pixels(512 * 3);
    for (int c = 0; c < 512; ++c) {
        pixels[3 * c] = static_cast<uint8_t>(c < 192 ? 255 : 0);  // the left part red
    }
    Bytes file(6 + 1024);
    size_t written;
    ASSERT_EQ(dg2_encode_rgb(pixels.data(), 512, 1, 1536, DG2_RGB8, "b36.dg2", file.data(),
                             file.size(), &written),
              DG2_OK);
    // Stored words 0 to 319 are columns 192 to 511 (black), then 320 to 511 columns 0 to 191.
    EXPECT_EQ(file[6 + 2 * 319 + 1], 0x00);
    // Full red is the word 0x001F, with red in the low five bits. Only the low byte tells it from
    // black, hence the + 1 in these offsets.
    EXPECT_EQ(file[6 + 2 * 320 + 1], 0x1F);
    ASSERT_EQ(dg2_encode_rgb(pixels.data(), 512, 1, 1536, DG2_RGB8, "b37.dg2", file.data(),
                             file.size(), &written),
              DG2_OK);
    // b37 is not a split-row name: the same pixels are stored in column order, and word 0 is
    // already red.
    EXPECT_EQ(file[6 + 1], 0x1F);
}

TEST(Dg2Encode, TrueColourOfAtMost256ColoursBecomesPalettized) {
    // A palettized source guarantees at most 256 colours in the true-colour pixels made from it.
    Bytes source = makeDg2(Kind::Palettized, 37, 11, 5);
    Bytes rgb(37 * 11 * 3);
    ASSERT_EQ(dg2_decode_rgb(source.data(), source.size(), nullptr, DG2_RGB8, rgb.data(), 37 * 3,
                             rgb.size()),
              DG2_OK);
    Bytes file(518 + 37 * 11);
    size_t written;
    ASSERT_EQ(dg2_encode_rgb_palettized(rgb.data(), 37, 11, 37 * 3, DG2_RGB8, file.data(),
                                        file.size(), &written),
              DG2_OK);
    EXPECT_EQ(written, file.size());
    Bytes back(rgb.size());
    ASSERT_EQ(dg2_decode_rgb(file.data(), file.size(), nullptr, DG2_RGB8, back.data(), 37 * 3,
                             back.size()),
              DG2_OK);
    // The pixels are compared and not the two files, because the encoder builds its own palette
    // from the pixels it meets and may number the colours differently from the source.
    EXPECT_EQ(back, rgb);
    // The first pixel's colour is entry 0.
    EXPECT_EQ(file[518], 0);
}

// A picture without pixels needs no pixel buffer and no output buffer for its pixels, in every
// call: nothing is read from them or written to them.
TEST(Dg2Empty, PicturesWithoutPixelsNeedNoBuffers) {
    for (Kind kind : {Kind::Direct, Kind::Palettized}) {
        for (uint32_t width : {0u, 7u}) {
            // Gives 0 x 3 and 7 x 0, so that each dimension is zero once while the other is not.
            uint32_t height = width == 0 ? 3 : 0;
            Bytes file = makeDg2(kind, width, height, 11);
            std::string label = std::to_string(width) + " x " + std::to_string(height);
            // For 7 x 0 a stride of 5 is shorter than a row of 21 bytes. It must still be
            // accepted, as there is no row to apply it to.
            EXPECT_EQ(dg2_decode_rgb(file.data(), file.size(), nullptr, DG2_RGB8, nullptr, 5, 0),
                      DG2_OK)
                << label;
            EXPECT_EQ(dg2_render_pc9821(file.data(), file.size(), nullptr, DG2_VIEW_PICTURE,
                                        nullptr, 5, 0, nullptr),
                      DG2_OK)
                << label;
            EXPECT_EQ(dg2_render_board(file.data(), file.size(), nullptr, DG2_VIEW_PICTURE, nullptr,
                                       5, 0, nullptr, nullptr),
                      DG2_OK)
                << label;
            if (kind == Kind::Palettized) {
                uint8_t palette[768];
                EXPECT_EQ(dg2_decode_indexed(file.data(), file.size(), nullptr, 5, 0, palette),
                          DG2_OK)
                    << label;
            }
            Bytes again(file.size());
            size_t written = 0;
            dg2_status encoded =
                kind == Kind::Direct
                    ? dg2_encode_rgb(nullptr, width, height, 5, DG2_RGB8, nullptr, again.data(),
                                     again.size(), &written)
                    : dg2_encode_rgb_palettized(nullptr, width, height, 5, DG2_RGB8, again.data(),
                                                again.size(), &written);
            EXPECT_EQ(encoded, DG2_OK) << label;
            EXPECT_EQ(written, file.size()) << label;
            // Only the headers are compared. With no pixels to take colours from, the encoder
            // cannot restore the source's palette, though written must still count the full
            // palette block.
            EXPECT_EQ(Bytes(again.begin(), again.begin() + 6),
                      Bytes(file.begin(), file.begin() + 6))
                << label;
        }
    }
}

// No state is shared between calls: renders in several threads at once give one result.
TEST(Dg2Threads, RendersAtOnceAgree) {
    Bytes file = makeDg2(Kind::Direct, 640, 480, 8);
    Bytes first(640 * 480);
    // Rendered before any thread starts, as the reference for the others.
    ASSERT_EQ(dg2_render_pc9821(file.data(), file.size(), nullptr, DG2_VIEW_SCREEN, first.data(),
                                640, first.size(), nullptr),
              DG2_OK);
    // Sized before the threads start and not changed while they run, so the references they
    // capture stay valid. Each thread writes to its own buffer, and the shared file is only read.
    std::vector<Bytes> results(4, Bytes(640 * 480));
    std::vector<std::thread> threads;
    for (Bytes& r : results) {
        threads.emplace_back([&file, &r] {
            for (int i = 0; i < 3; ++i) {
                dg2_render_pc9821(file.data(), file.size(), nullptr, DG2_VIEW_SCREEN, r.data(), 640,
                                  r.size(), nullptr);
            }
        });
    }
    // All threads must be joined before the results are read, and before the vector is destroyed:
    // destroying a thread that is still joinable ends the program.
    for (std::thread& t : threads) {
        t.join();
    }
    for (const Bytes& r : results) {
        EXPECT_EQ(r, first);
    }
}

}  // namespace

// The refusals of readers that open files unasked, at their edges, and the words said of them.
TEST(Dg2Rules, CutShortAndMemoryAtTheirEdges) {
    // Makes the info from a header and a claimed file size, so files of many megabytes can be
    // described without being allocated.
    auto infoOf = [](const char* magic, uint32_t w, uint32_t h, uint64_t size) {
        uint8_t head[6] = {static_cast<uint8_t>(magic[0]), static_cast<uint8_t>(magic[1]),
                           static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w),
                           static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h)};
        dg2_info info;
        // An EXPECT and not an ASSERT: a failing ASSERT returns without a value, which does not
        // compile in a lambda that returns one.
        EXPECT_EQ(dg2_inspect_header(head, 6, size, nullptr, &info), DG2_OK);
        return info;
    };
    const uint64_t allowance = DG2_CUT_ALLOWANCE;
    // 4096 x 4096 direct colour: 32 MiB of pixel data, so half of it is exactly the allowance.
    const uint64_t full = 6 + 2 * 4096 * 4096;
    // 8192 x 8192 palettized: 64 MiB of indices after the palette block.
    const uint64_t fullP = 518 + 8192ull * 8192;
    // A file is refused only when it lacks more than half of its data and also more than the
    // allowance. 320 x 224 lacks everything, but that is just 143,360 bytes; 20 MiB of 64 is past
    // the allowance but under half; 40 MiB of 64 is past both.
    struct {
        const char* what;
        dg2_info info;
        dg2_status cut;
    } const cases[] = {
        {"complete", infoOf("DC", 4096, 4096, full), DG2_OK},
        {"lacks half exactly", infoOf("DC", 4096, 4096, full - allowance), DG2_OK},
        {"lacks one byte past half and the allowance", infoOf("DC", 4096, 4096, full - allowance - 1),
         DG2_ECUT},
        {"six bytes of a big picture", infoOf("DC", 40959, 40959, 6), DG2_ECUT},
        {"small picture, nothing but the header", infoOf("DC", 320, 224, 6), DG2_OK},
        {"palettized, lacks 20 MiB of 64", infoOf("PP", 8192, 8192, fullP - (20u << 20)), DG2_OK},
        {"palettized, lacks 40 MiB of 64", infoOf("PP", 8192, 8192, fullP - (40u << 20)), DG2_ECUT},
        {"palettized, palette block only", infoOf("PP", 8192, 8192, 518), DG2_ECUT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dg2_check_cut(&c.info), c.cut) << c.what;
    }
    EXPECT_EQ(dg2_check_cut(nullptr), DG2_EINVAL);

    dg2_info big = infoOf("PP", 1000, 1000, 6);
    // Four bytes for each pixel of the picture, whatever the layout stores per pixel.
    EXPECT_EQ(dg2_memory_need(&big), 4000000u);
    // The need may be exactly half of the memory at hand: 4,000,000 of 8,000,000 passes, and one
    // byte less at hand is refused.
    EXPECT_EQ(dg2_check_memory(&big, 8000000), DG2_OK);
    EXPECT_EQ(dg2_check_memory(&big, 7999999), DG2_ENOMEM);
    EXPECT_EQ(dg2_check_memory(&big, 0), DG2_OK) << "memory at hand unknown";
}

TEST(Dg2Rules, DescribeSaysWhatHappensWithTheFiguresGrouped) {
    dg2_info info;
    dg2_inspect_header("DC\x9f\xff\x9f\xff", 6, 6, nullptr, &info);
    char line[DG2_DESCRIBE_SIZE];
    // The wording follows the status passed in, not a fresh check, so one info can be described
    // under several. The fourth argument is the memory at hand and appears only in the DG2_ENOMEM
    // text. That text's figure, 6,710,558,724, does not fit in 32 bits.
    EXPECT_STREQ(dg2_describe(&info, DG2_ECUT, 0, line, sizeof line),
                 "cut short: holds 6 of 3,355,279,368 bytes");
    EXPECT_STREQ(dg2_describe(&info, DG2_OK, 0, line, sizeof line),
                 "lacks 3,355,279,362 of 3,355,279,368 bytes; they come out black");
    EXPECT_STREQ(dg2_describe(&info, DG2_ENOMEM, 1000, line, sizeof line),
                 "needs 6,710,558,724 bytes of memory, more than half of the 1,000 at hand");
    EXPECT_STREQ(dg2_describe(&info, DG2_ETOOLARGE, 0, line, sizeof line),
                 "its BMP file would pass 2 GiB (2,147,483,647 bytes)");
    dg2_info complete;
    const uint8_t one[8] = {'D', 'C', 0, 1, 0, 1, 0x7f, 0xff};
    dg2_inspect(one, sizeof one, nullptr, &complete);
    // A complete file with nothing to report gives an empty string, not a null pointer.
    EXPECT_STREQ(dg2_describe(&complete, DG2_OK, 0, line, sizeof line), "");
    dg2_info none;
    // The failed inspection's info is passed on as it is: describing a refusal has to work even
    // when no header could be read.
    EXPECT_EQ(dg2_inspect("DC", 2, nullptr, &none), DG2_ESHORT);
    EXPECT_STREQ(dg2_describe(&none, DG2_ESHORT, 0, line, sizeof line),
                 "not a DG2 file: fewer than 6 bytes");
    // A small buffer takes what fits, terminated.
    char small[8];
    // Eight bytes hold seven characters and the terminating zero.
    EXPECT_STREQ(dg2_describe(&info, DG2_ECUT, 0, small, sizeof small), "cut sho");
}

TEST(Dg2Rules, HeaderAloneGivesTheSameInfoAsTheWholeFile) {
    for (Kind kind : {Kind::Direct, Kind::Split, Kind::Palettized}) {
        // Cut to 3,000 bytes, short of the full size in every layout, so that missing is not zero
        // and has to agree too.
        Bytes file = makeDg2(kind, 512, 9, 5, 3000);
        dg2_info whole, head;
        ASSERT_EQ(dg2_inspect(file.data(), file.size(), "b10.dg2", &whole), DG2_OK);
        ASSERT_EQ(dg2_inspect_header(file.data(), 6, file.size(), "b10.dg2", &head), DG2_OK);
        // Comparing the bytes takes in every field, including one added to dg2_info later, along
        // with any padding it brings.
        EXPECT_EQ(std::memcmp(&whole, &head, sizeof whole), 0);
    }
    dg2_info info;
    // Six header bytes are supplied, but the claimed file size of 5 decides.
    EXPECT_EQ(dg2_inspect_header("DC\0\1\0\1", 6, 5, nullptr, &info), DG2_ESHORT)
        << "a file size below the header's";
}
