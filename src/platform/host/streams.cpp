// Buffered binary streams over the host's files (internal.h: fileOpen and the rest).
//
// Each stream has a buffer that holds either data read ahead (kReadAheadSize bytes at most) or data
// not yet written: up to kExtentCount dirty ranges inside a window of the file as long as the
// buffer. Reads and writes go to the file at the stream's own position, so a seek is only
// arithmetic. A stream opened for writing takes one of kImageCount buffers of kImageSize bytes
// while one is free, enough to hold a whole BMP file and write it at close with one system call;
// other streams have kBufferSize bytes. A write inside the window stays in the buffer, joining the
// ranges it touches; a write that runs backwards (ending where the last one began) places a new
// window so that it fills downwards, which suits the BMP writer's bottom-up rows. A seek writes
// the buffer out when its target lies outside the window. Any write error marks the stream
// failed.
#include <algorithm>
#include <cstring>

#include "platform/copy.h"
#include "platform/dos.h"
#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/host/names.h"

namespace {

constexpr uint32_t kStreamCount = 16;
constexpr uint32_t kBufferSize = 64 * 1024;
constexpr uint32_t kReadAheadSize = kBufferSize;
constexpr uint32_t kImageCount = 2;
constexpr uint32_t kImageSize = 8 * 1024 * 1024;
constexpr uint32_t kExtentCount = 4;
constexpr int64_t kPositionMax = INT32_MAX;

enum class Buffered : uint8_t { Nothing, ReadAhead, Dirty };

// A file range [low, high) waiting in the buffer.
struct Extent {
    int64_t low = 0;
    int64_t high = 0;
};

}  // namespace

struct DosStream {
    bool used = false;
    HostFile file = kNoFile;
    bool readable = false;
    bool writable = false;
    bool append = false;
    bool failed = false;  // a write did not reach the file
    int64_t position = 0;
    Buffered buffered = Buffered::Nothing;
    int64_t windowStart = 0;     // file offset of buffer[0]
    uint32_t readLength = 0;     // ReadAhead: valid bytes from windowStart
    Extent dirty[kExtentCount];  // Dirty: disjoint, not touching, in no particular order
    uint32_t dirtyCount = 0;
    int64_t lastWriteStart = -1;  // offset of the latest buffered write
    uint8_t* buffer = nullptr;
    uint32_t bufferSize = 0;
    int16_t image = -1;  // the image buffer held, or -1
};

