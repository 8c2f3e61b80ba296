#pragma once
// The command line of quilp_emu; usageText() documents every option and script command.

#include "emulator/web_server.h"

#include <cstdint>
#include <string>
#include <vector>

namespace emulator {

struct Options {
    std::string root;
    std::vector<std::string> channels; // FILE[#PROGRAMME][@PMTPID]
    unsigned plays = 0;                // 0: loop for ever
    int ptsLeadMs = 300;
    int decoderDelayMs = 0;
    int64_t clockOffset = 0; // ticks added to every channel's clock and time stamps
    int webPort = 0;         // 0: a free port
    std::string webAuth;
    WebServer::Mode webMode = WebServer::Normal;
    int webSlowMs = 2000;
    int livePort = -1;          // the live page's port; 0: a free one; -1: no page
    bool updateServing = false; // the update server answers (else it is down)
    std::string updateAnswer;
    WebServer::Mode updateMode = WebServer::Normal;
    int updateSlowMs = 2000;
    std::string script;
    std::string snapshotDir;
    bool snapshotOnChange = false;
    int watchMs = 5;
    std::string logPath;
    double exitAtEnd = -1; // seconds after the last round; negative: never
    std::string hostFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; // "": built-in
    bool installDaemon = false;
    std::vector<std::string> plugins; // libraries to install into the plug-in folder
    std::vector<std::string> command;
};

const char* usageText();
// 0: run; 1: help was asked for; -1: a bad command line, with error set.
int parseOptions(int argc, char** argv, Options& options, std::string& error);
// "normal", "slow[:MS]", "silent", "down", "close"; false when the text is none of them.
bool parseWebMode(const std::string& text, WebServer::Mode& mode, int& slowMs);

} // namespace emulator
