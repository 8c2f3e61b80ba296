#pragma once
// The host's text: UTF-8 bytes (a byte that is not part of a UTF-8 sequence is taken as its
// Latin-1 letter when drawn).

#include <string>

class eString : public std::string {
  public:
    using std::string::string;
    eString() = default;
    eString(const std::string& text) : std::string(text) {}
};
