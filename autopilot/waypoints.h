// Waypoints, home and flying camera: the points the autopilot flies to, and the choice
// of target when the RC mode changes.
#pragma once

struct program_state;
enum class flight_mode : int;  // rc/rc_state.h

// The client's control:flying_camera_mode value: a list of 10 to 14 comma-separated
// integers. Logs "IFCM,\"...\"" with the value (cut to the record buffer).
void camera_mode_set(program_state& s, const char* text);

// The client's control:flying_camera_enable value: "TRUE" makes a waypoint of the last
// list, "FALSE" drops the waypoint, anything else only logs "IFCE,\"...\"". Every
// refusal and every stored waypoint is one IWPT record.
void camera_enable(program_state& s, const char* text);

// The RC bridge's H command: the current position becomes the home point when the fix
// is good (LED 0, 5.0, 2); without a fix the LEDs say so (2, 5.0, 1) and an earlier home
// point stays.
void set_home(program_state& s);

// Called after "FMOD,%c" when a mode line changes the RC mode: any mode but '3' cancels
// the target; '3' flies to the waypoint (once), else the take-off point, else home.
void mode_change_target(program_state& s, flight_mode mode);
