#pragma once
// The status report's lines about the current service, from the PMT watch's summary.

#include "service/pmt_info.h"

#include <cstdio>

// "No Teletext available", the subtitle languages, or "Teletext available but no subtitle".
void writeTeletextStatus(FILE* out, const PmtInfo& info);
void writePmtStatus(FILE* out);
// "** PMT: <pid>", the PID in decimal.
void writePmtIdLine(FILE* out);
