#include "batch.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "messages.h"
#include "progress.h"
#include "system.h"

namespace dg2app {
namespace {

// A worker whose buffers grew past this (rows of a very wide picture, a view) gives the memory back
// afterwards, so that what a worker keeps between tasks is at most four times this.
constexpr size_t kKeepBytes = size_t{16} << 20;

Outcome runTask(const Task& task, const TaskWork& work, Worker& worker) {
    Outcome outcome;
    if (!task.error.empty()) {
        outcome.err = errorLine(task.input, task.error);
        return outcome;
    }
    try {
        outcome = work(task, worker);
    } catch (const std::bad_alloc&) {
        outcome = Outcome();
        outcome.err = errorLine(task.input, "out of memory");
    }
    worker.input.shrink(kKeepBytes);
    worker.pixels.shrink(kKeepBytes);
    worker.output.shrink(kKeepBytes);
    worker.scratch.shrink(kKeepBytes);
    return outcome;
}

// Prints an outcome; standard output is flushed before standard error is written, so that the
// two keep their order on one terminal.
void print(const Outcome& outcome) {
    std::fwrite(outcome.out.data(), 1, outcome.out.size(), stdout);
    if (!outcome.err.empty()) {
        std::fflush(stdout);
        printStderr(outcome.err);
    }
}

struct Slot {
    bool ready = false;
    Outcome outcome;
};

struct Shared {
    explicit Shared(size_t window) : slots(window) {}
    std::mutex mutex;
    std::condition_variable printable;  // the next outcome to print is ready, or all are done
    std::condition_variable room;       // a slot of the window came free
    std::vector<Slot> slots;            // task n in slots[n % size]
    size_t taken = 0;                   // tasks handed out
    size_t printed = 0;                 // outcomes printed
    bool exhausted = false;             // the walk has no more tasks
    size_t doneFiles = 0;
    uint64_t doneBytes = 0;
};

// Storage for the workers' buffers to start with, in blocks that the process keeps until it ends
// and that later batches reuse. Each change to the process's memory map while workers run holds
// up those of them that touch fresh memory, and giving the touched pages back after a batch took
// 3 to 5 ms of a 40 ms run on 15 cores, which the process's end does at no measurable cost.
class KeptBlocks {
  public:
    // A block of at least size bytes, page-aligned; nullptr when memory is short.
    uint8_t* take(size_t size) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Block& block : blocks_) {
            if (!block.taken && block.size >= size) {
                block.taken = true;
                return block.data;
            }
        }
        void* data = ::operator new(size, kPageAlignment, std::nothrow);
        if (data == nullptr) {
            return nullptr;
        }
        blocks_.push_back({static_cast<uint8_t*>(data), size, true});
        return blocks_.back().data;
    }
    void giveBack(uint8_t* data) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Block& block : blocks_) {
            if (block.data == data) {
                block.taken = false;
            }
        }
    }

  private:
    struct Block {
        uint8_t* data;
        size_t size;
        bool taken;
    };
    std::mutex mutex_;
    std::vector<Block> blocks_;
};

// Never destroyed, so that its blocks live as long as the process.
KeptBlocks& keptBlocks() {
    static KeptBlocks* blocks = new KeptBlocks;
    return *blocks;
}

// A megabyte for each buffer of each of the first 64 workers of a batch (at most 256 MB of address
// space; the pages cost memory only once touched), lent for the batch's length.
class LentStorage {
  public:
    explicit LentStorage(size_t workers)
        : count_(std::min(workers, kMostWorkers)), block_(keptBlocks().take(kPerWorker * count_)) {}
    LentStorage(const LentStorage&) = delete;
    LentStorage& operator=(const LentStorage&) = delete;
    ~LentStorage() {
        if (block_ != nullptr) {
            keptBlocks().giveBack(block_);
        }
    }
    void lendTo(Worker& worker, size_t index) {
        if (block_ == nullptr || index >= count_) {
            return;
        }
        uint8_t* storage = block_ + kPerWorker * index;
        worker.input.lend(storage, kBytes);
        worker.pixels.lend(storage + kBytes, kBytes);
        worker.output.lend(storage + 2 * kBytes, kBytes);
        worker.scratch.lend(storage + 3 * kBytes, kBytes);
    }

