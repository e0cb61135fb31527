// The part of the state record that belongs to the autopilot (pilot only): track
// estimation, the line-tracking sequencer, target steering with its velocity steering,
// and the home point, waypoint and flying-camera list from which targets are chosen.
// All fields start at zero with the rest of the record.
#pragma once

#include <array>
#include <cstdint>

#include "geo/point.h"
#include "geo/trend_filter.h"
#include "geo/vec2.h"

// autopilot_flags: one word shared by track estimation, the sequencer and target steering.
inline constexpr uint32_t steer_valid_bit = 1u << 0;     // steer_command may be flown
inline constexpr uint32_t target_set_bit = 1u << 1;      // target holds a point
inline constexpr uint32_t line_set_bit = 1u << 2;        // line_direction/line_left are laid
inline constexpr uint32_t filters_primed_bit = 1u << 3;  // along/cross filters were reset

// The sequencer's states, numbered as PSQS prints them. Any value outside 0..7 (set_target
// stores -1 when it finds the sequencer busy) makes the next step reset.
enum class sequencer_phase : int32_t {
    reset = -1,
    idle = 0,
    fading = 1,
    deciding = 2,
    arriving = 3,
    holding = 4,  // holds over the target: the return flight waits for this
    line_start = 5,
    following = 6,
    line_end = 7,
};

// What velocity steering flies to.
enum class steer_goal : int32_t {
    none = 0,    // steer_command stays as it is (fading, or no steering)
    line = 1,    // along the line towards the target, back onto the line when off it
    target = 2,  // straight at the target, and over it once there
};

struct track_offset_pair {
    double along;  // metres still to fly along the line; negative once the target is passed
    double cross;  // metres off the line: positive left of it, negative right of it
};

struct track_rate_pair {
    double closing_rate;  // trend of -along: positive while closing in (metres per 4 samples)
    double cross_rate;    // trend of cross
};

struct steer_component_pair {
    double along;  // tilt command along line_direction, fraction of full stick
    double left;   // tilt command along line_left
};

// The client's flying-camera list (control:flying_camera_mode).
inline constexpr int camera_mode_values_max = 14;
inline constexpr int camera_mode_values_min = 10;
inline constexpr int camera_mode_code = 10000;  // values[0] of a waypoint list

struct camera_mode_record {
    uint32_t stamp;  // now_ms of the last valid list, 0 when the last list was invalid
    int32_t count;   // values in a valid list (10..14), 0 when invalid
    // [0] mode code 10000, [2] latitude and [3] longitude in 1e-7 degree, [4] altitude in
    // mm; the others are kept but not used. Positions past count mean nothing.
    std::array<int32_t, camera_mode_values_max> values;
};

// The compass's error as the GPS track shows it (autopilot/heading_error.cpp).
struct heading_error_state {
    double estimate;          // radians to add to the reported heading; 0 at each take-off
    double estimate_sin;      // sin and cos of the estimate, kept with it; read only while it is not 0
    double estimate_cos;
    double logged;            // the estimate last logged
    vec2 flown;               // east, north metres flown by the reported heading since window_start
    vec2 window_start;        // degrees: the accepted sample the comparison runs from
    uint32_t window_ms;       // its sample_time; 0: no comparison under way
    uint32_t pass_ms;         // now_ms of the last pass; 0 before
    int airborne;             // the flying bit at the last pass
};

struct autopilot_state {
    // Track estimation.
    uint32_t autopilot_flags;
    position_sample_record track_snapshot;  // the last sample processed
    polar2 target_polar;                    // metres and radians from the vehicle to the target
    double sample_interval;                 // seconds between the last two fixes, 0.0 if implausible
    track_offset_pair track_offsets;
    track_rate_pair track_rates;
    trend_filter along_filter;
    trend_filter cross_filter;

    // Line-tracking sequencer.
    sequencer_phase sequencer_state;
    uint32_t sequencer_clock;    // now_ms when following or line end was entered
    int32_t target_passed;       // the target has been passed along the line
    vec2 line_start;             // local metres
    double line_length;          // metres, logged only
    vec2 line_direction;         // (sin t, cos t) for the line bearing t
    vec2 line_left;              // (-cos t, sin t)
    double approach_distance;    // two target radii
    steer_component_pair steer_components;
    polar2 steer_command;        // fraction of full stick, absolute bearing in radians
    uint32_t inside_since_ms;    // arriving: now_ms since which the target is within its radius; 0 outside

    // Velocity steering.
    steer_goal steering_goal;
    vec2 goal_velocity;          // east, north m/s wanted in the last step
    vec2 wind_estimate;          // east, north stick fraction the speed error has integrated to
    uint32_t steering_ms;        // now_ms of the last step of the speed loop; 0 before

    heading_error_state heading_error;

    // Target steering.
    vec2 target;           // local metres, in the frame in force when it was set
    double target_radius;  // 5.0 whenever a target is set

    // Waypoints, home and flying camera.
    point_record home_point;  // set only by the H command; lasts the whole run
    point_record waypoint;    // flags: point_valid_bit, point_altitude_bit
    camera_mode_record camera_mode_list;
    camera_mode_record camera_mode_applied;  // the list when the waypoint was last stored
};
