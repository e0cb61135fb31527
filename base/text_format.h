// The formatting helper behind every command text and record: a printf-style format
// rendered with std::to_chars (integers), exact integer arithmetic (%f) and plain
// copies into a fixed buffer, byte for byte what snprintf writes for the same format,
// without the C library's printf machinery.
//
// Conversions handled here: %d %i %u %x %X %c %s %f and %%, with the flags '-' and '0',
// a width and a precision (digits or '*'). Anything else (other flags, length
// modifiers, other conversions, an infinite or NaN %f, a %f precision above 60) is
// handed to vsnprintf whole, so a format outside the set still comes out right, only
// slower.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <span>
#include <string_view>

// An output buffer being filled: the text always ends with a NUL within the buffer;
// `length` counts every byte the text needed, so length >= buffer.size() means cut.
struct text_out {
    std::span<char> buffer;
    size_t length = 0;
};

text_out text_out_over(std::span<char> buffer);
void text_put(text_out& out, char c);
void text_put(text_out& out, std::string_view text);
void text_put_int(text_out& out, long long value);
void text_put_uint(text_out& out, unsigned long long value);
// As snprintf returns: the length the whole text needs.
int text_length(const text_out& out);

// snprintf's contract: writes at most size bytes including the NUL and returns the
// length the whole text needs (negative only for a format vsnprintf refuses).
int text_format(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int text_vformat(char* out, size_t size, const char* format, va_list args);
