// The configuration handshake: sends the oldest queued entry, waits for the flight
// firmware's acknowledgement bit, clears it with CTRL mode 5 and waits for it to drop
// before the next entry. CTRL entries open, use and close the program's own control
// connection instead of setting a value.
#pragma once

#include <cstdint>

struct program_state;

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

inline constexpr uint32_t command_ack_bit = 0x40;  // vehicle_state bit 6
inline constexpr uint32_t config_ack_wait_ms = 500;
inline constexpr uint32_t control_answer_wait_ms = 3000;
inline constexpr int config_attempts = 3;

// Once per loop pass, right after the link watchdog.
void config_handshake_step(program_state& s);

struct at_state;
// The control relay ends the open request: complete (or overflowed, already emptied),
// or cut by the connection's end, which counts as a failed attempt of the entry.
void control_answer_ended(at_state& at, bool complete);
