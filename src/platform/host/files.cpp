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

namespace {

// The host paths of the files open for writing, for the note of a failed write.
constexpr uint32_t kNamedFiles = 16;
struct NamedFile {
    int fd = -1;
    bool noted = false;  // a failure has been noted: one line per file
    char path[kHostPathSize] = {};
};
NamedFile gNamed[kNamedFiles];
// The path of the last open that failed: the cache tries a file twice before the run ends.
char gLastFailed[kHostPathSize];

void noteOpenFailure(const char* verb, const char* path, const char* reason) {
    if (std::strcmp(path, gLastFailed) != 0) {
        std::memcpy(gLastFailed, path, std::strlen(path) + 1);
        hostNotice("cannot %s %s: %s", verb, path, reason);
    }
}

NamedFile* namedOf(int fd) {
    for (NamedFile& named : gNamed) {
        if (named.fd == fd) {
            return &named;
        }
    }
    return nullptr;
}

void remember(int fd, const char* path) {
    if (NamedFile* free = namedOf(-1)) {
        free->fd = fd;
        free->noted = false;
        std::memcpy(free->path, path, std::strlen(path) + 1);
    }
}

void noteWriteFailure(int fd, int error) {
    NamedFile* named = namedOf(fd);
    if (named != nullptr && !named->noted) {
        named->noted = true;
        hostNotice("cannot write %s: %s", named->path, std::strerror(error));
    }
}

}  // namespace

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
    const char* verb = (access & kFileCreate) != 0 ? "create" : "open";
    if (fd < 0) {
        noteOpenFailure(verb, hostPath, std::strerror(errno));
        return kNoFile;
    }
    struct stat st = {};
    if (fstat(fd, &st) != 0 || ((access & kFileRead) != 0 && !S_ISREG(st.st_mode))) {
        noteOpenFailure(verb, hostPath,
                        S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
        close(fd);
        return kNoFile;
    }
    if (!S_ISREG(st.st_mode)) {
        int status = fcntl(fd, F_GETFL);
        if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
            noteOpenFailure(verb, hostPath, std::strerror(errno));
            close(fd);
            return kNoFile;
        }
    }
    if ((access & kFileWrite) != 0) {
        remember(fd, hostPath);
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
            noteWriteFailure(static_cast<int>(file), written < 0 ? errno : ENOSPC);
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
    int fd = static_cast<int>(file);
    bool closed = close(fd) == 0;
    if (!closed) {
        noteWriteFailure(fd, errno);
    }
    if (NamedFile* named = namedOf(fd)) {
        named->fd = -1;
    }
    return closed;
}
