// The outgoing command composer: numbers each command from one running counter and
// appends it to the buffer that the loop sends once per pass.
#pragma once

#include <cstdint>
#include <span>

struct at_state;

// Room a command may use. Commands from handlers (RC lines, configuration) share the
// buffer only up to a mark, so that a burst of them cannot crowd out the piloting
// commands composed later in the same pass, which may use the whole buffer.
enum class command_room { shared, piloting };

inline constexpr int command_buffer_size = 512;
inline constexpr int command_piloting_reserve = 160;

// Appends the CR-separated commands of text ("REF=,%u" formatted, "PMODE=,2\rMISC=,...").
// A command that does not fit is dropped whole and takes no sequence number.
void compose_command(at_state& at, const char* text, command_room room = command_room::shared);
void compose_led(at_state& at, int animation, uint32_t frequency_bits, int duration);
// The commands composed so far, for the loop to send, and an empty buffer: the bytes
// stay readable until the next command is composed.
std::span<const char> compose_take(at_state& at);
// The flight firmware's watchdog was answered: the next command is numbered 1 again.
void compose_restart_numbering(at_state& at);

inline constexpr uint32_t led_frequency_5 = 0x40a00000;   // 5.0f
inline constexpr uint32_t led_frequency_10 = 0x41200000;  // 10.0f
inline constexpr uint32_t led_frequency_1 = 0x3f800000;   // 1.0f
