#pragma once
// The reader of the teletext PES stream. It reads the stream of one PES filter in units of 184
// bytes (a transport packet's payload; every teletext PES packet is a whole number of them),
// finds the packet start again after garbage, reads the rest of a long packet in one more read,
// and hands each teletext data unit of a packet, stamped with the packet's time stamp, to the
// page decoder.

#include "display/page_decoder.h"

#include <atomic>
#include <cstdint>

using DataUnitHandler = void (*)(PageDecoderState& decoder, const uint8_t* unit, int length);

class PesReader {
  public:
    static constexpr int bufferSize = 8192;
    static constexpr int readUnit = 184;
    // The rest of a packet is read behind its first unit, so at most this much of it fits.
    static constexpr int maxRest = bufferSize - readUnit;
    // Single-byte reads spent looking for a packet start before reading afresh.
    static constexpr int syncSearchLimit = 8192;

    explicit PesReader(PageDecoderState& decoder, DataUnitHandler handler = decodeDataUnit);
    PesReader(const PesReader&) = delete;
    PesReader& operator=(const PesReader&) = delete;

    // Reads and decodes packets until the stop flag is seen; runs on the session's thread.
    void run();
    // The next packet in pesBuffer: its byte count; 0 when it was dropped; -1 once the stop flag
    // was seen (the flag has then been counted up).
    int readPacket();
    // Takes the time stamp of the packet of n bytes in pesBuffer and hands its data units on.
    void decodePacket(int n);

    // A header of the wanted page has come in subtitle units (id 3), or in ordinary units (id 2).
    bool pageSeen() const { return pageInSubtitleUnits || pageInOrdinaryUnits; }
    bool pageCameInOrdinaryUnits() const { return pageInOrdinaryUnits; }

    int textFd = -1;              // the teletext PES filter, owned by the session
    std::atomic<int> stopFlag{0}; // set to 1 by the session; the reader adds 1 when it ends
    // The session's language is French: every unit of id 2 counts too while "fra_error:" asks for
    // it (read per packet, so that a re-read configuration applies at once).
    bool ordinaryUnitsOnFraError = false;
    bool allOrdinaryUnits = false; // every unit of id 2 counts, whatever carries the page

    uint8_t pesBuffer[bufferSize];

  private:
    bool stopping() const { return stopFlag.load(std::memory_order_acquire) > 0; }
    void end() { stopFlag.fetch_add(1, std::memory_order_acq_rel); }
    // One read that is repeated while it fails: the count (0 when nothing came), or -1 once the
    // session ends.
    int readRetrying(uint8_t* into, int size);
    // Moves the window of n bytes on one byte at a time until it begins with a packet start:
    // 1 when it does, 0 when none was found, -1 once the session ends.
    int slideToPacketStart(int n);
    bool atPacketStart() const;
    // Whether an ordinary unit goes to the page decoder. Some broadcasters send their subtitle
    // page in ordinary units only: once a header of the page has come in those while none came
    // in subtitle units, they count too. A channel that sends the page in subtitle units is read
    // from those alone, as ordinary units carry the rest of its teletext service.
    bool takesOrdinaryUnit(const uint8_t* unit, int length, bool all);

    PageDecoderState& decoder;
    DataUnitHandler handleUnit;
    bool pageInSubtitleUnits = false;
    bool pageInOrdinaryUnits = false;
};
