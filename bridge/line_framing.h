// The terminal side of the RC bridge: reading, cutting the input into lines and
// handing each line to the handler the program gives.
#pragma once

#include <cstddef>
#include <cstdint>

struct bridge_state;
struct log_state;
struct os_api;

// Takes each complete line of a read, NUL-terminated and writable (a handler may split
// it in place), before the next line of the read is framed.
struct line_handler {
    void (*handle)(void* context, char* line);
    void* context;
};

// Reads the terminal once (called when it is readable) and hands the lines read to the
// handler, in order, after the read's LINK,1 record when it is the first sign of life.
// End of file or a read error marks the bridge hung up, with one LINK,HUP record;
// the loop then takes the terminal out of its read set.
void bridge_receive(bridge_state& bridge, os_api& os, log_state& log, int tty_fd, uint32_t now_ms,
                    line_handler handler);
// Writes bytes to the bridge; nothing goes to a closed or hung-up terminal.
void bridge_write(const bridge_state& bridge, os_api& os, int tty_fd, const char* bytes, size_t n);
// Records a line from the bridge as it came: the line is data, never a format.
void log_line_as_received(log_state& log, const char* line);
