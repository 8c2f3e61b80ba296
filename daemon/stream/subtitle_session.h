#pragma once
// One decoding session: the subtitle page chosen for one service and the viewer's languages, the
// two demultiplexer filters (the teletext stream, and an audio stream that only paces the
// presentation through its system time clock) and the "[DECODE]" thread that reads the teletext
// stream into the page decoder. A session never changes its choice; the main loop replaces it.
//
// Sessions are created, queried and destroyed only on the main thread (signal work included), so
// the status line and the teardown never overlap.

#include "display/page_decoder.h"
#include "service/pmt_info.h"
#include "stream/pes_reader.h"

#include <pthread.h>

class SubtitleSession {
  public:
    // Chooses the page from the current PMT and the configured languages, opens the filters and
    // starts the thread; any failure is traced and leaves the session idle. The context's
    // renderer and options outlive the session.
    explicit SubtitleSession(const DecodingContext& context);
    // Ends the thread before its descriptors are closed, then clears the subtitle rows.
    ~SubtitleSession();
    SubtitleSession(const SubtitleSession&) = delete;
    SubtitleSession& operator=(const SubtitleSession&) = delete;

    // "Decoder idle\n" or "Decoding '<language>' (<page>) [but silent]\n"; owned by the session
    // and valid until the next call or the teardown.
    const char* statusText();

    bool decoding() const { return threadStarted; }
    int page() const { return decoder.page; }
    const char* languageCode() const { return language; }

  private:
    int openFilters(const PmtInfo& service);
    void announceLanguage();
    static void* readPesPackets(void* session);

    const DecodingContext context;
    PageDecoderState decoder;
    PesReader reader; // holds the packet buffer and the teletext descriptor
    int audioFd = -1;
    pthread_t thread{};
    bool threadStarted = false;
    char language[8] = {};
    char* statusLine = nullptr;
};

// The current session, or null; main thread only.
extern SubtitleSession* subtitleSession;

// Destroys the current session, if any (the main loop and the termination).
void endSubtitleSession();
// Replaces the current session by a new one for the current PMT.
void startSubtitleSession(const DecodingContext& context);
