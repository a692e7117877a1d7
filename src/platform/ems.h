// The expanded-memory calls of the kit (LIM EMS 4.0, interrupt 67h) that the program uses.
// Handles are 16-bit; 0 is never a handle of the program's, so it stands for failure.
#pragma once

#include <cstdint>

#include "platform/dos.h"

constexpr uint32_t kEmsPageSize = 16384;

// The length of a handle name; shorter names are padded with zero bytes.
constexpr uint32_t kEmsNameSize = 8;

// Presence test: the 8 bytes at offset 0Ah of the segment that interrupt vector 67h points at
// read "EMMXXXX0".
bool emsExist();

// Function 43h: allocates pages of 16 KB. Returns the handle, or 0 when refused (0 pages, too few
// free pages, no free handle).
uint16_t emsAllocate(uint16_t pages);

// Function 53h/01h: names a handle. False when refused (the name is in use, bad handle).
bool emsSetName(uint16_t handle, const char name[kEmsNameSize]);

// Function 54h/01h: the handle that bears name, or 0 when none does.
uint16_t emsSearchName(const char name[kEmsNameSize]);

// Function 45h: frees a handle and its pages. False when refused.
bool emsFree(uint16_t handle);

// Function 57h/00h, conventional memory to the handle's memory at byte offset. False when
// refused (bad handle, or a region that runs past the handle's pages).
bool emsMoveToHandle(uint16_t handle, uint32_t offset, const void* source, uint32_t length);

// Function 57h/00h, the handle's memory at byte offset to conventional memory.
bool emsMoveFromHandle(void* destination, uint16_t handle, uint32_t offset, uint32_t length);

// The kit's file load: reads length bytes of file, from its position on, into the handle's memory
// from byte offset 0, mapping the handle's pages into the page frame and reading into the frame.
// False when refused (bad handle, more bytes than the handle's pages hold; nothing is read then)
// or when the file gives fewer bytes.
bool emsLoadFile(uint16_t handle, DosStream* file, uint32_t length);
