// Files in and out on Windows, over the wide API with long paths. Files are read (input.cpp, over
// the primitives here) whole or by position, never mapped: a view of a file on Windows would keep
// it from being replaced. A write goes to a
// temporary file beside the target ("." + name + "." + process + "-" + number), which replaces the
// target in one step (MoveFileExW) once complete; Ctrl+C, Ctrl+Break and closing the console
// remove the temporary files in flight (cleanup.h).
#include <windows.h>

#include <atomic>
#include <cstring>

#include "files.h"
#include "platform/system/wide.h"
#include "system.h"

namespace dg2app {
namespace {

// The default argument is evaluated at each call, so a bare lastError() must come before other
// system calls that could overwrite the thread's error code.
std::string lastError(DWORD error = GetLastError()) {
    return wideErrorText(error);
}

// The volume serial number and the 64-bit file index together name a file whatever path led to it.
// On failure id is left as it was, so callers choose their own fallback.
bool identityOf(HANDLE file, FileId& id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) {
        return false;
    }
    id.device = info.dwVolumeSerialNumber;
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined:
    // high 1 and low 2 give 0x100000002.
    id.inode = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}

// The console's Ctrl+C, Ctrl+Break and close events come on a thread of their own: clean up,
// then on to the system's handler, which ends the process.
BOOL WINAPI onConsoleEvent(DWORD) {
    endInterrupted();
    return FALSE;
}

constexpr char kReplacesSource[] = "it would replace the file it is made from";

}  // namespace

// On success the caller owns file.handle and must pass it to closeOpened. On failure file is
// untouched and reason says why.
bool openToRead(const std::string& path, OpenedFile& file, std::string& reason) {
    std::wstring wide;
    if (!wideLongPath(path.c_str(), &wide)) {
        reason = "cannot open: no such file";
        return false;
    }
    // CreateFileW without FILE_FLAG_BACKUP_SEMANTICS refuses a directory with a plain access
    // error, so directories are told apart first. If the attributes cannot be had, the open below
    // goes ahead and supplies the reason.
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = "is a directory";
        return false;
    }
    // Sharing write and delete lets other programs change, rename or replace the file while it is
    // being read.
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        reason = "cannot open: " + lastError();
        return false;
    }
    LARGE_INTEGER size = {};
    file.handle = reinterpret_cast<intptr_t>(handle);
    // Pipes and consoles have no size to go by: they get onDisk false and size 0, which tells
    // readers to go on until the end is reported.
    file.onDisk = GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size);
    file.size = file.onDisk ? static_cast<uint64_t>(size.QuadPart) : 0;
    if (!identityOf(handle, file.id)) {
        file.id = FileId();
    }
    return true;
}

// Gives the bytes read, 0 at the end, or -1 with reason set. With a null offset it reads on from
// the handle's own position. It may give fewer bytes than asked, so callers loop.
int64_t readPiece(intptr_t handle, uint8_t* out, size_t length, const uint64_t* offset,
                  std::string& reason) {
    // The 64-bit offset travels as two halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
    OVERLAPPED where = {};
    if (offset != nullptr) {
        where.Offset = static_cast<DWORD>(*offset);
        where.OffsetHigh = static_cast<DWORD>(*offset >> 32);
    }
    // ReadFile takes a 32-bit count. Without the 1 GiB cap, a length of exactly 4 GiB would be cut
    // to 0 and look like the end of the file.
    DWORD piece = static_cast<DWORD>(length < 0x40000000 ? length : 0x40000000);
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle), out, piece, &got,
                  offset != nullptr ? &where : nullptr)) {
        DWORD error = GetLastError();
        // A pipe whose writer has closed and a positioned read at the end of a file both fail
        // here, though they mean only that no bytes are left.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
            return 0;
        }
        reason = "cannot read: " + lastError(error);
        return -1;
    }
    return got;
}

