// What the Windows host and dg2 share: host paths and names are UTF-8 inside them (so that
// the name rule, the console and the match are the same as on POSIX) and UTF-16 at the Win32 API.
// Names the file system holds that are not valid UTF-16 (a lone surrogate) travel as WTF-8, the
// same 3-byte form a valid character would take, so that every name converts both ways.
#pragma once

#include <string>

// WTF-8 from UTF-16 units. Never fails.
std::string wideToUtf8(const wchar_t* wide, size_t length);
// UTF-16 units from WTF-8. False when the bytes are no WTF-8.
bool wideFromUtf8(const char* utf8, size_t length, std::wstring* out);

// The Win32 path of a host path (UTF-8, "\" or "/" separators, relative or absolute, with or
// without a drive): absolute, with the "\\?\" prefix that lifts the length limit. False when the
// path does not convert.
bool wideLongPath(const char* hostPath, std::wstring* out);

// The system's English text of a Win32 error code, without the line end and full stop it ends in.
std::string wideErrorText(unsigned long error);
