#pragma once
// Broadcasters write some ISO 639 codes in their bibliographic or local form; the configuration
// names languages by one code each, so codes read from a PMT are stored under that one.

// Stores the three bytes at code, NUL-terminated, in dst (at least 4 bytes), under the code the
// configuration uses ("ger" becomes "deu", ...).
void normaliseLanguage(char* dst, const char* code);
