// The part of the state record that belongs to the control-port relay and the stored
// configuration text: the flight firmware's two control answers as served to the
// client, and the scratch room the custom configuration files are read into.
#pragma once

#include <array>

inline constexpr int config_text_capacity = 7168;
inline constexpr int custom_list_capacity = 1024;
inline constexpr int custom_file_max_bytes = 32768;

struct control_state {
    // Lines separated by LF and one final NUL, which the count includes; 0 when empty.
    std::array<char, config_text_capacity> stored_config_text;
    int config_text_count;
    // The custom configuration list as received, its final NUL counted.
    std::array<char, custom_list_capacity> stored_custom_list;
    int custom_list_count;
    // A custom configuration file as read, with room for a terminator.
    std::array<char, custom_file_max_bytes + 1> file_text;
};
