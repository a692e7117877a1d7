// The window over SDL2: one window with one renderer and one streaming texture of the frame's size,
// drawn with nearest-pixel scaling at a whole factor. Keys: ESC, Enter, Backspace, Tab and Ctrl
// with a letter from key presses; printable characters from SDL's text input, which already holds
// the keyboard layout and Shift. SDL2 is loaded with dlopen by the first windowOpen that needs it,
// so runs that never open a window (no display, -c) do not pay for loading it and the dozens of
// libraries it pulls in. Builds without SDL keep the same calls; no window opens there.
#include "platform/host/window.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if DGPEEK_HAVE_SDL
#define SDL_MAIN_HANDLED
#include <SDL.h>
#endif

namespace {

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
    X(free)                   \
    X(GetCurrentVideoDriver)  \
    X(GetDisplayUsableBounds) \
    X(GetError)               \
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
    bool tried;      // windowAvailable has given its answer for this run
    bool available;  // SDL's video runs on a graphical display
    bool openTried;  // windowOpen has given its answer
    bool open;
    int32_t usable[4];  // the desktop's usable area: x, y, width, height
    char reason[256];   // why no window, where a display is set
    bool closeRequested;
    bool framed;  // the texture holds a frame
    WindowHandles handles;
    SdlCalls sdl;
    char title[kTitleSize];
};
constexpr WindowState kWindowStart = {};
WindowState gWindow = kWindowStart;

// Set while an SDL call is under way, so that windowClose from a signal handler leaves SDL alone.
volatile sig_atomic_t gInSdl = 0;

[[maybe_unused]] bool variableSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

#if DGPEEK_HAVE_SDL

// Loads SDL2 and looks up every function in gWindow.sdl; false, with the library let go again,
// when it or any of its functions is missing. After windowReset it is loaded afresh, which only
// counts up the reference of the library that stays in the process.
bool loadSdl() {
    SdlCalls& sdl = gWindow.sdl;
    sdl.library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (sdl.library == nullptr) {
        std::snprintf(gWindow.reason, sizeof gWindow.reason, "SDL2 cannot be loaded: %s",
                      dlerror());
        return false;
    }
    const char* missing = nullptr;
#define DGPEEK_SDL_LOOKUP(name)                                                           \
    sdl.name = reinterpret_cast<decltype(&SDL_##name)>(dlsym(sdl.library, "SDL_" #name)); \
    if (sdl.name == nullptr && missing == nullptr) {                                      \
        missing = "SDL_" #name;                                                           \
    }
    DGPEEK_SDL_CALLS(DGPEEK_SDL_LOOKUP)
#undef DGPEEK_SDL_LOOKUP
    if (missing != nullptr) {
        std::snprintf(gWindow.reason, sizeof gWindow.reason, "the SDL2 library lacks %s", missing);
        dlclose(sdl.library);
        sdl = SdlCalls{};
        return false;
    }
    return true;
}

// Standard error on /dev/null for as long as it lives: what SDL and the libraries under it print
// while they look for a display (XDG_RUNTIME_DIR ..., cannot open display ...) is theirs, not
// the user's; the host says in one line what came of it.
struct QuietStandardError {
    int saved = -1;
    QuietStandardError() {
        std::fflush(stderr);
        int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        saved = quiet >= 0 ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1;
        if (saved >= 0) {
            dup2(quiet, STDERR_FILENO);
        }
        if (quiet >= 0) {
            close(quiet);
        }
    }
    ~QuietStandardError() {
        if (saved >= 0) {
            std::fflush(stderr);
            dup2(saved, STDERR_FILENO);
            close(saved);
        }
    }
};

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

// SDL's video on the display, no window yet; false with the reason noted.
bool startVideo() {
    QuietStandardError quiet;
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
    // Only the drivers that show something on a desktop, so that SDL's error names the display
    // that could not be opened rather than a fallback that shows nothing; SDL_VIDEODRIVER, when
    // set, still chooses.
    sdl.SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    if (sdl.InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::snprintf(gWindow.reason, sizeof gWindow.reason, "SDL: %s", sdl.GetError());
        return false;
    }
    if (!graphicalDriver()) {
        const char* driver = sdl.GetCurrentVideoDriver();
        std::snprintf(gWindow.reason, sizeof gWindow.reason,
                      "SDL's video driver there is %s, which shows nothing",
                      driver != nullptr ? driver : "none");
        sdl.Quit();
        return false;
    }
    SDL_Rect usable = {0, 0, kScreenWidth, kWindowFrameHeight};
    sdl.GetDisplayUsableBounds(0, &usable);
    gWindow.usable[0] = usable.x;
    gWindow.usable[1] = usable.y;
    gWindow.usable[2] = usable.w;
    gWindow.usable[3] = usable.h;
    return true;
}

bool openWindow(const char* title) {
    const SdlCalls& sdl = gWindow.sdl;
    const int32_t* usable = gWindow.usable;
    int factor = windowScaleFor(usable[2], usable[3]);
    int width = kScreenWidth * factor;
    int height = kWindowFrameHeight * factor;
    WindowHandles& h = gWindow.handles;
    h.window = sdl.CreateWindow(title, windowPlace(usable[0], usable[2], width),
                                windowPlace(usable[1], usable[3], height), width, height,
                                SDL_WINDOW_RESIZABLE);
    if (h.window != nullptr) {
        h.renderer = sdl.CreateRenderer(h.window, -1, 0);
    }
    if (h.renderer != nullptr) {
        h.texture =
            sdl.CreateTexture(h.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                              kScreenWidth, kWindowFrameHeight);
    }
    if (h.texture == nullptr ||
        sdl.RenderSetLogicalSize(h.renderer, kScreenWidth, kWindowFrameHeight) != 0) {
        destroyHandles();
        return false;
    }
    sdl.RenderSetIntegerScale(h.renderer, SDL_TRUE);
    sdl.StartTextInput();
    draw();
    return true;
}

// Runs f with SIGPIPE held back and dropped afterwards: a display server that drops the
// connection makes the client's next write raise it, which would end the run instead of letting
// it go on without a window.
template <typename F>
bool withoutSigpipe(F f) {
    sigset_t pipe;
    sigset_t previous;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    gInSdl = 1;
    bool result = f();
    gInSdl = 0;
    struct timespec now = {0, 0};
    while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return result;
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
            windowQueueKey(windowKeyCode(event.key.keysym.sym, event.key.keysym.mod));
            break;
        case SDL_TEXTINPUT:
            windowQueueKey(windowTextCode(event.text.text));
            break;
        case SDL_DROPFILE:
            if (event.drop.file != nullptr) {
                windowQueueDrop(event.drop.file);
                gWindow.sdl.free(event.drop.file);
            }
            break;
        default:
            break;
    }
}

