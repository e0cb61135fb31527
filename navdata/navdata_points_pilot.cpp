// The flying bit in pilot, and the take-off and touchdown points recorded where it
// changes.
#include "geo/local_frame.h"
#include "gps/gps_state.h"
#include "gps/position_gate.h"
#include "log/log.h"
#include "navdata/navdata_format.h"
#include "navdata/navdata_gps.h"
#include "navdata/navdata_state.h"

// The position in use is from an accepted good sample; a lost one (none accepted for
// 3 s) places no point.
static bool good_fix(const gps_state& gps) { return gps.fix_level > 1 && !position_lost(gps.gate); }

// A take-off with a good fix also moves the local frame's origin to where the vehicle
// rose, so that local positions from then on are metres from the take-off point, with
// the metres per degree of that latitude.
static void record_takeoff(const gps_state& gps, geo_state& geo, log_state& log) {
    if (good_fix(gps)) {
        geo_takeoff(geo, gps.position_sample.position);
        log_format(log, "OICS,%.7f,%.7f,%.1f,%.1f", geo.local_origin.y, geo.local_origin.x,
                   geo.metres_per_degree.y, geo.metres_per_degree.x);
    }
    log_format(log, "LNPT,%d,%.7f,%.7f", gps.fix_level, geo.takeoff_point.position.y,
               geo.takeoff_point.position.x);
}

// Without a good fix the touchdown point of an earlier landing is kept and logged.
static void record_touchdown(const gps_state& gps, geo_state& geo, log_state& log) {
    if (good_fix(gps)) geo_touchdown(geo, gps.position_sample.position);
    log_format(log, "TDPT,%d,%.7f,%.7f", gps.fix_level, geo.touchdown_point.position.y,
               geo.touchdown_point.position.x);
}

static void record_points(const navdata_state& nav, const gps_state& gps, geo_state& geo, log_state& log) {
    geo_forget_takeoff(geo);
    if (nav.airborne) {
        record_takeoff(gps, geo, log);
    } else {
        record_touchdown(gps, geo, log);
    }
}

void navdata_flying_changed(navdata_state& nav, const gps_state& gps, geo_state& geo, log_state& log) {
    if (nav.navdata_count > 1) {
        nav.airborne = (nav.vehicle_state & state_flying) != 0 ? 1 : 0;
        record_points(nav, gps, geo, log);
    }
    log_format(log, "AIRB,%d", nav.airborne);
    log_sync(log);  // take-off and landing must survive a crash
}
