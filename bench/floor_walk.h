// The walk the floor programs share: for every *.dg2 file of a directory, in byte-wise name order,
// one read of the whole file into Input, the program's own work on it, and one write of the bytes
// that work gives to OUTDIR/NAME.bmp. With --atomic the write goes to an unnamed file in OUTDIR
// that is linked under its name when complete (what a converter pays for never leaving a partial
// file under the final name). Any failure ends the run with a message and status 1.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace floor_walk {

constexpr uint32_t kMaxFile = 8u << 20;
inline uint8_t Input[kMaxFile];

// The work on one file of length bytes in Input: returns the bytes to write and sets their count.
using Work = const uint8_t* (*)(uint32_t length, uint32_t* size);

inline bool endsWithDg2(const char* name) {
    size_t n = std::strlen(name);
    return n > 4 && strcasecmp(name + n - 4, ".dg2") == 0;
}

// Writes size bytes to target; atomic: through an unnamed file in dir, linked when complete.
inline bool writeFile(const std::string& dir, const std::string& target, const uint8_t* bytes,
                      uint32_t size, bool atomic) {
    int fd = atomic ? open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)
                    : open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    if (write(fd, bytes, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return false;
    }
    if (atomic && linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) != 0) {
        // Before Linux 6.10 only a privileged process links a descriptor; the others go by /proc.
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        if (errno != ENOENT ||
            linkat(AT_FDCWD, self, AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            close(fd);
            return false;
        }
    }
    return close(fd) == 0;
}

inline int run(int argc, char** argv, const char* program, Work work) {
    bool atomic = argc > 1 && std::strcmp(argv[1], "--atomic") == 0;
    if (argc != 3 + atomic) {
        std::fprintf(stderr, "usage: %s [--atomic] INDIR OUTDIR\n", program);
        return 2;
    }
    std::string in = argv[1 + atomic];
    std::string out = argv[2 + atomic];
    DIR* dir = opendir(in.c_str());
    if (dir == nullptr) {
        std::perror(in.c_str());
        return 1;
    }
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(dir)) {
        if (endsWithDg2(entry->d_name)) {
            names.push_back(entry->d_name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        int fd = open((in + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::perror(name.c_str());
            return 1;
        }
        ssize_t got = read(fd, Input, kMaxFile);
        close(fd);
        if (got < 0) {
            std::perror(name.c_str());
            return 1;
        }
        uint32_t size = 0;
        const uint8_t* bytes = work(static_cast<uint32_t>(got), &size);
        std::string target = out + "/" + name.substr(0, name.size() - 4) + ".bmp";
        if (!writeFile(out, target, bytes, size, atomic)) {
            std::perror(target.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace floor_walk
