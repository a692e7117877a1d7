// The progress bar of a batch on standard error: files done of all, throughput and the time left.
// It appears only once the batch has run for a second, so that short runs stay silent.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace dg2app {

class Progress {
  public:
    Progress(bool enabled, size_t files, uint64_t bytes);

    // The state after files and bytes are done; redraws at most ten times a second.
    void update(size_t files, uint64_t bytes);
    // Takes the bar off the screen, so that a line can be printed; the next update draws it again.
    void clear();
    // Takes whatever bar is on the screen off it for good: the process is being interrupted.
    static void clearForExit();

    // The bar's text for a given state, fitted to columns (exposed for the tests).
    static std::string render(size_t done, size_t files, uint64_t doneBytes, uint64_t bytes,
                              double seconds, unsigned columns);

  private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    size_t files_;
    uint64_t bytes_;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
    bool drawn_ = false;
};

}  // namespace dg2app
