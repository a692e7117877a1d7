// A batch of tasks on a number of threads, each worker with its own buffers. The lines each task
// gives are printed in the tasks' order whatever the order they finish in, so that a run on many
// threads prints what a run on one prints. Workers run at most a window of tasks ahead of the
// line printed last, so that memory stays bounded by the jobs, not by the number of files.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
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

// The memory the workers' pictures may take together: tasks that would pass it wait for others
// to finish, and a picture that could never fit is refused, so that a batch of huge pictures (or
// of short files whose header promises one) runs one after another instead of exhausting memory.
class MemoryBudget {
  public:
    // Half the physical memory, or of the address-space limit where one is set.
    MemoryBudget();
    explicit MemoryBudget(uint64_t total) : total_(total) {}
    uint64_t total() const { return total_; }
    // Waits until bytes fit beside what the other workers hold; false at once when they never can.
    bool acquire(uint64_t bytes);
    void release(uint64_t bytes);

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    uint64_t total_;
    uint64_t used_ = 0;
};

// The reason a picture of width x height is refused for needing bytes of memory.
std::string memoryRefusal(uint32_t width, uint32_t height, uint64_t bytes,
                          const MemoryBudget& budget);

// What a task holds of the budget, given back when it ends.
class BudgetShare {
  public:
    explicit BudgetShare(MemoryBudget& budget) : budget_(budget) {}
    BudgetShare(const BudgetShare&) = delete;
    BudgetShare& operator=(const BudgetShare&) = delete;
    ~BudgetShare() { budget_.release(bytes_); }
    bool take(uint64_t bytes) {
        if (!budget_.acquire(bytes)) {
            return false;
        }
        bytes_ += bytes;
        return true;
    }

  private:
    MemoryBudget& budget_;
    uint64_t bytes_ = 0;
};

struct Worker {
    MemoryBudget* budget = nullptr;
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
// (one: in the calling thread) that share budget, with a progress bar when progress is set.
// Returns the number of tasks that failed.
size_t runBatch(Walker& walker, unsigned jobs, bool progress, const BatchTotals& totals,
                MemoryBudget& budget, const TaskWork& work);

}  // namespace dg2app
