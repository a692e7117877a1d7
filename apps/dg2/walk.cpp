/*
 * Turns command-line arguments into convert tasks with an explicit stack of open directories
 * instead of recursion. Each call of next resumes at the top level's cursor, pushes a level
 * through openLevel when it enters a subdirectory, pops it when its entries run out, and takes the
 * next argument once the stack is empty. Files found either way go through fileTask, which names
 * the output and checks it against one table shared by the whole run. That table decides whether a
 * file is new, a repeat to drop, or a clash to report, so the result depends on the order of the
 * walk.
 */
#include "walk.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "messages.h"

namespace dg2app {
namespace {

// Adds a separator only where directory does not end in one: "out" and "out/" both give
// "out/a.png". An empty directory gives the bare name, which is relative to the current directory.
std::string join(const std::string& directory, const std::string& name) {
    if (directory.empty()) {
        return name;
    }
    bool ends = std::strchr(kPathSeparators, directory.back()) != nullptr;
    return ends ? directory + name : directory + kSeparator + name;
}

// The name without its last extension; a name that is only an extension stays whole.
std::string stem(const std::string& name) {
    // "a.b.dg2" gives "a.b", while ".dg2" stays ".dg2" because its dot is at position 0.
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Hard links to one file share device and inode, so they get the same value.
uint64_t identity(uint64_t device, uint64_t inode) {
    return std::hash<uint64_t>()(static_cast<uint64_t>(inode)) * 31 + static_cast<uint64_t>(device);
}

}  // namespace

bool hasDg2Extension(const std::string& name) {
    // A name of four characters or fewer has no stem before the extension, so ".dg2" itself is
    // refused.
    if (name.size() <= 4) {
        return false;
    }
    const char* end = name.c_str() + name.size() - 4;
    for (int i = 0; i < 4; ++i) {
        // Folds only ASCII capitals, so the answer does not depend on the locale.
        char c = end[i] >= 'A' && end[i] <= 'Z' ? static_cast<char>(end[i] - 'A' + 'a') : end[i];
        if (c != ".dg2"[i]) {
            return false;
        }
    }
    return true;
}

Walker::Walker(const std::vector<std::string>& arguments, const WalkOptions& options)
    : arguments_(arguments), options_(options) {}

bool Walker::openLevel(const std::string& path, const std::string& relative, Task& failure) {
    std::vector<DirectoryEntry> listed;
    std::string reason;
    // On failure nothing is pushed, so the walk goes on from the level it was in.
    if (!listDirectory(path, listed, reason)) {
        failure = Task();
        failure.input = path;
        failure.error = "cannot read the directory: " + reason;
        return false;
    }
    Level level;
    level.path = path;
    level.relative = relative;
    for (DirectoryEntry& entry : listed) {
        level.entries.push_back({std::move(entry.name), entry.kind, entry.inode});
    }
    // The listing comes in no fixed order; sorting makes the task order repeatable, and with it
    // which of two clashing inputs keeps the output.
    std::sort(level.entries.begin(), level.entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    levels_.push_back(std::move(level));
    return true;
}

// Returns false when the input is a repeat to pass over; a clash returns true, with the error in
// task.
bool Walker::fileTask(const std::string& input, const std::string& outputDir,
                      const std::string& name, uint64_t device, uint64_t inode, Task& task) {
    task = Task();
    task.input = input;
    uint64_t self = identity(device, inode);
    if (!options_.outputs) {
        // Without outputs the identity is the key, so a second name for the same file finds its
        // place taken.
        return outputs_.emplace(self, self).second;
    }
    task.output = options_.outputFile.empty() ? join(outputDir, stem(name) + options_.extension)
                                              : options_.outputFile;
    if (options_.sizes) {
        EntryStatus status;
        std::string reason;
        // A failed lookup is no error here: bytes stays 0.
        if (entryStatus(input, true, status, reason)) {
            task.bytes = status.size;
        }
    }
    // The key is the output's normal form. Since the output's name is a plain name, that is the
    // directory's normal form and the name, and the directory's is made once for its files.
    if (!keyPrefixMade_ || outputDir != keyDirectory_) {
        // "x" stands in for a file name and is cut off again below: "./out" becomes "out/x", then
        // the prefix "out/", the same as for "out".
        std::u8string normal = std::filesystem::path(filesystemPath(join(outputDir, "x")))
                                   .lexically_normal()
                                   .u8string();
        keyDirectory_ = outputDir;
        keyPrefix_.assign(normal.begin(), normal.end() - 1);
        keyPrefixMade_ = true;
    }
    std::string key = keyPrefix_ + stem(name) + options_.extension;
    auto [it, fresh] = outputs_.emplace(std::hash<std::string>()(key), self);
    if (!fresh) {
        if (it->second == self) {
            return false;  // the same file once more
        }
        // With "a.dg2" and "a.DG2" in one directory and the extension ".png", both want "a.png";
        // the second gets this error. The message must be built before output is cleared.
        task.error = "its output " + task.output + " is also that of an earlier file";
        task.output.clear();
    }
    return true;
}

bool Walker::next(Task& task) {
    for (;;) {
        while (!levels_.empty()) {
            Level& level = levels_.back();
            if (level.next == level.entries.size()) {
                levels_.pop_back();
                // Only the end of the named directory's own level empties the stack, so the
                // complaint covers the whole tree. argument_ has already moved on, hence the - 1.
                if (levels_.empty() && !foundInTree_) {
                    task = Task();
                    task.input = arguments_[argument_ - 1];
                    task.error = options_.recursive ? "no .dg2 files in this directory or below"
                                                    : "no .dg2 files in this directory (-r looks "
                                                      "into subdirectories)";
                    return true;
                }
                continue;
            }
            // The cursor moves before the entry is handled, so every continue or return below
            // resumes at the following entry.
            const Entry& entry = level.entries[level.next++];
            std::string path = join(level.path, entry.name);
            EntryKind kind = entry.kind;
            uint64_t device = device_;
            uint64_t inode = entry.inode;
            EntryStatus status;
            std::string reason;
            if (kind == EntryKind::Unknown || inode == 0) {
                // Asked without following, so a link still shows as a link and reaches the branch
                // below. An entry whose status cannot be read is passed over silently.
                if (!entryStatus(path, false, status, reason)) {
                    continue;
                }
                kind = status.kind;
                inode = status.inode;
            }
            if (kind == EntryKind::Link) {
                // A link counts as the file it points at; links to directories are not followed.
                if (!entryStatus(path, true, status, reason)) {
                    // A dead link is reported only if its own name looks like a DG2 file; others
                    // are ignored.
                    if (!hasDg2Extension(entry.name)) {
                        continue;
                    }
                    foundInTree_ = true;
                    task = Task();
                    task.input = path;
                    task.error = "the link leads nowhere: " + reason;
                    return true;
                }
                if (status.kind != EntryKind::File) {
                    continue;
                }
                kind = EntryKind::File;
                device = status.device;
                inode = status.inode;
            }
            if (kind == EntryKind::Directory) {
                if (!options_.recursive) {
                    ++skipped_;
                } else {
                    std::string relative = level.relative + entry.name + kSeparator;
                    // openLevel may reallocate levels_, leaving level and entry dangling, so
                    // neither may be used after this call. path and relative are copies for that
                    // reason.
                    if (!openLevel(path, relative, task)) {
                        // The unreadable subdirectory is already an error, which keeps the "no
                        // .dg2 files" one from following it.
                        foundInTree_ = true;
                        return true;
                    }
                }
                continue;
            }
            if (kind != EntryKind::File || !hasDg2Extension(entry.name)) {
                continue;
            }
            foundInTree_ = true;
            // With outDir "out", a file in the subdirectory "a" of the named directory goes to
            // "out/a/", so the tree is mirrored.
            std::string outputDir =
                options_.outDir.empty() ? level.path : join(options_.outDir, level.relative);
            if (fileTask(path, outputDir, entry.name, device, inode, task)) {
                return true;
            }
        }
        if (argument_ == arguments_.size()) {
            return false;
        }
        const std::string& argument = arguments_[argument_++];
        EntryStatus status;
        std::string reason;
        // Links are followed here, so a named link to a directory is walked, unlike one met inside
        // a tree.
        if (!entryStatus(argument, true, status, reason)) {
            task = Task();
            task.input = argument;
            task.error = reason;
            return true;
        }
        if (status.kind == EntryKind::Directory) {
            device_ = status.device;
            foundInTree_ = false;
            if (!openLevel(argument, "", task)) {
                return true;
            }
            continue;
        }
        // A file named outright needs no .dg2 extension. Its directory part keeps the separator:
        // "pics/a.dg2" gives "pics/" and "a.dg2".
        size_t slash = argument.find_last_of(kPathSeparators);
        std::string name = slash == std::string::npos ? argument : argument.substr(slash + 1);
        std::string outputDir = !options_.outDir.empty()     ? options_.outDir
                                : slash == std::string::npos ? std::string()
                                                             : argument.substr(0, slash + 1);
        if (fileTask(argument, outputDir, name, status.device, status.inode, task)) {
            return true;
        }
    }
}

// One Walker serves all arguments, so repeats and clashes are found across them.
std::vector<Task> planTasks(const std::vector<std::string>& arguments, const WalkOptions& options) {
    Walker walker(arguments, options);
    std::vector<Task> tasks;
    Task task;
    while (walker.next(task)) {
        tasks.push_back(task);
    }
    return tasks;
}

}  // namespace dg2app
