// The configuration scanner on the three kinds of input it reads: the GUI host's configuration
// file, the daemon's own file and the web interface's replies.

#include "config/scanner.h"
#include "config/settings.h"
#include "config/web_reply_scan.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

// Selects the entry point: both file kinds go through startFile on a stdio stream, and a web reply
// goes through scanReply on a NUL-ended buffer.
enum Input { HostFile, DaemonFile, WebReply };

// These are tokens whose matched text, not a number, is the useful part: every keyword from
// TokenVerbose to TokenFraError, show_fatal, and the four free-text kinds (word, language code,
// bad value, unknown key).
bool carriesText(int token) {
    return (token >= TokenVerbose && token <= TokenFraError) || token == TokenShowFatal ||
           token == TokenWord || token == TokenLanguageCode || token == TokenBadValue ||
           token == TokenUnknownKey;
}

// Keywords are the text-carrying tokens minus the four free-text kinds, and only they get the line
// number in describe.
bool isKeyword(int token) {
    return carriesText(token) && token != TokenWord && token != TokenLanguageCode &&
           token != TokenBadValue && token != TokenUnknownKey;
}

// One token as "code", "code=value" or "code'text'"; a keyword adds "@line".
std::string describe(int token) {
    // Reads the scanner's globals tokenText, tokenValue and lineNumber, so it must run right after
    // the nextToken that produced token. Example: "verbose: 2\n" on the first line gives
    // "2'verbose:'@1", then "27=2", then a bare "34" for the line end, the only token printed with
    // neither text nor value.
    std::string text = std::to_string(token);
    if (carriesText(token))
        text += "'" + std::string(tokenText) + "'";
    else if (token != TokenLineEnd)
        text += "=" + std::to_string(tokenValue);
    if (isKeyword(token))
        text += "@" + std::to_string(lineNumber);
    return text;
}

std::string drain() {
    std::string tokens;
    // Stops at TokenEnd; the cap of 100000 tokens turns a scanner that never reports its end into
    // a failed comparison instead of a hung test.
    for (int token, count = 0; (token = nextToken()) != TokenEnd && count < 100000; ++count)
        tokens += (tokens.empty() ? "" : " ") + describe(token);
    return tokens;
}

std::string scanFile(Input which, const std::string& content) {
    std::string copy = content + " "; // fmemopen wants a non-empty buffer
    // The stream length is content.size(), so the extra blank lies outside it; only for empty
    // content is the length 1, covering just that blank.
    FILE* stream = fmemopen(copy.data(), content.size() + (content.empty() ? 1 : 0), "r");
    // Reading that single blank leaves the stream at its end, so the scanner meets an empty file.
    if (content.empty())
        std::fgetc(stream);
    // Any kind other than the host file is scanned as the daemon file.
    startFile(stream, which == HostFile ? HostConfigFile : DaemonConfigFile);
    std::string tokens = drain();
    // The stream is closed only after drain has reached TokenEnd; the end-of-input test shows the
    // scanner does not read the stream again after that.
    std::fclose(stream);
    return tokens;
}

std::string scanText(const std::string& reply) {
    // The scanner gets a writable copy ended by a NUL plus one spare byte, and the end-of-input
    // test shows it overwrites that spare byte with a second end mark.
    std::vector<char> buffer(reply.begin(), reply.end());
    buffer.push_back('\0');
    buffer.push_back('?'); // the spare byte the scanner needs
    scanReply(buffer.data());
    std::string tokens = drain();
    // Clearing the reply before the vector is destroyed leaves the scanner returning TokenEnd, as
    // the end-of-input test checks, so a later nextToken does not reach the freed buffer.
    scanReply(nullptr);
    return tokens;
}

std::string scan(Input which, const std::string& input) {
    return which == WebReply ? scanText(input) : scanFile(which, input);
}

// text is a std::string so that cases written with the s suffix keep their embedded NUL bytes;
// name is streamed with a failure to identify the case.
struct ScanCase {
    const char* name;
    Input input;
    std::string text;
    const char* tokens;
};

