// The link composed from its parts: the key, versions and stored timestamp at start,
// each frame's signature, sender and request, each pass's presence, texts, telemetry and
// the timestamp kept for the next run.
#include "mavlink/mavlink.h"

#include "base/timing.h"
#include "log/log.h"
#include "mavlink/missions.h"
#include "mavlink/parameters.h"
#include "mavlink/presence.h"
#include "mavlink/signing.h"
#include "mavlink/telemetry.h"
#include "mavlink/unsigned_answers.h"
#include "mavlink/versions.h"

// The stored timestamp is rewritten this often while it moves on (and at exit).
static constexpr uint32_t timestamp_save_period_ms = 10000;

void link_start(mavlink_state& m, bool link_option, const link_port& port, const char* version_text) {
    m.enabled = link_option;
    if (!m.enabled) return;
    load_signing_key(m, port.os, port.log);
    versions_start(m, port.os, version_text);
    if (m.key_state == key_status::loaded) signing_start(m, timestamp_file_load(port.os, port.log), port.now_ms);
    m.timestamp_save_due_ms = port.now_ms + timestamp_save_period_ms;
}

static void save_timestamp(mavlink_state& m, const link_port& port) {
    if (m.key_state != key_status::loaded || m.newest_accepted <= m.saved_timestamp) return;
    const char* failed = timestamp_file_save(port.os, m.newest_accepted);
    if (failed == nullptr) {
        m.saved_timestamp = m.newest_accepted;
        m.timestamp_save_failing = false;
        return;
    }
    if (!m.timestamp_save_failing) log_format(port.log, "MTSF,SAVE,%s", failed);  // once until it works again
    m.timestamp_save_failing = true;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
static int64_t days_from_civil(int64_t y, int64_t month, int64_t d) {
    y -= month <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Once the GPS has set the clock: its date and the time of day of the latest NMEA fix,
// as a signing timestamp now.
static void take_gps_date(mavlink_state& m, const vehicle_view& vehicle, uint32_t now_ms) {
    int date = vehicle.gps.clock_set_date;
    if (m.gps_date_taken || date == 0) return;
    m.gps_date_taken = true;
    const position_source& nmea = vehicle.gps.nmea_source;
    int64_t days = days_from_civil(date / 10000, date / 100 % 100, date % 100) - days_from_civil(2015, 1, 1);
    if (days < 0) return;
    uint64_t ms = static_cast<uint64_t>(days) * 86400000ull + static_cast<uint64_t>(nmea.time_of_day) +
                  (now_ms - nmea.updated_ms);
    signing_gps_time(m, ms * 100, now_ms);
}

void link_pass(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const rc_state& rc) {
    if (!m.enabled) return;
    gcs_presence_step(m, port);
    watch_events(m, vehicle, rc, vehicle.limits);
    if (m.gcs_present) send_due_telemetry(m, port, vehicle, rc);
    unsigned_answers_step(m, port);
    take_gps_date(m, vehicle, port.now_ms);
    if (ms_reached(port.now_ms, m.timestamp_save_due_ms)) {
        m.timestamp_save_due_ms = port.now_ms + timestamp_save_period_ms;
        save_timestamp(m, port);
    }
}

void link_stop(mavlink_state& m, const link_port& port) {
    if (m.enabled) save_timestamp(m, port);
}

// What answering a request from an untrusted sender costs of the second's answers: a
// parameter list is many frames and takes the whole second.
static int answer_cost(message_id id) {
    switch (id) {
    case message_id::command_long:
    case message_id::command_int:
    case message_id::param_request_read:
    case message_id::param_set:
    case message_id::mission_request_list:
    case message_id::mission_count:
    case message_id::mission_clear_all: return 1;
    case message_id::param_request_list: return mavlink_unsigned_answers;
    default: return 0;
    }
}

// Every frame that passes its checksum names the ground station, but with a key one that
// fails the signature checks cannot take over from a station whose frames pass them. A
// station that starts unsigned (or in MAVLink 1) still hears the vehicle and can switch.
// A frame with the vehicle's own system id is its own, sent back: never a station's.
command_taken take_frame(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const rc_state& rc,
                         const received_frame& frame, const sockaddr_in& from) {
    if (frame.system_id == own_system_id) return {};
    signature_verdict verdict = signature_check(m, frame, port.now_ms);
    if (gcs_heard(m, port, from, verdict == signature_verdict::good || verdict == signature_verdict::no_key))
        telemetry_restart(m, port.now_ms);
    auto id = static_cast<message_id>(frame.message->id);
    int cost = answer_cost(id);
    if (cost == 0) return {};
    if (verdict != signature_verdict::good && !unsigned_answer_allowed(m, port.now_ms, cost)) return {};
    if (id == message_id::command_long || id == message_id::command_int)
        return take_command(port, vehicle, rc, frame, verdict, from);
    if (!take_param_frame(m, port, vehicle, rc, frame, from)) take_mission_frame(m, port, frame, from);
    return {};
}
