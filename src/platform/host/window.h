// A window on the host's graphical display that shows 640 x 480 frames, and the keys typed into it
// as DOS key codes. Built over SDL2 where the build has it (DGPEEK_HAVE_SDL); without it no window
// ever opens. dgpeek (main.cpp) shows the virtual machine's monitor in it; the program never
// includes this.
#pragma once

#include <cstdint>

#include "platform/pc98.h"  // kScreenWidth: the frame's width

constexpr uint16_t kWindowFrameHeight = 480;

// Whether a window can open: only on a graphical display, that is with DISPLAY or WAYLAND_DISPLAY
// set and SDL's video running on X11 or Wayland there. Connects to the display (SDL loaded and its
// video started) but opens no window yet. Only the first call of a run tries; later ones return
// its answer. What SDL and its libraries print meanwhile is kept off standard error.
bool windowAvailable();

// Why no window is available although a display is set ("" when none is set, or one is
// available): SDL missing, SDL's own error, a video driver that shows nothing.
const char* windowUnavailableReason();

// Opens the window, black, with the title (UTF-8), where windowAvailable. The size is the frame's
// times the largest whole factor that fits the desktop's usable area (at least 1), and it is
// placed by windowPlace. Later calls return the first one's answer.
bool windowOpen(const char* title);

// Whether the window is open.
bool windowIsOpen();

// The window's top-left corner on an axis: centred in the usable area (from origin, length
// long) when size fits it, else at the area's start, so that its corner is on the desktop.
int32_t windowPlace(int32_t origin, int32_t length, int32_t size);

// Sets the title (UTF-8) when it differs from the one shown.
void windowSetTitle(const char* title);

// Shows a frame: 640 x 480 pixels of red, green, blue, top line first, scaled by a whole factor
// with the aspect kept (black bars when the window is resized to other proportions).
void windowPresent(const uint8_t* rgb);

// Takes the window's pending events: key presses that have a DOS code are queued for
// windowNextKey (64 at most; more are dropped), a close request and a dropped file are noted, and
// an exposed or resized window is drawn again.
void windowPump();

// The path (UTF-8, the host's form) of a file dropped on the window since the last call, or
// nullptr. Of several files dropped at once, or one after another before the call, the first.
// Dropped files come in through windowPump.
const char* windowTakeDrop();

// The next key code typed into the window (0 to 255), or -1 when none is queued.
int16_t windowNextKey();

// Whether the window has been asked to close (its close button, the window manager).
bool windowCloseRequested();

// Closes the window and SDL. Safe to call more than once, with no window, and from the signal
// handlers: a signal that comes in the middle of an SDL call leaves SDL alone, and the window goes
// with the process's connection to the display.
void windowClose();

// windowClose, then every start value again: the next windowOpen tries afresh. For tests.
void windowReset();

// The largest whole factor by which a 640 x 480 frame fits an area of width x height; at least 1.
uint16_t windowScaleFor(int32_t width, int32_t height);

// The DOS code of a key press (SDL key code, SDL modifier state): ESC 27, Enter 0Dh, Backspace
// 08h, Tab 09h, Ctrl with a letter 01h to 1Ah; 0 for the cursor, function and editing keys
// (arrows, F1-F24, Home, End, Page Up, Page Down, Insert, Delete), as the terminal gives them;
// -1 for every other key, modifiers alone included (printable characters come through
// windowTextCode). Only in builds with SDL.
int16_t windowKeyCode(int32_t keycode, uint16_t modifiers);

// The DOS code of typed text (UTF-8): a single printable ASCII character gives its code ("S" 83,
// "s" 115, " " 32); anything else -1.
int16_t windowTextCode(const char* text);

// For each system's window: a typed key for windowNextKey (dropped past 64 waiting, or when
// negative), a dropped file's path for windowTakeDrop (kept only when none is waiting), and both
// emptied (windowReset).
void windowQueueKey(int16_t key);
void windowQueueDrop(const char* path);
void windowInboxReset();
