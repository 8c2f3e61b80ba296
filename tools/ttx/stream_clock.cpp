#include "stream_clock.h"

namespace {

constexpr uint64_t wrap = uint64_t{1} << 33;

// b - a on the 33-bit clock, as the shorter way round, so that its wrap counts as a step on.
int64_t difference(uint64_t a, uint64_t b) {
    auto step = static_cast<int64_t>((b - a) & (wrap - 1));
    return step >= static_cast<int64_t>(wrap / 2) ? step - static_cast<int64_t>(wrap) : step;
}

bool believable(int64_t step) {
    return step >= -StreamClock::greatestStepBack && step <= StreamClock::greatestLeap;
}

} // namespace

void StreamClock::reference(uint64_t pcr) {
    pcr &= wrap - 1;
    if (havePcr) {
        int64_t step = difference(lastPcr, pcr);
        if (step >= 0 && step <= greatestPcrGap)
            pcrTime += step;
    }
    havePcr = true;
    lastPcr = pcr;
}

void StreamClock::stamp(uint64_t pts) {
    pts &= wrap - 1;
    if (havePcr)
        stampByPcr(pts);
    else
        stampWithoutPcr(pts);
    pcrTimeAtStamp = pcrTime;
    started = true;
}

void StreamClock::stampByPcr(uint64_t pts) {
    int64_t lead = difference(lastPcr, pts);
    if (lead < -greatestLead || lead > greatestLead)
        lead = lastLead; // a stamp the PCR denies: the packet goes with the clock
    lastLead = lead;
    int64_t time = pcrTime + lead;
    if (started && timedByPcr)
        elapsed += time - lastStampTime;
    else
        stampWithoutPcr(pts); // the step from the stamps before the PCR came
    timedByPcr = true;
    lastStampTime = time;
}

void StreamClock::stampWithoutPcr(uint64_t pts) {
    if (!started) {
        lastPts = pts;
        return;
    }
    int64_t step = difference(lastPts, pts);
    if (doubt) {
        int64_t fromDoubtful = difference(doubtfulPts, pts);
        if (believable(step)) {
            doubt = false; // the doubtful stamp stood alone
        } else if (believable(fromDoubtful)) {
            doubt = false; // the clock stepped there: go on from it
            step = fromDoubtful;
        } else {
            doubtfulPts = pts;
            return;
        }
    } else if (!believable(step)) {
        doubt = true;
        doubtfulPts = pts;
        return;
    }
    elapsed += step;
    lastPts = pts;
}

int64_t StreamClock::last() const {
    return havePcr && started ? elapsed + (pcrTime - pcrTimeAtStamp) : elapsed;
}
