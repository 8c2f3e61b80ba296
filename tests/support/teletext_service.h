#pragma once
// A channel's teletext as broadcast: a picture's worth of teletext lines 25 times a second, the
// pages of a whole service going round in ordinary units (id 2), and the subtitle page 888 among
// them in the units a broadcaster chooses for it. Its PMT announces the page in Italian and an
// audio stream, so that the daemon shows each subtitle by the clock.

#include "support/teletext_recording.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

enum class SubtitleCarriage {
    SubtitleUnits, // id 3, as the daemon has always read them
    OrdinaryUnits, // id 2 only, as the rest of the service
    BothUnits,     // each unit of the page twice, in ordinary units first and in subtitle units
};

struct SubtitleOnAir {
    double at;                 // seconds after the first picture; a multiple of 0.04
    std::string first, second; // rows 20 and 22; both empty for a page that only erases
};

struct TeletextBroadcast {
    static constexpr int subtitlePage = 0x888;
    static constexpr uint64_t firstPts = 10 * 90000;

    double seconds = 8;
    int servicePages = 40; // spread over the eight magazines; 0 sends the subtitle page alone
    int linesPerPicture = 16;
    SubtitleCarriage carriage = SubtitleCarriage::SubtitleUnits;
    std::vector<SubtitleOnAir> subtitles;
};

TeletextRecording broadcastRecording(const TeletextBroadcast& broadcast);

} // namespace testing_support
