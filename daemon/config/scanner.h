#pragma once
// The one configuration scanner: tokenises the GUI host's configuration file, the daemon's
// configuration file and the web interface's replies. Not re-entrant; callers hold the Settings
// lock from startFile or scanReply to their last nextToken.

#include <cstdio>

enum Token {
    TokenEnd = 0,
    // Keywords of the daemon's configuration file (the keyword as written is in tokenText).
    TokenVerbose = 2,
    TokenDvbApi = 3,
    TokenConsole = 4,
    TokenLanguage = 5,
    TokenLanguage2 = 6,
    TokenAudioLanguage = 7,
    TokenColourIndex = 8,
    TokenAudioChange = 9,
    TokenDeltaY = 10,
    TokenXSpace = 11,
    TokenAuth = 12,
    TokenAvoidFrames = 13,
    TokenTimeStamp = 14,
    TokenSyncText = 15,
    TokenDelaySub = 16,
    TokenDelayTime = 17,
    TokenAtBoot = 18,
    TokenAudioDos = 19,
    TokenPmt2Page = 20,
    TokenFontFile = 21,
    TokenNorPatch = 22,
    TokenDanPatch = 23,
    TokenFraPatch = 24,
    TokenFraError = 25,
    TokenShowFatal = 31,
    // Values.
    TokenSwitch = 26,       // tokenValue 1 or 0
    TokenNumber = 27,       // tokenValue
    TokenWord = 28,         // tokenText
    TokenLanguageCode = 29, // tokenText as written
    TokenWebPort = 30,      // tokenValue, from the GUI host's file
    TokenPmtId = 32,        // tokenValue, from a web reply
    TokenErrorCode = 33,    // tokenValue, from a web reply
    TokenLineEnd = 34,      // a line end or the start of a comment
    TokenBadValue = 35,     // tokenText: a value not written as its keyword expects it
    TokenUnknownKey = 36,   // tokenText: a word and colon that start a line but are no keyword
};

// Which file startFile prepares for.
enum ScannedFile { HostConfigFile = 0, DaemonConfigFile = 1 };

// State readable after each nextToken.
extern int tokenValue;
extern const char* tokenText;
extern int lineNumber;

// Restarts the scanner on stream, discarding anything buffered.
void startFile(FILE* stream, int which);
// Scans text in place (it needs one spare writable byte after its NUL); null releases the
// scanner's record of the previous reply buffer.
void scanReply(char* text);
// The next token; 0 at the end of the input and on every call after it.
int nextToken();
