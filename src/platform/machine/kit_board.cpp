// The kit's accelerator-board routines over the board model (board.h). They find the board
// through its resident driver and the board's identification text, and draw into the area of
// columns 0 to 1023 and lines 0 to 767: whatever lies outside it is cut off.
#include <algorithm>
#include <cstring>

#include "platform/kit.h"
#include "platform/machine/board.h"
#include "platform/machine/memory.h"
#include "platform/machine/palette.h"
#include "platform/machine/trace.h"

namespace {

// The length is passed separately, so the terminating zero of the text is not compared.
bool textAt(uint32_t linear, const char* text, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i) {
        if (memReadByte(linear + i) != static_cast<uint8_t>(text[i])) {
            return false;
        }
    }
    return true;
}

// The driver's device header (through its vector) and the board's ROM text.
bool boardFound() {
    // A vector is four bytes, offset first, so its segment word lies two bytes in. A DOS device
    // header starts at offset 0 of the driver's segment and holds the eight-character name at 0Ah.
    uint16_t segment = memReadWord(kBoardDriverVector * 4 + 2);
    return textAt(linearAddress(segment, 0x0A), "$GA-1024", 8) &&
           textAt(linearAddress(kBoardRomSegment, 0), ".O DATA DEVICE I", 16);
}

// Modes 2 and 15 are the two that kitBoardStart() accepts; in other modes the drawing routines
// only trace.
bool drawingMode() {
    return boardMode() == 2 || boardMode() == 15;
}

// A rectangle cut to the drawing area; empty when nothing of it lies inside.
struct Span {
    int16_t left, top, right, bottom;
    // Both corners belong to the rectangle, so left equal to right is one column wide and not
    // empty.
    bool empty() const { return left > right || top > bottom; }
};

// Expects ordered corners. Columns -10 to 2000 become 0 to 1023; columns 1100 to 1200 become 1100
// to 1023, which empty() then reports.
Span clipToArea(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    return Span{std::max<int16_t>(left, 0), std::max<int16_t>(top, 0),
                std::min<int16_t>(right, kBoardWidth - 1),
                std::min<int16_t>(bottom, kBoardHeight - 1)};
}

void fill(Span span, uint16_t value) {
    for (int16_t y = span.top; !span.empty() && y <= span.bottom; ++y) {
        for (int16_t x = span.left; x <= span.right; ++x) {
            boardSetPixel(x, y, value);
        }
    }
}

// True tells the caller to return at once; the trace line is already written.
bool ignoredUnlessDrawing(const char* operation) {
    if (drawingMode()) {
        return false;
    }
    traceEvent("ignored kit %s board not started", operation);
    return true;
}

}  // namespace

int16_t kitBoardStart(int16_t mode) {
    bool found = boardFound();
    bool known = mode == 2 || mode == 15;
    int16_t result = found && known ? 0 : -1;
    traceEvent("kit boardStart %d -> %d", mode, result);
    if (found && !known) {
        traceEvent("ignored kit boardStart mode %d not modelled", mode);
    }
    // A refused start leaves here, before the saved state or the board is touched.
    if (result != 0) {
        return result;
    }
    BoardSaved& saved = boardSaved();
    // Only the first start saves. A second one without kitBoardEnd() in between would otherwise
    // store the kit's own mode and palette over the state to be restored.
    if (!saved.valid) {
        saved.valid = true;
        saved.mode = boardMode();
        // Bit 7 is the only control bit changed below, so only it is saved; kitBoardEnd() merges
        // it into the other seven bits as they stand then.
        saved.controlBit7 = boardControl() & 0x80;
        saved.output = boardOutput();
        for (uint8_t i = 0; i < 16; ++i) {
            saved.palette[i] = boardPalette(i);
        }
    }
    boardSetMode(mode);
    boardSetOutput(1);
    boardSetControl(static_cast<uint8_t>(boardControl() | 0x80));
    if (mode == 2) {
        // The counter is 16 bits wide because an 8-bit one could never reach 256 and the loop
        // would not end.
        for (uint16_t i = 0; i < 256; ++i) {
            boardSetPalette(static_cast<uint8_t>(i), BoardRgb{0, 0, 0});
        }
        for (uint8_t i = 0; i < 16; ++i) {
            Rgb c = kStandardColours[i];
            // The sixteen colours go to entries 1 to 16, which leaves entry 0 black. Times 17
            // stretches a 4-bit value to 8 bits: 7 becomes 119 and 15 becomes 255.
            boardSetPalette(
                static_cast<uint8_t>(i + 1),
                BoardRgb{static_cast<uint8_t>(c.red * 17), static_cast<uint8_t>(c.green * 17),
                         static_cast<uint8_t>(c.blue * 17)});
        }
        boardSetPalette(255, BoardRgb{255, 255, 255});
    }
    for (uint16_t i = 0; i < kBoardWorkSize; ++i) {
        memWriteByte(kBoardWorkArea + i, boardWorkPattern(i));
    }
    return 0;
}

