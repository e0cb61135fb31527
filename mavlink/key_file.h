// Loading the link's signing key from its file, and the check of a root-only file.
#pragma once

#include "base/os.h"
#include "log/log_state.h"
#include "mavlink/mavlink_state.h"

inline constexpr char mavlink_key_path[] = "/data/mavlink.key";

// Why an open file is not one that only root can read or write (READ, TYPE, OWNER,
// MODE), or nullptr when it is.
const char* root_only_refusal(os_api& os, int fd);

// Reads the key into the link's state, or leaves the link without one (every command is
// then denied); logs MKEY with the outcome, never with key bytes.
void load_signing_key(mavlink_state& m, os_api& os, log_state& log);
