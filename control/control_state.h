// The part of the state record that belongs to the control-port relay and the stored
// configuration text: the program's own control connection to the flight firmware and
// the request open on it, the client's control connection, the firmware's two control
// answers as served to the client, and the scratch room the custom configuration files
// are read into.
#pragma once

#include <array>

#include "net/net_state.h"

inline constexpr int config_text_capacity = 7168;
inline constexpr int custom_list_capacity = 1024;
inline constexpr int custom_file_max_bytes = 32768;

// The CTRL mode of the request whose answer the relay awaits; its number is the mode.
enum class control_mode : int {
    none = 0,
    config_text = 4,  // the configuration text
    custom_list = 6,  // the custom configuration list
};

struct control_state {
    socket_record firmware_control_connection;  // opened and closed by the handshake's CTRL entries
    socket_record client_control_connection;    // the one client connection held
    control_mode control_request;  // the handshake opens it, the answer's end closes it
    bool control_answer_cut;       // the connection ended mid-answer: the request failed
    // Lines separated by LF and one final NUL, which the count includes; 0 when empty.
    std::array<char, config_text_capacity> stored_config_text;
    int config_text_count;
    // The custom configuration list as received, its final NUL counted.
    std::array<char, custom_list_capacity> stored_custom_list;
    int custom_list_count;
    // A custom configuration file as read, with room for a terminator.
    std::array<char, custom_file_max_bytes + 1> file_text;
};
