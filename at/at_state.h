// The AT command channel's part of the state record: the outgoing command buffer
// and its running sequence number.
#pragma once

#include <array>
#include <cstdint>

struct at_state {
    std::array<char, 512> command_buffer;  // not NUL-terminated; command_length rules
    int command_length;
    uint32_t command_sequence;  // the last number given out
};

// Sent in the clear in every CONFIG_IDS command and in the start-up configuration.
inline constexpr char config_session_id[] = "00000001";
inline constexpr char config_profile_id[] = "6fb0c592";
inline constexpr char config_application_id[] = "078222bc";
