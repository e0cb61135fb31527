// pilot's side of navdata: its own form of the flight values, the flight firmware's GPS
// option, and the take-off and touchdown points.
#include "navdata/navdata_variant.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "geo/local_frame.h"
#include "geo/vec2.h"
#include "gps/firmware_gps.h"
#include "gps/gps_state.h"
#include "gps/position_gate.h"
#include "log/log.h"
#include "navdata/navdata.h"
#include "navdata/navdata_format.h"
#include "navdata/navdata_state.h"

// --- What pilot takes from navdata in its own form: the heading in radians, the
// altitude in metres and the speeds, which the autopilot and the fence fly by.

static double finite_or_zero(float value) { return std::isfinite(value) ? static_cast<double>(value) : 0.0; }

// The speeds matter only in the air; on the ground they read as still.
static void take_speeds(navdata_state& nav, log_state& log, float x, float y) {
    if (!nav.airborne) {
        nav.body_velocity = vec2{0.0, 0.0};
        return;
    }
    nav.body_velocity = vec2{finite_or_zero(x) * 0.001, finite_or_zero(y) * 0.001};
    log_format(log, "VXYH,%.3f,%.3f,%.1f", nav.body_velocity.x, nav.body_velocity.y,
               degrees_of(nav.vehicle_heading));
}

// The heading is taken on every demo option, the altitude recorded when it changes. A
// heading that is not a number is not taken: it would reach the steering as such.
void navdata_take_flight_values(navdata_state& nav, log_state& log, std::span<const uint8_t> demo) {
    float millidegrees = read_le_float(demo, demo_heading);
    if (std::isfinite(millidegrees)) nav.vehicle_heading = radians_of(static_cast<double>(millidegrees) * 0.001);
    double metres = static_cast<int32_t>(read_le32(demo, demo_altitude)) * 0.001;
    if (metres != nav.vehicle_altitude) {
        nav.vehicle_altitude = metres;
        log_format(log, "ALTI,%.1f", metres);
    }
    take_speeds(nav, log, read_le_float(demo, demo_speed_x), read_le_float(demo, demo_speed_y));
}

// --- The flight firmware's GPS option (pilot): taken as the firmware position source's
// sample while NMEA is not the source in use, and otherwise replaced in the client's
// copy with the NMEA fix, so that the client shows the position the program flies by.

// Offsets from the start of the option (its tag) of the fields the rewrite fills in.
static constexpr size_t gps_latitude = 4;          // doubles, degrees ...
static constexpr size_t gps_longitude = 12;
static constexpr size_t gps_altitude = 20;         // ... metres
static constexpr size_t gps_hdop = 28;
static constexpr size_t gps_fix_status = 36;       // 0 none, 1..6 plain fix, 7 and above better
static constexpr size_t gps_fix_flag = 40;
static constexpr size_t gps_latitude_again = 48;   // the position is repeated twice more
static constexpr size_t gps_longitude_again = 56;
static constexpr size_t gps_latitude_third = 64;
static constexpr size_t gps_longitude_third = 72;
static constexpr size_t gps_position_flag = 80;
static constexpr size_t gps_time_stamp = 144;      // ms, time of day
static constexpr size_t gps_accuracy = 156;        // float
static constexpr size_t gps_satellites = 168;
static constexpr size_t gps_data_present = 196;

static constexpr uint32_t fix_status_plain = 1;
static constexpr uint32_t fix_status_better = 7;   // shown for an NMEA quality above 1
static constexpr float shown_accuracy = 10.0f;

void navdata_take_options(navdata_state& nav, gps_state& gps, bridge_state& bridge, log_state& log,
                          uint32_t now_ms, std::span<const uint8_t> options) {
    nav.gps_option_at = 0;  // a GPS option is remembered for this datagram only
    size_t at = 0;
    navdata_option option;
    while (navdata_walk_options(nav, log, options, at, option)) {
        if (gps.nmea_in_use) {
            nav.gps_option_at = static_cast<uint16_t>(option.at);
            nav.gps_option_size = static_cast<uint16_t>(option.bytes.size());
        } else {
            firmware_gps_sample(gps, bridge, log, now_ms, option.bytes);
        }
    }
}

