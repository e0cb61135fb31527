// The RC commands' loop steps: they join the RC commands and the disconnection
// procedure to the navdata they read and, in pilot, to the autopilot they steer.
#pragma once

struct program_state;

// One RX line from the bridge (NUL-terminated, split in place).
void step_rx_line(program_state& s, char* line);
// The piloting output of a pass that follows a navdata read.
void step_piloting(program_state& s);
// A stop request in flight: one hover command (flag 0, all values 0) in place of the
// pass's piloting output.
void step_hover(program_state& s);
// Once per pass while the disconnection procedure is active.
void step_disconnection(program_state& s);
// A limit lands where the vehicle is: the procedure's landing, and in pilot the
// autopilot lets go of its target.
void step_disconnection_land(program_state& s);
// pilot: a ground station's LAND: the procedure lands where the vehicle is (started for
// it when it is not running), and the autopilot lets go of its target.
void step_start_landing(program_state& s);
