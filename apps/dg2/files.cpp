// Files in and out on POSIX (files_windows.cpp on Windows): the reading under input.cpp, views
// of files, and writes.
#include "files.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "messages.h"
#include "system.h"

namespace dg2app {

bool openToRead(const std::string& path, OpenedFile& file, std::string& reason) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = "cannot open: " + systemError(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        reason = "cannot read: " + systemError(errno);
        close(fd);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        reason = "is a directory";
        close(fd);
        return false;
    }
    file.handle = fd;
    file.onDisk = S_ISREG(st.st_mode);
    file.size = file.onDisk ? static_cast<uint64_t>(st.st_size) : 0;
    file.id.device = static_cast<uint64_t>(st.st_dev);
    file.id.inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

int64_t readPiece(intptr_t handle, uint8_t* out, size_t length, const uint64_t* offset,
                  std::string& reason) {
    int fd = static_cast<int>(handle);
    for (;;) {
        ssize_t n = offset != nullptr ? pread(fd, out, length, static_cast<off_t>(*offset))
                                      : read(fd, out, length);
        if (n >= 0) {
            return n;
        }
        if (errno != EINTR) {
            reason = "cannot read: " + systemError(errno);
            return -1;
        }
    }
}

void closeOpened(intptr_t handle) {
    close(static_cast<int>(handle));
}

bool isFile(const std::string& path, const FileId& id) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_dev) == id.device &&
           static_cast<uint64_t>(st.st_ino) == id.inode;
}

FileView::~FileView() {
    if (map_ != nullptr) {
        munmap(map_, mapSize_);
    }
}

bool FileView::open(const std::string& path, std::string& reason) {
    static const uint8_t kNothing = 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = "cannot open: " + systemError(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (st.st_size == 0) {
            close(fd);
            data_ = &kNothing;
            size_ = 0;
            return true;
        }
        void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            close(fd);
            map_ = map;
            mapSize_ = static_cast<size_t>(st.st_size);
            data_ = static_cast<const uint8_t*>(map);
            size_ = mapSize_;
            return true;
        }
    }
    close(fd);
    if (!readFile(path, buffer_, reason)) {
        return false;
    }
    data_ = buffer_.size() > 0 ? buffer_.data() : &kNothing;
    size_ = buffer_.size();
    return true;
}

namespace {

mode_t gFileMode = 0644;
// A test switch: DG2_NO_TMPFILE set makes every write take the named temporary files of file
// systems without unnamed ones (FUSE mounts, for one), so that their cleanup can be tested
// anywhere.
bool gNamedOnly = false;

sigset_t cleanupSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// The signals are held in every thread and taken here, by a thread of their own, which can wait
// for the workers to finish entering their files (a handler could not: it would run in the middle
// of one). It cleans up, then ends the process by the signal.
void* awaitSignal(void*) {
    sigset_t set = cleanupSignals();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    endInterrupted();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    pthread_kill(pthread_self(), signal);
    pause();
    return nullptr;
}

bool writeAll(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A name for a temporary file in dir: "." + name + "." + the process and a running number.
std::string temporaryName(const std::string& dir, const std::string& name) {
    static std::atomic<uint64_t> counter{0};
    return dir + "." + name + "." + std::to_string(getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
}

// Whether an unnamed file can be linked through its descriptor. Since Linux 6.10 the process that
// opened it may (before, it took CAP_DAC_READ_SEARCH, and ENOENT said no); the other way walks
// /proc/self/fd, and many workers walking it at once wait for each other there.
std::atomic<bool> gLinkByDescriptor{true};

// Names the unnamed file fd as path: 0, or the errno value.
int linkUnnamed(int fd, const char* path) {
    bool byDescriptor = gLinkByDescriptor.load(std::memory_order_relaxed);
    if (byDescriptor) {
        if (linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) {
            return 0;
        }
        if (errno != ENOENT) {
            return errno;
        }
    }
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) != 0) {
        return errno;
    }
    if (byDescriptor) {
        gLinkByDescriptor.store(false, std::memory_order_relaxed);  // the kernel said no
    }
    return 0;
}

// Links the unnamed file fd under a temporary name, entered in slot: 0, or the errno value.
int linkUnderTemporaryName(int fd, const std::string& dir, const std::string& name, unsigned slot,
                           std::string& temp) {
    int error = EEXIST;
    while (error == EEXIST) {
        TemporaryEntry entry;
        char* entered = nullptr;
        temp = temporaryName(dir, name);
        if (!entry.enter(slot, temp, &entered)) {
            return EINTR;
        }
        error = linkUnnamed(fd, temp.c_str());
        if (error != 0) {
            leaveTemporary(slot);
        }
    }
    return error;
}

// Whether unnamed files can be given a name at all: without /proc, before Linux 6.10 and without
// CAP_DAC_READ_SEARCH they cannot. Found out once, on a file of its own in dir (a file linked once
// cannot be linked again), under a temporary name removed at once.
bool unnamedFilesLink(const std::string& dir, const std::string& name, unsigned slot) {
    static std::atomic<int> known{0};  // 0 unknown, 1 yes, -1 no
    int answer = known.load(std::memory_order_relaxed);
    if (answer == 0) {
        int fd = open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) {
            return true;  // the caller's file will tell
        }
        std::string temp;
        int error = linkUnderTemporaryName(fd, dir, name, slot, temp);
        close(fd);
        if (error == 0) {
            unlink(temp.c_str());
            leaveTemporary(slot);
        }
        answer = error == 0 ? 1 : error == ENOENT ? -1 : 0;
        if (answer != 0) {
            known.store(answer, std::memory_order_relaxed);
        }
    }
    return answer >= 0;
}

