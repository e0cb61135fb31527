// The configuration queue: key/value entries waiting to be sent to the flight
// firmware one at a time by the configuration handshake. A ring of 32 slots that
// holds at most 31 entries (head == tail means empty); a full ring refuses entries.
#pragma once

#include <array>

inline constexpr int config_queue_slots = 32;
inline constexpr int config_key_max = 31;    // bytes of key text, a NUL follows
inline constexpr int config_value_max = 39;  // bytes of value text, a NUL follows

struct config_entry {
    std::array<char, config_key_max + 1> key;
    std::array<char, config_value_max + 1> value;
};

struct config_queue {
    std::array<config_entry, config_queue_slots> slots;
    int head;  // oldest pending entry
    int tail;  // next free slot
};

// Queues key and value, each cut to its room. Returns 0, or -1 when the queue is full
// and the entry was not queued.
int config_queue_push(config_queue& q, const char* key, const char* value);
// The oldest pending entry, or null when the queue is empty.
const config_entry* config_queue_head(const config_queue& q);
// Drops the oldest pending entry, if any. Returns 0.
int config_queue_pop(config_queue& q);
