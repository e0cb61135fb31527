// The process frame's part of the state record: command line, start time, flight
// firmware version, terminal, and the event loop's clock and descriptor set.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <termios.h>

#include "base/fdset.h"
#include "base/os.h"
#include "limits/limits_state.h"
#include "programs/stop_request.h"

struct frame_state {
    int log_number;      // -l value, 0 when absent
    bool wired_mode;     // -w: drop all Wi-Fi input instead of redirecting it
    limit_words limit_options;  // -b, -f, -a as given
    bool mavlink_link;   // -m: speak MAVLink 2 on the MAVLink port (pilot only)
    std::array<char, 112> option_fault;  // why the command line is refused, "" when it is not
    timespec start_time; // monotonic clock at start; clock_ms counts from it
    std::array<char, 16> firmware_version_text;  // first line of the version file, NUL-terminated
    bool fw2;            // flight firmware major version is 2 or more
    int tty_fd;          // the RC bridge's terminal; -1 after the exit handler
    termios saved_termios;  // as found at start-up, given back at exit
    termios line_termios;   // as applied while the program runs

    uint32_t now_ms;     // clock_ms at loop start and after every wait
    fd_watch fds;        // descriptors the wait watches
    bool navdata_read;   // an accepted navdata datagram was read in the previous pass
    int stop_fd;         // read end of the stop signals' self-pipe, in fds
    stop_request_state stop;  // a stop request in flight
};
