// tether's side of navdata: no GPS option and no take-off point.
#pragma once

#include <cstdint>
#include <span>

struct log_state;
struct navdata_state;

// The option walk: the GPS option is not decoded.
void navdata_take_options(navdata_state& nav, log_state& log, std::span<const uint8_t> options);

// The flying bit changed: taken over at every change and recorded (AIRB); tether never
// syncs its log.
void navdata_flying_changed(navdata_state& nav, log_state& log);
