#pragma once
// Base64 with the standard alphabet and "=" padding, no line breaks: the credential of an HTTP
// Basic Authorization header, the pictures of the live page's frames.

#include <cstddef>
#include <string>

// The encoded size of n input bytes, without the terminating NUL.
constexpr size_t base64Length(size_t n) {
    return (n + 2) / 3 * 4;
}

// Encodes the length bytes at data into out, NUL-terminated; out must hold
// base64Length(length) + 1 bytes.
void encodeBase64(const void* data, size_t length, char* out);
// The same into a string.
std::string encodeBase64(const std::string& bytes);
