// The window over SDL2: one window with one renderer and one streaming texture of the frame's size,
// drawn with nearest-pixel scaling at a whole factor. Keys: ESC, Enter, Backspace, Tab and Ctrl
// with a letter from key presses; printable characters from SDL's text input, which already holds
// the keyboard layout and Shift. SDL2 is loaded with dlopen by the first windowOpen that needs it,
// so runs that never open a window (no display, -c) do not pay for loading it and the dozens of
// libraries it pulls in. Builds without SDL keep the same calls; no window opens there.
#include "platform/host/window.h"

#include <dlfcn.h>
#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#if DGPEEK_HAVE_SDL
#define SDL_MAIN_HANDLED
#include <SDL.h>
#endif

namespace {

constexpr uint32_t kKeyQueueSize = 64;
constexpr uint32_t kTitleSize = 512;

#if DGPEEK_HAVE_SDL
struct WindowHandles {
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture;
};

// Every SDL function the window calls, without its SDL_ prefix; each is looked up in the library
// and typed by SDL's own declaration of it.
#define DGPEEK_SDL_CALLS(X)   \
    X(CreateRenderer)         \
    X(CreateTexture)          \
    X(CreateWindow)           \
    X(DestroyRenderer)        \
    X(DestroyTexture)         \
    X(DestroyWindow)          \
    X(GetCurrentVideoDriver)  \
    X(GetDisplayUsableBounds) \
    X(InitSubSystem)          \
    X(PollEvent)              \
    X(Quit)                   \
    X(RenderClear)            \
    X(RenderCopy)             \
    X(RenderPresent)          \
    X(RenderSetIntegerScale)  \
    X(RenderSetLogicalSize)   \
    X(SetHint)                \
    X(SetRenderDrawColor)     \
    X(SetWindowTitle)         \
    X(StartTextInput)         \
    X(UpdateTexture)

// The loaded library: its handle (null until loaded) and its functions.
struct SdlCalls {
    void* library;
#define DGPEEK_SDL_POINTER(name) decltype(&SDL_##name) name;
    DGPEEK_SDL_CALLS(DGPEEK_SDL_POINTER)
#undef DGPEEK_SDL_POINTER
};
#else
struct WindowHandles {};
struct SdlCalls {};
#endif

struct WindowState {
    bool tried;  // windowOpen has given its answer for this run
    bool open;
    bool closeRequested;
    bool framed;  // the texture holds a frame
    WindowHandles handles;
    SdlCalls sdl;
    char title[kTitleSize];
    int16_t keys[kKeyQueueSize];
    uint32_t keyHead;
    uint32_t keyCount;
};
constexpr WindowState kWindowStart = {};
WindowState gWindow = kWindowStart;

// Set while an SDL call is under way, so that windowClose from a signal handler leaves SDL alone.
volatile sig_atomic_t gInSdl = 0;

[[maybe_unused]] bool variableSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

[[maybe_unused]] void queueKey(int16_t key) {
    if (key >= 0 && gWindow.keyCount < kKeyQueueSize) {
        gWindow.keys[(gWindow.keyHead + gWindow.keyCount++) % kKeyQueueSize] = key;
    }
}

#if DGPEEK_HAVE_SDL

// Loads SDL2 and looks up every function in gWindow.sdl; false, with the library let go again,
// when it or any of its functions is missing. After windowReset it is loaded afresh, which only
// counts up the reference of the library that stays in the process.
bool loadSdl() {
    SdlCalls& sdl = gWindow.sdl;
    sdl.library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (sdl.library == nullptr) {
        return false;
    }
    bool found = true;
#define DGPEEK_SDL_LOOKUP(name)                                                           \
    sdl.name = reinterpret_cast<decltype(&SDL_##name)>(dlsym(sdl.library, "SDL_" #name)); \
    found = found && sdl.name != nullptr;
    DGPEEK_SDL_CALLS(DGPEEK_SDL_LOOKUP)
#undef DGPEEK_SDL_LOOKUP
    if (!found) {
        dlclose(sdl.library);
        sdl = SdlCalls{};
    }
    return found;
}

void destroyHandles() {
    const SdlCalls& sdl = gWindow.sdl;
    WindowHandles& h = gWindow.handles;
    if (h.texture != nullptr) {
        sdl.DestroyTexture(h.texture);
    }
    if (h.renderer != nullptr) {
        sdl.DestroyRenderer(h.renderer);
    }
    if (h.window != nullptr) {
        sdl.DestroyWindow(h.window);
    }
    h = WindowHandles{};
}

// Clears to black, and draws the frame when there is one.
void draw() {
    const SdlCalls& sdl = gWindow.sdl;
    WindowHandles& h = gWindow.handles;
    sdl.SetRenderDrawColor(h.renderer, 0, 0, 0, 255);
    sdl.RenderClear(h.renderer);
    if (gWindow.framed) {
        sdl.RenderCopy(h.renderer, h.texture, nullptr, nullptr);
    }
    sdl.RenderPresent(h.renderer);
}

bool graphicalDriver() {
    const char* driver = gWindow.sdl.GetCurrentVideoDriver();
    return driver != nullptr &&
           (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
}

bool openWindow(const char* title) {
    if (!loadSdl()) {
        return false;
    }
    const SdlCalls& sdl = gWindow.sdl;
    // The host's own handlers stay in charge of SIGINT, SIGTERM and SIGHUP; the screen saver keeps
    // working while a picture waits for a key.
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    sdl.SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    sdl.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (sdl.InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return false;
    }
    if (!graphicalDriver()) {
        sdl.Quit();
        return false;
    }
    SDL_Rect usable = {0, 0, kWindowFrameWidth, kWindowFrameHeight};
    sdl.GetDisplayUsableBounds(0, &usable);
    int factor = windowScaleFor(usable.w, usable.h);
    WindowHandles& h = gWindow.handles;
    h.window = sdl.CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                kWindowFrameWidth * factor, kWindowFrameHeight * factor,
                                SDL_WINDOW_RESIZABLE);
    if (h.window != nullptr) {
        h.renderer = sdl.CreateRenderer(h.window, -1, 0);
    }
    if (h.renderer != nullptr) {
        h.texture =
            sdl.CreateTexture(h.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                              kWindowFrameWidth, kWindowFrameHeight);
    }
    if (h.texture == nullptr ||
        sdl.RenderSetLogicalSize(h.renderer, kWindowFrameWidth, kWindowFrameHeight) != 0) {
        destroyHandles();
        sdl.Quit();
        return false;
    }
    sdl.RenderSetIntegerScale(h.renderer, SDL_TRUE);
    sdl.StartTextInput();
    draw();
    return true;
}

void takeEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            gWindow.closeRequested = true;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                gWindow.closeRequested = true;
            } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                       event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                draw();
            }
            break;
        case SDL_KEYDOWN:
            queueKey(windowKeyCode(event.key.keysym.sym, event.key.keysym.mod));
            break;
        case SDL_TEXTINPUT:
            queueKey(windowTextCode(event.text.text));
            break;
        default:
            break;
    }
}

