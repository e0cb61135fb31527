// pilot's navdata: the flying bit taken over between datagrams with a log sync, the
// altitude in metres, body speeds and heading in radians, and the MAVLink port.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/fdset.h"
#include "programs/loop.h"
#include "tests/fake/navdata_harness.h"

namespace {

// Keeps the order of the log and removes nothing from it, so a test that calls this after several
// datagrams compares the whole history of AIRB records.
std::vector<std::string> airb_records(const navdata_harness& h) {
    std::vector<std::string> out;
    for (const auto& r : h.records())
        if (r.rfind("AIRB,", 0) == 0) out.push_back(r);
    return out;
}

// Flying when navdata starts is no take-off: only a change seen between two
// datagrams is taken over.
TEST(NavdataPilot, FlyingBitIsTakenOverOnlyBetweenTwoDatagrams) {
    navdata_harness h;
    struct step {
        uint32_t word;
        int airborne;
    } steps[] = {{1, 0}, {1, 0}, {0, 0}, {1, 1}, {1, 1}, {0, 0}};
    for (const auto& st : steps) {
        h.feed(navdata_builder().state(st.word).build());
        EXPECT_EQ(h.s.navdata.airborne, st.airborne);
    }
    // Six datagrams leave four records. The first writes AIRB,0 although its word is 1, the fall
    // to 0 in the third writes AIRB,0 again with airborne already 0, and the fourth and sixth
    // write 1 and 0. Repeated words write nothing.
    EXPECT_EQ(airb_records(h), (std::vector<std::string>{"AIRB,0", "AIRB,0", "AIRB,1", "AIRB,0"}));

    // After a loss the first datagram again takes nothing over.
    h.s.navdata.navdata_count = 0;
    h.feed(navdata_builder().state(1).build());
    EXPECT_EQ(h.s.navdata.airborne, 0);
}

TEST(NavdataPilot, EveryAirbRecordIsSyncedAtOnce) {
    navdata_harness h;
    // The first datagram, the rise to 1 and the fall to 0 each write an AIRB record. The repeated
    // 1 writes none, hence three syncs below.
    for (uint32_t word : {0u, 1u, 1u, 0u}) h.feed(navdata_builder().state(word).build());
    std::vector<std::string> after_airb;
    const auto& calls = h.os.calls;
    // Stops one short of the end so that calls[i + 1] exists. An AIRB write with no call after it
    // would be missing from after_airb and fail the comparison.
    for (size_t i = 0; i + 1 < calls.size(); i++)
        if (calls[i].find("AIRB,") != std::string::npos) after_airb.push_back(calls[i + 1]);
    std::string fsync = "fsync " + std::to_string(h.s.log.log_fd);
    EXPECT_EQ(after_airb, (std::vector<std::string>{fsync, fsync, fsync}));
    // The total is three as well, so no other record of these datagrams causes a sync.
    EXPECT_EQ(h.os.calls_starting("fsync").size(), 3u);
}

TEST(NavdataPilot, AltitudeIsRecordedInMetresWhenItChanges) {
    navdata_harness h;
    // The leading 0 and the second 1234 leave no record because the altitude has not changed. The
    // other four values give one record each.
    for (int32_t mm : {0, 1234, 1234, 1260, 1261, -500}) h.feed(navdata_builder().demo({.altitude = mm}).build());
    std::vector<std::string> alti;
    for (const auto& r : h.records())
        if (r.rfind("ALTI,", 0) == 0) alti.push_back(r);
    // 1261 differs from 1260 although both print as 1.3.
    EXPECT_EQ(alti, (std::vector<std::string>{"ALTI,1.2", "ALTI,1.3", "ALTI,1.3", "ALTI,-0.5"}));
    EXPECT_DOUBLE_EQ(h.s.navdata.vehicle_altitude, -0.5);
}

TEST(NavdataPilot, SpeedsCountOnlyInTheAir) {
    navdata_harness h;
    // Heading comes in thousandths of a degree and speeds in thousandths of a metre per second:
    // 90000 is logged as 90.0 and kept as pi / 2, and 1500 becomes 1.5.
    demo_values moving{.heading = 90000.0f, .speed_x = 1500.0f, .speed_y = -250.0f};
    h.feed(navdata_builder().state(0).demo(moving).build());
    EXPECT_EQ(h.s.navdata.body_velocity.x, 0.0);
    EXPECT_EQ(h.s.navdata.body_velocity.y, 0.0);
    EXPECT_NEAR(h.s.navdata.vehicle_heading, angle_pi / 2, 1e-12);
    h.take_records();

    // The state word is handled before the demo option, so the speeds of the take-off datagram
    // itself already count. The records of the take-off come first, which is why only the last one
    // is compared.
    h.feed(navdata_builder().state(1).demo(moving).build());  // take-off
    auto fresh = h.take_records();
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(fresh.back(), "VXYH,1.500,-0.250,90.0");
    EXPECT_DOUBLE_EQ(h.s.navdata.body_velocity.x, 1.5);
    EXPECT_DOUBLE_EQ(h.s.navdata.body_velocity.y, -0.25);

    h.feed(navdata_builder().state(1).demo(moving).build());
    EXPECT_EQ(h.take_records(), std::vector<std::string>{"VXYH,1.500,-0.250,90.0"});  // every option in the air

    // A speed that is not a number reaches the steering as still.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    h.feed(navdata_builder().state(1).demo({.heading = 90000.0f, .speed_x = nan, .speed_y = 400.0f}).build());
    EXPECT_EQ(h.take_records(), std::vector<std::string>{"VXYH,0.000,0.400,90.0"});

    // The landing datagram still carries 1500 and -250, yet the velocity must go back to zero and
    // not stay at its last value in the air.
    h.feed(navdata_builder().state(0).demo(moving).build());  // landing
    EXPECT_EQ(h.s.navdata.body_velocity.x, 0.0);
    EXPECT_EQ(h.s.navdata.body_velocity.y, 0.0);
}

TEST(NavdataPilot, HeadingThatIsNotANumberKeepsTheLastOne) {
    navdata_harness h;
    h.feed(navdata_builder().demo({.heading = -45000.0f}).build());
    h.feed(navdata_builder().demo({.heading = std::numeric_limits<float>::quiet_NaN()}).build());
    EXPECT_NEAR(h.s.navdata.vehicle_heading, -angle_pi / 4, 1e-12);
}

TEST(Mavlink, DatagramsAreCountedUpTo1504Bytes) {
    struct row {
        std::string datagram;
        const char* record;
    } rows[] = {{std::string(2000, 'm'), "MAVI,1504"}, {std::string(17, 'm'), "MAVI,17"}, {"", nullptr}};
    for (const auto& r : rows) {
        harness h;
        // Descriptor 9 is registered and marked ready by hand, so loop_serve_ready runs the port's
        // handler without a real select.
        h.s.net.mavlink_socket.fd = 9;
        fd_register(h.s.frame.fds, 9);
        // The empty row queues nothing although the descriptor is reported ready, which covers a
        // read that yields no datagram: no record may follow.
        if (!r.datagram.empty()) h.os.incoming[9].push_back(r.datagram);
        fd_bits ready{};
        ready.words[0] = 1u << 9;
        loop_serve_ready(h.s, ready, 1);
        if (r.record) {
            EXPECT_EQ(h.records(), std::vector<std::string>{r.record});
        } else {
            EXPECT_TRUE(h.records().empty());
        }
        EXPECT_TRUE(h.os.sent.empty());
    }
}

}  // namespace
