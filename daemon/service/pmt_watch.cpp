/*
 * Runs the PMT watch on its own thread. After the settings are loaded, each cycle asks the web
 * client for the PMT PID and reads one section. A section with a new version or PID is parsed into
 * the private work record, which is published only if its PMT PID, teletext PID or subtitle count
 * changed. client, pmtVersion and work belong to that thread, while current is shared with readers
 * through atomic shared_ptr operations.
 */
#include "service/pmt_watch.h"

#include "base/worker_thread.h"
#include "config/settings.h"
#include "service/pmt_parse.h"
#include "service/pmt_section_source.h"
#include "trace/tracer.h"

#include <cstring>
#include <unistd.h>

PmtWatch& pmtWatch = *new PmtWatch();

PmtWatch::PmtWatch()
    : current(std::make_shared<const PmtInfo>()), work(std::make_shared<PmtInfo>()) {}

int PmtWatch::start() {
    // The result is an errno-style code, which strerror turns into text.
    int result = startWorkerThread(&thread, run, this);
    if (result == 0)
        return 0;
    tracer.log(0, "Error create_thread [PMT] %s", std::strerror(result));
    tracer.reportFatal(FatalSpaceProblem);
    return -1;
}

void* PmtWatch::run(void* argument) {
    auto* watch = static_cast<PmtWatch*>(argument);
    // Polls once a second until the settings are loaded, and only then builds the web requests.
    while (settings.loaded != 1)
        sleep(1);
    tracer.log(0, "Thread [PMT] started");
    watch->client.buildRequests(GetPmtRequest, "/cgi-bin/getPMT");
    for (;;) {
        // The pause comes before each cycle, so the first PMT is read cycleSeconds after start-up.
        sleep(cycleSeconds);
        watch->runCycle();
    }
    return nullptr;
}

std::shared_ptr<const PmtInfo> PmtWatch::currentInfo() const {
    return std::atomic_load(&current);
}

void PmtWatch::publish(std::shared_ptr<const PmtInfo> info) {
    std::atomic_store(&current, std::move(info));
}

void PmtWatch::runCycle() {
    int reported = client.pmtPid;
    client.requestPmtId();
    // A new service is parsed even when its PMT has the version of the old one.
    if (client.pmtPid != reported)
        pmtVersion = -1;
    if (scanPmt())
        takeOverWork();
}

int PmtWatch::scanPmt() {
    // A PID of -1 means the web interface reported no PMT, so nothing is read.
    if (client.pmtPid == -1)
        return 0;
    uint8_t section[sectionBufferSize];
    int size = readPmtSection(client.pmtPid, section, sizeof section);
    if (size < 0)
        return 0;
    return acceptSection(section, size);
}

int PmtWatch::acceptSection(const uint8_t* section, int size) {
    PmtSectionHeader header;
    if (readPmtHeader(section, size, header) != 0)
        return 0;
    // A section with the same version on the PID already published has been parsed before, so it
    // is skipped.
    if (header.version == pmtVersion && client.pmtPid == currentPmtPid())
        return 0;
    tracer.log(3, "PMT revision changed %d -> %d", pmtVersion, header.version);
    parseStreamLoop(*work, client.pmtPid, section, header);
    // The version is recorded before takeOverWork compares, so a section judged equal is not
    // parsed again.
    pmtVersion = header.version;
    return 1;
}

void PmtWatch::takeOverWork() {
    std::shared_ptr<const PmtInfo> old = currentInfo();
    int differ = 0;
    // Only three fields are compared: a change of languages, pages or audio entries alone counts
    // as equal. differ names the first field that changed, 1 to 3, for the trace.
    if (work->pmtPid != old->pmtPid)
        differ = 1;
    else if (work->teletextPid != old->teletextPid)
        differ = 2;
    else if (work->subtitleCount != old->subtitleCount)
        differ = 3;

    if (differ == 0) {
        // The work record stays unpublished and is refilled by the next parse.
        tracer.log(3, "PMT frame is updated but equal");
    } else {
        // work is moved out here, so it has to be replaced before the next parse dereferences it.
        publish(std::move(work));
        work = std::make_shared<PmtInfo>();
        // The first PMT needs no announcement: PmtChanged is set from the start.
        if (old->pmtPid >= 0) {
            settings.stateFlags.raise(PmtChanged);
            tracer.log(2, "PMT frame is updated [differ: %d]", differ);
        }
    }
    // Runs after every accepted section, whether it was published or not, on the summary now
    // current.
    if (settings.audioChange)
        client.chooseAudio(*currentInfo());
}
