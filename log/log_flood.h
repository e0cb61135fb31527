// Records an outside sender can cause once per datagram (refused or unreadable
// frames, junk datagrams, counts of datagrams): each kind writes the first of a burst
// at once; the next ones in the following second are only counted, and one summary
// record, "FLOD,<count>,<the last one's text>", stands for them a second after the
// record before it. A flood therefore costs at most one record a second per kind, and
// the log's reserve stays for the flight. Write them at the call site as
//     log_flood(s.log, flood_kind::navdata_request, "NRQI,%d,%d", n, value);
#pragma once

#include "log/log_state.h"

int log_flood(log_state& log, flood_kind kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Once per loop pass: the summaries of kinds whose second is over.
void log_flood_step(log_state& log);
