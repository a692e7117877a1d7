// The host's own notes for people, on standard error, on every host.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/dos.h"
#include "platform/host/host.h"
#include "platform/host/internal.h"

namespace {

// Writes prefixed one-line notes to standard error and reports a wildcard pattern that finds
// nothing. hostLaunch arms the watch before the program runs; the first search for that same
// pattern settles it, quoting the text as typed.
constexpr uint32_t kWatchRoom = 4097;

struct NoticeState {
    bool watching = false;
    char pattern[kWatchRoom] = {};  // the program's form
    char typed[kWatchRoom] = {};    // as typed
};
NoticeState gNotice;

void copyText(char* to, const char* from) {
    // strncpy leaves a cut text without a terminator, so the last byte is set separately.
    std::strncpy(to, from, kWatchRoom - 1);
    to[kWatchRoom - 1] = '\0';
}

}  // namespace

void hostNotice(const char* format, ...) {
    char line[2 * kWatchRoom + 256];
    int used = std::snprintf(line, sizeof line, "dgpeek: ");
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(line + used, sizeof line - used - 1, format, arguments);
    va_end(arguments);
    if (length < 0) {
        return;
    }
    // vsnprintf returns the uncut length, so it is capped at what was stored: 8450 - 8 - 2 = 8440
    // characters, leaving space for the line feed.
    int room = static_cast<int>(sizeof line) - used - 2;
    used += length < room ? length : room;
    line[used++] = '\n';
    std::fwrite(line, 1, static_cast<size_t>(used), stderr);  // unbuffered: one write
    std::fflush(stderr);
}

void noticeWatchPattern(const char* programPattern, const char* hostText) {
    copyText(gNotice.pattern, programPattern);
    copyText(gNotice.typed, hostText);
    gNotice.watching = true;
}

void noticeSearched(const char* pattern, uint8_t attributes, int16_t result) {
    if (!gNotice.watching || pattern == nullptr || (attributes & kDosAttrDirectory) != 0 ||
        std::strcmp(pattern, gNotice.pattern) != 0) {
        return;
    }
    // Disarmed whatever the result, so a later failing search for the pattern stays silent.
    gNotice.watching = false;
    if (result != 0) {
        hostNotice("no file matches '%s'", gNotice.typed);
    }
}

void noticeReset() {
    gNotice = NoticeState{};
}
