// A fresh program state wired to a fake operating system, for unit tests.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "log/log.h"
#include "programs/state.h"
#include "tests/fake/fake_os.h"

// The tests compare one program's behaviour with the other's; the programs themselves
// choose by the files they are built from.
inline constexpr bool tether_build = PROGRAM_TETHER != 0;

struct harness {
    fake_os os;
    std::unique_ptr<program_state> state = std::make_unique<program_state>();
    program_state& s = *state;

    // A state as start-up leaves it with logging on to /data/video/P0.txt.
    explicit harness(bool logging = true) {
        state_reset(s, os);
        os.clock_monotonic(&s.frame.start_time);
        if (logging) {
            s.log.log_fd = os.open_file("/data/video/P0.txt", 0101 /* O_WRONLY|O_CREAT */, 0664);
            os.calls.clear();
        } else {
            s.log.log_fd = -1;
        }
    }

    std::string log_file() const {
        auto it = os.files.find("/data/video/P0.txt");
        return it == os.files.end() ? std::string() : it->second;
    }

    // The record texts of the log, without their time stamps.
    std::vector<std::string> records() const {
        std::vector<std::string> out;
        std::istringstream in(log_file());
        for (std::string line; std::getline(in, line);)
            out.push_back(line.size() >= 9 ? line.substr(9) : line);
        return out;
    }

    bool has_record(const std::string& text) const {
        for (const auto& r : records())
            if (r == text) return true;
        return false;
    }
};
