// --help and --version. Nothing else happens on the way: no log file, no terminal,
// no firewall, so either can be asked on a vehicle that is flying with another run.
#include "programs/long_options.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "base/os.h"
#include "programs/program_variant.h"

namespace {

int print(os_api& os, const char* text, size_t length) {
    errno = 0;
    while (length > 0) {
        ssize_t n = os.write_fd(1, text, length);
        if (n <= 0) return errno != 0 ? errno : EIO;
        text += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

int print_usage(os_api& os) {
    char text[1024];
    int n = snprintf(
        text, sizeof text,
        "usage: %s [-l NUMBER] [-w]%s\n"
        "       %s --help | --version\n"
        "  -l NUMBER  write the event log to /data/video/P<NUMBER %% 5>.txt (default 0);\n"
        "             NUMBER is the next word: decimal, 0x hexadecimal or 0 octal\n"
        "  -w         wired mode: drop all Wi-Fi input instead of redirecting the client\n"
        "%s"
        "  --help     print this text and end\n"
        "  --version  print the version and end\n"
        "Letters may share a word (-lw 12). Run as root with the RC bridge as the\n"
        "controlling terminal; a flight firmware older than 1.7 (/update/version.txt)\n"
        "is refused. See %s(8).\n",
        program_name, usage_options, program_name, usage_option_lines, program_name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof text) return EIO;
    return print(os, text, static_cast<size_t>(n));
}

int print_version(os_api& os) {
    char text[64];
    int n = snprintf(text, sizeof text, "%s\n", version_text);
    return print(os, text, static_cast<size_t>(n));
}

}  // namespace

int answer_long_option(os_api& os, int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        std::string_view word(argv[i]);
        if (word == "--help") return print_usage(os);
        if (word == "--version") return print_version(os);
    }
    return -1;
}
