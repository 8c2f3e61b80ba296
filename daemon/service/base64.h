#pragma once
// Base64 with the standard alphabet and "=" padding, no line breaks, for the credential of an
// HTTP Basic Authorization header.

#include <cstddef>

// The encoded size of n input bytes, without the terminating NUL.
constexpr size_t base64Length(size_t n) {
    return (n + 2) / 3 * 4;
}

// Encodes the NUL-terminated text in into out, NUL-terminated; out must hold
// base64Length(strlen(in)) + 1 bytes.
void encodeBase64(const char* in, char* out);