void closeOpened(intptr_t handle) {
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

// Compares identities rather than names, so another spelling of the path or a hard link still
// matches. A path that cannot be opened counts as a different file.
bool isFile(const std::string& path, const FileId& id) {
    std::wstring wide;
    if (!wideLongPath(path.c_str(), &wide)) {
        return false;
    }
    // Asking for attributes alone needs no right to read the data, and FILE_FLAG_BACKUP_SEMANTICS
    // lets a directory be opened too.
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
    // An empty buffer may have a null data pointer, so an empty file points at a static byte
    // instead: data_ is not null after a successful open, even with size_ 0.
    data_ = buffer_.size() > 0 ? buffer_.data() : &kNothing;
    size_ = buffer_.size();
    return true;
}

void removeTemporaryFile(const char* path) {
    std::wstring wide;
    if (wideLongPath(path, &wide)) {
        DeleteFileW(wide.c_str());
    }
}

// The console's handler deletes named temporary files only: nothing to let go of first.
void releaseTemporaryHandle(intptr_t) {}

void installSignalCleanup() {
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool OutputFile::open(const std::string& path, unsigned slot, std::string& reason,
                      const FileId* source) {
    static std::atomic<uint64_t> counter{0};
    // Must run before the members change: it drops an output still in flight using the old temp_
    // and slot_.
    abandon();
    size_t cut = path.find_last_of(kPathSeparators);
    path_ = path;
    // The directory keeps its separator, so dir_ + name_ gives the path back. A bare name such as
    // "a.png" leaves dir_ empty, meaning the current directory.
    dir_ = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    name_ = cut == std::string::npos ? path : path.substr(cut + 1);
    slot_ = slot;
    source_ = source;
    if (source != nullptr && isFile(path, *source)) {
        reason = kReplacesSource;
        return false;
    }
    // For "a.png" in process 1234 the first name is ".a.png.1234-0". The atomic counter keeps
    // threads apart and the process number keeps processes apart.
    std::string temp = dir_ + "." + name_ + "." + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(counter.fetch_add(1));
    std::wstring wide;
    if (!wideLongPath(temp.c_str(), &wide)) {
        reason = "cannot create: the name does not convert";
        return false;
    }
    TemporaryEntry entry;
    char* entered = nullptr;
    // The name is entered before the file is created, so the file never exists without an entry. A
    // failed creation below has to take the entry out again.
    if (!entry.enter(slot, temp, &entered)) {
        reason = temp.size() >= 4096 ? "cannot create: the name is too long" : kInterrupted;
        return false;
    }
    // CREATE_NEW fails if the name is already taken, so a file left by something else is not
    // overwritten.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        leaveTemporary(slot);
        reason = "cannot create a file in " + (dir_.empty() ? std::string(".") : dir_) + ": " +
                 lastError();
        return false;
    }
    handle_ = file;
    temp_ = temp;
    return true;
}

// Writes everything or fails. A failure abandons the temporary file, so the target stays as it was
// and later calls report that the file is not open.
bool OutputFile::write(const void* bytes, size_t size, std::string& reason) {
    if (handle_ == nullptr) {
        reason = "cannot write: the file is not open";
        return false;
    }
    const uint8_t* at = static_cast<const uint8_t*>(bytes);
    for (size_t done = 0; done < size;) {
        size_t left = size - done;
        DWORD piece = static_cast<DWORD>(left < 0x40000000 ? left : 0x40000000);
        DWORD written = 0;
        // A success that wrote nothing counts as a failure, since done would not advance and the
        // loop would never end.
        if (!WriteFile(static_cast<HANDLE>(handle_), at + done, piece, &written, nullptr) ||
            written == 0) {
            // The reason is made before abandon(), whose closing and deleting could change the
            // last error.
            reason = "cannot write: " + lastError();
            abandon();
            return false;
        }
        done += written;
    }
    return true;
}

bool OutputFile::commit(std::string& reason) {
    if (handle_ == nullptr) {
        reason = "cannot write: the file is not open";
        return false;
    }
    HANDLE file = static_cast<HANDLE>(handle_);
    // Cleared before the close, so that a later abandon() cannot close the same handle twice.
    handle_ = nullptr;
    DWORD error = 0;
    std::wstring temp, target;
    // The file was opened with no sharing, so it must be closed before it can be renamed. The
    // steps form a chain: the first to fail sets error and the later ones are not tried.
    if (!CloseHandle(file)) {
        error = GetLastError();
    } else if (!wideLongPath(temp_.c_str(), &temp) || !wideLongPath(path_.c_str(), &target)) {
        error = ERROR_INVALID_NAME;
    } else if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error = GetLastError();
    }
    if (error != 0) {
        removeTemporaryFile(temp_.c_str());
        reason = "cannot write: " + lastError(error);
    }
    // The entry goes only once the temporary file has been renamed or its removal tried. Clearing
    // temp_ then keeps abandon() from touching that name again.
    leaveTemporary(slot_);
    temp_.clear();
    return error == 0;
}

// Closes before deleting, because the handle shares no delete access. Both parts clear what they
// handled, so calling this twice, or after commit, does nothing.
void OutputFile::abandon() {
    if (handle_ != nullptr) {
        CloseHandle(static_cast<HANDLE>(handle_));
        handle_ = nullptr;
    }
    if (!temp_.empty()) {
        removeTemporaryFile(temp_.c_str());
        leaveTemporary(slot_);
        temp_.clear();
    }
}

}  // namespace dg2app