#endif  // DGPEEK_HAVE_SDL

}  // namespace

bool windowAvailable() {
    if (gWindow.tried) {
        return gWindow.available;
    }
    gWindow.tried = true;
#if DGPEEK_HAVE_SDL
    if (variableSet("DISPLAY") || variableSet("WAYLAND_DISPLAY")) {
        gWindow.available = withoutSigpipe(startVideo);
    }
#else
    if (variableSet("DISPLAY") || variableSet("WAYLAND_DISPLAY")) {
        std::snprintf(gWindow.reason, sizeof gWindow.reason, "this dgpeek was built without SDL2");
    }
#endif
    if (gWindow.available) {
        gWindow.reason[0] = '\0';
    }
    return gWindow.available;
}

const char* windowUnavailableReason() {
    return gWindow.reason;
}

bool windowOpen(const char* title) {
    if (gWindow.openTried || !windowAvailable()) {
        return gWindow.open;
    }
    gWindow.openTried = true;
    std::strncpy(gWindow.title, title, kTitleSize - 1);
#if DGPEEK_HAVE_SDL
    gWindow.open = withoutSigpipe([title] {
        QuietStandardError quiet;
        return openWindow(title);
    });
#endif
    return gWindow.open;
}

bool windowIsOpen() {
    return gWindow.open;
}

int32_t windowPlace(int32_t origin, int32_t length, int32_t size) {
    return size <= length ? origin + (length - size) / 2 : origin;
}

bool windowCloseRequested() {
    return gWindow.closeRequested;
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
        case SDLK_UP:
        case SDLK_DOWN:
        case SDLK_LEFT:
        case SDLK_RIGHT:
        case SDLK_HOME:
        case SDLK_END:
        case SDLK_PAGEUP:
        case SDLK_PAGEDOWN:
        case SDLK_INSERT:
        case SDLK_DELETE:
            return 0;  // the terminal's escape sequences of these give 0 too
        default:
            break;
    }
    if ((keycode >= SDLK_F1 && keycode <= SDLK_F12) ||
        (keycode >= SDLK_F13 && keycode <= SDLK_F24)) {
        return 0;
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
    if (gWindow.sdl.UpdateTexture(gWindow.handles.texture, nullptr, rgb, kScreenWidth * 3) == 0) {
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
    if (!gWindow.available) {
        return;
    }
    gWindow.open = false;
    gWindow.available = false;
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
    gWindow.available = false;
}

#endif

void windowReset() {
    windowClose();
    gWindow = kWindowStart;
    windowInboxReset();
}
