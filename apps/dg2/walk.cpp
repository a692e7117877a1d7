#include "walk.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <system_error>

#include "messages.h"

namespace fs = std::filesystem;

namespace dg2app {
namespace {

struct Found {
    fs::path input;
    fs::path relative;  // the output's place under the output directory
    uint64_t bytes;
};

void walkDirectory(const fs::path& root, const fs::path& relative, bool recursive,
                   std::vector<Found>& found, std::vector<Task>& failures) {
    std::error_code error;
    fs::directory_iterator it(root / relative, error);
    std::vector<fs::directory_entry> entries;
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        entries.push_back(*it);
    }
    if (error) {
        Task task;
        task.input = (root / relative).string();
        task.error = "cannot read the directory: " + systemError(error.value());
        failures.push_back(task);
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                  return a.path().filename().string() < b.path().filename().string();
              });
    for (const fs::directory_entry& entry : entries) {
        std::string name = entry.path().filename().string();
        std::error_code statError;
        if (recursive && entry.is_directory(statError) && !entry.is_symlink(statError)) {
            walkDirectory(root, relative / name, recursive, found, failures);
        } else if (hasDg2Extension(name) && entry.is_regular_file(statError)) {
            uint64_t bytes = entry.file_size(statError);
            found.push_back({root / relative / name, relative / name, statError ? 0 : bytes});
        }
    }
}

fs::path outputName(const fs::path& relative, const std::string& extension) {
    fs::path name = relative.parent_path() / relative.stem();
    name += extension;
    return name;
}

}  // namespace

bool hasDg2Extension(const std::string& name) {
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".dg2") == 0;
}

std::vector<Task> planTasks(const std::vector<std::string>& arguments, const WalkOptions& options) {
    std::vector<Task> tasks;
    for (const std::string& argument : arguments) {
        fs::path path(argument);
        std::error_code error;
        fs::file_status status = fs::status(path, error);
        if (error || !fs::exists(status)) {
            Task task;
            task.input = argument;
            task.error = systemError(error ? error.value() : ENOENT);
            tasks.push_back(task);
            continue;
        }
        std::vector<Found> found;
        std::vector<Task> failures;
        if (fs::is_directory(status)) {
            walkDirectory(path, fs::path(), options.recursive, found, failures);
            if (found.empty() && failures.empty()) {
                Task task;
                task.input = argument;
                task.error = options.recursive
                                 ? "no .dg2 files in this directory or below"
                                 : "no .dg2 files in this directory (-r looks into subdirectories)";
                failures.push_back(task);
            }
        } else {
            uint64_t bytes = fs::is_regular_file(status) ? fs::file_size(path, error) : 0;
            found.push_back({path, path.filename(), error ? 0 : bytes});
        }
        tasks.insert(tasks.end(), failures.begin(), failures.end());
        for (const Found& file : found) {
            Task task;
            task.input = file.input.string();
            task.bytes = file.bytes;
            fs::path base = options.outDir.empty()
                                ? file.input.parent_path()
                                : fs::path(options.outDir) / file.relative.parent_path();
            task.output = (base / outputName(file.relative.filename(), options.extension)).string();
            tasks.push_back(task);
        }
    }
    // Outputs shared by two inputs, and inputs named twice.
    std::map<std::string, size_t> byOutput;
    std::vector<Task> planned;
    for (Task& task : tasks) {
        if (!task.output.empty()) {
            std::string key = fs::path(task.output).lexically_normal().string();
            auto [it, fresh] = byOutput.emplace(key, planned.size());
            if (!fresh) {
                const Task& first = planned[it->second];
                std::error_code error;
                if (fs::equivalent(first.input, task.input, error)) {
                    continue;
                }
                task.error = "its output " + task.output + " would also be that of " + first.input;
                task.output.clear();
            } else {
                std::error_code error;
                if (fs::equivalent(task.input, task.output, error)) {
                    task.error = "its output " + task.output + " would replace the file itself";
                    task.output.clear();
                }
            }
        }
        planned.push_back(std::move(task));
    }
    return planned;
}

}  // namespace dg2app
