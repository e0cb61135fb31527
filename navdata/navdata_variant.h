// What the two programs' navdata differ in: pilot decodes the flight firmware's GPS
// option, rewrites it with the NMEA fix in the client's copy and records the take-off
// and touchdown points when the flying bit changes (navdata/navdata_pilot.cpp); tether
// has none of it (navdata/navdata_tether.cpp).
#pragma once

#include <cstdint>
#include <span>

struct bridge_state;
struct geo_state;
struct gps_state;
struct log_state;
struct navdata_state;

// pilot.
// The option walk: each GPS option of a known size is remembered for the client
// rewrite while NMEA is the position source (the last one of the datagram wins), and is
// otherwise the firmware position source's sample.
void navdata_take_options(navdata_state& nav, gps_state& gps, bridge_state& bridge, log_state& log,
                          uint32_t now_ms, std::span<const uint8_t> options);

// The forwarded full copy of a datagram whose GPS option was remembered gets the NMEA
// fix in its place (or an option of zeros while NMEA has no data); the checksum follows.
void navdata_rewrite_gps_option(const navdata_state& nav, const gps_state& gps, std::span<uint8_t> datagram);

// The flying bit changed: it is taken over only between two datagrams seen, so a
// vehicle already flying when navdata starts does not count as a take-off. Then the
// take-off point is cleared and, on take-off, recorded with the local origin (OICS,
// LNPT) or, on landing, the touchdown point (TDPT), each from the position in use when
// the fix is good; AIRB follows, and the log is synced.
void navdata_flying_changed(navdata_state& nav, const gps_state& gps, geo_state& geo, log_state& log);

// tether.
// The option walk: the GPS option is not decoded.
void navdata_take_options(navdata_state& nav, log_state& log, std::span<const uint8_t> options);
// The flying bit changed: taken over at every change and recorded (AIRB); tether never
// syncs its log.
void navdata_flying_changed(navdata_state& nav, log_state& log);
