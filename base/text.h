// The byte-string helpers behind every parser: exact equality, prefix match, bounded
// copy and the in-place field splitter shared by AT commands, RX lines and NMEA.
#pragma once

#include <span>

int text_equals(const char* a, const char* b);
// The position just after prefix when text begins with it, else null.
const char* text_after_prefix(const char* prefix, const char* text);
char* text_after_prefix(const char* prefix, char* text);
// Copies at most n bytes, stopping after the NUL; returns the copied NUL's position,
// or dst + n (with no terminator written) when the source was longer.
char* text_copy_bounded(const char* src, char* dst, int n);
// Splits text in place into at most fields.size() fields (at least 2) and returns
// the count: the name runs to the first '=' or ',', then commas outside double
// quotes separate fields, the last field keeps the rest; one pair of enclosing
// quotes is stripped from each field.
int split_fields(char* text, std::span<char*> fields);
// A word of the command line as a message or a record shows it: cut to fit out, and
// with '?' for anything that does not print and for the quote that would end a
// record's quoted text.
void printable_word(const char* word, std::span<char> out);

// Numbers read as strtol (base 10) and strtod read them in the "C" locale: leading
// white space, one optional sign, then the number. text_to_long never consults a
// locale; text_to_double reads plain short decimals itself and hands the rest to
// strtod, which this program (never setting a locale) runs in the "C" locale. Each
// returns the position after what it read, or text itself when there is no number
// (value 0). text_to_long clamps a value beyond long and says so; text_to_double gives
// an infinity or zero for one beyond double, and also reads "inf", "nan" and 0x hex.
const char* text_to_long(const char* text, long& value, bool& out_of_range);
const char* text_to_double(const char* text, double& value);
