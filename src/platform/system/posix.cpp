/*
 * Multiplies the physical pages by the page size, then lowers the product to the soft
 * address-space limit when one is set.
 */
#include "platform/system/system.h"

#include <sys/resource.h>
#include <unistd.h>

extern "C" uint64_t systemMemoryAtHand(void) {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 for what it cannot tell; 1 GiB then stands in.
    uint64_t total = pages > 0 && pageSize > 0
                         ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                         : uint64_t{1} << 30;
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < total) {
        total = limit.rlim_cur;
    }
    return total > 0 ? total : 1;
}
