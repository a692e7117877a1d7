// The keys of Windows under the key poll (platform/host/keys.cpp), and the console's state for
// the run. Standard input that is a console window is switched, for the run, to raw input without
// echo (Ctrl+C still goes to the control handler, process.cpp), and its key presses become DOS
// codes: characters as typed (ESC 27, Enter 0Dh, Ctrl with a letter 01h to 1Ah, Japanese characters
// as their Shift_JIS bytes), cursor, editing and function keys the single key 0, modifier keys
// alone nothing. Standard input that is a file, a pipe or a character device gives its bytes as
// keys, read without waiting (a pipe or a device through a thread that waits on it, as pipes cannot
// be polled everywhere: wine refuses PeekNamedPipe on them); its end means no key from then on.
#include <windows.h>

#include "platform/dos.h"
#include "platform/host/host.h"
#include "platform/host/internal.h"

namespace {

constexpr uint32_t kQueueSize = kKeyQueueSize;

enum class Input : uint8_t { Unknown, Console, File, Stream, None };

struct KeysState {
    Input input = Input::Unknown;
};
KeysState gKeys;

// Apart from KeysState: the control handler's thread restores the mode.
volatile LONG gModeSet = 0;
DWORD gSavedMode = 0;
// Standard error on a console window takes UTF-8 for the run (the host's notes are UTF-8); the
// console's own code page comes back with the input mode.
volatile LONG gCodePageSet = 0;
UINT gSavedCodePage = 0;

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
        case FILE_TYPE_CHAR:
            return Input::Stream;
        default:
            return Input::None;
    }
}

// The reader of a pipe or device: it waits on ReadFile and leaves the bytes in a ring that the
// poll empties. Started at the first poll; it lives until the process ends.
struct StreamReader {
    CRITICAL_SECTION lock;
    HANDLE thread;
    bool ended;  // the reader found the end (or an error)
    uint8_t ring[kQueueSize];
    uint32_t head;
    uint32_t count;
    HANDLE roomFreed;  // set by the poll when it takes bytes
    HANDLE readDone;   // set by the reader after each read
};
// The first poll waits this long for the reader's first read, so that keys already waiting (typed
// ahead, a file piped in) count from the first poll as they do on POSIX.
constexpr DWORD kFirstReadWaitMs = 50;
StreamReader gReader = {};

DWORD WINAPI readStream(void*) {
    HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    for (;;) {
        uint8_t bytes[kQueueSize];
        EnterCriticalSection(&gReader.lock);
        DWORD room = kQueueSize - gReader.count;
        LeaveCriticalSection(&gReader.lock);
        if (room == 0) {
            WaitForSingleObject(gReader.roomFreed, INFINITE);
            continue;
        }
        DWORD got = 0;
        bool read = ReadFile(handle, bytes, room, &got, nullptr) && got > 0;
        EnterCriticalSection(&gReader.lock);
        for (DWORD i = 0; i < got; ++i) {
            gReader.ring[(gReader.head + gReader.count++) % kQueueSize] = bytes[i];
        }
        gReader.ended = !read;
        LeaveCriticalSection(&gReader.lock);
        SetEvent(gReader.readDone);
        if (!read) {
            return 0;
        }
    }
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
                keysPush(0);
            }
        } else if (c < 0x80) {
            keysPush(static_cast<int16_t>(c));
        } else {
            char bytes[2];
            BOOL defaulted = FALSE;
            int length = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, &c, 1, bytes, 2, nullptr,
                                             &defaulted);
            for (int i = 0; i < length && !defaulted; ++i) {
                keysPush(static_cast<uint8_t>(bytes[i]));
            }
        }
    }
}

void readConsole() {
    HANDLE handle = input();
    for (;;) {
        DWORD waiting = 0;
        if (!GetNumberOfConsoleInputEvents(handle, &waiting) || waiting == 0 || keysRoom() < 2) {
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

void readFile() {
    DWORD room = keysRoom();
    uint8_t bytes[kQueueSize];
    DWORD got = 0;
    if (room == 0) {
        return;
    }
    if (!ReadFile(input(), bytes, room, &got, nullptr) || got == 0) {
        gKeys.input = Input::None;
        return;
    }
    for (DWORD i = 0; i < got; ++i) {
        keysPush(bytes[i]);
    }
}

void readStreamBytes() {
    if (gReader.thread == nullptr) {
        InitializeCriticalSection(&gReader.lock);
        gReader.roomFreed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        gReader.readDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        gReader.thread = CreateThread(nullptr, 0, readStream, nullptr, 0, nullptr);
        if (gReader.thread == nullptr) {
            gKeys.input = Input::None;
            return;
        }
        WaitForSingleObject(gReader.readDone, kFirstReadWaitMs);
    }
    EnterCriticalSection(&gReader.lock);
    bool took = false;
    while (gReader.count > 0 && keysRoom() > 0) {
        keysPush(gReader.ring[gReader.head]);
        gReader.head = (gReader.head + 1) % kQueueSize;
        --gReader.count;
        took = true;
    }
    bool ended = gReader.ended && gReader.count == 0;
    LeaveCriticalSection(&gReader.lock);
    if (took) {
        SetEvent(gReader.roomFreed);
    }
    if (ended) {
        gKeys.input = Input::None;
    }
}

}  // namespace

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
    DWORD mode;
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (!gCodePageSet && error != nullptr && error != INVALID_HANDLE_VALUE &&
        GetConsoleMode(error, &mode)) {
        gSavedCodePage = GetConsoleOutputCP();
        if (gSavedCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
            InterlockedExchange(&gCodePageSet, 1);
        }
    }
    if (!keysHaveSource()) {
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
    if (InterlockedExchange(&gCodePageSet, 0) != 0) {
        SetConsoleOutputCP(gSavedCodePage);
    }
}

void keysReset() {
    keysRestoreTerminal();
    gKeys = KeysState{};
}

void keysPause() {
    Sleep(1);
}

void keysRead() {
    if (gKeys.input == Input::Unknown) {
        gKeys.input = kindOfInput();
    }
    if (gKeys.input == Input::Console) {
        keysSetUpTerminal();
        readConsole();
    } else if (gKeys.input == Input::File) {
        readFile();
    } else if (gKeys.input == Input::Stream) {
        readStreamBytes();
    }
}
