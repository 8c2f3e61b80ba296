#pragma once
// The command line of quilp_ttx.

#include "subtitle_writer.h"
#include "teletext_extractor.h"

#include <string>

struct TtxOptions {
    ExtractOptions extract;
    TextFormat format = TextFormat::Srt;
    std::string input;  // empty or "-": standard input
    std::string output; // empty: standard output
    std::string pictureFolder;
    bool list = false;
    bool verbose = false;
    bool help = false;
};

// 0 with options filled, or -1 with a message in error.
int parseTtxOptions(int argc, char** argv, TtxOptions& options, std::string& error);
const char* ttxUsage();
