// pilot's side of the variant contract (programs/program_variant.h): its identity, its
// own steps in the loop's pass (GPS, fence, autopilot and the MAVLink port) and its
// variants of the shared steps.
#include "programs/program_variant.h"

#include "autopilot/heading_error.h"
#include "autopilot/steering.h"
#include "autopilot/target.h"
#include "autopilot/track.h"
#include "autopilot/waypoints.h"
#include "base/text.h"
#include "geo/local_frame.h"
#include "gps/nmea.h"
#include "gps/position_gate.h"
#include "gps/position_source.h"
#include "limits/limits_variant.h"
#include "log/log.h"
#include "mavlink/commands.h"
#include "mavlink/mavlink.h"
#include "navdata/navdata_variant.h"
#include "programs/loop.h"
#include "programs/program_pilot.h"
#include "programs/state.h"
#include "programs/steps.h"
#include "rc/rc_variant.h"

// --- pilot's name and version.

const char program_name[] = "pilot";
const char version_text[] = "pilot 0.22 20140720_1717";

// what(1) finds the version in the image.
[[gnu::used]] static const char identification_banner[] = "@(#)pilot 0.22 20140720_1717";

// --- The hooks: pilot's steps in the loop's pass.

void hook_start_values(program_state& s) {
    geo_start(s.geo);  // the fixed metres per degree of longitude and latitude
}

void hook_prepare(program_state& s) {
    steering_reset(s.autopilot, s.log);
    track_reset(s.autopilot, s.log);
    mavlink_start(s);
}

// The heading error is learned from the ground velocity through the reported heading;
// the gate carries the position on with it turned by the corrected heading. On the ground
// the vehicle does not move (navdata's body speeds are zero there).
void hook_position_steps(program_state& s) {
    uint32_t now = s.frame.now_ms;
    bool airborne = s.navdata.airborne;
    vec2 reported{0.0, 0.0};
    if (airborne) reported = ground_velocity(s.navdata.body_velocity, s.navdata.vehicle_heading);
    const heading_error_state& compass = s.autopilot.heading_error;
    select_position_source(s.gps, s.bridge, s.log, s.geo, heading_corrected_velocity(compass, reported), now);
    heading_error_step(s.autopilot.heading_error, s.log, s.geo, s.gps.position_sample, reported, airborne, now);
    fence_step(s);
    failsafe_act(s, position_lost_request(s.gps.gate, s.log, flying_by_position(s), now));
}

void hook_track_step(program_state& s) {
    track_step(s.autopilot, s.at, s.bridge, s.log, s.gps.position_sample, autopilot_inputs_of(s));
}

void hook_after_commands(program_state& s) { mavlink_step(s); }

void hook_exit(program_state& s) { mavlink_stop(s); }

void hook_serve_ready(program_state& s, const fd_bits& ready, int& ready_count) {
    if (take_ready(ready, ready_count, s.net.mavlink_socket.fd)) {
        mavlink_receive(s);
    }
}

void loop_sync_log(program_state& s) {
    if (s.log.log_bytes - s.log.log_synced_bytes > log_sync_threshold) log_sync(s.log);
}

// --- The autopilot's view of the pass, filled from the whole record.

vehicle_motion reported_motion(const program_state& s) {
    return {s.navdata.vehicle_heading, s.navdata.body_velocity};
}

// The autopilot steers with the heading corrected by what the GPS track taught it.
autopilot_inputs autopilot_inputs_of(const program_state& s) {
    const navdata_state& nav = s.navdata;
    vehicle_motion motion = heading_corrected(s.autopilot.heading_error, reported_motion(s));
    return {s.frame.now_ms, motion, nav.airborne, s.frame.fw2, s.rc.led_quiet};
}

bool flying_by_position(const program_state& s) {
    if (!s.navdata.airborne) return false;
    if (disconnection_active(s.rc)) return disc_flying_back(s.rc);
    return s.rc.rc_mode == flight_mode::autopilot && autopilot_has_target(s.autopilot);
}

// --- The fence: it reads the position source's fix as well.

void fence_step(program_state& s) {
    failsafe_act(s, fence_check(s.limits, s.bridge, s.log, s.rc, s.gps, s.geo, limits_vehicle_reading(s)));
}

// --- The RC steps: GPS sentences, and the autopilot that the RC commands and the failsafe
// steer.

void gps_sentence(program_state& s, char* line) {
    nmea_line(s.gps, s.bridge, s.log, *s.os, s.frame.now_ms, line);
}

int gps_fix_level(const program_state& s) { return s.gps.fix_level; }

