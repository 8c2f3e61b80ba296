/*
 * Copies a three-letter code and swaps it for the stored form when it is one of the table's stream
 * forms. Other codes stay as sent.
 */
#include "service/language_alias.h"

#include <cstring>

namespace {

struct Alias {
    const char* stream;
    const char* stored;
};

constexpr Alias aliases[] = {
    {"esl", "spa"}, {"ger", "deu"}, {"nla", "dut"}, {"fre", "fra"}, {"sve", "swe"},
};

} // namespace

void normaliseLanguage(char* dst, const char* code) {
    std::memcpy(dst, code, 3);
    dst[3] = '\0';
    for (const Alias& alias : aliases) {
        if (std::strcmp(dst, alias.stream) == 0) {
            // Copying 4 bytes takes the alias's NUL along.
            std::memcpy(dst, alias.stored, 4);
            return;
        }
    }
}