static void fill_from_nmea(std::span<uint8_t> option, const position_source& nmea) {
    double latitude = nmea.position.y;
    double longitude = nmea.position.x;
    write_le_double(option, gps_latitude, latitude);
    write_le_double(option, gps_longitude, longitude);
    write_le_double(option, gps_altitude, nmea.gps_altitude);
    write_le_double(option, gps_hdop, nmea.hdop);
    write_le32(option, gps_fix_status, nmea.quality > 1 ? fix_status_better : fix_status_plain);
    write_le32(option, gps_fix_flag, 1);
    write_le_double(option, gps_latitude_again, latitude);
    write_le_double(option, gps_longitude_again, longitude);
    write_le_double(option, gps_latitude_third, latitude);
    write_le_double(option, gps_longitude_third, longitude);
    write_le32(option, gps_position_flag, 1);
    write_le32(option, gps_time_stamp, static_cast<uint32_t>(nmea.time_of_day));
    write_le_float(option, gps_accuracy, shown_accuracy);
    write_le32(option, gps_satellites, static_cast<uint32_t>(nmea.satellites));
    write_le32(option, gps_data_present, 1);
}

// The whole option changes, the rest of the datagram does not: its old bytes leave the
// checksum and its new ones join it. While NMEA has no data the client sees an option
// of zeros (data present 0) under the original tag and size.
void navdata_rewrite_gps_option(const navdata_state& nav, const gps_state& gps, std::span<uint8_t> datagram) {
    size_t at = nav.gps_option_at;
    size_t size = nav.gps_option_size;
    if (at < navdata_header_bytes || size < gps_option_fields_end ||
        datagram.size() < navdata_min_bytes || at + size > datagram.size() - navdata_checksum_option_bytes)
        return;
    std::span<uint8_t> option = datagram.subspan(at, size);
    size_t checksum_at = datagram.size() - 4;
    uint32_t checksum = read_le32(datagram, checksum_at) - navdata_byte_sum(option);
    std::array<uint8_t, navdata_option_head_bytes> head{option[0], option[1], option[2], option[3]};
    std::fill(option.begin(), option.end(), uint8_t{0});
    std::copy(head.begin(), head.end(), option.begin());
    if (gps.nmea_source.level > 0) fill_from_nmea(option, gps.nmea_source);
    write_le32(datagram, checksum_at, checksum + navdata_byte_sum(option));
}

// --- The flying bit in pilot, and the take-off and touchdown points recorded where it
// changes.

// The position in use is from an accepted good sample; a lost one (none accepted for
// 3 s) places no point.
static bool good_fix(const gps_state& gps) { return gps.fix_level > 1 && !position_lost(gps.gate); }

// A take-off with a good fix also moves the local frame's origin to where the vehicle
// rose, so that local positions from then on are metres from the take-off point, with
// the metres per degree of that latitude.
static void record_takeoff(const gps_state& gps, geo_state& geo, log_state& log) {
    if (good_fix(gps)) {
        geo_takeoff(geo, gps.position_sample.position);
        log_format(log, "OICS,%.7f,%.7f,%.1f,%.1f", geo.local_origin.y, geo.local_origin.x,
                   geo.metres_per_degree.y, geo.metres_per_degree.x);
    }
    log_format(log, "LNPT,%d,%.7f,%.7f", gps.fix_level, geo.takeoff_point.position.y,
               geo.takeoff_point.position.x);
}

// Without a good fix the touchdown point of an earlier landing is kept and logged.
static void record_touchdown(const gps_state& gps, geo_state& geo, log_state& log) {
    if (good_fix(gps)) geo_touchdown(geo, gps.position_sample.position);
    log_format(log, "TDPT,%d,%.7f,%.7f", gps.fix_level, geo.touchdown_point.position.y,
               geo.touchdown_point.position.x);
}

static void record_points(const navdata_state& nav, const gps_state& gps, geo_state& geo, log_state& log) {
    geo_forget_takeoff(geo);
    if (nav.airborne) {
        record_takeoff(gps, geo, log);
    } else {
        record_touchdown(gps, geo, log);
    }
}

void navdata_flying_changed(navdata_state& nav, const gps_state& gps, geo_state& geo, log_state& log) {
    if (nav.navdata_count > 1) {
        nav.airborne = (nav.vehicle_state & state_flying) != 0;
        record_points(nav, gps, geo, log);
    }
    log_format(log, "AIRB,%d", nav.airborne);
    log_sync(log);  // take-off and landing must survive a crash
}
