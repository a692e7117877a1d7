// What the host modules share among themselves. Not for the program, the tools or the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// codepage.cpp: conversions between code page 932 and UTF-8 (through iconv on POSIX). Each
// returns false when the input does not convert completely or the result does not fit outSize.
// cp932.cpp hands them to the name rule one character at a time (names.h, hostCp932).
bool namesUtf8ToSjis(const char* in, size_t length, char* out, size_t outSize, size_t* outLength);
bool namesSjisToUtf8(const char* in, size_t length, char* out, size_t outSize, size_t* outLength);
void namesReset();

// notice.cpp, on every host: the host's notes for people.
// hostNotice (host.h) writes one line "dgpeek: TEXT" on standard error.
// noticeWatchPattern names the program's pattern (and its text as typed); a host's dosFindFirst
// calls noticeSearched with every search, and the first search for exactly that pattern (files,
// not directories) that finds nothing says so. noticeReset forgets the pattern.
void hostNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));
void noticeWatchPattern(const char* programPattern, const char* hostText);
void noticeSearched(const char* pattern, uint8_t attributes, int16_t result);
void noticeReset();
// The notes of the table, for every host alike: a file that cannot be opened, created or written
// (with the system's reason), a directory entry left out for the length of its program form, an
// argument too long, arguments after the output directory.
enum class FileVerb : uint8_t { Open, Create, Write };
void noteCannot(FileVerb verb, const char* path, const char* reason);
void noteLeftOut(const char* path, uint32_t programLength);
void noteArgumentTooLong(int index, uint32_t room);
void noteArgumentsIgnored(int count);

// search.cpp (every host's): find first / find next over find.cpp's primitives. dosFindFirst ends
// the record's earlier walk (searchEnd); for a pattern with wildcards it begins a walk over one
// directory, adds the entries whose program names match, and takes the first (searchFirst); for a
// name without wildcards the system's findEntry admits that one entry (searchAdmit). findReset
// forgets every walk.
struct DosFindRecord;
struct EntryStatus {
    uint8_t attribute = 0;  // kDosAttrDirectory or kDosAttrArchive, with read-only, hidden, system
    int64_t size = 0;       // bytes (files)
    uint16_t date = 0;      // DOS packed date and time of the last change (packDosDateTime)
    uint16_t time = 0;
};
void searchEnd(DosFindRecord* record);
uint32_t searchBegin(uint8_t mask, const std::string& directory);
void searchAdd(uint32_t search, const char* hostName, const char* programName);
int16_t searchFirst(uint32_t search, DosFindRecord* record);
// Fills record for the entry named name (program form) when the mask admits it.
bool searchAdmit(const EntryStatus& status, const char* name, uint8_t mask, DosFindRecord* record);
// Local time to DOS packed form; years before 1980 (or 0: unknown) and after 2107 are clamped.
void packDosDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                     int32_t second, uint16_t* date, uint16_t* time);
// find.cpp (each system's): what find first asks of the system. findEntry answers a pattern
// without wildcards, the status of exactly that entry (under the name its directory gives it);
// findDirectory gives the host form of the pattern's directory part pattern[0..cut) (cut 0: the
// current directory) as the system lists and joins it; findList gives every name of it but "."
// and ".."; findEntryPath names an entry of it for a note; findEntryStatus gives the status of an
// entry of it, false when it is gone or is neither a file nor a directory.
int16_t findEntry(const char* pattern, uint8_t mask, DosFindRecord* record);
bool findDirectory(const char* pattern, uint32_t cut, std::string* directory);

// The host form of the pattern's directory part pattern[0..cut) (cut above 0), for the systems'
// findDirectory, into hostDir (kHostPathSize bytes). False when it does not convert.
bool findHostDirectory(const char* pattern, uint32_t cut, char* hostDir);
bool findList(const std::string& directory, std::vector<std::string>* names);
std::string findEntryPath(const std::string& directory, const char* hostName);
bool findEntryStatus(const std::string& directory, const char* hostName, EntryStatus* status);
void findReset();

// lookup.cpp (POSIX): looks path (a host path, kHostPathSize bytes) up without regard to ASCII
// letter case where it does not exist as given, rewriting it in place; with keepLast only its
// directories (a file about to be created takes the name given).
void lookupPath(char* path, bool keepLast);
void lookupReset();

// streams.cpp: closes every open stream (unwritten data is written out first).
void streamsReset();

