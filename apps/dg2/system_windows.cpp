// The command's system calls on Windows, over the wide API: paths stay UTF-8 in the command and
// become UTF-16 long paths here. A file's identity is its volume's serial number and its file
// index. Standard error on a console window is set to take UTF-8 and escape sequences for the
// run (colours, the progress bar), and put back at exit.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "messages.h"
#include "platform/system/wide.h"
#include "system.h"


namespace dg2app {
namespace {

std::string lastError() {
    return wideErrorText(GetLastError());
}

// With links set, the reparse attribute is tested first, because a link to a directory carries the
// directory attribute too and would otherwise be listed as a plain directory.
EntryKind kindOf(DWORD attributes, bool links) {
    if (links && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return EntryKind::Link;
    }
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        return EntryKind::Other;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Directory : EntryKind::File;
}

struct ConsoleState {
    HANDLE error = nullptr;
    DWORD mode = 0;
    UINT codePage = 0;
    bool changed = false;
};
// Filled by systemStart and read by restoreConsole at exit; changed stays false when standard
// error is not a console, and nothing is then put back.
ConsoleState gConsole;

bool hasWildcards(const std::string& text) {
    return text.find_first_of("*?") != std::string::npos;
}

// An argument as Windows programs take it: a path with "\" for "/" (options keep their names;
// the value after "=" is a path like any other), and a last component with * or ? replaced by
// the names that match it (as cmd leaves that to the program), sorted, "." and ".." left out.
// A pattern that matches nothing stays, for the command to say so.
void addArgument(const std::string& argument, std::vector<std::string>& out) {
    std::string text = argument;
    size_t start = text.rfind("--", 0) == 0 ? text.find('=') : (text[0] == '-' ? text.size() : 0);
    for (size_t i = start == std::string::npos ? text.size() : start; i < text.size(); ++i) {
        text[i] = text[i] == '/' ? '\\' : text[i];
    }
    if (text.empty() || text[0] == '-' || !hasWildcards(text)) {
        out.push_back(text);
        return;
    }
    size_t cut = text.find_last_of("\\:");
    std::string directory = cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
    std::wstring wide;
    if (hasWildcards(directory) || !wideLongPath(text.c_str(), &wide)) {
        out.push_back(text);
        return;
    }
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE found =
        FindFirstFileExW(wide.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (found != INVALID_HANDLE_VALUE) {
        do {
            if (std::wcscmp(data.cFileName, L".") != 0 && std::wcscmp(data.cFileName, L"..") != 0) {
                names.push_back(wideToUtf8(data.cFileName, std::wcslen(data.cFileName)));
            }
        } while (FindNextFileW(found, &data));
        FindClose(found);
    }
    if (names.empty()) {
        out.push_back(text);
        return;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        out.push_back(directory + name);
    }
}

void restoreConsole() {
    if (gConsole.changed) {
        SetConsoleMode(gConsole.error, gConsole.mode);
        SetConsoleOutputCP(gConsole.codePage);
        gConsole.changed = false;
    }
}

}  // namespace

bool entryStatus(const std::string& path, bool follow, EntryStatus& status, std::string& reason) {
    if (hasWildcards(path)) {
        reason = "no file matches";  // what the expansion of the command line left
        return false;
    }
    std::wstring wide;
    if (!wideLongPath(path.c_str(), &wide)) {
        reason = "No such file or directory";
        return false;
    }
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = lastError();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(file, &info) != 0;
    if (!known) {
        reason = lastError();
    }
    CloseHandle(file);
    if (!known) {
        return false;
    }
    status.kind = kindOf(info.dwFileAttributes, !follow);
    status.device = info.dwVolumeSerialNumber;
    status.inode = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    status.size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    return true;
}

bool listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries,
                   std::string& reason) {
    std::wstring wide;
    if (!wideLongPath(path.c_str(), &wide)) {
        reason = "No such file or directory";
        return false;
    }
    // The search takes a pattern, not a directory, so "C:\pics" becomes "C:\pics\*"; a root such
    // as "C:\" already ends in the separator.
    if (wide.back() != L'\\') {
        wide += L'\\';
    }
    wide += L'*';
    WIN32_FIND_DATAW data;
    HANDLE found = FindFirstFileExW(wide.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                    nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (found == INVALID_HANDLE_VALUE) {
        reason = lastError();
        return false;
    }
    do {
        if (std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0) {
            continue;
        }
        // The listing carries no file index, so inode is 0, the value for unknown.
        entries.push_back({wideToUtf8(data.cFileName, std::wcslen(data.cFileName)),
                           kindOf(data.dwFileAttributes, true), 0});
    } while (FindNextFileW(found, &data));
    FindClose(found);
    return true;
}

unsigned terminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        return 0;
    }
    // Both edges belong to the window, hence the 1: left 0 and right 119 make 120 columns. The
    // visible window is measured, not the screen buffer, which may be wider.
    return static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1);
}

void systemStart(int* argc, char*** argv) {
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int i = 0; i < count; ++i) {
            std::string argument = wideToUtf8(wide[i], std::wcslen(wide[i]));
            if (i == 0) {
                arguments.push_back(argument);
            } else {
                addArgument(argument, arguments);
            }
        }
        LocalFree(wide);
        for (std::string& argument : arguments) {
            pointers.push_back(argument.data());
        }
        pointers.push_back(nullptr);
        *argc = static_cast<int>(arguments.size());
        *argv = pointers.data();
    }
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (error != nullptr && error != INVALID_HANDLE_VALUE && GetConsoleMode(error, &mode)) {
        gConsole.error = error;
        gConsole.mode = mode;
        gConsole.codePage = GetConsoleOutputCP();
        gConsole.changed = true;
        SetConsoleMode(error, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        SetConsoleOutputCP(CP_UTF8);
        std::atexit(restoreConsole);
    }
}

std::u8string filesystemPath(const std::string& path) {
    return std::u8string(path.begin(), path.end());
}

}  // namespace dg2app
