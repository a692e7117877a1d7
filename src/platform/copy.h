// The platform's copy for rows and file bytes. The C library's wide-register copy loses three
// quarters of its speed on this kind of processor when one side lies off a 64-byte boundary and
// the other does not, and the rows of DG2 and BMP files begin at such offsets (6 or 518 plus
// whole rows, 54 or 1,078 plus whole rows). A plain loop of unaligned 32-byte moves keeps its
// speed whatever the alignment. Short copies keep the library's copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>

namespace copy_detail {

__attribute__((target("avx2"))) inline void copyWide(uint8_t* destination, const uint8_t* source,
                                                     size_t length) {
    size_t i = 0;
    for (; i + 32 <= length; i += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i)));
    }
    // The last 32 bytes once more, ending exactly at the end.
    if (i < length) {
        size_t last = length - 32;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + last),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + last)));
    }
}

inline bool haveAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

}  // namespace copy_detail
#endif

inline void copyBytes(void* destination, const void* source, size_t length) {
#if defined(__x86_64__)
    if (length >= 64 && copy_detail::haveAvx2()) {
        copy_detail::copyWide(static_cast<uint8_t*>(destination),
                              static_cast<const uint8_t*>(source), length);
        return;
    }
#endif
    std::memcpy(destination, source, length);
}
