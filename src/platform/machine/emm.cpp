/*
 * Models expanded memory as a table of handles, each owning one contiguous host buffer, and
 * answers requests with the manager's status codes. emmInstall comes first: before it there are no
 * free pages and no handle is valid. Allocation takes pages from the free count and deallocation
 * returns them, so free pages plus the pages of used handles stay equal to the number installed.
 * Moves go through emmMapRun, which checks the region before a byte is copied.
 */
#include "platform/machine/emm.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/copy.h"
#include "platform/machine/memory.h"

namespace {

// Where the manager's device header sits in conventional memory.
constexpr uint16_t kDeviceSegment = 0x0F00;
// Each interrupt vector takes 4 bytes, which puts this one at 19Ch.
constexpr uint32_t kVector67 = 0x67 * 4;
constexpr char kDeviceName[] = "EMMXXXX0";

struct Handle {
    bool used;
    uint8_t name[8];
    uint16_t pages;
    // At least pages x 16,384 bytes. Kept when the handle is freed: as on a real manager, fresh
    // pages hold whatever was there before, and a batch of files does not clear memory per file.
    std::vector<uint8_t> memory;
};

struct EmmState {
    bool installed = false;
    uint16_t freePages = 0;
    Handle handles[kEmmMaxHandles] = {};
};
EmmState emm;

// The range tests come before the table access, so any 16-bit number may be passed in; 0 is never
// valid.
bool validHandle(uint16_t handle) {
    return emm.installed && handle > 0 && handle < kEmmMaxHandles && emm.handles[handle].used;
}

bool zeroName(const uint8_t name[8]) {
    for (uint16_t i = 0; i < 8; ++i) {
        if (name[i] != 0) {
            return false;
        }
    }
    return true;
}

// The bytes of a handle's memory that a region of length bytes covers, or nullptr when the region
// runs past the handle's pages.
uint8_t* regionBytes(EmmRegion region, uint32_t length) {
    if (!validHandle(region.handle) || region.offset >= kEmmPageSize) {
        return nullptr;
    }
    Handle& h = emm.handles[region.handle];
    // Page 2, offset 100 starts at byte 32,868; in a handle of 3 pages (49,152 bytes) up to 16,284
    // bytes fit from there. The sum is taken in 64 bits because a large 32-bit length could wrap
    // round and pass the test.
    uint64_t start = static_cast<uint64_t>(region.page) * kEmmPageSize + region.offset;
    if (start + length > static_cast<uint64_t>(h.pages) * kEmmPageSize) {
        return nullptr;
    }
    return h.memory.data() + start;
}

}  // namespace

void emmInstall(uint16_t freePages) {
    emmRemove();
    emm.installed = true;
    emm.freePages = freePages;
    uint32_t header = linearAddress(kDeviceSegment, 0);
    for (uint16_t i = 0; i < 8; ++i) {
        memWriteByte(header + 0x0A + i, static_cast<uint8_t>(kDeviceName[i]));
    }
    memWriteWord(kVector67, 0x0000);
    memWriteWord(kVector67 + 2, kDeviceSegment);
}

void emmRemove() {
    // Replacing the state also frees the handles' buffers, so pointers obtained from emmMapRun end
    // here.
    emm = EmmState{};
    uint32_t header = linearAddress(kDeviceSegment, 0);
    for (uint16_t i = 0; i < 8; ++i) {
        memWriteByte(header + 0x0A + i, 0);
    }
    memWriteWord(kVector67, 0);
    memWriteWord(kVector67 + 2, 0);
}

bool emmInstalled() {
    return emm.installed;
}

uint16_t emmFreePages() {
    return emm.freePages;
}

uint8_t emmAllocate(uint16_t pages, uint16_t* handleOut) {
    if (pages == 0) {
        return kEmmZeroPages;
    }
    if (pages > emm.freePages) {
        return kEmmNotEnoughPages;
    }
    // The lowest free number is taken, so a freed handle's number soon comes back.
    for (uint16_t h = 1; h < kEmmMaxHandles; ++h) {
        if (!emm.handles[h].used) {
            Handle& handle = emm.handles[h];
            handle.used = true;
            std::memset(handle.name, 0, 8);
            handle.pages = pages;
            // The buffer only grows: a handle that had 5 pages and is reused for 2 keeps its
            // 81,920 bytes. The limit on access is therefore pages, not the size of the vector.
            if (handle.memory.size() < static_cast<size_t>(pages) * kEmmPageSize) {
                handle.memory.resize(static_cast<size_t>(pages) * kEmmPageSize);
            }
            emm.freePages = static_cast<uint16_t>(emm.freePages - pages);
            *handleOut = h;
            return kEmmOk;
        }
    }
    // Reached when all 63 handles are in use; the free count has not been touched.
    return kEmmNoFreeHandle;
}

