#include "emulator/gui_host.h"

#include "emulator/event_log.h"
#include "emulator/plugin_crash.h"
#include "platform/host/core/host_control.h"
#include "platform/host/core/runtime.h"
#include "platform/host/plugin_entry.h"

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <libintl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace emulator {

namespace {

// How long a key or a plug-in may keep the commands behind it waiting for the host.
constexpr auto hostPatience = std::chrono::seconds(20);

} // namespace

GuiHost::~GuiHost() {
    stop(); // when the emulator did not get as far as running
    if (thread.joinable())
        thread.join();
    if (wakeup >= 0)
        close(wakeup);
}

bool GuiHost::setUp(const std::string& rootFolder, const std::string& fontPath,
                    const std::string& dumpTo, EventLoop& eventLoop, Screen& screen,
                    std::function<void()> look, std::string& error) {
    root = rootFolder;
    lookAtScreen = std::move(look);
    dumpFolder = dumpTo;
    loop = &eventLoop;
    // Plug-ins reach the receiver's files through QUILP_ROOT, as the daemon does; set before
    // the host's thread starts, and inherited by their shell commands.
    setenv("QUILP_ROOT", root.c_str(), 1);
    setlocale(LC_MESSAGES, "");
    bindtextdomain(hostTextDomain, (root + "/share/locale").c_str());
    bind_textdomain_codeset(hostTextDomain, "UTF-8");
    std::string fontError;
    if (!host::loadFont(fontPath, fontError))
        eventLog.event("host: %s; lettering in the built-in font", fontError.c_str());

    wakeup = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeup < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    loop->watch(wakeup, POLLIN, [this](short) {
        uint64_t count;
        if (read(wakeup, &count, sizeof count) < 0 && errno != EAGAIN)
            return;
        logPosted();
    });
    if (!shell.setUp(
            *loop, [this](const std::string& line) { post(line); }, error))
        return false;
    host::attachScreen(screen.pixels(), Screen::width, Screen::height, screen.lock());
    host::Observer observer;
    observer.notice = [this](const std::string& text) { post("host: " + text); };
    observer.waitingForKey = [this] { wake(); };
    host::setObserver(observer);
    watchForPluginCrashes(); // the handlers; the host's thread adds its own signal stack
    thread = std::thread([this] { hostThread(); });
    return true;
}

void GuiHost::logPosted() {
    std::vector<std::string> pending;
    {
        std::lock_guard<std::mutex> guard(mutex);
        pending.swap(lines);
    }
    for (const std::string& line : pending)
        eventLog.event("%s", line.c_str());
}

// The host has done with what it was given: it waits for a key, or no plug-in runs. What it
// did is then logged, its drawing included, before the next command runs.
bool GuiHost::settled(std::string& answer) {
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (busy && !host::waitingForKey())
            return false;
        answer = busy ? "" : jobError;
    }
    logPosted();
    lookAtScreen();
    return true;
}

// Lines from the host's thread reach the log through the loop, which owns it.
void GuiHost::post(const std::string& line) {
    {
        std::lock_guard<std::mutex> guard(mutex);
        lines.push_back(line);
    }
    wake();
}

void GuiHost::wake() {
    uint64_t one = 1;
    if (write(wakeup, &one, sizeof one) < 0)
        return; // the counter is full: the loop is woken already
}

bool GuiHost::execute(const std::vector<std::string>& words, Commands& commands,
                      std::string& result) {
    const std::string& name = words[0];
    result.clear();
    if (name == "dump") {
        result = dump(words);
        return true;
    }
    if (name == "plugin") {
        PluginDescriptor plugin;
        std::lock_guard<std::mutex> guard(mutex);
        if (words.size() != 2)
            result = "plugin needs a NAME";
        else if (busy)
            result = "the host runs a plug-in already";
        else if (readPluginDescriptor(root, words[1], plugin, result))
            startJob(Job{false, plugin}, commands);
        return true;
    }
    if (name != "key")
        return false;
    int key = 0;
    if (words.size() != 2 || !host::keyCode(words[1], key)) {
        result = "key needs up, down, left, right, ok, exit, menu, red, green, yellow, blue or 0-9";
        return true;
    }
    std::lock_guard<std::mutex> guard(mutex);
    if (!busy && key == remoteMenu) {
        eventLog.event("key menu: the plug-in menu opens");
        startJob(Job{true, {}}, commands);
        return true;
    }
    if (!busy) {
        eventLog.event("key %s: no window takes it", words[1].c_str());
        return true;
    }
    eventLog.event("key %s", words[1].c_str());
    host::pressKey(key);
    commands.holdUntil(
        [this](std::string&) {
            std::string loaded; // a key's answer is "ok" even when it ended the plug-in
            return settled(loaded);
        },
        Clock::now() + hostPatience, "the host has not taken the key yet: it is busy");
    return true;
}

