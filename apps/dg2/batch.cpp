#include "batch.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "messages.h"
#include "progress.h"

namespace dg2app {
namespace {

// A worker that met a picture bigger than this gives the memory back afterwards.
constexpr size_t kKeepBytes = size_t{64} << 20;

struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Outcome> outcomes;
    std::vector<char> finished;
    std::atomic<size_t> next{0};
    size_t finishedCount = 0;
    uint64_t finishedBytes = 0;
};

void workLoop(const std::vector<Task>& tasks, const TaskWork& work, Shared& shared, unsigned slot) {
    Worker worker;
    worker.slot = slot;
    for (;;) {
        size_t index = shared.next.fetch_add(1);
        if (index >= tasks.size()) {
            return;
        }
        const Task& task = tasks[index];
        Outcome outcome;
        if (!task.error.empty()) {
            outcome.err = errorLine(task.input, task.error);
        } else {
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
        }
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.outcomes[index] = std::move(outcome);
        shared.finished[index] = 1;
        ++shared.finishedCount;
        shared.finishedBytes += task.bytes;
        shared.changed.notify_one();
    }
}

}  // namespace

size_t runBatch(const std::vector<Task>& tasks, unsigned jobs, bool progress,
                const TaskWork& work) {
    uint64_t totalBytes = 0;
    for (const Task& task : tasks) {
        totalBytes += task.bytes;
    }
    Shared shared;
    shared.outcomes.resize(tasks.size());
    shared.finished.assign(tasks.size(), 0);
    size_t threads = jobs < tasks.size() ? jobs : tasks.size();
    if (threads > kTempSlots) {
        threads = kTempSlots;
    }
    std::vector<std::thread> pool;
    for (size_t i = 0; i < threads; ++i) {
        pool.emplace_back(workLoop, std::cref(tasks), std::cref(work), std::ref(shared),
                          static_cast<unsigned>(i));
    }
    Progress bar(progress, tasks.size(), totalBytes);
    size_t printed = 0;
    size_t failed = 0;
    std::unique_lock<std::mutex> lock(shared.mutex);
    while (printed < tasks.size()) {
        shared.changed.wait_for(lock, std::chrono::milliseconds(100),
                                [&] { return shared.finished[printed] != 0; });
        std::vector<Outcome> ready;
        while (printed < tasks.size() && shared.finished[printed]) {
            ready.push_back(std::move(shared.outcomes[printed]));
            shared.outcomes[printed] = Outcome();
            ++printed;
        }
        size_t doneFiles = shared.finishedCount;
        uint64_t doneBytes = shared.finishedBytes;
        lock.unlock();
        if (!ready.empty()) {
            bar.clear();
        }
        for (const Outcome& outcome : ready) {
            if (!outcome.ok) {
                ++failed;
            }
            std::fwrite(outcome.out.data(), 1, outcome.out.size(), stdout);
            if (!outcome.err.empty()) {
                // Standard output first, so that the two keep their order on one terminal.
                std::fflush(stdout);
                printStderr(outcome.err);
            }
        }
        std::fflush(stdout);
        if (printed < tasks.size()) {
            bar.update(doneFiles, doneBytes);
        }
        lock.lock();
    }
    lock.unlock();
    bar.clear();
    for (std::thread& thread : pool) {
        thread.join();
    }
    return failed;
}

}  // namespace dg2app
