// The configuration handshake's state machine, stepped once per loop pass.
#include "at/config_handshake.h"

#include "at/at_state.h"
#include "at/at_variant.h"
#include "at/compose.h"
#include "at/config_queue.h"
#include "base/text.h"
#include "base/text_format.h"
#include "base/timing.h"
#include "control/control_request.h"
#include "log/log.h"

namespace {

void go(at_state& at, handshake_step next) { at.handshake_state = next; }

bool ack_bit_set(const handshake_inputs& in) { return (in.vehicle_state & command_ack_bit) != 0; }

bool deadline_reached(const at_state& at, const handshake_inputs& in) {
    return ms_reached(in.now_ms, at.shared_deadline);
}

// The entry stays at the head of the queue while its answer is awaited, so a failed attempt can
// send the same key and value again without queuing them anew.
void send_config(at_state& at, log_state& log, const handshake_inputs& in, const config_entry& e) {
    // The fixed characters of the command come to 13, and 14 with the NUL, so 16 plus a key of 31
    // and a value of 39 bytes holds the longest entry uncut.
    char text[16 + config_key_max + config_value_max];
    text_format(text, sizeof text, "CONFIG=,\"%s\",\"%s\"", e.key.data(), e.value.data());
    compose_command(at, text);
    log_format(log, "DCFG%s", text + 7);  // from the comma after "CONFIG="
    // compose_command does not report a command dropped for lack of room; this wait then runs out
    // after 500 ms and counts as a failed attempt.
    shared_deadline_set(at, in.now_ms + config_ack_wait_ms);
    go(at, handshake_step::await_ack);
}

// A CTRL entry that finds no connection opens it first, and the acknowledgement round
// that follows gives the connect time to complete before the request goes out. The
// opening is no attempt of the entry, so that a request cut by a reset, which closes
// the connection, is still tried again; a socket that cannot be made is a failed attempt.
void open_control_connection(at_state& at, control_state& control, os_api& os, fd_watch& fds, log_state& log,
                             const handshake_inputs& in) {
    if (control_connection_open(control, os, fds, in.control_port)) {
        go(at, handshake_step::acknowledge);
        return;
    }
    // Comes directly after the failed open, before another call can change errno, which the tether
    // variant logs.
    handshake_socket_failed(log);
    go(at, handshake_step::failed_attempt);
}

void send_control_entry(at_state& at, control_state& control, os_api& os, fd_watch& fds, log_state& log,
                        const handshake_inputs& in, const config_entry& e) {
    if (!control_connected(control)) {
        open_control_connection(at, control, os, fds, log, in);
        return;
    }
    // A CTRL entry that comes up while a request is still waiting is dropped, not postponed.
    if (control_request_waiting(control)) {
        config_queue_pop(at.queue);
        return;
    }
    if (e.value[0] == '-') control_connection_close(control, os, fds);
    control_mode request = control_request_start(control, e.value[0]);
    // With no request to send, the entry ends here without a command or an acknowledgement round.
    // The state stays at next, so the following entry is taken up in the next pass.
    if (request == control_mode::none) {
        config_queue_pop(at.queue);
        return;
    }
    char text[32];
    text_format(text, sizeof text, "CTRL=,%d,0", static_cast<int>(request));
    log_format(log, "CTRL=,%d,0", static_cast<int>(request));
    compose_command(at, text);
    // One span of 3000 ms covers both the acknowledgement bit and the complete answer, since
    // moving on to await_data sets no new deadline.
    shared_deadline_set(at, in.now_ms + control_answer_wait_ms);
    go(at, handshake_step::await_ack);
}

// True when the queue has drained.
bool step_next(at_state& at, control_state& control, os_api& os, fd_watch& fds, log_state& log,
               const handshake_inputs& in) {
    const config_entry* e = config_queue_head(at.queue);
    // The state stays at next, so true is returned again in each pass that finds the queue empty.
    if (e == nullptr) return true;
    // The entry keeps its place and its count of attempts until navdata flows.
    if (!in.navdata_flowing) {
        // nothing goes out without navdata
    } else if (!text_equals(e->key.data(), "CTRL")) {
        send_config(at, log, in, *e);
    } else {
        send_control_entry(at, control, os, fds, log, in, *e);
    }
    return false;
}

void step_failed_attempt(at_state& at, control_state& control, os_api& os, fd_watch& fds) {
    control_request_fail(control, os, fds);
    // Two failures take config_retries to 1 and 2 and keep the entry; the third pops it and zeroes
    // the count, so the next entry starts with all three attempts.
    if (++at.config_retries >= config_attempts) {
        config_queue_pop(at.queue);
        at.config_retries = 0;
    }
    // A bit set after the deadline ran out must be cleared first; left standing, it would
    // acknowledge the next command at once.
    go(at, handshake_step::acknowledge);
}

void step_confirmed(at_state& at, log_state& log) {
    const config_entry* e = config_queue_head(at.queue);
    // The head points into the ring, so the variant reads the entry before the pop gives up its
    // slot.
    if (e != nullptr) handshake_entry_confirmed(at, log, *e);
    config_queue_pop(at.queue);
    at.config_retries = 0;
}

void step_acknowledge(at_state& at, const handshake_inputs& in) {
    compose_command(at, "CTRL=,5,0");
    shared_deadline_set(at, in.now_ms + config_ack_wait_ms);
    go(at, handshake_step::await_release);
}

}  // namespace

