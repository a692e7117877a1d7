// A stand-in for the SDL2 library with only the first few of the functions that the window calls,
// each answering as a working display would: a run that loads it must notice the rest missing
// before it calls anything, and convert. Loading it creates the file named by
// DGPEEK_SDL_STUB_MARK, so that a test can tell whether a run loaded SDL at all.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

__attribute__((constructor)) void markLoaded() {
    const char* path = std::getenv("DGPEEK_SDL_STUB_MARK");
    if (path != nullptr) {
        int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            close(fd);
        }
    }
}

}  // namespace

extern "C" {
int SDL_SetHint(const char*, const char*) {
    return 1;
}
int SDL_InitSubSystem(uint32_t) {
    return 0;
}
const char* SDL_GetCurrentVideoDriver() {
    return "x11";
}
void SDL_Quit() {}
}
