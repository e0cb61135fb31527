// The stop request's asker (programs/stop_request.h).
#include "programs/stop_request.h"

#include "base/timing.h"
#include "log/log.h"

// The first request: ends the run on the ground, else chooses how the flight ends.
static stop_answer first_request(stop_request_state& st, log_state& log, const stop_inputs& in) {
    if (!in.airborne) {
        log_format(log, "LOOP,STOP,%d", in.signal_number);
        return {{}, stop_end::now};
    }
    st.first_signal = in.signal_number;
    if (in.procedure_active) {
        st.phase = stop_phase::landing;
        log_format(log, "LOOP,STOP,%d,LAND", in.signal_number);
        return {failsafe_land_now(failsafe_reason::stop_request), stop_end::none};
    }
    st.phase = stop_phase::hovering;
    st.hover_until_ms = in.now_ms + stop_hover_ms;
    st.hover_passes = 0;
    log_format(log, "LOOP,STOP,%d,HOVER", in.signal_number);
    return {};
}

stop_answer stop_request_check(stop_request_state& st, log_state& log, const stop_inputs& in) {
    if (in.count > st.requests_taken) {
        bool first = st.requests_taken == 0;
        st.requests_taken = in.count;
        if (first) return first_request(st, log, in);
        log_format(log, "LOOP,STOP,%d", in.signal_number);  // a second request: at once
        return {{}, stop_end::after_hover};
    }
    switch (st.phase) {
    case stop_phase::none:
        break;
    case stop_phase::landing:
        if (in.airborne) break;
        log_format(log, "LOOP,STOP,%d", st.first_signal);  // down: the normal end
        return {{}, stop_end::now};
    case stop_phase::hovering:
        if (!ms_reached(in.now_ms, st.hover_until_ms)) break;
        log_format(log, "LOOP,STOP,%d", st.first_signal);
        return {{}, stop_end::after_hover};
    }
    return {};
}

void stop_hover_sent(stop_request_state& st, uint32_t now_ms) {
    if (st.phase == stop_phase::hovering && st.hover_passes == 0) st.hover_until_ms = now_ms + stop_hover_ms;
    st.hover_passes++;
}
