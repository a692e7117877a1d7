// dgpeek-vm: the program, the same code as dgpeek, on a virtual PC-98 described by the options,
// with a scripted keyboard, screen snapshots and a trace of the platform events.
//
//   dgpeek-vm [runner options] -- [dgpeek arguments]
//
// The program starts through the same host launcher as dgpeek: its arguments take the program's
// form by the same name rule, and its console output takes the same form (UTF-8 on a terminal,
// raw Shift_JIS elsewhere). The runner's own messages go to standard error; the exit status is
// the program's (2 for a bad runner option, and then nothing runs).
//
// Snapshots: the scripted keyboard (platform/machine/keyboard.h) sees the program start waiting
// for a key when its drain of the keyboard buffer has ended, so wait-NNN is taken at the first poll
// of the waiting loop, after the beep, before the key is delivered. final is taken on the way out,
// after the program has put the screen back.
#include <png.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "driver/run.h"
#include "platform/host/host.h"
#include "platform/host/launch.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/machine/screen.h"
#include "platform/machine/trace.h"
#include "run/messages.h"

namespace {

constexpr uint8_t kExitBadOption = 2;
constexpr uint32_t kPathMax = 4096;

constexpr char kUsage[] =
    "usage: dgpeek-vm [runner options] -- [dgpeek arguments]\n"
    "  --machine pc9821|pc98-board|pc98|other   the machine (default pc9821)\n"
    "  --status-bit 0|1        port 9A0h bit 0 at start: the 256-colour mode is on (default 0)\n"
    "  --extmode AL,BH         the extended display mode at start, hex (default 08,11)\n"
    "  --ems-pages N           free expanded-memory pages, 0 = no manager (default 2048)\n"
    "  --stale-handle          a handle named QV_TMP is left from an earlier run\n"
    "  --typeahead KEYS        keys in the keyboard buffer at start\n"
    "  --keys KEYS             keys delivered one per wait; ESC once they run out\n"
    "  --snapshot DIR          DIR/wait-NNN.png at each wait, DIR/final.png at exit (and .raw\n"
    "                          index bytes where the screen holds palette indices)\n"
    "  --trace FILE            one line per platform event\n"
    "KEYS: comma-separated; each a printable character, ESC, or a code such as 0x01.\n";

// Keys of an option: any number for --keys, the keyboard buffer's 256 for --typeahead.
struct KeyList {
    std::vector<uint8_t> keys;
};

struct RunnerOptions {
    MachineProfile profile;
    KeyList typeahead;
    KeyList script;
    const char* snapshotDir;
    const char* traceFile;
    int programArgc;  // the dgpeek arguments, from argv[programFirst]
    int programFirst;
};

struct RunnerState {
    const char* snapshotDir;
    FILE* trace;
    uint8_t rgb[kScreenWidth * kScreenHeight * 3];
    uint8_t indices[kScreenWidth * kScreenHeight];
    bool finished;
};
RunnerState runner;

// Option errors: the message, the usage, exit 2. Nothing has run yet.
[[noreturn]] void badOption(const char* format, const char* detail) {
    std::fputs("dgpeek-vm: ", stderr);
    std::fprintf(stderr, format, detail);
    std::fputs("\n", stderr);
    std::fputs(kUsage, stderr);
    std::exit(kExitBadOption);
}

bool parseHexByte(const char* text, size_t length, uint8_t* value) {
    if (length == 0 || length > 2) {
        return false;
    }
    uint16_t result = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        uint16_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint16_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint16_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint16_t>(c - 'A' + 10);
        } else {
            return false;
        }
        result = static_cast<uint16_t>(result * 16 + digit);
    }
    *value = static_cast<uint8_t>(result);
    return true;
}

// One token of a KEYS list: a printable character, "ESC", or 0x followed by one or two hex digits.
bool parseKey(const char* token, size_t length, uint8_t* key) {
    if (length == 1 && token[0] >= 0x20 && token[0] <= 0x7E) {
        *key = static_cast<uint8_t>(token[0]);
        return true;
    }
    if (length == 3 && std::strncmp(token, "ESC", 3) == 0) {
        *key = kKeyEscape;
        return true;
    }
    if (length > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
        return parseHexByte(token + 2, length - 2, key);
    }
    return false;
}

