// Console output. Redirected (stdout no terminal, or forced raw), the program's Shift_JIS bytes go
// out in blocks of 512 bytes, unchanged but for the name rule's escapes of what Shift_JIS holds,
// which take their own bytes; on a terminal every write goes out at once, as UTF-8. In both forms
// each "\n" goes out as CR LF.
#include <cstring>

#include "platform/dos.h"
#include "platform/host/console.h"
#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/host/names.h"

namespace {

constexpr uint32_t kBlockSize = 512;

enum class Form : uint8_t { Undecided, Terminal, Redirected };

struct ConsoleState {
    bool forcedRaw = false;
    Form form = Form::Undecided;  // decided at the first write
    SjisTranscoder transcoder;
    uint8_t held[kProgramCharMax - 1] = {};  // redirected: the begun character's bytes
    uint8_t heldLength = 0;
    uint32_t blockUsed = 0;
    char block[kBlockSize] = {};
};
ConsoleState gConsole;

Form form() {
    if (gConsole.form == Form::Undecided) {
        gConsole.form =
            (gConsole.forcedRaw || !consoleOutIsTerminal()) ? Form::Redirected : Form::Terminal;
    }
    return gConsole.form;
}

void putBlockByte(char c) {
    gConsole.block[gConsole.blockUsed++] = c;
    if (gConsole.blockUsed == kBlockSize) {
        consoleOut(gConsole.block, kBlockSize);
        gConsole.blockUsed = 0;
    }
}

void putShiftJis(const uint8_t* bytes, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        if (bytes[i] == '\n') {
            putBlockByte('\r');
        }
        putBlockByte(static_cast<char>(bytes[i]));
    }
}

// The redirected form: the program's bytes, but each escape of what Shift_JIS holds as those
// bytes (a name's "*" as 2Ah), so that a log holds the names as Shift_JIS. An escape begun at the
// end of one write waits for the next.
void putRedirected(const char* text, uint32_t length) {
    uint8_t window[kProgramCharMax];
    uint32_t held = gConsole.heldLength;
    std::memcpy(window, gConsole.held, held);
    gConsole.heldLength = 0;
    uint32_t next = 0;
    while (held > 0 || next < length) {
        while (held < kProgramCharMax && next < length) {
            window[held++] = static_cast<uint8_t>(text[next++]);
        }
        ShiftJisPiece piece = shiftJisFromProgram(window, held, false);
        if (piece.incomplete) {
            std::memcpy(gConsole.held, window, held);
            gConsole.heldLength = static_cast<uint8_t>(held);
            return;
        }
        putShiftJis(piece.bytes, piece.length);
        held -= piece.taken;
        std::memmove(window, window + piece.taken, held);
    }
}

constexpr uint32_t kReplacement = 0xFFFD;

void appendCharacter(const ProgramChar& c, char* out, uint32_t* used) {
    if (c.kind == ProgramChar::HostByte) {
        out[(*used)++] = static_cast<char>(c.value);
        return;
    }
    uint32_t codePoint = c.kind == ProgramChar::CodePoint ? c.value : kReplacement;
    if (codePoint == '\n') {
        out[(*used)++] = '\r';
    }
    uint32_t length = utf8Encode(codePoint, reinterpret_cast<uint8_t*>(out + *used));
    if (length == 0) {
        length = utf8Encode(kReplacement, reinterpret_cast<uint8_t*>(out + *used));
    }
    *used += length;
}

}  // namespace

uint32_t hostTranscodeSjis(SjisTranscoder* state, const char* text, uint32_t length, char* out) {
    uint32_t used = 0;
    // The begun character's bytes, then the piece's, through a window of kProgramCharMax bytes.
    uint8_t window[kProgramCharMax];
    uint32_t held = state->pendingLength;
    std::memcpy(window, state->pending, held);
    state->pendingLength = 0;
    uint32_t next = 0;  // bytes of text taken into the window
    while (held > 0 || next < length) {
        while (held < kProgramCharMax && next < length) {
            window[held++] = static_cast<uint8_t>(text[next++]);
        }
        ProgramChar c = readProgramChar(hostCp932(), window, held);
        if (c.kind == ProgramChar::Incomplete) {
            // Only the text's end can leave a character incomplete: wait for the next piece.
            std::memcpy(state->pending, window, held);
            state->pendingLength = static_cast<uint8_t>(held);
            return used;
        }
        appendCharacter(c, out, &used);
        held -= c.length;
        std::memmove(window, window + c.length, held);
    }
    return used;
}

uint32_t hostTranscodeEnd(SjisTranscoder* state, char* out) {
    uint32_t used = 0;
    if (state->pendingLength != 0) {
        state->pendingLength = 0;
        appendCharacter({ProgramChar::Invalid, 0, 0}, out, &used);
    }
    return used;
}

void dosConsoleWrite(const char* text, uint32_t length) {
    hostNoteActivity();
    if (text == nullptr) {
        return;
    }
    if (form() == Form::Redirected) {
        putRedirected(text, length);
        return;
    }
    constexpr uint32_t kPiece = 256;
    char out[transcodeRoom(kPiece)];
    for (uint32_t done = 0; done < length;) {
        uint32_t piece = length - done < kPiece ? length - done : kPiece;
        consoleOut(out, hostTranscodeSjis(&gConsole.transcoder, text + done, piece, out));
        done += piece;
    }
}

void hostConsoleFlush() {
    if (gConsole.blockUsed > 0) {
        consoleOut(gConsole.block, gConsole.blockUsed);
        gConsole.blockUsed = 0;
    }
}

void hostSetConsoleRaw(bool raw) {
    consoleFinish();
    gConsole.forcedRaw = raw;
    gConsole.form = Form::Undecided;
}

void consoleFinish() {
    putShiftJis(gConsole.held, gConsole.heldLength);
    gConsole.heldLength = 0;
    hostConsoleFlush();
    char out[3];
    consoleOut(out, hostTranscodeEnd(&gConsole.transcoder, out));
}

void consoleReset() {
    consoleFinish();
    gConsole = ConsoleState{};
}