void kitBoardEnd(int16_t keepPalette) {
    traceEvent("kit boardEnd %d", keepPalette);
    BoardSaved& saved = boardSaved();
    if (!saved.valid) {
        traceEvent("ignored kit boardEnd board not started");
        return;
    }
    boardSetMode(saved.mode);
    boardSetControl(static_cast<uint8_t>((boardControl() & 0x7F) | saved.controlBit7));
    boardSetOutput(saved.output);
    // Only entries 0 to 15 were saved, so entries from 16 up keep their present colours either
    // way.
    if (keepPalette == 0) {
        for (uint8_t i = 0; i < 16; ++i) {
            boardSetPalette(i, saved.palette[i]);
        }
    }
    // Lets the next start save afresh, and turns a second kitBoardEnd() into a trace line.
    saved.valid = false;
}

void kitBoardClear() {
    traceEvent("kit boardClear");
    if (ignoredUnlessDrawing("boardClear")) {
        return;
    }
    fill(Span{0, 0, kBoardWidth - 1, kBoardHeight - 1}, 0);
}

void kitBoardBoxFill(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t colour) {
    traceEvent("kit boardBoxFill %d %d %d %d %d", left, top, right, bottom, colour);
    if (ignoredUnlessDrawing("boardBoxFill")) {
        return;
    }
    uint16_t value = static_cast<uint16_t>(colour);
    // Mode 2 has 256 colours, so only the low byte counts: colour -1 becomes 255. Mode 15 takes
    // all 16 bits.
    if (boardMode() == 2) {
        value &= 0xFF;
    }
    // The corners may come in either order; they are sorted here because clipToArea() would make a
    // reversed pair look empty.
    fill(clipToArea(std::min(left, right), std::min(top, bottom), std::max(left, right),
                    std::max(top, bottom)),
         value);
}

void kitBoardImageWrite(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t operation,
                        const void* pixels) {
    traceEvent("kit boardImageWrite %d %d %d %d %d", left, top, right, bottom, operation);
    if (ignoredUnlessDrawing("boardImageWrite")) {
        return;
    }
    if (operation != 1) {
        traceEvent("ignored kit boardImageWrite operation %d", operation);
        return;
    }
    // Corners are not sorted here as in kitBoardBoxFill(): the source rows are measured from left
    // to right, and a reversed pair would give a stride of zero or less.
    if (right < left || bottom < top) {
        traceEvent("ignored kit boardImageWrite corners reversed");
        return;
    }
    Span span = clipToArea(left, top, right, bottom);
    // Rows of the source are exactly as wide as the rectangle.
    int32_t stride = int32_t{right} - left + 1;
    const uint8_t* bytes = static_cast<const uint8_t*>(pixels);
    for (int16_t y = span.top; !span.empty() && y <= span.bottom; ++y) {
        for (int16_t x = span.left; x <= span.right; ++x) {
            // Counted from the uncut corner, so pixels outside the area are skipped in the source
            // too. With left -2 and right 5 the stride is 8, and x = 0 on the top line reads index
            // 2.
            int32_t index = (int32_t{y} - top) * stride + (x - left);
            uint16_t value;
            if (boardMode() == 15) {
                // Two bytes per pixel here; memcpy because the caller's bytes need not be aligned
                // for a 16-bit read.
                std::memcpy(&value, bytes + index * 2, 2);
            } else {
                value = bytes[index];
            }
            boardSetPixel(x, y, value);
        }
    }
}

void kitBoardPaletteEntry(const uint8_t* rgb, int16_t entry) {
    // The three bytes are read for the trace before the checks, so rgb must be valid even when the
    // entry is out of range.
    traceEvent("kit boardPaletteEntry %d %02X %02X %02X", entry, rgb[0], rgb[1], rgb[2]);
    if (boardMode() != 2 || entry < 0 || entry > 255) {
        return;
    }
    boardSetPalette(static_cast<uint8_t>(entry), BoardRgb{rgb[0], rgb[1], rgb[2]});
}

void kitBoardDisplayControl(int16_t flag) {
    traceEvent("kit boardDisplayControl %d", flag);
    if (!boardFound()) {
        traceEvent("ignored kit boardDisplayControl no board");
        return;
    }
    // Writes the whole register. The two values differ only in bit 7, the bit that kitBoardStart()
    // sets.
    boardSetControl(flag != 0 ? 0xC0 : 0x40);
}
