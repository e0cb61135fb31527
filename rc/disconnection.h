// The disconnection procedure: when the pilot's commands stop (command D, or the link
// watchdog declares the bridge lost) the program flies the vehicle itself - hold, then
// land or (pilot) fly back to the take-off point - until a mode line shows that the
// pilot is back. Each program's steps after the entry are its own
// (rc/disconnection_pilot.h, rc/disconnection_tether.h).
#pragma once

#include <cstdint>

#include "rc/rc_state.h"

struct log_state;

inline bool disconnection_active(const rc_state& rc) { return rc.disc_started_ms != 0; }

// Freezes the pilot's mode and sticks and logs "DISC,ALRM,<mode>". Callers start it
// only while it is not active.
void start_disconnection(rc_state& rc, log_state& log, uint32_t now_ms);
// The same for a safety limit: mode lines repeating the pilot's current mode do not
// take control back, since the bridge knows nothing of the limit and keeps sending.
void start_disconnection_for_limit(rc_state& rc, log_state& log, uint32_t now_ms);
// Lands where it is at once, starting the procedure (as a limit) when it is not active.
// In pilot the autopilot lets go of its target as well, at the program level.
void disconnection_land(rc_state& rc, log_state& log, uint32_t now_ms);
// After each program's steps of a pass: logs "DISC,RECO,<mode>" when the pilot is back.
void disconnection_log_return(const rc_state& rc, log_state& log);
