// Start-up refusals: one record with the reason, and the same reason on standard
// error unless that is the RC bridge's terminal.
#include "programs/refusal.h"

#include <cstdio>
#include <cstring>

#include "log/log.h"
#include "programs/program_variant.h"
#include "programs/state.h"

namespace {

struct cause_text {
    refusal_cause cause;
    const char* code;
    const char* reason;  // a format; %s is the detail or the error text
};

constexpr cause_text causes[] = {
    {refusal_cause::firmware_old, "FW_OLD", "flight firmware %s is older than 1.7"},
    {refusal_cause::firmware_text, "FW_TEXT", "no version number in /update/version.txt: \"%s\""},
    {refusal_cause::terminal, "TTY", "the RC bridge's terminal /dev/tty is unusable: %s"},
    {refusal_cause::quiet_check, "QUIET",
     "a client is already sending to UDP 5556, or the kernel log could not be read"},
    {refusal_cause::socket, "SOCKET", "a socket of the program could not be made: %s"},
    {refusal_cause::redirect_rule, "RULE", "a firewall redirection rule failed: %s"},
    {refusal_cause::limit_option, "LIMIT", "%s"},
    {refusal_cause::command_line, "OPTION", "%s"},
};

const cause_text& text_of(refusal_cause cause) {
    for (const cause_text& c : causes)
        if (c.cause == cause) return c;
    return causes[0];
}

// The version text comes from a file: anything that does not print becomes '?', so
// that neither the log nor a terminal reading standard error gets control bytes.
void make_printable(char* text) {
    for (; *text; text++)
        if (static_cast<unsigned char>(*text) < 0x20 || static_cast<unsigned char>(*text) >= 0x7f) *text = '?';
}

}  // namespace

int refuse_start(program_state& s, refusal_cause cause, int status, const char* detail, int error) {
    const cause_text& c = text_of(cause);
    const char* filler = detail != nullptr ? detail : error != 0 ? strerror(error) : "";
    char reason[112];  // the record is cut at 128 bytes: tag, cause and quotes fit beside it
    snprintf(reason, sizeof reason, c.reason, filler);  // the formats are the table's literals
    make_printable(reason);
    log_format(s.log, "STOP,%s,\"%s\"", c.code, reason);

    // Standard error may be the bridge's terminal when the program was started on it
    // without redirection: the bridge reads lines as commands, so it gets nothing.
    if (s.os->tc_session(2) >= 0) return status;
    char line[160];
    int n = snprintf(line, sizeof line, "%s: not started: %s\n", program_name, reason);
    if (n > 0) s.os->write_fd(2, line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
    return status;
}
