// The configuration handshake: sends the oldest queued entry, waits for the flight
// firmware's acknowledgement bit, clears it with CTRL mode 5 and waits for it to drop
// before the next entry. CTRL entries open, use and close the program's own control
// connection instead of setting a value.
#pragma once

#include <cstdint>
#include <netinet/in.h>

struct at_state;
struct control_state;
struct fd_watch;
struct log_state;
struct os_api;

inline constexpr uint32_t command_ack_bit = 0x40;  // vehicle_state bit 6
inline constexpr uint32_t config_ack_wait_ms = 500;
inline constexpr uint32_t control_answer_wait_ms = 3000;
inline constexpr int config_attempts = 3;

// What the handshake reads of the pass; none of it changes while it steps.
struct handshake_inputs {
    uint32_t now_ms;
    bool link_checking;        // the link watchdog is checking
    uint32_t vehicle_state;    // the flight firmware's state word, bit 6 the acknowledgement
    bool navdata_flowing;      // nothing goes out without navdata
    sockaddr_in control_port;  // the flight firmware's control port
};

// Once per loop pass, right after the link watchdog. True when the handshake found the
// queue drained: the caller tells whoever waits for the configuration to be done.
bool config_handshake_step(at_state& at, control_state& control, os_api& os, fd_watch& fds, log_state& log,
                           const handshake_inputs& in);

// The link watchdog answered the flight firmware's watchdog: the handshake holds until
// the watchdog is checking again, then starts over with the entry at the head.
void config_handshake_restart(at_state& at);

// The deadline that the handshake's waits and the link watchdog's waits share: each
// sets it when it starts a wait (see at_state::shared_deadline).
void shared_deadline_set(at_state& at, uint32_t deadline);
