// The MAVLink link's part of the state record (pilot only, option -m): the signing key,
// the ground station and when it was last heard, the telemetry schedule, the signing
// timestamps, and what the link last saw of the other subsystems, so that it can tell
// ground-station texts about changes.
#pragma once

#include <array>
#include <cstdint>
#include <netinet/in.h>

#include "rc/rc_state.h"

inline constexpr int mavlink_key_bytes = 32;
inline constexpr int mavlink_frame_max = 280;  // 10 header + 255 payload + 2 checksum + 13 signature
inline constexpr int mavlink_text_queue = 6;
inline constexpr int mavlink_text_max = 50;

enum class key_status : int { none = 0, loaded = 1, refused = 2 };

struct statustext_entry {
    uint8_t severity;
    std::array<char, mavlink_text_max + 1> text;
};

struct mavlink_state {
    bool enabled;  // -m: without it the port only counts datagrams
    key_status key_state;
    std::array<uint8_t, mavlink_key_bytes> key;

    // The ground station: the sender of the latest valid frame; gone after 5 s of silence.
    bool gcs_present;
    bool gcs_trusted;  // its latest frame passed the signature checks (or there is no key)
    sockaddr_in gcs_addr;
    uint32_t gcs_last_ms;

    // Signing: the last timestamp accepted per link id, the highest one accepted on any,
    // and the last one this side signed with (all in 10 us units since 2015).
    std::array<uint64_t, 256> link_timestamps;
    uint64_t highest_timestamp;
    uint32_t highest_timestamp_ms;  // now_ms when highest_timestamp was accepted
    uint64_t own_timestamp;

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

    // Home: the point last announced, with the GPS altitude when it was first seen.
    bool home_known;
    double home_lon, home_lat;
    double home_altitude_m;

    // What the link last saw, for the ground station's texts.
    int seen_rc_link;
    bool seen_disc_active;
    disc_step seen_disc_state;
    bool seen_emergency;
    uint32_t seen_limit_count;   // of the safety limits' events
    std::array<statustext_entry, mavlink_text_queue> texts;
    int text_count;

    std::array<uint8_t, mavlink_frame_max> out;  // the frame being sent
};
