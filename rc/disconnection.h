// The failsafe (its records call it the disconnection procedure): when the pilot's
// commands stop (command D, or the link watchdog declares the bridge lost), a limit or
// a ground station asks for it, the program flies the vehicle itself - hold, then land
// or (pilot) fly back to the take-off point - until a mode line shows that the pilot is
// back. It keeps the reason it runs for. Each program's steps after the entry are its
// own (rc/rc_variant.h).
#pragma once

#include <cstdint>

#include "base/failsafe_request.h"
#include "rc/rc_state.h"

struct log_state;

inline bool disconnection_active(const rc_state& rc) { return rc.disc_started_ms != 0; }

// Why the failsafe runs: the reason it started with, or that of the request that made
// it land at once since; none while it does not run.
inline failsafe_reason failsafe_reason_of(const rc_state& rc) {
    return disconnection_active(rc) ? rc.disc_reason : failsafe_reason::none;
}

// Freezes the pilot's mode and sticks and logs "DISC,ALRM,<mode>". Callers start it
// only while it is not active. Started for a safety limit or a ground station, mode lines
// repeating the pilot's current mode do not take control back, since the bridge knows
// nothing of the asker and keeps sending.
void start_disconnection(rc_state& rc, log_state& log, uint32_t now_ms, failsafe_reason reason);
// Acts on an asker's request: start begins the failsafe unless it runs already;
// land_now lands where the vehicle is, starting the failsafe for it when it does not
// run (a ground station's LAND logs "DISC,LAND,GCS", and is not repeated once landing).
// Returns true when the autopilot is to let go of its target, which the program level
// does at once.
bool failsafe_take(rc_state& rc, log_state& log, uint32_t now_ms, failsafe_request request);
// After each program's steps of a pass: logs "DISC,RECO,<mode>" when the pilot is back.
void disconnection_log_return(const rc_state& rc, log_state& log);
