// The host's own notes for people, on standard error: one table of texts for every host.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <dg2/dg2.h>

#include "platform/dos.h"
#include "platform/host/host.h"
#include "platform/host/internal.h"

namespace {

enum Note : uint8_t {
    kNoteCannotOpen,
    kNoteCannotCreate,
    kNoteCannotWrite,
    kNoteLeftOut,
    kNoteArgumentTooLong,
    kNoteArgumentsIgnored,
    kNoteNoMatch,
    kNoteCut,
};

// Every note, in printf form; each host fills in its own paths and the system's reasons.
constexpr const char* kNotes[] = {
    "cannot open %s: %s",
    "cannot create %s: %s",
    "cannot write %s: %s",
    "left out '%s': its name takes %u bytes in dgpeek, %u at most",
    "argument %d is longer than dgpeek takes (%u bytes in its form)",
    ("%d argument%s after the output directory %s ignored; quote a wildcard pattern so that "
     "dgpeek expands it: dgpeek -c 'samples/*.dg2' out"),
    "no file matches '%s'",
    "%s %s",  // the file's name and libdg2's words on it
};

// Writes prefixed one-line notes to standard error and reports a wildcard pattern that finds
// nothing. hostLaunch arms the watch before the program runs; the first search for that same
// pattern settles it, quoting the text as typed.
constexpr uint32_t kWatchRoom = 4097;

struct NoticeState {
    bool watching = false;
    char pattern[kWatchRoom] = {};  // the program's form
    char typed[kWatchRoom] = {};    // as typed
    // The note on the input file that is cut short, held until its report line has ended.
    char cutPath[kWatchRoom] = {};
    char cutText[DG2_DESCRIBE_SIZE] = {};
    // The path of the last open that failed: the cache tries a file twice before the run ends.
    char lastFailed[kWatchRoom] = {};
};

// The host paths of the files open for writing, for the note of a failed write.
constexpr uint32_t kNamedFiles = 16;
struct NamedFile {
    HostFile file = kNoFile;
    bool noted = false;  // a failure has been noted: one line per file
    char path[kWatchRoom] = {};
};
NamedFile gNamed[kNamedFiles];
NoticeState gNotice;

void copyText(char* to, const char* from) {
    // strncpy leaves a cut text without a terminator, so the last byte is set separately.
    std::strncpy(to, from, kWatchRoom - 1);
    to[kWatchRoom - 1] = '\0';
}

}  // namespace

namespace {

void writeNotice(const char* format, va_list arguments) {
    char line[2 * kWatchRoom + 256];
    int used = std::snprintf(line, sizeof line, "dgpeek: ");
    int length = std::vsnprintf(line + used, sizeof line - used - 1, format, arguments);
    if (length < 0) {
        return;
    }
    int room = static_cast<int>(sizeof line) - used - 2;
    used += length < room ? length : room;
    line[used++] = '\n';
    std::fwrite(line, 1, static_cast<size_t>(used), stderr);  // unbuffered: one write
    std::fflush(stderr);
}

// which is an int: the argument before ... must be one that no promotion changes.
void note(int which, ...) {
    va_list arguments;
    va_start(arguments, which);
    writeNotice(kNotes[which], arguments);
    va_end(arguments);
}

}  // namespace

void hostNotice(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    writeNotice(format, arguments);
    va_end(arguments);
}

void noteCannot(FileVerb verb, const char* path, const char* reason) {
    Note which = verb == FileVerb::Open     ? kNoteCannotOpen
                 : verb == FileVerb::Create ? kNoteCannotCreate
                                            : kNoteCannotWrite;
    note(which, path, reason);
}

void fileNoteOpenFailed(uint8_t access, const char* path, const char* reason) {
    if (std::strcmp(path, gNotice.lastFailed) != 0) {
        copyText(gNotice.lastFailed, path);
        noteCannot((access & kFileCreate) != 0 ? FileVerb::Create : FileVerb::Open, path, reason);
    }
}

namespace {

NamedFile* namedOf(HostFile file) {
    for (NamedFile& named : gNamed) {
        if (named.file == file) {
            return &named;
        }
    }
    return nullptr;
}

}  // namespace

void fileNoteOpened(HostFile file, uint8_t access, const char* path) {
    if ((access & kFileWrite) == 0 || file == kNoFile) {
        return;
    }
    if (NamedFile* free = namedOf(kNoFile)) {
        free->file = file;
        free->noted = false;
        copyText(free->path, path);
    }
}

void fileNoteWriteFailed(HostFile file, const char* reason) {
    NamedFile* named = namedOf(file);
    if (named != nullptr && !named->noted) {
        named->noted = true;
        noteCannot(FileVerb::Write, named->path, reason);
    }
}

void fileNoteClosed(HostFile file) {
    if (NamedFile* named = namedOf(file)) {
        named->file = kNoFile;
    }
}

void noteLeftOut(const char* path, uint32_t programLength) {
    note(kNoteLeftOut, path, programLength, kDosNameSize - 1);
}

void noteArgumentTooLong(int index, uint32_t room) {
    note(kNoteArgumentTooLong, index, room);
}

void noteArgumentsIgnored(int count) {
    note(kNoteArgumentsIgnored, count, count == 1 ? "" : "s", count == 1 ? "was" : "were");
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
        note(kNoteNoMatch, gNotice.typed);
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
    note(kNoteCut, gNotice.cutPath, gNotice.cutText);
    gNotice.cutText[0] = '\0';
}

void noticeReset() {
    gNotice = NoticeState{};
    for (NamedFile& named : gNamed) {
        named = NamedFile{};
    }
}
