// The options of both programs in one list, read by the scan and shown by --help.
#include "programs/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/text.h"
#include "base/variant.h"
#include "limits/limit_options.h"
#include "programs/frame_state.h"
#include "programs/program_variant.h"

namespace {

constexpr option_spec all_options[] = {
    {'l', "NUMBER", false, nullptr, "write the event log to /data/video/P<NUMBER % 5>.txt (default 0)",
     "NUMBER is the next word: decimal, 0x hexadecimal or 0 octal"},
    {'w', nullptr, false, nullptr, "wired mode: drop all Wi-Fi input instead of redirecting the client", nullptr},
    {'m', nullptr, true, nullptr, "speak MAVLink 2 to a ground station on UDP 14551 (docs/mavlink.md)", nullptr},
    {'b', "PERCENT", false, &battery_range, "the low-battery limit",
     "at it the failsafe procedure starts; 10 points lower it lands"},
    {'f', "RADIUS", true, &fence_radius_range, "a fence around the take-off point",
     "beyond it the failsafe procedure starts; 20 m beyond it lands"},
    {'a', "METRES", true, &fence_ceiling_range, "the ceiling above the take-off point",
     "above it the failsafe procedure starts"},
};

// tether's options: pilot's without -m, -f and -a, in the same order.
constexpr option_spec tether_options[] = {all_options[0], all_options[1], all_options[3]};

const option_spec* option_of(char letter) {
    for (const option_spec& o : all_options)
        if (o.letter == letter) return &o;
    return nullptr;
}

bool answered_before(std::string_view word) {
    return word == "--help" || word == "--version" || word == "--check-options";
}

void stray_word(frame_state& frame, const char* word, char taker, const char* taken) {
    char shown[24];
    printable_word(word, shown);
    // "-l -b 30": -l took -b as its number, and 30 is left over.
    if (taken != nullptr && taken[0] == '-') {
        char value[24];
        printable_word(taken, value);
        snprintf(frame.option_fault.data(), frame.option_fault.size(),
                 "stray word '%s': -%c took '%s' as its value", shown, taker, value);
    } else {
        snprintf(frame.option_fault.data(), frame.option_fault.size(),
                 "stray word '%s': neither an option nor an option's value", shown);
    }
}

void unknown_letter(frame_state& frame, const char* word, const char* letter) {
    char shown[24];
    printable_word(word, shown);
    auto& fault = frame.option_fault;
    const option_spec* before = letter > word + 1 ? option_of(letter[-1]) : nullptr;
    if (*letter >= '0' && *letter <= '9' && before != nullptr && before->value != nullptr) {
        snprintf(fault.data(), fault.size(), "'%s': the value of -%c is the next word, not glued to it", shown,
                 before->letter);
    } else if (*letter == '-' || word[2] == '\0') {
        snprintf(fault.data(), fault.size(), "no such option '%s' (see --help)", shown);
    } else {
        snprintf(fault.data(), fault.size(), "no such option -%c in '%s' (see --help)", *letter, shown);
    }
}

void take_value(frame_state& frame, char letter, const char* value) {
    switch (letter) {
    case 'l':
        if (value != nullptr) frame.log_number = static_cast<int>(strtoll(value, nullptr, 0));
        break;
    case 'b': frame.limit_options.battery = value != nullptr ? value : ""; break;
    case 'f': frame.limit_options.fence_radius = value != nullptr ? value : ""; break;
    case 'a': frame.limit_options.fence_ceiling = value != nullptr ? value : ""; break;
    default: break;
    }
}

void take_flag(frame_state& frame, char letter) {
    if (letter == 'w') frame.wired_mode = true;
    if (letter == 'm') frame.mavlink_link = true;  // tether has no MAVLink link and ignores it
}

}  // namespace

std::span<const option_spec> program_options() {
    if constexpr (PROGRAM_TETHER == 1) return tether_options;
    return all_options;
}

void scan_command_line(frame_state& frame, int argc, char** argv) {
    char taker = 0;                // the option that took the last value, and that value
    const char* taken = nullptr;
    for (int i = 1; i < argc; i++) {
        const char* word = argv[i];
        if (answered_before(word)) continue;
        bool faulty = frame.option_fault[0] != '\0';
        if (word[0] != '-' || word[1] == '\0') {
            if (!faulty) stray_word(frame, word, taker, taken);
            continue;
        }
        for (const char* letter = word + 1; *letter; letter++) {
            const option_spec* o = option_of(*letter);
            if (o == nullptr) {
                if (frame.option_fault[0] == '\0') unknown_letter(frame, word, letter);
                break;
            }
            if (o->value == nullptr) {
                take_flag(frame, o->letter);
                continue;
            }
            const char* value = i + 1 < argc ? argv[++i] : nullptr;
            take_value(frame, o->letter, value);
            taker = o->letter;
            taken = value;
        }
    }
}

int usage_text(std::span<char> text) {
    size_t used = 0;
    auto add = [&](const char* format, auto... args) {
        if (used >= text.size()) return;
        int n = snprintf(text.data() + used, text.size() - used, format, args...);
        used = n < 0 ? text.size() : used + static_cast<size_t>(n);
    };
    add("usage: %s", program_name);
    for (const option_spec& o : program_options()) {
        if (o.value != nullptr) add(" [-%c %s]", o.letter, o.value);
        else add(" [-%c]", o.letter);
    }
    add("\n       %s --help | --version\n       %s --check-options [OPTIONS]\n", program_name, program_name);
    for (const option_spec& o : program_options()) {
        add("  -%c %-8s %s", o.letter, o.value != nullptr ? o.value : "", o.help);
        if (o.range != nullptr) add(", %d to %d %s (off by default)", o.range->low, o.range->high, o.range->unit);
        if (o.detail != nullptr) {
            add(o.range != nullptr ? ":\n%14s" : ";\n%14s", "");
            for (const char* c = o.detail; *c; c++) {
                if (*c == '\n') add("\n%14s", "");
                else add("%c", *c);
            }
        }
        add("\n");
    }
    add("  --help      print this text and end\n"
        "  --version   print the version and end\n"
        "  --check-options  check the other words as options and end, touching nothing:\n"
        "              0 when they would start, else 255 and the reason on standard error\n"
        "Letters may share a word (-lw 12). A word that is neither an option nor an\n"
        "option's value refuses the start. Run as root with the RC bridge as the\n"
        "controlling terminal; a flight firmware older than 1.7 (/update/version.txt)\n"
        "is refused.\n"
        "See %s(8).\n",
        program_name);
    if (used >= text.size()) return -1;
    return static_cast<int>(used);
}
