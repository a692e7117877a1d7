/*
 * Builds the lines the command shows on standard error, writes them there and words the reasons
 * that go in them. initMessages has to run first, because both flags start false and a line built
 * before it gets no colour. The line builders share one formatter and only return text;
 * printStderr does the writing.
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

// The escape codes wrap the tag alone, so subject and reason keep the terminal's own colour.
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
        // write may take fewer bytes than it is given, so the loop goes on from done; an error
        // ends it and the rest of the line is dropped.
        ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

std::string noteLine(const std::string& subject, const std::string& text) {
    return tagged(subject, "note", "\x1b[1;36m", text);
}

std::string describeFile(const dg2_info& info, dg2_status status, const uint8_t* data, size_t size,
                         uint64_t atHand) {
    const char* kind = status == DG2_EMAGIC ? dg2_other_kind(data, size) : nullptr;
    if (kind != nullptr) {
        // dg2 encode reads PNG and BMP files.
        bool encodable = std::strcmp(kind, "PNG") == 0 || std::strcmp(kind, "BMP") == 0;
        return std::string("a ") + kind + " file, not DG2" +
               (encodable ? ": dg2 encode makes one" : "");
    }
    char line[DG2_DESCRIBE_SIZE];
    return dg2_describe(&info, status, atHand, line, sizeof line);
}

std::string systemError(int error) {
    std::string text = std::strerror(error);
    if (!text.empty()) {
        // Lower case lets the text follow "error: " in a line. The cast matters because tolower is
        // undefined for negative char values.
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

}  // namespace dg2app