// Called with the mutex held.
void GuiHost::startJob(const Job& next, Commands& commands) {
    job = next;
    busy = true;
    jobError.clear();
    jobReady.notify_one();
    commands.holdUntil([this](std::string& answer) { return settled(answer); },
                       Clock::now() + hostPatience,
                       "the plug-in has not shown a dialog yet: it is busy");
}

std::string GuiHost::dump(const std::vector<std::string>& words) {
    if (words.size() > 2 || (words.size() == 2 && words[1].find('/') != std::string::npos))
        return "dump takes one name without a slash";
    char numbered[32];
    std::snprintf(numbered, sizeof numbered, "host-%04u", ++dumps);
    std::string path = dumpFolder + "/" + (words.size() == 2 ? words[1] : numbered) + ".txt";
    std::string partial = path + ".part";
    std::ofstream out(partial, std::ios::trunc);
    out << host::describeScreen();
    out.close();
    if (!out || std::rename(partial.c_str(), path.c_str()) != 0)
        return path + ": cannot write";
    eventLog.event("dump %s", path.c_str());
    return "";
}

void GuiHost::repaint() {
    host::repaintWindows();
}

void GuiHost::hostThread() {
    watchForPluginCrashes();
    for (;;) {
        Job next;
        {
            std::unique_lock<std::mutex> guard(mutex);
            jobReady.wait(guard, [this] { return job || stopping; });
            if (!job)
                return;
            next = *job;
            job.reset();
        }
        std::string error = next.menu ? runPluginMenu() : runPlugin(next.plugin);
        host::clearKeys();
        {
            std::lock_guard<std::mutex> guard(mutex);
            busy = false;
            jobError = error;
        }
        wake();
    }
}

std::string GuiHost::runPlugin(const PluginDescriptor& plugin) {
    // RTLD_NOW: a host symbol the plug-in needs and quilp_emu lacks is reported here, not when
    // the plug-in first calls it.
    void* library = dlopen(plugin.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    std::string error;
    if (!library)
        error = dlerror();
    using Entry = int (*)(PluginParam*);
    Entry entry = library ? reinterpret_cast<Entry>(dlsym(library, "plugin_exec")) : nullptr;
    if (library && !entry)
        error = plugin.library + ": no plugin_exec in it";
    if (!entry) {
        if (library)
            dlclose(library);
        error = "plugin " + plugin.name + " not loaded: " + error;
        post(error);
        return error;
    }
    post("plugin " + plugin.name + " started");
    PluginParam parameters{plugin.title.c_str(), plugin.library.c_str()};
    int result;
    {
        PluginCall call(plugin.name);
        result = entry(&parameters);
    }
    // Windows it left are taken down before their code goes away with the library.
    if (int left = host::takeDownWindows())
        post("plugin " + plugin.name + " left " + std::to_string(left) + " window(s) shown");
    post("plugin " + plugin.name + " returned " + std::to_string(result));
    dlclose(library);
    return "";
}

bool GuiHost::stop() {
    if (!thread.joinable())
        return true;
    {
        std::lock_guard<std::mutex> guard(mutex);
        stopping = true;
        jobReady.notify_one();
    }
    host::abortModalLoops(true);
    shell.stop();
    auto limit = Clock::now() + std::chrono::seconds(3);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (!busy)
                break;
        }
        if (Clock::now() >= limit) {
            eventLog.event("host: the plug-in has not returned; the emulator ends without it");
            thread.detach();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    thread.join();
    logPosted(); // the last lines the host's thread posted
    return true;
}

} // namespace emulator
