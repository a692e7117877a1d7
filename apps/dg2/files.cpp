// Files in and out on POSIX (files_windows.cpp on Windows).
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

bool readFile(const std::string& path, ByteBuffer& out, std::string& reason, FileId* id) {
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
    if (id != nullptr) {
        id->device = static_cast<uint64_t>(st.st_dev);
        id->inode = static_cast<uint64_t>(st.st_ino);
    }
    // Regular files are read up to the size they have; pipes and the like until their end.
    bool regular = S_ISREG(st.st_mode);
    size_t expected = static_cast<size_t>(st.st_size);
    out.resize(regular ? expected : 65536);
    size_t done = 0;
    while (!regular || done < expected) {
        if (done == out.size()) {
            out.resize(done * 2);
        }
        ssize_t n = read(fd, out.data() + done, out.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            reason = "cannot read: " + systemError(errno);
            close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    out.resize(done);
    return true;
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

struct TempSlot {
    std::atomic<bool> used{false};
    char path[4096] = {};
};

// Initialised at compile time: 4 MB of zero pages that cost nothing until a slot is used (a
// run-time initialiser would touch every page at start).
constinit TempSlot gTempSlots[kTempSlots];
mode_t gFileMode = 0644;

void removeTemporaries(int signal) {
    for (TempSlot& slot : gTempSlots) {
        if (slot.used.load(std::memory_order_acquire)) {
            unlink(slot.path);
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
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

// Runs produce with a sink that writes to fd.
bool produceInto(int fd, const Producer& produce, std::string& reason) {
    ByteSink put = [&](const uint8_t* bytes, size_t size) {
        if (writeAll(fd, bytes, size)) {
            return true;
        }
        reason = "cannot write: " + systemError(errno);
        return false;
    };
    return produce(put, reason);
}

}  // namespace

void installSignalCleanup() {
    mode_t mask = umask(0);
    umask(mask);
    gFileMode = 0666 & ~mask;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = removeTemporaries;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

namespace {

// A name for a temporary file in dir: "." + name + "." + the process and a running number.
std::string temporaryName(const std::string& dir, const std::string& name) {
    static std::atomic<uint64_t> counter{0};
    return dir + "." + name + "." + std::to_string(getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
}

// Fills the signal table's slot with name, signals held so that the handler never sees half a
// name; empty clears it.
void registerTemporary(TempSlot& slot, const std::string& name) {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    if (name.empty()) {
        slot.used.store(false, std::memory_order_release);
    } else {
        std::memcpy(slot.path, name.c_str(), name.size() + 1);
        slot.used.store(true, std::memory_order_release);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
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

enum class Unnamed { kDone, kFailed, kUnsupported };

constexpr char kReplacesSource[] = "it would replace the file it is made from";

// The write through an unnamed file (O_TMPFILE), named by a link when complete.
Unnamed writeUnnamed(const std::string& dir, const std::string& name, const std::string& path,
                     const Producer& produce, TempSlot& slot, const FileId* source,
                     std::string& reason) {
    int fd = open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
            return Unnamed::kUnsupported;
        }
        reason = "cannot create a file in " + (dir.empty() ? std::string(".") : dir) + ": " +
                 systemError(errno);
        return Unnamed::kFailed;
    }
    if (!produceInto(fd, produce, reason)) {
        close(fd);
        return Unnamed::kFailed;
    }
    Unnamed result = Unnamed::kDone;
    int linked = linkUnnamed(fd, path.c_str());
    if (linked != 0) {
        if (linked == ENOENT && access("/proc/self/fd", F_OK) != 0) {
            result = Unnamed::kUnsupported;  // no /proc to link from
        } else if (linked != EEXIST) {
            reason = "cannot write: " + systemError(linked);
            result = Unnamed::kFailed;
        } else if (source != nullptr && isFile(path, *source)) {
            reason = kReplacesSource;
            result = Unnamed::kFailed;
        } else {
            // The name is taken: link under a temporary name, then rename over it in one step.
            std::string temp;
            int error = 0;
            do {
                temp = temporaryName(dir, name);
                registerTemporary(slot, temp);
                error = linkUnnamed(fd, temp.c_str());
            } while (error == EEXIST);
            if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) {
                error = errno;
                unlink(temp.c_str());
            }
            registerTemporary(slot, "");
            if (error != 0) {
                reason = "cannot write: " + systemError(error);
                result = Unnamed::kFailed;
            }
        }
    }
    close(fd);
    return result;
}

}  // namespace

bool writeFileAtomic(const std::string& path, const uint8_t* bytes, size_t size, unsigned slot,
                     std::string& reason, const FileId* source) {
    Producer whole = [&](const ByteSink& put, std::string&) { return put(bytes, size); };
    return writeFileAtomic(path, whole, slot, reason, source);
}

bool writeFileAtomic(const std::string& path, const Producer& produce, unsigned slot,
                     std::string& reason, const FileId* source) {
    size_t cut = path.find_last_of(kPathSeparators);
    std::string dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    TempSlot& entry = gTempSlots[slot % kTempSlots];
    Unnamed unnamed = writeUnnamed(dir, name, path, produce, entry, source, reason);
    if (unnamed != Unnamed::kUnsupported) {
        return unnamed == Unnamed::kDone;
    }
    // Without unnamed files: a named temporary file, removed again on failure and by a signal.
    if (source != nullptr && isFile(path, *source)) {
        reason = kReplacesSource;
        return false;
    }
    std::string temp = dir + "." + name + ".XXXXXX";
    if (temp.size() >= sizeof entry.path) {
        reason = "cannot create: the name is too long";
        return false;
    }
    registerTemporary(entry, temp);
    int fd = mkostemp(entry.path, O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        registerTemporary(entry, "");
        reason = "cannot create a file in " + (dir.empty() ? std::string(".") : dir) + ": " +
                 systemError(error);
        return false;
    }
    bool ok = fchmod(fd, gFileMode) == 0;
    int error = errno;
    bool produced = ok && produceInto(fd, produce, reason);
    if (ok && !produced) {
        ok = false;
        error = 0;  // produce gave the reason
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && rename(entry.path, path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(entry.path);
        if (error != 0) {
            reason = "cannot write: " + systemError(error);
        }
    }
    registerTemporary(entry, "");
    return ok;
}

}  // namespace dg2app
