// The flight firmware's own GPS fix, from the GPS option (tag 27, size 216 or 480) of a
// navdata datagram, as the firmware position source ("FLRC" records).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct bridge_state;
struct gps_state;
struct log_state;

inline constexpr size_t gps_option_fields_end = 200;  // every field read lies before this offset

// Called by the navdata option walk for each GPS option, with the whole option (from its
// tag, option.size() = the option's size), only while gps.nmea_in_use is false: while it is
// set the walk leaves the option undecoded and remembers it for the client rewrite (the
// function itself also does nothing then). Options shorter than gps_option_fields_end
// bytes are ignored.
// Data present (offset 196) 0 or less sets firmware_source.level to 0. Otherwise a time
// stamp (offset 144) that differs from the last one, at least 200 ms after the last sample,
// is taken as a new sample, graded, logged as FLRC and counted in new_samples.
void firmware_gps_sample(gps_state& gps, bridge_state& bridge, log_state& log, uint32_t now_ms,
                         std::span<const uint8_t> option);

// "%02d%02d%02d.%03d" of a time of day in milliseconds (hours not reduced modulo 24).
// Writes at most out.size() bytes including the NUL; returns snprintf's result.
int time_string(std::span<char> out, int time_ms);
