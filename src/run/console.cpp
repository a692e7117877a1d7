/*
 * Measures the text up to its NUL and passes both on.
 */
#include "run/console.h"

#include <cstring>

#include "platform/dos.h"

void consoleWrite(const char* text) {
    dosConsoleWrite(text, static_cast<uint32_t>(std::strlen(text)));
}
