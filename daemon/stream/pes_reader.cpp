#include "stream/pes_reader.h"

#include "config/settings.h"
#include "platform/demux.h"
#include "service/read_bits.h"
#include "trace/tracer.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr uint8_t packetStart[4] = {0x00, 0x00, 0x01, 0xBD}; // prefix and private_stream_1
constexpr int fixedHeader = 6;                               // start code and PES_packet_length
constexpr int ptsBytes = 5;
constexpr int subtitleUnit = 0x03;
constexpr int nonSubtitleUnit = 0x02;
constexpr int frenchNonSubtitleBit = 2; // of "fra_error:"

// A device that keeps failing, or a pipe whose writer is gone, must not spin the processor.
void pauseAfterFailure() {
    usleep(20000);
}

} // namespace

PesReader::PesReader(PageDecoderState& state, DataUnitHandler handler)
    : decoder(state), handleUnit(handler) {}

void PesReader::run() {
    for (;;) {
        if (stopping()) {
            end();
            return;
        }
        int n = readPacket();
        if (n < 0)
            return;
        if (n > 0)
            decodePacket(n);
    }
}

int PesReader::readRetrying(uint8_t* into, int size) {
    for (;;) {
        ssize_t got = platform::demuxRead(textFd, into, static_cast<size_t>(size));
        if (got > 0)
            return static_cast<int>(got);
        if (got == 0) {
            pauseAfterFailure();
            return 0;
        }
        tracer.log(2, "Error read stream [DECODE] %s", std::strerror(errno));
        if (stopping()) {
            end();
            return -1;
        }
        pauseAfterFailure();
    }
}

bool PesReader::atPacketStart() const {
    return std::memcmp(pesBuffer, packetStart, sizeof packetStart) == 0;
}

int PesReader::slideToPacketStart(int n) {
    tracer.log(2, "Error pes_packet out of sync");
    for (int skipped = 1; skipped <= syncSearchLimit; ++skipped) {
        std::memmove(pesBuffer, pesBuffer + 1, static_cast<size_t>(n - 1));
        int got = readRetrying(pesBuffer + n - 1, 1);
        if (got <= 0)
            return got;
        if (atPacketStart()) {
            tracer.log(3, "Hopefully in sync again [%d]", skipped);
            return 1;
        }
    }
    return 0;
}

int PesReader::readPacket() {
    int n = readRetrying(pesBuffer, readUnit);
    if (n < 0)
        return -1;
    if (n != readUnit)
        tracer.log(2, "SIZE Problem");
    if (n < fixedHeader)
        return 0; // too short to hold even a packet start and length
    if (!atPacketStart()) {
        int found = slideToPacketStart(n);
        if (found <= 0)
            return found;
    }
    int length = static_cast<int>(readBits(pesBuffer, 32, 16));
    if (n - fixedHeader >= length)
        return n;
    int missing = length + fixedHeader - n;
    // A packet that is not a whole number of units is not teletext as broadcast; nor can the
    // rest of a short first read be joined to it without a gap. Its tail is met as lost sync.
    if (missing % readUnit != 0 || n != readUnit) {
        tracer.log(2, "Pes frame fragment error");
        return 0;
    }
    if (missing > maxRest) {
        tracer.log(2, "Pes fragmention to big");
        while (missing > maxRest)
            missing -= readUnit;
    }
    int more = readRetrying(pesBuffer + n, missing);
    return more < 0 ? -1 : n + more;
}

void PesReader::decodePacket(int n) {
    constexpr int headerLengthAt = 8;
    if (n <= headerLengthAt + 2)
        return;
    int headerLength = pesBuffer[headerLengthAt];
    int identifierAt = headerLengthAt + 1 + headerLength;
    // A data identifier of 0x10..0x1F marks teletext; at least one byte must follow it.
    if (n - identifierAt - 1 < 1 || (pesBuffer[identifierAt] >> 4) != 0x1)
        return;

    uint64_t pts = 0;
    // A header too short to hold the time stamp it announces is damaged: show on arrival.
    if ((pesBuffer[7] & 0x80) && headerLength >= ptsBytes) {
        const uint8_t* p = pesBuffer + 9;
        pts = uint64_t{readBits(p, 4, 3)} << 30 | uint64_t{readBits(p, 8, 15)} << 15 |
              readBits(p, 24, 15);
    }
    decoder.ptsHigh = static_cast<uint32_t>(pts >> 32);
    decoder.ptsLow = static_cast<uint32_t>(pts);

    bool allOrdinary =
        allOrdinaryUnits ||
        (ordinaryUnitsOnFraError && (decoder.context.options.fraError & frenchNonSubtitleBit) != 0);
    for (int at = identifierAt + 1; at + 2 <= n;) {
        int id = pesBuffer[at];
        int length = pesBuffer[at + 1];
        const uint8_t* unit = pesBuffer + at + 2;
        if (at + 2 + length > n)
            break;
        if (id == subtitleUnit) {
            pageInSubtitleUnits = pageInSubtitleUnits || isHeaderOfPage(unit, length, decoder.page);
            handleUnit(decoder, unit, length);
        } else if (id == nonSubtitleUnit && takesOrdinaryUnit(unit, length, allOrdinary)) {
            handleUnit(decoder, unit, length);
        }
        at += 2 + length;
    }
}

bool PesReader::takesOrdinaryUnit(const uint8_t* unit, int length, bool all) {
    if (!pageSeen() && isHeaderOfPage(unit, length, decoder.page)) {
        pageInOrdinaryUnits = true;
        tracer.log(2, "Page %x comes in ordinary teletext units", decoder.page);
    }
    return all || (pageInOrdinaryUnits && !pageInSubtitleUnits);
}
