#include "service/pmt_watch.h"

#include "config/settings.h"
#include "service/pmt_status.h"
#include "support/pmt_sections.h"
#include "support/trace_capture.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

using namespace testing_support;

namespace {

class PmtWatchTest : public ::testing::Test {
  protected:
    void SetUp() override { settings.stateFlags.clear(PmtChanged); }
    void TearDown() override { settings.stateFlags.raise(PmtChanged); }
    std::string console() const { return capture.text(); }
    int accept(const Bytes& section) {
        return watch.acceptSection(section.data(), static_cast<int>(section.size()));
    }
    // A reported PMT PID and a section read from it, as one cycle of the watch sees them.
    int cycle(int pmtPid, const Bytes& section) {
        if (watch.client.pmtPid != pmtPid) {
            watch.client.pmtPid = pmtPid;
            watch.pmtVersion = -1;
        }
        int parsed = accept(section);
        if (parsed)
            watch.takeOverWork();
        return parsed;
    }

    TraceCapture capture;
    PmtWatch watch;
};

Bytes serviceWith(int version, int teletextPid, int subtitles, const char* audioLanguage = "eng") {
    std::vector<TeletextPage> pages;
    for (int i = 0; i < subtitles; ++i)
        pages.push_back({"fra", 2, 0, 0x88 + i});
    return PmtSection()
        .version(version)
        .stream(4, 0x425, languageDescriptor({audioLanguage}))
        .stream(6, teletextPid, teletextDescriptor(pages))
        .bytes();
}

} // namespace

TEST_F(PmtWatchTest, NoDemultiplexerAccessBeforeThePmtPidIsKnown) {
    EXPECT_EQ(watch.scanPmt(), 0);
    EXPECT_EQ(console().find("SCAN_PMT"), std::string::npos);
    EXPECT_EQ(watch.currentPmtPid(), -1);
}

TEST_F(PmtWatchTest, FirstPmtIsPublishedWithoutAnnouncingAChange) {
    EXPECT_EQ(cycle(0xA0, serviceWith(2, 0x42C, 1)), 1);
    std::shared_ptr<const PmtInfo> info = watch.currentInfo();
    EXPECT_EQ(info->pmtPid, 0xA0);
    EXPECT_EQ(info->teletextPid, 0x42C);
    EXPECT_FALSE(settings.stateFlags.test(PmtChanged));
    EXPECT_NE(console().find("PMT revision changed -1 -> 2"), std::string::npos);
    EXPECT_EQ(console().find("PMT frame is updated"), std::string::npos);

    // The same version again for the same PMT: nothing to do, not a word traced.
    std::string before = console();
    EXPECT_EQ(cycle(0xA0, serviceWith(2, 0x42C, 1)), 0);
    EXPECT_EQ(console(), before);
    EXPECT_EQ(watch.currentInfo(), info);
}

TEST_F(PmtWatchTest, ChangesAreComparedByPmtPidTeletextPidAndSubtitleCount) {
    struct Case {
        const char* name;
        int pmtPid;
        Bytes section;
        int differ; // 0: equal
    } cases[] = {
        // A zap to a service whose PMT has the same version is still parsed.
        {"other service, same version", 0xB0, serviceWith(2, 0x42C, 1), 1},
        {"teletext moved", 0xB0, serviceWith(3, 0x500, 1), 2},
        {"subtitle page added", 0xB0, serviceWith(4, 0x500, 2), 3},
        {"only the audio changed", 0xB0, serviceWith(5, 0x500, 2, "deu"), 0},
        {"back to the first service", 0xA0, serviceWith(2, 0x42C, 1), 1},
    };
    cycle(0xA0, serviceWith(2, 0x42C, 1));
    for (const Case& c : cases) {
        settings.stateFlags.clear(PmtChanged);
        std::shared_ptr<const PmtInfo> before = watch.currentInfo();
        size_t traced = console().size();
        ASSERT_EQ(cycle(c.pmtPid, c.section), 1) << c.name;
        std::string trace = console().substr(traced);
        if (c.differ == 0) {
            EXPECT_EQ(watch.currentInfo(), before) << c.name;
            EXPECT_STREQ(watch.currentInfo()->audio[0].language, "eng") << c.name;
            EXPECT_FALSE(settings.stateFlags.test(PmtChanged)) << c.name;
            EXPECT_NE(trace.find("PMT frame is updated but equal"), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(watch.currentPmtPid(), c.pmtPid) << c.name;
            EXPECT_TRUE(settings.stateFlags.test(PmtChanged)) << c.name;
            std::string expected =
                "PMT frame is updated [differ: " + std::to_string(c.differ) + "]";
            EXPECT_NE(trace.find(expected), std::string::npos) << c.name << ": " << trace;
        }
    }
}

TEST_F(PmtWatchTest, RefusedSectionsLeaveTheCurrentPmtAndAreTriedAgain) {
    cycle(0xA0, serviceWith(2, 0x42C, 1));
    Bytes cut = serviceWith(3, 0x500, 1);
    cut.resize(cut.size() - 1);
    EXPECT_EQ(cycle(0xA0, cut), 0);
    EXPECT_EQ(cycle(0xA0, Bytes{0x42}), 0);
    EXPECT_EQ(watch.currentInfo()->teletextPid, 0x42C);
    // The intact section of that version is still taken: the refused one did not count.
    EXPECT_EQ(cycle(0xA0, serviceWith(3, 0x500, 1)), 1);
    EXPECT_EQ(watch.currentInfo()->teletextPid, 0x500);
}

// Readers on other threads hold a published record while the watch goes on parsing and
// publishing: what they hold never changes under them (ThreadSanitizer watches the accesses).
TEST_F(PmtWatchTest, PublishedRecordsNeverChangeUnderTheirReaders) {
    settings.traceLevel = 0;
    std::atomic<bool> done{false};
    std::atomic<int> inconsistent{0};
    auto reader = [&] {
        while (!done.load(std::memory_order_relaxed)) {
            std::shared_ptr<const PmtInfo> info = watch.currentInfo();
            PmtInfo copy = *info;
            for (int i = 0; i < 50; ++i)
                if (info->teletextPid != copy.teletextPid || info->pmtPid != copy.pmtPid)
                    ++inconsistent;
            // Every service below carries its teletext on its PMT PID + 0x100.
            if (copy.pmtPid >= 0 && copy.teletextPid != copy.pmtPid + 0x100)
                ++inconsistent;
        }
    };
    std::thread first(reader), second(reader);
    for (int round = 0; round < 400; ++round) {
        int pid = 0x100 + round % 7;
        cycle(pid, serviceWith(round % 32, pid + 0x100, 1 + round % 3));
    }
    done = true;
    first.join();
    second.join();
    EXPECT_EQ(inconsistent.load(), 0);
}

TEST(PmtStatus, TeletextLinesDescribeTheService) {
    PmtInfo none;
    PmtInfo noSubtitle;
    noSubtitle.teletextPid = 0x42C;
    PmtInfo two = noSubtitle;
    two.subtitleCount = 2;
    std::strcpy(two.subtitles[0].language, "fra");
    std::strcpy(two.subtitles[1].language, "deu");
    struct Case {
        const PmtInfo* info;
        const char* text;
    } cases[] = {
        {&none, "No Teletext available\n"},
        {&noSubtitle, "Teletext available but no subtitle\n"},
        {&two, "Teletext subtitle available:\n fra deu\n"},
    };
    for (const Case& c : cases) {
        char* text = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        writeTeletextStatus(out, *c.info);
        std::fclose(out);
        EXPECT_STREQ(text, c.text);
        std::free(text);
    }
}