namespace {

struct StreamsState {
    DosStream streams[kStreamCount];
    bool imageTaken[kImageCount] = {};
    void (*writtenHook)() = nullptr;  // hostSetWrittenHook's
};
StreamsState gStreams;
uint8_t gBuffers[kStreamCount][kBufferSize];
uint8_t gImages[kImageCount][kImageSize];

bool flushDirty(DosStream* s) {
    if (s->buffered == Buffered::Dirty) {
        s->buffered = Buffered::Nothing;
        for (uint32_t i = 0; i < s->dirtyCount && !s->failed; ++i) {
            const Extent& e = s->dirty[i];
            if (!fileWrite(s->file, s->buffer + (e.low - s->windowStart),
                           static_cast<size_t>(e.high - e.low), e.low)) {
                s->failed = true;
            }
        }
        s->dirtyCount = 0;
    }
    return !s->failed;
}

int64_t dirtyEnd(const DosStream* s) {
    int64_t end = 0;
    for (uint32_t i = 0; i < s->dirtyCount; ++i) {
        end = std::max(end, s->dirty[i].high);
    }
    return end;
}

// Adds [start, end), which lies inside the window, to the dirty ranges, joined with every range it
// overlaps or touches. False when it touches none and all kExtentCount ranges are in use.
bool addExtent(DosStream* s, int64_t start, int64_t end) {
    Extent joined = {start, end};
    uint32_t kept = 0;
    for (uint32_t i = 0; i < s->dirtyCount; ++i) {
        const Extent e = s->dirty[i];
        if (e.low <= end && e.high >= start) {
            joined.low = std::min(joined.low, e.low);
            joined.high = std::max(joined.high, e.high);
        } else {
            s->dirty[kept++] = e;
        }
    }
    if (kept == kExtentCount) {
        return false;
    }
    s->dirty[kept++] = joined;
    s->dirtyCount = kept;
    return true;
}

// The file's length, bytes still in the buffer included; -1 when it cannot be told.
int64_t fileEnd(DosStream* s) {
    int64_t end = fileSize(s->file);
    if (end < 0) {
        return -1;
    }
    if (s->buffered == Buffered::Dirty) {
        end = std::max(end, dirtyEnd(s));
    }
    return end;
}

// Buffers a write of length bytes, less than the buffer, at the stream's position.
void bufferWrite(DosStream* s, const uint8_t* data, uint32_t length) {
    int64_t start = s->position;
    int64_t end = start + length;
    bool inWindow = s->buffered == Buffered::Dirty && start >= s->windowStart &&
                    end <= s->windowStart + s->bufferSize;
    if (!inWindow || !addExtent(s, start, end)) {
        if (!flushDirty(s)) {
            return;
        }
        bool backwards = s->lastWriteStart >= 0 && end <= s->lastWriteStart;
        s->windowStart = backwards ? std::max<int64_t>(0, end - s->bufferSize) : start;
        s->buffered = Buffered::Dirty;
        s->dirty[0] = Extent{start, end};
        s->dirtyCount = 1;
    }
    copyBytes(s->buffer + (start - s->windowStart), data, length);
    s->lastWriteStart = start;
    s->position = end;
}

bool parseMode(const char* mode, uint8_t* access, bool* readable, bool* writable, bool* append) {
    bool plus = std::strchr(mode, '+') != nullptr;
    *append = false;
    switch (mode[0]) {
        case 'r':
            *access = static_cast<uint8_t>(plus ? kFileRead | kFileWrite : kFileRead);
            *readable = true;
            *writable = plus;
            return true;
        case 'w':
            *access = static_cast<uint8_t>((plus ? kFileRead | kFileWrite : kFileWrite) |
                                           kFileCreate | kFileTruncate);
            *readable = plus;
            *writable = true;
            return true;
        case 'a':
            *access =
                static_cast<uint8_t>((plus ? kFileRead | kFileWrite : kFileWrite) | kFileCreate);
            *readable = plus;
            *writable = true;
            *append = true;
            return true;
        default:
            return false;
    }
}

void closeStream(DosStream* s, bool* ok) {
    bool flushed = flushDirty(s);
    bool closed = fileClose(s->file);
    *ok = flushed && closed;
    if (s->image >= 0) {
        gStreams.imageTaken[s->image] = false;
    }
    *s = DosStream{};
}

// Gives s the buffer of its slot, or for a stream that writes a free image buffer.
void attachBuffer(DosStream* s, uint32_t slot, bool writable) {
    s->buffer = gBuffers[slot];
    s->bufferSize = kBufferSize;
    for (uint32_t i = 0; writable && i < kImageCount; ++i) {
        if (!gStreams.imageTaken[i]) {
            gStreams.imageTaken[i] = true;
            s->image = static_cast<int16_t>(i);
            s->buffer = gImages[i];
            s->bufferSize = kImageSize;
            return;
        }
    }
}

}  // namespace

void streamsReset() {
    for (DosStream& s : gStreams.streams) {
        if (s.used) {
            bool ok;
            closeStream(&s, &ok);
        }
    }
    gStreams = StreamsState{};
}

DosStream* dosOpen(const char* path, const char* mode) {
    hostNoteActivity();
    uint8_t access = 0;
    bool readable = false;
    bool writable = false;
    bool append = false;
    if (path == nullptr || mode == nullptr ||
        !parseMode(mode, &access, &readable, &writable, &append)) {
        return nullptr;
    }
    char hostPath[kHostPathSize];
    if (!hostPathFromProgram(path, hostPath, sizeof hostPath)) {
        return nullptr;
    }
    DosStream* s = nullptr;
    uint32_t slot = 0;
    for (; slot < kStreamCount; ++slot) {
        if (!gStreams.streams[slot].used) {
            s = &gStreams.streams[slot];
            break;
        }
    }
    if (s == nullptr) {
        return nullptr;
    }
    HostFile file = fileOpen(hostPath, access);
    if (file == kNoFile) {
        return nullptr;
    }
    s->used = true;
    s->file = file;
    s->readable = readable;
    s->writable = writable;
    s->append = append;
    attachBuffer(s, slot, writable);
    if (!writable) {
        noticeInputOpened(hostPath, file);
    }
    return s;
}

