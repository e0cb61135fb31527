// pilot's GPS side of navdata: the flight firmware's GPS option in the option walk,
// its rewrite with the NMEA fix in the client's copy, and the take-off and touchdown
// points recorded when the flying bit changes. tether has none of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct program_state;

// The walk met a GPS option of a known size, `at` bytes into the datagram. While NMEA
// is the position source it is only remembered for the client rewrite (the last one
// of the datagram wins); otherwise it is the firmware position source's sample.
void navdata_gps_option(program_state& s, size_t at, std::span<const uint8_t> option);

// The forwarded copy of a datagram whose GPS option was remembered gets the NMEA fix
// in its place (or an option of zeros while NMEA has no data); the checksum follows.
void navdata_rewrite_gps_option(program_state& s, std::span<uint8_t> datagram);

// The flying bit was taken over (airborne already set): clears the take-off point and,
// on take-off, records it with the local origin (OICS, LNPT) or, on landing, the
// touchdown point (TDPT), each from the position in use when the fix is good.
void navdata_record_points(program_state& s);
