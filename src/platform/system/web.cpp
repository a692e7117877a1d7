#include "platform/system/system.h"

// The page's wasm memory grows to 2 GiB at most.
extern "C" uint64_t systemMemoryAtHand(void) {
    return uint64_t{2} << 30;
}
