#include "control/status_report.h"

#include "support/trace_capture.h"

#include <gtest/gtest.h>

using namespace testing_support;

// Asked for before any programme is followed and without a screen, the report still comes, in
// full: the plug-in shows it as it is.
TEST(StatusReport, IsWrittenBeforeAnyProgrammeIsFollowed) {
    TraceCapture trace;
    writeStatusReport("/tmp/quilp_text.status");
    std::string report = trace.receiverRoot().readFile("/tmp/quilp_text.status");
    EXPECT_NE(report.find("\n JUST NOW:\nuptime: "), std::string::npos) << report;
    EXPECT_NE(report.find(",  channel up: not yet\n"), std::string::npos) << report;
    EXPECT_FALSE(trace.receiverRoot().exists("/tmp/quilp_text.status.new"));
}

TEST(StatusReport, AFolderThatCannotTakeItIsTraced) {
    TraceCapture trace;
    writeStatusReport("/no/such/folder/quilp_text.status");
    EXPECT_EQ(trace.count("QUILP_TEXT: Cannot open the file /no/such/folder/quilp_text.status "
                          "(No such file or directory)\r\n"),
              1)
        << trace.text();
}
