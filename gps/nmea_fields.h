// Readers for single NMEA fields that must be consumed whole. parse_nmea_time and
// parse_nmea_angle are declared in gps/nmea.h.
#pragma once

// A decimal integer (as strtol reads one in base 10) that consumes the whole field; an empty field
// reads as 0. False for trailing characters or a value outside int.
bool read_whole_int(const char* field, int& value);

// A decimal floating-point number (as strtod reads one) that consumes the whole field; an empty field
// reads as 0.0. False for trailing characters.
bool read_whole_double(const char* field, double& value);
