// The MAVLink port's loop steps: what the link reports is copied from its owners once
// per step, and a command's return or landing starts the disconnection procedure before
// the command is answered, as the bridge's D would.
#include "programs/step_mavlink.h"

#include "mavlink/commands.h"
#include "mavlink/mavlink.h"
#include "programs/state.h"
#include "programs/step_rc.h"
#include "rc/disconnection.h"

static link_port port_of(program_state& s) { return {*s.os, s.net.mavlink_socket.fd, s.frame.now_ms, s.log}; }

static const position_source* source_in_use(const gps_state& gps) {
    switch (gps.current_source) {
    case source_choice::nmea: return &gps.nmea_source;
    case source_choice::firmware: return &gps.firmware_source;
    case source_choice::none: break;
    }
    return nullptr;
}

static vehicle_view view_of(const program_state& s) {
    const navdata_state& nav = s.navdata;
    vehicle_view v{};
    v.vehicle_state = nav.vehicle_state;
    v.navdata_count = nav.navdata_count;
    v.airborne = nav.airborne != 0;
    v.battery_level = nav.battery_level;
    v.altitude = nav.vehicle_altitude;
    v.heading = nav.vehicle_heading;
    v.body_velocity = nav.body_velocity;
    v.fix_level = s.gps.fix_level;
    v.sample = s.gps.position_sample;
    if (const position_source* src = source_in_use(s.gps)) {
        v.has_source = true;
        v.gps_altitude = src->gps_altitude;
        v.hdop = src->hdop;
        v.satellites = src->satellites;
    }
    v.metres_per_degree = s.geo.metres_per_degree;
    v.local_origin = s.geo.local_origin;
    v.takeoff_point = s.geo.takeoff_point;
    v.home_point = s.autopilot.home_point;
    v.rc_link = s.bridge.rc_link;
    return v;
}

void mavlink_start(program_state& s) { link_start(s.mavlink, s.frame.mavlink_link, *s.os, s.log); }

void mavlink_step(program_state& s) { link_pass(s.mavlink, port_of(s), view_of(s), s.rc, s.limits); }

static void start_procedure(program_state& s, procedure_request request) {
    switch (request) {
    case procedure_request::return_flight: start_disconnection(s.rc, s.log, s.frame.now_ms); break;
    case procedure_request::landing: step_start_landing(s); break;
    case procedure_request::none: break;
    }
}

void mavlink_receive(program_state& s) {
    link_port port = port_of(s);
    link_datagram d;
    if (!link_read(s.mavlink, port, d)) return;
    auto bytes = std::span<const uint8_t>(d.buffer.data(), d.length);
    vehicle_view vehicle = view_of(s);
    received_frame frame;
    for (size_t at = next_frame(bytes, 0, frame); at != 0; at = next_frame(bytes, at, frame)) {
        command_taken c = take_frame(s.mavlink, port, vehicle, s.rc, frame, d.from);
        start_procedure(s, c.procedure);
        if (c.answer) answer_command(s.mavlink, port, c);
    }
}
