// Files in and out on Windows, over the wide API with long paths. Reads take the whole file (no
// mapping: a view of a file on Windows would keep it from being replaced). A write goes to a
// temporary file beside the target ("." + name + "." + process + "-" + number), which replaces the
// target in one step (MoveFileExW) once complete; Ctrl+C, Ctrl+Break and closing the console
// remove the temporary files in flight.
#include <windows.h>

#include <atomic>
#include <cstring>

#include "files.h"
#include "platform/windows/wide.h"
#include "system.h"

namespace dg2app {
namespace {

std::string lastError(DWORD error = GetLastError()) {
    return wideErrorText(error);
}

HANDLE openForReading(const std::string& path, std::string& reason) {
    std::wstring wide;
    if (!wideLongPath(path.c_str(), &wide)) {
        reason = "cannot open: no such file";
        return INVALID_HANDLE_VALUE;
    }
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = "is a directory";
        return INVALID_HANDLE_VALUE;
    }
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = "cannot open: " + lastError();
    }
    return file;
}

bool identityOf(HANDLE file, FileId& id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) {
        return false;
    }
    id.device = info.dwVolumeSerialNumber;
    id.inode = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}

struct TempSlot {
    std::atomic<bool> used{false};
    wchar_t path[32768];
};
TempSlot gTempSlots[kTempSlots];

BOOL WINAPI removeTemporaries(DWORD) {
    for (TempSlot& slot : gTempSlots) {
        if (slot.used.load(std::memory_order_acquire)) {
            DeleteFileW(slot.path);
        }
    }
    return FALSE;  // on to the system's handler, which ends the process
}

constexpr char kReplacesSource[] = "it would replace the file it is made from";

}  // namespace

bool readFile(const std::string& path, ByteBuffer& out, std::string& reason, FileId* id) {
    HANDLE file = openForReading(path, reason);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (id != nullptr && !identityOf(file, *id)) {
        *id = FileId();
    }
    // Files on disk are read up to the size they have; pipes and the like until their end.
    LARGE_INTEGER size = {};
    bool regular = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size);
    size_t expected = static_cast<size_t>(size.QuadPart);
    out.resize(regular ? expected : 65536);
    size_t done = 0;
    while (!regular || done < expected) {
        if (done == out.size()) {
            out.resize(done * 2);
        }
        size_t left = out.size() - done;
        DWORD piece = static_cast<DWORD>(left < 0x40000000 ? left : 0x40000000);
        DWORD got = 0;
        if (!ReadFile(file, out.data() + done, piece, &got, nullptr)) {
            DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
                break;
            }
            reason = "cannot read: " + lastError(error);
            CloseHandle(file);
            return false;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    CloseHandle(file);
    out.resize(done);
    return true;
}

bool isFile(const std::string& path, const FileId& id) {
    std::wstring wide;
    if (!wideLongPath(path.c_str(), &wide)) {
        return false;
    }
    HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    FileId found;
    bool same = identityOf(file, found) && found.device == id.device && found.inode == id.inode;
    CloseHandle(file);
    return same;
}

FileView::~FileView() = default;

bool FileView::open(const std::string& path, std::string& reason) {
    static const uint8_t kNothing = 0;
    if (!readFile(path, buffer_, reason)) {
        return false;
    }
    data_ = buffer_.size() > 0 ? buffer_.data() : &kNothing;
    size_ = buffer_.size();
    return true;
}

void installSignalCleanup() {
    SetConsoleCtrlHandler(removeTemporaries, TRUE);
}

bool writeFileAtomic(const std::string& path, const uint8_t* bytes, size_t size, unsigned slot,
                     std::string& reason, const FileId* source) {
    Producer whole = [&](const ByteSink& put, std::string&) { return put(bytes, size); };
    return writeFileAtomic(path, whole, slot, reason, source);
}

bool writeFileAtomic(const std::string& path, const Producer& produce, unsigned slot,
                     std::string& reason, const FileId* source) {
    static std::atomic<uint64_t> counter{0};
    size_t cut = path.find_last_of(kPathSeparators);
    std::string dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (source != nullptr && isFile(path, *source)) {
        reason = kReplacesSource;
        return false;
    }
    std::wstring target;
    std::wstring temp;
    std::string tempName = dir + "." + name + "." + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(counter.fetch_add(1));
    if (!wideLongPath(path.c_str(), &target) || !wideLongPath(tempName.c_str(), &temp) ||
        temp.size() >= sizeof gTempSlots[0].path / sizeof(wchar_t)) {
        reason = "cannot create: the name does not convert or is too long";
        return false;
    }
    TempSlot& entry = gTempSlots[slot % kTempSlots];
    std::memcpy(entry.path, temp.c_str(), (temp.size() + 1) * sizeof(wchar_t));
    entry.used.store(true, std::memory_order_release);
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        entry.used.store(false, std::memory_order_release);
        reason = "cannot create a file in " + (dir.empty() ? std::string(".") : dir) + ": " +
                 lastError();
        return false;
    }
    DWORD error = 0;
    ByteSink put = [&](const uint8_t* bytes, size_t size) {
        for (size_t done = 0; done < size;) {
            size_t left = size - done;
            DWORD piece = static_cast<DWORD>(left < 0x40000000 ? left : 0x40000000);
            DWORD written = 0;
            if (!WriteFile(file, bytes + done, piece, &written, nullptr) || written == 0) {
                error = GetLastError();
                return false;
            }
            done += written;
        }
        return true;
    };
    std::string produceReason;
    bool ok = produce(put, produceReason);
    bool produced = ok || error != 0;  // a failure of produce's own keeps its reason
    if (!produced) {
        reason = produceReason;
    }
    if (!CloseHandle(file) && ok) {
        ok = false;
        error = GetLastError();
    }
    if (ok && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ok = false;
        error = GetLastError();
    }
    if (!ok) {
        DeleteFileW(temp.c_str());
        if (produced) {
            reason = "cannot write: " + lastError(error);
        }
    }
    entry.used.store(false, std::memory_order_release);
    return ok;
}

}  // namespace dg2app
