#include "platform/machine/trace.h"

#include <cstdarg>

namespace {

struct TraceState {
    FILE* file;
    uint32_t pendingRandom;  // draws not yet written
    uint32_t activity;       // events and memory writes so far
    void (*activityHook)();
};
constexpr TraceState kTraceStart = {nullptr, 0, 0, nullptr};
TraceState trace = kTraceStart;

void flushRandom() {
    if (trace.pendingRandom > 0) {
        std::fprintf(trace.file, "kit random %u\n", trace.pendingRandom);
        trace.pendingRandom = 0;
    }
}

void countActivity() {
    ++trace.activity;
    if (trace.activityHook != nullptr && trace.activity % kActivityHookStride == 0) {
        trace.activityHook();
    }
}

}  // namespace

void traceStart(FILE* file) {
    traceStop();
    trace.file = file;
}

void traceStop() {
    if (trace.file != nullptr) {
        flushRandom();
        std::fflush(trace.file);
    }
    trace.file = nullptr;
    trace.pendingRandom = 0;
}

bool traceOn() {
    return trace.file != nullptr;
}

void traceEvent(const char* format, ...) {
    countActivity();
    if (trace.file == nullptr) {
        return;
    }
    flushRandom();
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(trace.file, format, arguments);
    va_end(arguments);
    std::fputc('\n', trace.file);
}

void traceRandomDraw() {
    countActivity();
    if (trace.file != nullptr) {
        ++trace.pendingRandom;
    }
}

uint32_t traceActivity() {
    return trace.activity;
}

void traceNoteActivity() {
    countActivity();
}

void traceNoteActivities(uint32_t count) {
    // The hook runs once for each stride boundary crossed, as it would for single writes; counted
    // from the place within the stride, so that the count wrapping around 2^32 changes nothing.
    uint32_t crossed = (trace.activity % kActivityHookStride + count) / kActivityHookStride;
    trace.activity += count;
    if (trace.activityHook != nullptr) {
        for (uint32_t i = 0; i < crossed; ++i) {
            trace.activityHook();
        }
    }
}

void traceOnActivity(void (*hook)()) {
    trace.activityHook = hook;
}

void traceReset() {
    traceStop();
    trace = kTraceStart;
}