uint8_t emmDeallocate(uint16_t handle) {
    if (!validHandle(handle)) {
        return kEmmInvalidHandle;
    }
    Handle& h = emm.handles[handle];
    // The pages must be given back before the count is set to 0 below.
    emm.freePages = static_cast<uint16_t>(emm.freePages + h.pages);
    h.used = false;
    h.pages = 0;
    std::memset(h.name, 0, 8);
    return kEmmOk;
}

uint8_t emmSetName(uint16_t handle, const uint8_t name[8]) {
    if (!validHandle(handle)) {
        return kEmmInvalidHandle;
    }
    // Any number of handles may be unnamed, so the search for a duplicate is skipped for an
    // all-zero name.
    if (!zeroName(name)) {
        for (uint16_t h = 1; h < kEmmMaxHandles; ++h) {
            // Leaving out the handle itself lets it be given the name it already has.
            if (h != handle && emm.handles[h].used &&
                std::memcmp(emm.handles[h].name, name, 8) == 0) {
                return kEmmNameInUse;
            }
        }
    }
    std::memcpy(emm.handles[handle].name, name, 8);
    return kEmmOk;
}

uint8_t emmSearchName(const uint8_t name[8], uint16_t* handle) {
    // An all-zero name would otherwise match the first unnamed handle. When nothing is found, the
    // caller's handle variable is left as it was.
    if (emm.installed && !zeroName(name)) {
        for (uint16_t h = 1; h < kEmmMaxHandles; ++h) {
            if (emm.handles[h].used && std::memcmp(emm.handles[h].name, name, 8) == 0) {
                *handle = h;
                return kEmmOk;
            }
        }
    }
    return kEmmNameNotFound;
}

uint8_t emmMapRun(EmmRegion region, uint32_t length, uint8_t** bytes) {
    // Tested separately because regionBytes returns nullptr for a bad handle and a bad region
    // alike. What remains, an offset of 16,384 or more included, is reported as a region too long.
    if (!validHandle(region.handle)) {
        return kEmmInvalidHandle;
    }
    *bytes = regionBytes(region, length);
    return *bytes == nullptr ? kEmmRegionTooLong : kEmmOk;
}

// A move checks and finds its region in the handle as a mapping of it does.
uint8_t emmMoveToExpanded(const void* source, EmmRegion destination, uint32_t length) {
    uint8_t* bytes = nullptr;
    uint8_t status = emmMapRun(destination, length, &bytes);
    // A refused move copies nothing, not even the part that would fit.
    if (status == kEmmOk) {
        copyBytes(bytes, source, length);
    }
    return status;
}

uint8_t emmMoveFromExpanded(void* destination, EmmRegion source, uint32_t length) {
    uint8_t* bytes = nullptr;
    uint8_t status = emmMapRun(source, length, &bytes);
    if (status == kEmmOk) {
        copyBytes(destination, bytes, length);
    }
    return status;
}

uint16_t emmListHandles(char names[][9], uint16_t max) {
    uint16_t count = 0;
    for (uint16_t h = 1; h < kEmmMaxHandles && count < max; ++h) {
        if (emm.handles[h].used) {
            std::memcpy(names[count], emm.handles[h].name, 8);
            // A stored name may fill all 8 bytes with no zero, so the ninth byte ends it.
            names[count][8] = '\0';
            ++count;
        }
    }
    return count;
}

// The worst case is 8 escaped bytes of 4 characters each plus the terminator, which makes 33. The
// bytes 41h, 01h, 00h become "A\x01".
void emmNameText(const uint8_t name[8], char text[33]) {
    uint16_t length = 0;
    for (uint16_t i = 0; i < 8 && name[i] != 0; ++i) {
        uint8_t c = name[i];
        // The test is above 20h, so a space is escaped too and stays visible in a trace.
        if (c > 0x20 && c < 0x7F && c != '\\') {
            text[length++] = static_cast<char>(c);
        } else {
            length = static_cast<uint16_t>(length +
                                           std::snprintf(text + length, 33 - length, "\\x%02X", c));
        }
    }
    if (length == 0) {
        text[length++] = '-';
    }
    text[length] = '\0';
}
