// A batch of tasks on a number of threads, each worker with its own buffers. The lines each task
// gives are printed in the tasks' order whatever the order they finish in, so that a run on many
// threads prints what a run on one prints. Workers run at most a window of tasks ahead of the
// line printed last, so that memory stays bounded by the jobs, not by the number of files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "files.h"
#include "walk.h"

namespace dg2app {

struct Outcome {
    bool ok = false;
    std::string out;     // for standard output (complete lines, or nothing)
    std::string err;     // for standard error
    uint64_t bytes = 0;  // read, for the progress bar
};

struct Worker {
    unsigned slot = 0;  // the worker's entry in the table of temporary files
    ByteBuffer input;
    ByteBuffer pixels;
    ByteBuffer output;
    ByteBuffer scratch;
    std::string madeDirectory;  // the output directory this worker last made sure of
};

using TaskWork = std::function<Outcome(const Task&, Worker&)>;

struct BatchTotals {
    size_t tasks = 0;  // for the progress bar; 0 when not counted
    uint64_t bytes = 0;
};

// Runs work on every task of the walk that planning left without an error, on up to jobs threads
// (one: in the calling thread), with a progress bar when progress is set.
// Returns the number of tasks that failed.
size_t runBatch(Walker& walker, unsigned jobs, bool progress, const BatchTotals& totals,
                const TaskWork& work);

}  // namespace dg2app
