#include "platform/dvb_api.h"

#if __has_include(<linux/dvb/dmx.h>)
#include <linux/dvb/dmx.h>
// Where the system's own header is present, the version 3 declarations must agree with it.
static_assert(sizeof(dvb::v3::SectionFilter) == sizeof(dmx_sct_filter_params));
static_assert(offsetof(dvb::v3::SectionFilter, timeout) ==
              offsetof(dmx_sct_filter_params, timeout));
static_assert(sizeof(dvb::v3::PesFilter) == sizeof(dmx_pes_filter_params));
static_assert(dvb::v3::setFilter == DMX_SET_FILTER);
static_assert(dvb::v3::setPesFilter == DMX_SET_PES_FILTER);
static_assert(dvb::v3::stop == DMX_STOP);
static_assert(dvb::v3::start == DMX_START);
#ifdef DMX_GET_STC
static_assert(dvb::v3::getStc == DMX_GET_STC);
#endif
static_assert(dvb::v3::pesOther == DMX_PES_OTHER);
static_assert(dvb::v3::outputTap == DMX_OUT_TAP);
#endif

namespace dvb {

size_t recordSize(unsigned long request) {
    switch (request) {
    case v3::setFilter:
        return sizeof(v3::SectionFilter);
    case v3::setPesFilter:
        return sizeof(v3::PesFilter);
    case v2::setFilter:
        return sizeof(v2::SectionFilter);
    case v2::setPesFilter:
        return sizeof(v2::PesFilter);
    case v3::getStc:
    case v2::getStc:
        return sizeof(Stc);
    default:
        return 0; // start and stop carry nothing (the int in version 2's stop code is not passed)
    }
}

} // namespace dvb
