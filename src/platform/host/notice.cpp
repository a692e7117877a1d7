// The host's own notes for people, on standard error, on every host.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <dg2/dg2.h>

#include "platform/dos.h"
#include "platform/host/host.h"
#include "platform/host/internal.h"

namespace {

constexpr uint32_t kWatchRoom = 4097;

struct NoticeState {
    bool watching = false;
    char pattern[kWatchRoom] = {};  // the program's form
    char typed[kWatchRoom] = {};    // as typed
    // The note on the input file that is cut short, held until its report line has ended.
    char cutPath[kWatchRoom] = {};
    char cutText[DG2_DESCRIBE_SIZE] = {};
};
NoticeState gNotice;

void copyText(char* to, const char* from) {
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
    gNotice.watching = false;
    if (result != 0) {
        hostNotice("no file matches '%s'", gNotice.typed);
    }
}

void noticeInputOpened(const char* hostPath, HostFile file) {
    if (gNotice.cutText[0] != '\0') {
        if (std::strcmp(gNotice.cutPath, hostPath) == 0) {
            return;  // the same file again (the cache loads it, then reads it)
        }
        noticeRelease();
    }
    uint8_t head[DG2_HEADER_SIZE];
    int64_t got = fileRead(file, head, sizeof head, 0);
    int64_t size = fileSize(file);
    dg2_info info;
    if (got < 0 || size < 0 ||
        dg2_inspect_header(head, static_cast<size_t>(got), static_cast<uint64_t>(size), hostPath,
                           &info) != DG2_OK ||
        info.missing == 0) {
        return;
    }
    dg2_describe(&info, DG2_OK, 0, gNotice.cutText, sizeof gNotice.cutText);
    copyText(gNotice.cutPath, hostPath);
}

void noticeRelease() {
    if (gNotice.cutText[0] == '\0') {
        return;
    }
    hostConsoleFlush();  // the report line first, where both streams go to one file
    hostNotice("%s %s", gNotice.cutPath, gNotice.cutText);
    gNotice.cutText[0] = '\0';
}

void noticeReset() {
    gNotice = NoticeState{};
}
