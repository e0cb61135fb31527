// The ground station's texts: what changed since the last pass in the RC link, the
// disconnection procedure and the vehicle's emergency state, read from their own state.
#include "mavlink/events.h"

#include <cstdarg>
#include <cstdio>

#include "geo/point.h"
#include "limits/limits.h"
#include "rc/disconnection.h"
#include "rc/piloting.h"

// Adds a text at the end of the queue. When the queue is full the new text is dropped and the
// older ones stay, so the order of events is kept.
void mavlink_limit_event(mavlink_state& m, text_severity severity, const char* text) {
    if (!m.enabled || !m.gcs_present || m.text_count >= mavlink_text_queue) return;
    statustext_entry& e = m.texts[static_cast<size_t>(m.text_count++)];
    e.severity = static_cast<uint8_t>(severity);
    e.text = {};
    // Passed through "%s", so a percent sign in the text is not taken for a format. A text that is
    // too long is cut and still ends in a zero.
    snprintf(e.text.data(), e.text.size(), "%s", text);
}

// Lets the compiler check the arguments against the format, which is the third parameter, with the
// values from the fourth on.
__attribute__((format(printf, 3, 4)))
static void text(mavlink_state& m, text_severity severity, const char* format, ...) {
    char buffer[mavlink_text_max + 1];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    mavlink_limit_event(m, severity, buffer);
}

// Why the failsafe went to its landing: its reason, else as far as its state shows it.
static void landing_text(mavlink_state& m, const vehicle_view& vehicle, const rc_state& rc, disc_step previous_step) {
    // The order of the tests matters, as the first that fits gives the text. A station's own
    // landing is named even if the link is lost too, and the GPS and return point are looked at
    // only when the procedure came from holding.
    if (failsafe_reason_of(rc) == failsafe_reason::ground_station_land)
        text(m, text_severity::warning, "Landing: ground station command");
    else if (vehicle.bridge.rc_link == rc_link_state::lost)
        text(m, text_severity::critical, "Landing: RC link lost");
    else if (previous_step != disc_step::holding)
        text(m, text_severity::warning, "Landing: not flying in mode 1-3");
    else if (vehicle.gps.fix_level <= 1)
        text(m, text_severity::warning, "Landing: no GPS fix (level %d)", vehicle.gps.fix_level);
    else if (!point_is_valid(rc.return_point))
        text(m, text_severity::warning, "Landing: no return point");
    else
        text(m, text_severity::info, "Landing: %.1f m from the take-off point", vehicle.gps.position_sample.takeoff_distance);
}

// Compares the procedure with what the last pass saw. The seen values are updated even when a text
// was dropped, so a change that happens with no station connected is not told later.
static void watch_procedure(mavlink_state& m, const vehicle_view& vehicle, const rc_state& rc) {
    bool active = disconnection_active(rc);
    if (active && !m.seen_disc_active) {
        text(m, vehicle.bridge.rc_link == rc_link_state::lost ? text_severity::critical : text_severity::warning, "Failsafe: %s",
             failsafe_reason_text(failsafe_reason_of(rc)));
        // Each procedure is compared from entry on. If the step still read landing from an earlier
        // procedure, a new one that goes straight to landing would otherwise look unchanged and
        // send no landing text.
        m.seen_disc_state = disc_step::entry;
    }
    if (!active && m.seen_disc_active) text(m, text_severity::notice, "Pilot back in control");
    // Steps other than these two pass without a text.
    if (active && rc.disc_state != m.seen_disc_state) {
        if (rc.disc_state == disc_step::climb_start)
            text(m, text_severity::notice, "Return flight started");
        else if (rc.disc_state == disc_step::landing)
            landing_text(m, vehicle, rc, m.seen_disc_state);
    }
    m.seen_disc_active = active;
    m.seen_disc_state = rc.disc_state;
}

// A limit reached: its own text.
static void watch_limits(mavlink_state& m, const limits_state& limits) {
    const last_limit_event& limit = limits_last_event(limits);
    // The count is compared, not the event, so the same limit reached twice is told twice. If the
    // count rises from 3 to 5 between two passes, only the latest event is told.
    if (limit.count == m.seen_limit_count) return;
    m.seen_limit_count = limit.count;
    bool landing = limit.event == limit_event::battery_land || limit.event == limit_event::fence_land;
    text(m, landing ? text_severity::critical : text_severity::warning, "Limit: %s", limit.text.data());
}

// Limits come first, then the link, then the procedure, so a cause is queued ahead of the failsafe
// text it leads to.
void watch_events(mavlink_state& m, const vehicle_view& vehicle, const rc_state& rc, const limits_state& limits) {
    watch_limits(m, limits);
    rc_link_state link = vehicle.bridge.rc_link;
    if (link != m.seen_rc_link) {
        if (link == rc_link_state::up) text(m, text_severity::notice, "RC link up");
        if (link == rc_link_state::lost) text(m, text_severity::critical, "RC link lost");
        // Recorded for any new state, though only up and lost have a text.
        m.seen_rc_link = link;
    }
    watch_procedure(m, vehicle, rc);
    bool emergency = (vehicle.nav.vehicle_state & vehicle_emergency_bit) != 0;
    // Told once, when the bit appears; it must clear before it is told again.
    if (emergency && !m.seen_emergency) text(m, text_severity::emergency, "Emergency: motors cut");
    m.seen_emergency = emergency;
}
