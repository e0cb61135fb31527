// The configuration handshake's state machine, stepped once per loop pass.
#include "at/config_handshake.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>

#include "at/compose.h"
#include "at/config_queue.h"
#include "base/text.h"
#include "base/text_format.h"
#include "control/control_relay.h"
#include "base/fdset.h"
#include "programs/state.h"
#include "log/log.h"
#include "net/sockets.h"
#include "bridge/line_framing.h"
#include "bridge/link_watchdog.h"
#include "rc/rx_commands.h"
#include "base/timing.h"

namespace {

constexpr int request_config_text = 4;
constexpr int request_custom_list = 6;

void go(program_state& s, handshake_step next) { s.at.handshake_state = next; }

bool ack_bit_set(const program_state& s) { return (s.navdata.vehicle_state & command_ack_bit) != 0; }

bool deadline_reached(const program_state& s) { return ms_reached(s.frame.now_ms, s.at.shared_deadline); }

#if !PROGRAM_TETHER
constexpr double min_tilt = 0.008726646259971648;  // 0.5 degree
constexpr double max_tilt_limit = 0.5235987755982988;  // 30 degrees

// The autopilot scales its tilt by the maximum angle the flight firmware confirmed.
void capture_max_tilt(program_state& s, const char* value) {
    double v = strtod(value, nullptr);
    if (!(v >= min_tilt)) {
        v = min_tilt;  // NaN, like any text that is no number, counts as 0
    } else if (v > max_tilt_limit) {
        v = max_tilt_limit;
    }
    s.at.max_tilt = v;
    s.at.tilt_factor = max_tilt_limit / v;
    log_format(s.log, "SPWR,%.1f,%.3f", v * 180.0 / M_PI, 1.0 / s.at.tilt_factor);
}
#endif

void send_config(program_state& s, const config_entry& e) {
    char text[16 + config_key_max + config_value_max];
    text_format(text, sizeof text, "CONFIG=,\"%s\",\"%s\"", e.key.data(), e.value.data());
    compose_command(s.at, text);
    log_format(s.log, "DCFG%s", text + 7);  // from the comma after "CONFIG="
    shared_deadline_set(s.at, s.frame.now_ms + config_ack_wait_ms);
    go(s, handshake_step::await_ack);
}

// A CTRL entry that finds no connection opens it first, and the acknowledgement round
// that follows gives the connect time to complete before the request goes out. The
// opening is no attempt of the entry, so that a request cut by a reset, which closes
// the connection, is still tried again; a socket that cannot be made is a failed attempt.
void open_control_connection(program_state& s) {
    socket_record& connection = s.net.firmware_control_connection;
    connection.fd = create_local_socket(s, SOCK_STREAM, connection.addr);
    if (connection.fd > 0) {
        s.os->connect_in(connection.fd, &s.net.firmware_control_port);  // completes in the background
        go(s, handshake_step::acknowledge);
        return;
    }
    if (tether_build) log_format(s.log, "D_DD,sock,%s", strerror(errno));  // pilot shows it as failed attempts only
    go(s, handshake_step::failed_attempt);
}

void send_control_entry(program_state& s, const config_entry& e) {
    at_state& at = s.at;
    if (s.net.firmware_control_connection.fd <= 0) {
        open_control_connection(s);
        return;
    }
    if (at.control_request != 0) {
        config_queue_pop(at.queue);
        return;
    }
    switch (e.value[0]) {
    case '4':
        at.control_request = request_config_text;
        discard_control_answer(s.control, at.control_request);  // the store fills afresh
        break;
    case '6':
        at.control_request = request_custom_list;
        discard_control_answer(s.control, at.control_request);
        break;
    case '-':
        s.net.firmware_control_connection.fd = fd_close(*s.os, s.frame.fds, s.net.firmware_control_connection.fd);
        break;
    default:
        break;
    }
    if (at.control_request != request_config_text && at.control_request != request_custom_list) {
        config_queue_pop(at.queue);
        return;
    }
    char text[32];
    text_format(text, sizeof text, "CTRL=,%d,0", at.control_request);
    log_format(s.log, "CTRL=,%d,0", at.control_request);
    compose_command(s.at, text);
    shared_deadline_set(s.at, s.frame.now_ms + control_answer_wait_ms);
    go(s, handshake_step::await_ack);
}

// The queue has drained: tell the RC bridge that its configuration command is done.
void report_rc_config_done(program_state& s) {
    if (!rc_config_take_done(s.rc)) return;
    compose_led(s.at, 1, led_frequency_5, 1);
    const char done = 0x01;
    bridge_write(s.bridge, *s.os, s.frame.tty_fd, &done, 1);
}

void step_next(program_state& s) {
    const config_entry* e = config_queue_head(s.at.queue);
    if (e == nullptr) {
        report_rc_config_done(s);
    } else if (s.navdata.navdata_count == 0) {
        // nothing goes out without navdata
    } else if (!text_equals(e->key.data(), "CTRL")) {
        send_config(s, *e);
    } else {
        send_control_entry(s, *e);
    }
}

// An answer that did not complete in time is thrown away with its connection, so that
// no late part of it can be taken for the answer to the next attempt.
void step_failed_attempt(program_state& s) {
    at_state& at = s.at;
    if (at.control_request != 0) {
        discard_control_answer(s.control, at.control_request);
        socket_record& connection = s.net.firmware_control_connection;
        if (connection.fd > 0) connection.fd = fd_close(*s.os, s.frame.fds, connection.fd);
    }
    at.control_request = 0;
    at.control_answer_cut = 0;
    if (++at.config_retries >= config_attempts) {
        config_queue_pop(at.queue);
        at.config_retries = 0;
    }
    go(s, handshake_step::acknowledge);
}

void step_confirmed(program_state& s) {
    const config_entry* e = config_queue_head(s.at.queue);
#if !PROGRAM_TETHER
    if (e != nullptr && text_equals(e->key.data(), "control:euler_angle_max")) capture_max_tilt(s, e->value.data());
#else
    (void)e;
#endif
    config_queue_pop(s.at.queue);
    s.at.config_retries = 0;
}

void step_acknowledge(program_state& s) {
    compose_command(s.at, "CTRL=,5,0");
    shared_deadline_set(s.at, s.frame.now_ms + config_ack_wait_ms);
    go(s, handshake_step::await_release);
}

}  // namespace

