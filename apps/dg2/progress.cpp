/*
 * Draws a batch's progress on one terminal line and wipes it off again. update holds back draws
 * that come too early or too soon after the last, has render build the text and writes it over the
 * old bar. A mutex guards two flags shared by all Progress objects: whether a bar is on the screen
 * and whether drawing has ended for good. An object's own fields are outside that lock, so calls
 * to its update and clear must not overlap.
 */
#include "progress.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "messages.h"
#include "system.h"

namespace dg2app {
namespace {

constexpr auto kDelay = std::chrono::seconds(1);
// A test switch: DG2_PROGRESS_AT_ONCE set shows the bar from the first file on, so that a test
// sees it (or sees it is never drawn) without waiting out the delay.
std::chrono::steady_clock::duration barDelay() {
    const char* atOnce = std::getenv("DG2_PROGRESS_AT_ONCE");
    bool now = atOnce != nullptr && atOnce[0] != '\0';
    return now ? std::chrono::steady_clock::duration::zero()
               : std::chrono::duration_cast<std::chrono::steady_clock::duration>(kDelay);
}
constexpr auto kInterval = std::chrono::milliseconds(100);

// Whether a bar is on the screen, for the interrupt's cleanup; after that, none is drawn.
std::mutex gScreenMutex;
bool gOnScreen = false;
bool gEnded = false;

unsigned barColumns() {
    unsigned columns = terminalColumns();
    // A width below 20, 0 included, is taken as 80.
    return columns >= 20 ? columns : 80;
}

std::string clockText(double seconds) {
    // Adding a half rounds to the nearest second: 59.6 gives "1:00", and 3725 gives "1:02:05".
    auto total = static_cast<unsigned long>(seconds + 0.5);
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lu:%02lu:%02lu", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lu:%02lu", total / 60, total % 60);
    }
    return text;
}

}  // namespace

Progress::Progress(bool enabled, size_t files, uint64_t bytes)
    : enabled_(enabled), files_(files), bytes_(bytes), start_(Clock::now()) {}

std::string Progress::render(size_t done, size_t files, uint64_t doneBytes, uint64_t bytes,
                             double seconds, unsigned columns) {
    double rate = seconds > 0 ? doneBytes / seconds : 0;
    char counts[96];
    std::snprintf(counts, sizeof counts, " %zu/%zu files  %.1f MB/s", done, files, rate / 1e6);
    std::string tail = counts;
    // Time left from the bytes still to read, or from the files when sizes are unknown.
    double left = -1;
    // With 25 of 100 MB done in 30 seconds, 30 * 75 / 25 leaves 90, shown as "1:30". The last test
    // keeps the unsigned subtraction from wrapping when more was read than expected.
    if (bytes > 0 && doneBytes > 0 && doneBytes <= bytes) {
        left = seconds * (bytes - doneBytes) / doneBytes;
    } else if (done > 0) {
        left = seconds * (files - done) / done;
    }
    tail += left >= 0 ? "  " + clockText(left) + " left" : "  --:-- left";
    double fraction = files > 0 ? static_cast<double>(done) / files : 1;
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%% ", static_cast<int>(fraction * 100));
    std::string line = percent;
    // One column stays free so that the terminal does not wrap, and two go to the brackets. At 80
    // columns with 5 characters of percentage and 33 of tail, the bar gets 39; a quarter done
    // fills 9. Below 10 the bar is left out and the text stays.
    int barWidth = static_cast<int>(columns) - 1 - static_cast<int>(line.size() + tail.size()) - 2;
    if (barWidth >= 10) {
        barWidth = barWidth > 40 ? 40 : barWidth;
        int filled = static_cast<int>(fraction * barWidth);
        line += '[';
        line.append(filled, '#');
        line.append(barWidth - filled, '.');
        line += ']';
    }
    line += tail;
    // columns must be at least 1, or columns - 1 wraps; barColumns gives 20 or more.
    if (line.size() >= columns) {
        line.resize(columns - 1);
    }
    return line;
}

void Progress::update(size_t files, uint64_t bytes) {
    if (!enabled_) {
        return;
    }
    Clock::time_point now = Clock::now();
    // Read at the first enabled update and kept for the whole process.
    static const auto delay = barDelay();
    // After clear, drawn_ is false, so the next update redraws without waiting for the interval.
    if (now - start_ < delay || (drawn_ && now - lastDraw_ < kInterval)) {
        return;
    }
    lastDraw_ = now;
    drawn_ = true;
    double seconds = std::chrono::duration<double>(now - start_).count();
    std::string bar = "\r";
    bar += render(files, files_, bytes, bytes_, seconds, barColumns());
    // Erases to the end of the line, where a longer earlier bar would show through.
    bar += "\x1b[K";
    std::lock_guard<std::mutex> lock(gScreenMutex);
    if (!gEnded) {
        printStderr(bar);
        gOnScreen = true;
    }
}

void Progress::clear() {
    if (drawn_) {
        std::lock_guard<std::mutex> lock(gScreenMutex);
        // After clearForExit the line may hold other output, which this would erase.
        if (!gEnded) {
            printStderr("\r\x1b[K");
            gOnScreen = false;
        }
        drawn_ = false;
    }
}

void Progress::clearForExit() {
    std::lock_guard<std::mutex> lock(gScreenMutex);
    if (gOnScreen) {
        printStderr("\r\x1b[K");
        gOnScreen = false;
    }
    // Set under the same lock as the wipe, so an update on another thread either drew before it or
    // draws nothing.
    gEnded = true;
}

}  // namespace dg2app
