// Messages on standard error: "SUBJECT: error: REASON", in colour on a terminal unless NO_COLOR
// is set (to anything but the empty string).
#pragma once

#include <string>

namespace dg2app {

// Decides once, at start, whether standard error gets colour.
void initMessages();
bool stderrIsTerminal();

// The line for a failure of subject (a file name, or "dg2" for the command itself), ending in "\n".
std::string errorLine(const std::string& subject, const std::string& reason);
std::string warningLine(const std::string& subject, const std::string& reason);

// Writes a line made by the functions above, in one write so that lines never mix.
void printStderr(const std::string& line);

// The text of the current errno value.
std::string systemError(int error);

}  // namespace dg2app
