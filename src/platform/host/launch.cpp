// The host launcher: the command line into the program's form, the host's start, the notes for
// people on standard error, the program's run.
#include "platform/host/launch.h"

#include <cstdio>
#include <cstring>

#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/host/names.h"

namespace {

// The program looks at its name, an option, the pattern and the output directory.
constexpr int kArguments = 4;
// The program's path room: it refuses a pattern or a directory of this many bytes or more.
constexpr uint32_t kArgumentRoom = 4096;

struct LaunchState {
    char text[kArguments][kArgumentRoom + 1];
    char* argv[kArguments + 1];
};
LaunchState gLaunch;

constexpr char kHostNotes[] =
    "\n"
    "On this system:\n"
#ifdef _WIN32
    "  No quoting is needed in cmd or PowerShell: dgpeek expands * and ? itself.\n"
    "    dgpeek -c samples\\*.dg2 out\n"
#else
    "  Quote a wildcard pattern so that dgpeek expands it, not the shell:\n"
    "    dgpeek -c 'samples/*.dg2' out\n"
#endif
    "  Any name a directory holds is found and shown as it is; the BMP file takes the same name\n"
    "  with .bmp. A file or directory not found as typed is looked up without regard to letter\n"
    "  case.\n"
    "  Pictures show in a window when a graphical display is reachable (DISPLAY or\n"
    "  WAYLAND_DISPLAY); keys count there and in the terminal, and closing the window is ESC.\n"
    "  A file dropped on the window is shown next, as if it had been named.\n"
    "  Without a display every file is converted, as with -c.\n"
    "  Exit status: 0 when the run went through or ESC ended it, 1 when a file or the output\n"
    "  directory failed, 2 for a command line not understood.\n"
    "  Notes from dgpeek itself go to standard error, prefixed \"dgpeek: \".\n"
    "  dgpeek-vm runs the same program on a virtual PC-98, with scripted keys and screen\n"
    "  snapshots: dgpeek-vm --help.\n";

// Through the console's destination: a Windows console window shows UTF-8 only that way.
void writeStandardOutput(const char* text, size_t length) {
    consoleOut(text, length);
}

// The program's Shift_JIS text as UTF-8 with plain line feeds.
void printProgramText(const char* text) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    uint32_t length = static_cast<uint32_t>(std::strlen(text));
    for (uint32_t i = 0; i < length;) {
        ProgramChar c = readProgramChar(hostCp932(), bytes + i, length - i);
        uint8_t out[4];
        uint32_t outLength = c.kind == ProgramChar::CodePoint ? utf8Encode(c.value, out) : 0;
        writeStandardOutput(reinterpret_cast<const char*>(out), outLength);
        i += c.length > 0 ? c.length : 1;
    }
}

// As the program takes it: "-" first, or "/" with no further separator ("/pics/*.dg2" is a path).
bool isOption(const char* argument) {
    return argument[0] == '-' ||
           (argument[0] == '/' && std::strpbrk(argument + 1, "/\\") == nullptr);
}

}  // namespace

int hostLaunch(int argc, char** argv, const HostProgram& program) {
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        printProgramText(program.usage);
        writeStandardOutput(kHostNotes, sizeof kHostNotes - 1);
        std::fflush(stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", program.version);
        std::fflush(stdout);
        return 0;
    }
    hostStart();
    int programArgc = argc < kArguments ? argc : kArguments;
    for (int i = 0; i < programArgc; ++i) {
        char* text = gLaunch.text[i];
        if (hostArgumentToProgram(argv[i], text, kArgumentRoom) < 0) {
            // Longer than any path the program takes: handed over at a length it refuses, its
            // first bytes kept for an option.
            std::strncpy(text, argv[i], kArgumentRoom);
            text[kArgumentRoom] = '\0';
            size_t kept = std::strlen(text);
            std::memset(text + kept, '.', kArgumentRoom - kept);
            noteArgumentTooLong(i, kArgumentRoom - 1);
        }
        gLaunch.argv[i] = text;
    }
    gLaunch.argv[programArgc] = nullptr;
    int patternAt = argc >= 2 && isOption(argv[1]) ? 2 : 1;
    if (patternAt < programArgc) {
        noticeWatchPattern(gLaunch.argv[patternAt], argv[patternAt]);
    }
    int ignored = argc - (patternAt + 2);
    if (ignored > 0) {
        noteArgumentsIgnored(ignored);
    }
    int status = program.main(programArgc, gLaunch.argv);
    hostShutdown();
    return status;
}
