// The disconnection procedure: when the pilot's commands stop (command D, or the link
// watchdog declares the bridge lost) the program flies the vehicle itself - hold, then
// land or (pilot) fly back to the take-off point - until a mode line shows that the
// pilot is back.
#pragma once

#include "rc/rc_state.h"

struct program_state;


inline bool disconnection_active(const rc_state& rc) { return rc.disc_started_ms != 0; }

// Freezes the pilot's mode and sticks and logs "DISC,ALRM,<mode>". Callers start it
// only while it is not active.
void start_disconnection(program_state& s);
// The same for a safety limit: mode lines repeating the pilot's current mode do not
// take control back, since the bridge knows nothing of the limit and keeps sending.
void start_disconnection_for_limit(program_state& s);
// Lands where it is at once, starting the procedure (as a limit) when it is not active.
void disconnection_land(program_state& s);
// Once per loop pass while active.
void disconnection_step(program_state& s);
// pilot: a ground station's LAND: the procedure lands where the vehicle is (started for
// it when it is not running) and logs "DISC,LAND,GCS"; as after D, a mode line '0' ends it.
void start_landing(program_state& s);
