// The command line of both programs: the one list of their options, which the scan,
// the usage text of --help and the check of --check-options all read.
#pragma once

#include <span>

struct frame_state;
struct limit_range;

struct option_spec {
    char letter;
    const char* value;         // the value's name in the usage ("NUMBER"), nullptr for a flag
    bool pilot_only;           // tether accepts -m and ignores it; its fence refuses -f and -a
    const limit_range* range;  // a limit's values, shown in the usage; nullptr for none
    const char* help;          // what it is, for the usage
    const char* detail;        // what it does, on the usage's next line ('\n' continues it); or nullptr
};

// This program's options in the order of the usage (tether's without pilot's own).
std::span<const option_spec> program_options();

// Reads the options into the frame: -l takes the next word as its number (strtoll,
// base 0: 64 bits even where long has 32, so a larger number keeps its low 32 bits;
// nothing when it is the last word); -w sets wired mode; -m turns the MAVLink link
// on; -b, -f and -a take the next word ("" when there is none, which they refuse).
// Letters may share a word ("-lw 12"). The whole words --help, --version and
// --check-options are skipped (answered before). A word that is neither an option nor
// an option's value, or a letter that is no option, is a fault: the first one's
// reason goes into frame.option_fault ("" when there is none) for start-up to refuse.
void scan_command_line(frame_state& frame, int argc, char** argv);

// The usage text of --help, NUL-terminated; returns its length, or -1 when it does not fit.
int usage_text(std::span<char> text);
