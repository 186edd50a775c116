#pragma once

// The replies of a simulated device, replaced from the fuzz input one by one
// or recorded as a seed. A script is records of u16 length L (little endian)
// and L reply bytes; L kOwnAnswer keeps the device's own reply, L kNoReply
// gives none. Past the script's end the device answers itself.

#include "winclock.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace TvFuzz {

// Simulated devices only, none plugged from the environment (each input
// plugs its own), and a fast test clock. Once per process.
inline void useOwnSimulatedDevices()
{
    static const bool once = [] {
        qputenv("TV_SIMULATED_DEVICES", "1");
        qputenv("TV_SIM_ORVIKCAM", "");
        qputenv("TV_SIM_AVOCET", "0");
        Win::Clock::setScale(0.001);
        return true;
    }();
    (void)once;
}

class ReplyScript
{
public:
    static constexpr std::uint16_t kOwnAnswer = 0xFFFF;
    static constexpr std::uint16_t kNoReply = 0xFFFE;

    enum class Outcome { Own, Replaced, NoReply };

    void arm(const std::uint8_t *script, std::size_t size)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_script = script;
        m_size = size;
        m_at = 0;
        m_armed = true;
    }
    void record()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_recording = m_armed = true;
    }

    // One reply: the device gave its own (length bytes in data; ownOk false:
    // none) into data of room bytes. Replaced: data and length hold the
    // script's bytes. A recording keeps the device's failures only when
    // recordFailures (a bulk endpoint with nothing ready yet is polled again).
    Outcome next(std::uint8_t *data, std::size_t room, bool ownOk, std::size_t &length, bool recordFailures = true)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_last.clear();
        if (!m_armed)
            return Outcome::Own;
        if (m_recording) {
            if (ownOk || recordFailures)
                m_recorded.emplace_back(ownOk, std::vector<std::uint8_t>(data, data + (ownOk ? length : 0)));
            return Outcome::Own;
        }
        if (m_at + 2 > m_size)
            return Outcome::Own;
        const std::uint16_t l = std::uint16_t(m_script[m_at] | m_script[m_at + 1] << 8);
        m_at += 2;
        if (l == kOwnAnswer)
            return Outcome::Own;
        if (l == kNoReply)
            return Outcome::NoReply;
        const std::size_t n = std::min<std::size_t>({l, m_size - m_at, room});
        std::memcpy(data, m_script + m_at, n);
        m_at += std::min<std::size_t>(l, m_size - m_at);
        length = n;
        m_last.assign(data, data + n);
        return Outcome::Replaced;
    }

    // The last reply when the script gave it; empty when the device answered.
    std::vector<std::uint8_t> last()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_last;
    }
    // The recorded replies as a script after head.
    QByteArray recorded(QByteArray head)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &[ok, reply] : m_recorded) {
            if (!ok) { // the device's own failure again
                head += QByteArray("\xff\xff", 2);
                continue;
            }
            head += char(reply.size() & 0xFF);
            head += char(reply.size() >> 8);
            head += QByteArray(reinterpret_cast<const char *>(reply.data()), int(reply.size()));
        }
        return head;
    }

private:
    std::mutex m_mutex;
    const std::uint8_t *m_script = nullptr;
    std::size_t m_size = 0, m_at = 0;
    bool m_armed = false, m_recording = false;
    std::vector<std::pair<bool, std::vector<std::uint8_t>>> m_recorded;
    std::vector<std::uint8_t> m_last;
};

} // namespace TvFuzz
