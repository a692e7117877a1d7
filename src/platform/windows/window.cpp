// The window on Windows: a plain Win32 window whose client area shows the 640 x 480 frame through
// GDI's StretchDIBits at the largest whole factor that fits (black bars around it when the window
// is resized to other proportions). The display probe creates the window hidden (only that tells
// whether one can open); it shows at the first picture, at the largest whole factor that fits the
// desktop's work area. Keys: characters from WM_CHAR (which already holds the keyboard layout,
// Shift and Ctrl: ESC 27, Enter 0Dh, Backspace 08h, Tab 09h, Ctrl with a letter 01h to 1Ah),
// printable ASCII as itself; cursor, editing and function keys from WM_KEYDOWN as the key 0. The
// close button asks to close. It accepts dropped files (WM_DROPFILES). The process is DPI aware, so
// that Windows does not blur the picture by scaling it again.
#include "platform/host/window.h"

#include <windows.h>

#include <shellapi.h>

#include <cstring>
#include <string>

#include "platform/system/wide.h"

namespace {

constexpr uint32_t kTitleSize = 512;
constexpr wchar_t kClassName[] = L"dgpeekWindow";

struct WindowState {
    bool tried;    // the window has been created, or failed to be, for this run
    bool created;  // it exists (hidden until it opens)
    bool open;     // it is shown
    bool closeRequested;
    bool framed;  // frame holds a picture
    HWND window;
    DWORD thread;  // the thread that owns the window
    char title[kTitleSize];
    BITMAPINFO format;
    uint8_t frame[kScreenWidth * kWindowFrameHeight * 3];  // blue, green, red, top line first
};
WindowState gWindow = {};

// Keys that type no character and go on as the key 0.
bool isKeyZero(WPARAM key) {
    switch (key) {
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
        case VK_HOME:
        case VK_END:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_INSERT:
        case VK_DELETE:
        case VK_PAUSE:
        case VK_CLEAR:
            return true;
        default:
            return key >= VK_F1 && key <= VK_F24;
    }
}

int16_t charCode(WPARAM c) {
    if (c == 0x1B || c == 0x0D || c == 0x08 || c == 0x09 || (c >= 0x01 && c <= 0x1A)) {
        return static_cast<int16_t>(c);
    }
    return c >= 0x20 && c <= 0x7E ? static_cast<int16_t>(c) : -1;
}

void paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    int width = client.right - client.left;
    int height = client.bottom - client.top;
    int factor = windowScaleFor(width, height);
    int shownWidth = kScreenWidth * factor;
    int shownHeight = kWindowFrameHeight * factor;
    int left = (width - shownWidth) / 2;
    int top = (height - shownHeight) / 2;
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    // The bars around the picture, or all of it before the first frame.
    RECT bars[4] = {{0, 0, width, top},
                    {0, top + shownHeight, width, height},
                    {0, top, left, top + shownHeight},
                    {left + shownWidth, top, width, top + shownHeight}};
    for (const RECT& bar : bars) {
        FillRect(dc, &bar, black);
    }
    if (gWindow.framed) {
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchDIBits(dc, left, top, shownWidth, shownHeight, 0, 0, kScreenWidth,
                      kWindowFrameHeight, gWindow.frame, &gWindow.format, DIB_RGB_COLORS, SRCCOPY);
    } else {
        RECT picture = {left, top, left + shownWidth, top + shownHeight};
        FillRect(dc, &picture, black);
    }
    EndPaint(window, &ps);
}

// The first file of a drop, unless one is waiting to be taken.
void takeDrop(HDROP drop) {
    UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    if (length > 0) {
        std::wstring wide(length + 1, L'\0');
        if (DragQueryFileW(drop, 0, &wide[0], length + 1) == length) {
            windowQueueDrop(wideToUtf8(wide.c_str(), length).c_str());
        }
    }
    DragFinish(drop);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_CLOSE:
            gWindow.closeRequested = true;
            return 0;
        case WM_PAINT:
            paint(window);
            return 0;
        case WM_ERASEBKGND:
            return 1;  // paint covers every pixel
        case WM_SIZE:
            InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_CHAR:
            windowQueueKey(charCode(w));
            return 0;
        case WM_KEYDOWN:
            if (isKeyZero(w)) {
                windowQueueKey(0);
            }
            return 0;
        case WM_DROPFILES:
            takeDrop(reinterpret_cast<HDROP>(w));
            return 0;
        default:
            return DefWindowProcW(window, message, w, l);
    }
}

