#include "driver/run.h"

#include <cstring>

#include "cache/cache.h"
#include "display/display.h"
#include "driver/batch.h"
#include "platform/dos.h"
#include "run/console.h"
#include "run/messages.h"
#include "run/state.h"
#include "run/text.h"

namespace {

struct OptionEntry {
    uint8_t key;
    enum : uint8_t { BeepOff, DisplayOff, KeyWaitOff } effect;
};

// Searched in this order; the option's second character is compared as an unsigned byte.
constexpr OptionEntry kOptions[] = {
    {'B', OptionEntry::BeepOff}, {'C', OptionEntry::DisplayOff}, {'K', OptionEntry::KeyWaitOff},
    {'b', OptionEntry::BeepOff}, {'c', OptionEntry::DisplayOff}, {'k', OptionEntry::KeyWaitOff},
};

[[noreturn]] void usage() {
    terminateRun(kUsageText, kExitUsage);
}

// An argument that begins with "-" is the option. One that begins with "/" is too, as on DOS,
// unless a further separator follows: on the host "/pics/*.dg2" is an absolute path.
bool isOption(const char* argument) {
    if (argument[0] == '-') {
        return true;
    }
    return argument[0] == '/' && std::strpbrk(argument + 1, "/\\") == nullptr;
}

void applyOption(const char* argument) {
    uint8_t key = static_cast<uint8_t>(argument[1]);
    for (const OptionEntry& entry : kOptions) {
        if (entry.key != key) {
            continue;
        }
        switch (entry.effect) {
            case OptionEntry::BeepOff:
                RunSettings.beep = false;
                break;
            case OptionEntry::DisplayOff:
                RunSettings.displayMode = DisplayNone;
                break;
            case OptionEntry::KeyWaitOff:
                RunSettings.keyWait = false;
                break;
        }
        return;
    }
    usage();
}

// True when text[index] is the second byte of a double-byte character.
bool isTrailByteAt(const char* text, uint32_t index) {
    for (uint32_t i = 0; i < index;) {
        if (sjisDoubleByteAt(text + i)) {
            if (i + 1 == index) {
                return true;
            }
            i += 2;
        } else {
            ++i;
        }
    }
    return false;
}

[[noreturn]] void noOutputDirectory() {
    terminateRun(kNoOutputDirText, kExitFatal);
}

// Turns the output directory argument into the prefix of OutputPath: ".\" without one, a bare
// drive "A:" as it stands, otherwise the directory with one "\" behind it once it is found.
void fixOutputDirectory(const char* argument) {
    if (argument == nullptr) {
        setOutputPrefix(".\\");
        return;
    }
    char prefix[kOutputPrefixMax + 1];
    uint32_t length = static_cast<uint32_t>(strnlen(argument, kOutputPrefixMax));
    if (length == 0 || length >= kOutputPrefixMax) {
        // An empty argument (an unset variable in a script) names no directory, and must not
        // become the root; a longer one leaves no room for the separator and a file name.
        noOutputDirectory();
    }
    std::memcpy(prefix, argument, length + 1);
    if (length > 0 && prefix[length - 1] == ':') {
        if (length != 2) {
            noOutputDirectory();
        }
        setOutputPrefix(prefix);
        return;
    }
    // One trailing separator goes; the second byte of a double-byte character is no separator.
    if (length > 0 && (prefix[length - 1] == '\\' || prefix[length - 1] == '/') &&
        !isTrailByteAt(prefix, length - 1)) {
        prefix[--length] = '\0';
    }
    // Empty now: the argument was "\" or "/", the root directory, which always exists. After a
    // drive and colon ("C:\") no test is made either.
    bool test = length > 0 && prefix[length - 1] != ':';
    if (test && dosFindFirst(prefix, kDosAttrDirectory, &SearchRecord) != 0) {
        noOutputDirectory();
    }
    prefix[length] = '\\';
    prefix[length + 1] = '\0';
    setOutputPrefix(prefix);
}

}  // namespace

int dgpeekMain(int argc, char** argv) {
    // The way out puts the display back, then releases the cache's handle.
    addShutdownStep(displayShutdown);
    addShutdownStep(cacheReleaseStale);
    cacheReleaseStale();
    consoleWrite(kBannerText);
    consoleWrite("\n");
    if (argc < 2) {
        usage();
    }
    int next = 1;
    if (isOption(argv[1])) {
        applyOption(argv[1]);
        next = 2;
        if (argc <= next) {
            usage();
        }
    }
    const char* pattern = argv[next];
    const char* outputDirectory = argc > next + 1 ? argv[next + 1] : nullptr;
    if (RunSettings.displayMode != DisplayNone) {
        RunSettings.displayMode = displayStart();
    }
    if (RunSettings.displayMode == DisplayNone) {
        RunSettings.keyWait = false;
        RunSettings.saveMode = SaveConvertOnly;
    }
    fixOutputDirectory(outputDirectory);
    processPattern(pattern);
    terminateRun(nullptr, kExitNormal);
}

void dgpeekReset() {
    runStateReset();
    pathsReset();
    batchReset();
    cacheReset();
    displayReset();
}
