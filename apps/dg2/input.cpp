// Files read whole (readFile) or by position (InputFile), alike on every system over the
// primitives of files.cpp and files_windows.cpp.
#include <cstring>

#include "files.h"
#include "stream.h"

namespace dg2app {
namespace {

// The file to its end into out: one on disk up to the size it had when opened, anything else
// until the system says it has ended.
bool readToEnd(const OpenedFile& file, ByteBuffer& out, std::string& reason) {
    size_t expected = static_cast<size_t>(file.size);
    out.resize(file.onDisk ? expected : 65536);
    size_t done = 0;
    while (!file.onDisk || done < expected) {
        if (done == out.size()) {
            out.resize(done * 2);
        }
        int64_t n = readPiece(file.handle, out.data() + done, out.size() - done, nullptr, reason);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    out.resize(done);
    return true;
}

}  // namespace

bool readFile(const std::string& path, ByteBuffer& out, std::string& reason, FileId* id) {
    OpenedFile file;
    if (!openToRead(path, file, reason)) {
        return false;
    }
    if (id != nullptr) {
        *id = file.id;
    }
    bool ok = readToEnd(file, out, reason);
    closeOpened(file.handle);
    return ok;
}

InputFile::~InputFile() {
    close();
}

void InputFile::close() {
    if (handle_ != -1) {
        closeOpened(handle_);
    }
    handle_ = -1;
}

bool InputFile::open(const std::string& path, std::string& reason, FileId* id) {
    close();
    OpenedFile file;
    if (!openToRead(path, file, reason)) {
        return false;
    }
    if (id != nullptr) {
        *id = file.id;
    }
    if (!file.onDisk) {
        // Read to its end through this handle: a pipe opened again would wait for a writer.
        bool ok = readToEnd(file, whole_, reason);
        closeOpened(file.handle);
        if (ok) {
            size_ = whole_.size();
        }
        return ok;
    }
    handle_ = file.handle;
    size_ = file.size;
    return true;
}

bool InputFile::read(uint64_t offset, uint8_t* out, size_t length, size_t* got,
                     std::string& reason) {
    *got = 0;
    if (offset >= size_) {
        return true;
    }
    if (length > size_ - offset) {
        length = static_cast<size_t>(size_ - offset);
    }
    if (handle_ == -1) {
        std::memcpy(out, whole_.data() + offset, length);
        *got = length;
        return true;
    }
    while (*got < length) {
        uint64_t at = offset + *got;
        int64_t n = readPiece(handle_, out + *got, length - *got, &at, reason);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        *got += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace dg2app
