#include "stream/pes_reader.h"

#include "config/settings.h"
#include "platform/demux.h"
#include "service/read_bits.h"
#include "teletext/packet_address.h"
#include "teletext/pes_packet.h"
#include "trace/tracer.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr uint8_t packetStart[4] = {0x00, 0x00, 0x01, 0xBD}; // prefix and private_stream_1
constexpr int fixedHeader = 6;                               // start code and PES_packet_length
constexpr int frenchNonSubtitleBit = 2;                      // of "fra_error:"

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
    const size_t size = static_cast<size_t>(n);
    if (!teletext::isTeletextPes(pesBuffer, size))
        return;

    // A packet without a time stamp, or with a header too short to hold the one it announces,
    // is shown on arrival.
    uint64_t pts = 0;
    teletext::readPresentationTime(pesBuffer, size, pts);
    decoder.ptsHigh = static_cast<uint32_t>(pts >> 32);
    decoder.ptsLow = static_cast<uint32_t>(pts);

    bool allOrdinary =
        allOrdinaryUnits ||
        (ordinaryUnitsOnFraError && (decoder.context.options.fraError & frenchNonSubtitleBit) != 0);
    teletext::forEachDataUnit(pesBuffer, size, [&](int id, const uint8_t* unit, int length) {
        if (id == teletext::subtitleUnit) {
            pageInSubtitleUnits =
                pageInSubtitleUnits || teletext::isHeaderOfPage(unit, length, decoder.page);
            handleUnit(decoder, unit, length);
        } else if (takesOrdinaryUnit(unit, length, allOrdinary)) {
            handleUnit(decoder, unit, length);
        }
    });
}

bool PesReader::takesOrdinaryUnit(const uint8_t* unit, int length, bool all) {
    if (!pageSeen() && teletext::isHeaderOfPage(unit, length, decoder.page)) {
        pageInOrdinaryUnits = true;
        tracer.log(2, "Page %x comes in ordinary teletext units", decoder.page);
    }
    return all || (pageInOrdinaryUnits && !pageInSubtitleUnits);
}
