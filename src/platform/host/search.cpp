// Find first and the walks behind find next, as every host keeps them. A pattern without
// wildcards in its last component is one entry's status (findEntry, the system's). A pattern with
// them reads its directory once (findList): the names whose program form matches are kept, up to
// 16 walks at once, in byte order of their host names, and each find next takes the next of them
// whose status (findEntryStatus) the attribute mask still admits. A name that matches but whose
// program form does not fit the record's name is left out, with one line on standard error.
// Nothing here calls the system.
#include <algorithm>
#include <cstring>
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
    uint32_t given = 0;             // entries given so far
    int64_t admitted = -1;          // entries the mask admits, once hostSearchPlace has counted
    std::string directory;          // as the host's find first gave it
    std::vector<char> names;        // per entry: host name NUL program name NUL
    std::vector<uint32_t> entries;  // offsets of the host names in names
};

struct SearchState {
    SearchSlot slots[kSearchSlots];
    uint32_t lastId = 0;
};
SearchState gSearch;

SearchSlot* slotOf(uint32_t id) {
    if (id == 0) {
        return nullptr;
    }
    for (SearchSlot& slot : gSearch.slots) {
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
    slot->given = 0;
    slot->admitted = -1;
    slot->names.clear();
    slot->entries.clear();
    slot->directory.clear();
}

int16_t advance(SearchSlot* slot, DosFindRecord* record) {
    while (slot->next < slot->entries.size()) {
        const char* hostName = slot->names.data() + slot->entries[slot->next++];
        const char* name = hostName + std::strlen(hostName) + 1;
        EntryStatus status;
        if (findEntryStatus(slot->directory, hostName, &status) &&
            searchAdmit(status, name, slot->mask, record)) {
            ++slot->given;
            return 0;
        }
    }
    release(slot);
    record->search = 0;
    return -1;
}

}  // namespace

bool hostSearchPlace(const DosFindRecord* record, uint32_t* place, uint32_t* count) {
    SearchSlot* slot = record != nullptr ? slotOf(record->search) : nullptr;
    if (slot == nullptr || slot->given == 0) {
        return false;
    }
    if (slot->admitted < 0) {
        // Once per walk: the status of every entry, as find next will take it.
        slot->admitted = 0;
        for (uint32_t offset : slot->entries) {
            const char* hostName = slot->names.data() + offset;
            const char* name = hostName + std::strlen(hostName) + 1;
            EntryStatus status;
            DosFindRecord scratch;
            if (findEntryStatus(slot->directory, hostName, &status) &&
                searchAdmit(status, name, slot->mask, &scratch)) {
                ++slot->admitted;
            }
        }
    }
    *place = slot->given;
    *count = std::max(slot->given, static_cast<uint32_t>(slot->admitted));
    return true;
}

void searchEnd(DosFindRecord* record) {
    if (SearchSlot* slot = slotOf(record->search)) {
        release(slot);
    }
    record->search = 0;
}

uint32_t searchBegin(uint8_t mask, const std::string& directory) {
    // A free slot, or else the oldest search's.
    SearchSlot* slot = &gSearch.slots[0];
    for (SearchSlot& candidate : gSearch.slots) {
        if (candidate.id == 0) {
            slot = &candidate;
            break;
        }
        if (candidate.id < slot->id) {
            slot = &candidate;
        }
    }
    release(slot);
    slot->id = ++gSearch.lastId;
    if (slot->id == 0) {
        slot->id = ++gSearch.lastId;
    }
    slot->mask = mask;
    slot->directory = directory;
    return slot->id;
}

void searchAdd(uint32_t search, const char* hostName, const char* programName) {
    SearchSlot* slot = slotOf(search);
    if (slot == nullptr) {
        return;
    }
    slot->entries.push_back(static_cast<uint32_t>(slot->names.size()));
    slot->names.insert(slot->names.end(), hostName, hostName + std::strlen(hostName) + 1);
    slot->names.insert(slot->names.end(), programName, programName + std::strlen(programName) + 1);
}

