// The Lua module's video window end to end: the stock lua5.3 loads
// libq_link.so (lua/glwnd.lua) under an Xvfb of the test's own, logs in to
// wlpp-fakecam on 127.0.0.1 streaming a clip of one constant colour, and
// reads the decoded picture back from the screen.

#include "peerprocess.h"
#include "qlinktestsupport.h"
#include "testkit.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

using QlinkTest::Run;

// The clip is encoded once in initTestCase. Each test then starts a camera of its own on it and a
// fresh Lua process, so what passes between tests is limited to the files in m_dir.
class TstQlinkVideoWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The loop goes on after a missing tool, so with several missing the reason names the last
        // of them.
        for (const char *tool : {"lua5.3", "ffmpeg", "xwininfo"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                m_skip = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
        bool missing = false;
        // The server is not started when a tool is missing. Its reason goes straight into m_skip,
        // and only a server that is installed but fails to start counts as a failure.
        if (m_skip.isEmpty() && !m_xvfb.start(&m_skip, &missing) && !missing)
            QFAIL(qPrintable(m_skip));
        if (!m_skip.isEmpty())
            return;
        QVERIFY(m_dir.isValid());
        // Y 128, U 128, V 192 everywhere.
        m_clip = m_dir.filePath(QStringLiteral("constant.h264"));
        // 50 frames at 25 a second make two seconds of video, with a key frame at least every 25
        // frames. The low quantiser keeps the decoded colour close to the constant, and the output
        // is a raw stream with start codes, which the camera splits into access units.
        const Run made = QlinkTest::runProgram(
            QStringLiteral("ffmpeg"),
            {"-loglevel", "error", "-f", "lavfi", "-i", "color=c=black:s=320x240:r=25", "-vf",
             "lutyuv=y=128:u=128:v=192", "-frames:v", "50", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "25",
             "-qp", "4", "-x264-params", "aud=1", "-bsf:v", "h264_mp4toannexb", "-f", "h264", m_clip});
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
    }

    void luaWindowShowsTheCamera()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        TvTest::PeerProcess camera;
        QString why;
        if (!camera.start(QStringLiteral(TV_WLPP_FAKECAM), {"--h264-file", m_clip}, &why))
            QFAIL(qPrintable(why));
        const Run run = QlinkTest::runWithEnvironment(QStringLiteral("lua5.3"),
                                                      {luaDir() + QStringLiteral("/glwnd.lua"),
                                                       QString::number(camera.port()), probe(), escape()},
                                                      environment());
        // The exit code alone would accept a script that ended early, so the summary line is
        // required too. The match includes the text before the zero, so "10 failed" does not pass.
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains(QStringLiteral(" checks, 0 failed")), qPrintable(run.out + run.err));
    }

    // RGB888 pictures are left out unshown, with one log line.
    void otherFormatIsNotDrawn()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        TvTest::PeerProcess camera;
        QString why;
        if (!camera.start(QStringLiteral(TV_WLPP_FAKECAM), {"--h264-file", m_clip}, &why))
            QFAIL(qPrintable(why));
        // Both tests use the same probe path, so a file left by the other test has to go before
        // this script starts.
        QFile::remove(probe());
        QProcess lua;
        lua.setProcessEnvironment(environment());
        // Started without waiting for its end, because the log has to be read while the script is
        // still running.
        lua.start(QStringLiteral("lua5.3"),
                  {luaDir() + QStringLiteral("/glwnd_format.lua"), QString::number(camera.port()), probe()});
        const QByteArray logLine("only format 6 is shown");
        QByteArray err;
        QElapsedTimer waited;
        waited.start();
        // Ends at the log line, after 60 seconds or when the script exits. Running out of time is
        // not an error here; the count at the end decides.
        while (!err.contains(logLine) && waited.elapsed() < 60000 && lua.state() != QProcess::NotRunning) {
            // This waits on standard output, the default read channel, so for the error stream it
            // is a pause of at most 100 ms between reads.
            lua.waitForReadyRead(100);
            err += lua.readAllStandardError();
        }
        // Gives a script that reads its standard input the end of file, and comes before the wait
        // for its exit.
        lua.closeWriteChannel();
        if (!lua.waitForFinished(60000))
            lua.kill();
        // Collects what was logged after the loop ended, so a second copy of the line would still
        // be counted.
        err += lua.readAllStandardError();
        const QByteArray out = lua.readAllStandardOutput();
        // A script killed after the timeout does not report a normal exit, so it fails here.
        QVERIFY2(lua.exitStatus() == QProcess::NormalExit && lua.exitCode() == 0, (out + err).constData());
        QVERIFY2(out.contains(" checks, 0 failed"), (out + err).constData());
        // Several pictures may arrive while the script runs, so a count above one would mean that
        // the line is repeated.
        QCOMPARE(err.count(logLine), 1);
    }

private:
    QString luaDir() const { return QStringLiteral(TV_QLINK_TEST_DIR "/lua"); }
    QString probe() const { return m_dir.filePath(QStringLiteral("probe.txt")); }
    QString escape() const { return m_dir.filePath(QStringLiteral("escape")); }
    // The display name comes from the running server, so this is called only after the skip check.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env =
            QlinkTest::stockLuaEnvironment(QStringLiteral(TV_BIN_DIR), QStringLiteral(TV_TEST_BIN_DIR), luaDir(), false);
        env.insert(QStringLiteral("DISPLAY"), m_xvfb.display());
        env.insert(QStringLiteral("TV_GLWINDOW_PROBE"), probe());
        env.insert(QStringLiteral("TV_GLWINDOW_ESCAPE"), escape());
        return env;
    }

    QString m_skip;
    QlinkTest::XvfbServer m_xvfb;
    QTemporaryDir m_dir;
    QString m_clip;
};

TV_TEST_MAIN(TstQlinkVideoWindow)
#include "tst_qlink_videowindow.moc"
