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

namespace {

// The kinds of picture file that are met named .dg2, by the bytes they begin with.
struct Signature {
    const char* bytes;
    size_t length;
    const char* kind;
    bool encodable;  // dg2 encode reads it
};
constexpr Signature kSignatures[] = {
    {"\x89PNG\r\n\x1a\n", 8, "PNG", true}, {"BM", 2, "BMP", true},
    {"\xff\xd8\xff", 3, "JPEG", false},    {"GIF87a", 6, "GIF", false},
    {"GIF89a", 6, "GIF", false},
};

}  // namespace

std::string describeFile(const dg2_info& info, dg2_status status, const uint8_t* data, size_t size,
                         uint64_t atHand) {
    if (status == DG2_EMAGIC) {
        for (const Signature& signature : kSignatures) {
            if (size >= signature.length &&
                std::memcmp(data, signature.bytes, signature.length) == 0) {
                return std::string("a ") + signature.kind + " file, not DG2" +
                       (signature.encodable ? ": dg2 encode makes one" : "");
            }
        }
    }
    char line[DG2_DESCRIBE_SIZE];
    return dg2_describe(&info, status, atHand, line, sizeof line);
}

std::string systemError(int error) {
    std::string text = std::strerror(error);
    if (!text.empty()) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

}  // namespace dg2app
