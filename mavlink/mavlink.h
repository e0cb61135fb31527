// The ground-station link of pilot (option -m): MAVLink 2 telemetry to the sender of the
// latest valid frame, the answers a station needs to connect (versions, parameters,
// missions, modes), and return and land commands from a ground station that signs its
// frames with the vehicle's key. Without -m the port only counts datagrams (MAVI).
// The loop's steps (programs/program_pilot.cpp) give it what it reports of the
// vehicle and start the failsafe that a command asks for.
#pragma once

#include <cstdint>
#include <netinet/in.h>

#include "mavlink/commands.h"
#include "mavlink/events.h"
#include "mavlink/framing.h"
#include "mavlink/key_file.h"
#include "mavlink/mavlink_state.h"
#include "mavlink/port.h"
#include "mavlink/timestamp_file.h"

// Before the first pass: with -m (link_option), loads the signing key and the stored
// signing timestamp, and takes the version numbers from the program's version text.
void link_start(mavlink_state& m, bool link_option, const link_port& port, const char* version_text);
// Once per pass, after the piloting datagram went out: the ground station's presence,
// the texts about what changed, the telemetry that is due and the stored timestamp.
void link_pass(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const rc_state& rc);
// At exit: the newest accepted timestamp is stored.
void link_stop(mavlink_state& m, const link_port& port);
// Every frame that passes its checksum: refused when it carries the vehicle's own system
// id, its signature checked, its sender heard (a new station gets the telemetry from the
// start), and a command in it taken; parameter and mission requests are answered here.
command_taken take_frame(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const rc_state& rc,
                         const received_frame& frame, const sockaddr_in& from);
