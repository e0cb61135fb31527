// The client command filter: reads the client's AT datagrams, which are never passed
// on, and acts on four commands only. REF and COMWDG shape the state-word bits the
// client is shown (proxy_flags), CTRL is answered from the stored control answers,
// and CONFIG updates the stored configuration text and queues the keys the flight
// firmware may see. Also notices when the client starts sending and falls silent.
#pragma once

#include <cstdint>

struct program_state;

inline constexpr uint32_t proxy_takeoff_bit = 0x20;      // the client's REF asks to fly
inline constexpr uint32_t proxy_busy_bit = 0x40;         // a CONFIG awaits the client's CTRL mode 5
inline constexpr uint32_t proxy_idle_bit = 0x40000000;   // the client fell silent; COMWDG clears it
inline constexpr uint32_t client_idle_limit_ms = 29999;  // 30 s of silence or more: idle

// The AT socket is readable: one datagram of at most 1024 bytes.
void filter_client_commands(program_state& s);
// Once per loop pass.
void check_client_idle(program_state& s);
