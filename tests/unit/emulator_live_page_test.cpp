// The live page's parts that need no browser: which requests steer the receiver and as what
// command, the frames of the screen's changed areas, and the text of its events.

#include "emulator/live_control.h"
#include "emulator/live_events.h"
#include "emulator/screen.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace emulator;

TEST(LiveControl, WellFormedRequestsBecomeTheirCommand) {
    struct Case {
        const char* target;
        const char* command;
    } cases[] = {
        {"/key?name=ok", "key ok"},
        {"/key?name=blue", "key blue"},
        {"/key?name=7", "key 7"},
        {"/zap?channel=2", "zap 2"},
        {"/zap?channel=up", "zap up"},
        {"/zap?channel=down", "zap down"},
        {"/menu?state=on", "menu on"},
        {"/menu?state=off", "menu off"},
        {"/plugin?name=quilp_text_setup", "plugin quilp_text_setup"},
        {"/status", "status"},
    };
    for (const Case& c : cases) {
        std::string command, error;
        EXPECT_TRUE(liveControlCommand(c.target, 2, command, error)) << c.target << ": " << error;
        EXPECT_EQ(command, c.command) << c.target;
    }
}

// Nothing but the page's controls reaches the command queue: no other script command, no second
// word smuggled in, no escapes, no channel that is not there.
TEST(LiveControl, RequestsThatAreNotOneAreRefusedWithWhy) {
    struct Case {
        const char* target;
        const char* why;
    } cases[] = {
        {"/quit", "no control /quit"},
        {"/key", "/key needs name=KEY"},
        {"/key?name=", "/key needs name=KEY"},
        {"/key?name=power", "/key needs name=KEY"},
        {"/key?name=ok&name=exit", "/key needs name=KEY"},
        {"/key?name=ok%0aquit", "/key needs name=KEY"},
        {"/key?key=ok", "/key needs name=KEY"},
        {"/zap?channel=3", "/zap needs channel=N (1..2), up or down"},
        {"/zap?channel=0", "/zap needs channel=N (1..2)"},
        {"/zap?channel=01", "/zap needs channel=N (1..2)"},
        {"/zap?channel=+1", "/zap needs channel=N (1..2)"},
        {"/zap?channel=1 2", "/zap needs channel=N (1..2)"},
        {"/menu?state=maybe", "/menu needs state=on or state=off"},
        {"/menu?state=on%20100", "/menu needs state=on or state=off"},
        {"/plugin?name=../../bin/sh", "/plugin needs name=NAME"},
        {"/plugin?name=a b", "/plugin needs name=NAME"},
        {"/plugin?name=.hidden", "/plugin needs name=NAME"},
        {"/status?now", "/status takes no parameters"},
        {"/status?", "/status takes no parameters"},
    };
    for (const Case& c : cases) {
        std::string command, error;
        EXPECT_FALSE(liveControlCommand(c.target, 2, command, error)) << c.target;
        EXPECT_EQ(error.find(c.why), 0u) << c.target << ": " << error;
    }
    EXPECT_TRUE(isLiveControl("/status"));
    EXPECT_FALSE(isLiveControl("/index.html"));
}

// The frame of a change covers exactly the pixels that changed since the last look, whatever
// their place; a screen that did not change gives none.
TEST(LiveFrames, TheChangedAreaIsTheSmallestRectangleAroundTheChanges) {
    std::vector<uint8_t> screen(Screen::bytes, 0);
    LiveFrames frames;
    LiveFrames::Area area{};
    ASSERT_TRUE(frames.changedArea(screen, area)); // the first look sees everything
    EXPECT_EQ(area.w * area.h, Screen::width * Screen::height);
    EXPECT_FALSE(frames.changedArea(screen, area));

    struct Case {
        std::vector<std::pair<int, int>> pixels; // x, line
        LiveFrames::Area expected;
    } cases[] = {
        {{{0, 0}}, {0, 0, 1, 1}},
        {{{719, 575}}, {719, 575, 1, 1}},
        {{{100, 461}, {619, 509}}, {100, 461, 520, 49}},
        {{{600, 10}, {20, 300}}, {20, 10, 581, 291}}, // the leftmost pixel on a later line
    };
    for (const Case& c : cases) {
        for (auto [x, line] : c.pixels)
            screen[static_cast<size_t>(line) * Screen::width + x] ^= 8;
        ASSERT_TRUE(frames.changedArea(screen, area));
        EXPECT_EQ(std::vector<int>({area.x, area.y, area.w, area.h}),
                  std::vector<int>({c.expected.x, c.expected.y, c.expected.w, c.expected.h}));
        EXPECT_FALSE(frames.changedArea(screen, area));
    }
}

TEST(LiveFrames, AFrameEventCarriesItsPlaceItsTimeAndAPng) {
    std::vector<uint8_t> screen(Screen::bytes, 8);
    std::string event = LiveFrames::frameEvent(screen, {10, 20, 30, 40}, 12.3456, 12.5);
    ASSERT_EQ(event.rfind("event: frame\ndata: {\"x\":10,\"y\":20,\"w\":30,\"h\":40,"
                          "\"changed\":12.346,\"latest\":12.500,\"png\":\"iVBORw0KGgo",
                          0),
              0u)
        << event.substr(0, 120);
    EXPECT_EQ(event.substr(event.size() - 4), "\"}\n\n");
    EXPECT_EQ(LiveFrames::frameEvent(screen, {0, 0, 1, 1}, -1, -1).find("changed"),
              std::string::npos);
}

TEST(LiveEvents, DataOfSeveralLinesAndJsonStringsAreCarriedWhole) {
    EXPECT_EQ(serverSentEvent("log", "one"), "event: log\ndata: one\n\n");
    EXPECT_EQ(serverSentEvent("status", "a\nb\r\nc\n"),
              "event: status\ndata: a\ndata: b\ndata: c\ndata: \n\n");
    EXPECT_EQ(jsonString("say \"hé\"\\\n\x01"), "\"say \\\"hé\\\"\\\\\\u000a\\u0001\"");
}
