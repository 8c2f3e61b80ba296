/*
 * Emulates the demultiplexer device for clients of the wire protocol. Each client has one filter,
 * for sections or for PES packets, which ioctl requests set and start. played feeds each transport
 * packet to the assembler of every running filter on its PID. Sections that pass the filter bytes,
 * and whole tapped PES packets, go to the client's queue through enqueue, up to bufferLimit bytes.
 * A read is held until answerRead can hand it queued bytes or a pending error, or it is answered
 * at once when non-blocking. tick enforces section time-outs and then calls sweep.
 */
#include "emulator/demux_endpoint.h"

#include "emulator/device_requests.h"
#include "emulator/event_log.h"
#include "platform/dvb_api.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace emulator {

namespace {
// What a filter holds for a reader that falls behind before it overflows, as the kernel's
// buffer would; the teletext of a service fills a tenth of it per second.
constexpr size_t bufferLimit = 256 * 1024;
} // namespace

// Setting a new filter replaces the whole struct, assemblers included, so nothing of the previous
// filter survives.
struct DemuxEndpoint::Filter {
    enum Kind { None, Section, Pes };
    Kind kind = None;
    bool running = false;
    uint16_t pid = 0;
    // section() compares these with the section's bytes; a mode bit marks a mask bit that must
    // differ rather than match.
    uint8_t filter[16] = {}, mask[16] = {}, mode[16] = {};
    uint32_t timeout = 0, flags = 0;
    bool tap = false;                      // PES to the reader, not to the decoders
    TimePoint deadline = TimePoint::max(); // until the first section arrives
    std::unique_ptr<ts::SectionAssembler> sections;
    std::unique_ptr<ts::PesAssembler> pes;
};

struct DemuxEndpoint::DemuxClient : Client {
    Filter filter;
    std::deque<std::vector<uint8_t>> queue; // sections, or PES packets
    // Lets a PES read take part of a packet and the next read resume inside that same packet.
    size_t frontOffset = 0;                 // bytes of the front already read
    // Unread bytes across the whole queue, with the front's bytes already read subtracted;
    // bufferLimit is checked against this count.
    size_t queued = 0;
    int pendingError = 0; // ETIMEDOUT or EOVERFLOW, for the next read
    size_t readSize = 0;
    bool readNonBlocking = false;
};

std::unique_ptr<DeviceEndpoint::Client> DemuxEndpoint::newClient() {
    return std::make_unique<DemuxClient>();
}

void DemuxEndpoint::handle(Client& base, const emu::RequestHeader& header, const uint8_t* record) {
    auto& client = static_cast<DemuxClient&>(base);
    switch (header.operation) {
    case emu::OperationIoctl:
        ioctl(client, header.argument, record, header.length);
        return;
    case emu::OperationRead:
        if (client.filter.kind == Filter::None) {
            fail(client, EINVAL);
            return;
        }
        // A zero-length read returns 0 at once and is never held.
        if (header.argument == 0) {
            reply(client, 0, 0);
            return;
        }
        if (client.filter.kind == Filter::Pes) {
            // Faults are taken only for PES reads. An injected EOVERFLOW also drops the queue, as
            // enqueue does on a real overflow.
            if (int error = faults.takeReadError()) {
                if (error == EOVERFLOW)
                    loseBuffer(client);
                eventLog.event("demux %d: read fails with %s (fault)", client.id,
                               error == EOVERFLOW ? "EOVERFLOW" : "EIO");
                fail(client, error);
                return;
            }
        }
        // Capped at 1 << 20, so a request for 4 MiB returns at most 1 MiB.
        client.readSize = static_cast<size_t>(std::min<uint64_t>(header.argument, 1 << 20));
        client.readNonBlocking = header.flags & emu::readNonBlocking;
        // held marks the read as outstanding; answerRead answers it now or on a later delivery,
        // error or time-out.
        client.held = true;
        answerRead(client, client.readNonBlocking);
        return;
    default:
        fail(client, EINVAL); // the screen memory is the framebuffer's
    }
}

void DemuxEndpoint::leaving(Client& base) {
    auto& client = static_cast<DemuxClient&>(base);
    // The filter stays until the client is swept: this may run inside one of its assemblers.
    if (client.filter.kind != Filter::None)
        eventLog.event("demux %d: closed (filter on PID 0x%x)", client.id, client.filter.pid);
    // Once running is false, played and tick skip this client.
    client.filter.running = false;
}