bool control_answer_pending(const at_state& at, char mode) {
    return (mode == '4' && at.control_request == request_config_text) ||
           (mode == '6' && at.control_request == request_custom_list);
}

void config_handshake_restart(at_state& at) { at.handshake_state = handshake_step::hold; }

void control_answer_ended(at_state& at, bool complete) {
    at.control_request = 0;
    if (!complete) at.control_answer_cut = 1;
}

void config_handshake_step(program_state& s) {
    switch (s.at.handshake_state) {
    case handshake_step::hold:
        if (s.bridge.watchdog_state == watchdog_step::checking)
            go(s, ack_bit_set(s) ? handshake_step::await_data : handshake_step::next);
        break;
    case handshake_step::next:
        step_next(s);
        break;
    case handshake_step::await_ack:
        if (s.at.control_answer_cut) {
            go(s, handshake_step::failed_attempt);
        } else if (ack_bit_set(s)) {
            go(s, s.at.control_request == 0 ? handshake_step::confirmed : handshake_step::await_data);
        } else if (deadline_reached(s)) {
            go(s, handshake_step::failed_attempt);
        }
        break;
    case handshake_step::await_data:
        if (s.at.control_answer_cut) {
            go(s, handshake_step::failed_attempt);
        } else if (s.at.control_request == 0) {
            go(s, handshake_step::confirmed);
        } else if (deadline_reached(s)) {
            go(s, handshake_step::failed_attempt);
        }
        break;
    case handshake_step::failed_attempt:
        step_failed_attempt(s);
        break;
    case handshake_step::confirmed:
        step_confirmed(s);
        step_acknowledge(s);  // acknowledges in the same pass
        break;
    case handshake_step::acknowledge:
        step_acknowledge(s);
        break;
    case handshake_step::await_release:
        if (!ack_bit_set(s)) {
            go(s, handshake_step::next);
        } else if (deadline_reached(s)) {
            go(s, handshake_step::acknowledge);  // repeats CTRL mode 5 in the next pass
        }
        break;
    default:
        go(s, handshake_step::hold);
        break;
    }
}

void shared_deadline_set(at_state& at, uint32_t deadline) { at.shared_deadline = deadline; }
