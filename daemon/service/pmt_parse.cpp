/*
 * Turns one programme map section into the watch's summary. readPmtHeader checks the lengths and
 * locates the elementary-stream loop, and parseStreamLoop clears the record and hands each stream
 * to the teletext or the audio descriptor parser by its stream type. Both parsers append to arrays
 * of eight entries and normalise each language code first. A full subtitle list drops further
 * pages without a trace; a full audio list is traced and ends that stream's descriptor walk.
 */
#include "service/pmt_parse.h"

#include "config/settings.h"
#include "service/language_alias.h"
#include "service/read_bits.h"
#include "trace/tracer.h"

#include <cstring>

namespace {

constexpr int languageDescriptorTag = 0x0A;
constexpr int subtitlePageType = 2;
// The bytes of a section that section_length does not count (table_id and the length itself),
// and those it counts besides the loops: the 9 header bytes after it and the CRC.
constexpr int sectionHead = 3;
// The 9 header bytes after section_length plus the 4-byte CRC. Added to sectionHead, the 9 header
// bytes give fixedHeaderSize, the 12 bytes before the programme descriptors.
constexpr int countedOverhead = 13;
constexpr int fixedHeaderSize = 12;

// Page numbers written as plain decimal numbers instead of BCD: 88 means page 88.
int repairDecimalPage(const char* language, int pageByte) {
    // Applies only with bit 0 of fraError set and for French pages. E.g. a sent byte 88 (0x58)
    // becomes 8 * 16 + 8 = 0x88, while a true BCD byte such as 0x88 is 136 and stays as it is.
    if ((settings.fraError & 1) && std::strcmp(language, "fra") == 0 && pageByte < 100)
        return pageByte / 10 * 16 + pageByte % 10;
    return pageByte;
}

void addSubtitle(PmtInfo& info, const TeletextAnnouncement& page) {
    // The caller has checked subtitleCount against maxSubtitleEntries. The code is normalised
    // before the repair, so "fre" is matched as "fra".
    SubtitleEntry& subtitle = info.subtitles[info.subtitleCount];
    subtitle.magazine = page.magazine;
    normaliseLanguage(subtitle.language, page.language);
    // E.g. magazine 8 with page byte 0x88 gives 8 * 256 + 0x88 = 0x888.
    subtitle.page = subtitle.magazine * 256 + repairDecimalPage(subtitle.language, page.pageByte);
    subtitle.type = subtitlePageType;
    ++info.subtitleCount;
}

void addAudio(PmtInfo& info, int streamType, const uint8_t* code, int pid, int channel) {
    // Each call is preceded by an audioListFull check.
    AudioEntry& audio = info.audio[info.audioCount];
    normaliseLanguage(audio.language, reinterpret_cast<const char*>(code));
    audio.streamType = streamType;
    audio.pid = pid;
    audio.channel = channel;
    ++info.audioCount;
}

bool audioListFull(const PmtInfo& info) {
    if (info.audioCount < maxAudioEntries)
        return false;
    tracer.log(2, "No space to save audio language");
    return true;
}

} // namespace

int readPmtHeader(const uint8_t* section, int size, PmtSectionHeader& header) {
    if (size < fixedHeaderSize || section[0] != pmtTableId)
        return -1;
    // section_length is bits 12..23 and program_info_length bits 84..95. Both lie inside the 12
    // bytes checked above.
    int sectionLength = static_cast<int>(readBits(section, 12, 12));
    int programInfoLength = static_cast<int>(readBits(section, 84, 12));
    if (sectionHead + sectionLength > size)
        return -1;
    // E.g. section_length 63 with no programme descriptors gives 63 - 0 - 13 = 50 loop bytes, CRC
    // excluded.
    int loopLength = sectionLength - programInfoLength - countedOverhead;
    if (loopLength < 0)
        return -1;
    header.version = static_cast<int>(readBits(section, 42, 5));
    header.loopOffset = fixedHeaderSize + programInfoLength;
    header.loopLength = loopLength;
    return 0;
}

void parseStreamLoop(PmtInfo& info, int pmtPid, const uint8_t* section,
                     const PmtSectionHeader& header) {
    // Every field is reset first, so a record from an earlier parse carries nothing over. A
    // service with no stream of type 6 keeps teletextPid at 0.
    info.teletextPid = 0;
    info.pmtPid = pmtPid;
    info.audioCount = 0;
    info.subtitleCount = 0;

    forEachStream(section, header,
                  [&](int streamType, int pid, const uint8_t* descriptors, int length) {
                      if (streamType == privateDataStreamType)
                          parseTeletextDescriptors(info, descriptors, length, pid);
                      else if (streamType == 3 || streamType == 4)
                          parseAudioDescriptors(info, streamType, descriptors, length, pid);
                  });
}

void parseTeletextDescriptors(PmtInfo& info, const uint8_t* descriptors, int length, int pid) {
    walkDescriptors(descriptors, length, [&](int tag, const uint8_t* body, int bodyLength) {
        if (tag != teletextDescriptorTag)
            return true;
        tracer.log(2, "   TeleText stream [0x%4.4x]", pid);
        // With several teletext streams, the last one seen sets the PID, while the subtitle pages
        // of all of them are collected.
        info.teletextPid = pid;
        forEachAnnouncedPage(body, bodyLength, [&](const TeletextAnnouncement& page) {
            if (page.type == subtitlePageType && info.subtitleCount < maxSubtitleEntries)
                addSubtitle(info, page);
        });
        return true;
    });
}

void parseAudioDescriptors(PmtInfo& info, int streamType, const uint8_t* descriptors, int length,
                           int pid) {
    walkDescriptors(descriptors, length, [&](int tag, const uint8_t* body, int bodyLength) {
        if (tag != languageDescriptorTag)
            return true;
        if (audioListFull(info))
            return false;
        // A 4-byte body is one code plus its audio_type, the stream's only language (channel 1).
        // An 8-byte body holds two such entries, taken as first and second language. Any other
        // length adds nothing.
        if (bodyLength == 4) {
            addAudio(info, streamType, body, pid, 1);
        } else if (bodyLength == 8) {
            addAudio(info, streamType, body, pid, 0);
            // The second entry needs its own space check.
            if (audioListFull(info))
                return false;
            addAudio(info, streamType, body + 4, pid, 2);
        }
        return true;
    });
}
