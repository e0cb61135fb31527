// The client's flying-camera keys: the mode list, and the enable switch that turns the
// list into a waypoint near the reference point.
//     control:flying_camera_mode   "10000,0,481173000,115166666,30000,0,0,0,0,0"
//     control:flying_camera_enable "TRUE"
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/text.h"
#include "autopilot/steering.h"
#include "autopilot/waypoints.h"
#include "programs/state.h"
#include "geo/local_frame.h"
#include "log/log.h"
#include "bridge/status_frame.h"

namespace {

constexpr double max_reference_distance = 1100.0;  // metres from the reference point
constexpr double min_vehicle_distance = 10.0;       // metres from the vehicle
constexpr double min_altitude = 2.0;
constexpr double max_altitude = 150.0;
constexpr int32_t waypoint_list_count = 10;  // a waypoint needs exactly this many values

// The client's text in a quoted record, cut so that the closing quote still fits.
void log_quoted(program_state& s, const char* tag, const char* text) {
    int room = static_cast<int>(s.log.record_text.size()) - 8;  // tag, comma, two quotes, NUL
    log_format(s.log, "%s,\"%.*s\"", tag, room, text);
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

void refuse(program_state& s, const char* reason) {
    log_format(s.log, "IWPT,%s", reason);
}

const point_record& reference_point(const program_state& s) {
    const autopilot_state& ap = s.autopilot;
    const point_record& chosen = s.navdata.airborne ? s.geo.takeoff_point : ap.home_point;
    return point_is_valid(chosen) ? chosen : ap.home_point;
}

// The first failed condition, in the order the client is told about them.
bool enable_allowed(program_state& s, const point_record& reference) {
    const camera_mode_record& list = s.autopilot.camera_mode_list;
    if (list.stamp == 0 || list.count != waypoint_list_count) {
        refuse(s, "FCM?");
    } else if (s.gps.fix_level <= 1) {
        refuse(s, "GPS?");
    } else if (!point_is_valid(reference)) {
        refuse(s, "RPT?");
    } else if (list.values[0] != camera_mode_code) {
        char reason[24];
        snprintf(reason, sizeof reason, "IFCM,%d", list.values[0]);
        refuse(s, reason);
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
bool take_position(program_state& s, point_record& w, const point_record& reference, char* extra, size_t size) {
    const camera_mode_record& list = s.autopilot.camera_mode_list;
    vec2_set(w.position, static_cast<double>(list.values[3]), static_cast<double>(list.values[2]));
    vec2_scale(w.position, 1e-7);
    w.flags |= point_valid_bit;
    polar2 from_reference;
    vec2_to_polar(geo_vector_between(s.geo, reference.position, w.position), from_reference);
    polar2 from_vehicle;
    vec2_to_polar(geo_vector_between(s.geo, s.gps.position_sample.position, w.position), from_vehicle);
    char reason[40];
    if (from_reference.length > max_reference_distance) {
        snprintf(reason, sizeof reason, "DTLP,%.1f", from_reference.length);
        refuse(s, reason);
        return false;
    }
    if (from_vehicle.length < min_vehicle_distance) {
        snprintf(reason, sizeof reason, "DTCP,%.1f", from_vehicle.length);
        refuse(s, reason);
        return false;
    }
    snprintf(extra, size, ",%.1f,%.1f,%.1f,%.1f", from_vehicle.length, degrees_of(from_vehicle.bearing),
             from_reference.length, degrees_of(from_reference.bearing));
    return true;
}

}  // namespace

// The list is valid with at least 10 numbers and nothing after the last one; the values
// read are kept either way. An empty field reads as 0.
void camera_mode_set(program_state& s, const char* text) {
    log_quoted(s, "IFCM", text);
    camera_mode_record& list = s.autopilot.camera_mode_list;
    const char* p = text;
    int count = 0;
    for (;;) {
        list.values[static_cast<size_t>(count)] = read_number(p, &p);
        count++;
        if (count == camera_mode_values_max || *p != ',') break;
        p++;
    }
    bool valid = count >= camera_mode_values_min && *p == '\0';
    list.stamp = valid ? s.frame.now_ms : 0;
    list.count = valid ? count : 0;
}

void camera_enable(program_state& s, const char* text) {
    log_quoted(s, "IFCE", text);
    autopilot_state& ap = s.autopilot;
    if (text_equals(text, "FALSE")) {
        ap.waypoint.flags = 0;
        log_format(s.log, "IWPT,CLR");
        return;
    }
    if (!text_equals(text, "TRUE")) return;
    const point_record& reference = reference_point(s);
    if (!enable_allowed(s, reference)) return;

    point_record w = ap.waypoint;
    bool altitude_changed = take_altitude(w, ap.camera_mode_list, ap.camera_mode_applied);
    char extra[96] = "";
    bool same_position = (w.flags & point_valid_bit) && ap.camera_mode_list.values[2] == ap.camera_mode_applied.values[2] &&
                         ap.camera_mode_list.values[3] == ap.camera_mode_applied.values[3];
    if (same_position) {
        if (!altitude_changed) return;  // nothing new: no record
    } else if (!take_position(s, w, reference, extra, sizeof extra)) {
        return;
    }
    ap.camera_mode_applied = ap.camera_mode_list;
    ap.waypoint = w;
    log_format(s.log, "IWPT,%02x,%.7f,%.7f,%.1f%s", static_cast<unsigned>(w.flags), w.position.y, w.position.x,
               w.altitude, extra);
    status_event_raise(s.bridge, status_event::position_data);
}
