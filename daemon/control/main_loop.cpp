#include "control/main_loop.h"

#include "config/settings.h"
#include "control/banner.h"
#include "control/daemon_control.h"
#include "control/daemon_files.h"
#include "control/timer_list.h"
#include "display/screen_rows.h"
#include "service/pmt_watch.h"
#include "stream/subtitle_session.h"
#include "trace/tracer.h"

#include <ctime>

namespace {

// One pass up to the wait; returns false when the pass asks to start over at once.
// decoderPmt is the PMT PID the current session was started for, -1 before the first one.
bool applyStateFlags(const DecodingContext& decoding, int decoderPmt) {
    StateFlags& flags = settings.stateFlags;
    if (suspendMarkerExists())
        flags.raise(Suspended);
    else
        flags.clear(Suspended);

    // A language change restarts the session at once, suspended or not; before the first PMT
    // has been followed there is no service to restart for, and the bit waits.
    if (flags.test(RestartDecoder)) {
        endSubtitleSession();
        if (decoderPmt != -1) {
            flags.clear(RestartDecoder);
            startSubtitleSession(decoding);
            tracer.log(3, "Start/Restart the encoder (Changed Language)");
        }
    }

    if (flags.test(ColourChanged)) {
        flags.clear(ColourChanged);
        setScreenColour(settings.colour);
        tracer.log(3, "Background/Foreground is changed [0x%4.4x]",
                   static_cast<int>(settings.colour));
    }
    if (flags.test(OffsetChanged)) {
        flags.clear(OffsetChanged);
        setScreenYOffset(settings.yOffset);
        tracer.log(3, "Ypos is changed [%d]", static_cast<int>(settings.yOffset));
    }
    if (flags.test(IntroPending)) {
        tracer.log(3, "Intro is running");
        showBanner();
        flags.clear(IntroPending);
        // The banner draws in its own colours; the configured ones come back afterwards.
        flags.raise(ColourChanged);
        return false;
    }
    return true;
}

// Follows a changed PMT with a new session, unless the settings dialog holds changes back.
void followPmtChange(const DecodingContext& decoding, int& decoderPmt) {
    StateFlags& flags = settings.stateFlags;
    if (flags.test(Suspended) || !flags.test(PmtChanged))
        return;
    int pmtPid = pmtWatch.currentPmtPid();
    if (pmtPid == -1)
        return; // no PMT known yet: the bit stays set
    flags.clear(RestartDecoder | PmtChanged);
    tracer.log(1, "Decoder changed PMT %xH -> %xH", static_cast<unsigned>(decoderPmt),
               static_cast<unsigned>(pmtPid));
    decoderPmt = pmtPid;
    startSubtitleSession(decoding);
    timerList.channelUp = static_cast<int32_t>(time(nullptr));
}

} // namespace

void runMainLoop(const DecodingContext& decoding) {
    int decoderPmt = -1;
    for (;;) {
        serviceSignalRequests();
        if (!applyStateFlags(decoding, decoderPmt))
            continue;
        tracer.mainLoopWait();
        serviceSignalRequests();
        followPmtChange(decoding, decoderPmt);
    }
}
