/*
 * Fetches one PMT section from the demux device. It opens the device, sets a one-shot filter on
 * table_id 0x02 with CRC checking and the timeout, reads once and closes again, using the filter
 * layout of DVB API version 3 or 2.
 */
#include "service/pmt_section_source.h"

#include "config/settings.h"
#include "platform/demux.h"
#include "platform/dvb_api.h"
#include "service/pmt_parse.h"
#include "trace/tracer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace {

template <typename Filter> void fillPmtFilter(Filter& filter, int pid) {
    // Zeroed first, so that fields the helper does not set are clear in either layout. Only byte
    // 0, the table_id, is matched, under a full mask.
    std::memset(&filter, 0, sizeof filter);
    filter.pid = static_cast<uint16_t>(pid);
    filter.filter[0] = pmtTableId;
    filter.mask[0] = 0xFF;
    filter.timeout = pmtFilterTimeoutMs;
    filter.flags = dvb::checkCrc | dvb::oneShot | dvb::immediateStart;
}

int setPmtFilter(int handle, int pid) {
    // A dvbApi of 3 selects the version 3 structure and request. Any other value uses version 2.
    if (settings.dvbApi == 3) {
        dvb::v3::SectionFilter filter;
        fillPmtFilter(filter, pid);
        return platform::demuxIoctl(handle, dvb::v3::setFilter, &filter);
    }
    dvb::v2::SectionFilter filter;
    fillPmtFilter(filter, pid);
    return platform::demuxIoctl(handle, dvb::v2::setFilter, &filter);
}

} // namespace

int readPmtSection(int pid, uint8_t* buffer, int size) {
    // An open failure is not traced on its own: the filter request then fails with EBADF.
    int handle = platform::demuxOpen(dvb::demuxPath, O_RDWR);
    if (setPmtFilter(handle, pid) != 0) {
        tracer.log(0, "Error DMX_SET_FILTER [SCAN_PMT] %s", std::strerror(errno));
        // The handle is negative when the open failed, and only a real one is closed.
        if (handle >= 0)
            platform::demuxClose(handle);
        return -1;
    }
    ssize_t got = platform::demuxRead(handle, buffer, static_cast<size_t>(size));
    if (got < 0)
        tracer.log(0, "Error read [SCAN_PMT] %s", std::strerror(errno));
    // Closed after a successful read and after a failed one alike.
    platform::demuxClose(handle);
    return got < 0 ? -1 : static_cast<int>(got);
}
