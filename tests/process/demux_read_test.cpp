// quilp_demux_read on the emulator's demultiplexer: bad values named, and a read that does not
// come within --timeout given up, for sections and PES packets alike.

#include "support/emulator_session.h"
#include "support/receiver_root.h"

#include <gtest/gtest.h>

using namespace testing_support;

TEST(DemuxRead, BadValuesAreNamedAndSilentPidsGiveUpAfterTheTimeout) {
    ReceiverRoot root;
    EmulatorSession emu(root);
    ASSERT_TRUE(emu.started());
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* says; // on standard error, or on standard output for a read
    } cases[] = {
        {{"--section", "-1"}, 2, "--section wants a PID from 0 to 0x1fff, not '-1'\nusage:"},
        {{"--section", "0", "--table", "999"},
         2,
         "--table wants a table id from 0 to 0xff, not '999'"},
        {{"--pes", "0x42c", "--count", "0"}, 2, "--count wants a count from 1 to 1000000, not '0'"},
        {{"--api", "4", "--stc"}, 2, "--api wants 2 or 3, not '4'"},
        {{"--stc", "--timeout", "soon"}, 2, "--timeout wants milliseconds from 0 (for ever)"},
        {{"--pes"}, 2, "quilp_demux_read: --pes needs a value\nusage:"},
        {{"--frobnicate"}, 2, "quilp_demux_read: unknown option --frobnicate\nusage:"},
        {{}, 2, "give one of --section, --pes and --stc"},
        {{"--stc", "extra"}, 2, "no arguments besides the options: 'extra'"},
        // 0x1ff0 carries nothing in the recording.
        {{"--pes", "0x1ff0", "--timeout", "300"},
         1,
         "quilp_demux_read: 0 of 1 PES packets on PID 0x1ff0 within 300 ms\n"},
        {{"--section", "0x1ff0", "--timeout", "300"},
         1,
         "quilp_demux_read: no section of table 0x02 on PID 0x1ff0 within 300 ms\n"},
        {{"--pes", "0x42c", "--count", "2", "--timeout", "20000"}, 0, "pes PID 0x42c length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        Process& run = root.start("quilp_demux_read", c.arguments);
        EXPECT_EQ(run.waitExit(std::chrono::seconds(30)), c.status);
        std::string said = c.status == 0 ? run.standardOutput() : run.standardError();
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
}
