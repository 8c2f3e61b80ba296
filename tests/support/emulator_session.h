#pragma once
// The receiver emulator quilp_emu running in a ReceiverRoot, for end-to-end tests.
//
//     ReceiverRoot root;
//     root.writeFile("/var/etc/quilp_text.cfg", "language: fra\n");
//     EmulatorSession::Options options;
//     options.command = {"quilp_text", "-v", "-d", "3"};
//     EmulatorSession emu(root, options);
//     ASSERT_TRUE(emu.started());
//     EXPECT_TRUE(emu.waitForEvent("rows 20-22 changed", 40s));   // a subtitle appeared
//     emu.command("menu on");                                      // "ok" once painted
//     EXPECT_NE(emu.screen()[150 * 720 + 350], 0);
//     emu.snapshot("with-menu");                                   // the PNG's path
//
// The emulator plays the French recording unless other channels are given; the daemon (or any
// program) runs inside the root as the emulator's command, or is started separately with
// root.start(...) once the session has started. The session also points QUILP_ROOT of the test
// process at the root, so that the platform seams (platform/demux.h, platform/framebuffer.h)
// reach this emulator from the test itself.
//
// Every event of the emulator is a line "<seconds> stc=<clock> <event>" (see quilp_emu --help):
// "screen lines A-B rows R1-R2 changed", "zap channel N pmt 0x..", "web GET /cgi-bin/getPMT ->
// 200 pmt(a0)", "console: <trace line>", "command: <output line>", "snapshot <path>", ...

#include "support/receiver_root.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class EmulatorSession {
  public:
    struct Options {
        // FILE[#PROGRAMME][@PMTPID]; empty: the French recording
        std::vector<std::string> channels;
        std::vector<std::string> arguments; // more quilp_emu options, e.g. {"--web-auth", "a:b"}
        std::vector<std::string> command;   // run inside the root, e.g. {"quilp_text", "-v"}
    };

    static constexpr int screenWidth = 720;
    static constexpr int screenHeight = 576;

    explicit EmulatorSession(ReceiverRoot& root, Options options = {});
    // Asks the emulator to quit (which stops its command) and waits for it.
    ~EmulatorSession();
    EmulatorSession(const EmulatorSession&) = delete;
    EmulatorSession& operator=(const EmulatorSession&) = delete;

    // True once the emulator serves its devices and its web interface.
    bool started() const { return ready; }
    Process& process() { return *emulator; }
    int webPort() const { return port; }

    // Runs one script command (see quilp_emu --help) and returns its answer, "ok" or
    // "error: <why>", once it has run; "" when the emulator did not answer in time. An emulator
    // that has ended is a test failure, reported with what it wrote on standard error.
    std::string command(const std::string& line,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sends text as it stands on one connection (any bytes, several lines) and returns the
    // answer lines that come back, up to `lines` of them, in order.
    std::vector<std::string>
    commandLines(const std::string& text, size_t lines,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sends a command that is to end the emulator (a plug-in that crashes, say), without waiting
    // for an answer that will not come; false when it could not be sent.
    bool commandEndingTheEmulator(const std::string& line);

    // The event log so far, and waiting for a line that holds text.
    std::string events() const;
    bool waitForEvent(const std::string& text,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The log lines that hold text, in order.
    std::vector<std::string> eventLines(const std::string& text) const;
    // The clock of an event line (its "stc=" field), 0 when it has none.
    static uint64_t clockOf(const std::string& eventLine);
    // How far clock reading a lies after b (negative: before), on the circle of the 33-bit clock.
    static int64_t ticksAfter(uint64_t a, uint64_t b);

    // The system time clock as the daemon reads it (DMX_GET_STC through the seam); 0 on failure.
    uint64_t stc() const;
    // The live screen: 720 x 576 palette indices, row by row.
    const uint8_t* screen() const { return pixels; }
    uint8_t pixel(int x, int line) const { return pixels[line * screenWidth + x]; }
    // Writes a snapshot NAME.png and returns its path ("" on failure).
    std::string snapshot(const std::string& name);
    // What the GUI host shows, as the "dump" command describes it ("" on failure).
    std::string hostDump();

    // Sends raw bytes to the web interface and returns everything it answers until it closes.
    std::string webRequest(const std::string& bytes) const;
    // The live page's port (given "--live-port" among the arguments), else 0.
    int livePort() const { return live; }
    // Sends raw bytes to the live page's server and returns what it answers until it closes, or
    // until the answer holds `until` (a stream of events stays open), or the timeout passes.
    std::string liveRequest(const std::string& bytes, const std::string& until = "",
                            std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  private:
    // Connects to the control socket and sends the text; the connection, or -1.
    int sendCommand(const std::string& text);

    ReceiverRoot& root;
    Process* emulator = nullptr;
    bool ready = false;
    int port = 0;
    int live = 0;
    uint8_t* pixels = nullptr;
    unsigned dumps = 0;
};

} // namespace testing_support
