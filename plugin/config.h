#pragma once
// The plug-in's editor of the daemon's configuration file "/var/etc/quilp_text.cfg". It knows
// nine keys; for each it keeps the value the file holds (or a default) and the new value the
// dialog chose, and rewrites the file so that the lines of those keys carry the new values while
// every other line stays as it was. Keys the file lacks are appended.

#include "plugin/file_failure.h"

#include <cstdio>

struct ConfigEntry {
    ConfigEntry* next;
    int written; // 1 once its line was written during the present rewrite
    char* key;   // colon included
    char* org_value;
    char* new_value;
};

class config {
  public:
    // The nine defaults, then the file.
    config();
    ~config();
    config(const config&) = delete;
    config& operator=(const config&) = delete;

    // 0 reads the file; non-zero rewrites it with the new values. Returns 0, or -1 when the
    // file could not be read or replaced and was left as it was (last_failure() tells why). After a
    // read that failed, every rewrite fails.
    int config_file(int write);
    const FileFailure& last_failure() const { return failure; }
    // The value read (or the default); "" for an unknown key.
    const char* get_org(const char* key);
    // The value to write; marks the key as written. "" for an unknown key.
    const char* get_new(const char* key);
    // Sets both values of a key, adding the key when it is unknown.
    int save_org(const char* key, const char* value);
    // Sets the value to write of a known key; an unknown key changes nothing.
    int save_new(const char* key, const char* value);
    int save_new(const char* key, int checked); // "on" or "off"

    // The line-by-line pass of config_file over an open file: with output null it takes the
    // values of known keys; otherwise it copies every line to output, the lines of known keys
    // rewritten. False when the input ended by a read error.
    bool scan_lines(FILE* input, class FileReplacement* output);

  private:
    ConfigEntry* find(const char* key);
    int read_file();

    ConfigEntry* entries = nullptr;
    char key[64];              // first word of the line being parsed
    char value[64];            // second word
    bool lastLineOpen = false; // the last line copied had no newline
    bool unreadable = false;   // the file exists but could not be read
    FileFailure failure;       // why the last read or rewrite left the file as it was
};

// The two words of a setting line: the key, then (after a blank or tab, as the daemon's scanner
// wants it) the value; "#" starts a comment and only the first 64 bytes count. Returns 1 when
// both were found. The parse stops at a NUL byte.
int split_setting(const char* text, size_t length, char key[64], char value[64]);
