// The row calls against the reference decoder: a file read one stored row at a time, each row
// handed over in a buffer exactly as long as the bytes the file holds of it, gives the pixels,
// indices and BMP file of the whole picture, for every layout, the widths where rows and buffers
// change, and files cut at every kind of boundary.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <dg2/dg2.h>
#include "dg2_files.h"
#include "reference.h"

namespace {

// One file to build and read by rows. The label joins layout, width and cut, as in
// Direct513InsideWord.
struct RowCase {
    std::string label;
    Kind kind;
    uint32_t width;
    uint64_t cut;  // the file's size; UINT64_MAX for a complete file
};

// Three rows let a cut in the middle one show a whole, a partial and a missing row in the same
// file.
constexpr uint32_t kHeight = 3;

// At width 512 the name decides between Split and Direct, so each kind needs a name that selects
// it; the test asserts the layout that results.
std::string nameOf(Kind kind) {
    return kind == Kind::Split ? "B00.dg2" : "pic.dg2";
}

// The bytes of row row that file holds, in a buffer of exactly that length.
Bytes storedRow(const Bytes& file, const dg2_info& info, uint32_t row) {
    // In a Direct file of width 511 cut at 1539 bytes, row 1 spans 1028 to 2050, so 511 bytes come
    // back; row 2 starts at 2050 and comes back empty.
    uint64_t offset = dg2_row_offset(&info, row);
    uint64_t end = offset + dg2_row_size(&info);
    // Must come before the iterators are formed, since begin() + offset past the end of the vector
    // is undefined.
    if (offset >= file.size()) {
        return {};
    }
    return Bytes(file.begin() + static_cast<ptrdiff_t>(offset),
                 file.begin() + static_cast<ptrdiff_t>(std::min<uint64_t>(end, file.size())));
}

std::vector<RowCase> rowCases() {
    std::vector<RowCase> cases;
    for (uint32_t width : {0u, 1u, 511u, 512u, 513u, 640u, 641u, 704u}) {
        for (Kind kind : {Kind::Direct, Kind::Split, Kind::Palettized}) {
            if (kind == Kind::Split && width != 512) {
                continue;  // the layout exists at width 512 alone
            }
            // Rows start after the 6-byte header, and in palettized files after a further 512
            // bytes of palette.
            uint64_t start = kind == Kind::Palettized ? 518 : 6;
            uint64_t row = kind == Kind::Palettized ? width : 2 * uint64_t{width};
            std::string base = std::string(kind == Kind::Direct  ? "Direct"
                                           : kind == Kind::Split ? "Split"
                                                                 : "Palettized") +
                               std::to_string(width);
            cases.push_back({base + "Whole", kind, width, UINT64_MAX});
            cases.push_back({base + "HeaderOnly", kind, width, 6});
            if (kind == Kind::Palettized) {
                // Stops 301 bytes into the palette, so the rest of the palette and all the rows
                // are missing.
                cases.push_back({base + "InPalette", kind, width, 6 + 301});
            }
            // Rows of width 0 have no bytes to cut, and the LastByte formula would land before the
            // start of the rows.
            if (width == 0) {
                continue;
            }
            // Row 0 is whole and nothing of row 1 is stored.
            cases.push_back({base + "AtRowEnd", kind, width, start + row});
            // An odd byte count splits a two-byte pixel: Direct at width 513 keeps 513 of row 1's
            // 1026 bytes. Palettized rows are half as long, so at width 640 the same sum fills row
            // 1 and puts one byte into row 2.
            cases.push_back({base + "InsideWord", kind, width, start + row + 2 * (width / 2) + 1});
            cases.push_back({base + "LastByte", kind, width, start + kHeight * row - 1});
            if (kind == Kind::Split) {
                // Inside the stored right part, at its end, and inside the left part.
                cases.push_back({base + "InRightPart", kind, width, start + row + 333});
                // The first 640 bytes of a 1024-byte row are its right part, so one more byte is
                // the first of the left part.
                cases.push_back({base + "AtRightPartEnd", kind, width, start + row + 640});
                cases.push_back({base + "InLeftPart", kind, width, start + row + 641});
            }
        }
    }
    return cases;
}

class RowTest : public ::testing::TestWithParam<RowCase> {};

// Converts each stored row alone and compares it with the reference, then builds a BMP from the
// rows and compares it with both dg2_to_bmp and the reference.
TEST_P(RowTest, RowsGiveTheWholePicture) {
    const RowCase& c = GetParam();
    Bytes file = makeDg2(c.kind, c.width, kHeight, 77, c.cut);
    std::string name = nameOf(c.kind);
    dg2_info info;
    ASSERT_EQ(dg2_inspect(file.data(), file.size(), name.c_str(), &info), DG2_OK);
    ASSERT_EQ(info.layout, c.kind == Kind::Direct  ? DG2_LAYOUT_DIRECT
                           : c.kind == Kind::Split ? DG2_LAYOUT_SPLIT
                                                   : DG2_LAYOUT_PALETTIZED);
    ReferencePicture ref = referenceDecode(file, name);
    ASSERT_TRUE(ref.shown);
    bool palettized = c.kind == Kind::Palettized;

    // The BMP file put together from rows, as a streaming writer makes it.
    dg2_bmp_form form = palettized ? DG2_BMP_INDEXED : DG2_BMP_TRUE_COLOUR;
    // BMP rows are padded to a multiple of four bytes: 641 pixels take 644 bytes indexed, and 1924
    // in true colour, where the pixels fill 1923.
    uint32_t rowLength = dg2_bmp_row_length(c.width, form);
    Bytes bmp(DG2_BMP_HEADER_SIZE);
    dg2_bmp_header(bmp.data(), c.width, kHeight, form);
    uint8_t palette[1024];
    // Zeroed so that palette bytes missing from a cut file count as zero; InPalette copies 301
    // bytes and leaves 211 at zero.
    uint8_t block[DG2_PALETTE_BLOCK_SIZE] = {};
    if (palettized) {
        // The smallest cut is 6, so the subtraction cannot wrap.
        std::memcpy(block, file.data() + 6, std::min<size_t>(file.size() - 6, sizeof block));
        dg2_convert_palette(block, palette);
        // The converted palette follows the header directly as the BMP's colour table; the same
        // 1024 bytes serve dg2_row_to_rgb below.
        bmp.insert(bmp.end(), palette, palette + sizeof palette);
    }
    // Rows are converted top down but a BMP stores them bottom up, so they wait here until all are
    // done.
    std::vector<Bytes> bmpRows(kHeight);

    for (uint32_t row = 0; row < kHeight; ++row) {
        Bytes stored = storedRow(file, info, row);
        // A row with nothing stored is passed as a null pointer with size 0, which the calls must
        // accept.
        const uint8_t* at = stored.empty() ? nullptr : stored.data();
        std::string where = c.label + ", row " + std::to_string(row);
        for (dg2_pixel_format format : {DG2_RGB8, DG2_RGBA8, DG2_BGR8}) {
            size_t channels = format == DG2_RGBA8 ? 4 : 3;
            // One guard byte follows the row and is left out of the size passed, so writing past
            // the row shows. At width 0 the buffer is the guard alone.
            Bytes out(channels * c.width + 1, 0xA5);
            ASSERT_EQ(dg2_row_to_rgb(&info, at, stored.size(), palettized ? palette : nullptr,
                                     format, out.data(), out.size() - 1),
                      DG2_OK)
                << where;
            for (uint32_t x = 0; x < c.width; ++x) {
                const uint8_t* want = &ref.rgb[3 * (size_t{row} * c.width + x)];
                const uint8_t* got = &out[channels * x];
                bool bgr = format == DG2_BGR8;
                ASSERT_EQ(got[0], want[bgr ? 2 : 0]) << where << ", column " << x;
                ASSERT_EQ(got[1], want[1]) << where << ", column " << x;
                ASSERT_EQ(got[2], want[bgr ? 0 : 2]) << where << ", column " << x;
                if (channels == 4) {
                    ASSERT_EQ(got[3], 255) << where;
                }
            }
            ASSERT_EQ(out.back(), 0xA5) << where << ": written past the row";
        }
        if (palettized) {
            Bytes indices(c.width);
            ASSERT_EQ(dg2_row_to_indices(&info, at, stored.size(), indices.data(), indices.size()),
                      DG2_OK);
            ASSERT_EQ(indices, Bytes(ref.indices.begin() + size_t{row} * c.width,
                                     ref.indices.begin() + size_t{row + 1} * c.width))
                << where;
        }
        // The fill exposes padding the call fails to write, as the file is later compared byte for
        // byte with dg2_to_bmp's.
        bmpRows[row].assign(rowLength, 0xA5);
        ASSERT_EQ(dg2_row_to_bmp(&info, at, stored.size(), bmpRows[row].data(), rowLength), DG2_OK)
            << where;
    }
    // Decrementing inside the condition visits 2, 1, 0 without the unsigned counter wrapping
    // before the body runs.
    for (uint32_t row = kHeight; row-- > 0;) {
        bmp.insert(bmp.end(), bmpRows[row].begin(), bmpRows[row].end());
    }
    Bytes whole(info.bmp_size);
    size_t written = 0;
    ASSERT_EQ(
        dg2_to_bmp(file.data(), file.size(), name.c_str(), whole.data(), whole.size(), &written),
        DG2_OK);
    EXPECT_EQ(bmp, whole) << c.label;
    // Reading the file back checks it against the reference too, so an error that the row calls
    // share with dg2_to_bmp would still show.
    Bmp parsed = parseBmp(bmp);
    ASSERT_TRUE(parsed.valid);
    for (uint32_t row = 0; row < kHeight; ++row) {
        const Bytes& pixels = parsed.rows[row];
        for (uint32_t x = 0; x < c.width && !palettized; ++x) {
            const uint8_t* want = &ref.rgb[3 * (size_t{row} * c.width + x)];
            // A BMP pixel starts with blue, so its byte 0 goes with the reference's third channel
            // and its byte 2 with the first.
            ASSERT_EQ(pixels[3 * x], want[2]) << c.label << ", BMP row " << row;
            ASSERT_EQ(pixels[3 * x + 2], want[0]) << c.label << ", BMP row " << row;
        }
        if (palettized) {
            EXPECT_EQ(pixels, Bytes(ref.indices.begin() + size_t{row} * c.width,
                                    ref.indices.begin() + size_t{row + 1} * c.width));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, RowTest, ::testing::ValuesIn(rowCases()),
                         [](const ::testing::TestParamInfo<RowCase>& info) {
                             // gtest needs unique names of letters, digits and underscores here,
                             // which limits what a RowCase label may contain.
                             return info.param.label;
                         });

TEST(RowCalls, WhereRowsLie) {
    // Cut at 6 bytes, the files hold a header and no rows: sizes and offsets must follow from the
    // info alone.
    Bytes direct = makeDg2(Kind::Direct, 641, 2, 1, 6);
    Bytes indexed = makeDg2(Kind::Palettized, 641, 2, 1, 6);
    dg2_info d, p;
    ASSERT_EQ(dg2_inspect(direct.data(), direct.size(), nullptr, &d), DG2_OK);
    ASSERT_EQ(dg2_inspect(indexed.data(), indexed.size(), nullptr, &p), DG2_OK);
    EXPECT_EQ(dg2_row_size(&d), 1282u);
    EXPECT_EQ(dg2_row_offset(&d, 0), 6u);
    // Row 65534 lies far beyond this picture's two rows; the offset is worked out without checking
    // the row against the height, and must not lose its upper bits.
    EXPECT_EQ(dg2_row_offset(&d, 65534), 6u + 1282u * 65534);
    EXPECT_EQ(dg2_row_size(&p), 641u);
    EXPECT_EQ(dg2_row_offset(&p, 1), 518u + 641u);
    // A zeroed info names no known layout and must give row size 0, as a null pointer does.
    dg2_info unknown = {};
    EXPECT_EQ(dg2_row_size(&unknown), 0u);
    EXPECT_EQ(dg2_row_size(nullptr), 0u);
}

TEST(RowCalls, RefusedArguments) {
    Bytes direct = makeDg2(Kind::Direct, 4, 1, 1);
    Bytes indexed = makeDg2(Kind::Palettized, 4, 1, 1);
    dg2_info d, p;
    ASSERT_EQ(dg2_inspect(direct.data(), direct.size(), nullptr, &d), DG2_OK);
    ASSERT_EQ(dg2_inspect(indexed.data(), indexed.size(), nullptr, &p), DG2_OK);
    dg2_info unknown = {};
    // With a width set, the refusal must come from the layout and not be skipped because the
    // picture has no columns.
    unknown.width = 4;
    uint8_t out[64];
    uint8_t palette[1024] = {};
    const uint8_t* row = direct.data() + 6;
    // The calls run in order while the table is filled and share out, whose contents are not
    // examined. The short buffers miss by one byte: four pixels need 12 as a BMP row, 16 as RGBA
    // and 4 as indices, so 11, 15 and 3 are passed.
    struct Refusal {
        const char* label;
        dg2_status got;
        dg2_status want;
    } refusals[] = {
        {"no info", dg2_row_to_bmp(nullptr, row, 8, out, sizeof out), DG2_EINVAL},
        {"unknown layout", dg2_row_to_bmp(&unknown, row, 8, out, sizeof out), DG2_EINVAL},
        {"no stored bytes", dg2_row_to_bmp(&d, nullptr, 8, out, sizeof out), DG2_EINVAL},
        {"no output", dg2_row_to_bmp(&d, row, 8, nullptr, sizeof out), DG2_EINVAL},
        {"BMP row too small", dg2_row_to_bmp(&d, row, 8, out, 11), DG2_EBUFSIZE},
        {"RGBA too small", dg2_row_to_rgb(&d, row, 8, nullptr, DG2_RGBA8, out, 15), DG2_EBUFSIZE},
        {"unknown format", dg2_row_to_rgb(&d, row, 8, nullptr, dg2_pixel_format(7), out, 64),
         DG2_EINVAL},
        {"palette missing", dg2_row_to_rgb(&p, indexed.data() + 518, 4, nullptr, DG2_RGB8, out, 64),
         DG2_EINVAL},
        {"indices of direct colour", dg2_row_to_indices(&d, row, 8, out, sizeof out), DG2_ELAYOUT},
        {"indices too small", dg2_row_to_indices(&p, indexed.data() + 518, 4, out, 3),
         DG2_EBUFSIZE},
        {"nothing stored is black", dg2_row_to_rgb(&p, nullptr, 0, palette, DG2_RGB8, out, 12),
         DG2_OK},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(r.got, r.want) << r.label;
    }
    // More bytes than the row holds: the row's own are read, nothing past them written.
    uint8_t wide[16];
    std::memset(wide, 0xA5, sizeof wide);
    // The size claims 1000 bytes where the file holds 8 after its header, so the call must limit
    // itself to the row's own length.
    ASSERT_EQ(dg2_row_to_bmp(&d, row, 1000, wide, 12), DG2_OK);
    EXPECT_EQ(wide[12], 0xA5);
    // A palettized row converted in place: its index bytes stay, the padding is zero.
    Bytes odd = makeDg2(Kind::Palettized, 5, 1, 3);
    dg2_info o;
    ASSERT_EQ(dg2_inspect(odd.data(), odd.size(), nullptr, &o), DG2_OK);
    // Five indices padded to a multiple of four take 8 bytes; the last three are filled below so
    // that the zeros must come from the call.
    uint8_t place[8];
    std::memcpy(place, odd.data() + 518, 5);
    std::memset(place + 5, 0xA5, 3);
    ASSERT_EQ(dg2_row_to_bmp(&o, place, 5, place, 8), DG2_OK);
    EXPECT_EQ(Bytes(place, place + 8),
              Bytes({odd[518], odd[519], odd[520], odd[521], odd[522], 0, 0, 0}));
    // A picture without columns needs no buffers.
    Bytes empty = makeDg2(Kind::Direct, 0, 5, 1);
    dg2_info e;
    ASSERT_EQ(dg2_inspect(empty.data(), empty.size(), nullptr, &e), DG2_OK);
    // Null pointers with size 0 are accepted here although the picture has five rows, since each
    // row is empty.
    EXPECT_EQ(dg2_row_to_bmp(&e, nullptr, 0, nullptr, 0), DG2_OK);
    EXPECT_EQ(dg2_row_to_rgb(&e, nullptr, 0, nullptr, DG2_RGB8, nullptr, 0), DG2_OK);
}

}  // namespace
