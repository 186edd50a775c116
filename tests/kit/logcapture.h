#pragma once

// A capture of every log message, for log texts and for checks that a
// secret never reaches the log.

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace TvTest {

// Every message of every thread from install() on, passed on to the
// previous handler too. Install it once QTest runs (initTestCase), since
// QTest sets its own handler when it starts.
class LogCapture
{
public:
    LogCapture() = default;
    void install();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Messages since the last clear(), and every message since construction.
    QStringList messages() const;
    QStringList allMessages() const;
    // Messages that contain text.
    int count(const QString &text) const;
    bool contains(const QString &text) const { return count(text) > 0; }
    // Messages that start with prefix.
    int countStarting(const QString &prefix) const;
    // Waits (spinning the event loop) until count(text) >= n.
    bool waitFor(const QString &text, int n = 1, int boundMs = 15000) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);
    mutable QMutex m_mutex;
    QStringList m_messages;
    QStringList m_all;
    QtMessageHandler m_previous = nullptr;
    bool m_installed = false;
};

} // namespace TvTest
