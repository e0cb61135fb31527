// A stop request (SIGTERM, SIGINT) as an asker: on the ground it ends the run at once;
// in flight it never leaves the vehicle flying uncommanded. With the disconnection
// procedure running it asks the procedure to land where the vehicle is, and the run
// ends once the vehicle is down; flown on the sticks, the piloting output hovers for
// half a second first. A second request ends the run at once, after one hover command.
#pragma once

#include <cstdint>

#include "base/failsafe_request.h"

struct log_state;

enum class stop_phase : int {
    none = 0,      // no request yet
    landing = 1,   // the procedure lands; the run ends on the ground
    hovering = 2,  // hover commands until hover_until_ms, then the end
};

struct stop_request_state {
    int requests_taken;      // stop signals taken so far
    int first_signal;        // the signal of the first request in flight
    stop_phase phase;
    uint32_t hover_until_ms;  // half a second after the first hover command (or the request)
    int hover_passes;        // piloting passes that hovered since the request
};

// What the asker reads of the rest of the program, as values.
struct stop_inputs {
    int count;              // stop signals caught so far
    int signal_number;      // the last one caught
    bool airborne;          // navdata's flying bit
    bool procedure_active;  // the disconnection procedure is running
    uint32_t now_ms;
};

enum class stop_end {
    none,         // the run goes on
    now,          // the run ends now
    after_hover,  // the run ends now, after one hover command if none went out yet
};

// What the asker asks: of the failsafe (land now, with the stop request as its
// reason), and of the loop (its end).
struct stop_answer {
    failsafe_request failsafe;
    stop_end end;
};

inline constexpr uint32_t stop_hover_ms = 500;

// Once per pass, after the wait; writes the LOOP,STOP records.
stop_answer stop_request_check(stop_request_state& st, log_state& log, const stop_inputs& in);
// The piloting output hovers in place of the pilot's sticks.
inline bool stop_hovering(const stop_request_state& st) { return st.phase == stop_phase::hovering; }
// A piloting pass went out as a hover: the half second counts from the first one.
void stop_hover_sent(stop_request_state& st, uint32_t now_ms);
