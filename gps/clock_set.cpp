// The one-time clock setting through the shell. The command text is built only from the
// digits of a checked date and a checked time of day, never from sentence text.
#include "gps/clock_set.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/os.h"
#include "gps/gps_state.h"
#include "log/log.h"

// date -s 2014.07.20-12:34:56
static bool compose_date_command(char (&command)[64], int date, int time_ms) {
    char digits[16];
    if (snprintf(digits, sizeof digits, "%8d", date) != 8) return false;
    // Rounded to the nearest second; hours are not reduced modulo 24 (235959.6 gives 24:00:00).
    int seconds = (time_ms + 500) / 1000;
    int n = snprintf(command, sizeof command, "date -s %.4s.%.2s.%.2s-%02d:%02d:%02d", digits, digits + 4,
                     digits + 6, seconds / 3600, (seconds / 60) % 60, seconds % 60);
    return n > 0 && n < static_cast<int>(sizeof command);
}

// Whatever the outcome, the clock is not tried again during the run; the exit status of
// the command is not examined, only whether the shell could be started.
void clock_set_once(gps_state& gps, os_api& os, log_state& log, int date, int time_ms) {
    if (!gps.nmea_in_use || gps.clock_set_date != 0) return;
    gps.clock_set_date = date;
    char command[64];
    if (!compose_date_command(command, date, time_ms)) return;
    errno = 0;
    int result = os.shell(command);
    const char* outcome = result < 0 ? strerror(errno) : "ok";
    log_format(log, "DATE,\"%s\",\"%s\"", command, outcome);
}