// Expected strings use describe's format. Worked numbers: host port 00000050 is hexadecimal 80,
// 1F90 is 8080 and "webifport=10" is 16, which a later entry without digits keeps; pmt(1F4) is
// 500; twenty nines for delay_time saturate to 2147483647, the largest int. A comment yields a
// line-end token of its own before the real line end, so "5#c" gives 27=5 and then 34 twice. After
// a '#' a host file or reply scans as daemon syntax, so its line ends become tokens.
const ScanCase scanCases[] = {
    // Keywords: any case, a blank or tab required after the colon, the value syntax they select.
    {"keyword lower case", DaemonFile, "verbose: 2\n", "2'verbose:'@1 27=2 34"},
    {"keyword upper case", DaemonFile, "VERBOSE: 2\n", "2'VERBOSE:'@1 27=2 34"},
    {"keyword mixed case, tab", DaemonFile, "VeRbOsE:\t 2\n", "2'VeRbOsE:'@1 27=2 34"},
    {"no blank after the colon", DaemonFile, "verbose:2\nverbose:\n", "34 34"},
    {"keyword at the end of the input", DaemonFile, "verbose:", ""},
    {"text before a keyword is skipped", DaemonFile, "xx = 1 verbose: 1", "2'verbose:'@1 27=1"},
    {"every keyword with its value syntax", DaemonFile,
     "verbose: 1\ndvb_api: 3\nconsole: 2\nlanguage: deu\nlanguage2: fra\naudio_language: eng\n"
     "audio_change: on\ncolorindex: 4\ndelta_y: 6\navoid_frames: off\ntime_stamp: 1\n"
     "synctext: 0\ndelay_sub: ON\nshow_fatal: Off\ndelay_time: 500\nauth: u:p\nnor_patch: 1\n"
     "dan_patch: 1\nfra_patch: 1\nfra_error: 3\nat_boot: 0\naudio_dos: 1\npmt2page: 100 888\n"
     "fontfile: /a/b\nx_space: 2\n",
     "2'verbose:'@1 27=1 34 3'dvb_api:'@2 27=3 34 4'console:'@3 27=2 34 "
     "5'language:'@4 29'deu' 34 6'language2:'@5 29'fra' 34 7'audio_language:'@6 29'eng' 34 "
     "9'audio_change:'@7 26=1 34 8'colorindex:'@8 27=4 34 10'delta_y:'@9 27=6 34 "
     "13'avoid_frames:'@10 26=0 34 14'time_stamp:'@11 26=1 34 15'synctext:'@12 26=0 34 "
     "16'delay_sub:'@13 26=1 34 31'show_fatal:'@14 26=0 34 17'delay_time:'@15 27=500 34 "
     "12'auth:'@16 28'u:p' 34 22'nor_patch:'@17 26=1 34 23'dan_patch:'@18 26=1 34 "
     "24'fra_patch:'@19 26=1 34 25'fra_error:'@20 27=3 34 18'at_boot:'@21 26=0 34 "
     "19'audio_dos:'@22 26=1 34 20'pmt2page:'@23 27=100 27=888 34 21'fontfile:'@24 28'/a/b' 34 "
     "11'x_space:'@25 27=2 34"},
    {"a keyword is only seen in keyword syntax", DaemonFile, "verbose: at_boot: 1\n",
     "2'verbose:'@1 35'at_boot:' 27=1 34"},
    {"unknown key at the start of a line", DaemonFile,
     "colour: 3\n  delay: 2\nxverbose: 1\nVerbose:\t2\nfoo:bar 1\n",
     "36'colour:' 34 34 36'xverbose:' 34 2'Verbose:'@4 27=2 34 34"},

    // Values.
    // A value is taken only as a whole word: anything more makes it one bad value.
    {"switch words in any case", DaemonFile, "at_boot: ON off\n", "18'at_boot:'@1 26=1 26=0 34"},
    {"switch glued to more", DaemonFile, "at_boot: 10 ONoff 2\n",
     "18'at_boot:'@1 35'10' 35'ONoff' 35'2' 34"},
    {"number with a sign, in hexadecimal or with letters", DaemonFile,
     "delta_y: -5 0x2 12abc 1x2 5#c\n",
     "10'delta_y:'@1 35'-5' 35'0x2' 35'12abc' 35'1x2' 27=5 34 34"},
    {"number beyond int saturates", DaemonFile, "delay_time: 99999999999999999999\n",
     "17'delay_time:'@1 27=2147483647 34"},
    {"language code inside a longer word", DaemonFile, "language: english\n",
     "5'language:'@1 35'english' 34"},
    {"language code kept as written", DaemonFile, "language: SWE 1ST xyz\n",
     "5'language:'@1 29'SWE' 29'1ST' 35'xyz' 34"},
    {"word keeps '#' and ends at blanks", DaemonFile, "fontfile: /x#y\tz\n",
     "21'fontfile:'@1 28'/x#y' 28'z' 34"},

    // Comments and line ends.
    {"comment hides a keyword", DaemonFile, "# language: deu\nat_boot: 1\n",
     "34 34 18'at_boot:'@2 26=1 34"},
    {"comment after a value", DaemonFile, "verbose: 3 # three\n", "2'verbose:'@1 27=3 34 34"},
    {"comment right after a keyword", DaemonFile, "language: # deu\n", "5'language:'@1 34 34"},
    {"carriage return before a line feed is dropped", DaemonFile,
     "verbose: 2\r\n\r\nat_boot: 1\r\n", "2'verbose:'@1 27=2 34 34 18'at_boot:'@3 26=1 34"},
    {"carriage return belongs to a word", DaemonFile, "fontfile: /f\r\nauth: \r\n",
     "21'fontfile:'@1 28'/f\r' 34 12'auth:'@2 34"},
    {"lone carriage return is skipped", DaemonFile, "verbose:\r 1\n", "34"},
    {"NUL bytes are skipped", DaemonFile,
     "\0verbose: \0"
     "2\nfontfile: a\0b\n"s,
     "2'verbose:'@1 27=2 34 21'fontfile:'@2 28'a' 28'b' 34"},
    {"NUL instead of the blank hides the keyword", DaemonFile, "language:\0 deu\n"s, "34"},

    // The GUI host's file: only its port entry, in hexadecimal.
    {"port entry", HostFile, "a=1\nwebifport=00000050\n", "30=80"},
    {"port entry in capitals", HostFile, "WEBIFPORT=1F90", "30=8080"},
    {"port entry without digits keeps the previous value", HostFile,
     "webifport=10\nwebifport==50\nwebifport=\n", "30=16 30=16"},
    {"daemon keywords are not seen", HostFile, "language: deu\nverbose: 3\n", ""},
    {"'#' turns the rest into a daemon file", HostFile, "#x\nlanguage: deu\nwebifport=50\n",
     "34 34 5'language:'@2 29'deu' 34 34"},

    // Web replies.
    {"PMT PID in hexadecimal", WebReply, "<html>pmt(1F4)</html>\n", "32=500"},
    {"PMT PID with 0x is not seen", WebReply, "pmt(0x1f4)", ""},
    {"error code", WebReply, "ERROR \t 401\n", "33=401"},
    {"line ends are not tokens in a reply", WebReply, "\n\r\n\npmt(10)", "32=16"},
    {"'#' ends the reply syntax", WebReply, "#\npmt(10)\n", "34 34 34"},
    {"empty reply", WebReply, "", ""},
};

} // namespace

