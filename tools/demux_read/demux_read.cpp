// Reads from the demultiplexer the way the daemon does, through platform/demux.h:
//   quilp_demux_read --section PID [--table ID] [--timeout MS]   one section
//   quilp_demux_read --pes PID [--count N] [--timeout MS]        PES packets
//   quilp_demux_read --stc                                       the system time clock
// with --api 2|3 for the request generation (default 3) and --raw for the bytes alone on
// standard output. The demultiplexer is "/dev/dvb/card0/demux0" under QUILP_ROOT.

#include "platform/demux.h"
#include "platform/dvb_api.h"
#include "teletext/pes_packet.h"
#include "transport/transport_stream.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Printed whole on standard output for --help, and on standard error after every refusal.
const char* const usage =
    "usage: quilp_demux_read [--api 2|3] [--raw] (--section PID [--table ID] [--timeout MS]\n"
    "                        | --pes PID [--count N] [--timeout MS] | --stc)\n"
    "Reads one section, N PES packets (default 1) or the clock from /dev/dvb/card0/demux0\n"
    "under QUILP_ROOT, through the daemon's demultiplexer seam. --raw writes the bytes alone.\n"
    "--timeout MS gives up when the section, or the N packets, have not come within MS\n"
    "milliseconds (default 5000; 0 waits for ever). Exit status: 0 read, 1 failed or timed\n"
    "out, 2 bad usage.\n";

// A value of -1 in section or pes means that option was not given; main then insists that exactly
// one of section, pes and stc is chosen. The other fields keep these defaults unless their option
// supplies a value within the range takeValue allows.
struct Settings {
    long api = 3;
    bool raw = false;
    long section = -1, pes = -1, table = 0x02, timeout = 5000, count = 1;
    bool stc = false;
};

// Prints sixteen bytes to a line, space-separated, with a newline after every sixteenth byte and
// after the last one, so a short last line still ends. A size of 0 prints nothing.
void hexDump(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i)
        std::printf("%02x%s", bytes[i], i % 16 == 15 || i + 1 == size ? "\n" : " ");
}

bool setSectionFilter(int fd, const Settings& s) {
    // Generations 2 and 3 lay out their filter structures differently, so the same settings go
    // into whichever structure matches the request code. The first filter byte must equal the
    // table id under a full mask, the driver gets the timeout, and it is asked to check the CRC,
    // deliver one section and start at once.
    if (s.api == 3) {
        dvb::v3::SectionFilter f{};
        f.pid = static_cast<uint16_t>(s.section);
        f.filter[0] = static_cast<uint8_t>(s.table);
        f.mask[0] = 0xFF;
        f.timeout = static_cast<uint32_t>(s.timeout);
        f.flags = dvb::checkCrc | dvb::oneShot | dvb::immediateStart;
        return platform::demuxIoctl(fd, dvb::v3::setFilter, &f) == 0;
    }
    dvb::v2::SectionFilter f{};
    f.pid = static_cast<uint16_t>(s.section);
    f.filter[0] = static_cast<uint8_t>(s.table);
    f.mask[0] = 0xFF;
    f.timeout = static_cast<uint32_t>(s.timeout);
    f.flags = dvb::checkCrc | dvb::oneShot | dvb::immediateStart;
    return platform::demuxIoctl(fd, dvb::v2::setFilter, &f) == 0;
}

int readSection(int fd, const Settings& s) {
    if (!setSectionFilter(fd, s)) {
        std::fprintf(stderr, "DMX_SET_FILTER: %s\n", std::strerror(errno));
        return 1;
    }
    uint8_t buffer[8192];
    // One read returns one section from the one-shot filter. The waiting limit is the filter's
    // own, so a section that does not come in time shows up as a read failing with ETIMEDOUT.
    ssize_t n = platform::demuxRead(fd, buffer, sizeof buffer);
    if (n < 0 && errno == ETIMEDOUT) {
        std::fprintf(stderr,
                     "quilp_demux_read: no section of table 0x%02lx on PID 0x%lx within %ld ms\n",
                     s.table, s.section, s.timeout);
        return 1;
    }
    if (n < 0) {
        std::fprintf(stderr, "read: %s\n", std::strerror(errno));
        return 1;
    }
    if (s.raw) {
        fwrite(buffer, 1, static_cast<size_t>(n), stdout);
        return 0;
    }
    // The MPEG-2 CRC over a section that ends in its own CRC is 0 when no byte was damaged.
    bool crcOk = ts::crc32(buffer, static_cast<size_t>(n)) == 0;
    std::printf("section PID 0x%lx table 0x%02x length %zd version %d crc %s\n", s.section,
                buffer[0], n, n > 5 ? (buffer[5] >> 1) & 0x1F : -1, crcOk ? "ok" : "bad");
    hexDump(buffer, static_cast<size_t>(n));
    return 0;
}

