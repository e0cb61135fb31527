// An NMEA sentence line checked and split into its fields.
#pragma once

#include <array>
#include <cstddef>

inline constexpr size_t nmea_line_max = 127;

struct nmea_sentence {
    std::array<char, 128> body;  // the sentence from its type up to the '*'
    std::array<char*, 32> field;  // field[0] is the type ("GGA"), pointing into body
    int count;
};

// A line of at most nmea_line_max characters whose second character is 'G' and whose two
// hex digits after the first '*' are the XOR of every character between '$' and '*':
// the characters after "$G?" up to the '*' are copied into out and split at the commas.
// False for any other line (out is then not to be read).
bool nmea_sentence_split(const char* line, size_t length, nmea_sentence& out);