void DemuxEndpoint::ioctl(DemuxClient& client, uint64_t code, const uint8_t* record, size_t size) {
    RequestInfo request = identifyRequest(client.layout, code);
    // A known request whose record size does not match the client's layout fails before any field
    // is read; unknown codes go on to the default case.
    if (request.request != DeviceRequest::Unknown && size != request.recordBytes) {
        fail(client, EINVAL);
        return;
    }
    const ClientLayout& layout = client.layout;
    switch (request.request) {
    case DeviceRequest::SetSectionFilter:
    case DeviceRequest::OldSetSectionFilter: {
        // Only the newer code carries a mode array, and readSectionFilter is told which form it is
        // reading.
        bool withMode = request.request == DeviceRequest::SetSectionFilter;
        SectionFilterRecord f = readSectionFilter(layout, record, size, withMode);
        setSectionFilter(client, f.pid, f.filter, f.mask, f.mode, f.timeout, f.flags);
        return;
    }
    case DeviceRequest::SetPesFilter:
    case DeviceRequest::OldSetPesFilter: {
        PesFilterRecord f = readPesFilter(layout, record, size);
        setPesFilter(client, f.pid, f.input, f.output, f.flags);
        return;
    }
    case DeviceRequest::Start:
        if (client.filter.kind == Filter::None) {
            fail(client, EINVAL);
            return;
        }
        start(client);
        reply(client, 0, 0);
        return;
    case DeviceRequest::Stop:
    case DeviceRequest::OldStop:
        if (client.filter.running)
            eventLog.event("demux %d: stop PID 0x%x", client.id, client.filter.pid);
        // Stopping keeps what is queued; only the next start clears it.
        client.filter.running = false;
        client.filter.deadline = TimePoint::max();
        reply(client, 0, 0);
        return;
    case DeviceRequest::GetStc:
    case DeviceRequest::OldGetStc: {
        dvb::Stc clock = readStc(layout, record, size);
        // Only num 0 and 1 are accepted.
        if (clock.num > 1) {
            fail(client, EINVAL);
            return;
        }
        clock.base = 1; // the value is already in 90 kHz units
        clock.stc = stc();
        std::string bytes = stcBytes(layout, clock);
        reply(client, 0, 0, bytes.data(), bytes.size());
        return;
    }
    // Known requests with no case here are refused with ENOTTY as well.
    default:
        eventLog.event("demux %d: unknown request 0x%llx refused", client.id,
                       static_cast<unsigned long long>(code));
        fail(client, ENOTTY);
    }
}

void DemuxEndpoint::setSectionFilter(DemuxClient& client, uint16_t pid, const uint8_t* filter,
                                     const uint8_t* mask, const uint8_t* mode, uint32_t timeout,
                                     uint32_t flags) {
    // PIDs have 13 bits, so 0x1FFF (8191) is the largest one allowed.
    if (pid > 0x1FFF) {
        fail(client, EINVAL);
        return;
    }
    Filter& f = client.filter;
    // A filter set on a running client stops it until it is started again, unless immediateStart
    // is among the flags.
    f = Filter{};
    f.kind = Filter::Section;
    f.pid = pid;
    std::memcpy(f.filter, filter, 16);
    std::memcpy(f.mask, mask, 16);
    std::memcpy(f.mode, mode, 16);
    f.timeout = timeout;
    f.flags = flags;
    eventLog.event("demux %d: section filter PID 0x%x table 0x%02x/0x%02x timeout %u flags %u",
                   client.id, pid, filter[0], mask[0], timeout, flags);
    if (flags & dvb::immediateStart)
        start(client);
    reply(client, 0, 0);
}

void DemuxEndpoint::setPesFilter(DemuxClient& client, uint16_t pid, uint32_t input, uint32_t output,
                                 uint32_t flags) {
    // Only the front end feeds this demultiplexer, and a PES filter delivers to its reader (tap)
    // or to the decoders (nothing to read); the transport-stream tap has no recorder here.
    if (pid > 0x1FFF || input != dvb::v3::inputFrontend || output > dvb::v3::outputTap) {
        fail(client, EINVAL);
        return;
    }
    Filter& f = client.filter;
    f = Filter{};
    f.kind = Filter::Pes;
    f.pid = pid;
    f.flags = flags;
    f.tap = output == dvb::v3::outputTap;
    eventLog.event("demux %d: PES filter PID 0x%x output %s", client.id, pid,
                   output == dvb::v3::outputTap ? "tap" : "decoder");
    if (flags & dvb::immediateStart)
        start(client);
    reply(client, 0, 0);
}

