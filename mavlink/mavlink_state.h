// The MAVLink link's part of the state record (pilot only, option -m): the signing key,
// the ground station and when it was last heard, the telemetry schedule, the signing
// timestamps, and what the link last saw of the other subsystems, so that it can tell
// ground-station texts about changes.
#pragma once

#include <array>
#include <cstdint>
#include <netinet/in.h>

#include "bridge/bridge_state.h"
#include "rc/rc_state.h"

inline constexpr int mavlink_key_bytes = 32;
inline constexpr int mavlink_frame_max = 280;  // 10 header + 255 payload + 2 checksum + 13 signature
inline constexpr int mavlink_text_queue = 6;
inline constexpr int mavlink_text_max = 50;

inline constexpr int mavlink_streams = 16;          // signing streams remembered at once
inline constexpr int mavlink_unsigned_answers = 4;  // answers to unsigned frames in any second

enum class key_status : int { none = 0, loaded = 1, refused = 2 };

// One signing stream: a sender's system and component ids and its link id, with the last
// timestamp accepted from it; the stream heard longest ago makes room for a new one.
struct signing_stream {
    bool used;
    uint8_t system_id, component_id, link_id;
    uint64_t timestamp;
    uint32_t heard_ms;
};

struct statustext_entry {
    uint8_t severity;
    std::array<char, mavlink_text_max + 1> text;
};

struct mavlink_state {
    bool enabled;  // -m: without it the port only counts datagrams
    key_status key_state;
    std::array<uint8_t, mavlink_key_bytes> key;

    // What AUTOPILOT_VERSION and the parameters tell of the program and the vehicle.
    uint32_t flight_sw_version;  // major, minor, patch, type in its four bytes
    float version_value;         // major + minor / 100
    uint64_t uid;                // the Wi-Fi interface's hardware address; 0 when unknown

    // The ground station: the sender of the latest valid frame; gone after 5 s of silence.
    bool gcs_present;
    bool gcs_trusted;  // its latest frame passed the signature checks (or there is no key)
    sockaddr_in gcs_addr;
    uint32_t gcs_last_ms;

    // Signing (timestamps in 10 us units since 2015): the last one accepted per stream,
    // the newest accepted in this run, the mark kept from earlier runs, the estimate of
    // the current one (a base and the now_ms it was taken at) and this side's last one.
    std::array<signing_stream, mavlink_streams> streams;
    uint64_t newest_accepted;
    uint64_t stored_timestamp;    // from the file: frames stamped at or before it are old
    uint64_t saved_timestamp;     // last written to the file
    uint32_t timestamp_save_due_ms;
    bool timestamp_save_failing;  // its failure was logged; logged again once it worked
    bool clock_anchored;          // the estimate follows a GPS date or a frame of this run
    uint64_t clock_candidate;     // before that: the last frame far ahead, for the next to agree with
    uint32_t clock_candidate_ms;
    bool gps_date_taken;
    uint64_t highest_timestamp;
    uint32_t highest_timestamp_ms;  // now_ms when highest_timestamp was taken
    uint64_t own_timestamp;

    // Answers to frames that are not signed with the key: when the last few went out, and
    // how many were left unanswered since the last record of them.
    std::array<uint32_t, mavlink_unsigned_answers> unsigned_answer_ms;
    uint32_t unsigned_quiet;
    uint32_t unsigned_quiet_logged_ms;

    // Telemetry.
    uint8_t sequence;
    uint32_t heartbeat_due_ms;
    uint32_t sys_status_due_ms;
    uint32_t position_due_ms;
    uint32_t hud_due_ms;
    uint32_t gps_sent_sample_ms;  // sample_time of the last position sample sent
    uint32_t gps_sent_ms;
    double climb_altitude;        // vehicle_altitude at the last position message
    uint32_t climb_altitude_ms;
    double climb_rate;            // m/s, up positive
    uint32_t dropped_sends;       // sends that would have blocked or failed
    uint32_t current_mode_due_ms;
    uint32_t sent_custom_mode;    // in the last CURRENT_MODE

    // Home: the point last announced, with the GPS altitude when it was first seen.
    bool home_known;
    double home_lon, home_lat;
    double home_altitude_m;

    // What the link last saw, for the ground station's texts.
    rc_link_state seen_rc_link;
    bool seen_disc_active;
    disc_step seen_disc_state;
    bool seen_emergency;
    uint32_t seen_limit_count;   // of the safety limits' events
    std::array<statustext_entry, mavlink_text_queue> texts;
    int text_count;

    std::array<uint8_t, mavlink_frame_max> out;  // the frame being sent
};
