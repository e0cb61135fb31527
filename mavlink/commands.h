// Commands from the ground station: COMMAND_LONG and COMMAND_INT with return, land, mode,
// home and message requests, each answered with COMMAND_ACK and logged; only signed
// ones are obeyed. A return or a landing is the failsafe's: the command returns its
// request, which the loop's step hands on after the command is taken and before it is
// answered. A requested message follows its COMMAND_ACK.
#pragma once

#include <netinet/in.h>

#include "base/failsafe_request.h"
#include "mavlink/framing.h"
#include "mavlink/port.h"
#include "mavlink/signing.h"
#include "rc/rc_state.h"

// MAV_RESULT values.
enum class command_result : uint8_t { accepted = 0, temporarily_rejected = 1, denied = 2, unsupported = 3 };

// The message an accepted request sends after its COMMAND_ACK.
enum class command_reply : uint8_t {
    none, home_position, protocol_version, autopilot_version, available_modes, current_mode,
};

struct command_taken {
    bool answer;           // false: no command, or one for another vehicle or component
    uint16_t command;
    const char* kind;      // "LONG" or "INT"
    command_result result;
    const char* why;       // for the record
    failsafe_request failsafe;  // what an obeyed command asks of the failsafe
    command_reply reply;
    uint32_t reply_index;  // AVAILABLE_MODES: which mode, 0 for all
    uint8_t system_id;     // of the sender, whom the answer names
    uint8_t component_id;
    sockaddr_in from;
};

// A COMMAND_LONG or COMMAND_INT whose signature was checked (`verdict`): obeyed only when
// it is good.
command_taken take_command(const link_port& port, const vehicle_view& vehicle, const rc_state& rc,
                           const received_frame& frame, signature_verdict verdict, const sockaddr_in& from);
// COMMAND_ACK to the sender, the command's record, and the message it asked for.
void answer_command(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const rc_state& rc,
                    const command_taken& c);
