// Where console text goes on a POSIX host: standard output.
#include <unistd.h>

#include <cerrno>

#include "platform/host/internal.h"

void consoleOut(const char* data, size_t length) {
    while (length > 0) {
        ssize_t written = write(STDOUT_FILENO, data, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // nowhere to report it: the console has no failure result
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
}

bool consoleOutIsTerminal() {
    return isatty(STDOUT_FILENO) != 0;
}
