/*
 * Copies each log message into two lists, then hands it to the handler that was in place before.
 * Qt calls a plain function, which finds the object through a file-level pointer set by install().
 * The object's mutex guards both lists, since messages may come from other threads than the one
 * that queries them.
 */
#include "logcapture.h"

#include <QTest>

namespace TvTest {

namespace {

LogCapture *g_capture = nullptr;

} // namespace

void LogCapture::install()
{
    if (m_installed)
        return;
    g_capture = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
    m_installed = true;
}

LogCapture::~LogCapture()
{
    if (!m_installed)
        return;
    qInstallMessageHandler(m_previous);
    g_capture = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    LogCapture *capture = g_capture;
    if (!capture)
        return;
    {
        // The lock ends with this block, before the previous handler runs, so a handler that reads
        // this capture does not block on the non-recursive mutex.
        QMutexLocker locker(&capture->m_mutex);
        capture->m_messages.append(text);
        capture->m_all.append(text);
    }
    if (capture->m_previous)
        capture->m_previous(type, context, text);
}

QStringList LogCapture::messages() const
{
    QMutexLocker locker(&m_mutex);
    return m_messages;
}

QStringList LogCapture::allMessages() const
{
    QMutexLocker locker(&m_mutex);
    return m_all;
}

int LogCapture::count(const QString &text) const
{
    QMutexLocker locker(&m_mutex);
    int n = 0;
    for (const QString &m : m_messages)
        n += m.contains(text) ? 1 : 0;
    return n;
}

int LogCapture::countStarting(const QString &prefix) const
{
    QMutexLocker locker(&m_mutex);
    int n = 0;
    for (const QString &m : m_messages)
        n += m.startsWith(prefix) ? 1 : 0;
    return n;
}

bool LogCapture::waitFor(const QString &text, int n, int boundMs) const
{
    return QTest::qWaitFor([&]() { return count(text) >= n; }, boundMs);
}

void LogCapture::clear()
{
    QMutexLocker locker(&m_mutex);
    // m_all keeps its entries, so allMessages() still covers what was logged before the clear.
    m_messages.clear();
}

} // namespace TvTest
