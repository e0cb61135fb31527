// tether's navdata: the flying bit taken on every change without a log sync, and the
// altitude as whole millimetres.
#include <gtest/gtest.h>

#include "tests/fake/navdata_harness.h"

namespace {

TEST(NavdataTether, FlyingBitIsTakenOnEveryChangeAndNeverSynced) {
    navdata_harness h;
    struct step {
        uint32_t word;
        // The repeated 1 is the case without a change: four datagrams must give three AIRB
        // records.
        int airborne;
    } steps[] = {{1, 1}, {1, 1}, {0, 0}, {1, 1}};
    for (const auto& st : steps) {
        h.feed(navdata_builder().state(st.word).build());
        EXPECT_EQ(h.s.navdata.airborne, st.airborne);
    }
    std::vector<std::string> airb;
    for (const auto& r : h.records())
        if (r.rfind("AIRB,", 0) == 0) airb.push_back(r);
    EXPECT_EQ(airb, (std::vector<std::string>{"AIRB,1", "AIRB,0", "AIRB,1"}));
    EXPECT_TRUE(h.os.calls_starting("fsync").empty());

    // After a loss, the first datagram's bit is taken too.
    h.s.navdata.navdata_count = 0;
    // The last step left airborne at 1, so reading 0 afterwards proves that this datagram's bit
    // was used even with the count back at zero.
    h.feed(navdata_builder().state(0).build());
    EXPECT_EQ(h.s.navdata.airborne, 0);
}

TEST(NavdataTether, AltitudeIsRecordedInMillimetresWhenItChanges) {
    navdata_harness h;
    // The second 1234 must add no record, while 0 and -7 must each add one: zero is a real
    // altitude, not a missing value, and the sign is kept.
    for (int32_t mm : {1234, 1234, 1235, 0, -7}) h.feed(navdata_builder().demo({.altitude = mm}).build());
    std::vector<std::string> alti;
    for (const auto& r : h.records())
        if (r.rfind("ALTI,", 0) == 0) alti.push_back(r);
    EXPECT_EQ(alti, (std::vector<std::string>{"ALTI,1234", "ALTI,1235", "ALTI,0", "ALTI,-7"}));
    EXPECT_EQ(h.s.navdata.altitude_mm, -7);
}

TEST(NavdataTether, DemoOptionWritesNoSpeeds) {
    navdata_harness h;
    h.feed(navdata_builder().state(1).demo({.heading = 1000.0f, .speed_x = 900.0f}).build());
    // The same datagram is fed twice, so speeds held back until a second sample would be caught as
    // well.
    h.feed(navdata_builder().state(1).demo({.heading = 1000.0f, .speed_x = 900.0f}).build());
    for (const auto& r : h.records()) EXPECT_NE(r.rfind("VXYH", 0), 0u) << r;
}

}  // namespace
