// The client command filter: reads the client's AT datagrams, which are never passed
// on, and acts on four commands only. REF and COMWDG shape the state-word bits the
// client is shown (proxy_flags), CTRL is answered from the stored control answers,
// and CONFIG updates the stored configuration text and queues the keys the flight
// firmware may see. Also notices when the client starts sending and falls silent.
#pragma once

#include <cstdint>

struct at_state;
struct client_state;
struct control_state;
struct log_state;
struct os_api;
struct rc_state;

inline constexpr uint32_t proxy_takeoff_bit = 0x20;      // the client's REF asks to fly
inline constexpr uint32_t proxy_busy_bit = 0x40;         // a CONFIG awaits the client's CTRL mode 5
inline constexpr uint32_t proxy_idle_bit = 0x40000000;   // the client fell silent; COMWDG clears it
inline constexpr uint32_t client_idle_limit_ms = 29999;  // 30 s of silence or more: idle

// Takes a flying camera key (control:flying_camera_<rest> = value) on.
using camera_key_handler = void (*)(void* context, const char* rest, const char* value);

// The filter's own state and the owners that the client's commands go to.
struct client_parts {
    client_state& client;
    at_state& at;            // the configuration queue
    control_state& control;  // the stored answers, the custom files, the client's connection
    rc_state& rc;            // the video channel, recording to USB
    os_api& os;
    log_state& log;
    // The flying camera keys are the program level's: pilot's autopilot makes a
    // waypoint from them, tether drops them. The filter only hands them on.
    camera_key_handler camera_key;
    void* camera_context;
};

// The AT socket is readable: one datagram of at most 1024 bytes.
void filter_client_commands(const client_parts& p, int at_fd, uint32_t now_ms);
// Once per loop pass.
void check_client_idle(client_state& client, log_state& log, uint32_t now_ms);
