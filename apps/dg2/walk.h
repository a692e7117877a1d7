// The files a convert run works on: the files named, and the DG2 files found in the directories
// named (names ending in ".dg2" in any letter case; with recursion, in their subdirectories too),
// each with its output path. The walk gives them one at a time, holding only the directories it
// is in, so that its memory does not grow with the number of files.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "system.h"

namespace dg2app {

struct Task {
    std::string input;   // as the user wrote it, joined with the path found under a directory
    std::string output;  // empty when the task failed while planning
    std::string error;   // set when the task failed while planning (reported in its place)
    uint64_t bytes = 0;  // the input's size, where the walk was asked for sizes
};

struct WalkOptions {
    bool recursive = false;
    std::string outDir;      // empty: each output beside its input
    std::string extension;   // of the outputs, with its dot
    bool sizes = false;      // fill in Task::bytes (one stat per file)
    bool outputs = true;     // false: no output names (dg2 info); the same file is still done once
    std::string outputFile;  // the one output of a run with one input file, when named
};

bool hasDg2Extension(const std::string& name);

// The tasks in the order given: arguments in turn, a directory's entries in byte-wise name order,
// depth first. Subdirectories are not followed through symbolic links (no loops); links to files
// are files. A name that does not exist, a directory that cannot be read or holds no DG2 file, a
// link named like a DG2 file that leads nowhere, and an output that an earlier input already has
// become tasks with an error. The same input named twice is done once.
class Walker {
  public:
    Walker(const std::vector<std::string>& arguments, const WalkOptions& options);
    // The next task; false once there are no more.
    bool next(Task& task);
    // The subdirectories of the directories named that the walk left out (without recursion).
    size_t skippedDirectories() const { return skipped_; }

  private:
    struct Entry {
        std::string name;
        EntryKind kind;  // as the listing gives it
        uint64_t inode;
    };
    struct Level {
        std::string path;      // the directory, as it is opened
        std::string relative;  // its place under the output directory ("" or ending in "/")
        std::vector<Entry> entries;
        size_t next = 0;
    };

    bool openLevel(const std::string& path, const std::string& relative, Task& failure);
    bool fileTask(const std::string& input, const std::string& outputDir, const std::string& name,
                  uint64_t device, uint64_t inode, Task& task);

    std::vector<std::string> arguments_;
    WalkOptions options_;
    size_t argument_ = 0;
    std::vector<Level> levels_;
    uint64_t device_ = 0;       // of the directory being walked
    bool foundInTree_ = false;  // a file or an error came from the directory being walked
    size_t skipped_ = 0;
    // Each output given so far, by a hash of its normalised path, with its input's identity:
    // 16 bytes a file instead of its names.
    std::unordered_map<uint64_t, uint64_t> outputs_;
    std::string keyDirectory_;  // the output directory whose normal form keyPrefix_ holds
    std::string keyPrefix_;
    bool keyPrefixMade_ = false;
};

// Every task at once, for the tests.
std::vector<Task> planTasks(const std::vector<std::string>& arguments, const WalkOptions& options);

}  // namespace dg2app