void DemuxEndpoint::start(DemuxClient& client) {
    Filter& f = client.filter;
    // Starting throws away anything queued and any pending error from the previous run.
    client.queue.clear();
    client.frontOffset = 0;
    client.queued = 0;
    client.pendingError = 0;
    f.running = true;
    // The assembler callbacks keep a plain pointer to the client; the assembler belongs to the
    // filter inside that same client.
    DemuxClient* owner = &client;
    if (f.kind == Filter::Section) {
        f.sections = std::make_unique<ts::SectionAssembler>(
            [this, owner](ts::Section&& s) { section(*owner, std::move(s)); });
        // A timeout of 0 means no deadline. With 3000 the deadline is 3 s after the start, and the
        // first matching section clears it.
        f.deadline =
            f.timeout ? Clock::now() + std::chrono::milliseconds(f.timeout) : TimePoint::max();
    } else {
        bool tap = f.tap;
        f.pes = std::make_unique<ts::PesAssembler>([this, owner, tap](ts::PesPacket&& p) {
            // The reader is handed whole packets only: one cut short by a gap never arrives.
            if (!tap || !p.whole)
                return;
            faults.cut(p.bytes);
            enqueue(*owner, std::move(p.bytes));
        });
    }
}

void DemuxEndpoint::section(DemuxClient& client, ts::Section&& s) {
    Filter& f = client.filter;
    if (!f.running)
        return;
    // With checkCrc set, a section with a bad CRC is dropped without a word.
    if ((f.flags & dvb::checkCrc) && !s.crcValid)
        return;
    // Byte 0 is the table_id; the filter skips the two length bytes after it.
    for (size_t i = 0; i < 16; ++i) {
        // Positive bits are mask bits whose mode is 0, and there the section byte must equal the
        // filter byte. Filter 0x42, mask 0xFF and mode 0 at index 0 pass only table_id 0x42.
        uint8_t positive = f.mask[i] & ~f.mode[i];
        if (!positive)
            continue;
        // Index 1 checks section byte 3, and index 15 checks byte 17.
        size_t at = i == 0 ? 0 : i + 2;
        // A positive byte lying beyond the section's end rejects the section.
        if (at >= s.bytes.size() || ((s.bytes[at] ^ f.filter[i]) & positive))
            return;
    }
    bool negativeWanted = false, negativeMet = false;
    for (size_t i = 0; i < 16; ++i) {
        // Negative bits are mask bits whose mode is 1. Across all indexes, at least one of them
        // must differ from the filter for the section to pass.
        uint8_t negative = f.mask[i] & f.mode[i];
        if (!negative)
            continue;
        negativeWanted = true;
        size_t at = i == 0 ? 0 : i + 2;
        // A negative byte beyond the section's end neither meets nor rejects.
        if (at < s.bytes.size() && ((s.bytes[at] ^ f.filter[i]) & negative))
            negativeMet = true;
    }
    if (negativeWanted && !negativeMet)
        return;
    // A passing section cancels the time-out, and with oneShot the filter stops after this one.
    f.deadline = TimePoint::max();
    if (f.flags & dvb::oneShot)
        f.running = false;
    enqueue(client, std::move(s.bytes));
}

void DemuxEndpoint::enqueue(DemuxClient& client, std::vector<uint8_t>&& bytes) {
    // With 250 KiB queued, a 10 KiB packet would pass 256 KiB, so everything queued is dropped
    // along with it and the next read gets EOVERFLOW. Only the first overflow before that read is
    // logged.
    if (client.queued + bytes.size() > bufferLimit) {
        if (client.pendingError != EOVERFLOW)
            eventLog.event("demux %d: buffer overflow on PID 0x%x, data dropped", client.id,
                           client.filter.pid);
        loseBuffer(client);
        client.pendingError = EOVERFLOW;
    } else {
        client.queued += bytes.size();
        client.queue.push_back(std::move(bytes));
    }
    // In both cases a held read may now be answered, with the data or with the error.
    answerRead(client, false);
}

