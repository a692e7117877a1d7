// The command's system calls on POSIX.
#include <dirent.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "messages.h"
#include "system.h"


namespace dg2app {
namespace {

EntryKind kindOf(mode_t mode) {
    return S_ISLNK(mode)   ? EntryKind::Link
           : S_ISDIR(mode) ? EntryKind::Directory
           : S_ISREG(mode) ? EntryKind::File
                           : EntryKind::Other;
}

EntryKind kindOfEntry(unsigned char type) {
    switch (type) {
        case DT_LNK:
            return EntryKind::Link;
        case DT_DIR:
            return EntryKind::Directory;
        case DT_REG:
            return EntryKind::File;
        case DT_UNKNOWN:
            return EntryKind::Unknown;
        default:
            return EntryKind::Other;
    }
}

}  // namespace

bool entryStatus(const std::string& path, bool follow, EntryStatus& status, std::string& reason) {
    struct stat st;
    if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) {
        reason = systemError(errno);
        return false;
    }
    status.kind = kindOf(st.st_mode);
    status.device = static_cast<uint64_t>(st.st_dev);
    status.inode = static_cast<uint64_t>(st.st_ino);
    status.size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries,
                   std::string& reason) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        reason = systemError(errno);
        return false;
    }
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            entries.push_back({name, kindOfEntry(entry->d_type), entry->d_ino});
        }
    }
    closedir(dir);
    return true;
}

unsigned terminalColumns() {
    struct winsize size;
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

void systemStart(int*, char***) {
#if defined(__GLIBC__)
    // One heap for all threads. glibc makes each thread that allocates a heap of its own, and
    // each one made changes the process's memory map while the other workers of a batch run,
    // holding up those that touch fresh memory (a BMP batch on 15 cores took 10 % longer). The
    // workers' allocations are small and short-lived, or a few per picture; PNG batches, which
    // allocate the most, measured the same either way.
    mallopt(M_ARENA_MAX, 1);
#endif
}

std::u8string filesystemPath(const std::string& path) {
    return std::u8string(path.begin(), path.end());
}

}  // namespace dg2app
