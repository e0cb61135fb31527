// Waypoints, home and flying camera: the points the autopilot flies to, and the choice
// of target when the RC mode changes.
#pragma once

#include <cstdint>

struct at_state;
struct autopilot_state;
struct bridge_state;
struct geo_state;
struct log_state;
struct point_record;
struct vec2;

// The client's control:flying_camera_mode value: a list of 10 to 14 comma-separated
// integers. Logs "IFCM,\"...\"" with the value (cut to the record buffer).
void camera_mode_set(autopilot_state& ap, log_state& log, uint32_t now_ms, const char* text);

// The client's control:flying_camera_enable value: "TRUE" makes a waypoint of the last
// list, "FALSE" drops the waypoint, anything else only logs "IFCE,\"...\"". Every
// refusal and every stored waypoint is one IWPT record. fix_level and position: the
// vehicle's, as GPS has them; the reference point is the take-off point while airborne
// (navdata's flying bit), else home.
void camera_enable(autopilot_state& ap, bridge_state& bridge, log_state& log, const geo_state& geo, int fix_level,
                   const vec2& position, int airborne, const char* text);

// The RC bridge's H command: the current position becomes the home point when the fix
// is good (LED 0, 5.0, 2); without a fix the LEDs say so (2, 5.0, 1) and an earlier home
// point stays. fix_level and position: the vehicle's, as GPS has them.
void set_home(autopilot_state& ap, at_state& at, log_state& log, int fix_level, const vec2& position);

// The point a return flies to: the take-off point, else the home point (invalid too
// when neither is known).
const point_record& return_point_of(const autopilot_state& ap, const geo_state& geo);

// Called after "FMOD,%c" when a mode line changes the RC mode: any mode but '3'
// (autopilot_mode false) cancels the target; '3' flies to the waypoint (once), else the
// take-off point, else home.
void mode_change_target(autopilot_state& ap, const geo_state& geo, log_state& log, bool autopilot_mode);
