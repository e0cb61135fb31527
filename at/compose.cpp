// Composes numbered AT commands into the outgoing buffer, with CONFIG_IDS placed in
// front of every CONFIG.
#include "at/compose.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "at/at_state.h"

namespace {

// Formats one piece ("NAME=,args") as complete command text into out; returns the
// length, or -1 when the piece is dropped or does not fit. *numbers tells how many
// sequence numbers the text uses.
int format_piece(std::string_view piece, uint32_t sequence, char* out, int cap, int* numbers) {
    size_t eq = piece.find('=');
    std::string_view name = eq == std::string_view::npos ? piece : piece.substr(0, eq + 1);
    if (name.size() < 2) return -1;
    std::string_view rest = piece.substr(name.size());
    size_t comma = rest.find(',');
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma);

    int n;
    if (name.size() == 7 && name[0] == 'C' && name[2] == 'N') {
        // "CONFIG=" becomes a whole CONFIG_IDS command followed by the CONFIG command.
        n = snprintf(out, static_cast<size_t>(cap), "AT*%.*s_IDS=%u,\"%s\",\"%s\",\"%s\"\rAT*CONFIG=%u%.*s\r",
                     6, name.data(), sequence + 1, config_session_id, config_profile_id,
                     config_application_id, sequence + 2, static_cast<int>(rest.size()), rest.data());
        *numbers = 2;
    } else {
        n = snprintf(out, static_cast<size_t>(cap), "AT*%.*s%u%.*s\r", static_cast<int>(name.size()),
                     name.data(), sequence + 1, static_cast<int>(rest.size()), rest.data());
        *numbers = 1;
    }
    return n < 0 || n >= cap ? -1 : n;
}

}  // namespace

void compose_command(at_state& at, const char* text, command_room room) {
    int limit = room == command_room::piloting ? command_buffer_size
                                               : command_buffer_size - command_piloting_reserve;
    std::string_view all(text);
    while (!all.empty()) {
        size_t cr = all.find('\r');
        std::string_view piece = all.substr(0, cr);
        all = cr == std::string_view::npos ? std::string_view{} : all.substr(cr + 1);

        char command[command_buffer_size + 1];
        int numbers = 0;
        int n = format_piece(piece, at.command_sequence, command, sizeof command, &numbers);
        if (n < 0 || at.command_length + n > limit) continue;
        std::memcpy(at.command_buffer.data() + at.command_length, command, static_cast<size_t>(n));
        at.command_length += n;
        at.command_sequence += static_cast<uint32_t>(numbers);
    }
}

void compose_led(at_state& at, int animation, uint32_t frequency_bits, int duration) {
    char text[64];
    snprintf(text, sizeof text, "LED=,%d,%d,%d", animation, static_cast<int>(frequency_bits), duration);
    compose_command(at, text);
}