// The queue, the retry count and the shared deadline are kept, so a restart costs the head entry
// no attempt.
void config_handshake_restart(at_state& at) { at.handshake_state = handshake_step::hold; }

bool config_handshake_step(at_state& at, control_state& control, os_api& os, fd_watch& fds, log_state& log,
                           const handshake_inputs& in) {
    switch (at.handshake_state) {
    case handshake_step::hold:
        if (in.link_checking) go(at, ack_bit_set(in) ? handshake_step::await_data : handshake_step::next);
        break;
    case handshake_step::next:
        return step_next(at, control, os, fds, log, in);
    case handshake_step::await_ack:
        // Tested before the bit, so that a cut request fails even if its acknowledgement shows in
        // the same pass.
        if (control_request_cut(control)) {
            go(at, handshake_step::failed_attempt);
        } else if (ack_bit_set(in)) {
            // The bit goes before the deadline: one seen in the pass where time runs out still
            // counts. A CONFIG has no answer to wait for and is confirmed directly.
            go(at, control_request_waiting(control) ? handshake_step::await_data : handshake_step::confirmed);
        } else if (deadline_reached(at, in)) {
            go(at, handshake_step::failed_attempt);
        }
        break;
    case handshake_step::await_data:
        if (control_request_cut(control)) {
            go(at, handshake_step::failed_attempt);
        } else if (!control_request_waiting(control)) {
            go(at, handshake_step::confirmed);
        } else if (deadline_reached(at, in)) {
            go(at, handshake_step::failed_attempt);
        }
        break;
    case handshake_step::failed_attempt:
        step_failed_attempt(at, control, os, fds);
        break;
    case handshake_step::confirmed:
        step_confirmed(at, log);
        step_acknowledge(at, in);  // acknowledges in the same pass
        break;
    case handshake_step::acknowledge:
        step_acknowledge(at, in);
        break;
    case handshake_step::await_release:
        if (!ack_bit_set(in)) {
            go(at, handshake_step::next);
        } else if (deadline_reached(at, in)) {
            // This counts against no entry and has no limit of its own.
            go(at, handshake_step::acknowledge);  // repeats CTRL mode 5 in the next pass
        }
        break;
    default:
        go(at, handshake_step::hold);
        break;
    }
    return false;
}

void shared_deadline_set(at_state& at, uint32_t deadline) { at.shared_deadline = deadline; }
