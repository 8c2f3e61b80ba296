#include "stream/page_choice.h"

#include "config/settings.h"
#include "support/receiver_root.h"
#include "trace/tracer.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

using namespace testing_support;

namespace {

constexpr int mappedPmtPid = 0x1234;

PmtInfo serviceWith(std::initializer_list<SubtitleEntry> entries, int teletextPid = 0x42C) {
    PmtInfo info;
    info.pmtPid = mappedPmtPid;
    info.teletextPid = teletextPid;
    for (const SubtitleEntry& e : entries)
        info.subtitles[info.subtitleCount++] = e;
    return info;
}

const SubtitleEntry deu{"deu", 8, 0x888, 2};
const SubtitleEntry swe{"swe", 7, 0x777, 2};
const SubtitleEntry eng{"eng", 1, 0x150, 2};

struct Case {
    const char* name;
    PmtInfo service;
    const char* language;
    const char* language2;
    int mapped; // "pmt2page:" for the service, 0 for none
    int result;
    int magazine;
    int page;
    const char* chosenLanguage;
    const char* trace; // the line traced, "" for none
};

class PageChoiceTest : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        setenv("QUILP_ROOT", root.folder().c_str(), 1);
        settings.traceLevel = 3;
        tracer.setSink(SinkSerial);
        savedMap = settings.pageMap.load();
    }
    void TearDown() override {
        // Entries are never removed in the daemon; here the test's own go again.
        for (PageMapEntry* e = settings.pageMap.load(); e != savedMap;) {
            PageMapEntry* next = e->next;
            delete e;
            e = next;
        }
        settings.pageMap.store(savedMap);
        tracer.setSink(SinkNone);
        settings.traceLevel = 1;
        unsetenv("QUILP_ROOT");
    }
    ReceiverRoot root;
    PageMapEntry* savedMap = nullptr;
};

} // namespace

TEST_P(PageChoiceTest, ChoosesByLanguageThenPageMap) {
    const Case& c = GetParam();
    if (c.mapped)
        addPageMapEntry(mappedPmtPid, c.mapped);
    PageChoice choice;
    ASSERT_EQ(choosePage(c.service, c.language, c.language2, choice), c.result);
    if (c.result == 0) {
        EXPECT_EQ(choice.magazine, c.magazine);
        EXPECT_EQ(choice.page, c.page);
        EXPECT_STREQ(choice.language, c.chosenLanguage);
    }
    std::string console = root.serialConsole();
    if (*c.trace)
        EXPECT_NE(console.find(std::string("QUILP_TEXT: ") + c.trace + "\r\n"), std::string::npos)
            << console;
    else
        EXPECT_EQ(console, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageChoiceTest,
    ::testing::Values(Case{"FirstLanguageWinsOverListOrder", serviceWith({deu, swe}), "swe", "1st",
                           0, 0, 7, 0x777, "swe", ""},
                      Case{"FirstOfListForFirstKeyword", serviceWith({deu, eng}), "swe", "1st", 0,
                           0, 8, 0x888, "deu", ""},
                      Case{"SecondLanguageByName", serviceWith({deu, eng}), "swe", "eng", 0, 0, 1,
                           0x150, "eng", ""},
                      Case{"PageMapAsDecimalPage", serviceWith({deu}), "swe", "fin", 888, 0, 8,
                           0x888, "pmt", "'PMT2page' set subtitle to page 888"},
                      Case{"PageMapForAServiceWithoutSubtitles", serviceWith({}), "swe", "1st", 150,
                           0, 1, 0x150, "pmt", "'PMT2page' set subtitle to page 150"},
                      Case{"NoMatchingEntry", serviceWith({deu}), "swe", "fin", 0, -1, 0, 0, "",
                           "No choosen subtitle available"},
                      Case{"NoEntryAtAll", serviceWith({}), "swe", "1st", 0, -1, 0, 0, "",
                           "No subtitle available"},
                      Case{"NoTeletextEvenWithAPageMap", serviceWith({deu}, 0), "deu", "1st", 888,
                           -1, 0, 0, "", "No Teletext available"}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });
