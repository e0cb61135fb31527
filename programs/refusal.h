// Start-up refusals: why the program would not start, written as the last record
// before it ends and as one line on standard error for whoever started it by hand.
#pragma once

struct program_state;

// The causes, as the record names them.
enum class refusal_cause {
    firmware_old,   // FW_OLD: the flight firmware is older than 1.7
    firmware_text,  // FW_TEXT: the version file holds no version number we can read
    terminal,       // TTY: the RC bridge's terminal cannot be opened, read or set
    quiet_check,    // QUIET: a client is already sending, or the kernel log is unreadable
    socket,         // SOCKET: one of the program's sockets cannot be made
    redirect_rule,  // RULE: a firewall redirection rule failed
    limit_option,   // LIMIT: a safety limit's option (-b, -f, -a) has a value out of range
    command_line,   // OPTION: a word of the command line is no option, nor an option's value
};

// Logs "STOP,<cause>,"<reason>"" and writes "<program>: not started: <reason>" to
// standard error, except when standard error is the RC bridge's own terminal, which
// must never get text. detail is the version text for the firmware causes and is
// the limit's complaint for LIMIT, the fault for OPTION and unused otherwise; error is the error number behind the refusal, 0 for none.
// Returns status, so that a caller can write: return refuse_start(s, cause, -1, ...).
int refuse_start(program_state& s, refusal_cause cause, int status, const char* detail, int error);