TEST(ConfigScanner, TokenSequences) {
    // The case name is streamed into each failure so a mismatch names its input.
    for (const ScanCase& c : scanCases)
        EXPECT_EQ(scan(c.input, c.text), c.tokens) << c.name;
}

TEST(ConfigScanner, EndOfInputResetsTheLineCountAndStaysTheEnd) {
    char text[] = "\n\nlanguage: deu";
    FILE* stream = fmemopen(text, sizeof text - 1, "r");
    startFile(stream, DaemonConfigFile);
    // Two line feeds come before the keyword, so when its language code arrives lineNumber is 3.
    while (nextToken() != TokenLanguageCode) {
    }
    EXPECT_EQ(lineNumber, 3);
    // The first TokenEnd resets lineNumber to 1, and every further call keeps returning TokenEnd.
    EXPECT_EQ(nextToken(), TokenEnd);
    EXPECT_EQ(lineNumber, 1);
    EXPECT_EQ(nextToken(), TokenEnd);
    EXPECT_EQ(nextToken(), TokenEnd);
    std::fclose(stream);
    EXPECT_EQ(nextToken(), TokenEnd); // the closed stream is not read again

    // An empty reply: just the NUL end and the spare byte.
    std::vector<char> reply{'\0', '?'};
    scanReply(reply.data());
    EXPECT_EQ(nextToken(), TokenEnd);
    EXPECT_EQ(reply[1], '\0'); // the spare byte became the second end mark
    scanReply(nullptr);
    EXPECT_EQ(nextToken(), TokenEnd);
}

TEST(ConfigScanner, TokensLongerThanTheBufferGrowIt) {
    std::string path(100000, 'p');
    std::string comment(1 << 20, 'c');
    // A 1 MiB comment and a 100000-byte word force the token buffer to grow. The third line's run
    // of c's has no '#', so it is plain text before a keyword and is skipped.
    std::string tokens =
        scan(DaemonFile, "# " + comment + "\nfontfile: " + path + "\n" + comment + " verbose: 1\n");
    EXPECT_EQ(tokens, "34 34 21'fontfile:'@2 28'" + path + "' 34 2'verbose:'@3 27=1 34");
}

