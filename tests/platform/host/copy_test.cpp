// The platform's copy: every length up to a few hundred bytes from every alignment of source and
// destination gives the bytes memcpy gives, and touches nothing around the destination.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/copy.h"

namespace {

TEST(CopyBytes, EveryLengthAndAlignmentCopiesExactlyTheBytes) {
    std::vector<uint8_t> source(512);
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<uint8_t>(i * 31 + 7);
    }
    alignas(64) uint8_t destination[512];
    for (size_t length = 0; length <= 300; ++length) {
        for (size_t from = 0; from < 64; from += 3) {
            for (size_t to = 0; to < 64; to += 5) {
                std::memset(destination, 0xEE, sizeof destination);
                copyBytes(destination + to, source.data() + from, length);
                for (size_t i = 0; i < sizeof destination; ++i) {
                    uint8_t want = i >= to && i < to + length ? source[from + i - to] : 0xEE;
                    ASSERT_EQ(destination[i], want)
                        << "length " << length << " from " << from << " to " << to << " at " << i;
                }
            }
        }
    }
}

}  // namespace
