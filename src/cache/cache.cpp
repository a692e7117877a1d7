#include "cache/cache.h"

#include <cstring>

#include "platform/ems.h"
#include "run/text.h"

namespace {

struct CachedFileRecord {
    uint16_t emsHandle;
    int32_t size;
    int32_t position;     // may lie beyond size after a seek
    InputStream* stream;  // identifies the cached file; never read through
};

constexpr char kHandleName[kEmsNameSize] = {'Q', 'V', '_', 'T', 'M', 'P', 0, 0};

CacheState cacheState = CacheNotProbed;
CachedFileRecord CachedFile = {};

// The file-status query's transfer area, separate from the batch's.
DosFindRecord statusRecord;

// The last component of path: the name its directory entry must bear.
const char* lastComponent(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0';) {
        if (sjisDoubleByteAt(p)) {
            p += 2;
        } else {
            if (*p == '\\' || *p == '/') {
                name = p + 1;
            }
            ++p;
        }
    }
    return name;
}

void probe() {
    if (cacheState == CacheNotProbed) {
        cacheState = emsExist() ? CacheIdle : CacheNoEms;
    }
}

bool isCached(const InputStream* stream) {
    return cacheState == CacheHolding && stream != nullptr && stream == CachedFile.stream;
}

// Reads the size bytes of path into the handle's memory with the kit's file load, which reads
// through the page frame straight into expanded memory: no transfer buffer, no second copy. False
// when the file cannot be opened, gives fewer bytes or the load is refused.
bool loadFile(const char* path, uint16_t handle, int32_t size) {
    DosStream* file = dosOpen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    bool ok = emsLoadFile(handle, file, static_cast<uint32_t>(size));
    dosClose(file);
    return ok;
}

}  // namespace

InputStream* cacheOpen(const char* path, const char* mode) {
    probe();
    if (std::strcmp(mode, "rb-") != 0) {
        return dosOpen(path, mode);
    }
    if (cacheState != CacheIdle) {
        return dosOpen(path, "rb");
    }
    // On the host a name may hold * or ?, which the search takes as wildcards: an entry of
    // another name is no status of this file, whose size it would give.
    constexpr uint8_t kStatusMask = kDosAttrHidden | kDosAttrSystem | kDosAttrDirectory;
    bool found = dosFindFirst(path, kStatusMask, &statusRecord) == 0;
    if (!found || std::strcmp(statusRecord.name, lastComponent(path)) != 0) {
        return dosOpen(path, "rb");
    }
    int32_t size = statusRecord.size;
    // Pages are counted in 32 bits: a file too large for the manager's 16-bit count is refused
    // here rather than given a wrapped-around allocation.
    uint32_t bytes = static_cast<uint32_t>(size);
    uint32_t pages = bytes / kEmsPageSize + (bytes % kEmsPageSize != 0 ? 1 : 0);
    uint16_t handle = pages <= 0xFFFF ? emsAllocate(static_cast<uint16_t>(pages)) : 0;
    if (handle == 0) {
        return dosOpen(path, "rb");
    }
    emsSetName(handle, kHandleName);
    if (!loadFile(path, handle, size)) {
        // A part-loaded handle would serve bytes the file does not hold: read from the disk.
        emsFree(handle);
        return dosOpen(path, "rb");
    }
    cacheState = CacheHolding;
    CachedFile.emsHandle = handle;
    CachedFile.size = size;
    CachedFile.position = 0;
    CachedFile.stream = dosOpen(path, "rb");
    // Should that open fail, the run ends and the termination path frees the handle.
    return CachedFile.stream;
}

uint32_t cacheRead(void* buffer, uint32_t size, uint32_t count, InputStream* stream) {
    if (!isCached(stream)) {
        return dosRead(buffer, size, count, stream);
    }
    if (size == 0) {
        return 0;
    }
    // 64-bit sums: position and size x count both fit, so nothing wraps.
    int64_t wanted = static_cast<int64_t>(size) * count;
    uint32_t n = count;
    if (CachedFile.position + wanted > CachedFile.size) {
        int64_t left = static_cast<int64_t>(CachedFile.size) - CachedFile.position;
        n = left > 0 ? static_cast<uint32_t>(left / size) : 0;
    }
    uint32_t bytes = size * n;
    if (bytes > 0) {
        emsMoveFromHandle(buffer, CachedFile.emsHandle, static_cast<uint32_t>(CachedFile.position),
                          bytes);
        CachedFile.position += static_cast<int32_t>(bytes);
    }
    return n;
}

int16_t cacheSeek(InputStream* stream, int32_t offset, int16_t origin) {
    if (!isCached(stream)) {
        return dosSeek(stream, offset, origin);
    }
    int64_t base;
    switch (origin) {
        case kSeekStart:
            base = 0;
            break;
        case kSeekCurrent:
            base = CachedFile.position;
            break;
        case kSeekEnd:
            base = CachedFile.size;
            break;
        default:
            return -1;  // as the ordinary stream does
    }
    int64_t target = base + offset;
    if (target < 0 || target > INT32_MAX) {
        return -1;
    }
    CachedFile.position = static_cast<int32_t>(target);
    return 0;
}

int32_t cacheTell(InputStream* stream) {
    if (!isCached(stream)) {
        return dosTell(stream);
    }
    return CachedFile.position;
}

int16_t cacheClose(InputStream* stream) {
    if (isCached(stream)) {
        cacheState = CacheIdle;
        CachedFile.stream = nullptr;
        emsFree(CachedFile.emsHandle);
    }
    return dosClose(stream);
}

void cacheReleaseStale() {
    probe();
    if (cacheState == CacheIdle || cacheState == CacheHolding) {
        uint16_t handle = emsSearchName(kHandleName);
        if (handle != 0) {
            emsFree(handle);
        }
    }
}

CacheState cacheCurrentState() {
    return cacheState;
}

void cacheReset() {
    cacheState = CacheNotProbed;
    CachedFile = {};
    statusRecord = {};
}