  private:
    static constexpr size_t kBytes = size_t{1} << 20;
    static constexpr size_t kPerWorker = 4 * kBytes;
    static constexpr size_t kMostWorkers = 64;
    size_t count_;
    uint8_t* block_;
};

void workLoop(Walker& walker, const TaskWork& work, Shared& shared, Worker& worker) {
    Task task;
    for (;;) {
        size_t index;
        {
            std::unique_lock<std::mutex> lock(shared.mutex);
            shared.room.wait(lock, [&] {
                return shared.exhausted || shared.taken < shared.printed + shared.slots.size();
            });
            if (shared.exhausted || !walker.next(task)) {
                shared.exhausted = true;
                shared.printable.notify_one();
                shared.room.notify_all();
                return;
            }
            index = shared.taken++;
        }
        Outcome outcome = runTask(task, work, worker);
        std::lock_guard<std::mutex> lock(shared.mutex);
        ++shared.doneFiles;
        shared.doneBytes += outcome.bytes;
        Slot& target = shared.slots[index % shared.slots.size()];
        target.outcome = std::move(outcome);
        target.ready = true;
        if (index == shared.printed) {
            shared.printable.notify_one();
        }
    }
}

}  // namespace

size_t runBatch(Walker& walker, unsigned jobs, bool progress, const BatchTotals& totals,
                const TaskWork& work) {
    Progress bar(progress, totals.tasks, totals.bytes);
    size_t failed = 0;
    if (jobs <= 1) {
        Worker worker;
        Task task;
        size_t doneFiles = 0;
        uint64_t doneBytes = 0;
        while (walker.next(task)) {
            Outcome outcome = runTask(task, work, worker);
            failed += outcome.ok ? 0 : 1;
            ++doneFiles;
            doneBytes += outcome.bytes;
            if (!outcome.out.empty() || !outcome.err.empty()) {
                bar.clear();
            }
            print(outcome);
            std::fflush(stdout);
            bar.update(doneFiles, doneBytes);
        }
        bar.clear();
        return failed;
    }

    unsigned threads = jobs > kTempSlots ? kTempSlots : jobs;
    // The window: a worker whose processor the system takes away for a while holds up the line
    // to print, and the others go on only as far as the window reaches. Its outcomes are a line
    // or two of text each, so 4,096 of them take well under a megabyte.
    Shared shared(std::max<size_t>(size_t{threads} * 16, 4096));
    LentStorage lent(threads);  // outlives the workers that borrow it
    // The workers' buffers outlive the threads: given back while workers still run, each
    // unmapping stops the processors they run on (a batch on 15 cores took 8 to 14 % longer).
    std::vector<Worker> workers(threads);
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i) {
        lent.lendTo(workers[i], i);
        workers[i].slot = i;
        pool.emplace_back(workLoop, std::ref(walker), std::cref(work), std::ref(shared),
                          std::ref(workers[i]));
    }
    std::unique_lock<std::mutex> lock(shared.mutex);
    for (;;) {
        shared.printable.wait_for(lock, std::chrono::milliseconds(100), [&] {
            return shared.slots[shared.printed % shared.slots.size()].ready ||
                   (shared.exhausted && shared.printed == shared.taken);
        });
        std::vector<Outcome> ready;
        while (shared.slots[shared.printed % shared.slots.size()].ready) {
            Slot& slot = shared.slots[shared.printed % shared.slots.size()];
            ready.push_back(std::move(slot.outcome));
            slot = Slot();
            ++shared.printed;
        }
        bool finished = shared.exhausted && shared.printed == shared.taken;
        size_t doneFiles = shared.doneFiles;
        uint64_t doneBytes = shared.doneBytes;
        if (!ready.empty()) {
            shared.room.notify_all();
        }
        lock.unlock();
        if (!ready.empty()) {
            bar.clear();
        }
        for (const Outcome& outcome : ready) {
            failed += outcome.ok ? 0 : 1;
            print(outcome);
        }
        std::fflush(stdout);
        if (finished) {
            break;
        }
        bar.update(doneFiles, doneBytes);
        lock.lock();
    }
    bar.clear();
    for (std::thread& thread : pool) {
        thread.join();
    }
    return failed;
}

}  // namespace dg2app
