// InputFile on POSIX: pread on regular files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "messages.h"
#include "stream.h"

namespace dg2app {

InputFile::~InputFile() {
    close();
}

void InputFile::close() {
    // Descriptor 0 is a valid one, so only negative values mean that nothing is open.
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
    }
    handle_ = -1;
}

// Reads until the end is reported, as a pipe has no size to ask for. The buffer doubles when full,
// from 65536 to 131072 and so on, and is trimmed to the bytes read at the end. The caller still
// owns fd.
bool InputFile::readAll(intptr_t fd, std::string& reason) {
    size_t done = 0;
    whole_.resize(65536);
    for (;;) {
        if (done == whole_.size()) {
            whole_.resize(done * 2);
        }
        ssize_t n = ::read(static_cast<int>(fd), whole_.data() + done, whole_.size() - done);
        // A signal that arrives before any data makes read fail with EINTR; nothing was lost, so
        // the read is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            reason = "cannot read: " + systemError(errno);
            return false;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    whole_.resize(done);
    size_ = done;
    return true;
}

// Regular files keep their descriptor for reads by position. Anything else is read into whole_
// here and closed, leaving handle_ at -1, which is how read tells the two apart.
bool InputFile::open(const std::string& path, std::string& reason, FileId* id) {
    close();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = "cannot open: " + systemError(errno);
        return false;
    }
    struct stat st;
    // Asks the open descriptor rather than the path, so the answer holds for the very file opened
    // even if the name is replaced meanwhile.
    if (fstat(fd, &st) != 0) {
        // The text is made before the close, which could change errno.
        reason = "cannot read: " + systemError(errno);
        ::close(fd);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        reason = "is a directory";
        ::close(fd);
        return false;
    }
    if (id != nullptr) {
        id->device = static_cast<uint64_t>(st.st_dev);
        id->inode = static_cast<uint64_t>(st.st_ino);
    }
    if (!S_ISREG(st.st_mode)) {
        // Read to its end through this descriptor: a pipe opened again would wait for a writer.
        bool ok = readAll(fd, reason);
        ::close(fd);
        return ok;
    }
    handle_ = fd;
    size_ = static_cast<uint64_t>(st.st_size);
    return true;
}

bool InputFile::read(uint64_t offset, uint8_t* out, size_t length, size_t* got,
                     std::string& reason) {
    *got = 0;
    if (offset >= size_) {
        return true;
    }
    // Cannot wrap, since offset is below size_ here. With size_ 100, offset 90 and length 50, the
    // length becomes 10.
    if (length > size_ - offset) {
        length = static_cast<size_t>(size_ - offset);
    }
    if (handle_ < 0) {
        std::memcpy(out, whole_.data() + offset, length);
        *got = length;
        return true;
    }
    while (*got < length) {
        // pread leaves the descriptor's position alone and may give fewer bytes than asked, hence
        // the loop.
        ssize_t n = pread(static_cast<int>(handle_), out + *got, length - *got,
                          static_cast<off_t>(offset + *got));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            reason = "cannot read: " + systemError(errno);
            return false;
        }
        // The file has become shorter since it was opened. This still counts as success, so
        // callers must compare *got with what they asked for.
        if (n == 0) {
            break;
        }
        *got += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace dg2app
