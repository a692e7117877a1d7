// Small helpers shared by the machine's tests: a machine per test, and the trace as lines.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/trace.h"

inline MachineProfile profileOf(MachineKind kind) {
    MachineProfile profile;
    profile.kind = kind;
    return profile;
}

// Captures the trace from construction on; lines() stops it and returns what was written.
class TraceCapture {
  public:
    TraceCapture() : file_(std::tmpfile()) { traceStart(file_); }
    ~TraceCapture() {
        traceStop();
        std::fclose(file_);
    }
    std::vector<std::string> lines() {
        traceStop();
        std::vector<std::string> result;
        std::rewind(file_);
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, file_) != nullptr) {
            std::string line(buffer);
            if (!line.empty() && line.back() == '\n') {
                line.pop_back();
            }
            result.push_back(line);
        }
        return result;
    }

  private:
    FILE* file_;
};
