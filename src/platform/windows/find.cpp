// The directories of Windows under find first (search.cpp holds the walk and the match): a
// pattern's directory is listed once by FindFirstFileExW over every entry, and the names are
// matched by the DOS match of match.cpp (not the system's, which also matches 8.3 short names). A
// pattern without wildcards is a status query of that one entry, under the name the directory gives
// it (so BARS.DG2 finds bars.dg2 and reports it as bars.dg2). Only files and directories are found,
// never "." and ".."; hidden, system and read-only are the entry's own attributes (wine shows
// names that begin with a dot as hidden, as the POSIX host does).
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/host/internal.h"
#include "platform/host/names.h"
#include "platform/system/wide.h"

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

}  // namespace

int16_t findEntry(const char* pattern, uint8_t mask, DosFindRecord* record) {
    return statusQuery(pattern, mask, record);
}

bool findDirectory(const char* pattern, uint32_t cut, std::string* directory) {
    directory->clear();
    if (cut == 0) {
        return true;
    }
    char hostDir[kHostPathSize];
    if (!findHostDirectory(pattern, cut, hostDir)) {
        return false;
    }
    *directory = hostDir;
    return true;
}

bool findList(const std::string& directory, std::vector<std::string>* names) {
    std::wstring listing;
    if (!wideLongPath(directory.empty() ? "." : directory.c_str(), &listing)) {
        return false;
    }
    if (listing.back() != L'\\') {
        listing += L'\\';
    }
    listing += L'*';
    WIN32_FIND_DATAW data;
    HANDLE found = FindFirstFileExW(listing.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                    nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (found == INVALID_HANDLE_VALUE) {
        return false;
    }
    do {
        if (!isDotEntry(data.cFileName)) {
            names->push_back(wideToUtf8(data.cFileName, std::wcslen(data.cFileName)));
        }
    } while (FindNextFileW(found, &data));
    FindClose(found);
    return true;
}

std::string findEntryPath(const std::string& directory, const char* hostName) {
    return directory + hostName;
}

bool findEntryStatus(const std::string& directory, const char* hostName, EntryStatus* status) {
    WIN32_FIND_DATAW data;
    return entryData(directory + hostName, &data) && statusOf(data, status);
}
