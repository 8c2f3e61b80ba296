#include "config/config_reader.h"

#include "config/config_text.h"
#include "config/scanner.h"
#include "config/settings.h"
#include "platform/root_path.h"
#include "trace/tracer.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* hostConfigPath = "/var/tuxbox/config/enigma/config";
constexpr const char* daemonConfigPath = "/var/etc/quilp_text.cfg";

// What a keyword expects after it, and how the value reaches Settings.
enum class Value {
    Switch,      // on/off into an int field
    Number,      // a number within [low, high] into an int field
    CellWidth,   // a number within [low, high], stored as the cell width 18 minus it
    Language,    // a language code into a string field
    Word,        // a word into a string field, when it holds mustContain (if set)
    ColourIndex, // a colour table index: colourIndex and colour
    PageMap,     // a PMT PID and a page: a new page-map entry
};

struct Key {
    int token;
    Value kind;
    SharedValue<int> Settings::*number;
    SharedString Settings::*text;
    int low, high;
    uint32_t raises;       // StateFlags bit raised when the value differs from the present one
    bool firstReadingOnly; // a re-read consumes the value and keeps the present setting
    char mustContain;
};

constexpr Key switchKey(int token, SharedValue<int> Settings::*field) {
    return {token, Value::Switch, field, nullptr, 0, 1, 0, false, 0};
}
constexpr Key numberKey(int token, SharedValue<int> Settings::*field, int low, int high,
                        uint32_t raises = 0, bool firstReadingOnly = false) {
    return {token, Value::Number, field, nullptr, low, high, raises, firstReadingOnly, 0};
}
constexpr Key languageKey(int token, SharedString Settings::*field, uint32_t raises) {
    return {token, Value::Language, nullptr, field, 0, 0, raises, false, 0};
}
constexpr Key wordKey(int token, SharedString Settings::*field, char mustContain) {
    return {token, Value::Word, nullptr, field, 0, 0, 0, false, mustContain};
}
constexpr Key specialKey(int token, Value kind, SharedValue<int> Settings::*field = nullptr,
                         int low = 0, int high = 0) {
    return {token, kind, field, nullptr, low, high, 0, false, 0};
}

constexpr bool firstReadingOnly = true;

const Key keys[] = {
    numberKey(TokenVerbose, &Settings::traceLevel, 0, 3),
    numberKey(TokenDvbApi, &Settings::dvbApi, 2, 3, 0, firstReadingOnly),
    numberKey(TokenConsole, &Settings::traceSink, 1, 4, 0, firstReadingOnly),
    languageKey(TokenLanguage, &Settings::language, RestartDecoder),
    languageKey(TokenLanguage2, &Settings::language2, RestartDecoder),
    languageKey(TokenAudioLanguage, &Settings::audioLanguage, 0),
    specialKey(TokenColourIndex, Value::ColourIndex, nullptr, 0, 9),
    switchKey(TokenAudioChange, &Settings::audioChange),
    numberKey(TokenDeltaY, &Settings::yOffset, 0, 6, OffsetChanged),
    specialKey(TokenXSpace, Value::CellWidth, &Settings::charWidth, 0, 5),
    wordKey(TokenAuth, &Settings::webAuth, ':'),
    switchKey(TokenAvoidFrames, &Settings::avoidFrames),
    switchKey(TokenTimeStamp, &Settings::timeStamps),
    switchKey(TokenSyncText, &Settings::syncText),
    switchKey(TokenDelaySub, &Settings::delaySub),
    numberKey(TokenDelayTime, &Settings::delayTime, 0, INT_MAX),
    switchKey(TokenShowFatal, &Settings::showFatal),
    switchKey(TokenNorPatch, &Settings::norPatch),
    switchKey(TokenDanPatch, &Settings::danPatch),
    switchKey(TokenFraPatch, &Settings::fraPatch),
    numberKey(TokenFraError, &Settings::fraError, 0, INT_MAX),
    switchKey(TokenAtBoot, &Settings::atBoot),
    switchKey(TokenAudioDos, &Settings::audioDos),
    specialKey(TokenPmt2Page, Value::PageMap),
    wordKey(TokenFontFile, &Settings::fontFile, 0),
};

const Key* keyFor(int token) {
    for (const Key& key : keys)
        if (key.token == token)
            return &key;
    return nullptr;
}

bool inRange(const Key& key, int value) {
    return value >= key.low && value <= key.high;
}

// A number exactly as written: the scanner saturates one beyond the int range.
bool numberAsWritten(int token) {
    if (token != TokenNumber)
        return false;
    errno = 0;
    long value = std::strtol(tokenText, nullptr, 10);
    return errno == 0 && value <= INT_MAX;
}

// What a key's value must look like, for the trace of a value that is not taken.
const char* wantedValue(const Key& key, char* buffer, size_t size) {
    switch (key.kind) {
    case Value::Switch:
        return "on, off, 1 or 0";
    case Value::Language:
        return "a language code (1st dan deu dut eng fin fra ita nor por spa swe)";
    case Value::Word:
        return key.mustContain ? "user:password" : "a word";
    case Value::PageMap:
        return "a PMT PID from 16 to 8190 followed by a page from 100 to 899";
    default:
        std::snprintf(buffer, size, "a number from %d to %d", key.low, key.high);
        return buffer;
    }
}

// A value that is not taken as written changes nothing and is traced once, with the line of its
// keyword, at the level of the other reading errors.
int refuseValue(const Key& key, int line, int token) {
    char wanted[64];
    const char* what = wantedValue(key, wanted, sizeof wanted);
    if (token == TokenLineEnd || token == TokenEnd)
        tracer.log(1, "Error: Config[Line %d]: '%s' not taken: wants %s", line, settings.optionName,
                   what);
    else
        tracer.log(1, "Error: Config[Line %d]: '%s %.64s%s' not taken: wants %s", line,
                   settings.optionName, tokenText, std::strlen(tokenText) > 64 ? "..." : "", what);
    return token;
}

