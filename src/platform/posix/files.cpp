// The streams' files on a POSIX host: descriptors, read and written with pread and pwrite. A path
// that does not exist as given is looked up without regard to letter case (lookup.cpp). A file
// that cannot be opened, created or written is named on standard error with the system's reason,
// beside the program's own message: the program's failures are all fatal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/host/names.h"

HostFile fileOpen(const char* givenPath, uint8_t access) {
    char hostPath[kHostPathSize];
    std::strncpy(hostPath, givenPath, sizeof hostPath - 1);
    hostPath[sizeof hostPath - 1] = '\0';
    lookupPath(hostPath, (access & kFileCreate) != 0);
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
        fileNoteOpenFailed(access, hostPath, std::strerror(errno));
        return kNoFile;
    }
    struct stat st = {};
    if (fstat(fd, &st) != 0 || ((access & kFileRead) != 0 && !S_ISREG(st.st_mode))) {
        fileNoteOpenFailed(access, hostPath,
                           S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
        close(fd);
        return kNoFile;
    }
    if (!S_ISREG(st.st_mode)) {
        int status = fcntl(fd, F_GETFL);
        if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
            fileNoteOpenFailed(access, hostPath, std::strerror(errno));
            close(fd);
            return kNoFile;
        }
    }
    fileNoteOpened(fd, access, hostPath);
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
            fileNoteWriteFailed(file, std::strerror(written < 0 ? errno : ENOSPC));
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
    bool closed = close(static_cast<int>(file)) == 0;
    if (!closed) {
        fileNoteWriteFailed(file, std::strerror(errno));
    }
    fileNoteClosed(file);
    return closed;
}
