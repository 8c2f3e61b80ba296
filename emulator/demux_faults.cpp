/*
 * Parses the "fault" command into three independent pieces of state, and the demultiplexer uses
 * them up one at a time. Each takeReadError call spends one failing read, and each cut call halves
 * one packet. stalled reports a stall and ends it once its end time has passed. An accepted
 * command logs an event and returns ""; a rejected one returns its usage text and changes nothing.
 */
#include "emulator/demux_faults.h"

#include "emulator/event_log.h"
#include "emulator/seconds_text.h"

#include <cerrno>
#include <cstdlib>

namespace emulator {

namespace {

// Accepts only whole decimal numbers from 1 to 1000000. For "12x", end stops at 'x' and the word
// is refused. value is written even when the word is refused, so callers must check the result.
bool parseCount(const std::string& word, unsigned& value) {
    char* end = nullptr;
    long number = std::strtol(word.c_str(), &end, 10);
    value = static_cast<unsigned>(number);
    return !word.empty() && *end == '\0' && number >= 1 && number <= 1000000;
}

bool parseStall(const std::string& word, Clock::duration& value) {
    double seconds;
    // A stall of zero seconds is refused rather than being taken as no stall. A stall given
    // without a length lasts until "off".
    if (!parseSeconds(word, 0, 86400, seconds) || seconds == 0)
        return false;
    value = toDuration(seconds);
    return true;
}

} // namespace

std::string DemuxFaults::command(const std::vector<std::string>& words, TimePoint now) {
    const std::string what = words.size() > 1 ? words[1] : "";
    unsigned count = 1;
    if (what == "read" && (words.size() == 3 || words.size() == 4)) {
        if (words[2] != "eoverflow" && words[2] != "eio")
            return "fault read needs eoverflow or eio";
        if (words.size() == 4 && !parseCount(words[3], count))
            return "fault read needs a count of reads";
        // A new read fault replaces the one pending, count included. With no count given, only one
        // read fails.
        readError = words[2] == "eio" ? EIO : EOVERFLOW;
        failingReads = count;
        eventLog.event("fault: the next %u PES reads fail with %s", count, words[2].c_str());
        return "";
    }
    if (what == "stall" && words.size() <= 3) {
        Clock::duration length{};
        if (words.size() == 3 && !parseStall(words[2], length))
            return "fault stall needs a number of seconds";
        stalling = true;
        // TimePoint::max() is never reached, so stalled keeps returning true until "off" resets
        // the whole object.
        stallEnds = words.size() == 3 ? now + length : TimePoint::max();
        eventLog.event("fault: PES filters stall");
        return "";
    }
    if (what == "cut" && words.size() <= 3) {
        if (words.size() == 3 && !parseCount(words[2], count))
            return "fault cut needs a count of packets";
        pendingCuts = count;
        eventLog.event("fault: the next %u PES packets are cut", count);
        return "";
    }
    if (what == "off" && words.size() == 2) {
        *this = DemuxFaults{};
        eventLog.event("fault: none");
        return "";
    }
    return "fault needs read eoverflow|eio [N], stall [SECONDS], cut [N] or off";
}

int DemuxFaults::takeReadError() {
    if (failingReads == 0)
        return 0;
    --failingReads;
    return readError;
}

bool DemuxFaults::stalled(TimePoint now) {
    // The end is checked lazily, at the next call after it passes. So the "deliver again" event is
    // logged when a filter next asks, not at the exact end.
    if (stalling && now >= stallEnds) {
        stalling = false;
        stallEnds = TimePoint::max();
        eventLog.event("fault: PES filters deliver again");
    }
    return stalling;
}

void DemuxFaults::cut(std::vector<uint8_t>& packet) {
    if (pendingCuts == 0)
        return;
    --pendingCuts;
    size_t whole = packet.size();
    // Integer halving: a 185-byte packet is delivered as 92 bytes.
    packet.resize(whole / 2);
    eventLog.event("fault: PES packet cut from %zu to %zu bytes", whole, packet.size());
}

} // namespace emulator
