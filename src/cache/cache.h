// The input cache: a stream layer that keeps the DG2 file being read in expanded memory, so that
// its reads, seeks and position queries never touch the disk. Every stream of the program is
// opened and used through it; only the mode "rb-" asks for caching.
#pragma once

#include <cstdint>

#include "platform/dos.h"

using InputStream = DosStream;

enum CacheState : int16_t {
    CacheNotProbed = -2,
    CacheNoEms = -1,
    CacheIdle = 0,
    CacheHolding = 1,
};

// Opens path. "rb-" reads it into expanded memory when a manager is there, the file fits and no
// other file is cached; otherwise (and for every other mode) the ordinary stream open is used.
// nullptr when the file cannot be opened.
InputStream* cacheOpen(const char* path, const char* mode);

// As the ordinary stream calls; served from expanded memory for the cached stream.
uint32_t cacheRead(void* buffer, uint32_t size, uint32_t count, InputStream* stream);
int16_t cacheSeek(InputStream* stream, int32_t offset, int16_t origin);
int32_t cacheTell(InputStream* stream);
int16_t cacheClose(InputStream* stream);

// Frees the handle named "QV_TMP", the cache's own or one an interrupted run left behind.
void cacheReleaseStale();

CacheState cacheCurrentState();
void cacheReset();
