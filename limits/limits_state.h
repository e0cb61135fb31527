// The safety limits' part of the state record: the low-battery limit (both programs),
// the fence around the take-off point (pilot) and the last limit event, which the
// status frame and the ground-station link report.
#pragma once

#include <array>
#include <cstdint>

// Events as the RC bridge's status frame numbers them (byte 5); 1 to 3 belong to the
// GPS and the autopilot.
enum class limit_event : int {
    none = 0,
    battery_low = 4,   // the battery limit was reached: hold, then return or land
    battery_land = 5,  // 10 points below it: landing where it is
    fence_crossed = 6, // the radius or the ceiling was crossed: hold, then return or land
    fence_land = 7,    // more than 20 m beyond the radius, or no usable fix: landing
};

enum class battery_phase : int {
    off = 0,       // no -b
    ground = 1,    // armed, waiting for a take-off
    watching = 2,  // flying; neither level reached yet
    low = 3,       // the limit fired this flight; the land-now level is still watched
    spent = 4,     // both levels fired this flight
};

// The readings of the last 3 s, one per 100 ms slot (the last reading taken in it),
// so that neither a fast loop nor one odd reading outweighs the others.
inline constexpr int battery_slots = 30;
inline constexpr uint32_t battery_slot_ms = 100;

enum battery_slot_bits : uint8_t {
    slot_read = 1,      // a reading was taken in this slot
    slot_low = 2,       // it was at the limit or below
    slot_landing = 4,   // it was at the land-now level (limit - 10) or below
};

struct battery_window {
    std::array<uint8_t, battery_slots> slots;  // battery_slot_bits
    uint32_t last_slot;   // the slot number (now_ms / 100) of the last reading
    uint32_t since_ms;    // the first reading of this flight; 0 before it
};

struct battery_limit_state {
    int limit;                // percent from -b; 0 = off
    battery_phase phase;
    battery_window window;
};

enum class fence_phase : int {
    off = 0,       // no -f and no -a
    ground = 1,    // armed, waiting for a take-off
    inactive = 2,  // flying without a take-off point: nothing to measure from
    armed = 3,     // flying inside
    tripped = 4,   // crossed: the disconnection procedure flies; waits for the pilot
    landing = 5,   // landing ordered; waits for the pilot
    rearming = 6,  // the pilot is back; armed again 10 m inside
};

struct fence_state {
    int radius_m;             // -f, 0 = none
    int ceiling_m;            // -a, 0 = none
    fence_phase phase;
    uint32_t no_fix_since_ms; // since when the fix has not been usable; 0 = usable
};

// What the ground-station link reads to report the last limit event: count goes up by
// one with every event, so a reader that remembers it sees each event once.
struct last_limit_event {
    uint32_t count;
    limit_event event;
    uint32_t at_ms;
    std::array<char, 48> text;  // e.g. "battery low 24%", "fence 163 m out, 20 m up"
};

// The limits' values as given on the command line (-b, -f, -a; "" when the option was
// the last word), checked at start-up; nullptr when absent.
struct limit_words {
    const char* battery;
    const char* fence_radius;
    const char* fence_ceiling;
};

struct limits_state {
    battery_limit_state battery;
    fence_state fence;        // stays off in tether
    last_limit_event last;
};
