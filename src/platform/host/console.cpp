// Console output. Redirected (stdout no terminal, or forced raw), the Shift_JIS bytes go out
// unchanged in blocks of 512 bytes; on a terminal every write goes out at once, as UTF-8. In both
// forms each "\n" goes out as CR LF.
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

void appendUtf8(uint32_t code, char* out, uint32_t* used) {
    if (code < 0x80) {
        out[(*used)++] = static_cast<char>(code);
    } else if (code < 0x800) {
        out[(*used)++] = static_cast<char>(0xC0 | code >> 6);
        out[(*used)++] = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out[(*used)++] = static_cast<char>(0xE0 | code >> 12);
        out[(*used)++] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out[(*used)++] = static_cast<char>(0x80 | (code & 0x3F));
    }
}

constexpr uint32_t kReplacement = 0xFFFD;

}  // namespace

uint32_t hostTranscodeSjis(SjisTranscoder* state, const char* text, uint32_t length, char* out) {
    uint32_t used = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t byte = static_cast<uint8_t>(text[i]);
        if (state->pendingLead != 0) {
            uint8_t lead = state->pendingLead;
            state->pendingLead = 0;
            if (sjisIsTrail(byte)) {
                char pair[2] = {static_cast<char>(lead), static_cast<char>(byte)};
                size_t converted = 0;
                if (!namesSjisToUtf8(pair, 2, out + used, 3, &converted)) {
                    appendUtf8(kReplacement, out, &used);
                    converted = 0;
                }
                used += static_cast<uint32_t>(converted);
                continue;
            }
            appendUtf8(kReplacement, out, &used);  // then byte starts afresh
        }
        if (byte == '\n') {
            out[used++] = '\r';
            out[used++] = '\n';
        } else if (byte < 0x80) {
            out[used++] = static_cast<char>(byte);
        } else if (byte >= 0xA1 && byte <= 0xDF) {
            appendUtf8(0xFF61 + (byte - 0xA1), out, &used);  // half-width katakana
        } else if (sjisIsLead(byte)) {
            state->pendingLead = byte;
        } else {
            appendUtf8(kReplacement, out, &used);
        }
    }
    return used;
}

uint32_t hostTranscodeEnd(SjisTranscoder* state, char* out) {
    uint32_t used = 0;
    if (state->pendingLead != 0) {
        state->pendingLead = 0;
        appendUtf8(kReplacement, out, &used);
    }
    return used;
}

void dosConsoleWrite(const char* text, uint32_t length) {
    hostNoteActivity();
    if (text == nullptr) {
        return;
    }
    if (form() == Form::Redirected) {
        for (uint32_t i = 0; i < length; ++i) {
            if (text[i] == '\n') {
                putBlockByte('\r');
            }
            putBlockByte(text[i]);
        }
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
    hostConsoleFlush();
    char out[3];
    consoleOut(out, hostTranscodeEnd(&gConsole.transcoder, out));
}

void consoleReset() {
    consoleFinish();
    gConsole = ConsoleState{};
}
