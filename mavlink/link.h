// The link's datagrams: sending one message to a peer, and the ground station's presence.
#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <span>

#include "mavlink/messages.h"

struct program_state;

// Frames, signs (with a key) and sends one message; a send that would block is dropped.
void link_send(program_state& s, message_id id, std::span<const uint8_t> payload, const sockaddr_in& to);
// The ground station is whoever sent the latest valid frame; with a key, an unsigned
// sender cannot take over from a station that signs.
void gcs_heard(program_state& s, const sockaddr_in& from, bool trusted);
// Five seconds without a valid frame: the ground station is gone.
void gcs_presence_step(program_state& s);
