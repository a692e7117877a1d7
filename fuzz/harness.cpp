/*
 * Puts one input through whole in-process program runs and compares what they leave on disk.
 * fuzzInit must come first: it makes the scratch tree whose paths gScratch keeps for all later
 * inputs. fuzzRunInput then works out with expect what the header calls for, writes the input
 * under both names and takes kConfigs in table order, one runOnce each. After each run it checks
 * the exit status, the handles, the directories and the BMP files, then empties the output
 * directory. The first run's BMP files stay in memory as the reference for the later runs.
 */
#include "fuzz/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/run.h"
#include "run/state.h"
#include "platform/host/host.h"
#include "platform/machine/emm.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/machine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Pictures whose BMP file fits are cut to this many pixels (but at least one row) by lowering the
// height, so that one input stays a matter of milliseconds; the refusal of larger files is still
// reached unchanged.
constexpr uint64_t kMaxPixels = 1u << 14;

// Both files get the same bytes. One index runs through kInputNames, kOutputNames and
// RunConfig::saves, so their order must agree, and kOutputNames must stay sorted because it is
// compared with a sorted listing.
const char* const kInputNames[] = {"a.dg2", "b00.dg2"};
const char* const kOutputNames[] = {"a.bmp", "b00.bmp"};
constexpr uint32_t kFiles = 2;

struct RunConfig {
    const char* name;
    MachineKind kind;
    uint16_t emsPages;
    bool staleHandle;
    bool convertOnly;
    const char* keys;    // scripted keys, one per wait; ESC once they run out
    bool saves[kFiles];  // which files the keys save (a viewing run)
};

// The plain conversion comes first: its files are what every other run must write.
const RunConfig kConfigs[] = {
    {"convert, manager", MachineKind::Other, 2048, false, true, "", {true, true}},
    {"convert, no manager", MachineKind::Other, 0, false, true, "", {true, true}},
    {"pc9821, manager, stale handle, S S",
     MachineKind::Pc9821,
     2048,
     true,
     false,
     "SS",
     {true, true}},
    {"pc9821, no manager, S x", MachineKind::Pc9821, 0, false, false, "Sx", {true, false}},
    {"board, manager, S ESC", MachineKind::Pc98Board, 2048, false, false, "S", {true, false}},
    {"board, no manager, S S", MachineKind::Pc98Board, 0, false, false, "SS", {true, true}},
};

struct Scratch {
    std::string root;
    std::string in;
    std::string out;
    std::string pattern;
};
Scratch gScratch;

// Writes to standard error, which stays open when fuzzInit silences standard output.
[[noreturn]] void fail(const RunConfig& config, const std::string& what) {
    std::fprintf(stderr, "dgpeek fuzz: %s: %s\n", config.name, what.c_str());
    std::abort();
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    // write may take fewer bytes than asked, so the rest is offered again; a result of 0 or -1
    // ends the loop as a failure. An empty input skips the loop and still leaves an empty file.
    for (size_t done = 0; ok && done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    // close stands first so that the descriptor is released even after a failed write.
    return close(fd) == 0 && ok;
}

bool readFile(const std::string& path, Bytes* bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bytes->clear();
    uint8_t buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        bytes->insert(bytes->end(), buffer, buffer + n);
    }
    close(fd);
    // n still holds the last result: 0 at the end of the file, negative on an error, when bytes
    // keeps what was read so far.
    return n == 0;
}

