// The walk over the file pattern: one report line per file, the names of the current file.
#pragma once

#include <cstdint>

#include "platform/dos.h"
#include "run/paths.h"

// The longest output directory prefix: room is left for a file name of 255 bytes behind it.
constexpr uint32_t kOutputPrefixMax = kPathSize - kDosNameSize;

// Splits path into parts: drive, directory, name and extension, the DOS way; "/" counts as "\",
// and a double-byte character is taken whole. Leading blanks are skipped, as in a typed pattern.
void splitPath(const char* path, PathPartsRecord* parts);

// As splitPath, with leading blanks kept: for the path of a found file, whose host name may
// begin with blanks.
void splitPathAsIs(const char* path, PathPartsRecord* parts);

// Fixes the output directory prefix ("\"-terminated, or a bare drive such as "A:"). False when
// it is longer than kOutputPrefixMax.
bool setOutputPrefix(const char* prefix);

// Handles every file that matches pattern, in directory order.
void processPattern(const char* pattern);

// Handles one found file: its report line, its output name, the DG2 reader.
void processFile(const char* path);

// Writes the current output file name behind the prefix in OutputPath.
void buildOutputName();

// Ends the report line's name with the unsupported-format text, tab-aligned.
void reportUnsupported();

void batchReset();

// The transfer area of the walk; the output directory test uses it once before the walk.
extern DosFindRecord SearchRecord;
