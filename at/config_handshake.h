// The configuration handshake: sends the oldest queued entry, waits for the flight
// firmware's acknowledgement bit, clears it with CTRL mode 5 and waits for it to drop
// before the next entry. CTRL entries open, use and close the program's own control
// connection instead of setting a value.
#pragma once

#include <cstdint>

struct program_state;

inline constexpr uint32_t command_ack_bit = 0x40;  // vehicle_state bit 6
inline constexpr uint32_t config_ack_wait_ms = 500;
inline constexpr uint32_t control_answer_wait_ms = 3000;
inline constexpr int config_attempts = 3;

// Once per loop pass, right after the link watchdog.
void config_handshake_step(program_state& s);

struct at_state;
// The link watchdog answered the flight firmware's watchdog: the handshake holds until
// the watchdog is checking again, then starts over with the entry at the head.
void config_handshake_restart(at_state& at);
// The control relay ends the open request: complete (or overflowed, already emptied),
// or cut by the connection's end, which counts as a failed attempt of the entry.
void control_answer_ended(at_state& at, bool complete);

// True while the answer to the client's CTRL mode ('4' the configuration text, '6' the
// custom list) is still coming in: its store holds a part of it only, which is neither
// served nor edited.
bool control_answer_pending(const at_state& at, char mode);

// The deadline that the handshake's waits and the link watchdog's waits share: each
// sets it when it starts a wait (see at_state::shared_deadline).
void shared_deadline_set(at_state& at, uint32_t deadline);
