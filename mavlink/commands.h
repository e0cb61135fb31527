// Commands from the ground station: COMMAND_LONG and COMMAND_INT with return, land and
// home requests, each answered with COMMAND_ACK and logged; only signed ones are obeyed.
#pragma once

#include <netinet/in.h>

#include "mavlink/framing.h"
#include "mavlink/signing.h"

struct program_state;

void take_command(program_state& s, const received_frame& frame, signature_verdict verdict, const sockaddr_in& from);
