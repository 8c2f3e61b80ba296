/*
 * Escapes each byte of the first limit bytes into printable ASCII and, when the text was cut,
 * notes its full length.
 */
#include "emulator/printable.h"

#include <cstdio>

namespace emulator {

std::string printable(const std::string& text, size_t limit) {
    std::string shown;
    // With 500 bytes and limit 300, 300 bytes are shown, followed by "... (500 bytes)".
    size_t taken = text.size() < limit ? text.size() : limit;
    for (size_t i = 0; i < taken; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            shown += "\\\\";
        } else if (c < 0x20 || c >= 0x7F) {
            // "\x", two hex digits and the terminator fill exactly five bytes.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    if (taken < text.size())
        shown += "... (" + std::to_string(text.size()) + " bytes)";
    return shown;
}

} // namespace emulator
