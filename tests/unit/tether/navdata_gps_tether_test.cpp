// tether has no GPS: its GPS option is skipped like any other tag, the flying bit
// brings no take-off or touchdown points, and the client's copy keeps the option.
#include <gtest/gtest.h>

#include "tests/fake/navdata_harness.h"

namespace {

TEST(NavdataTether, GpsOptionAndFlyingBitBringNoPositions) {
    navdata_harness h;
    h.forward_to_client();
    h.s.client.navdata_full = 1;
    std::vector<std::string> sent;
    uint32_t stamp = 1000;
    for (uint32_t word : {0u, 1u, 0u, 1u}) {
        h.s.frame.now_ms += 250;
        stamp += 250;
        std::string d = navdata_builder().state(word).gps({.time_stamp = stamp}).gps({.size = 480}).build();
        h.feed(d);
        ASSERT_FALSE(h.os.sent.empty());
        EXPECT_EQ(h.os.sent.back().bytes, d);
    }
    for (const auto& r : h.records())
        for (const char* tag : {"FLRC", "OICS", "LNPT", "TDPT"}) EXPECT_NE(r.rfind(tag, 0), 0u) << r;
    EXPECT_TRUE(h.has_record("AIRB,1"));
}

}  // namespace