void parseKeys(const char* option, const char* text, KeyList* list, size_t room) {
    list->keys.clear();
    if (text[0] == '\0') {
        return;
    }
    const char* token = text;
    while (true) {
        const char* comma = std::strchr(token, ',');
        size_t length = comma != nullptr ? static_cast<size_t>(comma - token) : std::strlen(token);
        uint8_t key;
        if (!parseKey(token, length, &key)) {
            char message[96];
            std::snprintf(message, sizeof message, "\"%.*s\" in %s", static_cast<int>(length),
                          token, option);
            badOption(
                "bad key %s: each key is one printable character, ESC or a code such as "
                "0x01",
                message);
        }
        if (list->keys.size() == room) {
            badOption("too many keys in %s", option);
        }
        list->keys.push_back(key);
        if (comma == nullptr) {
            return;
        }
        token = comma + 1;
    }
}

uint16_t parsePages(const char* text) {
    if (text[0] == '\0') {
        badOption("--ems-pages needs a number from 0 to 65535, not \"%s\"", text);
    }
    uint32_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || value > 65535) {
            badOption("--ems-pages needs a number from 0 to 65535, not \"%s\"", text);
        }
        value = value * 10 + static_cast<uint32_t>(*c - '0');
    }
    if (value > 65535) {
        badOption("--ems-pages needs a number from 0 to 65535, not \"%s\"", text);
    }
    return static_cast<uint16_t>(value);
}

void parseMachine(const char* text, MachineProfile* profile) {
    struct Name {
        const char* name;
        MachineKind kind;
    };
    static constexpr Name kNames[] = {
        {"pc9821", MachineKind::Pc9821},
        {"pc98-board", MachineKind::Pc98Board},
        {"pc98", MachineKind::Pc98},
        {"other", MachineKind::Other},
    };
    for (const Name& name : kNames) {
        if (std::strcmp(text, name.name) == 0) {
            profile->kind = name.kind;
            return;
        }
    }
    badOption("unknown machine \"%s\" (pc9821, pc98-board, pc98 or other)", text);
}

void parseExtmode(const char* text, MachineProfile* profile) {
    const char* comma = std::strchr(text, ',');
    if (comma == nullptr ||
        !parseHexByte(text, static_cast<size_t>(comma - text), &profile->extModeAl) ||
        !parseHexByte(comma + 1, std::strlen(comma + 1), &profile->extModeBh)) {
        badOption("--extmode needs AL,BH in hex, such as 08,11, not \"%s\"", text);
    }
}

RunnerOptions parseOptions(int argc, char** argv) {
    RunnerOptions options = {};
    options.profile.kind = MachineKind::Pc9821;
    int i = 1;
    for (; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--") == 0) {
            break;
        }
        if (std::strcmp(argument, "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        // --name value or --name=value.
        char name[32];
        const char* value = nullptr;
        const char* equals = std::strchr(argument, '=');
        size_t nameLength =
            equals != nullptr ? static_cast<size_t>(equals - argument) : std::strlen(argument);
        if (std::strncmp(argument, "--", 2) != 0 || nameLength >= sizeof name) {
            badOption("unknown option \"%s\" (the dgpeek arguments follow \"--\")", argument);
        }
        std::memcpy(name, argument, nameLength);
        name[nameLength] = '\0';
        if (std::strcmp(name, "--stale-handle") == 0) {
            if (equals != nullptr) {
                badOption("%s takes no value", name);
            }
            options.profile.staleHandle = true;
            continue;
        }
        static constexpr const char* kValued[] = {"--machine",   "--status-bit", "--extmode",
                                                  "--ems-pages", "--typeahead",  "--keys",
                                                  "--snapshot",  "--trace"};
        bool known = false;
        for (const char* valued : kValued) {
            known = known || std::strcmp(name, valued) == 0;
        }
        if (!known) {
            badOption("unknown option \"%s\"", name);
        }
        if (equals != nullptr) {
            value = equals + 1;
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            badOption("%s needs a value", name);
        }
        if (std::strcmp(name, "--machine") == 0) {
            parseMachine(value, &options.profile);
        } else if (std::strcmp(name, "--status-bit") == 0) {
            if (std::strcmp(value, "0") != 0 && std::strcmp(value, "1") != 0) {
                badOption("--status-bit is 0 or 1, not \"%s\"", value);
            }
            options.profile.statusBit = value[0] == '1';
        } else if (std::strcmp(name, "--extmode") == 0) {
            parseExtmode(value, &options.profile);
        } else if (std::strcmp(name, "--ems-pages") == 0) {
            options.profile.emsPages = parsePages(value);
        } else if (std::strcmp(name, "--typeahead") == 0) {
            parseKeys(name, value, &options.typeahead, kKeyboardBufferSize);
        } else if (std::strcmp(name, "--keys") == 0) {
            parseKeys(name, value, &options.script, SIZE_MAX);
        } else if (std::strcmp(name, "--snapshot") == 0) {
            if (value[0] == '\0') {
                badOption("%s needs a directory", name);
            }
            options.snapshotDir = value;
        } else {
            if (value[0] == '\0') {
                badOption("%s needs a file name", name);
            }
            options.traceFile = value;
        }
    }
    if (i == argc) {
        badOption("%s", "missing \"--\" before the dgpeek arguments");
    }
    options.programFirst = i + 1;
    options.programArgc = argc - options.programFirst;
    return options;
}

// Writes the screen as an 8-bit RGB PNG. False (with a message) when the file cannot be written.
bool writePng(const char* path, const uint8_t* rgb) {
    FILE* file = hostOpenFile(path, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "dgpeek-vm: cannot write %s: %s\n", path, std::strerror(errno));
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        std::fprintf(stderr, "dgpeek-vm: cannot write %s\n", path);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < kScreenHeight; ++y) {
        png_write_row(png, rgb + y * kScreenWidth * 3);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0) {
        std::fprintf(stderr, "dgpeek-vm: cannot write %s\n", path);
        return false;
    }
    return true;
}

