/*
 * Composes the 640 x 480 picture from whichever device drives the monitor. screenSource makes that
 * choice from the state of the board, the BIOS and the graphics mode, and the other public
 * functions start from its answer. screenIndices and screenRgb then walk the screen line by line,
 * fetch each pixel from the chosen memory and fill the lines below the source's height with 0. No
 * picture is kept between calls.
 */
#include "platform/machine/screen.h"

#include "platform/machine/bios.h"
#include "platform/machine/board.h"
#include "platform/machine/graphics_mode.h"
#include "platform/machine/packed.h"
#include "platform/machine/palette.h"
#include "platform/machine/planes.h"

namespace {

uint16_t packedLines() {
    return biosGraphicsLines() == 480 && graphicsBoundary256() ? 480 : 400;
}

void put(uint8_t* rgb, uint32_t pixel, uint8_t red, uint8_t green, uint8_t blue) {
    rgb[pixel * 3] = red;
    rgb[pixel * 3 + 1] = green;
    rgb[pixel * 3 + 2] = blue;
}

uint8_t expand5(uint16_t v) {
    // Repeating the top bits makes full scale come out full: 31 gives 248 | 7 = 255, and 16 gives
    // 128 | 4 = 132. v must not exceed 31.
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}

uint8_t expand6(uint16_t v) {
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

}  // namespace

ScreenSource screenSource() {
    // Once the board has the monitor, the PC-98's own graphics are not consulted: a board with its
    // display off gives black.
    if (boardInstalled() && boardOutput() == 1) {
        if ((boardControl() & 0x80) == 0) {
            return ScreenSource::Black;
        }
        switch (boardMode()) {
            case 2:
                return ScreenSource::BoardIndexed;
            case 15:
                return ScreenSource::BoardRgb565;
            default:
                return ScreenSource::Black;
        }
    }
    if (!biosGraphicsShown()) {
        return ScreenSource::Black;
    }
    return graphicsPacked256() ? ScreenSource::Packed256 : ScreenSource::Planes16;
}

bool screenShown() {
    return screenSource() != ScreenSource::Black;
}

bool screenIndices(uint8_t* indices) {
    // Tested before the first write, so a false result leaves indices as it was. Otherwise the
    // buffer needs 307,200 bytes.
    ScreenSource source = screenSource();
    if (source != ScreenSource::Packed256 && source != ScreenSource::BoardIndexed) {
        return false;
    }
    uint16_t lines = source == ScreenSource::Packed256 ? packedLines() : kScreenHeight;
    for (uint16_t y = 0; y < kScreenHeight; ++y) {
        for (uint16_t x = 0; x < kScreenWidth; ++x) {
            // The packed memory has no gap between lines, so this number is also its offset; the
            // last, 307,199, is below kPackedSize.
            uint32_t pixel = uint32_t{y} * kScreenWidth + x;
            uint8_t index = 0;
            if (y < lines) {
                index = source == ScreenSource::Packed256
                            ? packedByte(pixel)
                            : static_cast<uint8_t>(
                                  boardPixel(static_cast<int16_t>(x), static_cast<int16_t>(y)));
            }
            indices[pixel] = index;
        }
    }
    return true;
}

void screenRgb(uint8_t* rgb) {
    // Chosen once for the whole frame. rgb needs room for 921,600 bytes.
    ScreenSource source = screenSource();
    uint16_t lines = source == ScreenSource::Packed256  ? packedLines()
                     : source == ScreenSource::Planes16 ? 400
                                                        : kScreenHeight;
    for (uint16_t y = 0; y < kScreenHeight; ++y) {
        for (uint16_t x = 0; x < kScreenWidth; ++x) {
            uint32_t pixel = uint32_t{y} * kScreenWidth + x;
            if (source == ScreenSource::Black || y >= lines) {
                put(rgb, pixel, 0, 0, 0);
                continue;
            }
            int16_t bx = static_cast<int16_t>(x);
            int16_t by = static_cast<int16_t>(y);
            switch (source) {
                case ScreenSource::Planes16: {
                    Rgb c = palette16(planePixel(x, y));
                    // The factor 17 spreads 4 bits over 8: 7 becomes 119 and 15 becomes 255.
                    put(rgb, pixel, static_cast<uint8_t>(c.red * 17),
                        static_cast<uint8_t>(c.green * 17), static_cast<uint8_t>(c.blue * 17));
                    break;
                }
                case ScreenSource::Packed256: {
                    Rgb c = palette256(packedByte(pixel));
                    put(rgb, pixel, c.red, c.green, c.blue);
                    break;
                }
                case ScreenSource::BoardIndexed: {
                    BoardRgb c = boardPalette(static_cast<uint8_t>(boardPixel(bx, by)));
                    put(rgb, pixel, c.red, c.green, c.blue);
                    break;
                }
                case ScreenSource::BoardRgb565: {
                    uint16_t w = boardPixel(bx, by);
                    // F81Fh splits into 31, 0 and 31, which gives 255, 0, 255.
                    put(rgb, pixel, expand5(w >> 11), expand6((w >> 5) & 0x3F), expand5(w & 0x1F));
                    break;
                }
                case ScreenSource::Black:
                    break;
            }
        }
    }
}
