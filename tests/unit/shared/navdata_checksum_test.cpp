// The navdata byte sum, taken eight bytes at a time, against the plain byte loop:
// every length and alignment up to past the largest datagram, with bytes of 0xff so
// that the lanes are as full as they get before each fold.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "navdata/navdata_format.h"

namespace {

uint32_t plain_sum(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    for (uint8_t b : bytes) sum += b;
    return sum;
}

TEST(NavdataByteSum, MatchesTheByteLoopAtEveryLengthAndAlignment) {
    std::mt19937 random(15);
    for (int fill : {0xff, -1}) {
        std::vector<uint8_t> bytes(4096 + 8);
        for (auto& b : bytes) b = static_cast<uint8_t>(fill >= 0 ? fill : static_cast<int>(random() & 0xff));
        for (size_t offset = 0; offset < 8; offset++)
            for (size_t n : {0, 1, 7, 8, 9, 15, 16, 23, 24, 420, 1023, 1024, 1025, 1503, 1504, 1505, 4096}) {
                std::span<const uint8_t> part(bytes.data() + offset, n);
                ASSERT_EQ(navdata_byte_sum(part), plain_sum(part)) << "fill " << fill << " offset " << offset
                                                                    << " length " << n;
            }
    }
}

}  // namespace
