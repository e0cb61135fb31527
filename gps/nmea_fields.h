// Readers for single NMEA fields that must be consumed whole: numbers, the time of day and
// angles.
#pragma once

// A decimal integer (as strtol reads one in base 10) that consumes the whole field; an empty field
// reads as 0. False for trailing characters or a value outside int.
bool read_whole_int(const char* field, int& value);

// A decimal floating-point number (as strtod reads one) that consumes the whole field; an empty field
// reads as 0.0. False for trailing characters.
bool read_whole_double(const char* field, double& value);

// hhmmss[.sss] -> milliseconds since midnight, or -1. Hours up to 29 are accepted.
int parse_nmea_time(const char* text);

// dddmm.mmmm -> the angle in units of 1e-7 degree, or -1 when the text has no '.', holds
// anything but digits and the point, has minutes of 60 or more or lies beyond 180
// degrees. Minute digits beyond the seventh after the point are ignored; the fraction
// is truncated.
int parse_nmea_angle(const char* text);
