// tether's configuration channel: no tilt capture, no REF reading, only AT*C lines.
#include <gtest/gtest.h>

#include "tests/unit/shared/config_fixture.h"

namespace {

TEST(TetherConfig, AConfirmedEulerAngleEntryIsDeliveredLikeAnyOther) {
    config_harness h;
    config_queue_push(h.s.at.queue, "control:euler_angle_max", "0.6");
    // With the handshake at next, the very next pass sends the queued entry.
    h.s.at.handshake_state = handshake_step::next;
    EXPECT_NE(h.pass().find("\"control:euler_angle_max\",\"0.6\""), std::string::npos);
    h.set_ack(true);
    h.pass();
    // By the end of this second acknowledged pass the entry has left the queue and its record is
    // written.
    h.pass();
    EXPECT_TRUE(h.queued().empty());
    EXPECT_EQ(h.take_records(), std::vector<std::string>{"DCFG,\"control:euler_angle_max\",\"0.6\""});
}

TEST(TetherConfig, OnlyAtStarCLinesAreReadSoRefChangesNothing) {
    config_harness h;
    h.client("AT*REF=1,290718208\rAT*PCMD=2,0,0,0,0,0\r");
    EXPECT_EQ(h.take_records(), std::vector<std::string>{"IDEV,1"});
    EXPECT_EQ(h.s.client.proxy_flags, 0u);
    h.s.client.proxy_flags = proxy_idle_bit;
    h.client("AT*COMWDG=3\rAT*CONFIG=4,\"control:flying_camera_mode\",\"1\"\r");
    // Equality rather than a bit test: the idle bit set beforehand must be gone, not merely joined
    // by the busy bit.
    EXPECT_EQ(h.s.client.proxy_flags, proxy_busy_bit);
    EXPECT_TRUE(h.queued().empty());
}

}  // namespace
