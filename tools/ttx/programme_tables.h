#pragma once
// The programme tables of a transport stream: the PAT names each programme's PMT PID, and each
// PMT is read twice, as the daemon reads it (its subtitle pages and teletext PID, for choosing a
// page) and whole (every teletext stream and every page it announces, whatever its type, for
// listing and for choosing a page by number). A table repeated unchanged costs a look at its
// version only.

#include "service/pmt_info.h"
#include "service/pmt_parse.h"
#include "transport/transport_stream.h"

#include <bitset>
#include <cstdint>
#include <vector>

struct AnnouncedPage {
    char language[8]; // after the daemon's alias rule
    int type;         // teletext_type: 2 subtitles, 5 subtitles for the hearing impaired, ...
    int page;         // magazine << 8 | page byte, e.g. 0x888
};

struct TeletextStream {
    int pid;
    std::vector<AnnouncedPage> pages;
};

struct Programme {
    int number = 0;
    int pmtPid = 0;
    int pcrPid = -1;    // from its PMT; -1 until read or when it has none
    bool known = false; // its PMT has been read
    PmtInfo info;       // the daemon's summary of the PMT
    std::vector<TeletextStream> teletext;
};

class ProgrammeTables {
  public:
    // Told of every programme whose PMT has been read anew (first or new version), in the order
    // the stream brings them.
    using Changed = void (*)(void* context, const Programme& programme);
    ProgrammeTables(Changed changed, void* context);

    // PID 0 and the PMT PIDs the PAT names.
    bool watches(int pid) const { return watched.test(static_cast<size_t>(pid)); }
    void take(const uint8_t* packet);

    bool sawPat() const { return patSeen; }
    const std::vector<Programme>& programmes() const { return list; }

  private:
    // What was last read on a PID, so that the same table again is skipped unread.
    struct Seen {
        int version = -1;
        uint32_t sections = 0; // section numbers 0..31 read in this version
        bool skipping = false; // the rest of a skipped section follows
    };
    bool alreadyRead(const ts::Packet& packet);
    void section(ts::Section&& section);
    void readPat(const std::vector<uint8_t>& bytes);
    void readPmt(uint16_t pid, const std::vector<uint8_t>& bytes);

    Changed changed;
    void* context;
    ts::SectionAssembler assembler;
    std::bitset<8192> watched;
    std::vector<Seen> seen;
    std::vector<Programme> list;
    bool patSeen = false;
};

// The teletext entries of a PMT's elementary streams (stream type 6, teletext descriptor), as
// announced; section as accepted by readPmtHeader.
std::vector<TeletextStream> announcedTeletext(const uint8_t* section,
                                              const PmtSectionHeader& header);

// The name of a teletext_type, e.g. "subtitles" for 2.
const char* pageTypeName(int type);
