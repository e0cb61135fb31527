// The packet-filter rules: the client's traffic to the flight firmware's ports is
// redirected to the program's own sockets, and every other listening service on
// ath0 is closed except a fixed list. All rules are iptables command lines run
// through the shell.
#pragma once

#include <cstdint>

struct program_state;

// Accept policy, then empties the filter and NAT tables (whoever added the rules).
// Returns the shell's result.
int flush_firewall_rules(program_state& s);

// Drops ath0 input to every port that something listens on now, apart from the
// exempt services. Run before the program's own sockets exist.
void block_listening_ports(program_state& s);

// DNAT of client traffic (any source but 127.0.0.1) to client_port onto target_port.
// protocol 6 is tcp, any other number udp; both ports in network byte order.
// Returns the shell's result, 0 on success.
int add_redirect_rule(program_state& s, int protocol, uint16_t client_port, uint16_t target_port);

// The redirection of the AT, navdata, control (and in pilot MAVLink) ports onto the
// program's sockets, in that order, stopping at the first rule that fails; or, in
// wired mode, the rule that drops all Wi-Fi input. Returns 0 or an error number:
// the one system() left in errno, EIO when the command itself failed.
int install_redirection(program_state& s);
