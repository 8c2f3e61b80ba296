/*
 * Checks the global settings' defaults before any configuration has been read, replaceString's
 * change reporting for shared and owned strings, and how StateFlags sets, clears and tests its
 * bits.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

TEST(Settings, DefaultsBeforeAnyConfiguration) {
    EXPECT_EQ(settings.stateFlags.get(), 63u);
    EXPECT_EQ(settings.background, 1);
    EXPECT_EQ(settings.dvbApi, 2);
    EXPECT_EQ(settings.traceSink, 1);
    EXPECT_EQ(settings.yOffset, 5);
    EXPECT_EQ(settings.charWidth, 15);
    EXPECT_STREQ(settings.language, "swe");
    EXPECT_STREQ(settings.language2, "1st");
    EXPECT_STREQ(settings.audioLanguage, "eng");
    EXPECT_STREQ(settings.webAuth, "sljm:lqatobpj");
    EXPECT_EQ(settings.colour, -1);
    EXPECT_EQ(settings.colourIndex, 0);
    EXPECT_EQ(settings.delayTime, 2000);
    EXPECT_EQ(settings.webPort, 80);
    // There is no font file and no page map until a configuration supplies them.
    EXPECT_EQ(settings.fontFile.get(), nullptr);
    EXPECT_EQ(settings.pageMap.load(), nullptr);
}

TEST(Settings, ReplaceStringReportsAChangeAndKeepsAnEqualCopy) {
    SharedString field;
    // replaceString returns -1 when the stored value changes, including to or from null, and 0
    // when the new text equals the old.
    EXPECT_EQ(replaceString(field, "deu"), -1);
    const char* first = field.get();
    EXPECT_EQ(replaceString(field, "deu"), 0);
    EXPECT_EQ(field.get(), first); // the same copy, not a new one
    EXPECT_EQ(replaceString(field, "fra"), -1);
    EXPECT_STREQ(field.get(), "fra");
    EXPECT_STREQ(first, "deu"); // a replaced copy stays readable for threads that hold it
    EXPECT_EQ(replaceString(field, nullptr), -1);
    EXPECT_EQ(field.get(), nullptr);

    // The plain char* overload follows the same rules.
    char* owned = nullptr;
    EXPECT_EQ(replaceString(owned, "x"), -1);
    EXPECT_EQ(replaceString(owned, "x"), 0);
    EXPECT_EQ(replaceString(owned, nullptr), -1);
    EXPECT_EQ(owned, nullptr);
}

TEST(Settings, StateFlagBitsAreRaisedAndClearedIndependently) {
    StateFlags flags(0);
    flags.raise(PmtChanged | ColourChanged);
    flags.clear(ColourChanged);
    EXPECT_EQ(flags.get(), static_cast<uint32_t>(PmtChanged));
    // test is true when any of the given bits is set, so PmtChanged alone satisfies PmtChanged |
    // RestartDecoder.
    EXPECT_TRUE(flags.test(PmtChanged | RestartDecoder));
    EXPECT_FALSE(flags.test(RestartDecoder));
}
