// The console's destination on Windows. A console window takes UTF-16 (WriteConsoleW), so the
// console's UTF-8 text is shown as it is whatever the console's code page; anything else
// (a file, a pipe) takes the bytes unchanged.
#include <windows.h>

#include <string>

#include "platform/host/internal.h"
#include "platform/system/wide.h"

namespace {

HANDLE output() {
    return GetStdHandle(STD_OUTPUT_HANDLE);
}

bool isConsole(HANDLE handle) {
    DWORD mode;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace

bool consoleOutIsTerminal() {
    return isConsole(output());
}

void consoleOut(const char* data, size_t length) {
    HANDLE handle = output();
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || length == 0) {
        return;
    }
    if (isConsole(handle)) {
        std::wstring wide;
        if (!wideFromUtf8(data, length, &wide)) {
            // Not text: raw Shift_JIS forced onto the console window (dgpeek-vm).
            int units = MultiByteToWideChar(932, 0, data, static_cast<int>(length), nullptr, 0);
            wide.assign(static_cast<size_t>(units > 0 ? units : 0), L'\0');
            MultiByteToWideChar(932, 0, data, static_cast<int>(length), wide.data(), units);
        }
        for (size_t done = 0; done < wide.size();) {
            DWORD written = 0;
            DWORD piece = static_cast<DWORD>(wide.size() - done < 8192 ? wide.size() - done : 8192);
            if (!WriteConsoleW(handle, wide.data() + done, piece, &written, nullptr) ||
                written == 0) {
                return;
            }
            done += written;
        }
        return;
    }
    while (length > 0) {
        DWORD written = 0;
        DWORD piece = static_cast<DWORD>(length < 0x10000000 ? length : 0x10000000);
        if (!WriteFile(handle, data, piece, &written, nullptr) || written == 0) {
            return;  // dropped: the console has no failure result
        }
        data += written;
        length -= written;
    }
}
