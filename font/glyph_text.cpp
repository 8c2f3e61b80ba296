/*
 * Turns a glyph index and an optional mark overlay into UTF-8 text. glyphText uses markOf to find
 * the overlay's mark. With no mark it returns baseText of the glyph. Over a space or blank it
 * returns the mark's spacing form. Over a letter it tries composed, which looks for a precomposed
 * character; failing that, it returns the glyph's text followed by the combining mark. composed
 * finds the letter's place in the mark's letters and steps through the composed string one UTF-8
 * character at a time, so both strings must pair up one to one.
 */
#include "font/glyph_text.h"

#include "font/glyph_index.h"

#include <cstring>

namespace {

// Glyphs 0..31, then 127..144; 32..126 are their ASCII characters.
const char* const lowGlyphText[32] = {
    "É", "Ä", "Ö", "Å", "Ü", "é", "ä", "ö", "å", "ü", "ø", "æ", "Ø", "Æ", "―", "↑",
    "→", "¤", "£", "←", "ï", "§", "ß", "½", "¡", "í", "¿", "¸", "ˍ", "˝", "˛", "ˇ",
};

struct Mark {
    const char* alone;     // the spacing form, shown when the mark stands on its own
    const char* combining; // laid over a letter that has no precomposed form
    const char* letters;   // the letters that have a precomposed form with this mark...
    const char* composed;  // ...and those forms, in the same order
};

// The marks 129..143, in the order of G2 0x41..0x4F.
const Mark marks[15] = {
    {"ˋ", "\u0300", "AEINOUWYaeinouwy", "ÀÈÌǸÒÙẀỲàèìǹòùẁỳ"},
    {"´", "\u0301", "ACEGIKLMNOPRSUWYZacegiklmnoprsuwyz", "ÁĆÉǴÍḰĹḾŃÓṔŔŚÚẂÝŹáćéǵíḱĺḿńóṕŕśúẃýź"},
    {"ˆ", "\u0302", "ACEGHIJOSUWYZaceghijosuwyz", "ÂĈÊĜĤÎĴÔŜÛŴŶẐâĉêĝĥîĵôŝûŵŷẑ"},
    {"˜", "\u0303", "AEINOUVYaeinouvy", "ÃẼĨÑÕŨṼỸãẽĩñõũṽỹ"},
    {"¯", "\u0304", "AEGIOUYaegiouy", "ĀĒḠĪŌŪȲāēḡīōūȳ"},
    {"˘", "\u0306", "AEGIOUaegiou", "ĂĔĞĬŎŬăĕğĭŏŭ"},
    {"˙", "\u0307", "ABCDEFGHIMNOPRSTWXYZabcdefghmnoprstwxyz",
     "ȦḂĊḊĖḞĠḢİṀṄȮṖṘṠṪẆẊẎŻȧḃċḋėḟġḣṁṅȯṗṙṡṫẇẋẏż"},
    {"¨", "\u0308", "AEHIOUWXYaehiotuwxy", "ÄËḦÏÖÜẄẌŸäëḧïöẗüẅẍÿ"},
    {"\u00a0\u0323", "\u0323", "ABDEHIKLMNORSTUVWYZabdehiklmnorstuvwyz",
     "ẠḄḌẸḤỊḲḶṂṆỌṚṢṬỤṾẈỴẒạḅḍẹḥịḳḷṃṇọṛṣṭụṿẉỵẓ"},
    {"°", "\u030a", "AUauwy", "ÅŮåůẘẙ"},
    {"¸", "\u0327", "CDEGHKLNRSTcdeghklnrst", "ÇḐȨĢḨĶĻŅŖŞŢçḑȩģḩķļņŗşţ"},
    {"ˍ", "\u0332", "", ""},
    {"˝", "\u030b", "OUou", "ŐŰőű"},
    {"˛", "\u0328", "AEIOUaeiou", "ĄĘĮǪŲąęįǫų"},
    {"ˇ", "\u030c", "ACDEGHIKLNORSTUZacdeghijklnorstuz", "ǍČĎĚǦȞǏǨĽŇǑŘŠŤǓŽǎčďěǧȟǐǰǩľňǒřšťǔž"},
};

int utf8Length(unsigned char lead) {
    // Only lead bytes of the composed strings reach this, and none of those characters is ASCII,
    // so every lead byte below 0xE0 counts as two bytes.
    return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The index in marks of a mark glyph, or -1.
int markOf(int glyph) {
    if (glyph >= glyphFirstMark && glyph <= glyphLastMark)
        return glyph - glyphFirstMark;
    // A copy maps onto the mark it repeats: 27 + 112 - 129 gives 10, the cedilla.
    if (glyph >= glyphFirstMarkCopy && glyph < glyphFirstMarkCopy + 5)
        return glyph + glyphMarkCopyOffset - glyphFirstMark;
    return -1;
}

std::string baseText(int glyph) {
    // Out-of-range indices read as a space.
    if (glyph < 0 || glyph >= glyphCount)
        glyph = glyphSpace;
    if (glyph < 32)
        return lowGlyphText[glyph];
    if (glyph < glyphFullBlock)
        return std::string(1, static_cast<char>(glyph));
    if (glyph == glyphFullBlock)
        return "█";
    int mark = markOf(glyph);
    return mark >= 0 ? marks[mark].alone : " ";
}

std::string composed(const Mark& mark, char letter) {
    const char* at = std::strchr(mark.letters, letter);
    // strchr would match the terminator for '\0', so that letter is refused; the low line's empty
    // list matches nothing.
    if (!at || letter == '\0')
        return {};
    const char* p = mark.composed;
    // For acute and 'C', skip is 1, so the walk passes the two bytes of "Á" and lands on "Ć".
    for (long skip = at - mark.letters; skip > 0; --skip)
        p += utf8Length(static_cast<unsigned char>(*p));
    return std::string(p, utf8Length(static_cast<unsigned char>(*p)));
}

} // namespace

std::string glyphText(int glyph, int overlay) {
    const int mark = markOf(overlay);
    if (mark < 0)
        return baseText(glyph);
    if (glyph == glyphSpace || glyph == glyphBlank || glyph == glyphSecondBlank)
        return marks[mark].alone;
    // This range includes [\]^_` too; no mark lists them, so they fall through to the combining
    // form.
    if (glyph >= 'A' && glyph <= 'z') {
        std::string precomposed = composed(marks[mark], static_cast<char>(glyph));
        if (!precomposed.empty())
            return precomposed;
    }
    return baseText(glyph) + marks[mark].combining;
}
