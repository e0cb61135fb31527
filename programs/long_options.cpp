// --help, --version and --check-options. Nothing else happens on the way: no log file,
// no terminal, no firewall.
#include "programs/long_options.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "base/os.h"
#include "limits/limits.h"
#include "programs/command_line.h"
#include "programs/program_variant.h"
#include "programs/state.h"

namespace {

int print(os_api& os, int fd, const char* text, size_t length) {
    errno = 0;
    while (length > 0) {
        ssize_t n = os.write_fd(fd, text, length);
        if (n <= 0) return errno != 0 ? errno : EIO;
        text += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

int print_usage(os_api& os) {
    char text[2048];
    int n = usage_text(text);
    if (n < 0) return EIO;
    return print(os, 1, text, static_cast<size_t>(n));
}

int print_version(os_api& os) {
    char text[64];
    int n = snprintf(text, sizeof text, "%s\n", version_text);
    return print(os, 1, text, static_cast<size_t>(n));
}

// The start-up's own checks of the words, in its order, with the log still closed: the
// scan's faults, then the limits' values. Also on the bridge's terminal the answer is
// written, since only a person or an installer asks.
int check_options(program_state& s, int argc, char** argv) {
    scan_command_line(s.frame, argc, argv);
    char complaint[112] = "";
    const char* fault = s.frame.option_fault.data();
    if (fault[0] == '\0' && limits_start(s.limits, s.log, s.frame.limit_options, complaint) != 0) fault = complaint;
    char line[160];
    if (fault[0] == '\0') {
        int n = snprintf(line, sizeof line, "%s: options accepted\n", program_name);
        return print(*s.os, 1, line, static_cast<size_t>(n)) == 0 ? 0 : -1;
    }
    int n = snprintf(line, sizeof line, "%s: options refused: %s\n", program_name, fault);
    print(*s.os, 2, line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
    return -1;
}

}  // namespace

int answer_long_option(program_state& s, int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        std::string_view word(argv[i]);
        if (word == "--help") return print_usage(*s.os);
        if (word == "--version") return print_version(*s.os);
        if (word == "--check-options") return check_options(s, argc, argv);
    }
    return long_option_none;
}