constexpr char kReplacesSource[] = "it would replace the file it is made from";

std::string directoryText(const std::string& dir) {
    return dir.empty() ? std::string(".") : dir;
}

std::string failure(const char* what, int error) {
    return std::string(what) + ": " + (error == EINTR ? kInterrupted : systemError(error));
}

}  // namespace

static int closeDescriptor(intptr_t fd) {
    return close(static_cast<int>(fd));
}

void removeTemporaryFile(const char* path) {
    unlink(path);
}

void releaseTemporaryHandle(intptr_t handle) {
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, static_cast<int>(handle));
        close(null);
    }
}

void installSignalCleanup() {
    mode_t mask = umask(0);
    umask(mask);
    gFileMode = 0666 & ~mask;
    const char* named = std::getenv("DG2_NO_TMPFILE");
    gNamedOnly = named != nullptr && named[0] != '\0';
    sigset_t set = cleanupSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // for this thread and every one made after
    pthread_t thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    if (pthread_create(&thread, &attributes, awaitSignal, nullptr) != 0) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // no cleanup, but the signals still end us
    }
    pthread_attr_destroy(&attributes);
}

bool OutputFile::open(const std::string& path, unsigned slot, std::string& reason,
                      const FileId* source) {
    abandon();
    size_t cut = path.find_last_of(kPathSeparators);
    path_ = path;
    dir_ = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    name_ = cut == std::string::npos ? path : path.substr(cut + 1);
    slot_ = slot;
    source_ = source;
    if (!gNamedOnly) {
        fd_ = ::open(dir_.empty() ? "." : dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0 && unnamedFilesLink(dir_, name_, slot_)) {
            unnamed_ = true;
            return true;
        }
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            reason = failure(("cannot create a file in " + directoryText(dir_)).c_str(), errno);
            return false;
        }
    }
    // Without unnamed files: a named temporary file, removed again on failure and by a signal.
    if (source_ != nullptr && isFile(path_, *source_)) {
        reason = kReplacesSource;
        return false;
    }
    TemporaryEntry entry;
    if (!entry.enter(slot_, dir_ + "." + name_ + ".XXXXXX", &temp_)) {
        temp_ = nullptr;
        reason = dir_.size() + name_.size() + 8 >= 4096 ? "cannot create: the name is too long"
                                                        : kInterrupted;
        return false;
    }
    fd_ = mkostemp(temp_, O_CLOEXEC);
    if (fd_ < 0) {
        int error = errno;
        leaveTemporary(slot_);
        temp_ = nullptr;
        reason = failure(("cannot create a file in " + directoryText(dir_)).c_str(), error);
        return false;
    }
    noteTemporaryHandle(slot_, fd_);
    if (fchmod(fd_, gFileMode) != 0) {
        reason = failure("cannot write", errno);
        abandon();
        return false;
    }
    return true;
}

bool OutputFile::write(const void* bytes, size_t size, std::string& reason) {
    if (fd_ < 0) {
        reason = "cannot write: the file is not open";
        return false;
    }
    if (!writeAll(fd_, static_cast<const uint8_t*>(bytes), size)) {
        reason = failure("cannot write", errno);
        abandon();
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& reason) {
    if (fd_ < 0) {
        reason = "cannot write: the file is not open";
        return false;
    }
    if (!unnamed_) {
        int fd = fd_;
        fd_ = -1;
        int error = closeTemporaryHandle(slot_, fd, closeDescriptor) != 0 ? errno : 0;
        if (error == 0 && rename(temp_, path_.c_str()) != 0) {
            error = errno;
        }
        if (error != 0) {
            unlink(temp_);
            reason = failure("cannot write", error);
        }
        leaveTemporary(slot_);
        temp_ = nullptr;
        return error == 0;
    }
    int linked = linkUnnamed(fd_, path_.c_str());
    bool ok = linked == 0;
    if (linked == EEXIST && source_ != nullptr && isFile(path_, *source_)) {
        reason = kReplacesSource;
    } else if (linked == EEXIST) {
        // The name is taken: link under a temporary name, then rename over it in one step.
        std::string temp;
        int error = linkUnderTemporaryName(fd_, dir_, name_, slot_, temp);
        if (error == 0) {
            if (rename(temp.c_str(), path_.c_str()) != 0) {
                error = errno;
                unlink(temp.c_str());
            }
            leaveTemporary(slot_);
        }
        ok = error == 0;
        if (!ok) {
            reason = failure("cannot write", error);
        }
    } else if (!ok) {
        reason = failure("cannot write", linked);
    }
    close(fd_);
    fd_ = -1;
    return ok;
}

void OutputFile::abandon() {
    if (fd_ >= 0) {
        if (temp_ != nullptr) {
            closeTemporaryHandle(slot_, fd_, closeDescriptor);
        } else {
            close(fd_);
        }
        fd_ = -1;
    }
    if (temp_ != nullptr) {
        unlink(temp_);
        leaveTemporary(slot_);
        temp_ = nullptr;
    }
}

}  // namespace dg2app
