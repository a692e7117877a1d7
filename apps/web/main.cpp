// dgpeek in the browser: the program on a virtual PC-9821 with the 256-colour graphics, whose
// monitor is the page's canvas and whose keyboard is the page's. The page puts the chosen files
// into /in of the in-memory file system and calls webRun; the run views /in/*.* in name order
// and saves into /out, from where the page downloads each saved file.
//
// The program waits for a key by polling. The key source below lets the browser run while it
// waits: the third empty poll in a row with nothing done in between, on the machine or through
// the host (a file, directory or console call), and every one after it, sleeps through ASYNCIFY
// (the program's stack is put aside and the page's events run). The program's wait looks once
// for ESC, drains the buffer until a poll finds it empty, beeps and polls until a key comes: so
// the sleeps begin in that last loop, after the beep, and a run that only glances at the keyboard
// between files never sleeps. Before the first sleep of a wait the screen goes to the canvas,
// the saved files are handed to the page and the page learns that the program waits. Drawing a
// picture never sleeps: it takes well under a frame, and the canvas shows the whole picture at
// the wait.
//
// A run ends through the program's exit, which in the browser unwinds the run's stack as a
// JavaScript exception that the page catches; webRun starts every run afresh.
#include <emscripten.h>

#include <cstdint>
#include <cstring>

#include "driver/run.h"
#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/host/launch.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/machine/monitor.h"
#include "platform/machine/screen.h"
#include "platform/machine/trace.h"
#include "platform/web/page.h"
#include "run/messages.h"

namespace {

// How long a waiting poll sleeps: short enough that a key goes through at once, long enough that
// a wait costs the page nothing.
constexpr int kWaitSleepMs = 8;
constexpr uint32_t kQuietPollsOfAWait = 3;

struct WebState {
    uint32_t quietPolls;     // empty polls in a row, nothing done in between
    uint32_t machineAtPoll;  // traceActivity() at the last poll
    uint32_t hostAtPoll;     // hostActivity then
    bool waiting;            // asleep in a wait since the last key
    uint8_t rgba[kScreenWidth * kScreenHeight * 4];
};
WebState web;

void present() {
    const uint8_t* from = monitorScreen();
    uint8_t* to = web.rgba;
    for (uint32_t i = 0; i < uint32_t{kScreenWidth} * kScreenHeight; ++i) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        to[3] = 255;
        from += 3;
        to += 4;
    }
    pageDraw(web.rgba, kScreenWidth, kScreenHeight);
    monitorShown();
}

// The page's keys go into the machine's keyboard buffer; what it cannot take stays with the page.
void takePageKeys() {
    monitorTypeKeys(pageNextKey);
}

int16_t pollKeys() {
    takePageKeys();
    int16_t key = keyboardPoll();
    if (key >= 0) {
        web.quietPolls = 0;
        if (web.waiting) {
            web.waiting = false;
            pageState(kPageRunning);
        }
        return key;
    }
    bool quiet = traceActivity() == web.machineAtPoll && hostActivity == web.hostAtPoll;
    web.quietPolls = quiet ? web.quietPolls + 1 : 1;
    if (web.quietPolls >= kQuietPollsOfAWait) {
        if (!web.waiting) {
            web.waiting = true;
            if (monitorChanged()) {
                present();
            }
            pageDeliverSaved();
            pageState(kPageWaiting);
        }
        emscripten_sleep(kWaitSleepMs);
        takePageKeys();
    }
    web.machineAtPoll = traceActivity();
    web.hostAtPoll = hostActivity;
    return -1;
}

bool displayProbe() {
    return true;
}

// At the program's exit: the last screen (the text screen once the program has put the display
// back), the files saved since the last wait, and the run's end for the page.
void finishRun() {
    present();
    pageDeliverSaved();
    pageState(kPageDone);
}

}  // namespace

// Runs the program over the files in /in, saving into /out, through the hosts' one launcher (the
// names in /in reach the program by the same rule as on Linux). beep 0 passes the option that
// turns the beep off. Returns only through the program's exit (see above).
extern "C" EMSCRIPTEN_KEEPALIVE int webRun(int beep) {
    hostReset();
    dgpeekReset();
    web = WebState{};
    MachineProfile profile;
    profile.kind = MachineKind::Pc9821;
    profile.emsPages = 2048;
    profile.detectProbe = displayProbe;
    machineStart(profile);
    hostSetKeySource(pollKeys);
    hostAtExit(finishRun);
    pageState(kPageRunning);

    static char name[] = "dgpeek";
    static char noBeep[] = "-b";
    static char pattern[] = "/in/*.*";
    static char output[] = "/out";
    char* withBeep[] = {name, pattern, output, nullptr};
    char* withoutBeep[] = {name, noBeep, pattern, output, nullptr};
    const HostProgram program = {dgpeekMain, kUsageText, "dgpeek " DGPEEK_VERSION};
    return beep != 0 ? hostLaunch(3, withBeep, program) : hostLaunch(4, withoutBeep, program);
}
