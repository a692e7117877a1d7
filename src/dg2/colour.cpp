#include "dg2/colour.h"

#include <cstring>

#include "dg2/dg2.h"
#include "display/display.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DG2_COLOUR_SSSE3 1
#endif

uint8_t PaletteBuffer[kPaletteEntries * 4];

namespace {

// Blue, green, red and a zero byte for each of the 32,768 colour words without bit 15, computed
// at compile time: a pixel becomes one lookup and one store instead of three divisions.
struct ColourTable {
    uint8_t bgr0[32768][4];
};

constexpr ColourTable buildColourTable() {
    ColourTable table = {};
    for (uint32_t word = 0; word < 32768; ++word) {
        table.bgr0[word][0] = scaleChannel(static_cast<uint8_t>(word >> 10 & 0x1F));
        table.bgr0[word][1] = scaleChannel(static_cast<uint8_t>(word >> 5 & 0x1F));
        table.bgr0[word][2] = scaleChannel(static_cast<uint8_t>(word & 0x1F));
    }
    return table;
}

constexpr ColourTable kColourTable = buildColourTable();

// The table entry of the word stored high byte first at bytes; bit 15 is ignored.
const uint8_t* entryOf(const uint8_t* bytes) {
    return kColourTable.bgr0[(bytes[0] & 0x7F) << 8 | bytes[1]];
}

#if DG2_COLOUR_SSSE3
// Eight words at a time with SSSE3, where the processor has it, from pixel j on; returns how far
// it got (the rest is fewer than 8 pixels). Each channel is masked in place and scaled with one
// high multiplication: for v placed at bit 9, (v << 9) x 1053 >> 16 = v x 1053 >> 7, which equals
// v x 255 / 31 rounded down for every v from 0 to 31 (green, placed at bit 5, takes 1053 x 16).
// The bytes then go into blue, green, red order with two shuffles per 16 bytes.
__attribute__((target("ssse3"))) int32_t convertEights(const uint8_t* words, uint8_t* pixels,
                                                       int32_t j, int32_t count) {
    constexpr char z = -128;  // a shuffle index that yields a zero byte
    const __m128i highByteFirst =
        _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    const __m128i at9 = _mm_set1_epi16(0x3E00);
    const __m128i at5 = _mm_set1_epi16(0x03E0);
    const __m128i scale9 = _mm_set1_epi16(1053);
    const __m128i scale5 = _mm_set1_epi16(1053 * 16);
    // Blue and green come from one register (blue bytes 0-7, green 8-15), red from another.
    const __m128i low16 = _mm_setr_epi8(0, 8, z, 1, 9, z, 2, 10, z, 3, 11, z, 4, 12, z, 5);
    const __m128i lowRed = _mm_setr_epi8(z, z, 0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z);
    const __m128i high8 = _mm_setr_epi8(13, z, 6, 14, z, 7, 15, z, z, z, z, z, z, z, z, z);
    const __m128i highRed = _mm_setr_epi8(z, 5, z, z, 6, z, z, 7, z, z, z, z, z, z, z, z);
    for (; j + 8 <= count; j += 8) {
        __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 2 * j));
        w = _mm_shuffle_epi8(w, highByteFirst);
        __m128i blue = _mm_mulhi_epu16(_mm_and_si128(_mm_srli_epi16(w, 1), at9), scale9);
        __m128i green = _mm_mulhi_epu16(_mm_and_si128(w, at5), scale5);
        __m128i red = _mm_mulhi_epu16(_mm_and_si128(_mm_slli_epi16(w, 9), at9), scale9);
        __m128i blueGreen = _mm_packus_epi16(blue, green);
        __m128i reds = _mm_packus_epi16(red, red);
        uint8_t* out = pixels + 3 * j;
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out),
            _mm_or_si128(_mm_shuffle_epi8(blueGreen, low16), _mm_shuffle_epi8(reds, lowRed)));
        _mm_storel_epi64(
            reinterpret_cast<__m128i*>(out + 16),
            _mm_or_si128(_mm_shuffle_epi8(blueGreen, high8), _mm_shuffle_epi8(reds, highRed)));
    }
    return j;
}

