#include "driver/batch.h"

#include <cstring>

#include "dg2/reader.h"
#include "run/console.h"
#include "run/messages.h"
#include "run/text.h"

DosFindRecord SearchRecord;

namespace {

// Length of the prefix at the start of OutputPath.
uint32_t outputPrefixLength = 0;

// The path of the current file: drive + directory + found name.
char currentPath[kPathSize + kDosNameSize];

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// Copies the bytes [from, to) into a field of size bytes; the fields are sized so that a host
// path never needs cutting, and a longer part (a pattern no host file can match) is cut.
void copyPart(char* field, uint32_t size, const char* from, const char* to) {
    uint32_t length = static_cast<uint32_t>(to - from);
    if (length > size - 1) {
        length = size - 1;
    }
    std::memcpy(field, from, length);
    field[length] = '\0';
}

}  // namespace

void splitPath(const char* path, PathPartsRecord* parts) {
    while (*path == ' ') {
        ++path;
    }
    splitPathAsIs(path, parts);
}

void splitPathAsIs(const char* path, PathPartsRecord* parts) {
    const char* end = path + strnlen(path, kPathSize - 1);
    const char* p = path;
    if (end - p >= 2 && p[1] == ':') {
        copyPart(parts->drive, sizeof parts->drive, p, p + 2);
        p += 2;
    } else {
        parts->drive[0] = '\0';
    }
    const char* dirEnd = p;     // one past the last separator
    const char* dot = nullptr;  // the last dot of the last component
    for (const char* q = p; q < end;) {
        if (q + 1 < end && sjisDoubleByteAt(q)) {
            q += 2;
            continue;
        }
        if (isSeparator(*q)) {
            dirEnd = q + 1;
            dot = nullptr;
        } else if (*q == '.') {
            dot = q;
        }
        ++q;
    }
    copyPart(parts->dir, sizeof parts->dir, p, dirEnd);
    const char* nameEnd = dot != nullptr ? dot : end;
    copyPart(parts->name, sizeof parts->name, dirEnd, nameEnd);
    copyPart(parts->ext, sizeof parts->ext, nameEnd, end);
}

bool setOutputPrefix(const char* prefix) {
    uint32_t length = static_cast<uint32_t>(strnlen(prefix, kOutputPrefixMax + 1));
    if (length > kOutputPrefixMax) {
        return false;
    }
    std::memcpy(OutputPath, prefix, length);
    OutputPath[length] = '\0';
    outputPrefixLength = length;
    return true;
}

void buildOutputName() {
    char* name = OutputPath + outputPrefixLength;
    uint32_t length = static_cast<uint32_t>(std::strlen(PathParts.name));
    // The prefix leaves room for 255 bytes of name and more; ".bmp" always fits behind it.
    std::memcpy(name, PathParts.name, length);
    std::memcpy(name + length, ".bmp", 5);
}

void reportUnsupported() {
    if (std::strlen(PathParts.name) + std::strlen(PathParts.ext) < 8) {
        consoleWrite("\t");
    }
    consoleWrite(kUnsupportedText);
}

void processFile(const char* path) {
    // The path is drive and directory of the split pattern and a found name, which on the host
    // may begin with blanks: they belong to the name.
    splitPathAsIs(path, &PathParts);
    consoleWrite(PathParts.name);
    consoleWrite(PathParts.ext);
    buildOutputName();
    // A DG2 file whose BMP file could not be written is reported as of no supported format.
    if (!asciiEqualNoCase(PathParts.ext, ".dg2") || handleDg2File(path) == Dg2Refused) {
        reportUnsupported();
    }
    consoleWrite("\n");
}

void processPattern(const char* pattern) {
    if (strnlen(pattern, kPathSize) >= kPathSize) {
        return;  // longer than any host path: it matches nothing
    }
    PathPartsRecord patternParts;
    splitPath(pattern, &patternParts);
    int16_t found = dosFindFirst(pattern, kDosAttrHidden | kDosAttrSystem, &SearchRecord);
    while (found == 0) {
        uint32_t driveLength = static_cast<uint32_t>(std::strlen(patternParts.drive));
        uint32_t dirLength = static_cast<uint32_t>(std::strlen(patternParts.dir));
        uint32_t nameLength = static_cast<uint32_t>(strnlen(SearchRecord.name, kDosNameSize - 1));
        std::memcpy(currentPath, patternParts.drive, driveLength);
        std::memcpy(currentPath + driveLength, patternParts.dir, dirLength);
        std::memcpy(currentPath + driveLength + dirLength, SearchRecord.name, nameLength);
        currentPath[driveLength + dirLength + nameLength] = '\0';
        processFile(currentPath);
        found = dosFindNext(&SearchRecord);
    }
}

void batchReset() {
    SearchRecord = DosFindRecord{};
    outputPrefixLength = 0;
}
