#pragma once
// The summary of one programme map table: the audio languages, the teletext PID and the
// teletext subtitle pages of the current service.

constexpr int maxAudioEntries = 8;
constexpr int maxSubtitleEntries = 8;

struct AudioEntry {
    char language[8]; // ISO 639 code after the alias rule
    int streamType;   // 3 or 4
    int pid;
    int channel; // 1: the stream's only language; 0 / 2: first / second of a two-language stream
};

struct SubtitleEntry {
    char language[8];
    int magazine; // 1..8
    int page;     // magazine * 256 + page byte, e.g. 0x888
    int type;     // always 2: only subtitle pages are listed
};

struct PmtInfo {
    int pmtPid = -1; // -1: no PMT read yet
    int audioCount = 0;
    AudioEntry audio[maxAudioEntries] = {};
    int teletextPid = 0; // 0: the service has no teletext
    int subtitleCount = 0;
    SubtitleEntry subtitles[maxSubtitleEntries] = {};
};
