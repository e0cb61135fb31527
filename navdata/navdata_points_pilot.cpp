// The take-off and touchdown points (pilot), recorded where the flying bit changes.
#include "programs/state.h"
#include "geo/local_frame.h"
#include "geo/point.h"
#include "log/log.h"
#include "navdata/navdata_gps.h"

static bool good_fix(const gps_state& gps) { return gps.fix_level > 1; }

// A take-off with a good fix also moves the local frame's origin to where the vehicle
// rose, so that local positions from then on are metres from the take-off point, with
// the metres per degree of that latitude.
static void record_takeoff(program_state& s) {
    geo_state& geo = s.geo;
    const gps_state& gps = s.gps;
    if (good_fix(gps)) {
        point_fill(geo.takeoff_point, gps.position_sample.position);
        geo_set_origin(geo, gps.position_sample.position);
        log_format(s.log, "OICS,%.7f,%.7f,%.1f,%.1f", geo.local_origin.y, geo.local_origin.x,
                   geo.metres_per_degree.y, geo.metres_per_degree.x);
    }
    log_format(s.log, "LNPT,%d,%.7f,%.7f", gps.fix_level, geo.takeoff_point.position.y,
               geo.takeoff_point.position.x);
}

// Without a good fix the touchdown point of an earlier landing is kept and logged.
static void record_touchdown(program_state& s) {
    geo_state& geo = s.geo;
    const gps_state& gps = s.gps;
    if (good_fix(gps)) point_fill(geo.touchdown_point, gps.position_sample.position);
    log_format(s.log, "TDPT,%d,%.7f,%.7f", gps.fix_level, geo.touchdown_point.position.y,
               geo.touchdown_point.position.x);
}

// The take-off point holds only from a take-off to the next change of the flying bit.
void navdata_record_points(program_state& s) {
    point_clear(s.geo.takeoff_point);
    if (s.navdata.airborne) {
        record_takeoff(s);
    } else {
        record_touchdown(s);
    }
}
