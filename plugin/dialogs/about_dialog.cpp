#include "plugin/dialogs/about_dialog.h"

#include "plugin/config.h"
#include "plugin/dialogs/host_texts.h"
#include "plugin/dialogs/mount_dialog.h"
#include "plugin/plugin_state.h"
#include "plugin/update_query.h"
#include "plugin/version.h"

#include <algorithm>

namespace {

// Wide enough that the status report's lines and a usual answer show whole on one line each
// (longer texts are wrapped, see aboutLineWidth), and still inside the part of the screen every
// television shows.
constexpr int windowWidth = 560, windowHeight = 320;
constexpr int lineSpacing = 25, lineHeight = 30;

} // namespace

aboutDialog::aboutDialog() : eWindow(1), lines() {
    cmove(ePoint(110, 100));
    cresize(eSize(windowWidth, windowHeight));
    setText("About quilp_text");
}

aboutDialog::~aboutDialog() {
    for (eLabel*& line : lines) {
        delete line;
        line = nullptr;
    }
}

void aboutDialog::output(int i, const char* text) {
    if (i < 0 || i >= aboutLineCount)
        return;
    eString shown(text ? text : "");
    if (!lines[i]) {
        lines[i] = new eLabel(this);
        lines[i]->move(ePoint(10, lineSpacing * i));
        lines[i]->resize(eSize(windowWidth - 20, lineHeight));
    }
    lines[i]->setText(shown);
    // Ten status lines push the contact lines below the window's usual height: it grows to
    // hold its lowest line rather than hide them.
    int lowest = 0;
    for (int line = 0; line < aboutLineCount; ++line)
        if (lines[line])
            lowest = line;
    cresize(eSize(windowWidth, std::max(windowHeight, lineSpacing * lowest + lineHeight)));
}

// The About handler. The wait box stays while the daemon is asked for its status report, the
// installed daemon for its version and the update server for its answer.
void mountDialog::st_dev() {
    aboutDialog about;
    WorkBox wait("Wait");
    AboutPage page;
    page.collect(pluginDaemonProgram, *pluginConfig, *pluginVersion, answerBudgetMs);
    for (int i = 0; i < aboutLineCount; ++i)
        if (page.line(i))
            about.output(i, page.line(i));
    wait.hide();
    about.show();
    about.exec();
    about.hide();
}
