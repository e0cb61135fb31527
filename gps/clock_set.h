// Setting the system clock once per run from a GPS date and time.
#pragma once

struct gps_state;
struct log_state;
struct os_api;

// RMC date values yymmdd accepted for the clock: years 2014 to 2099.
inline constexpr int clock_date_lowest = 140000;
inline constexpr int clock_date_highest = 991231;

// Sets the clock from date (yyyymmdd, already checked to lie within the range above plus
// 20 000 000) and the time of day in ms, only while the NMEA source is in use and the clock
// has not been set in this run. Records DATE with the command and "ok" or the error text.
void clock_set_once(gps_state& gps, os_api& os, log_state& log, int date, int time_ms);
