#include "walk.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "messages.h"

namespace dg2app {
namespace {

std::string join(const std::string& directory, const std::string& name) {
    if (directory.empty()) {
        return name;
    }
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// The name without its last extension; a name that is only an extension stays whole.
std::string stem(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

uint64_t identity(dev_t device, ino_t inode) {
    return std::hash<uint64_t>()(static_cast<uint64_t>(inode)) * 31 + static_cast<uint64_t>(device);
}

}  // namespace

bool hasDg2Extension(const std::string& name) {
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".dg2") == 0;
}

Walker::Walker(const std::vector<std::string>& arguments, const WalkOptions& options)
    : arguments_(arguments), options_(options) {}

bool Walker::openLevel(const std::string& path, const std::string& relative, Task& failure) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        failure = Task();
        failure.input = path;
        failure.error = "cannot read the directory: " + systemError(errno);
        return false;
    }
    Level level;
    level.path = path;
    level.relative = relative;
    errno = 0;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            level.entries.push_back({name, entry->d_type, entry->d_ino});
        }
    }
    closedir(dir);
    std::sort(level.entries.begin(), level.entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    levels_.push_back(std::move(level));
    return true;
}

bool Walker::fileTask(const std::string& input, const std::string& outputDir,
                      const std::string& name, dev_t device, ino_t inode, Task& task) {
    task = Task();
    task.input = input;
    task.output = join(outputDir, stem(name) + options_.extension);
    if (options_.sizes) {
        struct stat st;
        if (stat(input.c_str(), &st) == 0) {
            task.bytes = static_cast<uint64_t>(st.st_size);
        }
    }
    std::string key = std::filesystem::path(task.output).lexically_normal().string();
    uint64_t self = identity(device, inode);
    auto [it, fresh] = outputs_.emplace(std::hash<std::string>()(key), self);
    if (!fresh) {
        if (it->second == self) {
            return false;  // the same file once more
        }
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
            const Entry& entry = level.entries[level.next++];
            std::string path = join(level.path, entry.name);
            unsigned char type = entry.type;
            dev_t device = device_;
            ino_t inode = entry.inode;
            struct stat st;
            if (type == DT_UNKNOWN) {
                if (lstat(path.c_str(), &st) != 0) {
                    continue;
                }
                type = S_ISLNK(st.st_mode)   ? DT_LNK
                       : S_ISDIR(st.st_mode) ? DT_DIR
                       : S_ISREG(st.st_mode) ? DT_REG
                                             : DT_UNKNOWN;
            }
            if (type == DT_LNK) {
                // A link counts as the file it points at; links to directories are not followed.
                if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                    continue;
                }
                type = DT_REG;
                device = st.st_dev;
                inode = st.st_ino;
            }
            if (type == DT_DIR) {
                if (options_.recursive) {
                    std::string relative = level.relative + entry.name + "/";
                    if (!openLevel(path, relative, task)) {
                        foundInTree_ = true;
                        return true;
                    }
                }
                continue;
            }
            if (type != DT_REG || !hasDg2Extension(entry.name)) {
                continue;
            }
            foundInTree_ = true;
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
        struct stat st;
        if (stat(argument.c_str(), &st) != 0) {
            task = Task();
            task.input = argument;
            task.error = systemError(errno);
            return true;
        }
        if (S_ISDIR(st.st_mode)) {
            device_ = st.st_dev;
            foundInTree_ = false;
            if (!openLevel(argument, "", task)) {
                return true;
            }
            continue;
        }
        size_t slash = argument.rfind('/');
        std::string name = slash == std::string::npos ? argument : argument.substr(slash + 1);
        std::string outputDir = !options_.outDir.empty()     ? options_.outDir
                                : slash == std::string::npos ? std::string()
                                                             : argument.substr(0, slash + 1);
        if (fileTask(argument, outputDir, name, st.st_dev, st.st_ino, task)) {
            return true;
        }
    }
}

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
