#include "orvikcammodel.h"

#include <cstdio>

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

void OrvikcamSimCamera::setLedLogPath(const std::string &path)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_ledLogPath = path;
}

void OrvikcamSimCamera::appendLedLog(const Request &r) const
{
    if (m_ledLogPath.empty() || r.code != 0xED || r.in)
        return;
    if (FILE *f = std::fopen(m_ledLogPath.c_str(), "a")) {
        std::fprintf(f, "led %u %u %u\n", unsigned(r.index >> 8), unsigned(r.index & 0xFF), unsigned(r.value));
        std::fclose(f);
    }
}

} // namespace Usb
