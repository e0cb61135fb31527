// The ground-station link of pilot (option -m): MAVLink 2 telemetry to the sender of the
// latest valid frame, and return and land commands from a ground station that signs its
// frames with the vehicle's key. Without -m the port only counts datagrams (MAVI).
// The loop's steps (programs/program_pilot.cpp) give it what it reports of the
// vehicle and start the disconnection procedure that a command asks for.
#pragma once

#include <cstdint>
#include <netinet/in.h>

#include "limits/limits_state.h"
#include "mavlink/commands.h"
#include "mavlink/events.h"
#include "mavlink/framing.h"
#include "mavlink/key_file.h"
#include "mavlink/mavlink_state.h"
#include "mavlink/port.h"

// Before the first pass: with -m (link_option), loads the signing key.
void link_start(mavlink_state& m, bool link_option, os_api& os, log_state& log);
// Once per pass, after the piloting datagram went out: the ground station's presence,
// the texts about what changed and the telemetry that is due.
void link_pass(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const rc_state& rc,
               const limits_state& limits);
// Every frame that passes its checksum: its signature checked, its sender heard (a new
// station gets the telemetry from the start), and a command in it taken.
command_taken take_frame(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const rc_state& rc,
                         const received_frame& frame, const sockaddr_in& from);
