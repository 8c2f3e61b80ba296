#include "decoding_session.h"

#include "config/settings.h"
#include "teletext_data.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int nonSubtitleBit = 2; // of "fra_error:"

} // namespace

DecodingSession::DecodingSession(int pid, int page, bool readAllUnits)
    : teletextPid(pid), allUnits(readAllUnits), reader(decoder) {
    decoder.magazine = page >> 8;
    decoder.page = page;
    // Which units the reader takes is this session's choice, through the reader's own switch.
    settings.fraError = settings.fraError | nonSubtitleBit;
    reader.french = allUnits;
}

void DecodingSession::decode(const uint8_t* pes, size_t size) {
    bool headerInOrdinary = false;
    teletext::forEachTeletextUnit(pes, size, [&](int id, const uint8_t* unit) {
        teletext::PageHeader header;
        if (!teletext::pageHeader(unit, header) || header.page != decoder.page)
            return;
        inSubtitleUnits |= id == teletext::subtitleUnit;
        headerInOrdinary |= id == teletext::ordinaryUnit;
        seen |= id == teletext::subtitleUnit || id == teletext::ordinaryUnit;
    });
    bool ordinary = !inSubtitleUnits && (headerInOrdinary || tookOrdinary);
    tookOrdinary |= ordinary && !allUnits;
    reader.french = allUnits || ordinary;

    size = std::min(size, sizeof reader.pesBuffer);
    std::memcpy(reader.pesBuffer, pes, size);
    reader.decodePacket(static_cast<int>(size));
}
