// The newest accepted signing timestamp, kept across runs in a file that only root may
// read or write, so that a frame captured in an earlier run is refused in a later one.
#pragma once

#include <cstdint>

#include "base/os.h"
#include "log/log_state.h"

inline constexpr char mavlink_timestamp_path[] = "/data/mavlink.timestamp";
inline constexpr char mavlink_timestamp_new_path[] = "/data/mavlink.timestamp.new";

// The stored timestamp, 0 without a usable file; logs MTSF with the outcome.
uint64_t timestamp_file_load(os_api& os, log_state& log);
// Writes the timestamp to a new file and renames it over the old one, so that a crash
// leaves either the old or the new value. nullptr when written, else why not.
const char* timestamp_file_save(os_api& os, uint64_t timestamp);
