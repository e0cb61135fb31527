// pilot's share of the configuration channel: the maximum tilt captured from a
// confirmed entry, and the client's take-off request read from its REF commands.
#include <gtest/gtest.h>

#include "tests/unit/shared/config_fixture.h"

namespace {

// Sends the entry at the head and lets the flight firmware confirm it, or not.
void deliver(config_harness& h, bool confirmed) {
    h.s.at.handshake_state = handshake_step::next;
    for (int i = 0; i < 40 && !h.queued().empty(); i++) {
        std::string c = h.pass();
        if (c.find("CONFIG=") != std::string::npos) h.set_ack(confirmed);
        if (c.find("CTRL=") != std::string::npos) h.set_ack(false);
    }
}

TEST(MaxTilt, IsCapturedWhenTheFlightFirmwareConfirmsIt) {
    struct row {
        const char* value;
        const char* record;
        double max_tilt;
    } rows[] = {
        {"0.6", "SPWR,30.0,1.000", 0.5235987755982988},
        {"0.25", "SPWR,14.3,0.477", 0.25},
        {"0", "SPWR,0.5,0.017", 0.008726646259971648},
        {"-1", "SPWR,0.5,0.017", 0.008726646259971648},
        {"steep", "SPWR,0.5,0.017", 0.008726646259971648},
        {"nan", "SPWR,0.5,0.017", 0.008726646259971648},
    };
    for (const auto& r : rows) {
        config_harness h;
        config_queue_push(h.s.at.queue, "control:euler_angle_max", r.value);
        deliver(h, true);
        EXPECT_TRUE(h.has_record(r.record)) << r.value;
        EXPECT_DOUBLE_EQ(h.s.at.max_tilt, r.max_tilt) << r.value;
        EXPECT_DOUBLE_EQ(h.s.at.tilt_factor, 0.5235987755982988 / r.max_tilt) << r.value;
    }
}

TEST(MaxTilt, AnEntryDroppedUnconfirmedOrAnotherKeyLeavesItAlone) {
    config_harness h;
    config_queue_push(h.s.at.queue, "control:euler_angle_max", "0.2");
    deliver(h, false);
    config_queue_push(h.s.at.queue, "control:euler_angle_max_x", "0.2");
    deliver(h, true);
    EXPECT_EQ(h.s.at.max_tilt, 0.0);
    EXPECT_EQ(h.s.at.tilt_factor, 0.0);
    for (const auto& r : h.records()) EXPECT_NE(r.rfind("SPWR", 0), 0u) << r;
}

TEST(ClientRef, AChangeOfTheLow16BitsIsLoggedAndBit9IsTheTakeOffRequest) {
    config_harness h;
    h.client("AT*REF=1,290717696\r");  // 0x11540000: the base value, low bits 0
    EXPECT_EQ(h.take_records(), std::vector<std::string>{"IDEV,1"});
    h.client("AT*REF=2,290718208\rAT*PCMD=3,0,0,0,0,0\r");  // take-off bit 9
    EXPECT_EQ(h.take_records(), std::vector<std::string>{"IDEV,REF,0000,0200"});
    EXPECT_EQ(h.s.client.proxy_flags, proxy_takeoff_bit);
    h.client("AT*REF=4,0x200\rAT*REF=5,01000\r");  // the same bits in hex and octal
    EXPECT_TRUE(h.take_records().empty());
    h.client("AT*REF=6,0x7fff0200\r");  // a change above bit 15 only
    EXPECT_TRUE(h.take_records().empty());
    h.client("AT*REF=7,0x100,0,0\r");  // five fields: still a REF
    EXPECT_EQ(h.take_records(), std::vector<std::string>{"IDEV,REF,0200,0100"});
    EXPECT_EQ(h.s.client.proxy_flags, 0u);
    // two fields and four fields are no REF; REFX is one
    h.client("AT*REF=8\rAT*REF=9,0x200,1\rAT*REFX=10,0x200\r");
    EXPECT_EQ(h.take_records(), std::vector<std::string>{"IDEV,REF,0100,0200"});
    EXPECT_TRUE(h.os.sent.empty());  // nothing of the client's goes to the flight firmware
}

}  // namespace
