// The streams' files on Windows: handles of CreateFileW on long paths, read and written at the
// stream's offsets. Files are shared for reading, writing and deletion, as POSIX files are. A
// file that cannot be opened, created or written is named on standard error with the system's
// reason, as on every host (notice.cpp).
#include <windows.h>

#include <string>

#include "platform/host/internal.h"
#include "platform/system/wide.h"

namespace {

HANDLE handleOf(HostFile file) {
    return reinterpret_cast<HANDLE>(file);
}

// Splits a 64-bit offset into the two halves ReadFile and WriteFile take: 0x123456789 gives Offset
// 0x23456789 and OffsetHigh 1. Passing the position with each call means no seek is needed before
// it.
OVERLAPPED at(int64_t offset) {
    OVERLAPPED place = {};
    place.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
    place.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    return place;
}

}  // namespace

HostFile fileOpen(const char* hostPath, uint8_t access) {
    std::wstring path;
    if (!wideLongPath(hostPath, &path)) {
        fileNoteOpenFailed(access, hostPath, wideErrorText(ERROR_INVALID_NAME).c_str());
        return kNoFile;
    }
    DWORD desired = 0;
    if ((access & kFileRead) != 0) {
        desired |= GENERIC_READ;
    }
    if ((access & kFileWrite) != 0) {
        desired |= GENERIC_WRITE;
    }
    bool create = (access & kFileCreate) != 0;
    bool truncate = (access & kFileTruncate) != 0;
    // Create with truncate empties an existing file or makes a new one; create alone keeps
    // existing contents; truncate alone fails when the file is missing, and Windows also demands
    // write access for it.
    DWORD disposition = create && truncate ? CREATE_ALWAYS
                        : create           ? OPEN_ALWAYS
                        : truncate         ? TRUNCATE_EXISTING
                                           : OPEN_EXISTING;
    HANDLE handle =
        CreateFileW(path.c_str(), desired, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fileNoteOpenFailed(access, hostPath, wideErrorText(GetLastError()).c_str());
        return kNoFile;
    }
    // Reading takes files on disk only: no console, pipe or device.
    if ((access & kFileRead) != 0 && GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        fileNoteOpenFailed(access, hostPath, "not a regular file");
        return kNoFile;
    }
    HostFile file = reinterpret_cast<HostFile>(handle);
    // The note ties the handle to its path; later write and close failures are reported by handle
    // alone.
    fileNoteOpened(file, access, hostPath);
    return file;
}

int64_t fileRead(HostFile file, void* data, size_t length, int64_t offset) {
    // One call reads at most 0x40000000 bytes, since a DWORD cannot hold every size_t. The result
    // may therefore be shorter than length, and a caller wanting more must read again at the
    // advanced offset.
    DWORD piece = static_cast<DWORD>(length < 0x40000000 ? length : 0x40000000);
    OVERLAPPED place = at(offset);
    DWORD got = 0;
    if (!ReadFile(handleOf(file), data, piece, &got, &place)) {
        // A read at an explicit offset at or past the end fails with ERROR_HANDLE_EOF, which is an
        // ordinary end of file here: 0, against -1 for real errors.
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return got;
}

// Writes everything or returns false, though pieces written before a failure stay in the file. A
// length of 0x50000000 goes out as 0x40000000 bytes and then 0x10000000 at the advanced offset; a
// length of 0 succeeds without a system call.
bool fileWrite(HostFile file, const void* data, size_t length, int64_t offset) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        DWORD piece = static_cast<DWORD>(length < 0x40000000 ? length : 0x40000000);
        OVERLAPPED place = at(offset);
        DWORD written = 0;
        bool wrote = WriteFile(handleOf(file), bytes, piece, &written, &place) != 0;
        if (!wrote || written == 0) {
            // A call that succeeds but writes nothing sets no error code, so it is reported as a
            // full disk; retrying it could loop forever.
            DWORD error = wrote ? ERROR_DISK_FULL : GetLastError();
            fileNoteWriteFailed(file, wideErrorText(error).c_str());
            return false;
        }
        bytes += written;
        length -= written;
        offset += written;
    }
    return true;
}

int64_t fileSize(HostFile file) {
    LARGE_INTEGER size;
    return GetFileSizeEx(handleOf(file), &size) ? size.QuadPart : -1;
}

bool fileClose(HostFile file) {
    bool closed = CloseHandle(handleOf(file)) != 0;
    if (!closed) {
        fileNoteWriteFailed(file, wideErrorText(GetLastError()).c_str());
    }
    // Runs after a failed close too, so the handle must not be used again whatever the result.
    fileNoteClosed(file);
    return closed;
}
