#include "files.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

#include "messages.h"

namespace dg2app {

ByteBuffer::~ByteBuffer() {
    std::free(data_);
}

void ByteBuffer::reserve(size_t capacity) {
    if (capacity <= capacity_) {
        return;
    }
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) {
        throw std::bad_alloc();
    }
    data_ = static_cast<uint8_t*>(grown);
    capacity_ = capacity;
}

uint8_t* ByteBuffer::resize(size_t size) {
    reserve(size);
    size_ = size;
    return data_;
}

void ByteBuffer::append(const void* bytes, size_t count) {
    if (size_ + count > capacity_) {
        size_t wanted = capacity_ < 4096 ? 4096 : capacity_;
        while (wanted < size_ + count) {
            wanted *= 2;
        }
        reserve(wanted);
    }
    std::memcpy(data_ + size_, bytes, count);
    size_ += count;
}

void ByteBuffer::shrink(size_t keep) {
    if (capacity_ > keep) {
        std::free(data_);
        data_ = nullptr;
        size_ = 0;
        capacity_ = 0;
    }
}

bool readFile(const std::string& path, ByteBuffer& out, std::string& reason) {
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
    // Regular files are read in one go at their size; pipes and the like until their end.
    size_t expected = S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0;
    out.resize(expected > 0 ? expected : 65536);
    size_t done = 0;
    for (;;) {
        if (done == out.size()) {
            if (S_ISREG(st.st_mode) && done == expected) {
                // The size seen by fstat is reached; one more byte tells whether it grew.
                uint8_t probe;
                ssize_t more = read(fd, &probe, 1);
                if (more <= 0) {
                    break;
                }
                out.resize(done * 2 + 1);
                out.data()[done++] = probe;
                expected = 0;
                continue;
            }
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
    char path[4096];
};

TempSlot gTempSlots[kTempSlots];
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

bool writeFileAtomic(const std::string& path, const uint8_t* bytes, size_t size, unsigned slot,
                     std::string& reason) {
    size_t cut = path.find_last_of('/');
    std::string dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    std::string temp = dir + "." + name + ".XXXXXX";
    TempSlot& entry = gTempSlots[slot % kTempSlots];
    if (temp.size() >= sizeof entry.path) {
        reason = "cannot create: the name is too long";
        return false;
    }
    std::memcpy(entry.path, temp.c_str(), temp.size() + 1);
    // Signals are held while the slot is filled in, so that the handler never sees half a name.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    int fd = mkostemp(entry.path, O_CLOEXEC);
    int openError = errno;
    if (fd >= 0) {
        entry.used.store(true, std::memory_order_release);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0) {
        reason = "cannot create a file in " + (dir.empty() ? std::string(".") : dir) + ": " +
                 systemError(openError);
        return false;
    }
    bool ok = fchmod(fd, gFileMode) == 0 && writeAll(fd, bytes, size);
    int error = errno;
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
        reason = "cannot write: " + systemError(error);
    }
    entry.used.store(false, std::memory_order_release);
    return ok;
}

}  // namespace dg2app
