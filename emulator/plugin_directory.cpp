/*
 * Reads, lists and installs plug-ins in a root's plug-in folder, and links the text daemon into
 * the root. A descriptor is parsed line by line into a PluginDescriptor whose defaults come from
 * the file's name. Listing gathers every ".cfg" name, sorts the names and keeps those whose
 * descriptor reads. Installing links the library in by its absolute path and writes a minimal
 * descriptor only where none exists, so one already edited is kept.
 */
#include "emulator/plugin_directory.h"

#include "emulator/child_command.h"
#include "emulator/event_log.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace emulator {

namespace {

constexpr const char* descriptorSuffix = ".cfg";

// Replaces whatever is at link with a symbolic link to the absolute path of target.
bool linkTo(const std::string& target, const std::string& link, std::string& error) {
    // realpath makes the link absolute, so it resolves the same from inside the plug-in folder as
    // from where the emulator was started.
    char absolute[PATH_MAX];
    if (!realpath(target.c_str(), absolute)) {
        error = target + ": " + std::strerror(errno);
        return false;
    }
    // The old entry goes first because symlink fails on a name that exists; when there is none,
    // unlink just fails and that is ignored.
    unlink(link.c_str());
    if (symlink(absolute, link.c_str()) != 0) {
        error = link + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string baseName(const std::string& path) {
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is the base name.
    return path.substr(path.rfind('/') + 1);
}

} // namespace

bool readPluginDescriptor(const std::string& root, const std::string& name,
                          PluginDescriptor& descriptor, std::string& error) {
    std::string folder = root + pluginFolder + "/";
    // A slash would let the name reach a file outside the plug-in folder.
    if (name.empty() || name.find('/') != std::string::npos) {
        error = "a plug-in name has no slash";
        return false;
    }
    std::ifstream in(folder + name + descriptorSuffix);
    if (!in) {
        error = "no plug-in " + name + " in " + pluginFolder;
        return false;
    }
    // The defaults are NAME as the menu's text and NAME.so in the same folder; the descriptor's
    // lines below override them.
    descriptor = PluginDescriptor{name, name, "", folder + name + ".so"};
    for (std::string line; std::getline(in, line);) {
        // A line ending in "\r\n" reads the same as one ending in "\n".
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t equals = line.find('=');
        // A line without "=" is skipped, as a comment is; for a repeated key, the last line wins.
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "name")
            descriptor.title = value;
        else if (key == "description")
            descriptor.description = value;
        else if (key == "library" && value.find('/') == std::string::npos)
            descriptor.library = folder + value;
    }
    return true;
}

std::vector<PluginDescriptor> listPlugins(const std::string& root) {
    std::vector<std::string> names;
    // A missing folder gives an empty list.
    if (DIR* folder = opendir((root + pluginFolder).c_str())) {
        while (dirent* entry = readdir(folder)) {
            std::string file = entry->d_name;
            size_t suffix = std::strlen(descriptorSuffix);
            // The size test leaves out a file named just ".cfg", whose NAME would be empty.
            if (file.size() > suffix &&
                file.compare(file.size() - suffix, suffix, descriptorSuffix) == 0)
                names.push_back(file.substr(0, file.size() - suffix));
        }
        closedir(folder);
    }
    // readdir gives no set order; sorting lists the plug-ins by NAME.
    std::sort(names.begin(), names.end());
    std::vector<PluginDescriptor> plugins;
    for (const std::string& name : names) {
        PluginDescriptor descriptor;
        std::string error;
        if (readPluginDescriptor(root, name, descriptor, error))
            plugins.push_back(descriptor);
    }
    return plugins;
}

bool installPlugin(const std::string& root, const std::string& library, std::string& error) {
    // A folder would be linked in as a "library" that no plug-in menu entry could ever load.
    struct stat info;
    if (stat(library.c_str(), &info) != 0) {
        error = library + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = library + (S_ISDIR(info.st_mode) ? " is a folder" : " is not a regular file") +
                ", not a plug-in's shared library";
        return false;
    }
    std::string file = baseName(library);
    // "libfoo.so.1" gives "libfoo"; a file without ".so" keeps its whole name, since substr up to
    // npos takes everything.
    std::string name = file.substr(0, file.rfind(".so"));
    std::string folder = root + pluginFolder + "/";
    if (!linkTo(library, folder + file, error))
        return false;
    std::string descriptor = folder + name + descriptorSuffix;
    // An existing descriptor is left untouched.
    if (access(descriptor.c_str(), F_OK) != 0) {
        std::ofstream out(descriptor);
        out << "name=" << name << "\nlibrary=" << file << "\n";
        // Tested after writing, so a failed open and a failed write both show up here.
        if (!out) {
            error = descriptor + ": cannot write";
            return false;
        }
    }
    eventLog.event("plugin %s installed from %s", name.c_str(), library.c_str());
    return true;
}

bool installDaemon(const std::string& root, std::string& error) {
    std::string daemon = besideEmulator("quilp_text");
    // A result with no slash is taken to mean that no daemon was found beside the emulator.
    if (daemon.find('/') == std::string::npos) {
        error = "no quilp_text beside quilp_emu to install";
        return false;
    }
    if (!linkTo(daemon, root + "/var/bin/quilp_text", error))
        return false;
    eventLog.event("daemon installed as /var/bin/quilp_text from %s", daemon.c_str());
    return true;
}

} // namespace emulator