// Ends the reads that are still waiting when the time is up: the seam's interrupt makes a
// blocked read fail with EINTR. A timeout of 0 waits for ever.
class ReadDeadline {
  public:
    // The watching thread starts only for a positive timeout. It waits either for done or for the
    // time to pass, and only in the second case marks expiry and interrupts the read on the
    // handle.
    ReadDeadline(int handle, long timeoutMs) {
        if (timeoutMs > 0)
            watch = std::thread([this, handle, timeoutMs] {
                std::unique_lock<std::mutex> lock(mutex);
                // The predicate sends a spurious wake-up back to waiting. wait_for returns false
                // only when the time ran out with done still false.
                if (!wake.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [this] { return done; })) {
                    expired = true;
                    platform::demuxInterrupt(handle);
                }
            });
    }
    ~ReadDeadline() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        wake.notify_one();
        if (watch.joinable())
            watch.join();
    }
    bool passed() {
        // The lock pairs with the watcher's write of expired.
        std::lock_guard<std::mutex> lock(mutex);
        return expired;
    }

  private:
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false, expired = false;
    std::thread watch;
};

// The daemon's way: 184 bytes, then the rest of the packet in one more read.
int readPes(int fd, const Settings& s) {
    dvb::v3::PesFilter f{};
    f.pid = static_cast<uint16_t>(s.pes);
    f.input = dvb::v3::inputFrontend;
    f.output = dvb::v3::outputTap;
    // The filter structure is the generation-3 one in both cases; only the PES type constant and
    // the request code follow --api.
    f.pesType = s.api == 3 ? dvb::v3::pesOther : dvb::v2::pesOther;
    f.flags = dvb::immediateStart;
    if (platform::demuxIoctl(fd, s.api == 3 ? dvb::v3::setPesFilter : dvb::v2::setPesFilter, &f)) {
        std::fprintf(stderr, "DMX_SET_PES_FILTER: %s\n", std::strerror(errno));
        return 1;
    }
    // One deadline covers all count packets together, as the usage text says: the tool gives up
    // when the N packets have not all come within the timeout.
    ReadDeadline deadline(fd, s.timeout);
    for (long k = 0; k < s.count; ++k) {
        // Room for the largest PES packet: 6 header bytes plus a 16-bit PES_packet_length of at
        // most 65535.
        uint8_t buffer[65536 + 6];
        // The first read takes 184 bytes. If at least 6 arrive, PES_packet_length in bytes 4 and 5
        // gives the whole size, and a second read asks for what is missing. A length of 362 gives
        // 368 in all, so the second read asks for 184 more; a length of 0 gives 6, so no second
        // read follows.
        ssize_t n = platform::demuxRead(fd, buffer, 184);
        if (n >= 6) {
            size_t whole = 6 + static_cast<size_t>(buffer[4] << 8 | buffer[5]);
            if (whole > static_cast<size_t>(n)) {
                ssize_t more = platform::demuxRead(fd, buffer + n, whole - static_cast<size_t>(n));
                // A failing second read makes the whole read fail, even though the first one
                // succeeded.
                n = more < 0 ? more : n + more;
            }
        }
        // After the deadline's interrupt, the blocked read fails. passed tells that case apart
        // from any other read error, and k is the number of packets already shown.
        if (n < 0 && deadline.passed()) {
            std::fprintf(stderr,
                         "quilp_demux_read: %ld of %ld PES packets on PID 0x%lx within %ld ms\n", k,
                         s.count, s.pes, s.timeout);
            return 1;
        }
        if (n < 0) {
            std::fprintf(stderr, "read: %s\n", std::strerror(errno));
            return 1;
        }
        if (s.raw) {
            fwrite(buffer, 1, static_cast<size_t>(n), stdout);
            continue;
        }
        uint64_t pts = 0;
        // Without a time stamp, 'none' is printed before the 0 that pts still holds.
        bool hasPts = teletext::readPresentationTime(buffer, static_cast<size_t>(n), pts);
        std::printf("pes PID 0x%lx length %zd pts %s%llu\n", s.pes, n, hasPts ? "" : "none ",
                    static_cast<unsigned long long>(pts));
        hexDump(buffer, static_cast<size_t>(n));
    }
    return 0;
}

