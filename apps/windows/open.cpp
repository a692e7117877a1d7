// dgpeek-open.exe FILE: shows one DG2 file in dgpeek's window, as Explorer's "Open" asks for it.
//
// dgpeek.exe (beside this program) runs with the file as its pattern and an output directory:
// the file's own folder, so that S saves the BMP file beside the picture, or the user's Pictures
// folder where that folder is not writable (a CD, a share read-only to the user), else the
// profile folder. A Windows file name holds no "*" or "?", so the file's path is a pattern that
// matches that file alone. The exit status is dgpeek's.
#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

namespace {

void complain(const wchar_t* what, const std::wstring& subject) {
    std::fwprintf(stderr, L"dgpeek-open: %ls%ls\n", subject.c_str(), what);
}

std::wstring fullPath(const wchar_t* path) {
    DWORD length = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (length == 0) {
        return L"";
    }
    std::wstring out(length, L'\0');
    length = GetFullPathNameW(path, length, out.data(), nullptr);
    out.resize(length);
    return out;
}

// Whether a new file can be made in folder: tried, as the rights of a share or a medium say.
bool writable(const std::wstring& folder) {
    wchar_t name[64];
    std::swprintf(name, 64, L"\\.dgpeek-open-%lu-%llu.tmp", GetCurrentProcessId(),
                  static_cast<unsigned long long>(GetTickCount64()));
    HANDLE probe = CreateFileW((folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(probe);
    return true;
}

std::wstring knownFolder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) {
        out = path;
    }
    CoTaskMemFree(path);
    return out;
}

// A path as one argument of a command line. Windows paths hold no '"'; a trailing backslash
// would quote the closing '"', so "C:\" goes as "C:\.".
std::wstring quoted(std::wstring path) {
    if (!path.empty() && path.back() == L'\\') {
        path += L'.';
    }
    return L"\"" + path + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 || argv[1][0] == L'\0') {
        std::fputws(L"usage: dgpeek-open FILE\n", stderr);
        return 2;
    }
    std::wstring target = fullPath(argv[1]);
    DWORD attributes =
        target.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        complain(L": not a file", argv[1]);
        return 1;
    }
    std::wstring outdir = target.substr(0, target.find_last_of(L'\\') + 1);
    if (!writable(outdir)) {
        std::wstring pictures = knownFolder(FOLDERID_Pictures);
        if (!pictures.empty() && writable(pictures)) {
            outdir = pictures;
        } else {
            outdir = knownFolder(FOLDERID_Profile);
        }
    }

    wchar_t self[MAX_PATH * 4];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    if (length == 0 || length == MAX_PATH * 4) {
        complain(L"cannot find its own folder", L"");
        return 1;
    }
    std::wstring dgpeek(self, length);
    dgpeek = dgpeek.substr(0, dgpeek.find_last_of(L'\\') + 1) + L"dgpeek.exe";
    std::wstring command = quoted(dgpeek) + L" " + quoted(target) + L" " + quoted(outdir);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(dgpeek.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        complain(L": cannot be started", dgpeek);
        return 1;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
