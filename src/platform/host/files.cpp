// The streams' files on a POSIX host: descriptors, read and written with pread and pwrite.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/internal.h"

HostFile fileOpen(const char* hostPath, uint8_t access) {
    int flags = (access & kFileRead) != 0 && (access & kFileWrite) != 0 ? O_RDWR
                : (access & kFileWrite) != 0                            ? O_WRONLY
                                                                        : O_RDONLY;
    if ((access & kFileCreate) != 0) {
        flags |= O_CREAT;
    }
    if ((access & kFileTruncate) != 0) {
        flags |= O_TRUNC;
    }
    // O_NONBLOCK keeps the open of a FIFO from waiting for its other end. Regular files ignore
    // it; on anything else it is cleared after.
    int fd;
    do {
        fd = open(hostPath, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return kNoFile;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || ((access & kFileRead) != 0 && !S_ISREG(st.st_mode))) {
        close(fd);
        return kNoFile;
    }
    if (!S_ISREG(st.st_mode)) {
        int status = fcntl(fd, F_GETFL);
        if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
            close(fd);
            return kNoFile;
        }
    }
    return fd;
}

int64_t fileRead(HostFile file, void* data, size_t length, int64_t offset) {
    for (;;) {
        ssize_t got = pread(static_cast<int>(file), data, length, offset);
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

bool fileWrite(HostFile file, const void* data, size_t length, int64_t offset) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        ssize_t written = pwrite(static_cast<int>(file), bytes, length, offset);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        length -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

int64_t fileSize(HostFile file) {
    struct stat st;
    return fstat(static_cast<int>(file), &st) == 0 ? st.st_size : -1;
}

bool fileClose(HostFile file) {
    return close(static_cast<int>(file)) == 0;
}
