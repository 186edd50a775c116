#pragma once

// Splits the control channel's byte stream into lines. A line ends at LF (the
// camera sends CR LF; the CR is removed). A line longer than kMaxLineBytes is
// dropped whole: its bytes are discarded up to the next line end, so the
// buffer never holds more than kMaxLineBytes.

#include <QByteArray>
#include <QList>

namespace ORVIK {
namespace PLUGIN {

class PloverLineBuffer
{
public:
    static constexpr int kMaxLineBytes = 64 * 1024;

    // The complete lines that bytes finish, without their line ends.
    QList<QByteArray> append(const QByteArray &bytes);
    // Lines dropped for their length since construction.
    int droppedLines() const { return m_dropped; }
    void clear();

private:
    QByteArray m_pending;
    bool m_discarding = false; // inside an oversized line
    int m_dropped = 0;
};

} // namespace PLUGIN
} // namespace ORVIK
