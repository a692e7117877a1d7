// Directory search (DOS find first / find next) over Windows directories, with the rules of the
// POSIX host: a pattern with wildcards lists its directory once (FindFirstFileExW over every
// entry), keeps the names whose program form matches by the DOS match of match.cpp (not the
// system's, which also matches 8.3 short names), sorted byte-wise by their UTF-8 host names, and
// each find next takes the next of them whose entry still matches the attribute mask. A pattern
// without wildcards is a status query of that one entry, under the name the directory gives it
// (so BARS.DG2 finds bars.dg2 and reports it as bars.dg2). Only files and directories are found,
// never "." and ".."; hidden, system and read-only are the entry's own attributes (wine shows
// names that begin with a dot as hidden, as the POSIX host does).
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/host/internal.h"
#include "platform/host/names.h"
#include "platform/windows/wide.h"

namespace {

constexpr uint32_t kSearchSlots = 16;

struct SearchSlot {
    uint32_t id = 0;  // the value in DosFindRecord.search; 0 = free
    uint8_t mask = 0;
    uint32_t next = 0;              // index into entries of the next candidate
    std::string directory;          // host directory, ending in a separator or empty
    std::vector<char> names;        // per entry: host name NUL program name NUL
    std::vector<uint32_t> entries;  // offsets of the host names in names
};

struct FindState {
    SearchSlot slots[kSearchSlots];
    uint32_t lastId = 0;
};
FindState gFind;

SearchSlot* slotOf(uint32_t id) {
    if (id == 0) {
        return nullptr;
    }
    for (SearchSlot& slot : gFind.slots) {
        if (slot.id == id) {
            return &slot;
        }
    }
    return nullptr;
}

void release(SearchSlot* slot) {
    slot->id = 0;
    slot->mask = 0;
    slot->next = 0;
    slot->names.clear();
    slot->entries.clear();
    slot->directory.clear();
}

// A free slot, or else the oldest search's.
SearchSlot* acquire() {
    SearchSlot* oldest = &gFind.slots[0];
    for (SearchSlot& slot : gFind.slots) {
        if (slot.id == 0) {
            oldest = &slot;
            break;
        }
        if (slot.id < oldest->id) {
            oldest = &slot;
        }
    }
    release(oldest);
    oldest->id = ++gFind.lastId;
    if (oldest->id == 0) {
        oldest->id = ++gFind.lastId;
    }
    return oldest;
}

bool isDotEntry(const wchar_t* name) {
    return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

void packDateTime(const FILETIME& when, uint16_t* date, uint16_t* time) {
    FILETIME local;
    SYSTEMTIME t;
    if (!FileTimeToLocalFileTime(&when, &local) || !FileTimeToSystemTime(&local, &t) ||
        t.wYear < 1980) {
        *date = 1 << 5 | 1;  // 1980-01-01 00:00:00
        *time = 0;
        return;
    }
    if (t.wYear > 2107) {
        *date = 127 << 9 | 12 << 5 | 31;  // 2107-12-31 23:59:58
        *time = 23 << 11 | 59 << 5 | 29;
        return;
    }
    *date = static_cast<uint16_t>((t.wYear - 1980) << 9 | t.wMonth << 5 | t.wDay);
    *time = static_cast<uint16_t>(t.wHour << 11 | t.wMinute << 5 | t.wSecond / 2);
}

// Fills record from an entry's find data under its program name when the entry is a file or a
// directory that the mask admits.
bool admitData(const WIN32_FIND_DATAW& data, const char* name, uint8_t mask,
               DosFindRecord* record) {
    DWORD attributes = data.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        return false;
    }
    bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    uint8_t attribute = directory ? kDosAttrDirectory : kDosAttrArchive;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        attribute |= kDosAttrReadOnly;
    }
    if ((attributes & FILE_ATTRIBUTE_HIDDEN) != 0) {
        attribute |= kDosAttrHidden;
    }
    if ((attributes & FILE_ATTRIBUTE_SYSTEM) != 0) {
        attribute |= kDosAttrSystem;
    }
    constexpr uint8_t kSelective = kDosAttrHidden | kDosAttrSystem | kDosAttrDirectory;
    if ((attribute & kSelective & ~mask) != 0) {
        return false;
    }
    size_t nameLength = std::strlen(name);
    if (nameLength >= kDosNameSize) {
        return false;
    }
    record->attribute = attribute;
    packDateTime(data.ftLastWriteTime, &record->date, &record->time);
    uint64_t size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    record->size = directory ? 0 : static_cast<int32_t>(std::min<uint64_t>(size, INT32_MAX));
    std::memcpy(record->name, name, nameLength + 1);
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

int16_t advance(SearchSlot* slot, DosFindRecord* record) {
    while (slot->next < slot->entries.size()) {
        const char* hostName = slot->names.data() + slot->entries[slot->next++];
        const char* name = hostName + std::strlen(hostName) + 1;
        WIN32_FIND_DATAW data;
        if (entryData(slot->directory + hostName, &data) &&
            admitData(data, name, slot->mask, record)) {
            return 0;
        }
    }
    release(slot);
    record->search = 0;
    return -1;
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
    char name[kDosNameSize];
    if (hostNameToProgram(hostName.c_str(), name, sizeof name) < 0) {
        hostNotice("left out '%s': its name is longer than dgpeek takes", hostPath);
        return -1;
    }
    return admitData(data, name, mask, record) ? 0 : -1;
}

}  // namespace

void findReset() {
    gFind = FindState{};
}

namespace {

int16_t findFirst(const char* pattern, uint8_t attributes, DosFindRecord* record) {
    if (record == nullptr) {
        return -1;
    }
    if (SearchSlot* previous = slotOf(record->search)) {
        release(previous);
    }
    record->search = 0;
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
    SearchSlot* slot = acquire();
    slot->mask = attributes;
    slot->directory = directory;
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
            hostNotice("left out '%s%s': its name takes %d bytes in dgpeek, %u at most",
                       directory.c_str(), hostName.c_str(), nameLength, kDosNameSize - 1);
            continue;
        }
        slot->entries.push_back(static_cast<uint32_t>(slot->names.size()));
        slot->names.insert(slot->names.end(), hostName.begin(), hostName.end());
        slot->names.push_back('\0');
        slot->names.insert(slot->names.end(), name, name + std::strlen(name) + 1);
    } while (FindNextFileW(found, &data));
    FindClose(found);
    const char* names = slot->names.data();
    std::sort(slot->entries.begin(), slot->entries.end(),
              [names](uint32_t a, uint32_t b) { return std::strcmp(names + a, names + b) < 0; });
    record->search = slot->id;
    return advance(slot, record);
}

}  // namespace

int16_t dosFindFirst(const char* pattern, uint8_t attributes, DosFindRecord* record) {
    hostNoteActivity();
    int16_t result = findFirst(pattern, attributes, record);
    noticeSearched(pattern, attributes, result);
    return result;
}

int16_t dosFindNext(DosFindRecord* record) {
    if (record == nullptr) {
        return -1;
    }
    SearchSlot* slot = slotOf(record->search);
    if (slot == nullptr) {
        record->search = 0;
        return -1;
    }
    return advance(slot, record);
}
