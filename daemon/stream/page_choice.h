#pragma once
// Which teletext page a decoding session shows: the subtitle page of the viewer's first language,
// else of the second one ("1st" takes whatever the service lists first), else the page that
// "pmt2page:" gives for the service.

#include "service/pmt_info.h"

struct PageChoice {
    int magazine = 0;      // 1..8
    int page = 0;          // magazine * 256 + the two BCD digits, e.g. 0x888
    char language[8] = {}; // of the chosen entry, or "pmt" for a page from the page map
};

// 0 with choice filled, or -1 after tracing why the service offers nothing to show.
int choosePage(const PmtInfo& service, const char* language, const char* language2,
               PageChoice& choice);