// "pmt2page:" takes two numbers; the first entry for a PMT PID stays.
int applyPageMap(const Key& key, int line, int token) {
    if (!numberAsWritten(token) || tokenValue < 0x10 || tokenValue > 0x1FFE)
        return refuseValue(key, line, token);
    int pmtPid = tokenValue;
    token = nextToken();
    if (!numberAsWritten(token) || tokenValue < 100 || tokenValue > 899)
        return refuseValue(key, line, token);
    if (pageFor(pmtPid) != 0)
        return token;
    addPageMapEntry(pmtPid, tokenValue);
    traceSetting(0, nullptr, pmtPid);
    return token;
}

// The index changing is reported even when it is out of range: the main loop then hands the
// unchanged colour to the renderer again, which is harmless.
int applyColourIndex(const Key& key, int line, int token) {
    if (!numberAsWritten(token))
        return refuseValue(key, line, token);
    if (tokenValue != settings.colourIndex)
        settings.stateFlags.raise(ColourChanged);
    if (!inRange(key, tokenValue))
        return refuseValue(key, line, token);
    settings.colourIndex = tokenValue;
    settings.colour = colourTable[tokenValue];
    traceSetting(0, nullptr, tokenValue);
    return token;
}

// Reads the value of one keyword and applies it when it is written as the key expects and lies
// in its range; any other value is consumed, traced and changes nothing. Returns the last token
// read.
int applyKey(const Key& key, int reread) {
    int line = lineNumber; // a missing value's line end counts the line before it is seen
    int token = nextToken();
    if (key.firstReadingOnly && reread)
        return token;
    switch (key.kind) {
    case Value::Switch:
        if (token != TokenSwitch)
            return refuseValue(key, line, token);
        settings.*key.number = tokenValue;
        traceSetting(0, nullptr, tokenValue);
        return token;
    case Value::Number:
    case Value::CellWidth:
        if (!numberAsWritten(token) || !inRange(key, tokenValue))
            return refuseValue(key, line, token);
        if (key.raises && tokenValue != settings.*key.number)
            settings.stateFlags.raise(key.raises);
        settings.*key.number = key.kind == Value::CellWidth ? 18 - tokenValue : tokenValue;
        traceSetting(0, nullptr, tokenValue);
        return token;
    case Value::Language:
        if (token != TokenLanguageCode)
            return refuseValue(key, line, token);
        traceSetting(0, tokenText, 0);
        if (replaceString(settings.*key.text, tokenText) && key.raises)
            settings.stateFlags.raise(key.raises);
        return token;
    case Value::Word:
        if (token != TokenWord || (key.mustContain && !std::strchr(tokenText, key.mustContain)))
            return refuseValue(key, line, token);
        replaceString(settings.*key.text, tokenText);
        traceSetting(0, tokenText, 0);
        return token;
    case Value::ColourIndex:
        return applyColourIndex(key, line, token);
    case Value::PageMap:
        return applyPageMap(key, line, token);
    }
    return token;
}

void refuseLine(int line, const char* why) {
    tracer.log(1, "Error: Config[Line %d]: %s, not taken", line, why);
}

void scanFile(FILE* stream, int which, int reread) {
    startFile(stream, which);
    int token;
    while ((token = nextToken()) != TokenEnd) {
        if (token == TokenWebPort) {
            replaceString(settings.optionName, tokenText);
            settings.webPort = tokenValue;
            traceSetting(0, nullptr, tokenValue);
            continue;
        }
        // The GUI host's file is its own; only its port entry concerns the daemon.
        if (token == TokenUnknownKey && which == DaemonConfigFile) {
            tracer.log(1, "Error: Config[Line %d]: unknown key '%.64s'", lineNumber, tokenText);
            continue;
        }
        const Key* key = keyFor(token);
        if (!key)
            continue; // values without a keyword, line ends, comments
        // The trace names the keyword as written.
        replaceString(settings.optionName, tokenText);
        if (applyKey(*key, reread) == TokenEnd)
            break;
    }
}

void readFile(const char* receiverPath, int which, int reread) {
    ConfigText text;
    switch (readConfigText(platform::RootedPath(receiverPath), text)) {
    case ConfigTextUnopened:
        tracer.log(1, "Error: Could not open config file: %s", receiverPath);
        return;
    case ConfigTextNotRegular:
        tracer.log(1, "Error: Config file is not a regular file: %s", receiverPath);
        return;
    case ConfigTextRead:
        break;
    }
    if (which == DaemonConfigFile)
        clearDamagedLines(text, refuseLine);
    // An empty file has no tokens (and an empty memory stream is not portable).
    if (text.size > 0) {
        FILE* stream = fmemopen(text.bytes, text.size, "r");
        if (stream) {
            scanFile(stream, which, reread);
            std::fclose(stream);
        } else {
            tracer.log(1, "Error: Could not open config file: %s", receiverPath);
        }
    }
    releaseConfigText(text);
}

} // namespace

int readConfig(int reread) {
    settings.loaded = 0;
    lockSettings(1);
    if (!reread)
        readFile(hostConfigPath, HostConfigFile, reread);
    readFile(daemonConfigPath, DaemonConfigFile, reread);
    lockSettings(0);
    settings.delay = settings.delaySub ? static_cast<int>(settings.delayTime) : 0;
    settings.loaded = 1;
    return 0;
}
