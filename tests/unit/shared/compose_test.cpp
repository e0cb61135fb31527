// The outgoing command composer: numbering, CONFIG_IDS, dropped pieces, capacity.
#include <gtest/gtest.h>

#include <string>

#include "at/at_state.h"
#include "at/compose.h"

namespace {

// The length field decides what counts as content, not a terminator.
std::string buffer(const at_state& at) { return std::string(at.command_buffer.data(), static_cast<size_t>(at.command_length)); }

TEST(Composer, NumbersEachCommandFromOneCounter) {
    struct row {
        uint32_t sequence;
        const char* text;
        std::string out;
        uint32_t after;
    };
    // The sequence number goes in right after the '=', and whatever stood between it and the first
    // comma is dropped, as REF=ignored,5 shows. A '\r' separates commands. Pieces with no '=' or
    // no name are skipped and use up no number. A CONFIG takes two numbers, since its CONFIG_IDS
    // line goes out before it: from 9 they are 10 and 11.
    const row rows[] = {
        {0, "REF=,290718208", "AT*REF=1,290718208\r", 1},
        {0, "PMODE=,2\rMISC=,2,20,2000,3000", "AT*PMODE=1,2\rAT*MISC=2,2,20,2000,3000\r", 2},
        {9, "CONFIG=,\"general:navdata_demo\",\"TRUE\"",
         "AT*CONFIG_IDS=10,\"00000001\",\"6fb0c592\",\"078222bc\"\rAT*CONFIG=11,\"general:navdata_demo\",\"TRUE\"\r", 11},
        {4, "COMWDG=", "AT*COMWDG=5\r", 5},
        {0, "REF=ignored,5", "AT*REF=1,5\r", 1},
        {0, "X", "", 0},
        {0, "=,1", "", 0},
        {0, "X\r=\rREF=,1\r", "AT*REF=1,1\r", 1},
        {0, "", "", 0},
    };
    for (const auto& r : rows) {
        at_state at{};
        at.command_sequence = r.sequence;
        compose_command(at, r.text);
        EXPECT_EQ(buffer(at), r.out) << r.text;
        EXPECT_EQ(at.command_sequence, r.after) << r.text;
    }
}

TEST(Composer, TwoCommandsGetConsecutiveNumbers) {
    at_state at{};
    compose_command(at, "REF=,290717696");
    compose_command(at, "REF=,290717696");
    EXPECT_EQ(buffer(at), "AT*REF=1,290717696\rAT*REF=2,290717696\r");
}

TEST(Composer, LedCarriesTheFrequencyBitPattern) {
    at_state at{};
    // The frequency travels as an integer with the bits of the float: 5.0f is 1084227584.
    compose_led(at, 3, led_frequency_5, 1);
    EXPECT_EQ(buffer(at), "AT*LED=1,3,1084227584,1\r");
}

// A burst of handler commands fills the shared part and stops there, dropping whole
// commands; the piloting commands of the same pass still fit behind them.
TEST(Composer, HandlerBurstLeavesRoomForThePilotingCommands) {
    at_state at{};
    for (int i = 0; i < 100; i++) compose_command(at, "FTRIM=");
    EXPECT_LE(at.command_length, command_buffer_size - command_piloting_reserve);
    std::string shared = buffer(at);
    // A closing '\r' shows that the last command was kept whole and not cut at the limit.
    EXPECT_EQ(shared.back(), '\r');
    // The counter is read here because the piloting commands must carry on from it without a gap,
    // whatever number of commands was dropped.
    uint32_t numbered = at.command_sequence;

    compose_command(at, "REF=,290718208", command_room::piloting);
    compose_command(at, "PCMD_MAG=,1,-1082130432,-1082130432,-1082130432,-1082130432,0,0", command_room::piloting);
    std::string all = buffer(at);
    EXPECT_EQ(all.substr(0, shared.size()), shared);
    EXPECT_NE(all.find("AT*REF=" + std::to_string(numbered + 1) + ",290718208\r"), std::string::npos);
    EXPECT_NE(all.find("AT*PCMD_MAG=" + std::to_string(numbered + 2) + ",1,"), std::string::npos);

    // Even the whole buffer refuses a command that would run past its end.
    for (int i = 0; i < 10; i++) compose_command(at, "REF=,290718208", command_room::piloting);
    EXPECT_LE(at.command_length, command_buffer_size);
    EXPECT_EQ(buffer(at).back(), '\r');
}

TEST(Composer, AConfigThatDoesNotFitIsDroppedWithItsIds) {
    at_state at{};
    // The 400 characters make the command too long for the shared part. The counter staying at 0
    // shows that neither the ids line nor the CONFIG used up a number.
    std::string text = "CONFIG=,\"k\",\"" + std::string(400, 'v') + "\"";
    compose_command(at, text.c_str());
    EXPECT_EQ(at.command_length, 0);
    EXPECT_EQ(at.command_sequence, 0u);
}

}  // namespace
