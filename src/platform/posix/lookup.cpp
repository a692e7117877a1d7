// Paths looked up without regard to ASCII letter case, as DOS names are: a path that does not
// exist as given has each missing component replaced by the entry of its directory that equals it
// when ASCII letters are taken without regard to case (the byte-wise least of several). The path
// as given wins wherever it exists. Cost: one status query when the whole path exists; else one
// status query per component and one directory read per missing one. The directory part of the
// last lookup that needed a fold is remembered, so the files of one folded directory cost one
// directory read in all, not one each.
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/host/internal.h"
#include "platform/host/names.h"

namespace {

struct LookupState {
    HostLookupCost cost;
    // The directory part of the last folded lookup: as given, and as found.
    char given[kHostPathSize] = {};
    char found[kHostPathSize] = {};
};
LookupState gLookup;

bool exists(const char* path) {
    ++gLookup.cost.statusQueries;
    struct stat st;
    return lstat(path, &st) == 0;
}

char foldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether text[i] begins a raw Shift_JIS character of a name that is no UTF-8 (escape.h).
bool rawPairAt(const char* text, size_t i, size_t length, bool raw) {
    return raw && i + 1 < length && sjisIsLead(static_cast<uint8_t>(text[i])) &&
           sjisIsTrail(static_cast<uint8_t>(text[i + 1]));
}

// The second byte of a raw Shift_JIS character is never folded: 95h 78h is not 95h 58h.
bool equalFolded(const char* a, const char* b, size_t length) {
    if (std::strlen(b) != length) {
        return false;
    }
    uint32_t size = static_cast<uint32_t>(length);
    bool rawA = !utf8Valid(reinterpret_cast<const uint8_t*>(a), size);
    bool rawB = !utf8Valid(reinterpret_cast<const uint8_t*>(b), size);
    for (size_t i = 0; i < length;) {
        if (rawPairAt(a, i, length, rawA) || rawPairAt(b, i, length, rawB)) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) {
                return false;
            }
            i += 2;
            continue;
        }
        if (foldAscii(a[i]) != foldAscii(b[i])) {
            return false;
        }
        ++i;
    }
    return true;
}

// The entry of directory (NUL-terminated, "" for ".") that equals name[0..length) folded, into
// out (kHostNameMax + 1 bytes). False when there is none.
bool findFolded(const char* directory, const char* name, size_t length, char* out) {
    ++gLookup.cost.directoryReads;
    DIR* dir = opendir(directory[0] != '\0' ? directory : ".");
    if (dir == nullptr) {
        return false;
    }
    bool found = false;
    while (struct dirent* entry = readdir(dir)) {
        if (equalFolded(name, entry->d_name, length) &&
            (!found || std::strcmp(entry->d_name, out) < 0)) {
            std::memcpy(out, entry->d_name, length + 1);
            found = true;
        }
    }
    closedir(dir);
    return found;
}

// Folds the components of path[0..end) in place, those that do not exist as given.
void foldComponents(char* path, size_t end) {
    size_t start = 0;
    while (start < end) {
        while (start < end && path[start] == '/') {
            ++start;
        }
        size_t stop = start;
        while (stop < end && path[stop] != '/') {
            ++stop;
        }
        if (stop == start) {
            return;
        }
        char saved = path[stop];
        path[stop] = '\0';
        bool dots = std::strcmp(path + start, ".") == 0 || std::strcmp(path + start, "..") == 0;
        if (!dots && !exists(path)) {
            char entry[kHostNameMax + 1];
            // The directory holding the component: path[0..start), its "/" kept for the root.
            char directory[kHostPathSize];
            size_t dirLength = start > 1 ? start - 1 : start;
            std::memcpy(directory, path, dirLength);
            directory[dirLength] = '\0';
            if (!findFolded(directory, path + start, stop - start, entry)) {
                path[stop] = saved;
                return;  // nothing below a missing component exists either
            }
            std::memcpy(path + start, entry, stop - start);
        }
        path[stop] = saved;
        start = stop;
    }
}

}  // namespace

void lookupPath(char* path, bool keepLast) {
    size_t length = std::strlen(path);
    size_t lastStart = length;  // start of the last component (trailing separators aside)
    while (lastStart > 0 && path[lastStart - 1] == '/') {
        --lastStart;
    }
    size_t lastEnd = lastStart;
    while (lastStart > 0 && path[lastStart - 1] != '/') {
        --lastStart;
    }
    if (keepLast) {
        if (lastStart == 0) {
            return;  // a name in the current directory: nothing to look up
        }
        char saved = path[lastStart];
        path[lastStart] = '\0';
        bool present = exists(path);
        path[lastStart] = saved;
        if (present) {
            return;
        }
    } else if (exists(path)) {
        return;
    }
    size_t dirLength = lastStart;  // the directory part, its last "/" included
    bool folded = false;
    if (dirLength > 0 && dirLength < kHostPathSize &&
        std::strncmp(path, gLookup.given, dirLength) == 0 && gLookup.given[dirLength] == '\0') {
        std::memcpy(path, gLookup.found, dirLength);
        folded = true;
    } else if (dirLength > 0 && dirLength < kHostPathSize) {
        char given[kHostPathSize];
        std::memcpy(given, path, dirLength);
        given[dirLength] = '\0';
        foldComponents(path, dirLength);
        if (std::memcmp(given, path, dirLength) != 0) {
            folded = true;
            std::memcpy(gLookup.given, given, dirLength + 1);
            std::memcpy(gLookup.found, path, dirLength);
            gLookup.found[dirLength] = '\0';
        }
    }
    if (!keepLast && lastEnd > lastStart) {
        char saved = path[lastEnd];
        path[lastEnd] = '\0';
        // Only the last component is left: known to be missing unless the directory changed.
        if (!folded || !exists(path)) {
            char entry[kHostNameMax + 1];
            char directory[kHostPathSize];
            size_t d = lastStart > 1 ? lastStart - 1 : lastStart;
            std::memcpy(directory, path, d);
            directory[d] = '\0';
            if (findFolded(directory, path + lastStart, lastEnd - lastStart, entry)) {
                std::memcpy(path + lastStart, entry, lastEnd - lastStart);
            }
        }
        path[lastEnd] = saved;
    }
}

HostLookupCost hostLookupCost() {
    return gLookup.cost;
}

void lookupReset() {
    gLookup = LookupState{};
}
