// The GUI host's entry into the settings plug-in: one modal run of the main dialog per call.

#include "platform/host/widgets.h"
#include "platform/root_path.h"
#include "plugin/config.h"
#include "plugin/daemon_process.h"
#include "plugin/debug.h"
#include "plugin/dialogs/host_texts.h"
#include "plugin/dialogs/mount_dialog.h"
#include "plugin/plugin_state.h"
#include "plugin/version.h"

#include <climits>
#include <cstring>

namespace {

char daemonProgramPath[PATH_MAX];

// The "File missing" box, which waits for the viewer's OK.
void reportMissingDaemon() {
    eMessageBox missing(translated("Cannot find 'quilp_text'"), translated("File missing"),
                        eMessageBox::buttonOk | eMessageBox::iconAttention, 1, 0);
    pluginTrace("ERROR1");
    missing.show();
    missing.exec();
    missing.hide();
}

} // namespace

extern "C" __attribute__((visibility("default"))) int plugin_exec(PluginParam*) {
    pluginDebug = new debug;
    pluginDaemonProgram = find_daemon_program(daemonProgramPath, sizeof daemonProgramPath);
    if (!pluginDaemonProgram ||
        std::strcmp(pluginDaemonProgram, platform::RootedPath("/var/bin/quilp_text")) != 0)
        pluginTrace("ERROR1"); // not in /var/bin
    if (!pluginDaemonProgram) {
        reportMissingDaemon();
        delete pluginDebug;
        pluginDebug = nullptr;
        return -1;
    }

    // While the marker exists the daemon does not follow a change of programme. The dialog
    // works without it; only a zap meanwhile would then be followed.
    pluginTrace(create_suspend_marker() ? "Start SUSPEND" : "Cannot create SUSPEND");
    pluginVersion = new version;
    pluginConfig = new config;

    auto* dialog = new mountDialog;
    dialog->show();
    dialog->exec();
    dialog->hide();

    remove_suspend_marker();
    pluginTrace("Stop SUSPEND");
    delete dialog;
    delete pluginConfig;
    pluginConfig = nullptr;
    delete pluginVersion;
    pluginVersion = nullptr;
    pluginDaemonProgram = nullptr;
    delete pluginDebug;
    pluginDebug = nullptr;
    return 0;
}
