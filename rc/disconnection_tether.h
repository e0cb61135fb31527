// The disconnection procedure's steps in tether (rc/disconnection_tether.cpp).
#pragma once

#include <cstdint>

#include "rc/disconnection.h"

// One pass of the steps while the procedure is active; rc_link is the bridge's (-1
// once the link is lost).
void disc_tether_step(rc_state& rc, log_state& log, uint32_t now_ms, int rc_link);
