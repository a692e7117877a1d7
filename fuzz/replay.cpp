// Runs files through the fuzz entry without the fuzzer, so that a finding reproduces in an
// ordinary build (and under a debugger):
//
//   dg2_replay FILE|DIR...
//
// Each file, and each file directly inside each directory, is one input. A breach aborts, as in
// the fuzzer; otherwise the count of inputs run is printed and the status is 0 (1 when an argument
// cannot be read or no input was found).
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/harness.h"

namespace {

bool runFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "dg2_replay: cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
    std::fprintf(stderr, "dg2_replay: %s (%zu bytes)\n", path.c_str(), bytes.size());
    fuzzRunInput(bytes.data(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    fuzzInit();
    bool ok = argc > 1;
    uint32_t count = 0;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        struct stat st;
        if (stat(argument.c_str(), &st) != 0) {
            std::fprintf(stderr, "dg2_replay: no such file or directory: %s\n", argv[i]);
            ok = false;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            bool ran = runFile(argument);
            ok = ran && ok;
            count += ran ? 1 : 0;
            continue;
        }
        std::vector<std::string> names;
        if (DIR* dir = opendir(argument.c_str())) {
            while (struct dirent* entry = readdir(dir)) {
                std::string name = entry->d_name;
                std::string path = argument + "/" + name;
                if (name[0] != '.' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                    names.push_back(path);
                }
            }
            closedir(dir);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& path : names) {
            ok = runFile(path) && ok;
            ++count;
        }
    }
    std::fprintf(stderr, "dg2_replay: %u inputs ran\n", count);
    return ok && count > 0 ? 0 : 1;
}
