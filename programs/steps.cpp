// The loop's steps that both programs share, across the subsystems they join: the
// failsafe and its askers, the RC bridge's link, the RC commands and the piloting
// output, the limits, the configuration, the client and navdata.
#include "programs/steps.h"

#include "at/compose.h"
#include "at/config_handshake.h"
#include "bridge/line_framing.h"
#include "bridge/link_watchdog.h"
#include "bridge/status_frame.h"
#include "client/client_filter.h"
#include "navdata/navdata.h"
#include "navdata/navdata_format.h"
#include "programs/program_variant.h"
#include "programs/state.h"
#include "rc/disconnection.h"
#include "rc/piloting.h"
#include "rc/rx_commands.h"
#include "rc/rx_line.h"

// --- The failsafe, the RC commands and the piloting output: an RX line with what pilot's
// autopilot does after it, the piloting output with pilot's steering in mode '3', and the
// failsafe's pass and the askers' requests with what they ask of the autopilot.

void step_rx_line(program_state& s, char* line) {
    rx_inputs in{s.frame.now_ms, s.frame.fw2, s.navdata.storage_ready};
    rx_followup next = rx_line(s.rc, s.at, s.log, *s.os, in, line);
    if (next != rx_followup::none) rx_autopilot_followup(s, next);
}

void step_piloting(program_state& s) {
    if (stop_hovering(s.frame.stop)) {
        step_hover(s);
        return;
    }
    stick_source source = piloting_source(s.rc);
    if (piloting_steered(s.rc, source)) autopilot_sticks(s, source);
    piloting_output(s.rc, s.at, s.log, s.navdata.vehicle_state, s.frame.fw2, source);
}

// Flag 0 and all values 0: the firmware holds its place.
void step_hover(program_state& s) {
    piloting_output(s.rc, s.at, s.log, s.navdata.vehicle_state, s.frame.fw2,
                    stick_source{flight_mode::hover, {}});
    stop_hover_sent(s.frame.stop, s.frame.now_ms);
}

void step_disconnection(program_state& s) {
    disconnection_program_step(s);
    disconnection_log_return(s.rc, s.log);
}

void failsafe_act(program_state& s, failsafe_request request) {
    if (request.ask == failsafe_ask::none) return;  // most passes, most askers
    if (failsafe_take(s.rc, s.log, s.frame.now_ms, request)) autopilot_drop_target(s);
}

// --- The RC bridge's link: the terminal read with its lines handed on by their first byte, the
// link watchdog with the failsafe it starts, and the status frame.

// Each line is handled before the next one of the read is framed.
static void handle_line(void* context, char* line) {
    program_state& s = *static_cast<program_state*>(context);
    switch (line[0]) {
    case 'R':
        step_rx_line(s, line);
        break;
    case '$':
        gps_sentence(s, line);
        break;
    case 'B':
    case 'H':
    case 'M':
        log_line_as_received(s.log, line);
        break;
    default:
        break;
    }
}

void step_rc_receive(program_state& s) {
    bridge_receive(s.bridge, *s.os, s.log, s.frame.tty_fd, s.frame.now_ms, line_handler{handle_line, &s});
}

void step_link_watchdog(program_state& s) {
    failsafe_act(s, link_watchdog_step(s.bridge, s.at, s.log, *s.os, s.frame.tty_fd, s.navdata.vehicle_state,
                                       s.frame.now_ms));
}

void step_status_frame(program_state& s) {
    status_values v{s.navdata.vehicle_state, s.navdata.battery_level, gps_fix_level(s)};
    status_frame_step(s.bridge, *s.os, s.frame.tty_fd, s.frame.now_ms, v);
}

// --- The safety limits.

vehicle_reading limits_vehicle_reading(const program_state& s) {
    const navdata_state& nav = s.navdata;
    return {nav.airborne, nav.battery_level, nav.vehicle_altitude, s.frame.now_ms};
}

void battery_limit_step(program_state& s) {
    failsafe_act(s, battery_limit_check(s.limits, s.bridge, s.log, s.rc, limits_vehicle_reading(s)));
}

// --- The configuration: the handshake reads the link watchdog and the navdata of the pass;
// when it finds the queue drained, the RC bridge's command C is answered in the same pass,
// before anything later could compose or write.

// The queue has drained: tell the RC bridge that its configuration command is done.
static void report_rc_config_done(program_state& s) {
    if (!rc_config_take_done(s.rc)) return;
    compose_led(s.at, 1, led_frequency_5, 1);
    const char done = 0x01;
    bridge_write(s.bridge, *s.os, s.frame.tty_fd, &done, 1);
}

void config_step(program_state& s) {
    const handshake_inputs in{
        .now_ms = s.frame.now_ms,
        .link_checking = s.bridge.watchdog_state == watchdog_step::checking,
        .vehicle_state = s.navdata.vehicle_state,
        .navdata_flowing = s.navdata.navdata_count != 0,
        .control_port = s.net.firmware_control_port,
    };
    if (config_handshake_step(s.at, s.control, *s.os, s.frame.fds, s.log, in)) report_rc_config_done(s);
}

// --- The client: the client filter acts on the client's commands through the owners they go
// to, and hands the flying camera keys to the program's own handler.

void client_commands_step(program_state& s) {
    const client_parts parts{s.client, s.at, s.control, s.rc, *s.os, s.log, step_camera_key, &s};
    filter_client_commands(parts, s.net.at_socket.fd, s.frame.now_ms);
}

// --- Navdata, across navdata, rc and the client.

// The copy goes to the client that asked for it; a copy that cannot be sent stops the
// copies until the client asks again.
static void forward_to_client(program_state& s, std::span<uint8_t> datagram) {
    client_state& client = s.client;
    if (client.navdata_addr.sin_port == 0) return;
    if (client.navdata_full) navdata_full_copy_step(s, datagram);
    if (!navdata_forward(*s.os, s.net.navdata_socket.fd, s.log, datagram, client.navdata_addr,
                         client.navdata_full, client.proxy_flags))
        client_navdata_stop(client);
}

// An emergency shown in the state word starts rc's emergency sequence; nothing else in
// the step reads that sequence.
bool navdata_step(program_state& s) {
    navdata_state& nav = s.navdata;
    std::span<uint8_t> datagram = navdata_read(nav, *s.os, s.net.navdata_socket.fd);
    if (datagram.empty()) return false;
    uint32_t word = read_le32(datagram, navdata_state_offset);
    uint32_t changed = navdata_take_state_word(nav, s.log, s.frame.now_ms, word);
    if ((changed & word & state_emergency) != 0) emergency_seen(s.rc);
    if (changed & state_flying) navdata_flying_step(s);
    navdata_record_state_bits(s.log, changed, word);
    navdata_options_step(s, navdata_options_of(datagram));
    forward_to_client(s, datagram);
    return true;
}

void navdata_request_step(program_state& s) {
    sockaddr_in from{};
    navdata_request request = navdata_read_request(*s.os, s.net.navdata_request_socket.fd, s.log, from);
    if (request == navdata_request::stop) client_navdata_stop(s.client);
    if (request == navdata_request::start) client_navdata_start(s.client, from);
}
