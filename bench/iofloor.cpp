// The I/O floor of a batch conversion: for every *.dg2 file of a directory, in byte-wise name
// order, one read of the whole file and one write of a file of the size its BMP would have.
// No conversion. What a converter costs beyond this is its own work.
//
//   iofloor INDIR OUTDIR
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMaxFile = 8u << 20;
uint8_t gBuffer[kMaxFile];

bool endsWithDg2(const char* name) {
    size_t n = std::strlen(name);
    return n > 4 && strcasecmp(name + n - 4, ".dg2") == 0;
}

// The BMP size of a DG2 file with this header: 24 bits for "DC", 8 bits and a palette for "PP".
uint32_t bmpSize(const uint8_t* header, uint32_t length) {
    if (length < 6) {
        return 0;
    }
    uint32_t width = static_cast<uint32_t>(header[2] << 8 | header[3]);
    uint32_t height = static_cast<uint32_t>(header[4] << 8 | header[5]);
    if (header[0] == 'P') {
        return 1078 + ((width + 3) & ~3u) * height;
    }
    return 54 + ((3 * width + 3) & ~3u) * height;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: iofloor INDIR OUTDIR\n");
        return 2;
    }
    std::string in = argv[1];
    std::string out = argv[2];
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
        ssize_t got = read(fd, gBuffer, kMaxFile);
        close(fd);
        if (got < 0) {
            std::perror(name.c_str());
            return 1;
        }
        uint32_t size = std::min(bmpSize(gBuffer, static_cast<uint32_t>(got)), kMaxFile);
        std::string target = out + "/" + name.substr(0, name.size() - 4) + ".bmp";
        int ofd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (ofd < 0 || write(ofd, gBuffer, size) != static_cast<ssize_t>(size) || close(ofd) != 0) {
            std::perror(target.c_str());
            return 1;
        }
    }
    return 0;
}
