// What the command needs of the operating system beyond standard C++, one file per system
// (system_posix.cpp, system_windows.cpp): directory listings and entry status for the walk, the
// terminal's width, and the command line. Paths are UTF-8 on every system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dg2app {

enum class EntryKind : uint8_t { Unknown, File, Directory, Link, Other };

struct EntryStatus {
    EntryKind kind = EntryKind::Unknown;
    uint64_t device = 0;  // with inode, the file's identity
    uint64_t inode = 0;
    uint64_t size = 0;
};

// The status of path; with follow, of what a link points at. False with a reason on failure.
bool entryStatus(const std::string& path, bool follow, EntryStatus& status, std::string& reason);

struct DirectoryEntry {
    std::string name;
    EntryKind kind;  // Unknown where the listing does not tell
    uint64_t inode;  // 0 where the listing does not tell
};

// The entries of a directory but "." and "..", in no particular order. False with a reason.
bool listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries,
                   std::string& reason);

// The width of the terminal on standard error, or 0 when it does not tell.
unsigned terminalColumns();

// Puts the system's own command line in place of main's, in UTF-8 (Windows: the wide command
// line, its paths with "\\" and its wildcards expanded; elsewhere main's stays), readies standard
// error for the terminal's escape sequences where the system needs that (put back at exit), and
// sets up the C library's heap for the batches' threads.
void systemStart(int* argc, char*** argv);

// The characters that separate a path's parts on this system, and the one its paths are made and
// printed with.
#ifdef _WIN32
inline constexpr char kPathSeparators[] = "/\\";
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kPathSeparators[] = "/";
inline constexpr char kSeparator = '/';
#endif

// A path of the program's own (UTF-8) as std::filesystem takes it on this system.
std::u8string filesystemPath(const std::string& path);

}  // namespace dg2app
