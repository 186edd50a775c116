/*
 * Runs the RTSP test server as a child process and finds out beforehand whether this machine can.
 * unavailableReason() is meant to be asked first; start() then passes script, variant and port to
 * the peer process, and url() is built from the port that process holds, so it is of use after a
 * start that succeeded.
 */
#include "rtspserverpeer.h"

#include "testkit.h"

#include <QFileInfo>
#include <QProcess>

namespace TvTest {

namespace {

const char kPython[] = "/usr/bin/python3";

QString scriptPath()
{
    return testSourceDir() + QStringLiteral("/plugins/camera/PloverWirelessCamera/rtsp_server.py");
}

} // namespace

QString RtspServerPeer::unavailableReason()
{
    // A static local, so the slow probe runs once per process and later calls get the stored
    // answer.
    static const QString reason = []() -> QString {
        if (!QFileInfo(QString::fromLatin1(kPython)).isExecutable())
            return QStringLiteral("no /usr/bin/python3");
        QProcess probe;
        // Exits with 3 when one of the three elements is missing; a failed import ends Python with
        // a traceback, which lands in the reason through standard error.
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

bool RtspServerPeer::start(const QString &variant, quint16 port, QString *why)
{
    return m_peer.start(QString::fromLatin1(kPython), {scriptPath(), variant, QString::number(port)}, why);
}

QString RtspServerPeer::url() const
{
    return QStringLiteral("rtsp://127.0.0.1:%1/0/main").arg(m_peer.port());
}

} // namespace TvTest
