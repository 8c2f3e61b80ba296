// Reads from the demultiplexer the way the daemon does, through platform/demux.h:
//   quilp_demux_read --section PID [--table ID] [--timeout MS]   one section
//   quilp_demux_read --pes PID [--count N]                       PES packets
//   quilp_demux_read --stc                                       the system time clock
// with --api 2|3 for the request generation (default 3) and --raw for the bytes alone on
// standard output. The demultiplexer is "/dev/dvb/card0/demux0" under QUILP_ROOT.

#include "platform/demux.h"
#include "platform/dvb_api.h"
#include "transport/transport_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <string>

namespace {

const char* const usage =
    "usage: quilp_demux_read [--api 2|3] [--raw] (--section PID [--table ID] [--timeout MS]\n"
    "                        | --pes PID [--count N] | --stc)\n"
    "Reads one section, N PES packets (default 1) or the clock from /dev/dvb/card0/demux0\n"
    "under QUILP_ROOT, through the daemon's demultiplexer seam. --raw writes the bytes alone.\n";

struct Settings {
    int api = 3;
    bool raw = false;
    long section = -1, pes = -1, table = 0x02, timeout = 5000, count = 1;
    bool stc = false;
};

void hexDump(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i)
        std::printf("%02x%s", bytes[i], i % 16 == 15 || i + 1 == size ? "\n" : " ");
}

bool setSectionFilter(int fd, const Settings& s) {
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
    ssize_t n = platform::demuxRead(fd, buffer, sizeof buffer);
    if (n < 0) {
        std::fprintf(stderr, "read: %s\n", std::strerror(errno));
        return 1;
    }
    if (s.raw) {
        fwrite(buffer, 1, static_cast<size_t>(n), stdout);
        return 0;
    }
    bool crcOk = ts::crc32(buffer, static_cast<size_t>(n)) == 0;
    std::printf("section PID 0x%lx table 0x%02x length %zd version %d crc %s\n", s.section,
                buffer[0], n, n > 5 ? (buffer[5] >> 1) & 0x1F : -1, crcOk ? "ok" : "bad");
    hexDump(buffer, static_cast<size_t>(n));
    return 0;
}

// The daemon's way: 184 bytes, then the rest of the packet in one more read.
int readPes(int fd, const Settings& s) {
    dvb::v3::PesFilter f{};
    f.pid = static_cast<uint16_t>(s.pes);
    f.input = dvb::v3::inputFrontend;
    f.output = dvb::v3::outputTap;
    f.pesType = s.api == 3 ? dvb::v3::pesOther : dvb::v2::pesOther;
    f.flags = dvb::immediateStart;
    if (platform::demuxIoctl(fd, s.api == 3 ? dvb::v3::setPesFilter : dvb::v2::setPesFilter, &f)) {
        std::fprintf(stderr, "DMX_SET_PES_FILTER: %s\n", std::strerror(errno));
        return 1;
    }
    for (long k = 0; k < s.count; ++k) {
        uint8_t buffer[65536 + 6];
        ssize_t n = platform::demuxRead(fd, buffer, 184);
        if (n >= 6) {
            size_t whole = 6 + static_cast<size_t>(buffer[4] << 8 | buffer[5]);
            if (whole > static_cast<size_t>(n)) {
                ssize_t more = platform::demuxRead(fd, buffer + n, whole - static_cast<size_t>(n));
                n = more < 0 ? more : n + more;
            }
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
        bool hasPts = ts::pesPresentationTime(buffer, static_cast<size_t>(n), pts);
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
    std::printf("stc %llu (%.3f s)\n", static_cast<unsigned long long>(clock.stc),
                static_cast<double>(clock.stc) / 90000);
    return 0;
}

bool number(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 0);
    return *text && *end == '\0' && value >= low && value <= high;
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
    long api = 3;
    int code;
    bool ok = true;
    while (ok && (code = getopt_long(argc, argv, "h", options, nullptr)) != -1) {
        switch (code) {
        case 'a':
            ok = number(optarg, 2, 3, api);
            s.api = static_cast<int>(api);
            break;
        case 'r':
            s.raw = true;
            break;
        case 's':
            ok = number(optarg, 0, 0x1FFF, s.section);
            break;
        case 't':
            ok = number(optarg, 0, 0xFF, s.table);
            break;
        case 'o':
            ok = number(optarg, 0, 600000, s.timeout);
            break;
        case 'p':
            ok = number(optarg, 0, 0x1FFF, s.pes);
            break;
        case 'c':
            ok = number(optarg, 1, 1000000, s.count);
            break;
        case 'S':
            s.stc = true;
            break;
        case 'h':
            std::fputs(usage, stdout);
            return 0;
        default:
            ok = false;
        }
    }
    if (!ok || optind != argc || (s.section >= 0) + (s.pes >= 0) + s.stc != 1) {
        std::fputs(usage, stderr);
        return 2;
    }
    int fd = platform::demuxOpen(dvb::demuxPath, O_RDWR);
    if (fd < 0) {
        std::fprintf(stderr, "open %s: %s\n", dvb::demuxPath, std::strerror(errno));
        return 1;
    }
    int status = s.section >= 0 ? readSection(fd, s) : s.pes >= 0 ? readPes(fd, s) : readStc(fd, s);
    platform::demuxClose(fd);
    return status;
}