// The names in dir, sorted.
std::vector<std::string> listDirectory(const std::string& dir) {
    // A directory that cannot be opened gives an empty list, just as an empty one does.
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* entry = readdir(d)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                names.emplace_back(entry->d_name);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The names are all gathered before the first unlink, so the directory does not change while it is
// being read.
void emptyDirectory(const std::string& dir) {
    for (const std::string& name : listDirectory(dir)) {
        unlink((dir + "/" + name).c_str());
    }
}

// What the header announces, judged here on its own terms: the BMP file's size, or -1 when no
// file is written (too short, another magic, or a file that would pass 2^31 - 1 bytes).
struct Expectation {
    int64_t bmpSize;
    uint16_t width;
    uint16_t height;
};

Expectation expect(const uint8_t* data, size_t size) {
    Expectation e = {-1, 0, 0};
    if (size < 6) {
        return e;
    }
    bool direct = data[0] == 'D' && data[1] == 'C';
    bool indexed = data[0] == 'P' && data[1] == 'P';
    if (!direct && !indexed) {
        return e;
    }
    e.width = static_cast<uint16_t>(data[2] << 8 | data[3]);
    e.height = static_cast<uint16_t>(data[4] << 8 | data[5]);
    // Rows are padded to a multiple of 4 bytes: a direct-colour picture 3 wide and 2 high has rows
    // of (9 + 3) / 4 * 4 = 12 bytes and a file of 54 + 24 = 78. The 64-bit arithmetic holds even
    // 65535 x 65535, so the limit test below sees the true size.
    int64_t row = direct ? (3 * int64_t{e.width} + 3) / 4 * 4 : (int64_t{e.width} + 3) / 4 * 4;
    int64_t bmp = (direct ? 54 : 1078) + row * e.height;
    if (bmp <= INT32_MAX) {
        e.bmpSize = bmp;
    }
    return e;
}

// Starts a fresh machine for the config, calls dgpeekMain and returns the status carried by the
// HostExit it throws. The machine is not torn down here, so the caller can still ask it about
// handles.
int runOnce(const RunConfig& config) {
    dgpeekReset();
    hostReset();
    MachineProfile profile;
    profile.kind = config.kind;
    profile.emsPages = config.emsPages;
    profile.staleHandle = config.staleHandle;
    machineStart(profile);
    if (!config.convertOnly) {
        keyboardScript(reinterpret_cast<const uint8_t*>(config.keys),
                       static_cast<uint16_t>(std::strlen(config.keys)));
    }
    hostSetKeySource(keyboardPoll);
    hostSetExitThrows(true);
    hostSetConsoleRaw(true);

    // argv needs writable characters, so each argument is a local string that outlives the call.
    // The pattern keeps its star, since no shell is there to expand it.
    std::string program = "dgpeek";
    std::string option = "-c";
    std::string pattern = gScratch.pattern;
    std::string out = gScratch.out;
    std::vector<char*> argv = {program.data()};
    if (config.convertOnly) {
        argv.push_back(option.data());
    }
    argv.push_back(pattern.data());
    argv.push_back(out.data());
    argv.push_back(nullptr);
    int status = -1;
    try {
        // The closing null is not counted: a conversion has five entries and argc 4, a viewing run
        // argc 3.
        dgpeekMain(static_cast<int>(argv.size() - 1), argv.data());
        fail(config, "dgpeekMain returned");
    } catch (const HostExit& exit) {
        status = exit.status;
    }
    hostReset();
    return status;
}

}  // namespace

void fuzzInit() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char root[] = "/tmp/dgpeek-fuzz-XXXXXX";
    if (mkdtemp(root) == nullptr) {
        std::perror("dgpeek fuzz: mkdtemp");
        std::abort();
    }
    gScratch.root = root;
    gScratch.in = gScratch.root + "/in";
    gScratch.out = gScratch.root + "/out";
    gScratch.pattern = gScratch.in + "/*.dg2";
    if (mkdir(gScratch.in.c_str(), 0755) != 0 || mkdir(gScratch.out.c_str(), 0755) != 0) {
        std::perror("dgpeek fuzz: mkdir");
        std::abort();
    }
    if (std::getenv("DGPEEK_FUZZ_VERBOSE") == nullptr) {
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    // The scratch tree goes when the process ends normally; a crash leaves it for a look.
    std::atexit([] {
        // rmdir takes only empty directories, hence files first and the root last. gScratch was
        // constructed before this handler was registered, so it is destroyed after the handler has
        // run.
        emptyDirectory(gScratch.in);
        emptyDirectory(gScratch.out);
        rmdir(gScratch.in.c_str());
        rmdir(gScratch.out.c_str());
        rmdir(gScratch.root.c_str());
    });
}

