// Writes a recording for the daemon's benchmark: a whole teletext service in ordinary units (a
// hundred pages of every row, 32 teletext lines a picture, as many as both fields of the picture
// carry on a busy channel) and the subtitle page 888 among them in ordinary units too, a subtitle
// every two seconds.
//
//     quilp_teletext_service_stream FILE [SECONDS]

#include "support/teletext_service.h"

#include <cstdio>
#include <cstdlib>

using namespace testing_support;

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FILE [SECONDS]\n", argv[0]);
        return 64;
    }
    TeletextBroadcast broadcast;
    broadcast.seconds = argc == 3 ? std::atof(argv[2]) : 60;
    if (broadcast.seconds < 4) {
        std::fprintf(stderr, "%s: SECONDS must be 4 or more\n", argv[0]);
        return 64;
    }
    broadcast.servicePages = 100;
    broadcast.linesPerPicture = 32;
    broadcast.carriage = SubtitleCarriage::OrdinaryUnits;
    for (int at = 2; at + 1 < broadcast.seconds; at += 2)
        broadcast.subtitles.push_back(
            {static_cast<double>(at), "Sottotitolo " + std::to_string(at), "sulla pagina 888"});
    if (!broadcastRecording(broadcast).write(argv[1])) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
