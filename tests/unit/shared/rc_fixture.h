// A program state with an RC bridge on the fake terminal, for the RC link's tests:
// lines are fed through the real framing, and a pass runs the RC link's time-driven
// steps in the loop's order.
#pragma once

#include <string>

#include "bridge/link_watchdog.h"
#include "bridge/status_frame.h"
#include "programs/steps.h"
#include "rc/disconnection.h"
#include "rc/piloting.h"
#include "tests/fake/harness.h"

struct rc_harness : harness {
    static constexpr int tty = 4;

    explicit rc_harness(int fw2 = 1) {
        s.frame.tty_fd = tty;
        s.frame.fw2 = fw2;
        s.frame.now_ms = 20000;
    }

    void advance(uint32_t ms) {
        s.frame.now_ms += ms;
        os.advance_ms(ms);
    }
    // One read of the terminal returning exactly these bytes.
    void read(const std::string& bytes) {
        os.incoming[tty].push_back(bytes);
        step_rc_receive(s);
    }
    // One canonical-mode read: the line and its line feed.
    void line(const std::string& text) { read(text + "\n"); }

    // The RC link's steps of one loop pass; navdata says whether navdata was read in the
    // previous pass. Returns the commands composed, and empties the buffer as the send does.
    std::string pass(bool navdata = true) {
        if (disconnection_active(s.rc)) step_disconnection(s);
        step_link_watchdog(s);
        step_status_frame(s);
        if (navdata) step_piloting(s);
        return take_commands();
    }

    std::string commands() const {
        return std::string(s.at.command_buffer.data(), static_cast<size_t>(s.at.command_length));
    }
    std::string take_commands() {
        std::string out = commands();
        s.at.command_length = 0;
        return out;
    }
    std::string tty_bytes() { return os.written[tty]; }

    int count_records(const std::string& text) const {
        int n = 0;
        for (const auto& r : records()) n += r == text;
        return n;
    }
    std::string last_record() const {
        auto r = records();
        return r.empty() ? std::string() : r.back();
    }
};

// What a run of passes sent: the commands of each pass that composed any.
struct pass_log {
    struct entry {
        uint32_t at_ms;
        std::string commands;
    };
    std::vector<entry> passes;
};

// Runs passes 100 ms apart for duration_ms with navdata flowing; returns what they
// composed. While talking, the bridge sends a bare line end (a sign of life without a
// line) every 500 ms; otherwise it stays silent.
inline pass_log run_passes(rc_harness& h, uint32_t duration_ms, bool talking = true) {
    pass_log out;
    for (uint32_t t = 0; t < duration_ms; t += 100) {
        if (talking && t % 500 == 0) h.read("\r\n");
        std::string c = h.pass();
        if (!c.empty()) out.passes.push_back({h.s.frame.now_ms, c});
        h.advance(100);
    }
    return out;
}

// Commands with their sequence numbers taken out: "AT*REF=7,290717696\r" -> "REF,290717696".
inline std::string unnumbered(const std::string& commands) {
    std::string out;
    size_t i = 0;
    while (i < commands.size()) {
        size_t end = commands.find('\r', i);
        if (end == std::string::npos) end = commands.size();
        std::string c = commands.substr(i, end - i);
        if (c.rfind("AT*", 0) == 0) c = c.substr(3);
        size_t eq = c.find('=');
        if (eq != std::string::npos) {
            size_t comma = c.find(',', eq);
            c = c.substr(0, eq) + (comma == std::string::npos ? "" : c.substr(comma));
        }
        if (!out.empty()) out += " ";
        out += c;
        i = end + 1;
    }
    return out;
}

// The run of passes as (ms since the start, what was sent) with repeats folded away.
inline std::vector<std::pair<uint32_t, std::string>> course(const pass_log& log, uint32_t start) {
    std::vector<std::pair<uint32_t, std::string>> out;
    for (const auto& p : log.passes) {
        std::string c = unnumbered(p.commands);
        if (out.empty() || out.back().second != c) out.emplace_back(p.at_ms - start, c);
    }
    return out;
}

