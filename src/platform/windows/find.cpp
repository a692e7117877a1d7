// Directory search (DOS find first) over Windows directories, with the rules of the POSIX host;
// the walk that find next takes is search.cpp's. A pattern with wildcards lists its directory
// once (FindFirstFileExW over every entry) and keeps the names whose program form matches by the
// DOS match of match.cpp (not the system's, which also matches 8.3 short names). A pattern
// without wildcards is a status query of that one entry, under the name the directory gives it
// (so BARS.DG2 finds bars.dg2 and reports it as bars.dg2). Only files and directories are found,
// never "." and ".."; hidden, system and read-only are the entry's own attributes (wine shows
// names that begin with a dot as hidden, as the POSIX host does).
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/host/internal.h"
#include "platform/host/names.h"
#include "platform/windows/wide.h"

namespace {

bool isDotEntry(const wchar_t* name) {
    return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

void packDateTime(const FILETIME& when, uint16_t* date, uint16_t* time) {
    FILETIME local;
    SYSTEMTIME t;
    if (!FileTimeToLocalFileTime(&when, &local) || !FileTimeToSystemTime(&local, &t)) {
        packDosDateTime(0, 0, 0, 0, 0, 0, date, time);
        return;
    }
    packDosDateTime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, date, time);
}

// The status of an entry from its find data: false unless it is a file or a directory.
bool statusOf(const WIN32_FIND_DATAW& data, EntryStatus* status) {
    DWORD attributes = data.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        return false;
    }
    bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status->attribute = directory ? kDosAttrDirectory : kDosAttrArchive;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        status->attribute |= kDosAttrReadOnly;
    }
    if ((attributes & FILE_ATTRIBUTE_HIDDEN) != 0) {
        status->attribute |= kDosAttrHidden;
    }
    if ((attributes & FILE_ATTRIBUTE_SYSTEM) != 0) {
        status->attribute |= kDosAttrSystem;
    }
    packDateTime(data.ftLastWriteTime, &status->date, &status->time);
    status->size =
        static_cast<int64_t>(static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
    return true;
}

// The find data of exactly the entry at hostPath (no wildcards in it).
bool entryData(const std::string& hostPath, WIN32_FIND_DATAW* data) {
    std::wstring path;
    if (!wideLongPath(hostPath.c_str(), &path) ||
        path.find_first_of(L"*?", 4) != std::wstring::npos) {
        return false;
    }
    HANDLE found =
        FindFirstFileExW(path.c_str(), FindExInfoBasic, data, FindExSearchNameMatch, nullptr, 0);
    if (found == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(found);
    return !isDotEntry(data->cFileName);
}

// A pattern without wildcards: the status of exactly that entry. Trailing separators are allowed
// (a directory's name); a path that ends at a root ("C:\", "\") names no entry.
int16_t statusQuery(const char* pattern, uint8_t mask, DosFindRecord* record) {
    char hostPath[kHostPathSize];
    if (!hostPathFromProgram(pattern, hostPath, sizeof hostPath)) {
        return -1;
    }
    std::string path = hostPath;
    while (!path.empty() && path.back() == '\\') {
        path.pop_back();
    }
    if (path.empty() || path.back() == ':') {
        return -1;
    }
    WIN32_FIND_DATAW data;
    if (!entryData(path, &data)) {
        return -1;
    }
    std::string hostName = wideToUtf8(data.cFileName, std::wcslen(data.cFileName));
    // Room for the program form of any Windows name: 255 UTF-16 units, each at most 4 bytes.
    char name[4 * 255 + 1];
    int32_t nameLength = hostNameToProgram(hostName.c_str(), name, sizeof name);
    if (nameLength < 0 || nameLength >= static_cast<int32_t>(kDosNameSize)) {
        noteLeftOut(hostPath, static_cast<uint32_t>(nameLength));
        return -1;
    }
    EntryStatus status;
    return statusOf(data, &status) && searchAdmit(status, name, mask, record) ? 0 : -1;
}

int16_t findFirst(const char* pattern, uint8_t attributes, DosFindRecord* record) {
    if (record == nullptr) {
        return -1;
    }
    searchEnd(record);
    if (pattern == nullptr || pattern[0] == '\0') {
        return -1;
    }
    uint32_t length = static_cast<uint32_t>(std::strlen(pattern));
    uint32_t cut = 0;  // start of the last component
    for (uint32_t i = 0; i < length; i += sjisCharLength(pattern, i, length)) {
        if (sjisIsSeparator(pattern[i]) || (i == 1 && hostIsDrivePath(pattern))) {
            cut = i + 1;
        }
    }
    const char* namePattern = pattern + cut;
    if (!hostHasWildcards(namePattern)) {
        return statusQuery(pattern, attributes, record);
    }
    std::string directory;
    if (cut > 0) {
        char programDir[kHostPathSize];
        char hostDir[kHostPathSize];
        std::memcpy(programDir, pattern, cut);
        programDir[cut] = '\0';
        if (!hostPathFromProgram(programDir, hostDir, sizeof hostDir)) {
            return -1;
        }
        directory = hostDir;
    }
    std::wstring listing;
    if (!wideLongPath(directory.empty() ? "." : directory.c_str(), &listing)) {
        return -1;
    }
    if (listing.back() != L'\\') {
        listing += L'\\';
    }
    listing += L'*';
    WIN32_FIND_DATAW data;
    HANDLE found = FindFirstFileExW(listing.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                    nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (found == INVALID_HANDLE_VALUE) {
        return -1;
    }
    uint32_t search = searchBegin(attributes, directory);
    // Room for the program form of any Windows name: 255 UTF-16 units, each at most 4 bytes.
    char name[4 * 255 + 1];
    do {
        if (isDotEntry(data.cFileName)) {
            continue;
        }
        std::string hostName = wideToUtf8(data.cFileName, std::wcslen(data.cFileName));
        int32_t nameLength = hostNameToProgram(hostName.c_str(), name, sizeof name);
        if (nameLength < 0 || !hostWildcardMatch(namePattern, name)) {
            continue;
        }
        if (nameLength >= static_cast<int32_t>(kDosNameSize)) {
            noteLeftOut((directory + hostName).c_str(), static_cast<uint32_t>(nameLength));
            continue;
        }
        searchAdd(search, hostName.c_str(), name);
    } while (FindNextFileW(found, &data));
    FindClose(found);
    return searchFirst(search, record);
}

}  // namespace

int16_t dosFindFirst(const char* pattern, uint8_t attributes, DosFindRecord* record) {
    hostNoteActivity();
    int16_t result = findFirst(pattern, attributes, record);
    noticeSearched(pattern, attributes, result);
    return result;
}

bool findEntryStatus(const std::string& directory, const char* hostName, EntryStatus* status) {
    WIN32_FIND_DATAW data;
    return entryData(directory + hostName, &data) && statusOf(data, status);
}
