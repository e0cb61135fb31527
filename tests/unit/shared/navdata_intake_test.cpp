// Navdata intake: which datagrams are taken, the state word's records, the option walk,
// the demo option's battery and heading, and option 25.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/fake/navdata_harness.h"

namespace {

// A datagram with a demo option that would log VBAT if it were decoded.
std::string with_battery(int16_t battery) { return navdata_builder().demo({.battery = battery}).build(); }

// Filler for options that are cut off and for stray bytes at the end.
std::string bytes_of(size_t n, char c = '\0') { return std::string(n, c); }

// Acceptance shows in two ways, the count and the forwarded copy. A datagram that is refused must
// leave no trace in either and no record in the log.
TEST(NavdataIntake, TakesOnlyWholeDatagramsWithAValidChecksumOption) {
    std::string good = with_battery(80);
    std::string bad_sum = good;
    bad_sum[30] ^= 0x01;
    std::string bad_tag = good;
    // The checksum option is the last 8 bytes: tag, size and then the sum. This changes the low
    // byte of the tag, giving 0xff7f instead of 0xffff; the next change puts 12 where the size
    // must be 8.
    bad_tag[good.size() - 8] = 0x7f;
    std::string bad_size = good;
    bad_size[good.size() - 6] = 12;
    // 1504 bytes is the most taken; one byte more and the datagram is dropped.
    std::string largest = navdata_builder().demo({.battery = 80}).option(99, 1504 - 24 - 148).build();
    std::string too_long = navdata_builder().demo({.battery = 80}).option(99, 1505 - 24 - 148).build();
    // The smallest datagram that is taken, 24 bytes. Its first 23 bytes serve as the row just
    // below that limit.
    std::string minimal = navdata_builder().state(0x1234).build();
    struct row {
        const char* name;
        std::string datagram;
        bool taken;
    } rows[] = {
        {"demo datagram", good, true},
        {"header and checksum only", minimal, true},
        {"1504 bytes", largest, true},
        {"1505 bytes", too_long, false},
        {"23 bytes", minimal.substr(0, 23), false},
        {"empty", "", false},
        {"checksum off by one", bad_sum, false},
        {"last option not tagged 0xffff", bad_tag, false},
        {"last option of size 12", bad_size, false},
        {"cut one byte short", good.substr(0, good.size() - 1), false},
    };
    for (const auto& r : rows) {
        navdata_harness h;
        h.forward_to_client();
        h.feed(r.datagram);
        EXPECT_EQ(h.s.navdata.navdata_count, r.taken ? 1u : 0u) << r.name;
        EXPECT_EQ(h.sent_on(h.navdata_fd).size(), r.taken ? 1u : 0u) << r.name;
        if (!r.taken) {
            EXPECT_TRUE(h.records().empty()) << r.name;
        }
    }
}

TEST(NavdataIntake, TakesNavdataOnlyFromThisMachine) {
    struct row {
        const char* from;
        bool taken;
    } rows[] = {{"127.0.0.1", true}, {"127.4.5.6", true}, {"192.168.1.2", false}, {"10.0.0.127", false},
                {"0.0.0.0", false}};
    for (const auto& r : rows) {
        navdata_harness h;
        h.forward_to_client();
        h.feed(with_battery(80), ipv4(r.from, 5554));
        EXPECT_EQ(h.s.navdata.navdata_count, r.taken ? 1u : 0u) << r.from;
        EXPECT_EQ(h.has_record("VBAT,80"), r.taken) << r.from;
        EXPECT_EQ(h.sent_on(h.navdata_fd).size(), r.taken ? 1u : 0u) << r.from;
        EXPECT_TRUE(r.taken || h.records().empty()) << r.from;
    }
}

// With no earlier word to compare with, all 32 bits count as changed. Bits 31, 0 and 6 have
// records of their own, ESTP, AIRB and CMAK, and DCST reports the rest: 0xffffffff without
// 0x80000041 is 0x7fffffbe. The second number is the new state word in full.
TEST(NavdataIntake, FirstDatagramCountsEveryBitAsChanged) {
    navdata_harness h;
    h.s.frame.now_ms = 7777;
    h.feed(navdata_builder().state(0).build());
    EXPECT_EQ(h.take_records(),
              (std::vector<std::string>{"ESTP,0", "AIRB,0", "CMAK,0", "DCST,0x7fffffbe,0x00000000"}));
    EXPECT_EQ(h.s.navdata.navdata_last_ms, 7777u);
    EXPECT_EQ(h.s.navdata.navdata_count, 1u);

    h.feed(navdata_builder().state(0).build());
    EXPECT_TRUE(h.take_records().empty());
    EXPECT_EQ(h.s.navdata.navdata_count, 2u);

    // After a loss the next datagram is a first one again.
    h.s.navdata.navdata_count = 0;
    h.feed(navdata_builder().state(0x40).build());
    EXPECT_EQ(h.take_records(),
              (std::vector<std::string>{"ESTP,0", "AIRB,0", "CMAK,1", "DCST,0x7fffffbe,0x00000040"}));
}

// The changes are the old word XOR the new one. From 0x12 to 0x80000050 that is 0x80000042: bit 31
// gives ESTP,1, bit 6 gives CMAK,1, and the 0x2 left over goes into DCST. When nothing is left
// over there is no DCST record.
TEST(NavdataIntake, StateWordChangesAreRecordedInOrder) {
    struct row {
        uint32_t from, to;
        std::vector<std::string> records;
    } rows[] = {
        {0, 0x80000000, {"ESTP,1"}},
        {0x80000000, 0, {"ESTP,0"}},
        {0, 0x40, {"CMAK,1"}},
        {0x40, 0, {"CMAK,0"}},
        {0, 0x40000000, {"DCST,0x40000000,0x40000000"}},
        {0x40000000, 0x40000040, {"CMAK,1"}},
        {0x12, 0x80000050, {"ESTP,1", "CMAK,1", "DCST,0x00000002,0x80000050"}},
        {0xc0000041, 0xc0000041, {}},
    };
    for (const auto& r : rows) {
        navdata_harness h;
        h.feed(navdata_builder().state(r.from).build());
        // Throws away the records of the first datagram, which reports all its bits whatever the
        // row is about.
        h.take_records();
        h.feed(navdata_builder().state(r.to).build());
        EXPECT_EQ(h.take_records(), r.records) << std::hex << r.from << " -> " << r.to;
        EXPECT_EQ(h.s.navdata.vehicle_state, r.to);
    }
}

// Just the idle phase moves when the emergency bit is set; a sequence already under way keeps its
// phase. Each datagram here is a first one, so the bit counts as changed even in the last row,
// where it is 0: a change isn't enough, the bit must be set.
TEST(NavdataIntake, EmergencyEnteredByTheVehicleMovesAnIdleSequenceToThree) {
    using enum emergency_phase;
    struct row {
        emergency_phase phase_before;
        uint32_t word;
        emergency_phase phase_after;
    } rows[] = {{idle, 0x80000000, in_force}, {entering, 0x80000000, entering}, {left, 0x80000000, left}, {idle, 0, idle}};
    for (const auto& r : rows) {
        navdata_harness h;
        h.s.rc.emergency = r.phase_before;
        h.feed(navdata_builder().state(r.word).build());
        EXPECT_EQ(h.s.rc.emergency, r.phase_after) << static_cast<int>(r.phase_before) << " " << r.word;
    }
}

TEST(NavdataIntake, BatteryIsRecordedWhenItChanges) {
    navdata_harness h;
    // Repeats of 80 and -1 leave no second record. The level is a signed 16-bit number, so -1 is
    // logged as such, and 0 is a level like the others.
    for (int16_t battery : std::initializer_list<int16_t>{80, 80, 79, -1, -1, 0}) h.feed(with_battery(battery));
    auto records = h.records();
    std::vector<std::string> vbat;
    for (const auto& r : records)
        if (r.rfind("VBAT,", 0) == 0) vbat.push_back(r);
    EXPECT_EQ(vbat, (std::vector<std::string>{"VBAT,80", "VBAT,79", "VBAT,-1", "VBAT,0"}));
    EXPECT_EQ(h.s.navdata.battery_level, 0);
}

// The value is in thousandths of a degree: -1500 is -1.5 and becomes -2, while -1499 becomes -1. A
// result of 0 equals the start value and isn't recorded. A huge finite value is held at 2000000,
// but infinity and NaN are ignored.
TEST(NavdataIntake, HeadingIsRecordedInWholeDegreesHalvesAwayFromZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct row {
        float millidegrees;
        const char* record;  // nullptr: nothing recorded (the start value is 0)
    } rows[] = {
        {-1500.0f, "HPSI,-2"}, {-1499.0f, "HPSI,-1"}, {1499.9f, "HPSI,1"}, {1500.0f, "HPSI,2"},
        {499.0f, nullptr},     {-499.9f, nullptr},    {179999.0f, "HPSI,180"},
        {3.0e20f, "HPSI,2000000"}, {nan, nullptr},    {inf, nullptr},
    };
    for (const auto& r : rows) {
        navdata_harness h;
        // Takes the state word's records out of the way, so that the heading is the one thing the
        // next datagram can add.
        h.feed(navdata_builder().state(0).build());
        h.take_records();
        h.feed(navdata_builder().demo({.heading = r.millidegrees}).build());
        auto fresh = h.take_records();
        if (r.record) {
            EXPECT_EQ(fresh, std::vector<std::string>{r.record}) << r.millidegrees;
        } else {
            EXPECT_TRUE(fresh.empty()) << r.millidegrees;
        }
    }
}

// Both words must exceed 5120, so 5120 itself isn't enough. They are unsigned: 0xffffffff is a
// very large amount, not -1. An option whose size isn't 32 is passed over and leaves the earlier
// answer in place.
TEST(NavdataIntake, StorageIsReadyWhenBothWordsAreAbove5120) {
    struct row {
        uint32_t first, second;
        uint16_t size;
        int ready;
    } rows[] = {{5121, 5121, 32, 1}, {5120, 10000, 32, 0}, {10000, 5120, 32, 0},
                {0xffffffff, 6000, 32, 1}, {9000, 9000, 36, -1}, {9000, 9000, 28, -1}};
    for (const auto& r : rows) {
        navdata_harness h;
        h.s.navdata.storage_ready = -1;  // shows whether the option was taken at all
        h.feed(navdata_builder().storage(r.first, r.second, r.size).build());
        EXPECT_EQ(h.s.navdata.storage_ready, r.ready) << r.first << " " << r.second << " size " << r.size;
    }
}

// The walk ends at the checksum option: a field is only read from bytes received
// before it, whatever an option's size claims.
TEST(NavdataIntake, OptionWalkStaysWithinTheReceivedOptions) {
    demo_values battery_7{.battery = 7};
    // Takes the bare option bytes, without header and checksum, so that the rows can cut and join
    // them before build() wraps the result.
    std::string demo_7 = navdata_builder().demo(battery_7).options;
    std::string storage_ok = navdata_builder().storage(9000, 9000).options;
    struct row {
        const char* name;
        std::string options;
        bool battery_seen;
        bool storage_seen;
    } rows[] = {
        {"unknown tag skipped by its size", navdata_builder().option(99, 12).options + demo_7, true, false},
        {"gps tag skipped for now", navdata_builder().option(27, 216).options + demo_7, true, false},
        {"demo of size 144 ignored", navdata_builder().demo({.battery = 7, .size = 144}).options + storage_ok,
         false, true},
        {"demo of size 152 ignored", navdata_builder().demo({.battery = 7, .size = 152}).options, false, false},
        {"size 3 ends the walk", le16(99) + le16(3) + demo_7, false, false},
        {"size 0 ends the walk", le16(99) + le16(0) + demo_7, false, false},
        {"negative tag ends the walk", navdata_builder().option(0x8001, 8).options + demo_7, false, false},
        {"demo reaching into the checksum option", demo_7.substr(0, 140), false, false},
        {"option reaching past the end", storage_ok + le16(0) + le16(148) + bytes_of(20), false, true},
        {"two trailing bytes", demo_7 + bytes_of(2), true, false},
        {"demo then storage", demo_7 + storage_ok, true, true},
    };
    for (const auto& r : rows) {
        navdata_harness h;
        h.s.navdata.storage_ready = -1;
        h.feed(navdata_builder().raw(r.options).build());
        // The damage is inside the options and the checksum matches it, so the datagram as a whole
        // counts as navdata.
        EXPECT_EQ(h.s.navdata.navdata_count, 1u) << r.name;  // accepted either way
        EXPECT_EQ(h.has_record("VBAT,7"), r.battery_seen) << r.name;
        EXPECT_EQ(h.s.navdata.storage_ready == 1, r.storage_seen) << r.name;
    }
}

TEST(NavdataIntake, ARepeatedOptionIsTakenEachTime) {
    navdata_harness h;
    // Both values are recorded in the order they stand in the datagram, and the last one remains
    // as the level.
    h.feed(navdata_builder().demo({.battery = 5}).demo({.battery = 6}).build());
    EXPECT_TRUE(h.has_record("VBAT,5"));
    EXPECT_TRUE(h.has_record("VBAT,6"));
    EXPECT_EQ(h.s.navdata.battery_level, 6);
}

TEST(NavdataIntake, AFailedReadIsNoNavdata) {
    navdata_harness h;
    // Unlike the empty datagram above, nothing arrives here at all; the step must leave the count
    // and the log as they were.
    navdata_step(h.s);  // nothing queued: the fake's read fails with EAGAIN
    EXPECT_EQ(h.s.navdata.navdata_count, 0u);
    EXPECT_TRUE(h.records().empty());
}

}  // namespace
