// The periodic telemetry messages, each filled from the subsystems' own state.
#include "mavlink/telemetry.h"

#include <algorithm>
#include <cmath>

#include "autopilot/waypoints.h"
#include "base/timing.h"
#include "geo/local_frame.h"
#include "geo/point.h"
#include "geo/vec2.h"
#include "gps/position_source.h"
#include "mavlink/framing.h"
#include "mavlink/modes.h"
#include "rc/disconnection.h"
#include "rc/piloting.h"

static constexpr uint32_t heartbeat_period_ms = 1000;
static constexpr uint32_t sys_status_period_ms = 1000;
static constexpr uint32_t position_period_ms = 200;
static constexpr uint32_t hud_period_ms = 500;
// GPS_RAW_INT has no deadline like the others: it follows new samples, and this is the least time
// between two of them.
static constexpr uint32_t gps_min_period_ms = 200;
static constexpr uint32_t current_mode_period_ms = 1000;

// HEARTBEAT values.
static constexpr uint8_t mav_type_quadrotor = 2;
static constexpr uint8_t mav_autopilot_generic = 0;
static constexpr uint8_t mode_flag_custom_mode = 1;
static constexpr uint8_t mode_flag_safety_armed = 128;
static constexpr uint8_t mav_state_standby = 3;
static constexpr uint8_t mav_state_active = 4;
static constexpr uint8_t mav_state_critical = 5;
static constexpr uint8_t mav_state_emergency = 6;
static constexpr uint8_t mavlink_version = 3;

// A period's next deadline; one that fell far behind starts again from now.
static bool due(uint32_t& due_ms, uint32_t now, uint32_t period) {
    // Adding the period to the old deadline keeps the rate from drifting. With a deadline of 1000
    // and a period of 200, a call at 1030 sets 1200; a call at 1450 finds 1200 already past and
    // sets 1650, so missed messages are not sent in a burst.
    if (!ms_reached(now, due_ms)) return false;
    due_ms += period;
    if (ms_reached(now, due_ms)) due_ms = now + period;
    return true;
}

void telemetry_restart(mavlink_state& m, uint32_t now_ms) {
    // Every deadline is set to now, so the next send_due_telemetry sends these messages at once
    // instead of waiting out the periods begun for the previous station.
    m.heartbeat_due_ms = m.sys_status_due_ms = m.position_due_ms = m.hud_due_ms = m.current_mode_due_ms = now_ms;
    m.home_known = false;  // the new ground station hears the home point too
}

// The MAVLink unit of 1e-7 degree: 47.5 becomes 475000000. An int32_t reaches about 214 degrees,
// enough for any longitude within 180.
static int32_t degrees_e7(double degrees) { return static_cast<int32_t>(std::lround(degrees * 1e7)); }

static bool in_emergency(const vehicle_view& vehicle, const rc_state& rc) {
    return (vehicle.nav.vehicle_state & vehicle_emergency_bit) != 0 || rc.emergency != emergency_phase::idle;
}

// The order ranks the states: an emergency hides a lost connection, and either hides whether the
// vehicle flies. An emergency on the ground is therefore still reported as one.
static uint8_t system_status(const vehicle_view& vehicle, const rc_state& rc) {
    if (in_emergency(vehicle, rc)) return mav_state_emergency;
    if (disconnection_active(rc)) return mav_state_critical;
    return vehicle.nav.airborne ? mav_state_active : mav_state_standby;
}

static void send_heartbeat(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const rc_state& rc) {
    std::array<uint8_t, 9> p{};
    using enum message_id;
    put_u32(p, field_offset(heartbeat, "custom_mode"), static_cast<uint32_t>(current_mode_of(rc).custom));
    put_u8(p, field_offset(heartbeat, "type"), mav_type_quadrotor);
    put_u8(p, field_offset(heartbeat, "autopilot"), mav_autopilot_generic);
    // Armed simply means airborne here, so a station sees the vehicle disarm when it has landed.
    put_u8(p, field_offset(heartbeat, "base_mode"),
           static_cast<uint8_t>(mode_flag_custom_mode | (vehicle.nav.airborne ? mode_flag_safety_armed : 0)));
    put_u8(p, field_offset(heartbeat, "system_status"), system_status(vehicle, rc));
    put_u8(p, field_offset(heartbeat, "mavlink_version"), mavlink_version);
    link_send(m, port, heartbeat, p, m.gcs_addr);
}