// files.cpp (one per host): the host's files under the streams, named by host paths. A file is
// the host's own handle (a descriptor, a Windows HANDLE) in an integer.
using HostFile = intptr_t;
constexpr HostFile kNoFile = -1;
enum : uint8_t {
    kFileRead = 0x01,
    kFileWrite = 0x02,
    kFileCreate = 0x04,    // created when missing
    kFileTruncate = 0x08,  // emptied when present
};
// Opens without waiting (a FIFO's other end is not waited for). With kFileRead only regular
// files open. kNoFile on failure.
HostFile fileOpen(const char* hostPath, uint8_t access);
// Reads up to length bytes at offset: the bytes read, 0 at the end, -1 on error.
int64_t fileRead(HostFile file, void* data, size_t length, int64_t offset);
// Writes all length bytes at offset; false when any of them did not reach the file.
bool fileWrite(HostFile file, const void* data, size_t length, int64_t offset);
// The file's length in bytes, -1 when it cannot be told.
int64_t fileSize(HostFile file);
bool fileClose(HostFile file);

// notice.cpp: a file opened for reading that holds a DG2 header but is cut short gets one note,
// "NAME lacks N of M bytes; they come out black" in libdg2's words. It is held until the program
// has ended the file's report line (standard output): noticeRelease writes it out, and the host
// calls it when the program asks for the next file (dosFindNext) and when the run ends. Opening the
// same file again before then adds nothing.
void noticeInputOpened(const char* hostPath, HostFile file);
void noticeRelease();
// notice.cpp: the notes on files that fail, for every host's files. An open or create that fails
// is named once (the cache tries a file twice before the run ends); a file opened for writing is
// named at its first failed write or close, once.
void fileNoteOpenFailed(uint8_t access, const char* path, const char* reason);
void fileNoteOpened(HostFile file, uint8_t access, const char* path);
void fileNoteWriteFailed(HostFile file, const char* reason);
void fileNoteClosed(HostFile file);

// console.cpp: consoleFinish writes out the pending block and a held lead byte.
void consoleFinish();
void consoleReset();

// console_out.cpp: the console's destination (standard output on POSIX; the page in the browser).
// consoleOut writes all of data or drops what cannot be written; consoleOutIsTerminal says
// whether text there is read by a person (UTF-8) rather than by a program (raw Shift_JIS).
void consoleOut(const char* data, size_t length);
bool consoleOutIsTerminal();

// keys.cpp (every host's): the key poll's queue, filled by the system's keys.cpp. keysPush adds a
// key (dropped when the queue is full), keysRoom says how many more it takes; keysPollReset
// forgets the queue and the key source.
constexpr uint32_t kKeyQueueSize = 64;
void keysPush(int16_t key);
uint32_t keysRoom();
bool keysHaveSource();
void keysPollReset();
// keys.cpp (each system's): keysRead takes the keys waiting at the keyboard (or standard input)
// into the queue without waiting for one; keysPause sleeps about a millisecond. keysStart sets
// the terminal up when standard input is one and no key source is set.
// keysRestoreTerminal is async-signal-safe, and so are the two the stop and go-on signals call:
// keysSuspendTerminal gives the terminal back for a stop (Ctrl+Z), keysResumeTerminal sets it up
// again when the run goes on (fg), also after a stop that could not be caught.
void keysStart();
void keysSetUpTerminal();
void keysRestoreTerminal();
void keysSuspendTerminal();
void keysResumeTerminal();
void keysReset();
void keysRead();
void keysPause();

// The count of the host's file, directory and console calls. The key poll sleeps only between
// empty polls with nothing else in between: a program that waits for a key does not spin a core,
// and one that only looks for ESC between files loses no time.
extern uint32_t hostActivity;
// An interruption that another thread asks for (Windows' console control handler) is taken on
// the program's own thread at its next file, directory or console call, where no lock of the C
// library is held: processInterrupt runs the shutdown hooks and ends the process. POSIX signals
// interrupt the program themselves and never set it.
extern volatile int32_t hostInterruptPending;
[[noreturn]] void processInterrupt();
inline void hostNoteActivity() {
    ++hostActivity;
    if (hostInterruptPending != 0) {
        processInterrupt();
    }
}

// exit.cpp: runs the shutdown hooks (host.h), each once, the latest first; async-signal-safe.
// exitReset forgets them and the exit switch.
void exitRunHooks();
void exitReset();

// process.cpp (each system's): installs the handlers of the signals that end a run (host.h)
// once. processStart readies the process for a run (the handlers, and on POSIX the standard
// descriptors), processStop puts the handlers back, processReset also forgets the system's own
// state (exit.cpp's hostStart, hostShutdown and hostReset call them).
void processInstallSignals();
void processStart();
void processStop();
void processReset();
