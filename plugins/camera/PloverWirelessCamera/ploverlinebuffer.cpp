/*
 * Cuts the stream at each LF and carries an unfinished tail in m_pending to the next call, so a
 * line may span several reads.
 */
#include "ploverlinebuffer.h"

namespace ORVIK {
namespace PLUGIN {

QList<QByteArray> PloverLineBuffer::append(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    int from = 0;
    while (from < bytes.size()) {
        const int end = bytes.indexOf('\n', from);
        const int stop = end < 0 ? bytes.size() : end;
        if (!m_discarding) {
            // A line of exactly 65536 bytes plus CR still fits; 65537 bytes without a CR fit here
            // too and are dropped at the line end.
            const int room = kMaxLineBytes + 1 - m_pending.size(); // + 1 for a CR
            if (stop - from > room) {
                m_discarding = true;
                m_pending.clear();
                // Counted once, here; m_discarding skips the count at the line end.
                ++m_dropped;
            } else {
                m_pending.append(bytes.constData() + from, stop - from);
            }
        }
        if (end < 0)
            break;
        if (!m_discarding) {
            if (m_pending.endsWith('\r'))
                m_pending.chop(1);
            if (m_pending.size() > kMaxLineBytes)
                ++m_dropped;
            else
                lines.append(m_pending);
        }
        m_pending.clear();
        m_discarding = false;
        from = end + 1;
    }
    return lines;
}

void PloverLineBuffer::clear()
{
    m_pending.clear();
    m_discarding = false;
}

} // namespace PLUGIN
} // namespace ORVIK