TEST(ConfigScanner, SwitchingInputsDiscardsWhatIsBuffered) {
    char text[] = "verbose: 1\nverbose: 2\n";
    FILE* stream = fmemopen(text, sizeof text - 1, "r");
    startFile(stream, DaemonConfigFile);
    // The file is left after its first keyword, and its buffered second line must not leak into
    // the reply's tokens.
    EXPECT_EQ(nextToken(), TokenVerbose);
    // Hexadecimal 20 and 21 give PMT values 32 and 33.
    EXPECT_EQ(scanText("pmt(20) pmt(21)"), "32=32 32=33");
    std::fclose(stream);

    // A reply abandoned after line ends were counted does not shift the next file's lines.
    char reply[] = "#\n\n\npmt(1)\0";
    // '#' switches the reply to daemon syntax, so its line feeds become tokens and advance the
    // line count.
    scanReply(reply);
    // Reads up to the first line end and one token past it, which leaves the reply half-read with
    // lines already counted.
    while (nextToken() != TokenLineEnd) {
    }
    nextToken();
    EXPECT_EQ(scan(DaemonFile, "verbose: 1\n"), "2'verbose:'@1 27=1 34");
}

namespace {

struct Collected {
    std::string tokens;
    // This is the token code at which collect asks the scan to stop; -1 matches no token.
    int stopAt;
};

// Callback for scanWebReply that appends "token=value " and returns nonzero only for the stop
// token, which ends the scan early.
int collect(int token, int value, void* context) {
    auto* seen = static_cast<Collected*>(context);
    seen->tokens += std::to_string(token) + "=" + std::to_string(value) + " ";
    return token == seen->stopAt;
}

} // namespace

TEST(WebReplyScan, DeliversTokensUntilTheCallbackStopsAndReleasesTheLock) {
    // The extra \0 after the text supplies the spare byte the scanner overwrites; hexadecimal 1f4
    // is 500.
    char reply[] = "error 5 pmt(1f4) pmt(1f5)\0";
    Collected seen{"", TokenPmtId};
    // Stopping at the first PMT token means pmt(1f5) is never delivered, and the call still
    // returns 0.
    EXPECT_EQ(scanWebReply(reply, collect, &seen), 0);
    EXPECT_EQ(seen.tokens, "33=5 32=500 ");
    // try_lock succeeds only if scanWebReply released settings.lock on the early-stop path as
    // well.
    EXPECT_TRUE(settings.lock.try_lock());
    settings.lock.unlock();

    char whole[] = "error 5 pmt(1f4)\0";
    // With no stop token, every token of the reply is delivered.
    Collected all{"", -1};
    scanWebReply(whole, collect, &all);
    EXPECT_EQ(all.tokens, "33=5 32=500 ");
}

// Under a processor emulator the test program cannot run itself again for the death test, and
// the address-space limit would bind the emulator rather than the scanner.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) &&                             \
    !defined(QUILP_TESTS_UNDER_EMULATOR)
namespace {

// An endless comment: the token never ends, so the buffer grows until memory runs out.
ssize_t endlessComment(void* cookie, char* buffer, size_t size) {
    // Read function for fopencookie that fills the whole request with 'c' and reports it all read,
    // so the stream never ends. Only the first call's first byte is '#', which makes everything
    // one comment.
    auto* started = static_cast<bool*>(cookie);
    std::memset(buffer, 'c', size);
    if (!*started) {
        buffer[0] = '#';
        *started = true;
    }
    return static_cast<ssize_t>(size);
}

void scanUntilMemoryRunsOut() {
    // Caps the address space, soft and hard, at 128 MiB (128 << 20 bytes), so the growing buffer
    // runs out quickly.
    rlimit limit{128L << 20, 128L << 20};
    setrlimit(RLIMIT_AS, &limit);
    // Static so the cookie pointer stays valid for the stream's whole life.
    static bool started = false;
    cookie_io_functions_t functions{endlessComment, nullptr, nullptr, nullptr};
    startFile(fopencookie(&started, "r", functions), DaemonConfigFile);
    // The loop never ends on its own: the test expects the scanner itself to exit.
    while (nextToken() != TokenEnd) {
    }
}

} // namespace

TEST(ConfigScannerDeathTest, ExhaustedMemoryPrintsErrAndExitsTwo) {
    // The threadsafe style runs the death test in a freshly started copy of the program rather
    // than a fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Passes only on exit status 2 with "ERR" on standard error.
    EXPECT_EXIT(scanUntilMemoryRunsOut(), ::testing::ExitedWithCode(2), "ERR");
}
#endif
