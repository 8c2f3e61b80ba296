#include "config/settings.h"

#include "config/scanner.h"
#include "trace/tracer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

Settings& makeDaemonSettings() {
    auto* made = new Settings;
    // The trace lies below the configuration: it is handed the fields it follows.
    Tracer::followSettings(&made->traceLevel, &made->timeStamps);
    return *made;
}

} // namespace

// Never destroyed: worker threads read it until the very end of the process.
Settings& settings = makeDaemonSettings();

Settings::Settings() {
    language.publish("swe");
    language2.publish("1st");
    audioLanguage.publish("eng");
    webAuth.publish("sljm:lqatobpj");
}

void lockSettings(int on) {
    if (on)
        settings.lock.lock();
    else
        settings.lock.unlock();
}

int pageFor(int pmtPid) {
    for (const PageMapEntry* e = settings.pageMap.load(std::memory_order_acquire); e; e = e->next)
        if (e->pmtPid == pmtPid)
            return e->page;
    return 0;
}

void addPageMapEntry(int pmtPid, int page) {
    // Entries are never removed, so readers may walk the list while a re-read adds to it.
    auto* entry = new PageMapEntry{settings.pageMap.load(std::memory_order_relaxed), pmtPid, page};
    settings.pageMap.store(entry, std::memory_order_release);
}

int replaceString(SharedString& field, const char* text) {
    const char* present = field.get();
    if (text && present && std::strcmp(present, text) == 0)
        return 0;
    field.publish(text);
    return -1;
}

int replaceString(char*& field, const char* text) {
    if (text && field && std::strcmp(field, text) == 0)
        return 0;
    free(field);
    field = text ? strdup(text) : nullptr;
    return -1;
}

void traceSetting(int fromCommandLine, const char* text, int number) {
    char source[32];
    if (fromCommandLine)
        std::snprintf(source, sizeof source, "Command line");
    else
        std::snprintf(source, sizeof source, "Config[Line %d]", lineNumber);
    const char* name = settings.optionName;
    if (text)
        tracer.log(2, "Set from %s: '%s %s'", source, name ? name : "(null)", text);
    else
        tracer.log(2, "Set from %s: '%s %d'", source, name ? name : "(null)", number);
}
