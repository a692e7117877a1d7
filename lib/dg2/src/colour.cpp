// Colour words to blue, green, red: a table of all 32,768 words, and on x86 processors with AVX2
// sixteen words at a time.
#include <cstring>

#include "internal.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define DG2_COLOUR_AVX2 1
#endif

namespace dg2 {

namespace {

constexpr ColourTable buildColourTable() {
    ColourTable table = {};
    for (uint32_t word = 0; word < 32768; ++word) {
        table.bgr0[word][0] = scaleChannel(word >> 10 & 0x1F);
        table.bgr0[word][1] = scaleChannel(word >> 5 & 0x1F);
        table.bgr0[word][2] = scaleChannel(word & 0x1F);
    }
    return table;
}

}  // namespace

constexpr ColourTable kColourTable = buildColourTable();

}  // namespace dg2

using namespace dg2;

namespace {

#if DG2_COLOUR_AVX2
// Sixteen colour words (high byte first) as three registers of 16-bit channels, 0 to 255 each.
// Each channel is masked in place and scaled with one high multiplication: for v placed at bit
// 9, (v << 9) x 1053 >> 16 = v x 1053 >> 7, which equals v x 255 / 31 rounded down for every v
// from 0 to 31 (green, placed at bit 5, takes 1053 x 16).
struct Channels {
    __m256i blue, green, red;
};
__attribute__((target("avx2"))) inline Channels channelsOfSixteen(const uint8_t* words) {
    const __m256i highByteFirst =
        _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7,
                         6, 9, 8, 11, 10, 13, 12, 15, 14);
    const __m256i at9 = _mm256_set1_epi16(0x3E00);
    const __m256i at5 = _mm256_set1_epi16(0x03E0);
    const __m256i scale9 = _mm256_set1_epi16(1053);
    const __m256i scale5 = _mm256_set1_epi16(1053 * 16);
    __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
    w = _mm256_shuffle_epi8(w, highByteFirst);
    return {_mm256_mulhi_epu16(_mm256_and_si256(_mm256_srli_epi16(w, 1), at9), scale9),
            _mm256_mulhi_epu16(_mm256_and_si256(w, at5), scale5),
            _mm256_mulhi_epu16(_mm256_and_si256(_mm256_slli_epi16(w, 9), at9), scale9)};
}

// Sixteen words at a time; returns how many pixels it converted (a multiple of 16). Per 128-bit
// half the bytes go into blue, green, red order with two shuffles per 24 output bytes.
__attribute__((target("avx2"))) size_t convertSixteens(const uint8_t* words, uint8_t* bgr,
                                                       size_t count) {
    constexpr char z = -128;  // a shuffle index that yields a zero byte
    // Blue and green come from one register (blue bytes 0-7, green 8-15 of each half), red from
    // another.
    const __m256i low16 = _mm256_setr_epi8(0, 8, z, 1, 9, z, 2, 10, z, 3, 11, z, 4, 12, z, 5, 0, 8,
                                           z, 1, 9, z, 2, 10, z, 3, 11, z, 4, 12, z, 5);
    const __m256i lowRed = _mm256_setr_epi8(z, z, 0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z, z, z, 0,
                                            z, z, 1, z, z, 2, z, z, 3, z, z, 4, z);
    const __m256i high8 = _mm256_setr_epi8(13, z, 6, 14, z, 7, 15, z, z, z, z, z, z, z, z, z, 13, z,
                                           6, 14, z, 7, 15, z, z, z, z, z, z, z, z, z);
    const __m256i highRed = _mm256_setr_epi8(z, 5, z, z, 6, z, z, 7, z, z, z, z, z, z, z, z, z, 5,
                                             z, z, 6, z, z, 7, z, z, z, z, z, z, z, z);
    size_t j = 0;
    for (; j + 16 <= count; j += 16) {
        Channels c = channelsOfSixteen(words + 2 * j);
        __m256i blue = c.blue, green = c.green, red = c.red;
        __m256i blueGreen = _mm256_packus_epi16(blue, green);
        __m256i reds = _mm256_packus_epi16(red, red);
        __m256i first = _mm256_or_si256(_mm256_shuffle_epi8(blueGreen, low16),
                                        _mm256_shuffle_epi8(reds, lowRed));
        __m256i second = _mm256_or_si256(_mm256_shuffle_epi8(blueGreen, high8),
                                         _mm256_shuffle_epi8(reds, highRed));
        uint8_t* out = bgr + 3 * j;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(first));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_castsi256_si128(second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(first, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 40), _mm256_extracti128_si256(second, 1));
    }
    return j;
}

