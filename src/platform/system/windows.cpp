/*
 * Gives the smaller of physical memory and the process's address space, or 1 GiB when the query
 * fails.
 */
#include "platform/system/system.h"

#include <windows.h>

extern "C" uint64_t systemMemoryAtHand(void) {
    MEMORYSTATUSEX status = {};
    // The call fails unless the size is filled in first.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) {
        return uint64_t{1} << 30;
    }
    return status.ullTotalPhys < status.ullTotalVirtual ? status.ullTotalPhys
                                                        : status.ullTotalVirtual;
}