void fuzzRunInput(const uint8_t* data, size_t size) {
    Bytes input(data, data + size);
    Expectation e = expect(data, size);
    if (e.bmpSize >= 0 && uint64_t{e.width} * e.height > kMaxPixels && e.height > 1) {
        // 640 x 480 becomes 16384 / 640 = 25 rows; a width of 65535 gives 0, raised to 1. The
        // width cannot be 0 here, as the product is above kMaxPixels, and bytes 4 and 5 exist
        // because expect accepted the header.
        uint16_t height = static_cast<uint16_t>(std::max<uint64_t>(1, kMaxPixels / e.width));
        input[4] = static_cast<uint8_t>(height >> 8);
        input[5] = static_cast<uint8_t>(height);
        e = expect(input.data(), input.size());
    }
    emptyDirectory(gScratch.in);
    emptyDirectory(gScratch.out);
    for (const char* name : kInputNames) {
        if (!writeFile(gScratch.in + "/" + name, input.data(), input.size())) {
            std::perror("dgpeek fuzz: writing the input");
            std::abort();
        }
    }

    // The first config must save both files, or a later run would be compared with an empty slot.
    Bytes converted[kFiles];
    for (const RunConfig& config : kConfigs) {
        int status = runOnce(config);
        // An input that is no picture must end normally too; it just leaves no BMP file.
        if (status != kExitNormal) {
            fail(config, "exit status " + std::to_string(status));
        }
        if (emmInstalled()) {
            char names[kEmmMaxHandles][9];
            if (emmListHandles(names, kEmmMaxHandles) != 0) {
                fail(config, std::string("expanded-memory handle left: ") + names[0]);
            }
        }
        if (listDirectory(gScratch.root) != std::vector<std::string>{"in", "out"}) {
            fail(config, "a file appeared beside the input and output directories");
        }
        std::vector<std::string> inputs = listDirectory(gScratch.in);
        if (inputs != std::vector<std::string>{"a.dg2", "b00.dg2"}) {
            fail(config, "the input directory changed");
        }
        std::vector<std::string> expected;
        for (uint32_t i = 0; i < kFiles; ++i) {
            if (e.bmpSize >= 0 && config.saves[i]) {
                expected.emplace_back(kOutputNames[i]);
            }
        }
        // For a refused input the expected list is empty, so even a partly written file is a
        // breach.
        if (listDirectory(gScratch.out) != expected) {
            std::string got;
            for (const std::string& name : listDirectory(gScratch.out)) {
                got += " " + name;
            }
            fail(config, "output directory holds:" + got);
        }
        for (uint32_t i = 0; i < kFiles; ++i) {
            Bytes bmp;
            if (e.bmpSize < 0 || !config.saves[i]) {
                continue;
            }
            if (!readFile(gScratch.out + "/" + kOutputNames[i], &bmp)) {
                fail(config, std::string("cannot read ") + kOutputNames[i]);
            }
            if (static_cast<int64_t>(bmp.size()) != e.bmpSize) {
                fail(config, std::string(kOutputNames[i]) + " is " + std::to_string(bmp.size()) +
                                 " bytes, not " + std::to_string(e.bmpSize));
            }
            // Told apart by address, which works because the loop takes config by reference. Each
            // name is compared only with itself, since b00.dg2 may be read in the split-row layout
            // and a.dg2 is not.
            if (&config == &kConfigs[0]) {
                converted[i] = bmp;
            } else if (bmp != converted[i]) {
                fail(config, std::string(kOutputNames[i]) + " differs from the plain conversion");
            }
        }
        emptyDirectory(gScratch.out);
    }
}
