/*
 * Runs one subtitle decoding session. The constructor picks the page from the current PMT and
 * opens a teletext demux filter, plus an audio filter used as the screen's clock when the service
 * has audio. It then starts a thread that runs the PES reader. The destructor stops that thread
 * through the reader's flag and a demux interrupt before closing the filters, then drops timed
 * rows and clears the screen. startSubtitleSession ends the old global session before creating the
 * new one.
 */
#include "stream/subtitle_session.h"

#include "base/worker_thread.h"
#include "config/settings.h"
#include "display/renderer.h"
#include "platform/demux.h"
#include "platform/dvb_api.h"
#include "service/pmt_watch.h"
#include "stream/page_choice.h"
#include "trace/tracer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

SubtitleSession* subtitleSession = nullptr;

namespace {

// The v2 and v3 filter structures share these field names, so one template fills both; zeroing
// first leaves every other field empty.
template <typename Filter> void fillPesFilter(Filter& filter, int pid, uint32_t pesType) {
    std::memset(&filter, 0, sizeof filter);
    filter.pid = static_cast<uint16_t>(pid);
    filter.input = 0;  // the front end
    filter.output = 1; // tap: the stream is read from this descriptor
    filter.pesType = pesType;
    filter.flags = dvb::immediateStart;
}

// The outcome is not examined: a filter that does not run simply delivers nothing.
void setPesFilter(int handle, int pid, int dvbApi) {
    // API 3 uses the v3 structures and request codes; any other value falls back to v2.
    if (dvbApi == 3) {
        dvb::v3::PesFilter filter;
        fillPesFilter(filter, pid, dvb::v3::pesOther);
        platform::demuxIoctl(handle, dvb::v3::setPesFilter, &filter);
    } else {
        dvb::v2::PesFilter filter;
        fillPesFilter(filter, pid, dvb::v2::pesOther);
        platform::demuxIoctl(handle, dvb::v2::setPesFilter, &filter);
    }
}

void stopFilter(int handle, int dvbApi) {
    platform::demuxIoctl(handle, dvbApi == 3 ? dvb::v3::stop : dvb::v2::stop, nullptr);
}

} // namespace

// decoder is built from the member copy of the context and reader from decoder, which relies on
// the declaration order context, decoder, reader.
SubtitleSession::SubtitleSession(const DecodingContext& decodingContext)
    : context(decodingContext), decoder(context), reader(decoder) {
    std::shared_ptr<const PmtInfo> service = pmtWatch.currentInfo();
    PageChoice choice;
    const Settings& options = context.options;
    // Without a page the session stays idle: no filters, no thread.
    if (choosePage(*service, options.language.get(), options.language2.get(), choice) != 0)
        return;
    decoder.magazine = choice.magazine;
    decoder.page = choice.page;
    std::memcpy(language, choice.language, sizeof language);
    reader.ordinaryUnitsOnFraError = std::strcmp(language, "fra") == 0;
    // A failure here may leave a descriptor open; the destructor closes whichever ones are set.
    if (openFilters(*service) != 0)
        return;
    int error = startWorkerThread(&thread, readPesPackets, this);
    if (error != 0) {
        tracer.log(0, "Error create thread [DECODE] %s", std::strerror(error));
        tracer.reportFatal(FatalSpaceProblem);
        return;
    }
    // Set only after the thread exists, because the destructor joins only then.
    threadStarted = true;
}

int SubtitleSession::openFilters(const PmtInfo& service) {
    reader.textFd = platform::demuxOpen(dvb::demuxPath, O_RDWR);
    if (reader.textFd < 0) {
        tracer.log(0, "Error open text stream [DECODE] %s", std::strerror(errno));
        return -1;
    }
    // A service without audio offers no clock to pace by; its rows are shown as they arrive.
    if (service.audioCount > 0) {
        audioFd = platform::demuxOpen(dvb::demuxPath, O_RDWR);
        if (audioFd < 0) {
            tracer.log(0, "Error open audio stream [DECODE] %s", std::strerror(errno));
            return -1;
        }
        // Only the first audio entry is filtered.
        setPesFilter(audioFd, service.audio[0].pid, context.options.dvbApi);
        context.screen.setClockSource(audioFd);
    }
    setPesFilter(reader.textFd, service.teletextPid, context.options.dvbApi);
    return 0;
}

SubtitleSession::~SubtitleSession() {
    // The status text is owned here; freeing a null pointer does nothing.
    std::free(statusLine);
    if (threadStarted) {
        // The interrupt wakes a read that waits for the stream; the thread sees the flag and ends.
        reader.stopFlag.store(1, std::memory_order_release);
        platform::demuxInterrupt(reader.textFd);
        pthread_join(thread, nullptr);
    }
    // Rows of this session still waiting for their time stamp must not appear after it ended.
    context.screen.discardTimedCommands();
    // Closed even when no thread started, since the filter may have been opened before a later
    // step failed.
    if (reader.textFd >= 0) {
        stopFilter(reader.textFd, context.options.dvbApi);
        platform::demuxClose(reader.textFd);
    }
    if (audioFd >= 0) {
        context.screen.setClockSource(-1);
        platform::demuxClose(audioFd);
    }
    for (int row = 0; row < renderRows; ++row)
        context.screen.clearRow(row);
}

const char* SubtitleSession::statusText() {
    char line[64];
    // The page is printed in hex, e.g. 0x888 as 888; "but silent" is added while the decoder has
    // shown no row.
    if (!threadStarted)
        std::snprintf(line, sizeof line, "Decoder idle\n");
    else
        std::snprintf(line, sizeof line, "Decoding '%s' (%x) %s\n", language, decoder.page,
                      decoder.shownRows.load(std::memory_order_relaxed) != 0 ? "" : "but silent");
    replaceString(statusLine, line);
    return statusLine;
}

void SubtitleSession::announceLanguage() {
    context.screen.setLanguage(language);
}

void* SubtitleSession::readPesPackets(void* session) {
    auto* self = static_cast<SubtitleSession*>(session);
    tracer.log(3, "SubTitle Decoder Thread is started");
    // reader.run returns only once it sees the stop flag the destructor sets.
    self->announceLanguage();
    self->reader.run();
    return nullptr;
}

void endSubtitleSession() {
    delete subtitleSession;
    subtitleSession = nullptr;
}

void startSubtitleSession(const DecodingContext& context) {
    // The old session's thread and filters are gone before the new one opens its own.
    endSubtitleSession();
    subtitleSession = new SubtitleSession(context);
}