#endif  // DGPEEK_HAVE_SDL

}  // namespace

uint16_t windowScaleFor(int32_t width, int32_t height) {
    int32_t across = width / kWindowFrameWidth;
    int32_t down = height / kWindowFrameHeight;
    int32_t factor = across < down ? across : down;
    return static_cast<uint16_t>(factor < 1 ? 1 : factor > 0xFFFF ? 0xFFFF : factor);
}

int16_t windowTextCode(const char* text) {
    uint8_t first = static_cast<uint8_t>(text[0]);
    if (first >= 0x20 && first <= 0x7E && text[1] == '\0') {
        return first;
    }
    return -1;
}

bool windowOpen(const char* title) {
    if (gWindow.tried) {
        return gWindow.open;
    }
    gWindow.tried = true;
    std::strncpy(gWindow.title, title, kTitleSize - 1);
#if DGPEEK_HAVE_SDL
    if (variableSet("DISPLAY") || variableSet("WAYLAND_DISPLAY")) {
        // A display server that drops the connection makes the client's next write raise
        // SIGPIPE, which would end the run instead of letting it convert: held back for the
        // time of the probe and dropped.
        sigset_t pipe;
        sigset_t previous;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &previous);
        gInSdl = 1;
        gWindow.open = openWindow(title);
        gInSdl = 0;
        struct timespec now = {0, 0};
        while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
#endif
    return gWindow.open;
}

bool windowCloseRequested() {
    return gWindow.closeRequested;
}

int16_t windowNextKey() {
    if (gWindow.keyCount == 0) {
        return -1;
    }
    int16_t key = gWindow.keys[gWindow.keyHead];
    gWindow.keyHead = (gWindow.keyHead + 1) % kKeyQueueSize;
    --gWindow.keyCount;
    return key;
}

#if DGPEEK_HAVE_SDL

int16_t windowKeyCode(int32_t keycode, uint16_t modifiers) {
    switch (keycode) {
        case SDLK_ESCAPE:
            return 27;
        case SDLK_RETURN:
        case SDLK_RETURN2:
        case SDLK_KP_ENTER:
            return 0x0D;
        case SDLK_BACKSPACE:
            return 0x08;
        case SDLK_TAB:
            return 0x09;
        default:
            break;
    }
    if ((modifiers & KMOD_CTRL) != 0 && (modifiers & KMOD_ALT) == 0 && keycode >= SDLK_a &&
        keycode <= SDLK_z) {
        return static_cast<int16_t>(keycode - SDLK_a + 1);
    }
    return -1;
}

void windowSetTitle(const char* title) {
    if (!gWindow.open || std::strncmp(gWindow.title, title, kTitleSize - 1) == 0) {
        return;
    }
    std::strncpy(gWindow.title, title, kTitleSize - 1);
    gInSdl = 1;
    gWindow.sdl.SetWindowTitle(gWindow.handles.window, gWindow.title);
    gInSdl = 0;
}

void windowPresent(const uint8_t* rgb) {
    if (!gWindow.open) {
        return;
    }
    gInSdl = 1;
    if (gWindow.sdl.UpdateTexture(gWindow.handles.texture, nullptr, rgb, kWindowFrameWidth * 3) ==
        0) {
        gWindow.framed = true;
    }
    draw();
    gInSdl = 0;
}

void windowPump() {
    if (!gWindow.open) {
        return;
    }
    gInSdl = 1;
    SDL_Event event;
    while (gWindow.sdl.PollEvent(&event) != 0) {
        takeEvent(event);
    }
    gInSdl = 0;
}

void windowClose() {
    if (!gWindow.open) {
        return;
    }
    gWindow.open = false;
    if (gInSdl) {
        return;  // a signal in the middle of an SDL call: the process's end closes the window
    }
    gInSdl = 1;
    destroyHandles();
    gWindow.sdl.Quit();
    gInSdl = 0;
}

#else  // no SDL: no window ever opens

void windowSetTitle(const char*) {}
void windowPresent(const uint8_t*) {}
void windowPump() {}
void windowClose() {
    gWindow.open = false;
}

#endif

void windowReset() {
    windowClose();
    gWindow = kWindowStart;
}
