/*
 * Pins the version banner on a row chosen from the vertical offset and removes it after
 * bannerSeconds through the timer list.
 */
#include "control/banner.h"

#include "config/settings.h"
#include "control/timer_list.h"
#include "display/screen_rows.h"
#include "version.h"

#include <cstdio>
#include <unistd.h>

namespace {
// -1 means no banner is shown, so a second removal does nothing.
int introRow = -1;
constexpr int bannerSeconds = 12;

void removeBannerOnTimer(int) {
    removeBanner();
}
} // namespace

int introRowFor(int yOffsetIndex) {
    // Integer division: index 5 gives 5 - 2 = 3.
    return 5 - yOffsetIndex / 2;
}

void showBanner() {
    introRow = introRowFor(settings.yOffset);
    setScreenColour(0x10002);
    char text[64];
    std::snprintf(text, sizeof text, "%*s%c%s%c%*s ", 7, "", 0x0B, QUILP_VERSION_TEXT, 0x0A, 7, "");
    showPinnedRow(introRow, text);
    timerList.addTimer(bannerSeconds, removeBannerOnTimer, 0);
    sleep(1);
}

void removeBanner() {
    if (introRow == -1)
        return;
    removePinnedRow(introRow);
    introRow = -1;
}
