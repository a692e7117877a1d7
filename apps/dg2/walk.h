// The files a convert run works on: the files named, and the DG2 files found in the directories
// named (names ending in ".dg2" in any letter case; with recursion, in their subdirectories too),
// each with its output path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dg2app {

struct Task {
    std::string input;   // as the user wrote it, joined with the path found under a directory
    std::string output;  // empty when the task failed while planning
    uint64_t bytes = 0;  // the input's size when planned, for the progress bar
    std::string error;   // set when the task failed while planning (reported in its place)
};

struct WalkOptions {
    bool recursive = false;
    std::string outDir;     // empty: each output beside its input
    std::string extension;  // of the outputs, with its dot
};

bool hasDg2Extension(const std::string& name);

// The tasks in the order given: arguments in turn, a directory's files in byte-wise name order,
// depth first. Subdirectories are not followed through symbolic links (no loops). A name that does
// not exist, a directory without DG2 files, an output that two inputs would share, and an output
// that is the input itself become tasks with an error. The same input named twice is done once.
std::vector<Task> planTasks(const std::vector<std::string>& arguments, const WalkOptions& options);

}  // namespace dg2app
