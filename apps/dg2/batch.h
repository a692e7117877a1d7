// A batch of tasks on a number of threads, each worker with its own buffers. The lines each task
// gives are printed in the tasks' order whatever the order they finish in, so that a run on many
// threads prints what a run on one prints.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "files.h"
#include "walk.h"

namespace dg2app {

struct Outcome {
    bool ok = false;
    std::string out;  // for standard output (complete lines, or nothing)
    std::string err;  // for standard error
};

struct Worker {
    unsigned slot = 0;  // the worker's entry in the table of temporary files
    ByteBuffer input;
    ByteBuffer pixels;
    ByteBuffer output;
    ByteBuffer scratch;
};

using TaskWork = std::function<Outcome(const Task&, Worker&)>;

// Runs work on every task that planning left without an error, on up to jobs threads, with a
// progress bar when progress is set. Returns the number of tasks that failed.
size_t runBatch(const std::vector<Task>& tasks, unsigned jobs, bool progress, const TaskWork& work);

}  // namespace dg2app
