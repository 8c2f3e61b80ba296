// font_sheet as a person or a script runs it: its options, and the files it cannot use, each
// refused with the reason and without a picture left behind.

#include "support/receiver_root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace testing_support;

TEST(FontSheet, OptionsAndFilesItCannotUseAreRefusedWithWhy) {
    ReceiverRoot root;
    root.writeFile("/text.fnt", "not a font at all\n");
    mkdir(root.path("/folder").c_str(), 0755);
    ASSERT_EQ(mkfifo(root.path("/fifo").c_str(), 0644), 0);
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* says; // on standard error, or on standard output for the help
    } cases[] = {
        {{"--help"}, 0, "usage: font_sheet [--help] SHEET.png [FONT.fnt]"},
        {{"--frobnicate", "sheet.png"}, 2, "font_sheet: unknown option --frobnicate\nusage:"},
        {{}, 2, "font_sheet: no SHEET.png to write\nusage:"},
        {{"sheet.png", "text.fnt", "more"}, 2, "more than SHEET.png and FONT.fnt given"},
        {{""}, 2, "font_sheet: SHEET.png is an empty name"},
        {{"sheet.png", "missing.fnt"},
         1,
         "font_sheet: cannot use missing.fnt: No such file or directory\n"},
        {{"sheet.png", "folder"}, 1, "font_sheet: cannot use folder: it is a folder\n"},
        {{"sheet.png", "fifo"}, 1, "font_sheet: cannot use fifo: it is not a regular file\n"},
        {{"sheet.png", "text.fnt"},
         1,
         "font_sheet: cannot use text.fnt: not a raster font of 145 glyphs, 1 to 48 rows high\n"},
        {{"folder"}, 1, "font_sheet: cannot write folder: Is a directory\n"},
        {{"nowhere/sheet.png"},
         1,
         "font_sheet: cannot write nowhere/sheet.png: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        // Run from inside the root, where a misread option would land as a file.
        std::vector<std::string> arguments{"-c", "cd \"$0\" && exec \"$@\"", root.folder(),
                                           programPath("font_sheet")};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        Process& run = root.start("/bin/sh", arguments);
        EXPECT_EQ(run.waitExit(), c.status);
        std::string said = c.status == 0 ? run.standardOutput() : run.standardError();
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_FALSE(root.exists("/sheet.png"));
        EXPECT_FALSE(root.exists("/--help"));
        EXPECT_FALSE(root.exists("/--frobnicate"));
    }
    Process& sheet = root.start("/bin/sh", {"-c", "cd \"$0\" && exec \"$1\" sheet.png",
                                            root.folder(), programPath("font_sheet")});
    EXPECT_EQ(sheet.waitExit(), 0) << sheet.standardError();
    EXPECT_EQ(root.readFile("/sheet.png").substr(0, 4), "\x89PNG");
}
