// The host's plug-in menu: one button per plug-in of the root's plug-in folder, its
// description on the status bar; OK starts the plug-in, exit closes the menu.

#include "emulator/gui_host.h"
#include "platform/host/widgets.h"

#include <algorithm>

namespace emulator {

std::string GuiHost::runPluginMenu() {
    std::vector<PluginDescriptor> plugins = listPlugins(root);
    constexpr int rowHeight = 36, width = 400;
    // The menu keeps at least one row, which holds the "No plug-ins installed" label when there
    // are none. With three plug-ins the height is 3 * 36 + 10 top margin + 30 for the status bar =
    // 148.
    int rows = std::max(static_cast<int>(plugins.size()), 1);
    int height = rows * rowHeight + 10 + 30;
    int chosen = -1;
    eWindow menu(1);
    menu.setText("Plug-ins");
    menu.cresize(eSize(width, height));
    // Centres the window on the screen by halving the space left on each axis.
    menu.cmove(ePoint((Screen::width - width) / 2, (Screen::height - height) / 2));
    auto* status = new eStatusBar(&menu);
    status->move(ePoint(0, height - 30));
    status->resize(eSize(width, 30));
    status->loadDeco();
    for (size_t i = 0; i < plugins.size(); ++i) {
        auto* button = new eButton(&menu);
        button->move(ePoint(10, 10 + static_cast<int>(i) * rowHeight));
        button->resize(eSize(width - 20, rowHeight - 6));
        button->setText(plugins[i].title);
        button->setHelpText(plugins[i].description);
        button->loadDeco();
        // The lambda captures chosen and menu by reference, which holds because both outlive exec
        // below. Only a button sets chosen, so closing with exit leaves it at -1.
        button->selected.connect([&chosen, &menu, i] {
            chosen = static_cast<int>(i);
            menu.close(0);
        });
    }
    if (plugins.empty()) {
        auto* none = new eLabel(&menu);
        none->move(ePoint(10, 10));
        none->resize(eSize(width - 20, rowHeight - 6));
        none->setText("No plug-ins installed");
    }
    menu.show();
    menu.exec();
    menu.hide();
    // The plug-in runs only after the menu's loop has ended and the window is hidden. Without a
    // choice (-1) the result is an empty string.
    return chosen < 0 ? "" : runPlugin(plugins[static_cast<size_t>(chosen)]);
}

} // namespace emulator
