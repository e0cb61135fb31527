// The client's flying-camera keys: the mode list, and the enable switch that turns the
// list into a waypoint near the reference point.
//     control:flying_camera_mode   "10000,0,481173000,115166666,30000,0,0,0,0,0"
//     control:flying_camera_enable "TRUE"
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "autopilot/autopilot_state.h"
#include "autopilot/steering.h"
#include "autopilot/waypoints.h"
#include "base/text.h"
#include "bridge/bridge_state.h"
#include "bridge/status_frame.h"
#include "geo/local_frame.h"
#include "log/log.h"
#include "log/log_state.h"

namespace {

constexpr double max_reference_distance = 1100.0;  // metres from the reference point
constexpr double min_vehicle_distance = 10.0;       // metres from the vehicle
constexpr double min_altitude = 2.0;
constexpr double max_altitude = 150.0;
constexpr int32_t waypoint_list_count = 10;  // a waypoint needs exactly this many values

// What the enable switch reads besides the autopilot's own lists and points.
struct enable_context {
    autopilot_state& ap;
    log_state& log;
    const geo_state& geo;
    int fix_level;         // the vehicle's, as GPS has it
    const vec2& position;  // the vehicle's
};

// The client's text in a quoted record, cut so that the closing quote still fits.
void log_quoted(log_state& log, const char* tag, const char* text) {
    int room = static_cast<int>(log.record_text.size()) - 8;  // tag, comma, two quotes, NUL
    log_format(log, "%s,\"%.*s\"", tag, room, text);
}

// strtol's reading of one decimal number, held to 32 bits as on the vehicle, where a
// long is 32 bits wide: values beyond that range stay at its ends.
int32_t read_number(const char* text, const char** end) {
    char* after = nullptr;
    long v = std::strtol(text, &after, 10);
    *end = after;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

void refuse(log_state& log, const char* reason) {
    log_format(log, "IWPT,%s", reason);
}

const point_record& reference_point(const autopilot_state& ap, const geo_state& geo, int airborne) {
    const point_record& chosen = airborne ? geo.takeoff_point : ap.home_point;
    return point_is_valid(chosen) ? chosen : ap.home_point;
}

// The first failed condition, in the order the client is told about them.
bool enable_allowed(enable_context& c, const point_record& reference) {
    const camera_mode_record& list = c.ap.camera_mode_list;
    if (list.stamp == 0 || list.count != waypoint_list_count) {
        refuse(c.log, "FCM?");
    } else if (c.fix_level <= 1) {
        refuse(c.log, "GPS?");
    } else if (!point_is_valid(reference)) {
        refuse(c.log, "RPT?");
    } else if (list.values[0] != camera_mode_code) {
        char reason[24];
        snprintf(reason, sizeof reason, "IFCM,%d", list.values[0]);
        refuse(c.log, reason);
    } else {
        return true;
    }
    return false;
}

// Returns true when the altitude of w changes; an altitude out of 2..150 m is stored
// but not valid.
bool take_altitude(point_record& w, const camera_mode_record& list, const camera_mode_record& applied) {
    int32_t millimetres = list.values[4];
    if ((w.flags & point_altitude_bit) && (millimetres == 0 || millimetres == applied.values[4])) return false;
    w.altitude = millimetres * 0.001;
    w.flags |= point_altitude_bit;
    if (w.altitude < min_altitude || w.altitude > max_altitude) w.flags &= ~point_altitude_bit;
    return true;
}

// A new position for w, checked against the reference point and the vehicle; on success
// extra holds the distances and bearings for the IWPT record.
bool take_position(enable_context& c, point_record& w, const point_record& reference, char* extra, size_t size) {
    const camera_mode_record& list = c.ap.camera_mode_list;
    vec2_set(w.position, static_cast<double>(list.values[3]), static_cast<double>(list.values[2]));
    vec2_scale(w.position, 1e-7);
    w.flags |= point_valid_bit;
    polar2 from_reference;
    vec2_to_polar(geo_vector_between(c.geo, reference.position, w.position), from_reference);
    polar2 from_vehicle;
    vec2_to_polar(geo_vector_between(c.geo, c.position, w.position), from_vehicle);
    char reason[40];
    if (from_reference.length > max_reference_distance) {
        snprintf(reason, sizeof reason, "DTLP,%.1f", from_reference.length);
        refuse(c.log, reason);
        return false;
    }
    if (from_vehicle.length < min_vehicle_distance) {
        snprintf(reason, sizeof reason, "DTCP,%.1f", from_vehicle.length);
        refuse(c.log, reason);
        return false;
    }
    snprintf(extra, size, ",%.1f,%.1f,%.1f,%.1f", from_vehicle.length, degrees_of(from_vehicle.bearing),
             from_reference.length, degrees_of(from_reference.bearing));
    return true;
}

}  // namespace

// The list is valid with at least 10 numbers and nothing after the last one; the values
// read are kept either way. An empty field reads as 0.
void camera_mode_set(autopilot_state& ap, log_state& log, uint32_t now_ms, const char* text) {
    log_quoted(log, "IFCM", text);
    camera_mode_record& list = ap.camera_mode_list;
    const char* p = text;
    int count = 0;
    for (;;) {
        list.values[static_cast<size_t>(count)] = read_number(p, &p);
        count++;
        if (count == camera_mode_values_max || *p != ',') break;
        p++;
    }
    bool valid = count >= camera_mode_values_min && *p == '\0';
    list.stamp = valid ? now_ms : 0;
    list.count = valid ? count : 0;
}

void camera_enable(autopilot_state& ap, bridge_state& bridge, log_state& log, const geo_state& geo, int fix_level,
                   const vec2& position, int airborne, const char* text) {
    log_quoted(log, "IFCE", text);
    if (text_equals(text, "FALSE")) {
        ap.waypoint.flags = 0;
        log_format(log, "IWPT,CLR");
        return;
    }
    if (!text_equals(text, "TRUE")) return;
    enable_context c{ap, log, geo, fix_level, position};
    const point_record& reference = reference_point(ap, geo, airborne);
    if (!enable_allowed(c, reference)) return;

    point_record w = ap.waypoint;
    bool altitude_changed = take_altitude(w, ap.camera_mode_list, ap.camera_mode_applied);
    char extra[96] = "";
    bool same_position = (w.flags & point_valid_bit) && ap.camera_mode_list.values[2] == ap.camera_mode_applied.values[2] &&
                         ap.camera_mode_list.values[3] == ap.camera_mode_applied.values[3];
    if (same_position) {
        if (!altitude_changed) return;  // nothing new: no record
    } else if (!take_position(c, w, reference, extra, sizeof extra)) {
        return;
    }
    ap.camera_mode_applied = ap.camera_mode_list;
    ap.waypoint = w;
    log_format(log, "IWPT,%02x,%.7f,%.7f,%.1f%s", static_cast<unsigned>(w.flags), w.position.y, w.position.x,
               w.altitude, extra);
    status_event_raise(bridge, status_event::position_data);
}