// Only the battery is known: no sensor bits, voltage and current unknown.
static void send_sys_status(mavlink_state& m, const link_port& port, const vehicle_view& vehicle) {
    std::array<uint8_t, 43> p{};
    using enum message_id;
    put_u16(p, field_offset(sys_status, "voltage_battery"), 0xFFFF);
    put_i16(p, field_offset(sys_status, "current_battery"), -1);
    // Before the first navdata the battery level means nothing, so -1 is sent for unknown instead
    // of a false 0 percent.
    int remaining = vehicle.nav.navdata_count != 0 ? std::clamp<int>(vehicle.nav.battery_level, 0, 100) : -1;
    // The field is a signed byte: -1 travels as 0xFF and is read back as -1.
    put_u8(p, field_offset(sys_status, "battery_remaining"), static_cast<uint8_t>(static_cast<int8_t>(remaining)));
    link_send(m, port, sys_status, p, m.gcs_addr);
}

// GPS_FIX_TYPE from the fix level: 1 + the GGA quality (1 GPS, 2 DGPS, 4 RTK fixed,
// 5 RTK float) for a good sample.
static uint8_t fix_type(int fix_level) {
    // The two RTK cases cross over because GGA numbers fixed before float and GPS_FIX_TYPE the
    // other way round: level 5 gives 6 and level 6 gives 5. Levels 2 and 4, and those not listed,
    // count as a plain 3D fix.
    switch (fix_level) {
    case 0: return 0;  // no GPS
    case 1: return 1;  // no fix
    case 3: return 4;  // DGPS
    case 5: return 6;  // RTK fixed
    case 6: return 5;  // RTK float
    default: return 3; // 3D
    }
}

static uint16_t centidegrees(double radians) {
    // fmod keeps the sign, so a negative heading is raised by a full turn: -90 degrees becomes 270
    // and is sent as 27000.
    double d = std::fmod(degrees_of(radians), 360.0);
    if (d < 0) d += 360.0;
    // The modulo comes after the rounding: 359.996 degrees rounds to 36000, which must go out as 0
    // to stay within 0 to 35999.
    return static_cast<uint16_t>(std::lround(d * 100.0) % 36000);
}

static void send_gps_raw(mavlink_state& m, const link_port& port, const vehicle_view& vehicle,
                         const position_source& src) {
    std::array<uint8_t, 52> p{};
    using enum message_id;
    const position_sample_record& sample = vehicle.gps.position_sample;
    // Milliseconds to microseconds. The value is widened before the product, which would overflow
    // 32 bits for times past about 71 minutes.
    put_u64(p, field_offset(gps_raw_int, "time_usec"), uint64_t{sample.sample_time} * 1000);
    // In a position, x is the longitude and y the latitude.
    put_i32(p, field_offset(gps_raw_int, "lat"), degrees_e7(sample.position.y));
    put_i32(p, field_offset(gps_raw_int, "lon"), degrees_e7(sample.position.x));
    put_i32(p, field_offset(gps_raw_int, "alt"), static_cast<int32_t>(std::lround(src.gps_altitude * 1000.0)));
    // HDOP in hundredths: 1.2 is sent as 120. The limit is 65534 because 65535 means unknown, as
    // in the three fields that follow.
    put_u16(p, field_offset(gps_raw_int, "eph"), static_cast<uint16_t>(std::clamp(std::lround(src.hdop * 100.0), 0L, 65534L)));
    put_u16(p, field_offset(gps_raw_int, "epv"), 0xFFFF);
    put_u16(p, field_offset(gps_raw_int, "vel"), 0xFFFF);
    put_u16(p, field_offset(gps_raw_int, "cog"), 0xFFFF);
    put_u8(p, field_offset(gps_raw_int, "fix_type"), fix_type(vehicle.gps.fix_level));
    // Stops at 254 because 255 means that the number is unknown.
    put_u8(p, field_offset(gps_raw_int, "satellites_visible"), static_cast<uint8_t>(std::clamp(src.satellites, 0, 254)));
    link_send(m, port, gps_raw_int, p, m.gcs_addr);
}

static int16_t cm_per_s(double metres_per_s) {
    // Limits the speed before the cast, so that one beyond the field's range is sent as its end
    // value and does not wrap to the opposite direction.
    return static_cast<int16_t>(std::clamp(std::lround(metres_per_s * 100.0), -32767L, 32767L));
}

