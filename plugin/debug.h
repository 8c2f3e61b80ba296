#pragma once
// The plug-in's trace: lines "QUILP_TEXT_CFG: <text>\r\n" on the receiver's serial console.

#include <cstdio>

class debug {
  public:
    debug();
    ~debug();
    debug(const debug&) = delete;
    debug& operator=(const debug&) = delete;

    // printf-style; dropped when the console could not be opened.
    void output(const char* format, ...) __attribute__((format(printf, 2, 3)));

  private:
    FILE* stream = nullptr;
};
