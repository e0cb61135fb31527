// --help, --version and --check-options: whole words of the command line, answered
// before anything else happens (no log, no terminal, no firewall), so that any of them
// can be asked on a vehicle that is flying with another run.
#pragma once

struct program_state;

inline constexpr int long_option_none = -2;

// When a word of the command line is exactly "--help", "--version" or
// "--check-options" (the first one found counts), answers it and returns the exit
// status: for --help and --version 0, or the error number when the text could not be
// written; for --check-options 0 when the other words would start the program
// ("<program>: options accepted" on standard output), else -1 with
// "<program>: options refused: <reason>" on standard error. Returns
// long_option_none when there is none of them.
int answer_long_option(program_state& s, int argc, char** argv);
