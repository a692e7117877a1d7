// dgpeek on the host. Where the host has a graphical display, the program runs on a virtual
// PC-9821 with the 256-colour graphics whose monitor is a window on that display; elsewhere the
// machine reports itself as no PC-98, so every run converts. Either way an expanded-memory manager
// of 2,048 pages (32 MB) is installed. The host launcher turns the shell's arguments into the
// program's Shift_JIS, as dgpeek-vm's runs do.
//
// The display is looked for only when the program asks what machine it runs on, at its display
// start (which -c skips). When the window opens there:
// - it shows the machine's monitor every kFrameNs while the machine is busy (the picture builds up
//   from the top as its rows are drawn), and at each key poll that finds no key after the screen
//   may have changed, so that every wait shows the whole picture;
// - keys typed into it go into the machine's keyboard buffer, which the key poll reads before the
//   terminal (or standard input); closing it counts as ESC;
// - its title names the file whose report line is open (as typed), its place among the
//   pattern's matches and the keys, and where S last saved;
// - it closes at the run's end through an exit hook, so the signals close it too;
// - a file dropped on it is shown next, in a run of its own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifdef _WIN32
#include <windows.h>

#include <string>

#include "platform/system/wide.h"
#else
#include <unistd.h>
#endif

#include "driver/batch.h"
#include "driver/run.h"
#include "platform/dos.h"
#include "platform/host/host.h"
#include "platform/host/launch.h"
#include "platform/host/names.h"
#include "platform/host/window.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/machine/monitor.h"
#include "platform/machine/screen.h"
#include "platform/machine/trace.h"
#include "run/messages.h"
#include "run/paths.h"

