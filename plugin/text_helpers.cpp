/*
 * Byte-level helpers for heap-owned strings.
 */
#include "plugin/text_helpers.h"

#include <cstdlib>
#include <cstring>

char* replace(char** slot, const char* text) {
    std::free(*slot);
    *slot = text ? strdup(text) : nullptr;
    return *slot;
}

void trim(char* text) {
    size_t length = std::strlen(text);
    // The unsigned cast keeps bytes 128 and above, which are negative as char.
    while (length > 0 && static_cast<unsigned char>(text[length - 1]) <= 32)
        text[--length] = '\0';
}
