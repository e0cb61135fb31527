// The loop's navdata steps: a datagram read, checked and decoded by navdata feeds rc's
// emergency sequence and, in pilot, the position source and the take-off point, and the
// client gets its copy; the client's requests start and stop the copies.
#pragma once

#include <cstdint>
#include <span>

struct program_state;

// The navdata socket is readable: one datagram is read, checked, decoded and forwarded.
// True only when the datagram was accepted.
bool navdata_step(program_state& s);
// The navdata request socket is readable: the client asks for navdata (1) or stops it (0).
void navdata_request_step(program_state& s);

// What the programs do differently with a datagram (programs/step_navdata_pilot.cpp,
// programs/step_navdata_tether.cpp): the flying bit, the options, and the client's
// full copy before it is sent.
void navdata_flying_step(program_state& s);
void navdata_options_step(program_state& s, std::span<const uint8_t> options);
void navdata_full_copy_step(program_state& s, std::span<uint8_t> datagram);