// A desktop that a person sees: not a service's hidden window station.
bool desktopVisible() {
    HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags = {};
    DWORD need = 0;
    if (station == nullptr ||
        !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &need)) {
        return true;
    }
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

// Creates the window, hidden.
bool createWindow(const char* title) {
    if (!desktopVisible()) {
        return false;
    }
    SetProcessDPIAware();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    windowClass.lpszClassName = kClassName;
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return false;
    }
    RECT work = {0, 0, kScreenWidth, kWindowFrameHeight};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    DWORD style = WS_OVERLAPPEDWINDOW;
    // The frame's borders and caption take their share of the work area.
    RECT border = {0, 0, 0, 0};
    AdjustWindowRectEx(&border, style, FALSE, 0);
    int borderWidth = border.right - border.left;
    int borderHeight = border.bottom - border.top;
    int factor =
        windowScaleFor(work.right - work.left - borderWidth, work.bottom - work.top - borderHeight);
    int width = kScreenWidth * factor + borderWidth;
    int height = kWindowFrameHeight * factor + borderHeight;
    int x = work.left + ((work.right - work.left) - width) / 2;
    int y = work.top + ((work.bottom - work.top) - height) / 2;
    x = x < work.left ? work.left : x;
    y = y < work.top ? work.top : y;
    std::wstring wideTitle;
    wideFromUtf8(title, std::strlen(title), &wideTitle);
    HWND window = CreateWindowExW(0, kClassName, wideTitle.c_str(), style, x, y, width, height,
                                  nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        return false;
    }
    BITMAPINFOHEADER& header = gWindow.format.bmiHeader;
    header.biSize = sizeof header;
    header.biWidth = kScreenWidth;
    header.biHeight = -static_cast<LONG>(kWindowFrameHeight);  // top line first
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    DragAcceptFiles(window, TRUE);
    gWindow.window = window;
    gWindow.thread = GetCurrentThreadId();
    return true;
}

}  // namespace

// Whether a window can open: only creating one tells (a desktop that a person sees may still
// refuse one, as wine's without a display does), so the probe creates it hidden; windowOpen shows
// it at the first picture.
bool windowAvailable() {
    if (!gWindow.tried) {
        gWindow.tried = true;
        gWindow.created = createWindow("dgpeek");
    }
    return gWindow.created;
}

const char* windowUnavailableReason() {
    return "";
}

bool windowIsOpen() {
    return gWindow.open;
}

bool windowOpen(const char* title) {
    if (gWindow.open || !windowAvailable()) {
        return gWindow.open;
    }
    gWindow.open = true;
    gWindow.title[0] = '\0';
    windowSetTitle(title);
    ShowWindow(gWindow.window, SW_SHOWNORMAL);
    UpdateWindow(gWindow.window);
    SetForegroundWindow(gWindow.window);
    return true;
}

void windowSetTitle(const char* title) {
    if (!gWindow.open || std::strncmp(gWindow.title, title, kTitleSize - 1) == 0) {
        return;
    }
    std::strncpy(gWindow.title, title, kTitleSize - 1);
    std::wstring wideTitle;
    if (wideFromUtf8(gWindow.title, std::strlen(gWindow.title), &wideTitle)) {
        SetWindowTextW(gWindow.window, wideTitle.c_str());
    }
}

void windowPresent(const uint8_t* rgb) {
    if (!gWindow.open) {
        return;
    }
    constexpr uint32_t kPixels = kScreenWidth * kWindowFrameHeight;
    for (uint32_t i = 0; i < kPixels; ++i) {
        gWindow.frame[3 * i] = rgb[3 * i + 2];
        gWindow.frame[3 * i + 1] = rgb[3 * i + 1];
        gWindow.frame[3 * i + 2] = rgb[3 * i];
    }
    gWindow.framed = true;
    InvalidateRect(gWindow.window, nullptr, FALSE);
    UpdateWindow(gWindow.window);
}

void windowPump() {
    if (!gWindow.open) {
        return;
    }
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

bool windowCloseRequested() {
    return gWindow.closeRequested;
}

void windowClose() {
    if (!gWindow.created) {
        return;
    }
    gWindow.created = false;
    gWindow.open = false;
    // From the console's control handler (another thread) the window goes with the process.
    if (GetCurrentThreadId() == gWindow.thread) {
        DestroyWindow(gWindow.window);
    }
    gWindow.window = nullptr;
}

void windowReset() {
    windowClose();
    std::memset(&gWindow, 0, sizeof gWindow);
    windowInboxReset();
}
