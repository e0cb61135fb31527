// What pilot does differently at the program level, as one contract: each program
// fills it in one file (programs/program_pilot.cpp, programs/program_tether.cpp). It
// holds the program's identity, the hooks for pilot's own steps in the loop's pass
// (GPS, fence, autopilot, MAVLink port; empty in tether) and the variants of the shared
// steps. The shared steps call only these.
#pragma once

#include <cstdint>
#include <span>

#include "rc/piloting.h"
#include "rc/rx_line.h"

struct fd_bits;
struct program_state;

// Which program this is, as its messages and records name it. The same file holds the
// banner that identifies the image.
extern const char program_name[];        // "pilot" or "tether"
extern const char version_text[];        // --version, and the BOOT and EXIT records

// The hooks, each one call in the loop's pass.
// state_reset, after the zero fill: pilot's own start values.
void hook_start_values(program_state& s);
// loop_prepare, after LOOP,1: the autopilot's steering and track, the MAVLink port.
void hook_prepare(program_state& s);
// loop_timed_steps, before the battery limit: the position source, then the fence.
void hook_position_steps(program_state& s);
// loop_timed_steps, after the status frame: the line-tracking sequencer when a sample
// is new or stale.
void hook_track_step(program_state& s);
// event_loop, after the command datagram went out: the MAVLink port's own pass.
void hook_after_commands(program_state& s);
// loop_serve_ready, after the navdata socket: the MAVLink port.
void hook_serve_ready(program_state& s, const fd_bits& ready, int& ready_count);
// exit_handler, before the log closes: the MAVLink port's stored timestamp.
void hook_exit(program_state& s);
// The frequent records do not cost an fsync each; tether never syncs its log.
void loop_sync_log(program_state& s);

// The RC link and the RC commands: pilot decodes GPS sentences and has an autopilot to
// steer, tether has neither.
// A '$' line from the bridge: pilot decodes the sentence and records it, tether only
// records it.
void gps_sentence(program_state& s, char* line);
// The status frame's fix level: 0 without GPS.
int gps_fix_level(const program_state& s);
// After an RX line: a new mode chooses the autopilot's target ('3' one, any other none),
// and command H takes the home point.
void rx_autopilot_followup(program_state& s, rx_followup next);
// Mode '3': the autopilot's steering roll and pitch, and its mode.
void autopilot_sticks(program_state& s, stick_source& source);
// The failsafe's steps of one pass, with what they ask of the autopilot.
void disconnection_program_step(program_state& s);
// The autopilot lets go of any target.
void autopilot_drop_target(program_state& s);

// Navdata: the flying bit (pilot records the take-off and touchdown points), the
// options (pilot feeds the position source) and the client's full copy before it is
// sent (pilot shows the NMEA fix in it while NMEA is the source in use).
void navdata_flying_step(program_state& s);
void navdata_options_step(program_state& s, std::span<const uint8_t> options);
void navdata_full_copy_step(program_state& s, std::span<uint8_t> datagram);

// A flying camera key from the client filter, with the record as its context. pilot's
// autopilot makes its waypoint from "mode" and "enable" (any other rest, compared
// exactly, is dropped); tether drops them all.
void step_camera_key(void* record, const char* rest, const char* value);
