// The event log's part of the state record: the file, its byte counts and the one
// shared text buffer in which every writer composes its record.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>

struct os_api;

// What an outside sender can make the programs record once per datagram, by kind:
// each kind writes the first record of a burst at once and then, for as long as the
// burst lasts, one FLOD summary a second (log/log_flood.cpp).
enum class flood_kind : uint8_t {
    at_config,           // the client's CONFIG refused while one is open (IDEV,CONFIG,BUSY)
    at_control_refused,  // the client's CTRL requests that get no answer (IDEV,CTRL)
    at_control_answer,   // the client's CTRL requests answered (D_FD,CTRL)
    at_ref,              // the client's REF bits (IDEV,REF)
    navdata_request,     // datagrams at the client's navdata port (NRQI)
    navdata_copy,        // copies the client asked for that could not be sent (NFWD)
    control_connection,  // connections to the control port (D_FD,conn, D_ID)
    control_read,        // reads of the client's control connection (D_FD,disc)
    mavlink_datagram,    // datagrams at the MAVLink port (MAVI)
    mavlink_command,     // commands refused or not ours (MCMD)
    mavlink_parameter,   // parameters refused (MPAR,SET)
    mavlink_station,     // the ground station's address changing (MGCS)
};
inline constexpr int flood_kinds = 12;
static_assert(flood_kinds <= 32, "log_state::floods_quiet holds a bit per kind");

struct flood_counter {
    uint32_t quiet_until_ms;  // while its bit is in log_state::floods_quiet
    uint32_t count;           // records held back since
    std::array<char, 132> last;  // the text of the last one held back
};

struct log_state {
    os_api* os;                 // bound by log_bind
    const timespec* start_time; // the program's start: each stamp counts from it
    int log_fd;                 // negative: logging off (-1 never opened or closed at exit, -2 at the size limit)
    int32_t log_bytes;          // bytes written to the file so far
    int32_t log_synced_bytes;   // log_bytes at the last fsync
    bool reserve_reached;       // the other records stopped at the reserve (LOGR,RESERVE written)
    // Writes that failed (a full device, an I/O error) since the last one that worked:
    // each later record tries again, and the first that goes through is preceded by one
    // LOGR,LOST record with the count and the first failure's error.
    int32_t lost_records;
    int lost_error;             // errno of the first failed write of the run of losses
    // What a short write left of its line: it goes first when writing works again.
    std::array<char, 160> line_rest;
    int line_rest_length;
    std::array<char, 512> record_text;
    std::array<flood_counter, flood_kinds> floods;
    uint32_t floods_quiet;      // bit per kind: a record of it went out less than a second ago
};

inline constexpr int log_line_text_max = 128;       // record text beyond this is cut
inline constexpr int32_t log_size_limit = 4194304;  // 4 MiB, then logging stops for good
// The last 256 KiB are kept for the records of the flight and the failsafe.
inline constexpr int32_t log_reserve_bytes = 262144;
inline constexpr int32_t log_reserve_start = log_size_limit - log_reserve_bytes;
inline constexpr int32_t log_sync_threshold = 1024;
