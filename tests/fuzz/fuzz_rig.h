// The common ground of the fuzz targets: a program state wired to the recording fake as
// start-up leaves it (the loop's sockets on fixed descriptors, logging on, the loop
// prepared), a reader that cuts the fuzzer's bytes into steps, and one loop pass per
// step: the step's descriptor is served through the loop's own dispatch, then the
// timed steps run and the pass's commands go out. After every step the invariants are
// checked; a broken one prints what broke and calls abort(), which libFuzzer reports
// as a crash together with the input that caused it.
//
// An input is a run of steps, each [op][length low][length high][length bytes]; the
// op's low four bits choose the action from the target's table, its high four bits
// the time that passes before it (25 ms each). A short last step takes what is left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tests/fake/fake_os.h"

struct program_state;

// Checks that hold only once the faults of bad input are mended: stick arguments within
// -1..1, no piloting output without a newly accepted navdata datagram, no partial or
// unterminated control answer kept or served, GPS fixes on the globe, nothing written
// to a terminal that hung up. On by default; FUZZ_FAULT_FIX_CHECKS=0 in the environment
// turns them off, to fuzz for other faults in code that lacks those mends.
inline constexpr bool fault_fix_checks_default = true;
bool fault_fix_checks();

// What one step does. The targets pick their own list of these.
enum class fuzz_action : uint8_t {
    pass_only,          // time passes, the loop runs its timed steps
    navdata_raw,        // the bytes arrive on the navdata socket from the flight firmware
    navdata_built,      // a datagram with a valid checksum: state word from the first 4 bytes, options after
    navdata_from_wifi,  // the bytes arrive on the navdata socket from the Wi-Fi side
    navdata_request,    // the client's navdata request datagram
    client_at,          // the client's AT datagram, as it is
    client_config,      // "key\0value": the client's CONFIG, then its CTRL mode 5 acknowledgement
    terminal_read,      // one read of the RC bridge's terminal returns these bytes (none: hang-up)
    control_answer,     // the firmware's control connection is readable and returns these bytes
    control_reset,      // the firmware's control connection fails (read error)
    client_control,     // the client connects to the control port, or what it sends is drained
    custom_file,        // [kind][text]: a custom configuration file appears and the client selects it
    camera_list,        // the client sends these bytes as its flying-camera list, then enables it
    requeue_startup,    // the start-up configuration is queued again (control requests included)
    stop_request,       // SIGTERM (SIGINT when the first byte is odd) arrives during the wait
};

struct fuzz_step {
    fuzz_action action;
    uint32_t wait_ms;
    std::string_view bytes;
};

struct step_reader {
    std::span<const uint8_t> data;
    size_t at = 0;
    // The next step, its op mapped onto the target's actions; false at the end.
    bool next(std::span<const fuzz_action> actions, fuzz_step& out);
};

struct fuzz_rig {
    static constexpr int tty = 4;
    static constexpr int at_fd = 6;
    static constexpr int navdata_fd = 7;
    static constexpr int request_fd = 8;
    static constexpr int listener_fd = 9;

    fake_os os;
    program_state& s;

    // What the checks remember between steps.
    size_t sent_checked = 0;           // entries of os.sent already looked at
    size_t calls_checked = 0;          // entries of os.calls already looked at
    uint32_t last_sequence = 0;        // the last command number seen going out
    bool sequence_restarted = false;   // the firmware's watchdog reset numbers the commands afresh
    uint32_t navdata_accepted = 0;         // datagrams the intake took, counted across losses
    uint32_t accepted_at_last_output = 0;  // navdata_accepted at the last piloting output
    int last_request = 0;              // the control request open at the last check
    bool text_answer_done = false;     // the open text request's answer completed
    bool answer_cut = false;           // the text's answer ended early (a fault the mends cover)
    bool terminal_hung_up = false;
    uint32_t client_sequence = 1;
    bool served = false;               // the current step had a descriptor served
    bool bridge_talks = true;          // the RC bridge gives a sign of life before every step

    // A fresh state record (reused between inputs), wired and prepared.
    fuzz_rig();

    // Runs every step of the input with the given actions, checking after each;
    // FUZZ_SHOW_LOG in the environment prints the event log afterwards.
    void run(std::span<const uint8_t> input, std::span<const fuzz_action> actions);
    void perform(const fuzz_step& step);

    void advance(uint32_t ms);
    void serve(int fd);  // the loop serves this descriptor as readable
    void pass();         // the timed steps and the send of one loop pass, then the checks
    void client(const std::string& datagram);
    void client_config(std::string_view key, std::string_view value);
    void navdata_request(const std::string& bytes);
    void terminal(const std::string& bytes);
    void navdata(uint32_t state_word, std::string_view options);

    // Every invariant; abort() with a message on the first broken one.
    void check();
};

// A broken invariant: prints it and ends the run so that libFuzzer keeps the input.
[[noreturn]] void fuzz_fail(const char* what, const std::string& detail);
#define FUZZ_CHECK(condition, detail)                         \
    do {                                                      \
        if (!(condition)) fuzz_fail(#condition, (detail));    \
    } while (0)
