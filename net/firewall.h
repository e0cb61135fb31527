// The packet-filter rules: the client's traffic to the flight firmware's ports is
// redirected to the program's own sockets, and every other listening service on
// ath0 is closed except a fixed list. All rules are iptables command lines run
// through the shell.
#pragma once

#include <cstdint>

struct log_state;
struct net_state;
struct os_api;
struct socket_record;

// Accept policy, then empties the filter and NAT tables (whoever added the rules).
// Returns the shell's result.
int flush_firewall_rules(os_api& os);

// Drops ath0 input to every port that something listens on now, apart from the
// exempt services. Run before the program's own sockets exist.
void block_listening_ports(os_api& os, log_state& log);

// DNAT of client traffic (any source but 127.0.0.1) to client_port onto target_port.
// protocol 6 is tcp, any other number udp; both ports in network byte order.
// Returns the shell's result, 0 on success.
int add_redirect_rule(os_api& os, int protocol, uint16_t client_port, uint16_t target_port);
// The same onto the port a socket is bound to; returns 0 or an error number, as
// install_redirection does.
int redirect_to_socket(os_api& os, int protocol, uint16_t client_port, const socket_record& target);

// The redirection of the AT, navdata, control (and in pilot MAVLink) ports onto the
// program's sockets, in that order, stopping at the first rule that fails; or, in
// wired mode, the rule that drops all Wi-Fi input. Returns 0 or an error number:
// the one system() left in errno, EIO when the command itself failed.
int install_redirection(os_api& os, log_state& log, const net_state& net, bool wired_mode);
