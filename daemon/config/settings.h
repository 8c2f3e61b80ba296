#pragma once
// The daemon's one settings record: every tunable, with its default, and the StateFlags word
// through which the configuration reader and the worker threads ask the main loop to act.

#include "base/shared_value.h"
#include "trace/trace_sink.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// Bits of Settings::stateFlags; each names the action the main loop takes for it.
enum StateFlag : uint32_t {
    RestartDecoder = 1,
    ColourChanged = 2,
    OffsetChanged = 4,
    Suspended = 8,
    IntroPending = 16,
    PmtChanged = 32,
};

// Fallback subtitle page for a PMT PID, from "pmt2page:"; newest entry first.
struct PageMapEntry {
    PageMapEntry* next;
    int pmtPid;
    int page; // decimal as written, e.g. 888
};

// The word is set by the PMT watch and the configuration reader and cleared by the main loop;
// atomic or/and keep a bit set between the main loop's test and its clear from being lost.
// Relaxed order suffices: the data a bit announces is published through its own atomics.
class StateFlags {
  public:
    explicit StateFlags(uint32_t initial) : word(initial) {}
    uint32_t get() const { return word.load(std::memory_order_relaxed); }
    bool test(uint32_t bits) const { return (get() & bits) != 0; }
    void raise(uint32_t bits) { word.fetch_or(bits, std::memory_order_relaxed); }
    void clear(uint32_t bits) { word.fetch_and(~bits, std::memory_order_relaxed); }

  private:
    std::atomic<uint32_t> word;
};

struct Settings {
    Settings();

    SharedValue<int> loaded{0};
    StateFlags stateFlags{63};
    SharedValue<int> background{1};
    SharedValue<int> traceLevel{1};
    SharedValue<int> dvbApi{2};
    SharedValue<int> traceSink{SinkSerial};
    SharedValue<int> yOffset{5};
    SharedValue<int> charWidth{15};
    SharedValue<int> audioChange{0};
    SharedValue<int> audioDos{0};
    SharedString language;
    SharedString language2;
    SharedString audioLanguage;
    SharedString webAuth;
    SharedValue<int> colour{-1};
    SharedValue<int> avoidFrames{1};
    SharedValue<int> timeStamps{0};
    SharedValue<int> syncText{1};
    SharedValue<int> delay{0};
    SharedValue<int> norPatch{0};
    SharedValue<int> danPatch{0};
    SharedValue<int> fraPatch{0};
    SharedValue<int> fraError{0};
    SharedValue<int> atBoot{1};
    SharedValue<int> webPort{80};
    SharedValue<int> showFatal{1};
    SharedString fontFile;
    std::mutex lock; // serialises the one configuration scanner, not the fields
    std::atomic<PageMapEntry*> pageMap{nullptr};
    SharedValue<int> colourIndex{0};
    SharedValue<int> delaySub{0};
    SharedValue<int> delayTime{2000};
    char* optionName = nullptr; // main thread only: the command line and the reader
};

extern Settings& settings;

// The colour value of each "colorindex:" entry: foreground index in bits 0..7, background in
// bits 8..15 (0 transparent), outline in bit 16; -1 keeps the page's own colours.
constexpr int colourTable[10] = {-1,  0x108, 0x5008,  0x5001,  0x801,
                                 0x8, 0x6,   0x10008, 0x15008, 0x10006};

// on = 1 takes the scanner lock, on = 0 releases it.
void lockSettings(int on);

// The page mapped to a PMT PID by "pmt2page:", or 0.
int pageFor(int pmtPid);

// Puts a new entry in front of the page map (the configuration reader checks pageFor first).
void addPageMapEntry(int pmtPid, int page);

// Replaces an owned string: 0 when text equals the present value (nothing changes), -1 when the
// field changed (also for a null text, which clears it).
int replaceString(SharedString& field, const char* text);
int replaceString(char*& field, const char* text);

// "Set from <source>: '<optionName> <value>'" at level 2; the source is the command line or the
// scanner's current configuration line.
void traceSetting(int fromCommandLine, const char* text, int number);
