// The AT command channel's part of the state record: the outgoing command buffer
// and its running sequence number, the configuration queue and handshake, and what
// the client command filter remembers about the client.
#pragma once

#include <array>
#include <cstdint>

#include "at/config_queue.h"
#include "base/variant.h"

struct at_state {
    std::array<char, 512> command_buffer;  // not NUL-terminated; command_length rules
    int command_length;
    uint32_t command_sequence;  // the last number given out
    config_queue queue;         // configuration entries waiting for the handshake
    int handshake_state;        // configuration handshake; the link watchdog sets it back to 0
    int config_retries;         // failed attempts of the entry at the head, 0 to 2 between passes
    int control_request;        // 0, or the CTRL mode (4, 6) whose answer the control relay awaits
    int control_answer_cut;     // the connection ended mid-answer: the request failed
#if !PROGRAM_TETHER
    double max_tilt;     // radians, from the last confirmed control:euler_angle_max; 0 before
    double tilt_factor;  // 30 degrees over max_tilt; 0 before
#endif

    // The client command filter.
    uint32_t client_last_at_ms;  // now_ms of the client's last datagram; 0 while it is absent
    uint32_t client_ref_bits;    // low 16 bits of the client's last REF argument
};

// Sent in the clear in every CONFIG_IDS command and in the start-up configuration.
inline constexpr char config_session_id[] = "00000001";
inline constexpr char config_profile_id[] = "6fb0c592";
inline constexpr char config_application_id[] = "078222bc";
