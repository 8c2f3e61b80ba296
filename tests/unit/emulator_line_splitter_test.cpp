// Output arriving in pieces becomes whole lines, whatever the pieces' borders.

#include "emulator/line_splitter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using emulator::LineSplitter;

TEST(LineSplitter, LinesAcrossPiecesAndTheUnfinishedLastOne) {
    int ends[2];
    // The read end does not block, so readFrom returns -1 once the pipe is drained instead of
    // waiting for more.
    ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    LineSplitter splitter;
    std::vector<std::string> lines;
    auto collect = [&lines](const std::string& line) { lines.push_back(line); };
    auto feed = [&](const std::string& piece) -> ssize_t {
        EXPECT_EQ(write(ends[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        return splitter.readFrom(ends[0], collect);
    };

    EXPECT_EQ(feed("first\r\nsec"), -1) << "more may come";
    EXPECT_EQ(lines, (std::vector<std::string>{"first"}));
    // A line ends at "\n", and a "\r" just before it is dropped, but a "\r" elsewhere stays in the
    // line; "last\r" has no "\n" yet and is held back.
    feed("ond\n\nbare\rcarriage\nlast\r");
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "", "bare\rcarriage"}));

    close(ends[1]);
    EXPECT_EQ(splitter.readFrom(ends[0], collect), 0) << "the end of the input";
    // Once the input has ended, finish hands over the held piece with its "\r" kept.
    splitter.finish(collect);
    splitter.finish(collect); // nothing is handed over twice
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "", "bare\rcarriage", "last\r"}));
    close(ends[0]);
}
