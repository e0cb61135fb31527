// The RC bridge link's loop steps: they join the bridge's link to the RC commands, the
// navdata it reports and the disconnection procedure it starts.
#pragma once

struct program_state;

// The terminal is readable: reads it once and hands each line on by its first byte,
// in order.
void step_rc_receive(program_state& s);
// The link watchdog; a link it declares lost starts the disconnection procedure at
// once, in the same pass.
void step_link_watchdog(program_state& s);
// The status frame with the vehicle's state word, battery and fix level.
void step_status_frame(program_state& s);
