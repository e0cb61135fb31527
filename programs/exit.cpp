// The exit handler: runs once at process exit, after start-up armed it, and gives
// back what start-up took: the firewall, the sockets, the terminal and the log.
#include <termios.h>

#include "base/fdset.h"
#include "log/log.h"
#include "net/firewall.h"
#include "programs/program_variant.h"
#include "programs/startup.h"
#include "programs/state.h"

static void close_if_open(program_state& s, socket_record& socket) {
    if (socket.fd > 0) socket.fd = fd_close(*s.os, s.frame.fds, socket.fd);
}

void exit_handler(program_state& s) {
    log_format(s.log, "EXIT,\"%s\"", version_text);
    flush_firewall_rules(*s.os);

    close_if_open(s, s.net.at_socket);
    close_if_open(s, s.net.navdata_request_socket);
    close_if_open(s, s.net.navdata_socket);
    close_if_open(s, s.control.firmware_control_connection);
    close_if_open(s, s.net.control_listener);
    close_if_open(s, s.control.client_control_connection);
    // The MAVLink socket is left to the end of the process.

    if (s.frame.tty_fd > 0) {
        int fd = s.frame.tty_fd;
        s.frame.tty_fd = -1;
        const char goodbye = 0x04;  // tells the RC bridge that the program is gone
        if (!s.bridge.bridge_hung_up) s.os->write_fd(fd, &goodbye, 1);
        s.os->tc_set(fd, TCSADRAIN, &s.frame.saved_termios);
        fd_close(*s.os, s.frame.fds, fd);
    }

    hook_exit(s);
    log_close(s.log);
}