// The climb rate from the navdata altitude between two position messages.
static void update_climb(mavlink_state& m, double altitude, uint32_t now) {
    uint32_t dt = now - m.climb_altitude_ms;
    // A climb_altitude_ms of 0 means no earlier altitude, so the first call only stores one; the
    // test of dt avoids a division by zero. From 10.0 m to 10.1 m in 200 ms the rate is 0.1 * 1000
    // / 200 = 0.5 m/s.
    if (m.climb_altitude_ms != 0 && dt > 0) m.climb_rate = (altitude - m.climb_altitude) * 1000.0 / dt;
    m.climb_altitude = altitude;
    m.climb_altitude_ms = ms_stamp(now);
}

static void send_global_position(mavlink_state& m, const link_port& port, const vehicle_view& vehicle,
                                 const position_source& src) {
    std::array<uint8_t, 28> p{};
    using enum message_id;
    vec2 v = ground_velocity(vehicle.nav.body_velocity, vehicle.nav.vehicle_heading);  // east, north
    put_u32(p, field_offset(global_position_int, "time_boot_ms"), port.now_ms);
    put_i32(p, field_offset(global_position_int, "lat"), degrees_e7(vehicle.gps.position_sample.position.y));
    put_i32(p, field_offset(global_position_int, "lon"), degrees_e7(vehicle.gps.position_sample.position.x));
    put_i32(p, field_offset(global_position_int, "alt"), static_cast<int32_t>(std::lround(src.gps_altitude * 1000.0)));
    put_i32(p, field_offset(global_position_int, "relative_alt"), static_cast<int32_t>(std::lround(vehicle.nav.vehicle_altitude * 1000.0)));
    put_i16(p, field_offset(global_position_int, "vx"), cm_per_s(v.y));  // north
    put_i16(p, field_offset(global_position_int, "vy"), cm_per_s(v.x));  // east
    // vz points down while climb_rate is positive upwards: a climb of 0.5 m/s is sent as -50.
    put_i16(p, field_offset(global_position_int, "vz"), cm_per_s(-m.climb_rate));
    put_u16(p, field_offset(global_position_int, "hdg"), centidegrees(vehicle.nav.vehicle_heading));
    link_send(m, port, global_position_int, p, m.gcs_addr);
}

// Altitude above sea level from the GPS while a source is in use, else the height above
// the take-off point.
static void send_hud(mavlink_state& m, const link_port& port, const vehicle_view& vehicle) {
    std::array<uint8_t, 20> p{};
    using enum message_id;
    const position_source* src = source_in_use(vehicle.gps);
    // The length of the horizontal velocity does not depend on the heading, so the body axes will
    // do. Both speed fields carry it, as no separate airspeed is read.
    float speed = static_cast<float>(std::hypot(vehicle.nav.body_velocity.x, vehicle.nav.body_velocity.y));
    put_f32(p, field_offset(vfr_hud, "airspeed"), speed);
    put_f32(p, field_offset(vfr_hud, "groundspeed"), speed);
    put_f32(p, field_offset(vfr_hud, "alt"), static_cast<float>(src ? src->gps_altitude : vehicle.nav.vehicle_altitude));
    put_f32(p, field_offset(vfr_hud, "climb"), static_cast<float>(m.climb_rate));
    // Whole degrees, cut off and not rounded, so the result stays within 0 to 359.
    put_i16(p, field_offset(vfr_hud, "heading"), static_cast<int16_t>(centidegrees(vehicle.nav.vehicle_heading) / 100));
    link_send(m, port, vfr_hud, p, m.gcs_addr);
}

// The point a return flight would fly to: the take-off point, else the home point.
static const point_record* home_point(const vehicle_view& vehicle) {
    const point_record& back = return_point_of(vehicle.autopilot, vehicle.geo);
    return point_is_valid(back) ? &back : nullptr;
}

bool has_home_position(const vehicle_view& vehicle) { return home_point(vehicle) != nullptr; }

// Sends nothing and returns false while there is no valid point. The receiver is a parameter, so
// that the message can also answer a request from a sender other than the tracked station.
bool send_home_position(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const sockaddr_in& to) {
    const point_record* home = home_point(vehicle);
    if (home == nullptr) return false;
    std::array<uint8_t, 60> p{};
    using enum message_id;
    vec2 local = geo_local_position(vehicle.geo, home->position);  // east, north
    put_i32(p, field_offset(home_position, "latitude"), degrees_e7(home->position.y));
    put_i32(p, field_offset(home_position, "longitude"), degrees_e7(home->position.x));
    // The altitude stored by announce_home, not the present GPS altitude, which would follow the
    // vehicle.
    put_i32(p, field_offset(home_position, "altitude"), static_cast<int32_t>(std::lround(m.home_altitude_m * 1000.0)));
    put_f32(p, field_offset(home_position, "x"), static_cast<float>(local.y));  // north
    put_f32(p, field_offset(home_position, "y"), static_cast<float>(local.x));  // east
    // Only the first of the four elements is written; the zeroed buffer supplies the others.
    put_f32(p, field_offset(home_position, "q"), 1.0f);                        // no rotation
    put_u64(p, field_offset(home_position, "time_usec"), uint64_t{port.now_ms} * 1000);
    link_send(m, port, home_position, p, to);
    return true;
}

