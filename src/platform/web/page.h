// The page around the browser host: calls into the page's script (web/page.js), which keeps the
// canvas, the console, the keys and the downloads.
#pragma once

#include <cstddef>
#include <cstdint>

enum PageState : int { kPageRunning = 1, kPageWaiting = 2, kPageDone = 3 };

// Draws 640 x 480 pixels of red, green, blue, 255 on the canvas.
void pageDraw(const uint8_t* rgba, int width, int height);

// The next key typed on the page or given by its buttons (0 to 255), or -1 when none is waiting.
int pageNextKey();

// Console text, UTF-8, piece by piece (a character may be split between pieces); "\a" beeps.
void pageConsole(const char* text, size_t length);

// Hands every file the program has saved into /out to the page, which downloads it under its
// name and removes it.
void pageDeliverSaved();

void pageState(PageState state);
