#pragma once
// The GUI host inside the emulator: its widgets draw on the emulated screen, plug-ins from the
// root's plug-in folder run on the host's own thread (loaded with dlopen, their host symbols
// resolved from quilp_emu), and remote-control keys come from the script, the control socket
// or the plug-in menu. The emulator's loop goes on meanwhile: the stream plays, the devices and
// the web interface answer, and everything the host does is logged with the clock.
//
// Commands (run by the loop; see quilp_emu --help):
//   key NAME     queued for the window running modally; answered once the host has handled it
//                (it waits for the next key, or no plug-in runs any more). "menu" with no
//                plug-in running opens the host's plug-in menu.
//   plugin NAME  runs the plug-in as from the plug-in menu; answered once its dialog waits for
//                a key, or it has returned, or with the reason it could not be loaded.
//   dump [NAME]  writes the host's screen in text (host::describeScreen) to NAME.txt in the
//                snapshot folder.

#include "emulator/commands.h"
#include "emulator/event_loop.h"
#include "emulator/plugin_directory.h"
#include "emulator/plugin_shell.h"
#include "emulator/screen.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace emulator {

class GuiHost {
  public:
    ~GuiHost();
    // fontPath: a TrueType font, "" for the receiver's built-in lettering; look: logs the
    // screen's changes, called before a command that waited for the host is answered.
    bool setUp(const std::string& root, const std::string& fontPath, const std::string& dumpFolder,
               EventLoop& loop, Screen& screen, std::function<void()> look, std::string& error);
    // Runs "key", "plugin" and "dump"; false when the words are none of them.
    bool execute(const std::vector<std::string>& words, Commands& commands, std::string& result);
    // The host's windows again, after the emulator painted over them.
    void repaint();
    // Ends the running plug-in's dialogs and its shell commands, and waits for it to return.
    // False when it did not return in time: the process must then end without waiting for it.
    bool stop();

  private:
    struct Job {
        bool menu; // the plug-in menu, else the plug-in
        PluginDescriptor plugin;
    };
    void post(const std::string& line);
    void wake();
    void logPosted();
    bool settled(std::string& answer);
    void hostThread();
    // Loads and runs one plug-in on the host's thread; "" or why it could not be loaded.
    std::string runPlugin(const PluginDescriptor& plugin);
    std::string runPluginMenu();
    void startJob(const Job& job, Commands& commands);
    std::string dump(const std::vector<std::string>& words);

    std::string root, dumpFolder;
    std::function<void()> lookAtScreen;
    EventLoop* loop = nullptr;
    int wakeup = -1; // eventfd: lines to log, or the host's state changed
    std::thread thread;
    PluginShell shell;
    unsigned dumps = 0;

    std::mutex mutex; // guards everything below
    std::condition_variable jobReady;
    std::vector<std::string> lines;
    std::optional<Job> job;
    bool busy = false; // a job is queued or running
    bool stopping = false;
    std::string jobError;
};

} // namespace emulator