int16_t searchFirst(uint32_t search, DosFindRecord* record) {
    SearchSlot* slot = slotOf(search);
    if (slot == nullptr) {
        record->search = 0;
        return -1;
    }
    const char* names = slot->names.data();
    std::sort(slot->entries.begin(), slot->entries.end(),
              [names](uint32_t a, uint32_t b) { return std::strcmp(names + a, names + b) < 0; });
    record->search = slot->id;
    return advance(slot, record);
}

bool searchAdmit(const EntryStatus& status, const char* name, uint8_t mask, DosFindRecord* record) {
    constexpr uint8_t kSelective = kDosAttrHidden | kDosAttrSystem | kDosAttrDirectory;
    if ((status.attribute & kSelective & ~mask) != 0) {
        return false;
    }
    size_t nameLength = std::strlen(name);
    if (nameLength >= kDosNameSize) {
        return false;
    }
    bool directory = (status.attribute & kDosAttrDirectory) != 0;
    record->attribute = status.attribute;
    record->date = status.date;
    record->time = status.time;
    record->size = directory ? 0 : static_cast<int32_t>(std::min<int64_t>(status.size, INT32_MAX));
    std::memcpy(record->name, name, nameLength + 1);
    return true;
}

void packDosDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                     int32_t second, uint16_t* date, uint16_t* time) {
    if (year < 1980) {
        *date = 1 << 5 | 1;  // 1980-01-01 00:00:00
        *time = 0;
        return;
    }
    if (year > 2107) {
        *date = 127 << 9 | 12 << 5 | 31;  // 2107-12-31 23:59:58
        *time = 23 << 11 | 59 << 5 | 29;
        return;
    }
    *date = static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
    *time = static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

void findReset() {
    gSearch = SearchState{};
}

int16_t dosFindNext(DosFindRecord* record) {
    noticeRelease();  // the previous file's report line has ended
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

namespace {

// dosFindFirst apart from the watch of the program's pattern.
int16_t findFirst(const char* pattern, uint8_t attributes, DosFindRecord* record) {
    if (record == nullptr) {
        return -1;
    }
    searchEnd(record);
    if (pattern == nullptr || pattern[0] == '\0') {
        return -1;
    }
    uint32_t length = static_cast<uint32_t>(std::strlen(pattern));
    uint32_t cut = 0;  // start of the last component: after the last separator or a drive
    for (uint32_t i = 0; i < length; i += sjisCharLength(pattern, i, length)) {
        if (sjisIsSeparator(pattern[i]) || (i == 1 && hostIsDrivePath(pattern))) {
            cut = i + 1;
        }
    }
    const char* namePattern = pattern + cut;
    if (!hostHasWildcards(namePattern)) {
        return findEntry(pattern, attributes, record);
    }
    std::string directory;
    std::vector<std::string> hostNames;
    if (!findDirectory(pattern, cut, &directory) || !findList(directory, &hostNames)) {
        return -1;
    }
    uint32_t search = searchBegin(attributes, directory);
    // Room for the program form of any host name: 255 bytes (or UTF-16 units), each at most 4.
    char name[4 * kHostNameMax + 1];
    for (const std::string& hostName : hostNames) {
        int32_t nameLength = hostNameToProgram(hostName.c_str(), name, sizeof name);
        if (nameLength < 0 || !hostWildcardMatch(namePattern, name)) {
            continue;
        }
        if (nameLength >= static_cast<int32_t>(kDosNameSize)) {
            noteLeftOut(findEntryPath(directory, hostName.c_str()).c_str(),
                        static_cast<uint32_t>(nameLength));
            continue;
        }
        searchAdd(search, hostName.c_str(), name);
    }
    return searchFirst(search, record);
}

}  // namespace

int16_t dosFindFirst(const char* pattern, uint8_t attributes, DosFindRecord* record) {
    hostNoteActivity();
    int16_t result = findFirst(pattern, attributes, record);
    noticeSearched(pattern, attributes, result);
    return result;
}

bool findHostDirectory(const char* pattern, uint32_t cut, char* hostDir) {
    char programDir[kHostPathSize];
    if (cut >= sizeof programDir) {
        return false;
    }
    std::memcpy(programDir, pattern, cut);
    programDir[cut] = '\0';
    return hostPathFromProgram(programDir, hostDir, kHostPathSize);
}
