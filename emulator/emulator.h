#pragma once
// quilp_emu as a whole: it sets up the root, plays the channels, serves the devices and the web
// interface and the live page, runs the command and the script, and watches the screen, in one
// poll() loop.

#include "emulator/channel.h"
#include "emulator/child_command.h"
#include "emulator/commands.h"
#include "emulator/daemon_status.h"
#include "emulator/demux_endpoint.h"
#include "emulator/event_loop.h"
#include "emulator/framebuffer_endpoint.h"
#include "emulator/gui_host.h"
#include "emulator/live_server.h"
#include "emulator/options.h"
#include "emulator/player.h"
#include "emulator/screen.h"
#include "emulator/serial_console.h"
#include "emulator/update_server.h"
#include "emulator/web_server.h"

#include <memory>

namespace emulator {

class Emulator {
  public:
    explicit Emulator(Options options);
    ~Emulator();
    // The exit status: 0 after "quit", a signal or the end of the play; 1 when set-up failed;
    // commandFailedStatus when the command failed on its own (see ChildCommand::failed).
    static constexpr int commandFailedStatus = 3;
    int run();

  private:
    bool setUp(std::string& error);
    void turn(TimePoint now);
    void watchScreen(TimePoint now);
    void lookAtScreen();
    std::string execute(const std::vector<std::string>& words);
    // "clock jump SECONDS", "clock wrap [SECONDS]".
    std::string moveClock(const std::vector<std::string>& words);
    std::string snapshot(const std::string& name);
    std::string zap(const std::vector<std::string>& words);
    bool startLivePage(std::string& error);

    Options options;
    TimePoint started = Clock::now();
    EventLoop loop;
    std::vector<Channel> channels;
    Player player;
    Screen screen;
    DemuxEndpoint demux;
    FramebufferEndpoint framebuffer;
    WebServer web;
    UpdateServer updateServer{loop};
    SerialConsole console;
    ChildCommand command;
    Commands commands;
    DaemonStatus daemonStatus;
    LiveServer live{loop, screen, commands};
    GuiHost gui;
    int lock = -1;
    int signals = -1;
    bool quitting = false;
    bool snapshotOnChange = false;
    bool screenUnsettled = false; // changed since the last snapshot taken on change
    unsigned snapshots = 0;
    TimePoint nextLook;
    TimePoint endedAt = TimePoint::max();
};

} // namespace emulator
