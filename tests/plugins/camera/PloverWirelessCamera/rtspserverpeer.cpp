#include "rtspserverpeer.h"

#include "testkit.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include <signal.h>
#include <sys/types.h>

namespace TvTest {

namespace {

const char kPython[] = "/usr/bin/python3";
const int kReadyBoundMs = 10000;

QString scriptPath()
{
    return testSourceDir() + QStringLiteral("/plugins/camera/PloverWirelessCamera/rtsp_server.py");
}

} // namespace

QString RtspServerPeer::unavailableReason()
{
    static const QString reason = []() -> QString {
        if (!QFileInfo(QString::fromLatin1(kPython)).isExecutable())
            return QStringLiteral("no /usr/bin/python3");
        QProcess probe;
        probe.start(QString::fromLatin1(kPython),
                    {"-c", "import gi; gi.require_version('Gst', '1.0'); "
                           "gi.require_version('GstRtspServer', '1.0'); "
                           "from gi.repository import Gst, GstRtspServer; Gst.init(None); "
                           "import sys; sys.exit(0 if Gst.ElementFactory.find('x264enc') and "
                           "Gst.ElementFactory.find('rtph264pay') and "
                           "Gst.ElementFactory.find('alawenc') else 3)"});
        if (!probe.waitForFinished(20000)) {
            probe.kill();
            probe.waitForFinished();
            return QStringLiteral("the GStreamer check did not end");
        }
        if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            return QStringLiteral("/usr/bin/python3 lacks the GStreamer RTSP server "
                                  "(python3-gi, gir1.2-gst-rtsp-server-1.0, "
                                  "gstreamer1.0-plugins-{base,good,ugly}): ") +
                   QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
        return QString();
    }();
    return reason;
}

RtspServerPeer::~RtspServerPeer()
{
    stop();
}

bool RtspServerPeer::start(const QString &variant, quint16 port, QString *why)
{
    stop();
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QString::fromLatin1(kPython), {scriptPath(), variant, QString::number(port)});
    if (!m_process.waitForStarted(kReadyBoundMs)) {
        if (why)
            *why = m_process.errorString();
        return false;
    }
    QByteArray out;
    const QDeadlineTimer deadline(kReadyBoundMs);
    while (!out.contains('\n') && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        out += m_process.readAllStandardOutput();
    }
    const QList<QByteArray> words = out.trimmed().split(' ');
    if (words.size() != 2 || words.at(0) != "ready" || words.at(1).toUInt() == 0) {
        if (why)
            *why = QStringLiteral("no \"ready\" from the RTSP server: ") + QString::fromLocal8Bit(out) +
                   QString::fromLocal8Bit(m_process.readAllStandardError());
        stop();
        return false;
    }
    m_port = quint16(words.at(1).toUInt());
    return true;
}

void RtspServerPeer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    const qint64 id = m_process.processId();
    if (id > 0)
        ::kill(pid_t(id), SIGKILL); // also ends a stopped process
    m_suspended = false;
    m_process.waitForFinished(10000);
}

bool RtspServerPeer::suspend()
{
    const qint64 id = m_process.processId();
    m_suspended = id > 0 && ::kill(pid_t(id), SIGSTOP) == 0;
    return m_suspended;
}

bool RtspServerPeer::resume()
{
    const qint64 id = m_process.processId();
    const bool resumed = id > 0 && ::kill(pid_t(id), SIGCONT) == 0;
    if (resumed)
        m_suspended = false;
    return resumed;
}

QString RtspServerPeer::url() const
{
    return QStringLiteral("rtsp://127.0.0.1:%1/0/main").arg(m_port);
}

} // namespace TvTest
