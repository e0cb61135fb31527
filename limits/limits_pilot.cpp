// The fence around the take-off point (pilot only). It is in force while flying from a
// known take-off point: leaving the radius or rising above the ceiling starts the D
// command's procedure; more than 20 m beyond the radius, or 3 s without a usable fix,
// lands. After the pilot takes control back it re-arms only 10 m or more inside.
#include "limits/limits_variant.h"

#include <algorithm>

#include "geo/point.h"
#include "limits/limit_actions.h"
#include "limits/limit_options.h"
#include "log/log.h"
#include "rc/disconnection.h"

static constexpr double land_beyond_m = 20.0;
static constexpr double rearm_inside_m = 10.0;

int fence_start(fence_state& f, log_state& log, const limit_words& words, std::span<char> complaint) {
    if (words.fence_radius && limit_option_value(log, fence_radius_range, words.fence_radius, &f.radius_m, complaint) != 0)
        return -1;
    if (words.fence_ceiling &&
        limit_option_value(log, fence_ceiling_range, words.fence_ceiling, &f.ceiling_m, complaint) != 0)
        return -1;
    if (f.radius_m == 0 && f.ceiling_m == 0) return 0;
    f.phase = fence_phase::ground;
    log_format(log, "LIMT,ARM,FENC,%d,%d", f.radius_m, f.ceiling_m);
    return 0;
}

struct fence_reading {
    double distance;  // metres from the take-off point
    double height;    // metres above it
    bool fix;         // the position is from a good sample; without one the distance is not
    bool no_fix;      // no usable fix for 3 s
};

static bool beyond(const fence_state& f, const fence_reading& r, double margin) {
    return r.fix && f.radius_m > 0 && r.distance > f.radius_m + margin;
}

static bool outside(const fence_state& f, const fence_reading& r) {
    return beyond(f, r, 0.0) || (f.ceiling_m > 0 && r.height > f.ceiling_m);
}

// The hard limit: far beyond the radius, or nothing to measure with.
static bool must_land(const fence_state& f, const fence_reading& r) {
    return r.no_fix || beyond(f, r, land_beyond_m);
}

// Back inside with a margin: 10 m within the radius, and below the ceiling by 10 m or,
// for a ceiling under 20 m, by half of it.
static bool well_inside(const fence_state& f, const fence_reading& r) {
    bool radius_ok = f.radius_m == 0 || r.distance <= f.radius_m - rearm_inside_m;
    bool ceiling_ok = f.ceiling_m == 0 || r.height <= f.ceiling_m - std::min(rearm_inside_m, f.ceiling_m / 2.0);
    return radius_ok && ceiling_ok && r.fix;
}

static void take_off(limit_pass& p, fence_state& f, const geo_state& geo) {
    if (point_is_valid(geo.takeoff_point)) {
        f.phase = fence_phase::armed;
    } else {
        log_format(p.log, "LIMT,FOFF");  // no take-off point: nothing to measure from this flight
        f.phase = fence_phase::inactive;
    }
}

static failsafe_request crossed(limit_pass& p, fence_state& f, const fence_reading& r) {
    log_format(p.log, "LIMT,FENC,%.1f,%.1f", r.distance, r.height);
    limit_report(p, limit_event::fence_crossed, "fence crossed %.0f m out, %.0f m up", r.distance, r.height);
    f.phase = fence_phase::tripped;
    return limit_start_procedure(p, beyond(f, r, 0.0) ? failsafe_reason::fence : failsafe_reason::ceiling);
}

static failsafe_request land(limit_pass& p, fence_state& f, const fence_reading& r, int fix_level) {
    if (r.no_fix) {
        log_format(p.log, "LIMT,FGPS,%d", fix_level);
        limit_report(p, limit_event::fence_land, "fence: no GPS fix, landing");
    } else {
        log_format(p.log, "LIMT,FOUT,%.1f,%.1f", r.distance, r.height);
        limit_report(p, limit_event::fence_land, "fence: %.0f m out, landing", r.distance);
    }
    f.phase = fence_phase::landing;
    return limit_land(p, failsafe_reason::fence);
}

failsafe_request fence_check(limits_state& limits, bridge_state& bridge, log_state& log, const rc_state& rc,
                             const gps_state& gps, const geo_state& geo, const vehicle_reading& vehicle) {
    fence_state& f = limits.fence;
    if (f.phase == fence_phase::off) return {};
    if (!vehicle.airborne) {
        f.phase = fence_phase::ground;
        f.no_fix_since_ms = 0;
        return {};
    }
    bool fix = gps.fix_level > 1;
    fence_reading r{gps.position_sample.takeoff_distance, vehicle.altitude, fix,
                    limit_held(f.no_fix_since_ms, !fix, vehicle.now_ms, limit_filter_ms)};
    limit_pass p{limits, bridge, log, rc, vehicle.now_ms};
    switch (f.phase) {
    case fence_phase::ground:
        take_off(p, f, geo);
        break;
    case fence_phase::armed:
        if (must_land(f, r)) return land(p, f, r, gps.fix_level);
        if (outside(f, r)) return crossed(p, f, r);
        break;
    case fence_phase::tripped:
        if (must_land(f, r)) return land(p, f, r, gps.fix_level);
        if (!disconnection_active(rc)) f.phase = fence_phase::rearming;  // the pilot is back
        break;
    case fence_phase::landing:
        if (!disconnection_active(rc)) f.phase = fence_phase::rearming;
        break;
    case fence_phase::rearming:
        if (well_inside(f, r)) {
            log_format(log, "LIMT,FARM,%.1f,%.1f", r.distance, r.height);
            f.phase = fence_phase::armed;
        }
        break;
    case fence_phase::inactive:
    case fence_phase::off:
        break;
    }
    return {};
}