// The same for sixteen words at a time with AVX2: each 128-bit half does what convertEights
// does for eight.
__attribute__((target("avx2"))) int32_t convertSixteens(const uint8_t* words, uint8_t* pixels,
                                                        int32_t count) {
    constexpr char z = -128;
    const __m256i highByteFirst =
        _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7,
                         6, 9, 8, 11, 10, 13, 12, 15, 14);
    const __m256i at9 = _mm256_set1_epi16(0x3E00);
    const __m256i at5 = _mm256_set1_epi16(0x03E0);
    const __m256i scale9 = _mm256_set1_epi16(1053);
    const __m256i scale5 = _mm256_set1_epi16(1053 * 16);
    const __m256i low16 = _mm256_setr_epi8(0, 8, z, 1, 9, z, 2, 10, z, 3, 11, z, 4, 12, z, 5, 0, 8,
                                           z, 1, 9, z, 2, 10, z, 3, 11, z, 4, 12, z, 5);
    const __m256i lowRed = _mm256_setr_epi8(z, z, 0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z, z, z, 0,
                                            z, z, 1, z, z, 2, z, z, 3, z, z, 4, z);
    const __m256i high8 = _mm256_setr_epi8(13, z, 6, 14, z, 7, 15, z, z, z, z, z, z, z, z, z, 13, z,
                                           6, 14, z, 7, 15, z, z, z, z, z, z, z, z, z);
    const __m256i highRed = _mm256_setr_epi8(z, 5, z, z, 6, z, z, 7, z, z, z, z, z, z, z, z, z, 5,
                                             z, z, 6, z, z, 7, z, z, z, z, z, z, z, z);
    int32_t j = 0;
    for (; j + 16 <= count; j += 16) {
        __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 2 * j));
        w = _mm256_shuffle_epi8(w, highByteFirst);
        __m256i blue = _mm256_mulhi_epu16(_mm256_and_si256(_mm256_srli_epi16(w, 1), at9), scale9);
        __m256i green = _mm256_mulhi_epu16(_mm256_and_si256(w, at5), scale5);
        __m256i red = _mm256_mulhi_epu16(_mm256_and_si256(_mm256_slli_epi16(w, 9), at9), scale9);
        __m256i blueGreen = _mm256_packus_epi16(blue, green);
        __m256i reds = _mm256_packus_epi16(red, red);
        __m256i first = _mm256_or_si256(_mm256_shuffle_epi8(blueGreen, low16),
                                        _mm256_shuffle_epi8(reds, lowRed));
        __m256i second = _mm256_or_si256(_mm256_shuffle_epi8(blueGreen, high8),
                                         _mm256_shuffle_epi8(reds, highRed));
        uint8_t* out = pixels + 3 * j;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(first));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_castsi256_si128(second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(first, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 40), _mm256_extracti128_si256(second, 1));
    }
    return j;
}

// Thirty-two words at a time with AVX-512 (BW and VBMI): the channels as above; blue and red
// packed into one register (per 128-bit lane: eight blue bytes, then eight red), green left in
// its 16-bit lanes, and the 96 output bytes picked from the two registers with two byte
// permutations.
struct PickTable {
    uint8_t swap[64];  // high byte first, in each 16-bit lane
    uint8_t first[64];
    uint8_t second[64];
};

constexpr uint8_t pickIndex(uint32_t k) {
    uint32_t pixel = k / 3;
    uint32_t lane = pixel / 8;
    uint32_t inLane = pixel % 8;
    switch (k % 3) {
        case 0:
            return static_cast<uint8_t>(16 * lane + inLane);  // blue
        case 1:
            return static_cast<uint8_t>(64 + 2 * pixel);  // green, from the second register
        default:
            return static_cast<uint8_t>(16 * lane + 8 + inLane);  // red
    }
}

