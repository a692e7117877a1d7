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
// - its title names the file whose report line is open;
// - it closes at the run's end through an exit hook, so the signals close it too.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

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

namespace {

constexpr int64_t kFrameNs = 16000000;
constexpr char kTitlePrefix[] = "dgpeek";

struct ViewerState {
    int64_t shownAt;  // when the last frame was shown (monotonic, ns)
    bool closing;     // the window was closed: the polls answer ESC, no key, ESC, ...
    bool escapeNext;
    char titleName[2 * kDosNameSize];  // the program's name + extension the title was made for
    char programPath[kPathSize + 2 * kDosNameSize];
    char hostPath[kHostPathSize];
    char title[kHostPathSize + sizeof kTitlePrefix + 3];
};
ViewerState viewer = {};

int64_t monotonicNs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// "dgpeek - NAME" with the host's name of the file whose report line is open (the program's
// PathParts, which the report line prints from), "dgpeek" before the first file. Made again only
// when the name changes.
void updateTitle() {
    char name[sizeof viewer.titleName];
    std::snprintf(name, sizeof name, "%s%s", PathParts.name, PathParts.ext);
    if (std::strcmp(name, viewer.titleName) == 0) {
        return;
    }
    std::memcpy(viewer.titleName, name, sizeof name);
    std::snprintf(viewer.programPath, sizeof viewer.programPath, "%s%s", PathParts.dir, name);
    const char* shown = name;
    if (hostPathFromProgram(viewer.programPath, viewer.hostPath, sizeof viewer.hostPath)) {
        const char* slash = std::strrchr(viewer.hostPath, '/');
        shown = slash != nullptr ? slash + 1 : viewer.hostPath;
    }
    if (name[0] == '\0') {
        std::snprintf(viewer.title, sizeof viewer.title, "%s", kTitlePrefix);
    } else {
        std::snprintf(viewer.title, sizeof viewer.title, "%s - %s", kTitlePrefix, shown);
    }
    windowSetTitle(viewer.title);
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

void takeWindowKeys() {
    windowPump();
    monitorTypeKeys([]() -> int { return windowNextKey(); });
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
    hostAtExit(windowClose);
    hostSetKeySource(pollKeys);
    traceOnActivity(onActivity);
    monitorShown();
    viewer.shownAt = monotonicNs();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    hostCommandLine(&argc, &argv);
    MachineProfile profile;
    profile.kind = MachineKind::Pc9821;
    profile.emsPages = 2048;
    profile.detectProbe = openViewer;
    machineStart(profile);
    return hostLaunch(argc, argv, {dgpeekMain, kUsageText, "dgpeek " DGPEEK_VERSION});
}
