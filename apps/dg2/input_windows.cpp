// InputFile on Windows: ReadFile at an offset on files on disk, over the wide API with long paths.
#include <windows.h>

#include <cstring>

#include "platform/windows/wide.h"
#include "stream.h"

namespace dg2app {

InputFile::~InputFile() {
    close();
}

void InputFile::close() {
    // -1 is also the value of INVALID_HANDLE_VALUE, so no open file can have it.
    if (handle_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
    handle_ = -1;
}

// Reads a pipe or other source without a size to its end, doubling the buffer when it is full and
// trimming it afterwards. The caller closes the handle. size_ is set only on success.
bool InputFile::readAll(intptr_t handle, std::string& reason) {
    size_t done = 0;
    whole_.resize(65536);
    for (;;) {
        if (done == whole_.size()) {
            whole_.resize(done * 2);
        }
        size_t left = whole_.size() - done;
        // ReadFile counts in 32 bits, so a piece is at most 1 GiB and the loop fetches the rest.
        DWORD piece = static_cast<DWORD>(left < 0x40000000 ? left : 0x40000000);
        DWORD got = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(handle), whole_.data() + done, piece, &got,
                      nullptr)) {
            DWORD error = GetLastError();
            // A pipe reports its writer's closing as an error. That is the normal end of the data,
            // and what has been read is kept.
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
                break;
            }
            reason = "cannot read: " + wideErrorText(error);
            return false;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    whole_.resize(done);
    size_ = done;
    return true;
}

// A file on disk keeps its handle for reads by position. Anything else is copied into whole_ and
// its handle closed, which leaves handle_ at -1 and makes read serve from memory.
bool InputFile::open(const std::string& path, std::string& reason, FileId* id) {
    close();
    std::wstring wide;
    if (!wideLongPath(path.c_str(), &wide)) {
        reason = "cannot open: no such file";
        return false;
    }
    // Opening a directory the way it is done below fails with an access error, so it is named as a
    // directory first. A failed query is left for CreateFileW to explain.
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = "is a directory";
        return false;
    }
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = "cannot open: " + wideErrorText(GetLastError());
        return false;
    }
    LARGE_INTEGER size = {};
    // A file on disk whose size cannot be had is treated like a pipe, since reads by position need
    // size_ as their limit.
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        // Read to its end through this handle: a pipe opened again would wait for a writer.
        if (id != nullptr) {
            *id = FileId();
        }
        bool ok = readAll(reinterpret_cast<intptr_t>(file), reason);
        CloseHandle(file);
        return ok;
    }
    if (id != nullptr) {
        BY_HANDLE_FILE_INFORMATION info;
        *id = FileId();
        // Failing to learn the identity does not fail the open; id then keeps the default value it
        // was just given.
        if (GetFileInformationByHandle(file, &info)) {
            id->device = info.dwVolumeSerialNumber;
            id->inode = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
        }
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    size_ = static_cast<uint64_t>(size.QuadPart);
    return true;
}

bool InputFile::read(uint64_t offset, uint8_t* out, size_t length, size_t* got,
                     std::string& reason) {
    *got = 0;
    if (offset >= size_) {
        return true;
    }
    // offset is below size_, so the subtraction cannot wrap. Near the end the request shrinks to
    // what is left: size_ 100 and offset 90 leave 10 bytes.
    if (length > size_ - offset) {
        length = static_cast<size_t>(size_ - offset);
    }
    // The input was read whole by open, and the two checks above keep the copy inside whole_.
    if (handle_ == -1) {
        std::memcpy(out, whole_.data() + offset, length);
        *got = length;
        return true;
    }
    while (*got < length) {
        uint64_t at = offset + *got;
        // A fresh structure for each piece, carrying the place to read from, so a read does not
        // depend on where the last one stopped.
        OVERLAPPED where = {};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        size_t left = length - *got;
        DWORD piece = static_cast<DWORD>(left < 0x40000000 ? left : 0x40000000);
        DWORD n = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(handle_), out + *got, piece, &n, &where)) {
            DWORD error = GetLastError();
            // The file may have shrunk since size_ was taken. The bytes got so far are returned as
            // a success, and *got below length is the only sign of it.
            if (error == ERROR_HANDLE_EOF) {
                break;
            }
            reason = "cannot read: " + wideErrorText(error);
            return false;
        }
        if (n == 0) {
            break;
        }
        *got += n;
    }
    return true;
}

}  // namespace dg2app
