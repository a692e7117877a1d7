// Where console text goes in the browser: the page's console element, as UTF-8 (the console's
// terminal form, which turns the program's Shift_JIS through code page 932).
#include "platform/host/internal.h"
#include "platform/web/page.h"

void consoleOut(const char* data, size_t length) {
    pageConsole(data, length);
}

bool consoleOutIsTerminal() {
    return true;
}