bool writeRaw(const char* path, const uint8_t* indices) {
    FILE* file = hostOpenFile(path, "wb");
    bool ok = file != nullptr && std::fwrite(indices, 1, kScreenWidth * kScreenHeight, file) ==
                                     kScreenWidth * kScreenHeight;
    if (file != nullptr && std::fclose(file) != 0) {
        ok = false;
    }
    if (!ok) {
        std::fprintf(stderr, "dgpeek-vm: cannot write %s\n", path);
    }
    return ok;
}

// DIR/NAME.png, and DIR/NAME.raw where the screen holds palette indices.
void snapshot(const char* name) {
    char path[kPathMax];
    screenRgb(runner.rgb);
    std::snprintf(path, sizeof path, "%s/%s.png", runner.snapshotDir, name);
    writePng(path, runner.rgb);
    if (screenIndices(runner.indices)) {
        std::snprintf(path, sizeof path, "%s/%s.raw", runner.snapshotDir, name);
        writeRaw(path, runner.indices);
    }
}

void snapshotWait(uint32_t wait) {
    char name[16];
    std::snprintf(name, sizeof name, "wait-%03u", wait);
    snapshot(name);
}

// The way out, from the program's exit (or a signal): the final screen, the handles left, the
// trace closed.
void finishRun() {
    if (runner.finished) {
        return;
    }
    runner.finished = true;
    if (runner.snapshotDir != nullptr) {
        snapshot("final");
    }
    if (runner.trace != nullptr) {
        machineTraceHandles();
        traceStop();
        std::fclose(runner.trace);
        runner.trace = nullptr;
    }
}

void makeDirectory(const char* path) {
    std::error_code error;
    // UTF-8, as the host's command line gives it.
    std::filesystem::path directory(reinterpret_cast<const char8_t*>(path));
    if (std::filesystem::exists(directory, error)) {
        if (!std::filesystem::is_directory(directory, error)) {
            badOption("--snapshot: %s is not a directory", path);
        }
        return;
    }
    if (!std::filesystem::create_directory(directory, error)) {
        badOption("--snapshot: cannot create the directory %s", path);
    }
}

}  // namespace

int main(int argc, char** argv) {
    hostCommandLine(&argc, &argv);
    RunnerOptions options = parseOptions(argc, argv);
    if (options.snapshotDir != nullptr) {
        makeDirectory(options.snapshotDir);
    }
    FILE* trace = nullptr;
    if (options.traceFile != nullptr) {
        trace = hostOpenFile(options.traceFile, "wb");
        if (trace == nullptr) {
            badOption("--trace: cannot create %s", options.traceFile);
        }
    }

    machineStart(options.profile);
    for (uint8_t key : options.typeahead.keys) {
        keyboardType(key);
    }
    keyboardScript(options.script.keys.data(), static_cast<uint32_t>(options.script.keys.size()));
    runner.snapshotDir = options.snapshotDir;
    if (runner.snapshotDir != nullptr) {
        keyboardOnWait(snapshotWait);
    }
    runner.trace = trace;
    traceStart(trace);

    hostSetKeySource(keyboardPoll);
    hostAtExit(finishRun);

    // The program's own command line: its name in place of "--", then the arguments after it
    // (argv[argc] is the null pointer that ends it).
    static char programName[] = "dgpeek";
    char** programArgv = argv + options.programFirst - 1;
    programArgv[0] = programName;
    int status = hostLaunch(options.programArgc + 1, programArgv,
                            {dgpeekMain, kUsageText, "dgpeek " DGPEEK_VERSION});
    finishRun();
    return status;
}