namespace {

constexpr int64_t kFrameNs = 16000000;
constexpr char kTitlePrefix[] = "dgpeek";

struct ViewerState {
    int64_t shownAt;  // when the last frame was shown (monotonic, ns)
    bool closing;     // the window was closed: the polls answer ESC, no key, ESC, ...
    bool escapeNext;
};
ViewerState viewer = {};

// The window's title: the file shown as its path was typed, its place among the pattern's
// matches, and the keys; after a save, where it went, until the file after the saved one ends:
//   "samples/bars.dg2 (2 of 4) - S: save, Esc: end, any key: next"
//   "samples/card.dg2 (3 of 4) - saved out/bars.bmp - S: save, Esc: end, any key: next"
struct TitleState {
    char fileKey[kPathSize + 2 * kDosNameSize];  // the program's path the title was made for
    char hostPath[kHostPathSize];
    char saved[kHostPathSize];  // the host path of the last BMP file written, or ""
    uint32_t savedAge;          // files begun since it was written
    bool changed;               // made again at the next frame
    char text[2 * kHostPathSize + 128];
};
TitleState title = {};

int64_t monotonicNs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// The file whose report line is open, by the program's PathParts (which the line prints from).
void titleFile(char* out, size_t size) {
    std::snprintf(out, size, "%s%s%s%s", PathParts.drive, PathParts.dir, PathParts.name,
                  PathParts.ext);
}

// The hook at the close of a written file: the program writes only its BMP files, at OutputPath.
void titleNoteSaved() {
    char host[kHostPathSize];
    if (!hostPathFromProgram(OutputPath, host, sizeof host)) {
        return;
    }
    // The current directory's prefix (the program's ".\" where no directory was given) says
    // nothing to the user.
    const char* shown = host;
    if ((shown[0] == '.' && (shown[1] == '/' || shown[1] == '\\'))) {
        shown += 2;
    }
    std::snprintf(title.saved, sizeof title.saved, "%s", shown);
    title.savedAge = 0;
    title.changed = true;
}

void updateTitle() {
    char key[sizeof title.fileKey];
    titleFile(key, sizeof key);
    if (std::strcmp(key, title.fileKey) != 0) {
        std::memcpy(title.fileKey, key, sizeof key);
        if (title.saved[0] != '\0' && ++title.savedAge > 1) {
            title.saved[0] = '\0';
        }
        if (!hostPathFromProgram(key, title.hostPath, sizeof title.hostPath)) {
            std::snprintf(title.hostPath, sizeof title.hostPath, "%s%s", PathParts.name,
                          PathParts.ext);
        }
        title.changed = true;
    }
    if (!title.changed) {
        return;
    }
    title.changed = false;
    if (PathParts.name[0] == '\0' && PathParts.ext[0] == '\0') {
        std::snprintf(title.text, sizeof title.text, "%s", kTitlePrefix);
        windowSetTitle(title.text);
        return;
    }
    char place[48] = "";
    uint32_t at = 0;
    uint32_t count = 0;
    if (hostSearchPlace(&SearchRecord, &at, &count)) {
        std::snprintf(place, sizeof place, " (%u of %u)", static_cast<unsigned>(at),
                      static_cast<unsigned>(count));
    }
    char saved[sizeof title.saved + 16] = "";
    if (title.saved[0] != '\0') {
        std::snprintf(saved, sizeof saved, "saved %s - ", title.saved);
    }
    std::snprintf(title.text, sizeof title.text, "%s%s - %sS: save, Esc: end, any key: next",
                  title.hostPath, place, saved);
    windowSetTitle(title.text);
}

// The window opens with the first frame that shows a picture: a file's report line is open and
// the screen is on. A run that ends before (no match, no output directory) never shows one.
void showFrame() {
    const uint8_t* rgb = monitorScreen();
    if (!windowIsOpen()) {
        if (PathParts.name[0] == '\0' && PathParts.ext[0] == '\0') {
            return;
        }
        if (!screenShown() || !windowOpen(kTitlePrefix)) {
            return;
        }
    }
    updateTitle();
    windowPresent(rgb);
    monitorShown();
    viewer.shownAt = monotonicNs();
}

// ---- A file dropped on the window ---------------------------------------------------------------
// It is shown next, as if it had been named: the run ends as at ESC, and once the window is
// closed dgpeek starts again on that file, with the same option and output directory.

struct DropState {
    int argc;  // the host's command line (hostCommandLine's)
    char** argv;
    char path[kHostPathSize];  // the file dropped, or ""
};
DropState drop = {};

// As the launcher takes its arguments: "-" first, or "/" with no further separator.
bool isOptionArgument(const char* argument) {
    return argument[0] == '-' ||
           (argument[0] == '/' && std::strpbrk(argument + 1, "/\\") == nullptr);
}

#ifdef _WIN32
// Windows has no exec: the new run is a child whose end (and status) ends this process.
void startAgain(char** args) {
    std::wstring line;
    for (char** arg = args; *arg != nullptr; ++arg) {
        std::wstring wide;
        wideFromUtf8(*arg, std::strlen(*arg), &wide);
        // Quoted, with the backslashes before a quote (or the closing one) doubled.
        line += arg == args ? L"\"" : L" \"";
        size_t slashes = 0;
        for (wchar_t c : wide) {
            if (c == L'\\') {
                ++slashes;
            } else {
                line.append(c == L'"' ? slashes + 1 : 0, L'\\');
                slashes = 0;
            }
            line += c;
        }
        line.append(slashes, L'\\');
        line += L'"';
    }
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    if (!CreateProcessW(self, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &child)) {
        return;
    }
    CloseHandle(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    ExitProcess(status);
}
#else
void startAgain(char** args) {
    execv("/proc/self/exe", args);
    execvp(args[0], args);
}
#endif

// The last shutdown hook (registered before the window's): the run again on the dropped file.
void runDropped() {
    if (drop.path[0] == '\0' || drop.argc < 1) {
        return;
    }
    char* args[5];
    int n = 0;
    args[n++] = drop.argv[0];
    int patternAt = 1;
    if (drop.argc >= 2 && isOptionArgument(drop.argv[1])) {
        args[n++] = drop.argv[1];
        patternAt = 2;
    }
    args[n++] = drop.path;
    if (patternAt + 1 < drop.argc) {
        args[n++] = drop.argv[patternAt + 1];
    }
    args[n] = nullptr;
    std::fflush(nullptr);
    startAgain(args);
}

void takeWindowKeys() {
    windowPump();
    monitorTypeKeys([]() -> int { return windowNextKey(); });
    if (const char* dropped = windowTakeDrop()) {
        if (drop.path[0] == '\0') {
            std::snprintf(drop.path, sizeof drop.path, "%s", dropped);
        }
        viewer.closing = true;
    }
    if (windowCloseRequested()) {
        viewer.closing = true;
    }
}

// While the machine is busy: a frame when kFrameNs have passed since the last.
void onActivity() {
    if (monotonicNs() - viewer.shownAt >= kFrameNs) {
        showFrame();
        takeWindowKeys();
    }
}

int16_t pollKeys();

// The terminal's (or standard input's) next key, through the host's own key poll: it reads the
// terminal whenever no key source is set.
int16_t pollTerminal() {
    hostSetKeySource(nullptr);
    int16_t key = dosDirectConsoleInput();
    hostSetKeySource(pollKeys);
    return key;
}

// The key source of the program's key poll: the window's keys (through the keyboard buffer), then
// the terminal's. A closed window answers ESC at every other poll: the first poll of the program's
// key wait ends the run, and should a drain of the buffer take the ESC, the drain still ends and
// the wait's next poll finds ESC again.
int16_t pollKeys() {
    takeWindowKeys();
    if (viewer.closing) {
        viewer.escapeNext = !viewer.escapeNext;
        return viewer.escapeNext ? kKeyEscape : -1;
    }
    int16_t key = keyboardPoll();
    if (key < 0) {
        key = pollTerminal();
    }
    if (key < 0 && monitorChanged()) {
        showFrame();
    }
    return key;
}

// The machine detection's probe: whether a window can open; when it can, the window becomes the
// machine's monitor and keyboard (it opens at the first picture). A display that is set but
// gives no window is said in one line.
bool openViewer() {
    if (!windowAvailable()) {
        const char* reason = windowUnavailableReason();
        if (reason[0] != '\0') {
            const char* display = std::getenv("DISPLAY");
            const char* wayland = std::getenv("WAYLAND_DISPLAY");
            bool x = display != nullptr && display[0] != '\0';
            hostNotice("no window on %s%s (%s); converting",
                       x ? "DISPLAY=" : "WAYLAND_DISPLAY=", x ? display : wayland, reason);
        }
        return false;
    }
    hostAtExit(runDropped);
    hostAtExit(windowClose);
    hostSetWrittenHook(titleNoteSaved);
    hostSetKeySource(pollKeys);
    traceOnActivity(onActivity);
    monitorShown();
    viewer.shownAt = monotonicNs();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    hostCommandLine(&argc, &argv);
    drop.argc = argc;
    drop.argv = argv;
    MachineProfile profile;
    profile.kind = MachineKind::Pc9821;
    profile.emsPages = 2048;
    profile.detectProbe = openViewer;
    machineStart(profile);
    return hostLaunch(argc, argv, {dgpeekMain, kUsageText, "dgpeek " DGPEEK_VERSION});
}
