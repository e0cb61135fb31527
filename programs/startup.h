// Program entry and exit: start-up in its fixed order, and the exit handler that
// gives back the terminal and the firewall.
#pragma once

struct program_state;
struct os_api;

// Runs the whole program; returns the exit status (an error number, or -1).
// exit_hook is what gets registered with atexit; it must call exit_handler(s).
int program_main(program_state& s, os_api& os, int argc, char** argv, void (*exit_hook)());
void exit_handler(program_state& s);

// The steps of start-up that tests drive one by one.
void open_event_log(program_state& s);
int firmware_version_gate(program_state& s);  // 0 to go on, -1 refused
int terminal_line_mode(program_state& s);     // 0, or the error number
