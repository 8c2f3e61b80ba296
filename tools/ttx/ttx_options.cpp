/*
 * Turns the command line into TtxOptions, and holds the usage text. getopt_long is given long
 * options only, each mapped to an Option value; the value it returns picks a case that checks the
 * argument and stores it, either in the extraction choices or in the output choices. The first bad
 * value stops parsing with -1 and a message in error. --help ends parsing at once with 0, and at
 * most one word that is not an option is taken as the input.
 */
#include "ttx_options.h"

#include "service/language_alias.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

const char* ttxUsage() {
    return R"(usage: quilp_ttx [options] [FILE]

Turns the teletext subtitles of an MPEG transport stream into SRT, WebVTT or
timed text, decoded, mapped and drawn by the quilp_text daemon's own page
decoder, character sets and renderer. FILE is a recording; without it, or
with "-", the stream is read from standard input, in one pass. Garbage,
damaged sync bytes, lost packets and a missing PCR are tolerated, as in the
daemon.

What to decode is chosen as the daemon chooses it: the subtitle page of a
language (after the daemon's language aliases, "ger" is "deu") found through
the PAT and the PMT, or a page and PID given outright. A page sent only in
ordinary teletext units is read from those. When the chosen subtitle page
never comes, the page for the hearing impaired of its language stands in for
it; when the tables announce no subtitle page of the language, the page the
stream carries with the subtitle flag does (the one whose national
characters fit the language, where there are several); without programme
tables, the teletext PIDs are found by their content. Standard error says
when the subtitles came from another page than the one chosen.

Times come from the PES time stamps, the first one decoded being zero,
checked against the PCR where the programme has one: a lone corrupt stamp
moves nothing, and where the clock steps the times go on without a gap. A
subtitle ends when its page is erased or replaced, or at the end of the
stream.

Options:
  --language CODE       the subtitle page of this language (default: the
                        first subtitle page the PMT lists)
  --page NUMBER         this page (for example 889, or 888 for the hearing
                        impaired), whatever the type the PMT gives it
  --pid PID             read teletext from this PID (decimal or 0x hex)
                        instead of the one the PMT names (without tables,
                        needed only when several PIDs carry the page)
  --all-units           decode the ordinary teletext units of every page
                        from the start, not only of a page sent in them alone
  --format FORMAT       srt (the default), vtt (WebVTT) or text (plain text
                        with times)
  --text                the same as --format text
  --output FILE         write there instead of standard output
  --png DIR             also one picture per subtitle, DIR/0001.png ...,
                        drawn as the receiver shows it over a grey backdrop
  --colour INDEX        the daemon's colour choice 0..9 for the pictures
                        (default 0: the page's own colours)
  --list                list every programme's teletext PIDs, the pages and
                        languages its PMT announces and the pages seen in
                        the stream with their row counts, and the teletext
                        PIDs no PMT announces, found by their content; then
                        stop
  --verbose             the decoder's trace on standard error
  --help                this text

Exit status: 0 when the page (or one standing in for it) was found, even if
it showed nothing; 1 when the input cannot be read, is not a transport stream
or never carries the page, or the output cannot be written (nothing is then
left of the output file or of the pictures); 2 for a wrong command line.
)";
}

namespace {

// Numbering starts at 256 so that no value can match a single character that getopt_long returns,
// such as '?' for an error.
enum Option {
    Language = 256,
    Page,
    Pid,
    AllUnits,
    Format,
    Text,
    Output,
    Png,
    Colour,
    List,
    Verbose,
    Help
};

// A page as a viewer writes it: three digits, the first the magazine 1..8.
bool parsePage(const char* text, int& page) {
    // Rejects any length other than three before the loop reads text[1] and text[2], and allows
    // only magazines 1..8 as the first digit.
    if (std::strlen(text) != 3 || text[0] < '1' || text[0] > '8')
        return false;
    page = 0;
    for (int i = 0; i < 3; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        // Each decimal digit goes into its own four bits, giving the magazine << 8 | tens << 4 |
        // units form of ExtractOptions. For example, "889" becomes 8 << 8 | 8 << 4 | 9, which is
        // 0x889.
        page = page << 4 | (text[i] - '0');
    }
    return true;
}

bool parseFormat(const char* text, TextFormat& format) {
    static const struct {
        const char* name;
        TextFormat format;
    } formats[] = {{"srt", TextFormat::Srt}, {"vtt", TextFormat::WebVtt}, {"text", TextFormat::Timed}};
    // Names must match exactly, so "SRT" is rejected.
    for (const auto& entry : formats)
        if (std::strcmp(text, entry.name) == 0) {
            format = entry.format;
            return true;
        }
    return false;
}

bool parseNumber(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    errno = 0;
    // Base 0 lets strtol read both decimal and 0x hex, so "0x1ffe" and "8190" give the same value.
    value = std::strtol(text, &end, 0);
    // *text rejects an empty argument, which strtol would otherwise accept with end pointing at
    // the terminator. *end rejects trailing characters such as "12x". errno rejects a value too
    // large for long, and the last two tests apply the option's range.
    return *text && *end == '\0' && errno == 0 && value >= low && value <= high;
}

} // namespace

int parseTtxOptions(int argc, char** argv, TtxOptions& options, std::string& error) {
    static const option longOptions[] = {
        {"language", required_argument, nullptr, Language},
        {"page", required_argument, nullptr, Page},
        {"pid", required_argument, nullptr, Pid},
        {"all-units", no_argument, nullptr, AllUnits},
        {"format", required_argument, nullptr, Format},
        {"text", no_argument, nullptr, Text},
        {"output", required_argument, nullptr, Output},
        {"png", required_argument, nullptr, Png},
        {"colour", required_argument, nullptr, Colour},
        {"list", no_argument, nullptr, List},
        {"verbose", no_argument, nullptr, Verbose},
        {"help", no_argument, nullptr, Help},
        {nullptr, 0, nullptr, 0},
    };
    // Resetting optind lets parsing start again from argv[1] on every call. opterr = 0 keeps
    // getopt_long from printing, so error is the only report.
    optind = 1;
    opterr = 0;
    int option;
    long number;
    // The empty short-option string means that only the long names in the table are recognised.
    while ((option = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
        switch (option) {
        case Language: {
            // Only the length is checked here; what is stored is the code after normaliseLanguage,
            // not the text as typed.
            if (std::strlen(optarg) != 3) {
                error = "--language wants a three-letter code such as fra";
                return -1;
            }
            char code[8];
            normaliseLanguage(code, optarg);
            options.extract.language = code;
            break;
        }
        case Page:
            // parsePage writes straight into the page field; on failure the partial value does not
            // matter, because parsing stops.
            if (!parsePage(optarg, options.extract.page)) {
                error = std::string("--page wants a page number 100..899, not ") + optarg;
                return -1;
            }
            break;
        case Pid:
            if (!parseNumber(optarg, 0x10, 0x1FFE, number)) {
                error = std::string("--pid wants a PID 16..8190 (or 0x10..0x1ffe), not ") + optarg;
                return -1;
            }
            options.extract.pid = static_cast<int>(number);
            break;
        case AllUnits:
            options.extract.allUnits = true;
            break;
        case Format:
            if (!parseFormat(optarg, options.format)) {
                error = std::string("--format wants srt, vtt or text, not ") + optarg;
                return -1;
            }
            break;
        case Text:
            // --text and --format both set the same field, so whichever comes later on the command
            // line wins.
            options.format = TextFormat::Timed;
            break;
        case Output:
            // An empty name is rejected here, before it can reach the output file or folder code.
            if (!*optarg) {
                error = "--output wants a file name";
                return -1;
            }
            options.output = optarg;
            break;
        case Png:
            if (!*optarg) {
                error = "--png wants a folder name";
                return -1;
            }
            options.pictureFolder = optarg;
            // Giving a folder also turns on picture drawing in the extractor; nothing else sets
            // the pictures flag.
            options.extract.pictures = true;
            break;
        case Colour:
            if (!parseNumber(optarg, 0, 9, number)) {
                error = std::string("--colour wants 0..9, not ") + optarg;
                return -1;
            }
            options.extract.colourIndex = static_cast<int>(number);
            break;
        case List:
            options.list = true;
            break;
        case Verbose:
            options.verbose = true;
            break;
        case Help:
            options.help = true;
            // Returns before any word that follows is looked at, so a bad value later on the line
            // does not stop the help from being shown.
            return 0;
        default:
            // Both an unknown option and a missing value arrive here; argv[optind - 1] names the
            // word getopt_long just passed over.
            error = std::string("unknown option, or one without its value: ") + argv[optind - 1];
            return -1;
        }
    }
    // The first word left over after the options is the input file, and "-" is kept as given.
    if (optind < argc)
        options.input = argv[optind++];
    // A second leftover word is refused, since only one stream is read.
    if (optind < argc) {
        error = "one input only";
        return -1;
    }
    return 0;
}
