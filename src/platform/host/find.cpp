// Directory search (DOS find first / find next) over the host's directories.
//
// A pattern with wildcards reads its directory once, at find first: the names that match are kept,
// sorted byte-wise by their host names, and each find next takes the next of them whose entry (its
// link followed) still matches the attribute mask. A pattern without wildcards is a status query
// answered by stat() alone. Only regular files and directories are ever found; "." and ".." are
// never listed; a name that begins with a dot is hidden. A name that matches but whose program
// form does not fit the record's name is left out, with one line on standard error.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/host/names.h"

namespace {

constexpr uint32_t kSearchSlots = 16;

struct SearchSlot {
    uint32_t id = 0;  // the value in DosFindRecord.search; 0 = free
    uint8_t mask = 0;
    uint32_t next = 0;              // index into entries of the next candidate
    std::string directory;          // host directory, without a trailing "/"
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

bool isDotEntry(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// directory as the search keeps it: "." for the current one, "" for the root.
void noteTooLong(const std::string& directory, const char* hostName, uint32_t programLength) {
    std::string path = directory == "." ? hostName : directory + "/" + hostName;
    hostNotice("left out '%s': its name takes %u bytes in dgpeek, %u at most", path.c_str(),
               programLength, kDosNameSize - 1);
}

void packDateTime(time_t when, uint16_t* date, uint16_t* time) {
    struct tm local;
    if (localtime_r(&when, &local) == nullptr || local.tm_year < 80) {
        *date = 1 << 5 | 1;  // 1980-01-01 00:00:00
        *time = 0;
        return;
    }
    if (local.tm_year > 207) {
        *date = 127 << 9 | 12 << 5 | 31;  // 2107-12-31 23:59:58
        *time = 23 << 11 | 59 << 5 | 29;
        return;
    }
    *date =
        static_cast<uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    *time = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
}

// Fills record from the entry at hostPath named name (program form) when the entry is a regular
// file or a directory that the mask admits.
bool admit(const char* hostPath, const char* name, uint8_t mask, DosFindRecord* record) {
    struct stat st;
    if (stat(hostPath, &st) != 0) {
        return false;
    }
    uint8_t attribute = 0;
    if (S_ISDIR(st.st_mode)) {
        attribute = kDosAttrDirectory;
    } else if (S_ISREG(st.st_mode)) {
        attribute = kDosAttrArchive;
    } else {
        return false;
    }
    if ((st.st_mode & 0222) == 0) {
        attribute |= kDosAttrReadOnly;
    }
    if (name[0] == '.' && !isDotEntry(name)) {
        attribute |= kDosAttrHidden;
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
    packDateTime(st.st_mtime, &record->date, &record->time);
    record->size =
        S_ISREG(st.st_mode) ? static_cast<int32_t>(std::min<off_t>(st.st_size, INT32_MAX)) : 0;
    std::memcpy(record->name, name, nameLength + 1);
    return true;
}

int16_t advance(SearchSlot* slot, DosFindRecord* record) {
    char path[kHostPathSize];
    while (slot->next < slot->entries.size()) {
        const char* hostName = slot->names.data() + slot->entries[slot->next++];
        const char* name = hostName + std::strlen(hostName) + 1;
        size_t dirLength = slot->directory.size();
        size_t hostLength = std::strlen(hostName);
        if (dirLength + 1 + hostLength >= sizeof path) {
            continue;
        }
        std::memcpy(path, slot->directory.data(), dirLength);
        path[dirLength] = '/';
        std::memcpy(path + dirLength + 1, hostName, hostLength + 1);
        if (admit(path, name, slot->mask, record)) {
            return 0;
        }
    }
    release(slot);
    record->search = 0;
    return -1;
}

// A pattern without wildcards: the status of exactly that entry.
// The last component of text[0..length) (trailing separators allowed): its start and end.
void lastComponent(const char* text, uint32_t length, bool programText, uint32_t* start,
                   uint32_t* end) {
    *start = 0;
    *end = 0;
    for (uint32_t i = 0; i < length;) {
        if (programText ? sjisIsSeparator(text[i]) : text[i] == '/') {
            ++i;
            continue;
        }
        *start = i;
        while (i < length && !(programText ? sjisIsSeparator(text[i]) : text[i] == '/')) {
            i += programText ? sjisCharLength(text, i, length) : 1;
        }
        *end = i;
    }
}

// A pattern without wildcards: the status of exactly that entry, looked up without regard to
// letter case where it does not exist as given; the record then names the entry as the directory
// holds it.
int16_t statusQuery(const char* pattern, uint8_t mask, DosFindRecord* record) {
    uint32_t nameStart;
    uint32_t nameEnd;
    lastComponent(pattern, static_cast<uint32_t>(std::strlen(pattern)), true, &nameStart, &nameEnd);
    char hostPath[kHostPathSize];
    if (nameEnd == nameStart || !hostPathFromProgram(pattern, hostPath, sizeof hostPath)) {
        return -1;
    }
    char given[kHostPathSize];
    std::memcpy(given, hostPath, sizeof given);
    lookupPath(hostPath, false);
    uint32_t hostStart;
    uint32_t hostEnd;
    lastComponent(hostPath, static_cast<uint32_t>(std::strlen(hostPath)), false, &hostStart,
                  &hostEnd);
    char name[2 * kHostNameMax + 1];
    int32_t nameLength;
    if (std::memcmp(given + hostStart, hostPath + hostStart, hostEnd - hostStart) == 0) {
        nameLength = static_cast<int32_t>(nameEnd - nameStart);  // as given
        if (nameLength < static_cast<int32_t>(sizeof name)) {
            std::memcpy(name, pattern + nameStart, nameEnd - nameStart);
            name[nameEnd - nameStart] = '\0';
        }
    } else {
        char entry[kHostNameMax + 1];
        std::memcpy(entry, hostPath + hostStart, hostEnd - hostStart);
        entry[hostEnd - hostStart] = '\0';
        nameLength = hostNameToProgram(entry, name, sizeof name);
    }
    if (nameLength < 0 || nameLength >= static_cast<int32_t>(kDosNameSize)) {
        struct stat st;
        if (stat(hostPath, &st) == 0) {
            hostNotice("left out '%s': its name takes %d bytes in dgpeek, %u at most", hostPath,
                       nameLength, kDosNameSize - 1);
        }
        return -1;
    }
    return admit(hostPath, name, mask, record) ? 0 : -1;
}

}  // namespace

void findReset() {
    gFind = FindState{};
}

namespace {

// dosFindFirst apart from the watch of the program's pattern.
int16_t findFirst(const char* pattern, uint8_t attributes, DosFindRecord* record) {
    hostNoteActivity();
    if (record == nullptr) {
        return -1;
    }
    if (SearchSlot* previous = slotOf(record->search)) {
        release(previous);
    }
    record->search = 0;
    if (pattern == nullptr || pattern[0] == '\0' || hostIsDrivePath(pattern)) {
        return -1;
    }
    uint32_t length = static_cast<uint32_t>(std::strlen(pattern));
    uint32_t cut = 0;  // start of the last component
    for (uint32_t i = 0; i < length; i += sjisCharLength(pattern, i, length)) {
        if (sjisIsSeparator(pattern[i])) {
            cut = i + 1;
        }
    }
    const char* namePattern = pattern + cut;
    if (!hostHasWildcards(namePattern)) {
        return statusQuery(pattern, attributes, record);
    }
    std::string directory = ".";
    if (cut > 0) {
        char programDir[kHostPathSize];
        char hostDir[kHostPathSize];
        std::memcpy(programDir, pattern, cut);
        programDir[cut] = '\0';
        if (!hostPathFromProgram(programDir, hostDir, sizeof hostDir)) {
            return -1;
        }
        lookupPath(hostDir, false);
        directory = hostDir;
        while (directory.size() > 1 && directory.back() == '/') {
            directory.pop_back();
        }
        if (directory == "/") {
            directory.clear();  // entries are joined as directory + "/" + name
        }
    }
    DIR* dir = opendir(directory.empty() ? "/" : directory.c_str());
    if (dir == nullptr) {
        return -1;
    }
    SearchSlot* slot = acquire();
    slot->mask = attributes;
    slot->directory = directory;
    // Room for the program form of any host name: at most two bytes for each host byte.
    char name[2 * kHostNameMax + 1];
    while (struct dirent* entry = readdir(dir)) {
        const char* hostName = entry->d_name;
        if (isDotEntry(hostName) || std::strlen(hostName) > kHostNameMax) {
            continue;
        }
        int32_t nameLength = hostNameToProgram(hostName, name, sizeof name);
        if (nameLength < 0 || !hostWildcardMatch(namePattern, name)) {
            continue;
        }
        if (nameLength >= static_cast<int32_t>(kDosNameSize)) {
            noteTooLong(directory, hostName, static_cast<uint32_t>(nameLength));
            continue;
        }
        slot->entries.push_back(static_cast<uint32_t>(slot->names.size()));
        slot->names.insert(slot->names.end(), hostName, hostName + std::strlen(hostName) + 1);
        slot->names.insert(slot->names.end(), name, name + std::strlen(name) + 1);
    }
    closedir(dir);
    const char* names = slot->names.data();
    std::sort(slot->entries.begin(), slot->entries.end(),
              [names](uint32_t a, uint32_t b) { return std::strcmp(names + a, names + b) < 0; });
    record->search = slot->id;
    return advance(slot, record);
}

}  // namespace

int16_t dosFindFirst(const char* pattern, uint8_t attributes, DosFindRecord* record) {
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
