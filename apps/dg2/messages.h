// Messages on standard error: "SUBJECT: error: REASON", in colour on a terminal unless NO_COLOR
// is set (to anything but the empty string).
#pragma once

#include <dg2/dg2.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace dg2app {

// Decides once, at start, whether standard error gets colour.
void initMessages();
bool stderrIsTerminal();

// The line for a failure of subject (a file name, or "dg2" for the command itself), ending in "\n".
std::string errorLine(const std::string& subject, const std::string& reason);
std::string warningLine(const std::string& subject, const std::string& reason);
std::string noteLine(const std::string& subject, const std::string& text);

// Writes a line made by the functions above, in one write so that lines never mix.
void printStderr(const std::string& line);

// What status means for a file of size bytes at data, in one line: dg2_describe's words (at_hand
// for DG2_ENOMEM), but for a file that is a picture of another kind, that kind ("a PNG file, not
// DG2: dg2 encode makes one").
std::string describeFile(const dg2_info& info, dg2_status status, const uint8_t* data, size_t size,
                         uint64_t atHand = 0);

// The text of the current errno value.
std::string systemError(int error);

}  // namespace dg2app
