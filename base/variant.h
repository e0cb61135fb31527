// Which program a translation unit is built into. The shared folders are compiled
// once per program with PROGRAM_TETHER set by the build; tether leaves out GPS,
// navigation, the autopilot and the MAVLink port.
#pragma once

#if !defined(PROGRAM_TETHER)
#error "the build must define PROGRAM_TETHER (0 for pilot, 1 for tether)"
#endif

#if PROGRAM_TETHER
inline constexpr char program_name[] = "tether";
inline constexpr char version_text[] = "tether 0.22 20140720";
inline constexpr char usage_options[] = "";  // the options only this program has
inline constexpr char usage_option_lines[] = "";
#else
inline constexpr char program_name[] = "pilot";
inline constexpr char version_text[] = "pilot 0.22 20140720_1717";
inline constexpr char usage_options[] = " [-m]";
inline constexpr char usage_option_lines[] =
    "  -m         speak MAVLink 2 to a ground station on UDP 14551 (see docs/mavlink.md)\n";
#endif
