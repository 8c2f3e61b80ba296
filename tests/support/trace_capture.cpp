/*
 * Points QUILP_ROOT at a temporary root and puts the daemon's tracer at level 3 on the serial sink
 * for the object's lifetime. The destructor then sets level 1 and no sink, whatever they were
 * before.
 */
#include "support/trace_capture.h"

#include "config/settings.h"
#include "trace/tracer.h"

#include <cstdlib>

namespace testing_support {

TraceCapture::TraceCapture() {
    setenv("QUILP_ROOT", root.folder().c_str(), 1);
    settings.traceLevel = 3;
    tracer.setSink(SinkSerial);
}

TraceCapture::~TraceCapture() {
    tracer.setSink(SinkNone);
    settings.traceLevel = 1;
    unsetenv("QUILP_ROOT");
}

int TraceCapture::count(const std::string& line) const {
    std::string all = text();
    int found = 0;
    // Searching again from one past each hit counts overlapping matches: "aa" in "aaa" counts 2.
    for (size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1))
        ++found;
    return found;
}

} // namespace testing_support
