// Where pictures go on the screen, what is cleared around them, and which screen draws them.
#include <algorithm>

#include "display/board.h"
#include "display/display.h"
#include "display/dither.h"
#include "display/packed.h"
#include "display/select.h"
#include "platform/kit.h"
#include "platform/pc98.h"

uint8_t PaletteBuffer[kPaletteEntries * 4];

namespace {

struct PictureSize {
    uint16_t width;
    uint16_t height;
};

// Pictures are centred on this point.
constexpr int32_t kCentreX = 320;
constexpr int32_t kCentreY = 224;

constexpr PictureSize kStartSize = {kScreenWidth, 512};  // the first picture clears the whole screen

struct PlacementState {
    int16_t paletteDepth = 8;  // 8: set up for palette indices; 24: for true colour
    PictureSize pictureSize = kStartSize;
};
PlacementState placement;

int32_t columnOffset(uint16_t width) {
    return std::max<int32_t>(0, kCentreX - width / 2);
}

int32_t lineOffset(uint16_t height) {
    return std::max<int32_t>(0, kCentreY - height / 2);
}

// Screen coordinates past 32,767 lie below every screen; they are kept there rather than
// wrapped, so the screens drop them as they drop every line they do not show.
int16_t screenCoordinate(int32_t value) {
    return static_cast<int16_t>(std::min<int32_t>(value, INT16_MAX));
}

int16_t visibleWidth(uint16_t width) {
    return static_cast<int16_t>(std::min(width, kScreenWidth));
}

}  // namespace

void loadPalette() {
    switch (RunSettings.displayMode) {
        case DisplayPacked256:
            packedLoadPalette();
            // The cube is gone from the hardware palette now, even if no row of this picture is
            // ever drawn: the next direct-colour picture must load it again.
            placement.paletteDepth = 8;
            break;
        case DisplayBoard:
            boardLoadPalette();
            break;
        default:
            break;
    }
}

void fillRect(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t colour) {
    if (RunSettings.displayMode == DisplayPacked256) {
        uint8_t row[kScreenWidth];
        std::fill(row, row + std::clamp<int16_t>(width, 0, kScreenWidth), colour);
        for (int32_t i = 0; i < height; ++i) {
            packedWriteRows(x, screenCoordinate(y + i), width, 1, row);
        }
    } else if (RunSettings.displayMode == DisplayBoard) {
        kitBoardBoxFill(x, y, static_cast<int16_t>(x + width - 1), screenCoordinate(y + height - 1),
                        colour);
    }
}

void preparePictureArea(uint16_t width, uint16_t height) {
    PictureSize old = placement.pictureSize;
    placement.pictureSize = {width, height};
    if (RunSettings.displayMode != DisplayPacked256 && RunSettings.displayMode != DisplayBoard) {
        return;
    }
    // Nothing is drawn right of column 639 or below line 767, so the cleared areas stop there.
    int16_t oldLeft = static_cast<int16_t>(columnOffset(old.width));
    int16_t oldTop = static_cast<int16_t>(lineOffset(old.height));
    int16_t oldWidth = visibleWidth(old.width);
    int16_t oldHeight = static_cast<int16_t>(std::min<uint16_t>(old.height, 768));
    int32_t newTop = lineOffset(height);
    bool narrower = width < old.width;
    bool lower = height < old.height;
    if (RunSettings.displayMode == DisplayBoard) {
        if (narrower || lower) {
            fillRect(oldLeft, oldTop, oldWidth, oldHeight, 0);
        }
        return;
    }
    if (narrower) {
        fillRect(oldLeft, oldTop, oldWidth, oldHeight, 0);
    } else if (lower) {
        // Two strips of the old rectangle: above the new picture and below it.
        if (newTop > oldTop) {
            fillRect(oldLeft, oldTop, oldWidth, static_cast<int16_t>(newTop - oldTop), 0);
        }
        int32_t below = newTop + height;
        int32_t oldBottom = oldTop + oldHeight;
        if (below < oldBottom) {
            fillRect(oldLeft, static_cast<int16_t>(below), oldWidth,
                     static_cast<int16_t>(oldBottom - below), 0);
        }
    }
}

void drawIndexedRows(uint16_t x, uint16_t y, uint16_t width, uint16_t rows, const uint8_t* pixels,
                     uint16_t pictureHeight) {
    if (placement.paletteDepth == 24) {
        placement.paletteDepth = 8;
        if (RunSettings.displayMode == DisplayBoard) {
            kitBoardStart(kBoardModeIndexed);
            kitBoardClear();
            loadPalette();
        }
    }
    int16_t column = screenCoordinate(x + columnOffset(width));
    int16_t line = screenCoordinate(y + lineOffset(pictureHeight));
    int16_t shown = visibleWidth(width);
    // Rows are handed over one at a time, so cutting them to the visible width keeps the stride.
    for (uint16_t i = 0; i < rows; ++i) {
        const uint8_t* row = pixels + static_cast<uint32_t>(i) * width;
        int16_t rowLine = screenCoordinate(line + i);
        if (RunSettings.displayMode == DisplayPacked256) {
            packedWriteRows(column, rowLine, shown, 1, row);
        } else if (RunSettings.displayMode == DisplayBoard) {
            boardWriteIndexedRows(column, rowLine, shown, 1, row);
        }
    }
}

void drawTrueColourRows(uint16_t x, uint16_t y, uint16_t width, uint16_t rows,
                        const uint8_t* pixels, uint16_t pictureHeight) {
    if (placement.paletteDepth == 8) {
        placement.paletteDepth = 24;
        if (RunSettings.displayMode == DisplayPacked256) {
            packedLoadCubePalette();
        } else if (RunSettings.displayMode == DisplayBoard) {
            kitBoardStart(kBoardModeTrueColour);
            kitBoardClear();
        }
    }
    int16_t column = screenCoordinate(x + columnOffset(width));
    int16_t line = screenCoordinate(y + lineOffset(pictureHeight));
    int16_t shown = visibleWidth(width);
    for (uint16_t i = 0; i < rows; ++i) {
        const uint8_t* row = pixels + static_cast<uint32_t>(i) * width * 3;
        int16_t rowLine = screenCoordinate(line + i);
        if (RunSettings.displayMode == DisplayPacked256) {
            packedDrawTrueColourRows(column, rowLine, shown, 1, row);
        } else if (RunSettings.displayMode == DisplayBoard) {
            boardWriteTrueColourRows(column, rowLine, shown, 1, row);
        }
    }
}

int16_t paletteDepth() {
    return placement.paletteDepth;
}

void displayReset() {
    std::fill(PaletteBuffer, PaletteBuffer + sizeof PaletteBuffer, 0);
    placement = PlacementState{};
    displaySelectReset();
}
