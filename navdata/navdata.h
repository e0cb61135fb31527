// Navdata: intake of the flight firmware's telemetry and the copies forwarded to the
// client. The event loop calls the first four; the rest are the steps they are made
// of, open for tests.
#pragma once

#include <cstdint>
#include <span>

struct program_state;

// The navdata socket is readable: one datagram is read, checked, decoded and forwarded.
// True only when the datagram was accepted.
bool navdata_receive(program_state& s);
// Before the first pass: asks the flight firmware, once, to stream navdata to us.
void navdata_start_request(program_state& s);
// The navdata request socket is readable: the client asks for navdata (1) or stops it (0).
void navdata_request_receive(program_state& s);
// Passes without a navdata read: declares navdata lost after more than a second.
void navdata_loss_check(program_state& s);

// Length, checksum option and byte sum of a datagram as read.
bool navdata_acceptable(std::span<const uint8_t> datagram);
// Takes over the state word of an accepted datagram and records what changed.
void navdata_take_state_word(program_state& s, uint32_t word);
// Decodes the options between the header and the checksum option: `options` starts at
// offset 16 of the datagram (where a GPS option lies is remembered as a datagram offset).
void navdata_walk_options(program_state& s, std::span<const uint8_t> options);
// Sends the client its copy of an accepted datagram, altered in place.
void navdata_forward(program_state& s, std::span<uint8_t> datagram);
