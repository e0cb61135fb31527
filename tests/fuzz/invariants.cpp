// The invariants every fuzz target checks after each step: what went out (commands to
// the flight firmware, navdata copies and control texts to the client, writes to the
// terminal, shell commands, files opened) and what the state record holds (queue,
// stores, sticks, positions, log).
#include <arpa/inet.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "programs/state.h"
#include "rc/disconnection.h"
#include "rc/piloting.h"
#include "tests/fake/navdata_builder.h"
#include "tests/fuzz/fuzz_rig.h"

namespace {

// Judges the program from outside after each step, by what the fake OS recorded and by what the
// state record holds. fuzz_rig::check at the end is the entry point; it runs the call log, the
// sent datagrams and then the state, and the first broken rule aborts. Two cursors in the rig let
// each recorded call and datagram be judged once. The order matters, because log records found
// among the calls set the sequence counter and the answer flags that the later checks read. Rules
// guarded by fault_fix_checks() can be switched off.
bool within_unit(float v) { return v >= -1.0f && v <= 1.0f; }

bool has_nul(std::span<const char> text) { return std::memchr(text.data(), '\0', text.size()) != nullptr; }

// AT commands carry a float as the signed decimal of its 32 bits: 1065353216 is 0x3f800000, or
// 1.0, and -1082130432 is 0xbf800000, or -1.0. The bits are copied, since a plain conversion would
// change the value.
float float_of(long bits) {
    auto word = static_cast<uint32_t>(static_cast<int32_t>(bits));
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

// The comma-separated integers of a command after its sequence number.
std::vector<long> integer_arguments(std::string_view args, const std::string& command) {
    std::vector<long> out;
    // strtol needs a terminated string, which a string_view does not promise.
    std::string text(args);
    const char* p = text.c_str();
    // ",5,0" gives 5 and 0, and empty text gives an empty list. A comma with no number after it
    // fails, because strtol then leaves end where it started.
    while (*p == ',') {
        char* end = nullptr;
        out.push_back(std::strtol(p + 1, &end, 10));
        FUZZ_CHECK(end != p + 1, "a number expected: " + command);
        p = end;
    }
    FUZZ_CHECK(*p == '\0', "trailing text: " + command);
    return out;
}

// The arguments are a 0 or 1 flag and four sticks as float bits; PCMD_MAG adds two that must be 0.
// So ",1,0,0,0,-1082130432" passes with the last stick at -1.0.
void check_piloting(const std::string& command, std::string_view name, std::string_view args) {
    std::vector<long> a = integer_arguments(args, command);
    bool mag = name == "PCMD_MAG";
    FUZZ_CHECK(a.size() == (mag ? 7u : 5u), command);
    FUZZ_CHECK(a[0] == 0 || a[0] == 1, command);
    for (size_t i = 1; i <= 4; i++) {
        float v = float_of(a[i]);
        // Kept apart from the range test so that NaN and infinity still fail when the fault-fix
        // checks are off.
        FUZZ_CHECK(std::isfinite(v), command);
        if (fault_fix_checks()) FUZZ_CHECK(within_unit(v), "stick argument out of -1..1: " + command);
    }
    if (mag) FUZZ_CHECK(a[5] == 0 && a[6] == 0, command);
}

void check_arguments(const std::string& command, std::string_view name, std::string_view args) {
    if (name == "PCMD" || name == "PCMD_MAG") {
        check_piloting(command, name, args);
    } else if (name == "REF") {
        std::vector<long> a = integer_arguments(args, command);
        FUZZ_CHECK(a.size() == 1, command);
        // Takeoff and emergency may each be set on top of the base, but not both in one command.
        FUZZ_CHECK(a[0] == ref_base || a[0] == (ref_base | ref_emergency_bit) || a[0] == (ref_base | ref_takeoff_bit),
                   command);
    } else if (name == "CTRL") {
        FUZZ_CHECK(args == ",4,0" || args == ",5,0" || args == ",6,0", command);
    } else if (name == "CONFIG" || name == "CONFIG_IDS") {
        // The shortest form allowed is a comma and two quotes. Without the size test, a comma and
        // a single quote would pass, that quote counting as both the opening and the closing one.
        FUZZ_CHECK(args.size() >= 3 && args.substr(0, 2) == ",\"" && args.back() == '"', command);
    } else if (name == "LED" || name == "MISC" || name == "PMODE") {
        // Only the form is checked here: at least one integer, of any value.
        FUZZ_CHECK(!integer_arguments(args, command).empty(), command);
    } else {
        // The last branch also catches unknown names, so a new command must be added to this chain
        // before the program may send it.
        FUZZ_CHECK(name == "FTRIM" || name == "COMWDG", "unknown command: " + command);
        FUZZ_CHECK(args.empty(), command);
    }
}

// "AT*NAME=<sequence>[,arguments]": numbers rise from one running counter.
void check_command(fuzz_rig& r, const std::string& command) {
    FUZZ_CHECK(command.compare(0, 3, "AT*") == 0, command);
    // A byte below 0x20 could end the command early in the firmware; others pass through.
    for (unsigned char c : command) FUZZ_CHECK(c >= 0x20, "a control byte in a command: " + command);
    size_t eq = command.find('=');
    // The '=' must lie beyond index 3, so the name is never empty. "AT*CTRL=7,5,0" splits into the
    // name CTRL, the sequence number 7 and the arguments ",5,0".
    FUZZ_CHECK(eq != std::string::npos && eq > 3, command);
    std::string_view name = std::string_view(command).substr(3, eq - 3);
    for (char c : name) FUZZ_CHECK((c >= 'A' && c <= 'Z') || c == '_', command);
    char* end = nullptr;
    unsigned long sequence = std::strtoul(command.c_str() + eq + 1, &end, 10);
    FUZZ_CHECK(end != command.c_str() + eq + 1, "no sequence number: " + command);
    // Gaps are allowed but repeats are not: after 41, both 42 and 50 pass and 41 fails.
    FUZZ_CHECK(sequence > r.last_sequence, "sequence number not rising: " + command);
    r.last_sequence = static_cast<uint32_t>(sequence);
    // COMWDG itself must still rise above the last number; only the command after it may start
    // again from 1.
    if (name == "COMWDG") r.last_sequence = 0;
    check_arguments(command, name, std::string_view(command).substr(static_cast<size_t>(end - command.c_str())));
}

void check_firmware_datagram(fuzz_rig& r, const std::string& d) {
    FUZZ_CHECK(d.size() <= r.s.at.command_buffer.size(), d);
    // The loop below relies on this final CR: find() then always succeeds. Without it, cr would be
    // npos and i would wrap to 0, repeating the datagram endlessly.
    FUZZ_CHECK(!d.empty() && d.back() == '\r', "a datagram must end with its last command's CR: " + d);
    size_t i = 0;
    while (i < d.size()) {
        size_t cr = d.find('\r', i);
        // Two CRs in a row give an empty command, which fails the "AT*" test.
        check_command(r, d.substr(i, cr - i));
        i = cr + 1;
    }
}

// The stored configuration text: LF-separated lines of printable bytes, one final NUL.
void check_config_text_form(std::string_view text) {
    // The final NUL is left out of the loop below, so a NUL anywhere else fails as a control byte,
    // and so does a CR. Bytes from 0x7f up pass.
    FUZZ_CHECK(!text.empty() && text.back() == '\0', "stored text without its final NUL");
    for (unsigned char c : text.substr(0, text.size() - 1))
        FUZZ_CHECK(c == '\n' || c >= 0x20, "a control byte in the stored text: " + std::string(text));
}

void check_client_control_send(fuzz_rig& r, const std::string& d) {
    const control_state& c = r.s.control;
    FUZZ_CHECK(!d.empty() && d.size() <= static_cast<size_t>(config_text_capacity), "served text size");
    if (!fault_fix_checks()) return;
    FUZZ_CHECK(d.back() == '\0', "a control text served without its final NUL (cut answer?): " + d);
    // Only a text equal to the stored configuration is held to its line form; other texts, such as
    // the custom list, need just the final NUL. Sizes are compared first so that memcmp stays
    // within the stored count.
    if (d.size() == static_cast<size_t>(c.config_text_count) &&
        std::memcmp(d.data(), c.stored_config_text.data(), d.size()) == 0)
        check_config_text_form(d);
}

void check_sent(fuzz_rig& r) {
    for (; r.sent_checked < r.os.sent.size(); r.sent_checked++) {
        const fake_os::sent_datagram& d = r.os.sent[r.sent_checked];
        // The descriptor and the destination together decide which rule applies: the navdata
        // socket carries both the start request to the firmware and the copies to the client.
        if (d.fd == fuzz_rig::at_fd) {
            FUZZ_CHECK(d.to.sin_port == htons(5556) && ntohl(d.to.sin_addr.s_addr) == INADDR_LOOPBACK,
                       "commands go only to the firmware");
            check_firmware_datagram(r, d.bytes);
        } else if (d.fd == fuzz_rig::navdata_fd && d.to.sin_port == htons(5554) &&
                   ntohl(d.to.sin_addr.s_addr) == INADDR_LOOPBACK) {
            // The explicit length is needed because the literal holds NULs, at which the string
            // would otherwise end after one byte.
            FUZZ_CHECK(d.bytes == std::string("\x01\x00\x00\x00", 4), "only the start request goes to the firmware: " + d.bytes);
        } else if (d.fd == fuzz_rig::navdata_fd) {
            FUZZ_CHECK(d.bytes.size() >= 24 && d.bytes.size() <= static_cast<size_t>(navdata_max_bytes),
                       "client copy size");
            FUZZ_CHECK(checksum_valid(d.bytes), "the client's navdata copy has a wrong checksum");
        } else {
            FUZZ_CHECK(d.fd == r.s.control.client_control_connection.fd, "a send on an unknown descriptor");
            check_client_control_send(r, d.bytes);
        }
    }
}

// Shell commands carry nothing that could start another command; custom files are
// read only from their three folders; nothing is written to a terminal that hung up.
// The firmware's watchdog reset (its record) numbers the commands afresh.
void check_calls(fuzz_rig& r) {
    // The trailing space keeps descriptor 4 from matching a write to 40.
    const std::string tty_write = "write " + std::to_string(fuzz_rig::tty) + " ";
    const std::string log_write = "write " + std::to_string(r.s.log.log_fd) + " ";
    for (; r.calls_checked < r.os.calls.size(); r.calls_checked++) {
        const std::string& c = r.os.calls[r.calls_checked];
        if (c.compare(0, log_write.size(), log_write) == 0) {
            size_t text = c.find(": ");
            // The record must be the whole text written, while the end-of-answer record below is
            // matched by its first 11 characters, as more fields follow.
            if (text != std::string::npos && c.compare(text + 2, std::string::npos, "CWDG,RESET\n") == 0)
                r.last_sequence = 0;
            if (text != std::string::npos && c.compare(text + 2, 11, "D_DD,EOF,4,") == 0) r.text_answer_done = true;
        } else if (c.compare(0, 6, "shell ") == 0 || c.compare(0, 13, "shell_output ") == 0) {
            FUZZ_CHECK(c.find_first_of(";|&$`<>\\\n") == std::string::npos, "shell command with metacharacters: " + c);
        } else if (c.compare(0, 5, "open ") == 0 && c != "open /data/video/P0.txt") {
            std::string path = c.substr(5);
            FUZZ_CHECK(path.compare(0, 21, "/data/custom.configs/") == 0, "unexpected open: " + path);
            // Exactly one folder level must follow the 21-character base.
            // "/data/custom.configs/applis/config.f0f0f0f0.ini" passes; a file directly in the
            // base or one folder deeper fails.
            FUZZ_CHECK(path.find("..") == std::string::npos && path.find('/', 21) != std::string::npos &&
                           path.find('/', path.find('/', 21) + 1) == std::string::npos,
                       "a custom file path leaves its folder: " + path);
        } else if (fault_fix_checks() && r.terminal_hung_up && c.compare(0, tty_write.size(), tty_write) == 0) {
            fuzz_fail("nothing is written to a hung-up terminal", c);
        }
    }
}

void check_queue(const config_queue& q) {
    // The bounds come first because the walk below indexes slots with these values and ends only
    // on reaching tail.
    FUZZ_CHECK(q.head >= 0 && q.head < config_queue_slots && q.tail >= 0 && q.tail < config_queue_slots,
               "queue indexes out of the ring");
    // Equal indexes mean an empty queue. After the last slot the walk goes on at 0, so entries
    // that wrap round the end are covered too.
    for (int i = q.head; i != q.tail; i = (i + 1) % config_queue_slots) {
        const config_entry& e = q.slots[static_cast<size_t>(i)];
        FUZZ_CHECK(has_nul(e.key) && has_nul(e.value), "a queued entry without its terminator");
    }
}

void check_stores(fuzz_rig& r) {
    const control_state& c = r.s.control;
    FUZZ_CHECK(c.config_text_count >= 0 && c.config_text_count <= config_text_capacity, "stored text count");
    FUZZ_CHECK(c.custom_list_count >= 0 && c.custom_list_count <= custom_list_capacity, "custom list count");
    // A text request that closes (read error, end, overflow, time-out) without its answer
    // completing (D_DD,EOF,4) leaves a cut answer.
    int request = static_cast<int>(r.s.control.control_request);  // the CTRL mode, 0 for none
    // Works on the change since the last check: going from another request to 4 clears both flags,
    // and going from 4 to 0 without the completion record marks the answer as cut. check_calls
    // must have run first, as it sets text_answer_done.
    if (request == 4 && r.last_request != 4) r.answer_cut = r.text_answer_done = false;  // a new answer replaces the store
    if (r.last_request == 4 && request == 0 && !r.text_answer_done) r.answer_cut = true;
    r.last_request = request;
    // While a request is open the store may hold a partial answer, and an empty store has no form
    // to check.
    if (request != 0 || c.config_text_count == 0) return;
    if (r.answer_cut && !fault_fix_checks()) return;  // the unmended code keeps a cut answer
    check_config_text_form(std::string_view(c.stored_config_text.data(), static_cast<size_t>(c.config_text_count)));
}

void check_sticks(const std::array<float, 4>& sticks, const char* what) {
    for (float v : sticks) {
        // NaN would fail the range test as well, but that test can be switched off and this one
        // cannot.
        FUZZ_CHECK(std::isfinite(v), what);
        if (fault_fix_checks()) FUZZ_CHECK(within_unit(v), std::string(what) + " out of -1..1");
    }
}

// y is held to 90 degrees and x to 180, so x is the longitude. A swapped pair such as x = 48, y =
// 131 fails.
bool on_globe(const vec2& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.y) <= 90.0 && std::fabs(p.x) <= 180.0;
}

void check_positions(const program_state& s) {
    const position_source& nmea = s.gps.nmea_source;
    if (fault_fix_checks() && nmea.level > 1)
        FUZZ_CHECK(on_globe(nmea.position), "an NMEA fix off the globe");
    const point_record& w = s.autopilot.waypoint;
    // Position and altitude have their own valid bits, and each is checked only when its bit is
    // set. Altitudes of exactly 2 and 150 pass.
    if (w.flags & point_valid_bit) FUZZ_CHECK(on_globe(w.position), "a waypoint off the globe");
    if (w.flags & point_altitude_bit) FUZZ_CHECK(w.altitude >= 2.0 && w.altitude <= 150.0, "waypoint altitude");
    const camera_mode_record& list = s.autopilot.camera_mode_list;
    FUZZ_CHECK(list.count == 0 || (list.count >= camera_mode_values_min && list.count <= camera_mode_values_max),
               "flying-camera list count");
    // A list and a nonzero stamp must come and go together. Time 0 is excepted, since a stamp
    // taken then would be 0 even with a list present.
    FUZZ_CHECK((list.count == 0) == (list.stamp == 0) || s.frame.now_ms == 0, "flying-camera list stamp");
}

}  // namespace

void fuzz_rig::check() {
    check_calls(*this);  // first: a watchdog reset recorded in this step renumbers what went out
    check_sent(*this);
    FUZZ_CHECK(s.at.command_length >= 0 && s.at.command_length <= static_cast<int>(s.at.command_buffer.size()),
               "command length");
    check_queue(s.at.queue);
    check_stores(*this);
    check_sticks(s.rc.rc_sticks, "stick value");
    // These sticks are checked only while the disconnection procedure is active.
    if (disconnection_active(s.rc)) check_sticks(s.rc.disc_sticks, "disconnection stick value");
    check_positions(s);
    FUZZ_CHECK(s.log.log_bytes >= 0 && s.log.log_bytes <= log_size_limit, "log size");
    FUZZ_CHECK(has_nul(s.log.record_text), "record text without its terminator");
}
