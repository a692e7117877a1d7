/* What every front end asks of the operating system in the same way: dgpeek's hosts, dg2, the
 * loader module and the other readers. C, so that C modules (the gdk-pixbuf loader) link it too;
 * one file per system (posix.cpp, windows.cpp, web.cpp). */
#ifndef DGPEEK_PLATFORM_SYSTEM_H
#define DGPEEK_PLATFORM_SYSTEM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The memory this process may take: the machine's, or less where a limit says so (the
 * address-space limit of ulimit -v; the browser's 2 GiB of wasm memory). Never 0. What libdg2's
 * dg2_check_memory takes as at_hand. */
uint64_t systemMemoryAtHand(void);

#ifdef __cplusplus
}
#endif

#endif
