// pilot's client filter hands the two flying-camera keys to the autopilot, which makes a
// waypoint of them; neither key reaches the flight firmware.
#include <gtest/gtest.h>

#include "geo/local_frame.h"
#include "tests/unit/shared/config_fixture.h"

namespace {

TEST(ClientCamera, ModeListAndEnableMakeAWaypointAndAreNotPassedOn) {
    config_harness h;
    geo_start(h.s.geo);
    h.s.gps.fix_level = 2;
    const vec2 here{11.5, 48.1};
    point_fill(h.s.autopilot.home_point, here);  // on the ground: the home point is the reference
    h.s.gps.position_sample.position = here;

    // 500 m north of home, 30 m up.
    const std::string list = "10000,0,481045000,115000000,30000,0,0,0,0,0";
    h.client("AT*CONFIG=1,\"control:flying_camera_mode\",\"" + list + "\"\r");
    EXPECT_EQ(h.take_records(), (std::vector<std::string>{"IDEV,1", "IFCM,\"" + list + "\""}));
    EXPECT_EQ(h.s.autopilot.camera_mode_list.count, 10);

    h.client("AT*CTRL=2,5,0\rAT*CONFIG=3,\"control:flying_camera_enable\",\"TRUE\"\r");
    EXPECT_EQ(h.take_records(),
              (std::vector<std::string>{"IFCE,\"TRUE\"", "IWPT,03,48.1045000,11.5000000,30.0,499.1,0.0,499.1,0.0"}));
    EXPECT_TRUE(point_is_valid(h.s.autopilot.waypoint));

    // Other rests of the prefix are dropped without reaching the autopilot.
    h.client("AT*CTRL=4,5,0\rAT*CONFIG=5,\"control:flying_camera_enabled\",\"FALSE\"\r");
    EXPECT_TRUE(h.take_records().empty());
    EXPECT_TRUE(point_is_valid(h.s.autopilot.waypoint));
    EXPECT_TRUE(h.queued().empty());
}

}  // namespace
