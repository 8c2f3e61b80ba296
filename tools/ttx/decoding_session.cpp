/*
 * Sets up the page decoder and PES reader for one PID and page, and decodes each PES packet from
 * the reader's own buffer.
 */
#include "decoding_session.h"

#include <algorithm>
#include <cstring>

DecodingSession::DecodingSession(const DecodingContext& context, int pid, int page,
                                 bool readAllUnits)
    : teletextPid(pid), allUnits(readAllUnits), decoder(context), reader(decoder) {
    decoder.magazine = page >> 8;
    decoder.page = page;
    reader.allOrdinaryUnits = allUnits;
}

void DecodingSession::decode(const uint8_t* pes, size_t size) {
    // A longer packet is cut to the size of that buffer.
    size = std::min(size, sizeof reader.pesBuffer);
    std::memcpy(reader.pesBuffer, pes, size);
    reader.decodePacket(static_cast<int>(size));
}