int readStc(int fd, const Settings& s) {
    dvb::Stc clock{};
    clock.num = s.api == 3 ? 0 : 1;
    if (platform::demuxIoctl(fd, s.api == 3 ? dvb::v3::getStc : dvb::v2::getStc, &clock) != 0) {
        std::fprintf(stderr, "DMX_GET_STC: %s\n", std::strerror(errno));
        return 1;
    }
    // The seconds come from dividing the count by 90000, a 90 kHz clock: 900000 prints as 10.000
    // s.
    std::printf("stc %llu (%.3f s)\n", static_cast<unsigned long long>(clock.stc),
                static_cast<double>(clock.stc) / 90000);
    return 0;
}

bool number(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    // Base 0 accepts decimal, 0x hexadecimal and leading-0 octal: '0x1fff' gives 8191, while '08'
    // stops at the 8 and is refused. Empty text, anything left after the number and values outside
    // low to high are refused, though value is written even then.
    value = std::strtol(text, &end, 0);
    return *text && *end == '\0' && value >= low && value <= high;
}

int refuse(const std::string& why) {
    // Exit status 2 marks bad usage, as the usage text states.
    std::fprintf(stderr, "quilp_demux_read: %s\n%s", why.c_str(), usage);
    return 2;
}

// Takes an option's value into its field; why it is refused, or "" when taken.
std::string takeValue(int code, const char* text, Settings& s) {
    struct Range {
        int code;
        const char* name;
        // A pointer to the Settings field this option fills, so that one loop serves every numeric
        // option.
        long Settings::*field;
        long low, high;
        const char* what;
    };
    static const Range ranges[] = {
        {'a', "--api", &Settings::api, 2, 3, "2 or 3"},
        {'s', "--section", &Settings::section, 0, 0x1FFF, "a PID from 0 to 0x1fff"},
        {'t', "--table", &Settings::table, 0, 0xFF, "a table id from 0 to 0xff"},
        {'o', "--timeout", &Settings::timeout, 0, 600000,
         "milliseconds from 0 (for ever) to 600000"},
        {'p', "--pes", &Settings::pes, 0, 0x1FFF, "a PID from 0 to 0x1fff"},
        {'c', "--count", &Settings::count, 1, 1000000, "a count from 1 to 1000000"},
    };
    // Only the row with the option's code parses its text; a code that matches no row counts as
    // accepted.
    for (const Range& r : ranges)
        if (r.code == code && !number(text, r.low, r.high, s.*r.field))
            return std::string(r.name) + " wants " + r.what + ", not '" + text + "'";
    return "";
}

} // namespace

int main(int argc, char** argv) {
    static const option options[] = {
        {"api", required_argument, nullptr, 'a'},     {"raw", no_argument, nullptr, 'r'},
        {"section", required_argument, nullptr, 's'}, {"table", required_argument, nullptr, 't'},
        {"timeout", required_argument, nullptr, 'o'}, {"pes", required_argument, nullptr, 'p'},
        {"count", required_argument, nullptr, 'c'},   {"stc", no_argument, nullptr, 'S'},
        {"help", no_argument, nullptr, 'h'},          {nullptr, 0, nullptr, 0}};
    Settings s;
    int code;
    // getopt stays silent and every problem goes through refuse. The '+' stops option parsing at
    // the first word that is not an option, leaving it to be refused as an extra argument.
    opterr = 0;
    // The leading ':' tells a missing value apart from an unknown option.
    while ((code = getopt_long(argc, argv, "+:h", options, nullptr)) != -1) {
        switch (code) {
        case 'r':
            s.raw = true;
            break;
        case 'S':
            s.stc = true;
            break;
        case 'h':
            std::fputs(usage, stdout);
            return 0;
        case ':':
            // argv[optind - 1] is the option just read: the one lacking its value, or the unknown
            // one.
            return refuse(std::string(argv[optind - 1]) + " needs a value");
        case '?':
            return refuse(std::string("unknown option ") + argv[optind - 1]);
        default: {
            std::string why = takeValue(code, optarg, s);
            if (!why.empty())
                return refuse(why);
        }
        }
    }
    if (optind != argc)
        return refuse(std::string("no arguments besides the options: '") + argv[optind] + "'");
    // Each of the three choices counts as 0 or 1, so none, two or all three are refused.
    if ((s.section >= 0) + (s.pes >= 0) + s.stc != 1)
        return refuse("give one of --section, --pes and --stc");
    int fd = platform::demuxOpen(dvb::demuxPath, O_RDWR);
    if (fd < 0) {
        std::fprintf(stderr, "open %s: %s\n", dvb::demuxPath, std::strerror(errno));
        return 1;
    }
    // Exactly one of the three reads runs, and the handle is closed before its status becomes the
    // exit status.
    int status = s.section >= 0 ? readSection(fd, s) : s.pes >= 0 ? readPes(fd, s) : readStc(fd, s);
    platform::demuxClose(fd);
    return status;
}
