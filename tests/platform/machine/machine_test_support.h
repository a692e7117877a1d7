// Small helpers shared by the machine's tests: a machine per test, and the trace (support.h).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/trace.h"
#include "support.h"

inline MachineProfile profileOf(MachineKind kind) {
    MachineProfile profile;
    profile.kind = kind;
    return profile;
}

using testsupport::TraceCapture;
