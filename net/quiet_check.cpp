// The AT port quiet check, run before any firewall rule changes.
#include "net/quiet_check.h"

#include <cstdio>

#include "base/os.h"

// A wait on no descriptors: ten of these make the 100 ms the kernel gets to log.
static void pause_10ms(os_api& os) {
    fd_bits none{};
    os.select_read(0, &none, 10000);
}

int check_at_port_quiet(os_api& os) {
    char tag[32];
    snprintf(tag, sizeof tag, "CK5556_%d", os.get_pid());
    char rule[128];
    snprintf(rule, sizeof rule, "iptables -A INPUT -p udp --dport 5556 -j LOG --log-prefix \"%s \"", tag);
    os.shell(rule);
    for (int i = 0; i < 10; i++) pause_10ms(os);
    rule[10] = 'D';  // "iptables -A" becomes "iptables -D": the same rule, removed
    os.shell(rule);

    // The last kernel log line with our prefix, read through a pipe rather than a
    // file of a guessable name in /tmp. An earlier process with the same pid that
    // left a line counts as traffic too.
    char search[96];
    snprintf(search, sizeof search, "dmesg | grep \"%s \" | tail -1", tag);
    char line[1024];
    int length = os.shell_output(search, line, 1022);
    return length == 0 ? 0 : -1;
}
