// The loop's steps that both programs share. Each takes the whole record and calls the
// subsystems' functions with their own structs; what pilot does differently is the
// variant contract's (programs/program_variant.h), and pilot's own steps are in
// programs/program_pilot.h.
#pragma once

#include <cstdint>
#include <span>

#include "base/failsafe_request.h"
#include "limits/limits.h"

struct program_state;

// The failsafe: what an asker (the link watchdog, a limit, a ground station, the stop
// request) asks of it, acted on at once: it starts, or lands where the vehicle is and
// in pilot the autopilot lets go of its target.
void failsafe_act(program_state& s, failsafe_request request);
// Once per pass while the failsafe is active: its steps, then the pilot's return.
void step_disconnection(program_state& s);

// The RC bridge's link.
// The terminal is readable: reads it once and hands each line on by its first byte,
// in order.
void step_rc_receive(program_state& s);
// The link watchdog; a link it declares lost starts the failsafe at once, in the same
// pass.
void step_link_watchdog(program_state& s);
// The status frame with the vehicle's state word, battery and fix level.
void step_status_frame(program_state& s);

// The RC commands and the piloting output.
// One RX line from the bridge (NUL-terminated, split in place).
void step_rx_line(program_state& s, char* line);
// The piloting output of a pass that follows a navdata read.
void step_piloting(program_state& s);
// A stop request in flight: one hover command (flag 0, all values 0) in place of the
// pass's piloting output.
void step_hover(program_state& s);

// The safety limits: each reads the vehicle and writes its own records, and the step
// hands what it asks of the failsafe on at once, so that the failsafe's records follow
// the limit's in the same pass.
// Once per loop pass, before the failsafe's step.
void battery_limit_step(program_state& s);
// What the limits read of the vehicle in this pass.
vehicle_reading limits_vehicle_reading(const program_state& s);

// The configuration, right after the link watchdog: the handshake, and the RC bridge's
// "config done" once the handshake has drained the queue.
void config_step(program_state& s);

// The client: the AT socket is readable, and the client filter acts on its commands.
void client_commands_step(program_state& s);

// Navdata: a datagram read, checked and decoded by navdata feeds rc's emergency
// sequence and, in pilot, the position source and the take-off point, and the client
// gets its copy; the client's requests start and stop the copies.
// The navdata socket is readable: one datagram is read, checked, decoded and forwarded.
// True only when the datagram was accepted.
bool navdata_step(program_state& s);
// The navdata request socket is readable: the client asks for navdata (1) or stops it (0).
void navdata_request_step(program_state& s);