uint32_t dosRead(void* buffer, uint32_t size, uint32_t count, DosStream* s) {
    if (s == nullptr || buffer == nullptr || size == 0 || count == 0 || !s->readable ||
        !flushDirty(s)) {
        return 0;
    }
    uint64_t total = std::min<uint64_t>(static_cast<uint64_t>(size) * count,
                                        static_cast<uint64_t>(kPositionMax - s->position));
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < total) {
        uint64_t left = total - done;
        if (s->buffered == Buffered::ReadAhead && s->position >= s->windowStart &&
            s->position < s->windowStart + s->readLength) {
            uint64_t offset = static_cast<uint64_t>(s->position - s->windowStart);
            uint64_t take = std::min<uint64_t>(left, s->readLength - offset);
            copyBytes(out + done, s->buffer + offset, take);
            done += take;
            s->position += static_cast<int64_t>(take);
            continue;
        }
        if (left >= kReadAheadSize) {
            int64_t got = fileRead(s->file, out + done, left, s->position);
            if (got <= 0) {
                break;
            }
            done += static_cast<uint64_t>(got);
            s->position += got;
            continue;
        }
        int64_t got = fileRead(s->file, s->buffer, kReadAheadSize, s->position);
        if (got <= 0) {
            s->buffered = Buffered::Nothing;
            break;
        }
        s->buffered = Buffered::ReadAhead;
        s->windowStart = s->position;
        s->readLength = static_cast<uint32_t>(got);
    }
    return static_cast<uint32_t>(done / size);
}

uint32_t dosWrite(const void* buffer, uint32_t size, uint32_t count, DosStream* s) {
    if (s == nullptr || buffer == nullptr || size == 0 || count == 0) {
        return 0;
    }
    if (!s->writable || s->failed) {
        s->failed = true;
        return 0;
    }
    if (s->append) {
        int64_t end = fileEnd(s);
        if (end < 0) {
            s->failed = true;
            return 0;
        }
        s->position = end;
    }
    uint64_t total = static_cast<uint64_t>(size) * count;
    if (total > static_cast<uint64_t>(kPositionMax - s->position)) {
        s->failed = true;
        return 0;
    }
    if (s->buffered == Buffered::ReadAhead) {
        s->buffered = Buffered::Nothing;
    }
    const uint8_t* data = static_cast<const uint8_t*>(buffer);
    if (total >= s->bufferSize) {
        if (flushDirty(s) && !fileWrite(s->file, data, total, s->position)) {
            s->failed = true;
        }
        s->position += static_cast<int64_t>(total);
        s->lastWriteStart = -1;
    } else {
        bufferWrite(s, data, static_cast<uint32_t>(total));
    }
    return s->failed ? 0 : count;
}

int16_t dosSeek(DosStream* s, int32_t offset, int16_t origin) {
    if (s == nullptr || s->failed) {
        return -1;
    }
    int64_t base;
    switch (origin) {
        case 0:
            base = 0;
            break;
        case 1:
            base = s->position;
            break;
        case 2:
            base = fileEnd(s);
            break;
        default:
            return -1;
    }
    int64_t target = base + offset;
    if (base < 0 || target < 0 || target > kPositionMax) {
        return -1;
    }
    if (s->buffered == Buffered::Dirty &&
        (target < s->windowStart || target > s->windowStart + s->bufferSize) && !flushDirty(s)) {
        return -1;
    }
    s->position = target;
    return 0;
}

int32_t dosTell(DosStream* s) {
    return s == nullptr ? -1 : static_cast<int32_t>(s->position);
}

int16_t dosClose(DosStream* s) {
    hostNoteActivity();
    if (s == nullptr || !s->used) {
        return -1;
    }
    bool written = s->writable;
    bool ok;
    closeStream(s, &ok);
    if (ok && written && gStreams.writtenHook != nullptr) {
        gStreams.writtenHook();
    }
    return ok ? 0 : -1;
}

void hostSetWrittenHook(void (*hook)()) {
    gStreams.writtenHook = hook;
}
