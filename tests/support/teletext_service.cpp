/*
 * Builds a recording of a teletext channel. The ordinary pages are rendered once into one looping
 * list of units. Each picture, 25 a second, then becomes at most one PES packet stamped firstPts
 * plus the picture's offset. The packet holds first the units of any subtitle due at that picture,
 * under the ids the carriage asks for, and after them linesPerPicture service units that resume
 * where the previous picture stopped. The tables are repeated between packets.
 */
#include "support/teletext_service.h"

#include "support/teletext_encoder.h"

#include <cmath>
#include <cstdio>

namespace testing_support {

namespace {

using Units = std::vector<std::vector<uint8_t>>;

// The 90 kHz PTS clock divided by 25 pictures, so picture 30 is stamped firstPts + 108000.
constexpr uint64_t ticksPerPicture = 3600; // 25 pictures a second
constexpr int picturesPerTables = 12;      // the PAT and PMT twice a second

// Page n of the service: magazine 1 + n % 8, numbered upwards from 00 in each magazine.
int servicePageNumber(int n) {
    // Digits are packed four bits each. For example, n = 13 gives number 1 in magazine 6, so
    // 0x601, and n = 85 gives number 10, so 0x610.
    int number = n / 8;
    return (1 + n % 8) << 8 | (number / 10 % 10) << 4 | number % 10;
}

// A page's header and all 23 rows.
Units servicePage(int page) {
    HeaderControl control;
    control.subtitle = false;
    Units units{headerUnit(page, control)};
    for (int row = 1; row <= 23; ++row) {
        char text[41];
        std::snprintf(text, sizeof text, "Page %03x row %02d of the ordinary service", page, row);
        units.push_back(rowUnit(page >> 8, row, text));
    }
    return units;
}

std::string boxed(const std::string& text) {
    // An empty row text stays empty; any other text is wrapped in fixed control bytes before and
    // after.
    return text.empty() ? "" : "\x0d\x0b\x0b" + text + "\x0a\x0a";
}

Units subtitleUnits(const SubtitleOnAir& subtitle) {
    HeaderControl control;
    control.erase = true;
    control.nationalOption = 3; // Italian
    Units units{headerUnit(TeletextBroadcast::subtitlePage, control)};
    // A row is sent only for non-empty text, so a subtitle with both texts empty is a header
    // alone, whose erase flag clears the page.
    if (!subtitle.first.empty())
        units.push_back(rowUnit(8, 20, boxed(subtitle.first)));
    if (!subtitle.second.empty())
        units.push_back(rowUnit(8, 22, boxed(subtitle.second)));
    return units;
}

} // namespace

TeletextRecording broadcastRecording(const TeletextBroadcast& broadcast) {
    TeletextRecording recording(
        {{4006, TeletextRecording::pmtPid, 0x100, {{"ita", 2, 0, 0x88}}, 0x101}});
    Units service;
    for (int n = 0; n < broadcast.servicePages; ++n) {
        // The subtitle's own number is kept out of the rotation; it would come up as page n = 711.
        if (servicePageNumber(n) == TeletextBroadcast::subtitlePage)
            continue;
        Units page = servicePage(servicePageNumber(n));
        service.insert(service.end(), page.begin(), page.end());
    }
    size_t nextServiceUnit = 0;
    int pictures = static_cast<int>(std::lround(broadcast.seconds * 25));
    for (int picture = 0; picture < pictures; ++picture) {
        if (picture > 0 && picture % picturesPerTables == 0)
            recording.tables();
        std::vector<std::pair<int, std::vector<uint8_t>>> units;
        for (const SubtitleOnAir& subtitle : broadcast.subtitles) {
            // A subtitle at 1.2 s rounds to picture 30; subtitles that round to the same picture
            // all go into it.
            if (std::lround(subtitle.at * 25) != picture)
                continue;
            Units page = subtitleUnits(subtitle);
            // BothUnits passes both tests, so each unit goes out as id 2 and then again as id 3.
            if (broadcast.carriage != SubtitleCarriage::SubtitleUnits)
                for (const auto& unit : page)
                    units.emplace_back(0x02, unit);
            if (broadcast.carriage != SubtitleCarriage::OrdinaryUnits)
                for (const auto& unit : page)
                    units.emplace_back(0x03, unit);
        }
        // Subtitle units come on top of these lines. With servicePages 0 the list is empty, and
        // only subtitle units go out.
        for (int line = 0; !service.empty() && line < broadcast.linesPerPicture; ++line) {
            units.emplace_back(0x02, service[nextServiceUnit]);
            nextServiceUnit = (nextServiceUnit + 1) % service.size();
        }
        if (!units.empty())
            recording.mixedPacket(TeletextBroadcast::firstPts + picture * ticksPerPicture, units);
    }
    return recording;
}

} // namespace testing_support
