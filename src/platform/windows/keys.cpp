// The key poll on Windows. A key source hook, when set, answers alone. Standard input that is a
// console window is switched, for the run, to raw input without echo (Ctrl+C still goes to the
// control handler, process.cpp), and its key presses become DOS codes: characters as typed (ESC
// 27, Enter 0Dh, Ctrl with a letter 01h to 1Ah, Japanese characters as their Shift_JIS bytes),
// cursor, editing and function keys the single key 0, modifier keys alone nothing. Standard input
// that is a file or a pipe gives its bytes as keys, read without waiting; its end, or any other
// kind of input, means no key from then on. A poll that finds no key right after another empty
// poll, with no file, directory or console call in between, sleeps about a millisecond, as on
// POSIX.
#include <windows.h>

#include "platform/dos.h"
#include "platform/host/host.h"
#include "platform/host/internal.h"

namespace {

constexpr uint32_t kQueueSize = 64;

enum class Input : uint8_t { Unknown, Console, File, Pipe, None };

struct KeysState {
    int16_t (*source)() = nullptr;
    Input input = Input::Unknown;
    int16_t queue[kQueueSize] = {};
    uint32_t queueHead = 0;
    uint32_t queueCount = 0;
    bool lastPollEmpty = false;
    uint32_t activityAtLastPoll = 0;
};
KeysState gKeys;

// Apart from KeysState: the control handler's thread restores the mode.
volatile LONG gModeSet = 0;
DWORD gSavedMode = 0;

HANDLE input() {
    return GetStdHandle(STD_INPUT_HANDLE);
}

Input kindOfInput() {
    HANDLE handle = input();
    DWORD mode;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return Input::None;
    }
    if (GetConsoleMode(handle, &mode)) {
        return Input::Console;
    }
    switch (GetFileType(handle)) {
        case FILE_TYPE_DISK:
            return Input::File;
        case FILE_TYPE_PIPE:
            return Input::Pipe;
        default:
            return Input::None;  // a device that might block: no keys
    }
}

void push(int16_t key) {
    if (gKeys.queueCount < kQueueSize) {
        gKeys.queue[(gKeys.queueHead + gKeys.queueCount++) % kQueueSize] = key;
    }
}

int16_t pop() {
    int16_t key = gKeys.queue[gKeys.queueHead];
    gKeys.queueHead = (gKeys.queueHead + 1) % kQueueSize;
    --gKeys.queueCount;
    return key;
}

bool isModifier(WORD key) {
    switch (key) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_LSHIFT:
        case VK_RSHIFT:
        case VK_LCONTROL:
        case VK_RCONTROL:
        case VK_LMENU:
        case VK_RMENU:
        case VK_LWIN:
        case VK_RWIN:
        case VK_APPS:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
        case VK_KANA:
        case VK_KANJI:
        case VK_CONVERT:
        case VK_NONCONVERT:
            return true;
        default:
            return false;
    }
}

void takeKey(const KEY_EVENT_RECORD& key) {
    if (!key.bKeyDown) {
        return;
    }
    wchar_t c = key.uChar.UnicodeChar;
    for (WORD n = 0; n < (key.wRepeatCount > 0 ? key.wRepeatCount : 1); ++n) {
        if (c == 0) {
            if (!isModifier(key.wVirtualKeyCode)) {
                push(0);
            }
        } else if (c < 0x80) {
            push(static_cast<int16_t>(c));
        } else {
            char bytes[2];
            BOOL defaulted = FALSE;
            int length = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, &c, 1, bytes, 2, nullptr,
                                             &defaulted);
            for (int i = 0; i < length && !defaulted; ++i) {
                push(static_cast<uint8_t>(bytes[i]));
            }
        }
    }
}

void readConsole() {
    HANDLE handle = input();
    for (;;) {
        DWORD waiting = 0;
        if (!GetNumberOfConsoleInputEvents(handle, &waiting) || waiting == 0 ||
            kQueueSize - gKeys.queueCount < 2) {
            return;
        }
        INPUT_RECORD records[16];
        DWORD got = 0;
        if (!ReadConsoleInputW(handle, records, 16, &got) || got == 0) {
            return;
        }
        for (DWORD i = 0; i < got; ++i) {
            if (records[i].EventType == KEY_EVENT) {
                takeKey(records[i].Event.KeyEvent);
            }
        }
    }
}

void readBytes() {
    HANDLE handle = input();
    DWORD room = kQueueSize - gKeys.queueCount;
    if (room == 0) {
        return;
    }
    if (gKeys.input == Input::Pipe) {
        DWORD available = 0;
        if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) {
            gKeys.input = Input::None;  // the writer has gone: the input's end
            return;
        }
        if (available == 0) {
            return;
        }
        room = available < room ? available : room;
    }
    uint8_t bytes[kQueueSize];
    DWORD got = 0;
    if (!ReadFile(handle, bytes, room, &got, nullptr) || got == 0) {
        gKeys.input = Input::None;
        return;
    }
    for (DWORD i = 0; i < got; ++i) {
        push(bytes[i]);
    }
}

}  // namespace

uint32_t hostActivity = 0;

void keysSetUpTerminal() {
    HANDLE handle = input();
    DWORD mode;
    if (gModeSet || !GetConsoleMode(handle, &mode)) {
        return;
    }
    gSavedMode = mode;
    DWORD raw =
        (mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_WINDOW_INPUT |
                                    ENABLE_MOUSE_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT)) |
        ENABLE_PROCESSED_INPUT;
    if (SetConsoleMode(handle, raw)) {
        InterlockedExchange(&gModeSet, 1);
    }
}

void keysStart() {
    if (gKeys.source == nullptr) {
        gKeys.input = kindOfInput();
        if (gKeys.input == Input::Console) {
            keysSetUpTerminal();
        }
    }
}

void keysRestoreTerminal() {
    if (InterlockedExchange(&gModeSet, 0) != 0) {
        SetConsoleMode(input(), gSavedMode);
    }
}

void keysReset() {
    keysRestoreTerminal();
    gKeys = KeysState{};
}

void hostSetKeySource(int16_t (*source)()) {
    gKeys.source = source;
}

int16_t dosDirectConsoleInput() {
    if (gKeys.source != nullptr) {
        return gKeys.source();
    }
    if (gKeys.queueCount == 0) {
        if (gKeys.input == Input::Unknown) {
            gKeys.input = kindOfInput();
        }
        if (gKeys.input == Input::Console) {
            keysSetUpTerminal();
            readConsole();
        } else if (gKeys.input == Input::File || gKeys.input == Input::Pipe) {
            readBytes();
        }
    }
    if (gKeys.queueCount > 0) {
        gKeys.lastPollEmpty = false;
        return pop();
    }
    if (gKeys.lastPollEmpty && gKeys.activityAtLastPoll == hostActivity) {
        Sleep(1);
    }
    gKeys.lastPollEmpty = true;
    gKeys.activityAtLastPoll = hostActivity;
    return -1;
}
