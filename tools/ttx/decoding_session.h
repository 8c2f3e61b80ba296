#pragma once
// One decoding session, as the daemon runs it for a service: the chosen page on one teletext PID,
// the daemon's PES reader and page decoder, fed with the PES packets of that PID instead of the
// demultiplexer's. Everything the page decoder posts goes to the context's renderer.
//
// Some broadcasters send their subtitle page in ordinary teletext units (id 2) only; the reader
// then takes the page from those, as the daemon does.

#include "display/page_decoder.h"
#include "stream/pes_reader.h"

#include <cstddef>
#include <cstdint>

class DecodingSession {
  public:
    // page as magazine << 8 | tens << 4 | units. allUnits decodes the ordinary units of every
    // page from the start. The context's renderer and options outlive the session.
    DecodingSession(const DecodingContext& context, int pid, int page, bool allUnits);
    DecodingSession(const DecodingSession&) = delete;
    DecodingSession& operator=(const DecodingSession&) = delete;

    int pid() const { return teletextPid; }
    int page() const { return decoder.page; }
    // A header of the page has been decoded.
    bool pageSeen() const { return reader.pageSeen(); }
    // The page has been read from ordinary units because it came in no others.
    bool readOrdinaryUnits() const { return !allUnits && reader.pageCameInOrdinaryUnits(); }

    // One whole PES packet of the PID.
    void decode(const uint8_t* pes, size_t size);

  private:
    int teletextPid;
    bool allUnits;
    PageDecoderState decoder;
    PesReader reader;
};
