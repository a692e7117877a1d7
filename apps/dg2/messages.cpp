/*
 * Builds the labelled lines for standard error and writes them straight to its file descriptor.
 * initMessages has to run before the first line is built, since both flags start false and earlier
 * lines would come out plain. errorLine and warningLine differ just in the tag and colour they
 * pass to tagged.
 */
#include "messages.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace dg2app {
namespace {

bool gTerminal = false;
bool gColour = false;

std::string tagged(const std::string& subject, const char* tag, const char* colour,
                   const std::string& reason) {
    std::string line = subject + ": ";
    if (gColour) {
        line += colour;
        line += tag;
        line += "\x1b[0m";
    } else {
        line += tag;
    }
    line += ": " + reason + "\n";
    return line;
}

}  // namespace

void initMessages() {
    gTerminal = isatty(STDERR_FILENO) == 1;
    const char* noColour = std::getenv("NO_COLOR");
    gColour = gTerminal && (noColour == nullptr || noColour[0] == '\0');
}

bool stderrIsTerminal() {
    return gTerminal;
}

std::string errorLine(const std::string& subject, const std::string& reason) {
    return tagged(subject, "error", "\x1b[1;31m", reason);
}

std::string warningLine(const std::string& subject, const std::string& reason) {
    return tagged(subject, "warning", "\x1b[1;33m", reason);
}

void printStderr(const std::string& line) {
    size_t done = 0;
    while (done < line.size()) {
        // write may take only part of the line, so the loop goes on after the bytes already taken.
        // On failure the rest is dropped.
        ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

std::string systemError(int error) {
    std::string text = std::strerror(error);
    // The cast keeps tolower defined for bytes above 127, which a signed char would make negative.
    if (!text.empty()) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

}  // namespace dg2app