// The same channels as convertSixteens, stored as red, green, blue, 255: two 16-bit interleaves
// make each pixel's four bytes, and the halves are put back in pixel order.
__attribute__((target("avx2"))) size_t convertSixteensRgba(const uint8_t* words, uint8_t* rgba,
                                                           size_t count) {
    const __m256i opaque = _mm256_set1_epi16(static_cast<short>(0xFF00));
    size_t j = 0;
    for (; j + 16 <= count; j += 16) {
        Channels c = channelsOfSixteen(words + 2 * j);
        __m256i blue = c.blue, green = c.green, red = c.red;
        __m256i redGreen = _mm256_or_si256(red, _mm256_slli_epi16(green, 8));
        __m256i blueAlpha = _mm256_or_si256(blue, opaque);
        // Per 128-bit half: pixels 0-3 (and 8-11) in low, 4-7 (and 12-15) in high.
        __m256i low = _mm256_unpacklo_epi16(redGreen, blueAlpha);
        __m256i high = _mm256_unpackhi_epi16(redGreen, blueAlpha);
        uint8_t* out = rgba + 4 * j;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                            _mm256_permute2x128_si256(low, high, 0x31));
    }
    return j;
}

bool haveAvx2() {
    return __builtin_cpu_supports("avx2");
}
#endif

}  // namespace

extern "C" {

void dg2_convert_row(const uint8_t* words, uint8_t* bgr, size_t count) {
    if (count == 0) {
        return;
    }
    size_t j = 0;
#if DG2_COLOUR_AVX2
    if (count >= 16 && haveAvx2()) {
        j = convertSixteens(words, bgr, count);
    }
#endif
    // The rest through the table: four bytes per store, the table's zero landing on the next
    // pixel's blue, which the next store overwrites; the last pixel gets exactly its three bytes.
    size_t last = count - 1;
    for (; j < last; ++j) {
        std::memcpy(bgr + 3 * j, entryOf(words + 2 * j), 4);
    }
    if (j == last) {
        std::memcpy(bgr + 3 * last, entryOf(words + 2 * last), 3);
    }
}

}  // extern "C"

namespace dg2 {

void convertRowRgba(const uint8_t* words, uint8_t* rgba, size_t count) {
    size_t j = 0;
#if DG2_COLOUR_AVX2
    if (count >= 16 && haveAvx2()) {
        j = convertSixteensRgba(words, rgba, count);
    }
#endif
    for (; j < count; ++j) {
        const uint8_t* entry = entryOf(words + 2 * j);
        uint8_t* out = rgba + 4 * j;
        out[0] = entry[2];
        out[1] = entry[1];
        out[2] = entry[0];
        out[3] = 255;
    }
}

}  // namespace dg2

extern "C" {

void dg2_convert_palette(const uint8_t block[DG2_PALETTE_BLOCK_SIZE], uint8_t palette_bgr0[1024]) {
    for (uint32_t i = 0; i < 256; ++i) {
        std::memcpy(palette_bgr0 + 4 * i, entryOf(block + 2 * i), 4);
    }
}

void dg2_unsplit_row(const uint8_t* stored, uint8_t* words, uint32_t width) {
    // The last 320 columns are stored first, then the columns before them.
    if (width < 320) {
        std::memmove(words, stored, 2 * size_t{width});
        return;
    }
    size_t left = 2 * size_t{width - 320};
    std::memcpy(words + left, stored, 640);
    std::memcpy(words, stored + 640, left);
}

}  // extern "C"
