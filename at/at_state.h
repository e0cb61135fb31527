// The AT command channel's part of the state record: the outgoing command buffer
// and its running sequence number, the configuration queue and handshake.
#pragma once

#include <array>
#include <cstdint>

#include "at/config_queue.h"

// The configuration handshake's states (at/config_handshake.cpp).
enum class handshake_step : int {
    hold = 0,             // until the link watchdog is checking
    next = 1,             // send the entry at the head of the queue
    await_ack = 2,        // bit 6 for the CONFIG or the control request
    await_data = 3,       // the control answer to complete
    failed_attempt = 4,   // counts against the entry; the third drops it
    confirmed = 5,        // the entry is done
    acknowledge = 6,      // CTRL mode 5 clears the bit
    await_release = 7,    // for the bit to drop
};

struct at_state {
    std::array<char, 512> command_buffer;  // not NUL-terminated; command_length rules
    int command_length;
    uint32_t command_sequence;  // the last number given out
    config_queue queue;         // configuration entries waiting for the handshake
    handshake_step handshake_state;  // the link watchdog restarts it through config_handshake_restart
    // The handshake's deadline, which the link watchdog's waits also set. It stays one:
    // after a watchdog reset the handshake can go on waiting for a control answer on
    // the deadline the watchdog set last, and that timing is kept.
    uint32_t shared_deadline;
    int config_retries;         // failed attempts of the entry at the head, 0 to 2 between passes
    // pilot: the autopilot's tilt, from the last confirmed control:euler_angle_max; 0 before.
    double max_tilt;     // radians
    double tilt_factor;  // 30 degrees over max_tilt
};

// Sent in the clear in every CONFIG_IDS command and in the start-up configuration.
inline constexpr char config_session_id[] = "00000001";
inline constexpr char config_profile_id[] = "6fb0c592";
inline constexpr char config_application_id[] = "078222bc";
