// Micro-benchmarks of the per-pixel work: the colour-word conversion, the dithering of true-colour
// rows, and the drawing of whole pictures on the virtual PC-9821's packed-pixel screen as the
// viewing flows do it, row by row.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <dg2/dg2.h>

#include "dg2/colour.h"
#include "display/display.h"
#include "display/dither.h"
#include "driver/run.h"
#include "run/state.h"
#include "platform/machine/machine.h"

namespace {

constexpr uint16_t kWidth = 640;
constexpr uint16_t kHeight = 480;

// Colour words as a file stores them, high byte first, from a fixed-seed generator.
std::vector<uint8_t> colourWords(uint32_t count) {
    std::vector<uint8_t> words(2 * count);
    uint32_t seed = 12345;
    for (uint8_t& b : words) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return words;
}

std::vector<uint8_t> pixelsOf(const std::vector<uint8_t>& words) {
    std::vector<uint8_t> pixels(words.size() / 2 * 3);
    convertColourRow(words.data(), pixels.data(), static_cast<int32_t>(words.size() / 2));
    return pixels;
}

// A PC-9821 with its 256-colour packed-pixel screen started, as a viewing run has it.
void startPackedScreen() {
    MachineProfile profile;
    profile.kind = MachineKind::Pc9821;
    machineStart(profile);
    dgpeekReset();
    RunSettings.displayMode = displayStart();
}

void BM_ConvertColourRow(benchmark::State& state) {
    std::vector<uint8_t> words = colourWords(kWidth);
    std::vector<uint8_t> pixels(3 * kWidth);
    for (auto _ : state) {
        convertColourRow(words.data(), pixels.data(), kWidth);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_ConvertColourRow);

void BM_DitherRow(benchmark::State& state) {
    startPackedScreen();
    std::vector<uint8_t> pixels = pixelsOf(colourWords(kWidth));
    std::vector<uint8_t> indices(kWidth);
    for (auto _ : state) {
        ditherRow(pixels.data(), indices.data(), kWidth);
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_DitherRow);

// One 640 x 480 direct-colour picture: each row converted, dithered and drawn.
void BM_DrawTrueColourPicture(benchmark::State& state) {
    startPackedScreen();
    std::vector<uint8_t> words = colourWords(static_cast<uint32_t>(kWidth) * kHeight);
    std::vector<uint8_t> row(3 * kWidth);
    for (auto _ : state) {
        preparePictureArea(kWidth, kHeight);
        for (uint16_t y = 0; y < kHeight; ++y) {
            convertColourRow(words.data() + 2u * kWidth * y, row.data(), kWidth);
            drawTrueColourRows(0, y, kWidth, 1, row.data(), kHeight);
        }
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    displayShutdown();
}
BENCHMARK(BM_DrawTrueColourPicture)->Unit(benchmark::kMillisecond);

// One 640 x 480 palettized picture: its palette loaded, each row of indices drawn.
void BM_DrawIndexedPicture(benchmark::State& state) {
    startPackedScreen();
    std::vector<uint8_t> indices = colourWords(static_cast<uint32_t>(kWidth) * kHeight / 2);
    std::vector<uint8_t> block = colourWords(kPaletteEntries);
    dg2_convert_palette(block.data(), PaletteBuffer);
    for (auto _ : state) {
        loadPalette();
        preparePictureArea(kWidth, kHeight);
        for (uint16_t y = 0; y < kHeight; ++y) {
            drawIndexedRows(0, y, kWidth, 1, indices.data() + static_cast<uint32_t>(kWidth) * y,
                            kHeight);
        }
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    displayShutdown();
}
BENCHMARK(BM_DrawIndexedPicture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
