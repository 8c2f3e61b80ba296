#include "plugin/config.h"

#include "platform/root_path.h"
#include "plugin/file_failure.h"
#include "plugin/file_replacement.h"
#include "plugin/line_reader.h"
#include "plugin/text_helpers.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

const char* const configPath = "/var/etc/quilp_text.cfg";

struct KnownKey {
    const char* key;
    const char* defaultValue;
};
// Table order is the order of the defaults, of the entry list and of appended lines.
const KnownKey knownKeys[] = {
    {"language:", "swe"},    {"language2:", "eng"}, {"audio_language:", "eng"},
    {"colorindex:", "2"},    {"delta_y:", "5"},     {"audio_change:", "off"},
    {"avoid_frames:", "on"}, {"delay_sub:", "off"}, {"at_boot:", "on"}};

// Longer lines are kept whole and never rewritten: the editor's lines are short settings, and
// rewriting a long one would cut off what follows its value.
constexpr size_t longestRewrittenLine = 255;

// Only the first 64 bytes of a line (before any "#") hold its words.
constexpr size_t parsedBytes = 64;

// A configuration file the plug-in creates: the daemon, and any user, read it.
constexpr mode_t newConfigMode = 0644;

} // namespace

int split_setting(const char* text, size_t length, char key[64], char value[64]) {
    char parsed[parsedBytes + 1];
    size_t n = 0;
    while (n < length && n < parsedBytes && text[n] != '\0' && text[n] != '#')
        ++n;
    std::memcpy(parsed, text, n);
    parsed[n] = '\0';
    int keyEnd = 0;
    if (std::sscanf(parsed, "%63s%n %63s", key, &keyEnd, value) != 2)
        return 0;
    // A carriage return (or another control byte) right after the key does not separate it
    // from its value for the daemon, so it does not here either.
    return parsed[keyEnd] == ' ' || parsed[keyEnd] == '\t';
}

config::config() {
    for (const KnownKey& k : knownKeys)
        save_org(k.key, k.defaultValue);
    config_file(0);
}

config::~config() {
    while (ConfigEntry* entry = entries) {
        entries = entry->next;
        std::free(entry->key);
        std::free(entry->org_value);
        std::free(entry->new_value);
        delete entry;
    }
}

ConfigEntry* config::find(const char* name) {
    for (ConfigEntry* entry = entries; entry; entry = entry->next)
        if (std::strcmp(entry->key, name) == 0)
            return entry;
    return nullptr;
}

const char* config::get_org(const char* name) {
    ConfigEntry* entry = find(name);
    return entry ? entry->org_value : "";
}

const char* config::get_new(const char* name) {
    ConfigEntry* entry = find(name);
    if (!entry)
        return "";
    entry->written = 1;
    return entry->new_value;
}

int config::save_org(const char* name, const char* text) {
    ConfigEntry* entry = find(name);
    if (!entry) {
        entry = new ConfigEntry{nullptr, 0, strdup(name), nullptr, nullptr};
        ConfigEntry** last = &entries;
        while (*last)
            last = &(*last)->next;
        *last = entry;
    }
    replace(&entry->org_value, text);
    replace(&entry->new_value, text);
    return 0;
}

int config::save_new(const char* name, const char* text) {
    if (ConfigEntry* entry = find(name))
        replace(&entry->new_value, text);
    return 0;
}

int config::save_new(const char* name, int checked) {
    return save_new(name, checked ? "on" : "off");
}

bool config::scan_lines(FILE* input, FileReplacement* output) {
    LineReader lines(input);
    lastLineOpen = false;
    while (lines.next()) {
        size_t content = lines.contentLength();
        bool rewritten = false;
        if (split_setting(lines.text(), content, key, value)) {
            for (const KnownKey& k : knownKeys) {
                if (std::strcmp(key, k.key) != 0)
                    continue;
                if (!output) {
                    save_org(key, value);
                } else if (content <= longestRewrittenLine) {
                    output->write(k.key);
                    output->write(" ");
                    output->write(get_new(k.key));
                    output->write("\n");
                    rewritten = true;
                }
            }
        }
        if (output && !rewritten)
            output->write(lines.text(), lines.length());
        // A rewritten line ends in its own line feed.
        lastLineOpen = !rewritten && content == lines.length();
    }
    return !lines.failed();
}

// Reading takes the values of known keys; a file that exists but cannot be read leaves the
// defaults and makes every later rewrite refuse: the dialog did not show the viewer's values,
// so writing them back would replace the viewer's settings.
int config::read_file() {
    bool missing = false;
    FILE* input = open_existing(configPath, &missing, failure);
    if (!input)
        return missing ? 0 : -1;
    bool read = scan_lines(input, nullptr);
    std::fclose(input);
    if (!read)
        file_failed(configPath, EIO, failure);
    return read ? 0 : -1;
}

int config::config_file(int write) {
    if (!write) {
        failure = FileFailure();
        unreadable = read_file() != 0;
        return unreadable ? -1 : 0;
    }
    if (unreadable) // failure still tells why
        return -1;
    failure = FileFailure();
    bool missing = false;
    FILE* input = open_existing(configPath, &missing, failure);
    if (!input && !missing)
        return -1;
    platform::RootedPath path(configPath);
    char newPath[PATH_MAX + 8], backupPath[PATH_MAX + 8];
    std::snprintf(newPath, sizeof newPath, "%s.new", path.c_str());
    std::snprintf(backupPath, sizeof backupPath, "%s.bak", path.c_str());
    FileReplacement output(newPath, path, newConfigMode);
    for (ConfigEntry* entry = entries; entry; entry = entry->next)
        entry->written = 0;
    lastLineOpen = false;
    if (input) {
        if (output.opened() && !scan_lines(input, &output)) {
            output.fail();
            file_failed(configPath, EIO, failure);
        }
        std::fclose(input);
    }
    for (ConfigEntry* entry = entries; entry; entry = entry->next) {
        if (entry->written)
            continue;
        if (lastLineOpen) // an appended line must start a line of its own
            output.write("\n");
        lastLineOpen = false;
        output.write(entry->key);
        output.write(" ");
        output.write(entry->new_value);
        output.write("\n");
    }
    if (!output.complete()) {
        file_failed(configPath, output.error() ? output.error() : EIO, failure);
        return -1;
    }
    // The old file becomes the backup first; only then does the new one take its name. A
    // backup that cannot be made (other than for want of an old file) stops the rewrite, so the
    // old contents are never lost.
    bool backedUp = std::rename(path, backupPath) == 0;
    if (!backedUp && errno != ENOENT) {
        file_failed(configPath, errno, failure);
        return -1;
    }
    if (!output.commitTo(path)) {
        file_failed(configPath, output.error(), failure);
        if (backedUp)
            std::rename(backupPath, path);
        return -1;
    }
    return 0;
}
