// The kit's expanded-memory wrappers over the manager: success as a handle or true, failure as 0 or
// false; the manager's status codes go no further than the trace.
#include <cstdio>
#include <cstring>

#include "platform/ems.h"
#include "platform/machine/emm.h"
#include "platform/machine/memory.h"
#include "platform/machine/trace.h"

namespace {

// Splits a byte offset in a handle's memory into the logical page and the offset within it, as
// the move descriptor holds them.
EmmRegion regionAt(uint16_t handle, uint32_t offset) {
    // A logical page is 16 KB, so the low 14 bits are the offset within it: 40000 is page 2 (from
    // 32768) and offset 7232.
    return EmmRegion{handle, static_cast<uint16_t>(offset >> 14),
                     static_cast<uint16_t>(offset & 0x3FFF)};
}

// "ok" or "status XX" for the trace; the text lives until the next call.
const char* outcome(uint8_t status) {
    static char text[16];
    if (status == kEmmOk) {
        return "ok";
    }
    // At most nine characters and the terminator, so the text always fits.
    std::snprintf(text, sizeof text, "status %02X", status);
    return text;
}

}  // namespace

bool emsExist() {
    // The manager is called through interrupt 67h, whose segment word lies at 67h * 4 + 2 = 19Eh.
    // The name is looked for in the driver header of that segment, so the test needs no call to
    // the manager.
    uint16_t segment = memReadWord(0x67 * 4 + 2);
    uint32_t header = linearAddress(segment, 0x0A);
    static constexpr char kName[] = "EMMXXXX0";
    bool found = true;
    // Compares the eight name characters without the terminator.
    for (uint16_t i = 0; i < 8; ++i) {
        if (memReadByte(header + i) != static_cast<uint8_t>(kName[i])) {
            found = false;
        }
    }
    traceEvent("ems exist %s", found ? "yes" : "no");
    return found;
}

uint16_t emsAllocate(uint16_t pages) {
    uint16_t handle = 0;
    uint8_t status = emmAllocate(pages, &handle);
    if (status == kEmmOk) {
        traceEvent("ems allocate %u -> %u", pages, handle);
        return handle;
    }
    traceEvent("ems allocate %u -> %s", pages, outcome(status));
    // Callers take 0 as failure, so the reason is only in the trace.
    return 0;
}

bool emsSetName(uint16_t handle, const char name[kEmsNameSize]) {
    uint8_t bytes[kEmsNameSize];
    // Copies the whole field whatever it holds, so the caller must supply all kEmsNameSize bytes;
    // a shorter string would be read past its end.
    std::memcpy(bytes, name, kEmsNameSize);
    uint8_t status = emmSetName(handle, bytes);
    char text[33];
    emmNameText(bytes, text);
    traceEvent("ems name %u %s -> %s", handle, text, outcome(status));
    return status == kEmmOk;
}

uint16_t emsSearchName(const char name[kEmsNameSize]) {
    uint8_t bytes[kEmsNameSize];
    std::memcpy(bytes, name, kEmsNameSize);
    uint16_t handle = 0;
    uint8_t status = emmSearchName(bytes, &handle);
    char text[33];
    emmNameText(bytes, text);
    if (status == kEmmOk) {
        traceEvent("ems search %s -> %u", text, handle);
        return handle;
    }
    traceEvent("ems search %s -> %s", text, outcome(status));
    return 0;
}

bool emsFree(uint16_t handle) {
    uint8_t status = emmDeallocate(handle);
    traceEvent("ems free %u -> %s", handle, outcome(status));
    return status == kEmmOk;
}

bool emsMoveToHandle(uint16_t handle, uint32_t offset, const void* source, uint32_t length) {
    // Nothing is checked here: the result is the manager's status alone.
    uint8_t status = emmMoveToExpanded(source, regionAt(handle, offset), length);
    traceEvent("ems move to %u offset %u length %u -> %s", handle, offset, length, outcome(status));
    return status == kEmmOk;
}

bool emsMoveFromHandle(void* destination, uint16_t handle, uint32_t offset, uint32_t length) {
    uint8_t status = emmMoveFromExpanded(destination, regionAt(handle, offset), length);
    traceEvent("ems move from %u offset %u length %u -> %s", handle, offset, length,
               outcome(status));
    return status == kEmmOk;
}

bool emsLoadFile(uint16_t handle, DosStream* file, uint32_t length) {
    uint8_t* frame = nullptr;
    // Makes the handle's memory reachable as one run from its first byte, so the file is read
    // straight into it with no buffer in between.
    uint8_t status = emmMapRun(regionAt(handle, 0), length, &frame);
    if (status != kEmmOk) {
        traceEvent("ems load %u length %u -> %s", handle, length, outcome(status));
        return false;
    }
    // The element size is 1, so the count that comes back is in bytes and compares directly with
    // length. A length of 0 skips the read and succeeds once the mapping has.
    uint32_t got = length > 0 ? dosRead(frame, 1, length, file) : 0;
    // A short read is a failure, but the bytes already read stay in the handle's memory.
    if (got != length) {
        traceEvent("ems load %u length %u -> read %u", handle, length, got);
        return false;
    }
    traceEvent("ems load %u length %u -> ok", handle, length);
    return true;
}
