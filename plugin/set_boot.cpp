#include "plugin/set_boot.h"

#include "platform/root_path.h"
#include "plugin/file_replacement.h"
#include "plugin/line_reader.h"

#include <cstring>

const char* const autostartLine = "if [ -x /var/bin/quilp_text ]; then /var/bin/quilp_text; fi\n";

namespace {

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

int set_boot() {
    // A boot script that is missing (or unreadable) does not start the daemon.
    if (FILE* bootScript = std::fopen(platform::RootedPath("/etc/init.d/rcS"), "re")) {
        bool startsDaemon = boot_script_starts_daemon(bootScript);
        std::fclose(bootScript);
        if (startsDaemon)
            return 0;
    }
    platform::RootedPath startupPath("/var/etc/init");
    FILE* startup = std::fopen(startupPath, "re");
    FileReplacement output(platform::RootedPath("/var/etc/quilp_text.tmp"));
    if (output.opened()) {
        output.write(autostartLine);
        if (startup && !copy_startup_lines(startup, output))
            output.fail();
    }
    if (startup)
        std::fclose(startup);
    return output.complete() && output.commitTo(startupPath) ? 0 : -1;
}
