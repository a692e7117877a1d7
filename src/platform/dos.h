// The DOS services the program calls on: buffered binary streams, the directory search, console
// output, the direct console key poll and the process exit.
//
// The program lives in a Shift_JIS world: every path handed to these calls and every name they
// hand back is Shift_JIS text, with "\" and "/" both taken as separators. How the host turns that
// into its own file names is the platform's business.
#pragma once

#include <cstdint>

// An open stream. The program never looks inside it.
struct DosStream;

// Opens path with an fopen-style mode ("rb", "wb", ...; "b" is implied). Returns nullptr when the
// file cannot be opened or created. Only regular files are ever opened for reading.
DosStream* dosOpen(const char* path, const char* mode);

// Reads count elements of size bytes; returns the number of whole elements read. Bytes of a
// partly read element are stored all the same.
uint32_t dosRead(void* buffer, uint32_t size, uint32_t count, DosStream* stream);

// Writes count elements of size bytes; returns the number of whole elements written. A write
// error makes the stream failed: later writes, seeks and the close report failure too.
uint32_t dosWrite(const void* buffer, uint32_t size, uint32_t count, DosStream* stream);

// Where a seek counts from (DOS function 42h, AL).
enum : int16_t {
    kSeekStart = 0,
    kSeekCurrent = 1,
    kSeekEnd = 2,
};

// Moves the position by offset from origin. Returns 0, or -1 on failure: a negative position, an
// unknown origin, or an error while writing out buffered data.
int16_t dosSeek(DosStream* stream, int32_t offset, int16_t origin);

// The current position in bytes, or -1 on failure.
int32_t dosTell(DosStream* stream);

// Writes out what is buffered and closes the stream. Returns 0, or -1 when anything written to
// the stream since it was opened failed to reach the file. The stream is gone in either case.
int16_t dosClose(DosStream* stream);

// Directory search, DOS functions 4Eh and 4Fh.
enum : uint8_t {
    kDosAttrReadOnly = 0x01,
    kDosAttrHidden = 0x02,
    kDosAttrSystem = 0x04,
    kDosAttrDirectory = 0x10,
    kDosAttrArchive = 0x20,
};

// Room for a host file name of 255 bytes and its terminator.
constexpr uint32_t kDosNameSize = 256;

// The transfer area of one search. The walk state lives in the platform; the record only names
// it, so a record can be reused for a new search at any time.
struct DosFindRecord {
    uint32_t search;            // the platform's walk behind this record; 0 = none
    uint8_t attribute;          // attributes of the entry found (kDosAttr...)
    uint16_t time;              // DOS packed time of the last change
    uint16_t date;              // DOS packed date of the last change
    int32_t size;               // bytes; files larger than 2^31 - 1 bytes report 2^31 - 1
    char name[kDosNameSize];    // the entry's name, Shift_JIS, NUL-terminated
};

// Finds the first entry matching pattern, whose last component may hold the wildcards * and ?.
// Attribute mask: ordinary files always match; hidden, system and directory entries only with
// their bit set. Returns 0 and fills record, or -1 when nothing matches.
int16_t dosFindFirst(const char* pattern, uint8_t attributes, DosFindRecord* record);

// The next entry of the record's search. Returns 0, or -1 when there is none.
int16_t dosFindNext(DosFindRecord* record);

// Writes Shift_JIS text to standard output; each "\n" goes out as CR LF.
void dosConsoleWrite(const char* text, uint32_t length);

// DOS function 06h with DL = FFh: the next key waiting, 0 to 255, removed from the buffer; -1 when
// no key is waiting. Never waits, never echoes.
int16_t dosDirectConsoleInput();

// DOS function 4Ch: flushes standard output and ends the process with the status.
[[noreturn]] void dosExit(uint8_t status);
