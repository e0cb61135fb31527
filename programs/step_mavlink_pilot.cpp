// The MAVLink port's loop steps: the link reads what it reports from the subsystems
// that own it, and a command's return or landing starts the disconnection procedure
// before the command is answered, as the bridge's D would.
#include "programs/step_mavlink.h"

#include "mavlink/commands.h"
#include "mavlink/mavlink.h"
#include "programs/identity.h"
#include "programs/state.h"
#include "programs/step_rc.h"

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
