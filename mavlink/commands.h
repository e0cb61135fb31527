// Commands from the ground station: COMMAND_LONG and COMMAND_INT with return, land and
// home requests, each answered with COMMAND_ACK and logged; only signed ones are obeyed.
// A return or a landing is the failsafe's: the command returns its request, which the
// loop's step hands on after the command is taken and before it is answered.
#pragma once

#include <netinet/in.h>

#include "base/failsafe_request.h"
#include "mavlink/framing.h"
#include "mavlink/port.h"
#include "mavlink/signing.h"
#include "rc/rc_state.h"

// MAV_RESULT values.
enum class command_result : uint8_t { accepted = 0, denied = 2, unsupported = 3 };

struct command_taken {
    bool answer;           // false: no command, or one for another vehicle or component
    uint16_t command;
    const char* kind;      // "LONG" or "INT"
    command_result result;
    const char* why;       // for the record
    failsafe_request failsafe;  // what an obeyed command asks of the failsafe
    uint8_t system_id;     // of the sender, whom the answer names
    uint8_t component_id;
    sockaddr_in from;
};

// A COMMAND_LONG or COMMAND_INT whose signature was checked (`verdict`): obeyed only when
// it is good.
command_taken take_command(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const rc_state& rc,
                           const received_frame& frame, signature_verdict verdict, const sockaddr_in& from);
// COMMAND_ACK to the sender, and the command's record.
void answer_command(mavlink_state& m, const link_port& port, const command_taken& c);
