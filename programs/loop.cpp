// The single-threaded event loop and its pass order.
#include "programs/loop.h"

#include <cerrno>
#include <cstring>

#include "at/compose.h"
#include "at/startup_config.h"
#include "base/clock.h"
#include "base/fdset.h"
#include "client/client_filter.h"
#include "control/control_relay.h"
#include "log/log.h"
#include "log/log_flood.h"
#include "navdata/navdata.h"
#include "net/sockets.h"
#include "programs/program_variant.h"
#include "programs/state.h"
#include "programs/steps.h"
#include "programs/stop_request.h"
#include "rc/disconnection.h"

static constexpr int wait_timeout_us = 100000;

void loop_prepare(program_state& s) {
    s.frame.now_ms = clock_ms(*s.os, s.frame.start_time);
    navdata_loss_clock_start(s.navdata, s.frame.now_ms);
    compose_led(s.at, 3, led_frequency_5, 1);
    queue_startup_configuration(s.at, s.frame.fw2);
    navdata_start_request(s.navdata, *s.os, s.net.navdata_socket.fd, s.net.firmware_navdata_port);
    log_format(s.log, "LOOP,1");
    hook_prepare(s);
    s.frame.navdata_read = false;
}

void loop_timed_steps(program_state& s) {
    log_flood_step(s.log);
    check_client_idle(s.client, s.log, s.frame.now_ms);
    hook_position_steps(s);
    battery_limit_step(s);  // a limit reached starts the procedure before its step
    if (disconnection_active(s.rc)) step_disconnection(s);
    step_link_watchdog(s);
    config_step(s);
    step_status_frame(s);
    hook_track_step(s);
    if (s.frame.navdata_read) {
        step_piloting(s);
    } else if (navdata_loss_check(s.navdata, s.log, s.frame.now_ms)) {
        navdata_send_start(*s.os, s.net.navdata_socket.fd, s.net.firmware_navdata_port);
    }
}

// Commands composed while no navdata flows are dropped: the buffer empties either way.
void loop_send_commands(program_state& s) {
    std::span<const char> commands = compose_take(s.at);
    if (!commands.empty() && s.navdata.navdata_count != 0) {
        ssize_t sent = s.os->send_to(s.net.at_socket.fd, commands.data(), commands.size(), &s.net.firmware_at_port);
        if (sent != static_cast<ssize_t>(commands.size())) log_format(s.log, "LOOP,\"%s\"", strerror(errno));
    }
}

bool take_ready(const fd_bits& ready, int& ready_count, int fd) {
    if (ready_count <= 0 || fd <= 0 || !fd_bits_test(ready, fd)) return false;
    ready_count--;
    return true;
}

void loop_serve_ready(program_state& s, const fd_bits& ready, int ready_count) {
    if (take_ready(ready, ready_count, s.frame.tty_fd)) {
        step_rc_receive(s);
        if (s.bridge.bridge_hung_up) fd_unregister(s.frame.fds, s.frame.tty_fd);  // no more reads of it
    }
    if (take_ready(ready, ready_count, s.net.at_socket.fd)) {
        client_commands_step(s);
    }
    // Only an accepted datagram counts as navdata read: one piloting output per datagram.
    s.frame.navdata_read = false;
    if (take_ready(ready, ready_count, s.net.navdata_socket.fd)) {
        s.frame.navdata_read = navdata_step(s);
    }
    if (ready_count < 1) return;
    hook_serve_ready(s, ready, ready_count);
    if (take_ready(ready, ready_count, s.net.navdata_request_socket.fd)) {
        navdata_request_step(s);
    }
    if (take_ready(ready, ready_count, s.control.firmware_control_connection.fd)) {
        read_control_answer(s.control, *s.os, s.frame.fds, s.log);
    }
    if (take_ready(ready, ready_count, s.net.control_listener.fd)) {
        accept_client_control(s.control, s.net.control_listener.fd, *s.os, s.frame.fds, s.log);
    }
    if (take_ready(ready, ready_count, s.control.client_control_connection.fd)) {
        drain_client_control(s.control, *s.os, s.frame.fds, s.log);
    }
}

// A stop request on the ground ends the loop as its normal end does, so the exit
// handler gives back the firewall, the terminal and the log; the program then ends with
// status 0. In flight the vehicle is landed or left hovering first. True when the
// loop is to end.
bool loop_stop_step(program_state& s) {
    stop_request_state& st = s.frame.stop;
    int count = s.os->stop_count();
    if (count <= st.requests_taken && st.phase == stop_phase::none) return false;  // most passes: nothing asked
    stop_inputs in{count, s.os->stop_signal(), s.navdata.airborne, disconnection_active(s.rc), s.frame.now_ms};
    stop_answer answer = stop_request_check(st, s.log, in);
    failsafe_act(s, answer.failsafe);
    switch (answer.end) {
    case stop_end::none:
        return false;
    case stop_end::after_hover:
        if (in.airborne && st.hover_passes == 0) {
            step_hover(s);
            loop_send_commands(s);
        }
        return true;
    case stop_end::now:
        return true;
    }
    return false;
}

int event_loop(program_state& s) {
    loop_prepare(s);
    int err = 0;
    for (;;) {
        loop_timed_steps(s);
        loop_send_commands(s);
        hook_after_commands(s);  // after the piloting datagram, which it must never delay
        loop_sync_log(s);
        fd_bits ready = s.frame.fds.read_set;  // select() changes its set, so copy it every pass
        int count = s.os->select_read(s.frame.fds.max_fd_plus_one, &ready, wait_timeout_us);
        if (count < 0 && errno != EINTR) {
            err = errno;
            break;
        }
        s.frame.now_ms = clock_ms(*s.os, s.frame.start_time);
        if (loop_stop_step(s)) {
            errno = 0;
            return 0;
        }
        if (count < 0) count = 0;
        loop_serve_ready(s, ready, count);
    }
    log_format(s.log, "LOOP,0");
    errno = err;
    return err;
}
