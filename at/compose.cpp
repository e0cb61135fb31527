// Composes numbered AT commands into the outgoing buffer, with CONFIG_IDS placed in
// front of every CONFIG.
#include "at/compose.h"

#include <cstring>
#include <string_view>

#include "at/at_state.h"
#include "base/text_format.h"

namespace {

// Formats one piece ("NAME=,args") as complete command text into out; returns the
// length, or -1 when the piece is dropped or does not fit. *numbers tells how many
// sequence numbers the text uses.
int format_piece(std::string_view piece, uint32_t sequence, char* out, int cap, int* numbers) {
    size_t eq = piece.find('=');
    // Views are cut with remove_prefix and the (pointer, length) form: substr's range
    // check would link the C++ runtime's exception code into the vehicle's program.
    std::string_view name = eq == std::string_view::npos ? piece : std::string_view(piece.data(), eq + 1);
    if (name.size() < 2) return -1;
    std::string_view rest = piece;
    rest.remove_prefix(name.size());
    size_t comma = rest.find(',');
    if (comma == std::string_view::npos) rest = {};
    else rest.remove_prefix(comma);

    text_out t = text_out_over(std::span<char>(out, static_cast<size_t>(cap)));
    text_put(t, "AT*");
    if (name.size() == 7 && name[0] == 'C' && name[2] == 'N') {
        // "CONFIG=" becomes a whole CONFIG_IDS command followed by the CONFIG command:
        // AT*CONFIG_IDS=n,"session","profile","application"\rAT*CONFIG=n+1
        text_put(t, std::string_view(name.data(), 6));
        text_put(t, "_IDS=");
        text_put_uint(t, sequence + 1);
        for (const char* id : {config_session_id, config_profile_id, config_application_id}) {
            text_put(t, ",\"");
            text_put(t, id);
            text_put(t, '"');
        }
        text_put(t, "\rAT*CONFIG=");
        text_put_uint(t, sequence + 2);
        *numbers = 2;
    } else {
        text_put(t, name);
        text_put_uint(t, sequence + 1);
        *numbers = 1;
    }
    text_put(t, rest);
    text_put(t, '\r');
    int n = text_length(t);
    return n >= cap ? -1 : n;
}

}  // namespace

void compose_command(at_state& at, const char* text, command_room room) {
    int limit = room == command_room::piloting ? command_buffer_size
                                               : command_buffer_size - command_piloting_reserve;
    std::string_view all(text);
    while (!all.empty()) {
        size_t cr = all.find('\r');
        std::string_view piece(all.data(), cr == std::string_view::npos ? all.size() : cr);
        if (cr == std::string_view::npos) all = {};
        else all.remove_prefix(cr + 1);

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
    text_format(text, sizeof text, "LED=,%d,%d,%d", animation, static_cast<int>(frequency_bits), duration);
    compose_command(at, text);
}

void compose_restart_numbering(at_state& at) { at.command_sequence = 0; }

std::span<const char> compose_take(at_state& at) {
    std::span<const char> commands(at.command_buffer.data(), static_cast<size_t>(at.command_length));
    at.command_length = 0;
    return commands;
}
