#include "cleanup.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "messages.h"
#include "progress.h"
#include "system.h"

namespace dg2app {
namespace {

struct TempSlot {
    std::atomic<bool> used{false};
    std::mutex handleMutex;            // held while handle is closed or let go of
    std::atomic<intptr_t> handle{-1};  // the file open under path, or -1
    char path[4096] = {};
};

// Initialised at compile time: 4 MB of zero pages that cost nothing until a slot is used (a
// run-time initialiser would touch every page at start).
constinit TempSlot gTempSlots[kTempSlots];

// Held shared while a temporary file is made and entered, exclusively by the interrupt.
std::shared_mutex& entryLock() {
    static std::shared_mutex* lock = new std::shared_mutex;  // never destroyed: used to the end
    return *lock;
}
std::atomic<bool> gEnding{false};

std::mutex gMadeMutex;
std::vector<std::string>* gMade = nullptr;  // made on first use, never destroyed

}  // namespace

// Once an interrupt began, no lock is taken: the interrupt must not wait behind a stream of
// workers that only find out that they may make nothing.
TemporaryEntry::TemporaryEntry() : locked_(!gEnding.load(std::memory_order_acquire)) {
    if (locked_) {
        entryLock().lock_shared();
    }
}

TemporaryEntry::~TemporaryEntry() {
    if (locked_) {
        entryLock().unlock_shared();
    }
}

bool TemporaryEntry::enter(unsigned slot, const std::string& name, char** path) {
    TempSlot& entry = gTempSlots[slot % kTempSlots];
    if (!locked_ || gEnding.load(std::memory_order_acquire) || name.size() >= sizeof entry.path) {
        return false;
    }
    std::memcpy(entry.path, name.c_str(), name.size() + 1);
    entry.used.store(true, std::memory_order_release);
    *path = entry.path;
    return true;
}

void leaveTemporary(unsigned slot) {
    TempSlot& entry = gTempSlots[slot % kTempSlots];
    entry.handle.store(-1, std::memory_order_release);
    entry.used.store(false, std::memory_order_release);
}

void noteTemporaryHandle(unsigned slot, intptr_t handle) {
    gTempSlots[slot % kTempSlots].handle.store(handle, std::memory_order_release);
}

int closeTemporaryHandle(unsigned slot, intptr_t handle, int (*close)(intptr_t)) {
    TempSlot& entry = gTempSlots[slot % kTempSlots];
    std::lock_guard<std::mutex> lock(entry.handleMutex);
    entry.handle.store(-1, std::memory_order_release);
    return close(handle);
}

bool makeDirectories(const std::string& directory, std::string& reason) {
    namespace fs = std::filesystem;
    fs::path path = fs::path(filesystemPath(directory)).lexically_normal();
    std::error_code error;
    if (fs::is_directory(path, error)) {
        return true;
    }
    // The parents that do not exist yet, innermost first.
    std::vector<fs::path> missing;
    for (fs::path at = path; !at.empty() && !fs::exists(fs::symlink_status(at, error));
         at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path() || !at.has_relative_path()) {
            break;
        }
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        bool made = fs::create_directory(*it, error);
        if (error) {
            if (fs::is_directory(*it)) {
                continue;  // another worker made it
            }
            reason = "cannot create the directory " + directory + ": " + systemError(error.value());
            return false;
        }
        if (made) {
            std::u8string text = it->u8string();
            std::lock_guard<std::mutex> lock(gMadeMutex);
            if (gMade == nullptr) {
                gMade = new std::vector<std::string>;
            }
            gMade->emplace_back(text.begin(), text.end());
        }
    }
    if (!fs::is_directory(path, error)) {
        reason = "cannot create the directory " + directory + ": " +
                 systemError(error ? error.value() : ENOTDIR);
        return false;
    }
    return true;
}

// Whether directory holds names and all of them are those a FUSE mount gives removed files that
// are still open (".fuse_hidden..."): a write under way when its file was let go of keeps the
// file open until the write returns, and the name goes then.
static bool holdsOnlyRemovedOpenFiles(const std::filesystem::path& directory) {
    std::error_code error;
    bool any = false;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().u8string().rfind(u8".fuse_hidden", 0) != 0) {
            return false;
        }
        any = true;
    }
    return any && !error;
}

void removeEmptyMadeDirectories() {
    std::lock_guard<std::mutex> lock(gMadeMutex);
    if (gMade == nullptr) {
        return;
    }
    // A directory's name is longer than its parent's: the longest go first.
    std::sort(gMade->begin(), gMade->end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& made : *gMade) {
        std::error_code error;
        std::filesystem::path path(filesystemPath(made));
        // Up to a second for such writes to return (seen on a bindfs mount: the directory stayed).
        for (int wait = 0; wait < 200 && holdsOnlyRemovedOpenFiles(path); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (std::filesystem::is_empty(path, error) && !error) {
            std::filesystem::remove(path, error);
        }
    }
    gMade->clear();
}

int statusUnlessInterrupted(int status) {
    if (gEnding.load(std::memory_order_acquire)) {
        for (;;) {  // the interrupt ends the process
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    return status;
}

void endInterrupted() {
    gEnding.store(true, std::memory_order_release);
    entryLock().lock();  // once the files being made are entered; kept to the end
    for (TempSlot& slot : gTempSlots) {
        if (slot.used.load(std::memory_order_acquire)) {
            // The file is let go of before its name goes (a FUSE mount keeps a removed file that
            // is still open as a hidden one), both under the slot's lock: a worker that goes on
            // writing writes into nothing, and cannot close and rename the file until its name
            // is gone, so no file cut short ever gets its name.
            std::lock_guard<std::mutex> lock(slot.handleMutex);
            intptr_t handle = slot.handle.load(std::memory_order_acquire);
            if (handle >= 0) {
                releaseTemporaryHandle(handle);
            }
            removeTemporaryFile(slot.path);
        }
    }
    Progress::clearForExit();
    removeEmptyMadeDirectories();
}

}  // namespace dg2app