constexpr PickTable buildPickTable() {
    PickTable table = {};
    for (uint32_t k = 0; k < 64; ++k) {
        table.swap[k] = static_cast<uint8_t>(k ^ 1);
        table.first[k] = pickIndex(k);
        table.second[k] = k < 32 ? pickIndex(64 + k) : 0;
    }
    return table;
}

constexpr PickTable kPick = buildPickTable();

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int32_t convertThirtyTwos(
    const uint8_t* words, uint8_t* pixels, int32_t count) {
    const __m512i highByteFirst = _mm512_loadu_si512(kPick.swap);
    const __m512i at9 = _mm512_set1_epi16(0x3E00);
    const __m512i at5 = _mm512_set1_epi16(0x03E0);
    const __m512i scale9 = _mm512_set1_epi16(1053);
    const __m512i scale5 = _mm512_set1_epi16(1053 * 16);
    const __m512i pickFirst = _mm512_loadu_si512(kPick.first);
    const __m512i pickSecond = _mm512_loadu_si512(kPick.second);
    int32_t j = 0;
    for (; j + 32 <= count; j += 32) {
        __m512i w = _mm512_loadu_si512(words + 2 * j);
        w = _mm512_shuffle_epi8(w, highByteFirst);
        __m512i blue = _mm512_mulhi_epu16(_mm512_and_si512(_mm512_srli_epi16(w, 1), at9), scale9);
        __m512i green = _mm512_mulhi_epu16(_mm512_and_si512(w, at5), scale5);
        __m512i red = _mm512_mulhi_epu16(_mm512_and_si512(_mm512_slli_epi16(w, 9), at9), scale9);
        __m512i blueRed = _mm512_packus_epi16(blue, red);
        uint8_t* out = pixels + 3 * j;
        _mm512_storeu_si512(out, _mm512_permutex2var_epi8(blueRed, pickFirst, green));
        _mm512_mask_storeu_epi8(out + 64, 0xFFFFFFFFu,
                                _mm512_permutex2var_epi8(blueRed, pickSecond, green));
    }
    return j;
}
#endif

}  // namespace

void convertPaletteBlock(const uint8_t block[kPaletteBlockSize],
                         uint8_t palette[kPaletteEntries * 4]) {
    for (uint32_t i = 0; i < kPaletteEntries; ++i) {
        std::memcpy(palette + 4 * i, entryOf(block + 2 * i), 4);
    }
}

void convertColourRow(const uint8_t* words, uint8_t* pixels, int32_t count) {
    if (count <= 0) {
        return;
    }
    int32_t j = 0;
#if DG2_COLOUR_SSSE3
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")) {
        j = convertThirtyTwos(words, pixels, count);
    }
    if (__builtin_cpu_supports("avx2")) {
        j += convertSixteens(words + 2 * j, pixels + 3 * j, count - j);
    }
    if (__builtin_cpu_supports("ssse3")) {
        j = convertEights(words, pixels, j, count);
    }
#endif
    // The rest through the table: four bytes per store, the table's zero landing on the next
    // pixel's blue, which the next store overwrites; the last pixel gets exactly its three bytes.
    int32_t last = count - 1;
    for (; j < last; ++j) {
        std::memcpy(pixels + 3 * j, entryOf(words + 2 * j), 4);
    }
    if (j == last) {
        std::memcpy(pixels + 3 * last, entryOf(words + 2 * last), 3);
    }
}

void readDg2Palette(InputStream* stream) {
    uint8_t block[kPaletteBlockSize];
    dg2ReadBytes(block, kPaletteBlockSize, stream);
    convertPaletteBlock(block, PaletteBuffer);
    loadPalette();
}

void colourReset() {
    std::memset(PaletteBuffer, 0, sizeof PaletteBuffer);
}
