// The directories of a POSIX system under find first (search.cpp holds the walk): a pattern's
// directory looked up without regard to letter case, its listing, and the status of an entry (its
// link followed) by stat(). A pattern without wildcards is a status query answered by stat()
// alone. Only regular files and directories are ever found; "." and ".." are never listed; a
// name that begins with a dot is hidden.
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/host/names.h"

namespace {

bool isDotEntry(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

void packDateTime(time_t when, uint16_t* date, uint16_t* time) {
    struct tm local;
    if (localtime_r(&when, &local) == nullptr) {
        packDosDateTime(0, 0, 0, 0, 0, 0, date, time);
        return;
    }
    packDosDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min, local.tm_sec, date, time);
}

// The status of the entry at hostPath (its link followed), named name: false unless it is a
// regular file or a directory.
bool statusOf(const char* hostPath, const char* name, EntryStatus* status) {
    struct stat st;
    if (stat(hostPath, &st) != 0) {
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        status->attribute = kDosAttrDirectory;
    } else if (S_ISREG(st.st_mode)) {
        status->attribute = kDosAttrArchive;
    } else {
        return false;
    }
    if ((st.st_mode & 0222) == 0) {
        status->attribute |= kDosAttrReadOnly;
    }
    if (name[0] == '.' && !isDotEntry(name)) {
        status->attribute |= kDosAttrHidden;
    }
    packDateTime(st.st_mtime, &status->date, &status->time);
    status->size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    return true;
}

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
            noteLeftOut(hostPath, static_cast<uint32_t>(nameLength));
        }
        return -1;
    }
    EntryStatus status;
    return statusOf(hostPath, name, &status) && searchAdmit(status, name, mask, record) ? 0 : -1;
}

}  // namespace

int16_t findEntry(const char* pattern, uint8_t mask, DosFindRecord* record) {
    return statusQuery(pattern, mask, record);
}

bool findDirectory(const char* pattern, uint32_t cut, std::string* directory) {
    if (cut == 0) {
        *directory = ".";
        return true;
    }
    char hostDir[kHostPathSize];
    if (!findHostDirectory(pattern, cut, hostDir)) {
        return false;
    }
    lookupPath(hostDir, false);
    *directory = hostDir;
    while (directory->size() > 1 && directory->back() == '/') {
        directory->pop_back();
    }
    if (*directory == "/") {
        directory->clear();  // entries are joined as directory + "/" + name
    }
    return true;
}

bool findList(const std::string& directory, std::vector<std::string>* names) {
    DIR* dir = opendir(directory.empty() ? "/" : directory.c_str());
    if (dir == nullptr) {
        return false;
    }
    while (struct dirent* entry = readdir(dir)) {
        if (!isDotEntry(entry->d_name)) {
            names->push_back(entry->d_name);
        }
    }
    closedir(dir);
    return true;
}

std::string findEntryPath(const std::string& directory, const char* hostName) {
    return directory == "." ? hostName : directory + "/" + hostName;
}

bool findEntryStatus(const std::string& directory, const char* hostName, EntryStatus* status) {
    char path[kHostPathSize];
    size_t dirLength = directory.size();
    size_t hostLength = std::strlen(hostName);
    if (dirLength + 1 + hostLength >= sizeof path) {
        return false;
    }
    std::memcpy(path, directory.data(), dirLength);
    path[dirLength] = '/';
    std::memcpy(path + dirLength + 1, hostName, hostLength + 1);
    return statusOf(path, hostName, status);
}
