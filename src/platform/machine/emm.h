// The virtual machine's expanded-memory manager (LIM EMS 4.0, the functions the kit issues through
// interrupt 67h). It answers with the manager's status codes; the kit's wrappers (kit_ems.cpp) turn
// them into the results the program sees.
#pragma once

#include <cstdint>

// Status codes of the manager (AH after interrupt 67h).
enum : uint8_t {
    kEmmOk = 0x00,
    kEmmInvalidHandle = 0x83,
    kEmmNoFreeHandle = 0x85,
    kEmmNotEnoughPages = 0x88,
    kEmmZeroPages = 0x89,
    kEmmRegionTooLong = 0x93,
    kEmmNameNotFound = 0xA0,
    kEmmNameInUse = 0xA1,
};

constexpr uint16_t kEmmPageSize = 16384;
constexpr uint16_t kEmmMaxHandles = 64;  // handles 1 to 63; 0 is the system's

// Installs a manager with this many free pages: its device header, with the name "EMMXXXX0" at
// offset 0Ah, goes into conventional memory and interrupt vector 67h points at it. Removes any
// manager installed before, with its handles.
void emmInstall(uint16_t freePages);

// No manager: vector 67h and the device header are cleared, every handle is gone.
void emmRemove();

bool emmInstalled();
uint16_t emmFreePages();

// 43h: allocate pages.
uint8_t emmAllocate(uint16_t pages, uint16_t* handle);
// 45h: deallocate; the handle's name goes with it.
uint8_t emmDeallocate(uint16_t handle);
// 53h/01h: set a handle's name (8 bytes; all zero means no name). A name in use elsewhere is
// refused.
uint8_t emmSetName(uint16_t handle, const uint8_t name[8]);
// 54h/01h: the handle that bears name.
uint8_t emmSearchName(const uint8_t name[8], uint16_t* handle);

// 57h/00h, one side in conventional memory (a host buffer of the program's) and the other in a
// handle's pages, addressed by logical page and offset within the page.
struct EmmRegion {
    uint16_t handle;
    uint16_t page;    // logical page
    uint16_t offset;  // offset within the page, below 16,384
};
uint8_t emmMoveToExpanded(const void* source, EmmRegion destination, uint32_t length);
uint8_t emmMoveFromExpanded(void* destination, EmmRegion source, uint32_t length);

// 50h/00h: maps the logical pages that length bytes from region cover into the page frame, one
// after another, and sets *bytes to the region's first byte as the frame then shows it, so that a
// DOS read can go straight into the handle's memory. Refused like a move (bad handle, a region
// that runs past the handle's pages). The model's frame is as large as the handle: its pages are
// one run of host memory, so every run of pages fits in one mapping.
uint8_t emmMapRun(EmmRegion region, uint32_t length, uint8_t** bytes);

// For traces and tests: the names of the handles still allocated, in handle order, each name up
// to its first zero byte ("" for an unnamed handle). Returns how many were written (at most max).
uint16_t emmListHandles(char names[][9], uint16_t max);

// A handle name as the trace shows it: up to its first zero byte, bytes outside the printable
// ASCII range (and the backslash) as \xNN, "-" for no name.
void emmNameText(const uint8_t name[8], char text[33]);
