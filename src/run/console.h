// Console text: Shift_JIS to standard output, each "\n" as CR LF (the platform does the CR).
#pragma once

#include <cstdint>

void consoleWrite(const char* text);
