// The libFuzzer entry of both fuzz targets: each input goes to fuzzRunInput, the program's flows
// (harness.cpp, dg2_fuzzer) or libdg2's entry points (lib_harness.cpp, dg2_lib_fuzzer).
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzRunInput(data, size);
    return 0;
}
