#include "orvikcammodel.h"

namespace Usb {

std::vector<OrvikcamSimCamera::Led> OrvikcamSimCamera::ledLog() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    std::vector<Led> out;
    for (const Request &r : m_requests)
        if (r.code == 0xED && !r.in)
            out.push_back({uint16_t(r.index >> 8), uint16_t(r.index & 0xFF), r.value, r.atMs});
    return out;
}

} // namespace Usb
