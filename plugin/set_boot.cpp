#include "plugin/set_boot.h"

#include "platform/root_path.h"
#include "plugin/file_failure.h"
#include "plugin/file_replacement.h"
#include "plugin/line_reader.h"

#include <cerrno>
#include <cstring>

const char* const autostartLine = "if [ -x /var/bin/quilp_text ]; then /var/bin/quilp_text; fi\n";

namespace {

const char* const bootScriptPath = "/etc/init.d/rcS";
const char* const startupFilePath = "/var/etc/init";
// The boot script runs the start-up file; a new one is a program it can run.
constexpr mode_t newStartupFileMode = 0755;

bool lineNames(const LineReader& line, const char* text) {
    return memmem(line.text(), line.length(), text, std::strlen(text)) != nullptr;
}

} // namespace

bool boot_script_starts_daemon(FILE* bootScript) {
    LineReader lines(bootScript);
    while (lines.next())
        if (lineNames(lines, "/var/bin/quilp_text"))
            return true;
    return false;
}

bool copy_startup_lines(FILE* startup, FileReplacement& output) {
    LineReader lines(startup);
    while (lines.next()) {
        // Any line naming the program (an older autostart line, a call of one of the daemon's
        // scripts) gives way to the one autostart line on top.
        if (!lineNames(lines, "quilp_text"))
            output.write(lines.text(), lines.length());
    }
    return !lines.failed();
}

int set_boot(FileFailure& failure) {
    // A boot script that is missing does not start the daemon. One that cannot be read might:
    // then nothing is changed rather than a second start added.
    bool missing = false;
    if (FILE* bootScript = open_existing(bootScriptPath, &missing, failure)) {
        bool startsDaemon = boot_script_starts_daemon(bootScript);
        bool read = !std::ferror(bootScript);
        std::fclose(bootScript);
        if (!read) {
            file_failed(bootScriptPath, EIO, failure);
            return -1;
        }
        if (startsDaemon)
            return 0;
    } else if (!missing) {
        return -1;
    }
    FILE* startup = open_existing(startupFilePath, &missing, failure);
    if (!startup && !missing)
        return -1;
    platform::RootedPath startupPath(startupFilePath);
    FileReplacement output(platform::RootedPath("/var/etc/quilp_text.tmp"), startupPath,
                           newStartupFileMode);
    if (output.opened()) {
        output.write(autostartLine);
        if (startup && !copy_startup_lines(startup, output)) {
            output.fail();
            file_failed(startupFilePath, EIO, failure);
        }
    }
    if (startup)
        std::fclose(startup);
    if (output.complete() && output.commitTo(startupPath))
        return 0;
    file_failed(startupFilePath, output.error() ? output.error() : EIO, failure);
    return -1;
}
