/*
 * Runs a child process and learns its port from the first line it prints. start() returns true
 * only once that line has been parsed; from then on the peer can be paused, continued, asked to
 * exit through its standard input, or killed. Both start() and the destructor go through stop(),
 * so one object has at most one child.
 */
#include "peerprocess.h"

#include <QDeadlineTimer>

#include <signal.h>
#include <sys/types.h>

namespace TvTest {

namespace {
const int kReadyBoundMs = 10000;
} // namespace

PeerProcess::~PeerProcess()
{
    stop();
}

bool PeerProcess::start(const QString &program, const QStringList &arguments, QString *why)
{
    stop();
    m_port = 0;
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(kReadyBoundMs)) {
        if (why)
            *why = program + QStringLiteral(": ") + m_process.errorString();
        return false;
    }
    QByteArray out;
    const QDeadlineTimer deadline(kReadyBoundMs);
    // Output may arrive in pieces, so it is collected until a newline, the deadline or the child's
    // exit.
    while (!out.contains('\n') && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        out += m_process.readAllStandardOutput();
    }
    // "ready 40123\n" gives two words and port 40123. Any other shape, or a number that does not
    // parse, gives 0 and is refused below.
    const QList<QByteArray> words = out.left(out.indexOf('\n')).trimmed().split(' ');
    const uint port = words.size() == 2 && words.at(0) == "ready" ? words.at(1).toUInt() : 0;
    if (port == 0 || port > 65535) {
        if (why)
            *why = QStringLiteral("no \"ready <port>\" from %1: ").arg(program) + QString::fromLocal8Bit(out) +
                   QString::fromLocal8Bit(m_process.readAllStandardError());
        stop();
        return false;
    }
    m_port = quint16(port);
    return true;
}

void PeerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    const qint64 id = m_process.processId();
    // A pid of 0 would make kill() signal the caller's own process group.
    if (id > 0)
        ::kill(pid_t(id), SIGKILL);
    m_process.waitForFinished(10000);
}

bool PeerProcess::closeInput(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.closeWriteChannel();
    return m_process.waitForFinished(timeoutMs);
}

bool PeerProcess::suspend()
{
    const qint64 id = m_process.processId();
    return id > 0 && ::kill(pid_t(id), SIGSTOP) == 0;
}

bool PeerProcess::resume()
{
    const qint64 id = m_process.processId();
    return id > 0 && ::kill(pid_t(id), SIGCONT) == 0;
}

} // namespace TvTest