// A new take-off or home point is announced once; its altitude is the GPS one of then.
static void announce_home(mavlink_state& m, const link_port& port, const vehicle_view& vehicle) {
    const point_record* home = home_point(vehicle);
    if (home == nullptr) return;
    // telemetry_restart clears home_known, which lets an unchanged point through again for a new
    // station.
    if (m.home_known && home->position.x == m.home_lon && home->position.y == m.home_lat) return;
    const position_source* src = source_in_use(vehicle.gps);
    // Must come before the send below, which reads home_altitude_m. Without a position source the
    // earlier altitude stays.
    if (src != nullptr) m.home_altitude_m = src->gps_altitude;
    m.home_known = true;
    m.home_lon = home->position.x;
    m.home_lat = home->position.y;
    send_home_position(m, port, vehicle, m.gcs_addr);
}

static void send_texts(mavlink_state& m, const link_port& port) {
    for (int i = 0; i < m.text_count; i++) {
        std::array<uint8_t, 54> p{};
        using enum message_id;
        const statustext_entry& t = m.texts[static_cast<size_t>(i)];
        put_u8(p, field_offset(statustext, "severity"), t.severity);
        size_t at = field_offset(statustext, "text");
        // A text that fills the field has no terminator; a shorter one is ended by the zeroed
        // buffer. The id and chunk number behind it stay zero, which marks a text sent in one
        // piece.
        for (size_t k = 0; k < mavlink_text_max && t.text[k] != '\0'; k++) p[at + k] = static_cast<uint8_t>(t.text[k]);
        link_send(m, port, statustext, p, m.gcs_addr);
    }
    // The queue is emptied whatever became of the frames: a text dropped by a full socket is not
    // sent again.
    m.text_count = 0;
}

// Everything goes to m.gcs_addr without a look at gcs_present, so the caller must see to it that a
// station is there.
void send_due_telemetry(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const rc_state& rc) {
    uint32_t now = port.now_ms;
    if (due(m.heartbeat_due_ms, now, heartbeat_period_ms)) send_heartbeat(m, port, vehicle, rc);
    if (due(m.sys_status_due_ms, now, sys_status_period_ms)) send_sys_status(m, port, vehicle);
    // CURRENT_MODE once a second, and at once when the mode changed.
    bool mode_changed = static_cast<uint32_t>(current_mode_of(rc).custom) != m.sent_custom_mode;
    // due() stands first so that it runs, and moves its deadline on, even when the mode has
    // changed. The other way round, a change at the deadline would leave it standing and the next
    // call would send the message again.
    if (due(m.current_mode_due_ms, now, current_mode_period_ms) || mode_changed) send_current_mode(m, port, rc, m.gcs_addr);
    uint32_t sample = vehicle.gps.position_sample.sample_time;
    const position_source* src = source_in_use(vehicle.gps);
    bool have_position = src != nullptr && sample != 0;
    if (due(m.position_due_ms, now, position_period_ms)) {
        // Runs without a position too, because the HUD message also carries the climb rate.
        update_climb(m, vehicle.nav.vehicle_altitude, now);
        if (have_position) send_global_position(m, port, vehicle, *src);
    }
    // A sample is new when its time differs from the last one sent. One that comes too early is
    // not marked as sent, so it goes out later unless a newer one has replaced it: with a sample
    // every 100 ms, about every second one is sent.
    if (have_position && sample != m.gps_sent_sample_ms &&
        (m.gps_sent_ms == 0 || now - m.gps_sent_ms >= gps_min_period_ms)) {
        m.gps_sent_sample_ms = sample;
        m.gps_sent_ms = ms_stamp(now);
        send_gps_raw(m, port, vehicle, *src);
    }
    // Follows the position step, so when both are due the HUD shows the climb rate just computed.
    if (due(m.hud_due_ms, now, hud_period_ms)) send_hud(m, port, vehicle);
    announce_home(m, port, vehicle);
    send_texts(m, port);
}