void DemuxEndpoint::loseBuffer(DemuxClient& client) {
    client.queue.clear();
    client.frontOffset = 0;
    client.queued = 0;
}

bool DemuxEndpoint::answerRead(DemuxClient& client, bool nowOrNever) {
    // Nothing is answered unless a read is held and the client is not closing.
    if (!client.held || client.closing)
        return false;
    // A pending error is reported once, before any queued data, and then cleared.
    if (client.pendingError) {
        int error = client.pendingError;
        client.pendingError = 0;
        release(client, -1, error);
        return true;
    }
    if (client.queue.empty()) {
        // A non-blocking read with nothing queued gets EAGAIN; a blocking one stays held and false
        // is returned.
        if (nowOrNever)
            release(client, -1, EAGAIN);
        return nowOrNever;
    }
    // A section read ends with its section; a PES read runs on through the packets queued.
    std::vector<uint8_t> out;
    bool sections = client.filter.kind == Filter::Section;
    while (out.size() < client.readSize && !client.queue.empty()) {
        const std::vector<uint8_t>& front = client.queue.front();
        // With readSize 100 and a 188-byte packet at the front, 100 bytes are taken and
        // frontOffset becomes 100. The next read takes the other 88 and goes on into the next
        // packet.
        size_t take = std::min(client.readSize - out.size(), front.size() - client.frontOffset);
        out.insert(out.end(), front.begin() + static_cast<long>(client.frontOffset),
                   front.begin() + static_cast<long>(client.frontOffset + take));
        client.frontOffset += take;
        client.queued -= take;
        if (client.frontOffset == front.size()) {
            client.queue.pop_front();
            client.frontOffset = 0;
            if (sections)
                break;
        }
    }
    release(client, static_cast<int32_t>(out.size()), 0, out.data(), out.size());
    return true;
}

void DemuxEndpoint::played(const ts::Packet& packet) {
    // The stall is checked once for the packet, not once per client.
    bool stalled = faults.stalled(Clock::now());
    for (auto& [fd, base] : clients) {
        auto& client = static_cast<DemuxClient&>(*base);
        Filter& f = client.filter;
        if (!f.running || f.pid != packet.pid || client.closing)
            continue;
        // A delivery may answer the held read. The requests the client sent behind it wait
        // until the packet is taken in: a new filter would destroy the assembler at work.
        client.parsing = true;
        if (f.sections)
            f.sections->feed(packet);
        else if (f.pes && stalled)
            f.pes->discard(packet.pid); // what plays during a stall never arrives
        else if (f.pes)
            f.pes->feed(packet);
        client.parsing = false;
        parse(client);
    }
}

void DemuxEndpoint::restarted() {
    for (auto& [fd, base] : clients) {
        auto& client = static_cast<DemuxClient&>(*base);
        if (client.filter.sections)
            client.filter.sections->discard(client.filter.pid);
        if (client.filter.pes)
            client.filter.pes->discard(client.filter.pid);
    }
}

void DemuxEndpoint::lostPackets(uint16_t pid) {
    for (auto& [fd, base] : clients) {
        auto& client = static_cast<DemuxClient&>(*base);
        // A client has only one filter, so only clients on this PID are touched.
        if (client.filter.pid != pid)
            continue;
        if (client.filter.sections)
            client.filter.sections->discard(pid);
        if (client.filter.pes)
            client.filter.pes->discard(pid);
    }
}

void DemuxEndpoint::tick(TimePoint now) {
    for (auto& [fd, base] : clients) {
        auto& client = static_cast<DemuxClient&>(*base);
        Filter& f = client.filter;
        // Filters with no deadline (timeout 0, stopped, or already past their first section) are
        // skipped.
        if (!f.running || f.deadline == TimePoint::max())
            continue;
        if (now < f.deadline) {
            // Not due yet: the loop is asked to wake by the deadline even when no packets arrive.
            loop.wakeBy(f.deadline);
            continue;
        }
        // As the kernel does: the filter stops and the next read reports the time-out.
        eventLog.event("demux %d: section filter PID 0x%x timed out after %u ms", client.id, f.pid,
                       f.timeout);
        f.running = false;
        f.deadline = TimePoint::max();
        // With no read held, the error waits in pendingError and the next read gets it.
        client.pendingError = ETIMEDOUT;
        answerRead(client, false);
    }
    sweep();
}

} // namespace emulator
