#pragma once
// The PMT watch: every four seconds it asks the web interface which PMT the receiver shows,
// reads and summarises that PMT and publishes the summary when it changed, raising PmtChanged
// for the main loop. It can also switch the audio track to the preferred language.
//
// A published summary is immutable. Readers on other threads take a shared reference with
// currentInfo() and keep it for as long as they look at it; the watch parses every new section
// into a record of its own and publishes it by an atomic pointer store, so no reader ever sees a
// record being filled, and a record is freed only when its last reader lets it go.

#include "service/pmt_info.h"
#include "service/web_client.h"

#include <cstdint>
#include <memory>
#include <pthread.h>

class PmtWatch {
  public:
    static constexpr int cycleSeconds = 4;
    static constexpr int sectionBufferSize = 8192;

    PmtWatch();
    PmtWatch(const PmtWatch&) = delete;
    PmtWatch& operator=(const PmtWatch&) = delete;

    // Starts the "[PMT]" thread: 0, or -1 after the failure was traced and shown on screen.
    int start();

    // The summary of the last accepted PMT; its pmtPid is -1 until one was read.
    std::shared_ptr<const PmtInfo> currentInfo() const;
    int currentPmtPid() const { return currentInfo()->pmtPid; }

    // One cycle after the pause: asks for the PMT PID, reads a section, takes the parse over.
    void runCycle();
    // Reads and parses one PMT section: 1 when the work record was filled from a new one.
    int scanPmt();
    // The part of scanPmt after the read, on the bytes that were read.
    int acceptSection(const uint8_t* section, int size);
    // Publishes the work record when it differs from the current one, then chooses the audio.
    void takeOverWork();

    // Used only on the watch's thread.
    WebClient client;
    int pmtVersion = -1; // of the last parsed section; -1: parse the next one whatever its version

  private:
    static void* run(void* watch);
    void publish(std::shared_ptr<const PmtInfo> info);

    std::shared_ptr<const PmtInfo> current; // only through std::atomic_load / std::atomic_store
    std::shared_ptr<PmtInfo> work;          // the watch's thread only
    pthread_t thread = {};
};

// Never destroyed: its thread runs until the process ends.
extern PmtWatch& pmtWatch;
