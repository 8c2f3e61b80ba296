#include "control/status_report.h"

#include "control/format_duration.h"
#include "control/timer_list.h"
#include "platform/root_path.h"
#include "service/pmt_status.h"
#include "stream/subtitle_session.h"
#include "trace/tracer.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

void writeStatusReport(const char* receiverPath) {
    platform::RootedPath path(receiverPath);
    // The plug-in reads the file as soon as it exists: it appears complete, by a rename.
    char temporary[PATH_MAX + 8];
    std::snprintf(temporary, sizeof temporary, "%s.new", path.c_str());
    FILE* file = path.valid() ? std::fopen(temporary, "w") : nullptr;
    if (!file) {
        tracer.log(2, "Cannot open the file %s (%s)", receiverPath, std::strerror(errno));
        return;
    }
    int32_t now = static_cast<int32_t>(time(nullptr));
    writePmtStatus(file);
    std::fputs(" JUST NOW:\n", file);
    std::fprintf(file, "uptime: %s, ", formatDuration(timerList.started, now));
    // Before the first programme is followed there is no time to count from (0 would read as
    // tens of thousands of days).
    if (timerList.channelUp == 0)
        std::fputs(" channel up: not yet\n", file);
    else
        std::fprintf(file, " channel up: %s\n", formatDuration(timerList.channelUp, now));
    if (subtitleSession)
        std::fputs(subtitleSession->statusText(), file);
    writePmtIdLine(file);
    if (std::fclose(file) != 0 || std::rename(temporary, path) != 0) {
        tracer.log(2, "Cannot open the file %s (%s)", receiverPath, std::strerror(errno));
        std::remove(temporary);
    }
}