void rx_autopilot_followup(program_state& s, rx_followup next) {
    if (next == rx_followup::mode_changed)
        mode_change_target(s.autopilot, s.geo, s.log, s.rc.rc_mode == flight_mode::autopilot);
    else if (next == rx_followup::set_home)
        set_home(s.autopilot, s.at, s.log, s.gps.fix_level, s.gps.position_sample.position);
}

// Without a valid steering command the autopilot answers roll = pitch = 0 in mode '1',
// so the pass goes out as a hover; vertical and yaw stay those of the source. With the
// position lost it is the firmware's own hover, whatever the steering was.
void autopilot_sticks(program_state& s, stick_source& source) {
    if (position_lost(s.gps.gate)) {
        source.values[0] = 0.0f;
        source.values[1] = 0.0f;
        source.mode = flight_mode::hover;
        return;
    }
    vehicle_motion motion = autopilot_inputs_of(s).motion;
    mode3_values v = mode3_sticks(s.autopilot, motion, s.at.max_tilt, s.frame.now_ms);
    source.values[0] = v.roll;
    source.values[1] = v.pitch;
    source.mode = v.steering ? flight_mode::autopilot : flight_mode::hover;
}

void disconnection_program_step(program_state& s) {
    disc_inputs in{s.frame.now_ms, s.bridge.rc_link == rc_link_state::lost, s.navdata.vehicle_altitude, s.gps.fix_level,
                   s.gps.position_sample.takeoff_distance, position_lost(s.gps.gate)};
    switch (disc_pilot_step(s.rc, s.log, s.autopilot, s.geo, in)) {
    case disc_target::keep:
        break;
    case disc_target::drop:
        set_target(s.autopilot, s.geo, s.log, nullptr);
        break;
    case disc_target::return_point:
        set_target(s.autopilot, s.geo, s.log, &s.rc.return_point.position);
        break;
    }
}

void autopilot_drop_target(program_state& s) { set_target(s.autopilot, s.geo, s.log, nullptr); }

// --- Navdata: the flying bit records the take-off and touchdown points, the GPS option feeds
// the position source, and the client's full copy shows the NMEA fix while NMEA is the source
// in use.

void navdata_flying_step(program_state& s) { navdata_flying_changed(s.navdata, s.gps, s.geo, s.log); }

void navdata_options_step(program_state& s, std::span<const uint8_t> options) {
    navdata_take_options(s.navdata, s.gps, s.bridge, s.log, s.frame.now_ms, options);
}

void navdata_full_copy_step(program_state& s, std::span<uint8_t> datagram) {
    navdata_rewrite_gps_option(s.navdata, s.gps, datagram);  // no-op unless NMEA is the position source
}

// --- The flying-camera keys from the client filter: the autopilot makes its waypoint from
// them, reading the fix and the position in use and the flying bit.

void step_camera_key(void* record, const char* rest, const char* value) {
    program_state& s = *static_cast<program_state*>(record);
    if (text_equals(rest, "mode")) {
        camera_mode_set(s.autopilot, s.log, s.frame.now_ms, value);
    } else if (text_equals(rest, "enable")) {
        camera_enable(s.autopilot, s.bridge, s.log, s.geo, s.gps.fix_level, s.gps.position_sample.position,
                      s.navdata.airborne, value);
    }
}

// --- The MAVLink port: the link reads what it reports from the subsystems that own it, and a
// command's return or landing goes to the failsafe before the command is answered, as the
// bridge's D would.

static link_port port_of(program_state& s) { return {*s.os, s.net.mavlink_socket.fd, s.frame.now_ms, s.log}; }

static vehicle_view view_of(const program_state& s) { return {s.navdata, s.gps, s.geo, s.autopilot, s.bridge, s.limits}; }

void mavlink_start(program_state& s) { link_start(s.mavlink, s.frame.mavlink_link, port_of(s), version_text); }

void mavlink_stop(program_state& s) { link_stop(s.mavlink, port_of(s)); }

void mavlink_step(program_state& s) { link_pass(s.mavlink, port_of(s), view_of(s), s.rc); }

void mavlink_receive(program_state& s) {
    link_port port = port_of(s);
    link_datagram d;
    if (!link_read(s.mavlink, port, d)) return;
    auto bytes = std::span<const uint8_t>(d.buffer.data(), d.length);
    vehicle_view vehicle = view_of(s);
    received_frame frame;
    for (size_t at = next_frame(bytes, 0, frame); at != 0; at = next_frame(bytes, at, frame)) {
        command_taken c = take_frame(s.mavlink, port, vehicle, s.rc, frame, d.from);
        failsafe_act(s, c.failsafe);
        if (c.answer) answer_command(s.mavlink, port, vehicle, s.rc, c);
    }
}
