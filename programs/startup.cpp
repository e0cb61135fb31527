// Start-up: command line, event log, flight firmware version gate, terminal, then the
// network preparation and the event loop. Nothing outside the process is touched
// before the exit handler is armed.
#include "programs/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#include "base/fdset.h"
#include "limits/limits.h"
#include "log/log.h"
#include "net/endpoints.h"
#include "net/firewall.h"
#include "net/quiet_check.h"
#include "net/sockets.h"
#include "programs/command_line.h"
#include "programs/long_options.h"
#include "programs/loop.h"
#include "programs/program_variant.h"
#include "programs/refusal.h"
#include "programs/state.h"

// Five files in turn; the remainder keeps the sign, so -3 writes P-3.txt.
void open_event_log(program_state& s) {
    char path[64];
    snprintf(path, sizeof path, "/data/video/P%d.txt", s.frame.log_number % 5);
    log_open(s.log, path);
}

// The flight firmware must be 1.7 or later; 2.x and up is the second generation.
// A refusal writes its reason: too old when the text gives a version below 1.7,
// unreadable when it does not give a major and, for 1, a minor number.
int firmware_version_gate(program_state& s) {
    int fd = s.os->open_file("/update/version.txt", O_RDONLY, 0);
    if (fd <= 0) return 0;
    auto& text = s.frame.firmware_version_text;
    s.os->read_fd(fd, text.data(), text.size() - 1);
    s.os->close_fd(fd);
    for (char& c : text) {
        if (c == '\0') break;
        if (c == '\r' || c == '\n') c = '\0';
    }
    log_format(s.log, "DFMW,%s", text.data());

    char* after = nullptr;
    long major = strtol(text.data(), &after, 10);
    bool has_major = after != text.data();
    if (major > 1) {
        s.frame.fw2 = true;
        return 0;
    }
    if (major == 1 && *after == '.' && strtol(after + 1, nullptr, 10) >= 7) return 0;
    bool has_minor = *after == '.' && after[1] >= '0' && after[1] <= '9';
    bool readable = has_major && (major < 1 || has_minor);
    return refuse_start(s, readable ? refusal_cause::firmware_old : refusal_cause::firmware_text, -1,
                        text.data(), 0);
}

// Line mode for the RC bridge: whole lines, no echo, no signal characters, no CR/LF
// translation or flow control; breaks, bad bytes and the eighth bit are dropped.
int terminal_line_mode(program_state& s) {
    frame_state& frame = s.frame;
    frame.tty_fd = s.os->open_file("/dev/tty", O_RDWR, 0);
    if (frame.tty_fd < 0) return errno;
    if (s.os->tc_get(frame.tty_fd, &frame.saved_termios) != 0) return errno;
    frame.line_termios = frame.saved_termios;
    frame.line_termios.c_iflag = IGNBRK | IGNPAR | ISTRIP;
    frame.line_termios.c_lflag = ICANON;
    if (s.os->tc_set(frame.tty_fd, TCSANOW, &frame.line_termios) != 0) return errno;
    fd_register(frame.fds, frame.tty_fd);
    return 0;
}

int program_main(program_state& s, os_api& os, int argc, char** argv, void (*exit_hook)()) {
    state_reset(s, os);
    if (int answered = answer_long_option(s, argc, argv); answered != long_option_none) return answered;
    if (os.clock_monotonic(&s.frame.start_time) != 0) return errno;
    scan_command_line(s.frame, argc, argv);
    open_event_log(s);
    log_format(s.log, "BOOT,\"%s\",%d", version_text, s.frame.log_number);
    log_set_reserve_aside(s.log);
    if (s.frame.option_fault[0] != '\0')
        return refuse_start(s, refusal_cause::command_line, -1, s.frame.option_fault.data(), 0);
    if (char complaint[112]; limits_start(s.limits, s.log, s.frame.limit_options, complaint) != 0)
        return refuse_start(s, refusal_cause::limit_option, -1, complaint, 0);
    if (firmware_version_gate(s) != 0) return -1;
    build_firmware_endpoints(s.net);
    if (int err = terminal_line_mode(s); err != 0)
        return refuse_start(s, refusal_cause::terminal, err, nullptr, err);
    os.register_atexit(exit_hook);
    // From here on every return runs the exit handler, which writes EXIT after the
    // refusal's record; SIGTERM and SIGINT end the loop so that it runs then too.
    s.frame.stop_fd = fd_register(s.frame.fds, os.catch_stop_signals());
    if (s.frame.stop_fd < 0) return errno;
    if (check_at_port_quiet(os) != 0) return refuse_start(s, refusal_cause::quiet_check, -1, nullptr, 0);
    flush_firewall_rules(os);
    block_listening_ports(os, s.log);
    if (int err = create_program_sockets(os, s.frame.fds, s.net); err != 0)
        return refuse_start(s, refusal_cause::socket, err, nullptr, err);
    if (int err = install_redirection(os, s.log, s.net, s.frame.wired_mode); err != 0)  // or the -w drop rule
        return refuse_start(s, refusal_cause::redirect_rule, err, nullptr, err);

    return event_loop(s);
}
