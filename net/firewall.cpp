// Firewall redirection and the blocking of other listening ports.
#include "net/firewall.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstdio>
#include <span>

#include "base/os.h"
#include "log/log.h"
#include "net/net_state.h"

static constexpr char flush_command[] = "iptables -P INPUT ACCEPT ; iptables -F ; iptables -t nat -F";
static constexpr char wifi_drop_command[] = "iptables -A INPUT -i ath0 -j DROP";

// protocol, then the local port for wildcard listeners ("tcp 22"); a listener bound
// to one address keeps it in front of the port ("tcp 127.0.0.1:631", "tcp6 :::22").
// The output is read through a pipe: a file of a guessable name in /tmp could be
// planted by anyone beforehand.
static constexpr char listing_command[] =
    "netstat -ln | egrep \"^udp|^tcp\" | sed \"s= [ ]*= =g\" | cut -d ' ' -f 1,4 | sed \"s=0.0.0.0:==\"";
// Two bytes of the buffer stay spare for the terminators the token cutter writes.
static constexpr size_t listing_room = 1022;

// Services that stay open on ath0: these for any protocol, and the flight
// firmware's own per protocol (UDP with pilot's MAVLink port).
static constexpr std::array exempt_any{21, 23, 67, 514};
static constexpr std::array exempt_tcp{5551, 5553, 5555, 5559};
static constexpr std::array exempt_udp{5554, 5555, 5556, 14551};  // the last one is pilot's MAVLink port
static constexpr std::span<const int> exempt_udp_ports{exempt_udp.data(), mavlink_port_open ? 4u : 3u};

int flush_firewall_rules(os_api& os) {
    return os.shell(flush_command);
}

static bool listed(std::span<const int> ports, int port) {
    for (int p : ports)
        if (p == port) return true;
    return false;
}

static bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

static bool port_exempt(const char* protocol, int port) {
    if (is_letter(protocol[0]) && listed(exempt_any, port)) return true;
    if (protocol[0] == 'u') return listed(exempt_udp_ports, port);
    if (protocol[0] == 't') return listed(exempt_tcp, port);
    return false;
}

// Letters and digits only: the token goes into a shell command line.
static bool plain_protocol(const char* token) {
    if (!*token) return false;
    for (; *token; token++)
        if (!is_letter(*token) && !is_digit(*token)) return false;
    return true;
}

// The port of an all-digit token, else 0 (an address in front, a sign, nothing).
// Long numbers stop growing at six digits: still above 0, and no port.
static int plain_port(const char* token) {
    if (!*token) return 0;
    int port = 0;
    for (; *token; token++) {
        if (!is_digit(*token)) return 0;
        if (port < 100000) port = port * 10 + (*token - '0');
    }
    return port;
}

static void block_port(os_api& os, log_state& log, const char* protocol, const char* port) {
    int number = plain_port(port);
    if (number <= 0 || !plain_protocol(protocol) || port_exempt(protocol, number)) return;
    char command[1100];
    int length = snprintf(command, sizeof command, "iptables -A INPUT -i ath0 -p %s --dport %s -j DROP",
                          protocol, port);
    if (length < 0 || static_cast<size_t>(length) >= sizeof command) return;
    int result = os.shell(command);
    log_format(log, "BLCK,%d,%s:%s", result, protocol, port);
}

static bool is_separator(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

// The token at text[i] runs to the next byte at or below 0x20 (the terminating NUL
// too), which becomes its NUL; returns the index just after it. i may be end + 1,
// so text must hold end + 2 bytes.
static size_t cut_token(std::span<char> text, size_t i, size_t end) {
    while (i < end && !is_separator(text[i])) i++;
    text[i] = '\0';
    return i + 1;
}

void block_listening_ports(os_api& os, log_state& log) {
    std::array<char, listing_room + 2> listing{};
    int length = os.shell_output(listing_command, listing.data(), listing_room);
    if (length < 0) return;
    size_t end = static_cast<size_t>(length) < listing_room ? static_cast<size_t>(length) : listing_room;
    listing[end] = '\0';
    size_t i = 0;
    while (i < end) {
        while (i < end && is_separator(listing[i])) i++;
        if (i >= end) break;
        const char* protocol = &listing[i];
        i = cut_token(listing, i, end);
        const char* port = &listing[i];
        i = cut_token(listing, i, end);
        block_port(os, log, protocol, port);
    }
}

int add_redirect_rule(os_api& os, int protocol, uint16_t client_port, uint16_t target_port) {
    char command[128];
    snprintf(command, sizeof command, "iptables -t nat -A PREROUTING -p %s ! -s 127.0.0.1 --dport %d -j DNAT --to :%d",
             protocol == 6 ? "tcp" : "udp", ntohs(client_port), ntohs(target_port));
    return os.shell(command);
}

int redirect_to_socket(os_api& os, int protocol, uint16_t client_port, const socket_record& target) {
    // system() sets errno only when it could not run the shell at all; a rule
    // that iptables refused leaves it at 0 and is reported as an I/O error.
    errno = 0;
    if (add_redirect_rule(os, protocol, client_port, target.addr.sin_port) != 0) return errno != 0 ? errno : EIO;
    return 0;
}

int install_redirection(os_api& os, log_state& log, const net_state& net, bool wired_mode) {
    if (wired_mode) {
        // Its result changes nothing, the loop runs anyway; the record tells the
        // user that the Wi-Fi lockout is on, and whether the rule took.
        log_format(log, "WIRE,%d", os.shell(wifi_drop_command));
        return 0;
    }
    struct redirect {
        int protocol;
        uint16_t client_port;
        const socket_record& target;
    };
    const redirect rules[] = {
        {17, net.firmware_at_port.sin_port, net.at_socket},
        {17, net.firmware_navdata_port.sin_port, net.navdata_request_socket},
        {6, net.firmware_control_port.sin_port, net.control_listener},
    };
    for (const redirect& r : rules)
        if (int err = redirect_to_socket(os, r.protocol, r.client_port, r.target); err != 0) return err;
    if (!mavlink_port_open) return 0;
    return redirect_to_socket(os, 17, net.mavlink_port, net.mavlink_socket);
}
