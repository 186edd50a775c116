#pragma once

// The region and kind of the next white or black balance. A setter arms it
// and asks the camera for a balance frame; the balance worker reads it on that
// frame and disarms it.

#include <cstdint>
#include <mutex>

namespace Orvikcamera {

struct BalanceRegion
{
    uint32_t x = 0, y = 0, width = 1, height = 1; // frame pixels, top row 0
};

class BalanceArming
{
public:
    void arm(const BalanceRegion &region, bool white)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_region = region;
        m_white = white;
        m_black = !white;
    }
    void disarm()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_white = m_black = false;
    }
    BalanceRegion region() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_region;
    }
    bool whiteRequested() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_white;
    }
    bool blackRequested() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_black;
    }

private:
    mutable std::mutex m_mutex;
    BalanceRegion m_region;
    bool m_white = false;
    bool m_black = false;
};

} // namespace Orvikcamera
