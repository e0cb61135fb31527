// Waypoints, home and flying camera: the client's mode list, the enable switch with
// each refusal, the H command and the choice of target at a change of mode.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "autopilot/waypoints.h"
#include "tests/unit/pilot/autopilot_fixture.h"

namespace {

using record_list = std::vector<std::string>;

// On the ground at the home point (48.1 N, 11.5 E) with a good fix.
struct camera_harness : autopilot_harness {
    // The vehicle stands exactly on the home point, and on the ground that point is the reference,
    // so until a test moves something both distances of an IWPT record come out equal.
    camera_harness() {
        s.navdata.airborne = 0;
        // Positions hold the longitude in x and the latitude in y, in degrees, while the mode list
        // and the text records give the latitude first.
        vec2_set(s.gps.position_sample.position, 11.5, 48.1);
        point_fill(s.autopilot.home_point, vec2{11.5, 48.1});
    }
    // A waypoint list: north and east metres from home, altitude in mm.
    static std::string list(int32_t north_e7, int32_t east_e7, int32_t altitude_mm, int32_t code = 10000) {
        // Both offsets are added in units of 1e-7 degree: 9016 to the north gives 481009016, which
        // is 48.1009016 degrees. The text has exactly ten fields, with the mode code first and the
        // latitude third.
        return std::to_string(code) + ",0," + std::to_string(481000000 + north_e7) + "," +
               std::to_string(115000000 + east_e7) + "," + std::to_string(altitude_mm) + ",0,0,0,0,0";
    }
    // The mark is taken after the list is set, so the IFCM record is left out and the result holds
    // just what the switch itself logged.
    record_list enable(const std::string& mode_list) {
        camera_mode_set(s.autopilot, s.log, s.frame.now_ms, mode_list.c_str());
        size_t m = mark();
        camera_enable_value("TRUE");
        return since(m);
    }
};

constexpr int32_t north_100m = 9016;  // 1e-7 degree of latitude: 100.0 m
const std::string ahead = camera_harness::list(north_100m, 0, 30000);
// After the flags come latitude, longitude and altitude in metres, then distance and bearing from
// the vehicle, then distance and bearing from the reference point.
const record_list stored_ahead = {"IFCE,\"TRUE\"", "IWPT,03,48.1009016,11.5000000,30.0,100.0,0.0,100.0,0.0"};

// The count is the number of fields, empty ones included, so nine commas alone make ten. Too few,
// too many or a stray character gives 0, which marks the list as invalid.
TEST(CameraMode, AListNeedsTenToFourteenNumbersAndNothingAfterThem) {
    const struct {
        const char* text;
        int count;
    } rows[] = {
        {"1,2,3,4,5,6,7,8,9", 0},
        {"1,2,3,4,5,6,7,8,9,10", 10},
        {"1,2,3,4,5,6,7,8,9,10,11", 11},
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,14", 14},
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15", 0},
        {"1,2,3,4,5,6,7,8,9,10x", 0},
        {"1,2,3,4,5,6,7,8,9,10 ", 0},
        {"1,2,3,4,5,6,7,8,9,10,", 11},  // an empty field reads as 0
        {",,,,,,,,,", 10},
        {"", 0},
        {"1;2;3;4;5;6;7;8;9;10", 0},
    };
    for (const auto& r : rows) {
        autopilot_harness h;
        // A known time other than 0 lets the stamp tell a valid list, 5000, from an invalid one,
        // 0.
        h.at(5000);
        size_t m = h.mark();
        camera_mode_set(h.s.autopilot, h.s.log, h.s.frame.now_ms, r.text);
        // The text is logged as received, whether or not it parses.
        EXPECT_EQ(h.since(m), (record_list{std::string("IFCM,\"") + r.text + "\""})) << r.text;
        const camera_mode_record& list = h.s.autopilot.camera_mode_list;
        EXPECT_EQ(list.count, r.count) << r.text;
        EXPECT_EQ(list.stamp, r.count ? 5000u : 0u) << r.text;
    }
}

// Nine fields are one short, so the count is 0, yet the values read so far stay in the record. A
// reader of the values has to check the count first.
TEST(CameraMode, ValuesAreKeptAsReadEvenInAnInvalidList) {
    autopilot_harness h;
    camera_mode_set(h.s.autopilot, h.s.log, h.s.frame.now_ms, "10000,-7,+481000000,99999999999,-99999999999,6,7,8,9");
    const auto& v = h.s.autopilot.camera_mode_list.values;
    EXPECT_EQ(v[0], 10000);
    EXPECT_EQ(v[1], -7);
    EXPECT_EQ(v[2], 481000000);
    EXPECT_EQ(v[3], INT32_MAX);  // held to 32 bits
    EXPECT_EQ(v[4], INT32_MIN);
    EXPECT_EQ(v[8], 9);
    EXPECT_EQ(h.s.autopilot.camera_mode_list.count, 0);
}

// The closing quote takes the last place before the NUL, so an overlong value loses its tail but
// not its quote.
TEST(CameraMode, AValueLongerThanTheRecordIsCutAndStillQuoted) {
    autopilot_harness h;
    std::string text(2000, '7');
    camera_mode_set(h.s.autopilot, h.s.log, h.s.frame.now_ms, text.c_str());
    const auto& record = h.s.log.record_text;
    std::string kept(record.data());
    EXPECT_EQ(kept.size(), record.size() - 1);  // the buffer full up to its NUL
    EXPECT_EQ(kept.substr(0, 6), "IFCM,\"");
    EXPECT_EQ(kept.back(), '"');
    EXPECT_EQ(h.records().back().size(), 128u);  // and the log line is cut as every record
    EXPECT_EQ(h.s.autopilot.camera_mode_list.count, 0);
    h.camera_enable_value(text.c_str());
    EXPECT_EQ(std::string(record.data()).substr(0, 6), "IFCE,\"");
}

TEST(CameraEnable, TrueStoresAWaypointNearTheReferencePoint) {
    camera_harness h;
    EXPECT_EQ(h.enable(ahead), stored_ahead);
    const point_record& w = h.s.autopilot.waypoint;
    EXPECT_EQ(w.flags, 3);
    EXPECT_DOUBLE_EQ(w.position.y, 48.1009016);
    EXPECT_EQ(w.altitude, 30.0);
    EXPECT_EQ(h.s.bridge.pending_event, status_event::position_data);
    // The applied list is held apart from the last one received; index 2 is the latitude.
    EXPECT_EQ(h.s.autopilot.camera_mode_applied.values[2], 481009016);
}

// Lists of 11 and 14 values parse with a count above 0 but are refused here all the same. In the
// last row the position is first held to 32 bits, 214.7 degrees north and -214.7 east, and the
// distance is worked out from that.
TEST(CameraEnable, EachRefusalIsOneRecordAndKeepsTheWaypoint) {
    const struct {
        const char* name;
        std::string list;
        int fix;
        bool home;
        const char* refusal;
    } rows[] = {
        {"9 values", "10000,0,481009016,115000000,30000,0,0,0,0", 2, true, "IWPT,FCM?"},
        {"15 values", ahead + ",0,0,0,0,0", 2, true, "IWPT,FCM?"},
        {"a trailing character", ahead + "!", 2, true, "IWPT,FCM?"},
        {"11 values", ahead + ",0", 2, true, "IWPT,FCM?"},
        {"14 values", ahead + ",0,0,0,0", 2, true, "IWPT,FCM?"},
        {"no fix", ahead, 1, true, "IWPT,GPS?"},
        {"no reference", ahead, 2, false, "IWPT,RPT?"},
        {"another mode", camera_harness::list(north_100m, 0, 30000, 20000), 2, true, "IWPT,IFCM,20000"},
        {"1200 m out", camera_harness::list(108198, 0, 30000), 2, true, "IWPT,DTLP,1200.0"},
        {"6 m from the vehicle", camera_harness::list(541, 0, 30000), 2, true, "IWPT,DTCP,6.0"},
        {"far outside any range", "10000,0,99999999999,-99999999999,99999999999,0,0,0,0,0", 2, true,
         "IWPT,DTLP,27998854.9"},
    };
    for (const auto& r : rows) {
        camera_harness h;
        h.enable(ahead);
        point_record before = h.s.autopilot.waypoint;
        // Storing the first waypoint raised an event; it is cleared so that one raised by the
        // refusal would show.
        h.s.bridge.pending_event = status_event::none;
        h.s.gps.fix_level = r.fix;
        if (!r.home) point_clear(h.s.autopilot.home_point);
        vec2_set(h.s.gps.position_sample.position, 11.5, 48.1);
        // The rows without a fix or a reference send the list already applied and still get a
        // refusal, so those checks must come before the test for an unchanged list.
        EXPECT_EQ(h.enable(r.list), (record_list{"IFCE,\"TRUE\"", r.refusal})) << r.name;
        EXPECT_EQ(h.s.autopilot.waypoint.flags, before.flags) << r.name;
        EXPECT_EQ(h.s.autopilot.waypoint.position.y, before.position.y) << r.name;
        EXPECT_EQ(h.s.autopilot.camera_mode_applied.values[2], 481009016) << r.name;
        EXPECT_EQ(h.s.bridge.pending_event, status_event::none) << r.name;
    }
}

// Bit 0 of the flags marks a valid position and bit 1 a valid altitude. Both limits are inclusive,
// and an altitude outside them is still stored and printed, with flags 01 instead of 03.
TEST(CameraEnable, TheAltitudeCountsOnlyFromTwoTo150Metres) {
    const struct {
        int32_t millimetres;
        const char* record;
    } rows[] = {
        {30000, "IWPT,03,48.1009016,11.5000000,30.0,100.0,0.0,100.0,0.0"},
        {1500, "IWPT,01,48.1009016,11.5000000,1.5,100.0,0.0,100.0,0.0"},
        {151000, "IWPT,01,48.1009016,11.5000000,151.0,100.0,0.0,100.0,0.0"},
        {2000, "IWPT,03,48.1009016,11.5000000,2.0,100.0,0.0,100.0,0.0"},
        {150000, "IWPT,03,48.1009016,11.5000000,150.0,100.0,0.0,100.0,0.0"},
        {0, "IWPT,01,48.1009016,11.5000000,0.0,100.0,0.0,100.0,0.0"},
    };
    for (const auto& r : rows) {
        camera_harness h;
        EXPECT_EQ(h.enable(camera_harness::list(north_100m, 0, r.millimetres)).back(), r.record) << r.millimetres;
    }
}

TEST(CameraEnable, OnlyWhatChangedIsStoredAgain) {
    camera_harness h;
    h.enable(ahead);
    EXPECT_EQ(h.enable(ahead), record_list{"IFCE,\"TRUE\""});  // nothing new: no record
    // A new altitude alone: no distances.
    EXPECT_EQ(h.enable(camera_harness::list(north_100m, 0, 40000)),
              (record_list{"IFCE,\"TRUE\"", "IWPT,03,48.1009016,11.5000000,40.0"}));
    // Altitude 0 keeps a valid altitude.
    EXPECT_EQ(h.enable(camera_harness::list(north_100m, 0, 0)), record_list{"IFCE,\"TRUE\""});
    // A new position 100 m east of home, seen from a vehicle 100 m north.
    vec2_set(h.s.gps.position_sample.position, 11.5, 48.1009016);
    // From the vehicle the point lies 100 m south and 100 m east, so 141.4 m at 135 degrees; from
    // home it is 100 m at 90. The two pairs differ here, which shows their order.
    EXPECT_EQ(h.enable(camera_harness::list(0, 10758, 40000)),
              (record_list{"IFCE,\"TRUE\"", "IWPT,03,48.1000000,11.5010758,40.0,141.4,135.0,100.0,90.0"}));
}

TEST(CameraEnable, TheReferenceIsTheTakeOffPointWhileFlyingElseHome) {
    const struct {
        const char* name;
        int airborne;
        bool takeoff, home;
        const char* last;
    } rows[] = {
        // Take-off point 100 m south of home: the waypoint is 200 m from it.
        {"flying with a take-off point", 1, true, true, "IWPT,03,48.1009016,11.5000000,30.0,100.0,0.0,200.0,0.0"},
        {"flying without one", 1, false, true, "IWPT,03,48.1009016,11.5000000,30.0,100.0,0.0,100.0,0.0"},
        {"on the ground", 0, true, true, "IWPT,03,48.1009016,11.5000000,30.0,100.0,0.0,100.0,0.0"},
        {"flying, no point at all", 1, false, false, "IWPT,RPT?"},
    };
    for (const auto& r : rows) {
        camera_harness h;
        h.s.navdata.airborne = r.airborne;
        // This is 0.0009016 degree south of home, so a distance of 200 m means the take-off point
        // was used and 100 m means home.
        if (r.takeoff) point_fill(h.s.geo.takeoff_point, vec2{11.5, 48.0990984});
        if (!r.home) point_clear(h.s.autopilot.home_point);
        EXPECT_EQ(h.enable(ahead).back(), r.last) << r.name;
    }
}

// The word must match exactly, in capitals and without a trailing space; any other is logged and
// leaves the waypoint as it was.
TEST(CameraEnable, FalseClearsTheWaypointAndOtherWordsDoNothing) {
    camera_harness h;
    h.enable(ahead);
    for (const char* word : {"true", "false", "TRUE ", "", "1"}) {
        size_t m = h.mark();
        h.camera_enable_value(word);
        EXPECT_EQ(h.since(m), (record_list{std::string("IFCE,\"") + word + "\""})) << word;
        EXPECT_EQ(h.s.autopilot.waypoint.flags, 3) << word;
    }
    size_t m = h.mark();
    // Clearing must also forget that the list was applied, or sending the same list again would
    // count as unchanged and make no waypoint.
    h.camera_enable_value("FALSE");
    EXPECT_EQ(h.since(m), (record_list{"IFCE,\"FALSE\"", "IWPT,CLR"}));
    EXPECT_EQ(h.s.autopilot.waypoint.flags, 0);
    // The same list makes the waypoint again.
    EXPECT_EQ(h.enable(ahead), stored_ahead);
}

TEST(Home, TheHCommandStoresTheHomePointOnlyWithAFix) {
    autopilot_harness h;
    vec2_set(h.s.gps.position_sample.position, 11.5, 48.1);
    h.s.gps.fix_level = 3;
    size_t m = h.mark();
    h.home_command();
    EXPECT_EQ(h.since(m), (record_list{"HOME,3,48.1000000,11.5000000"}));
    EXPECT_EQ(h.s.autopilot.home_point.flags, 1);
    // A stored home point and a refusal are answered by different LED commands; the refusal below
    // leaves no record, so the LED is its one sign.
    EXPECT_EQ(h.commands(), "AT*LED=1,0,1084227584,2\r");

    // Emptying the buffer keeps the first LED command out of the next comparison; the sequence
    // number still runs on to 2.
    h.s.at.command_length = 0;
    vec2_set(h.s.gps.position_sample.position, 12.0, 49.0);
    h.s.gps.fix_level = 1;
    m = h.mark();
    h.home_command();
    EXPECT_EQ(h.since(m), record_list{});
    EXPECT_EQ(h.commands(), "AT*LED=2,2,1084227584,1\r");
    EXPECT_EQ(h.s.autopilot.home_point.flags, 1);  // the earlier home point stays
    EXPECT_EQ(h.s.autopilot.home_point.position.x, 11.5);
}

// The order is waypoint, take-off point, home. Each step below takes away the point used before,
// so the next one in line is chosen.
TEST(ModeChange, ModeThreeFliesToTheWaypointOnceThenTakeOffThenHome) {
    camera_harness h;
    h.enable(ahead);
    point_fill(h.s.geo.takeoff_point, vec2{11.5, 48.0990984});
    size_t m = h.mark();
    // The last argument says whether the new mode is the autopilot's. STGT gives the target in
    // degrees, then east and north in local metres.
    mode_change_target(h.s.autopilot, h.s.geo, h.s.log, true);
    EXPECT_EQ(h.since(m), (record_list{"STGT,48.1009016,11.5000000,1069017.0,5334774.8", "IWPT,GOTO"}));
    // Going to the waypoint uses up its position bit and leaves the altitude bit, so 3 becomes 2
    // and the next entry passes it over.
    EXPECT_EQ(h.s.autopilot.waypoint.flags, 2);

    mode_change_target(h.s.autopilot, h.s.geo, h.s.log, false);
    EXPECT_EQ(h.s.autopilot.autopilot_flags, 0u);
    m = h.mark();
    mode_change_target(h.s.autopilot, h.s.geo, h.s.log, true);
    EXPECT_EQ(h.since(m), (record_list{"STGT,48.0990984,11.5000000,1069017.0,5334574.8"}));

    point_clear(h.s.geo.takeoff_point);
    mode_change_target(h.s.autopilot, h.s.geo, h.s.log, true);
    EXPECT_EQ(h.records().back(), "STGT,48.1000000,11.5000000,1069017.0,5334674.8");

    point_clear(h.s.autopilot.home_point);
    // The bit is set by hand so that a call that changed the flags would be noticed when no point
    // is left to fly to.
    h.s.autopilot.autopilot_flags = target_set_bit;
    m = h.mark();
    mode_change_target(h.s.autopilot, h.s.geo, h.s.log, true);
    EXPECT_EQ(h.since(m), record_list{});
    EXPECT_EQ(h.s.autopilot.autopilot_flags, target_set_bit);  // nothing was called

    for (flight_mode mode : {flight_mode::land, flight_mode::hover, flight_mode::fly, flight_mode::none}) {
        h.s.autopilot.autopilot_flags = target_set_bit;
        // None of these modes is the autopilot's, so the argument is false and the flags are
        // cleared, even with no target point stored.
        mode_change_target(h.s.autopilot, h.s.geo, h.s.log, mode == flight_mode::autopilot);
        EXPECT_EQ(h.s.autopilot.autopilot_flags, 0u) << mode_char(mode);
    }
}

}  // namespace
