// The Lua module's video window end to end: the stock lua5.3 loads
// libq_link.so (lua/glwnd.lua) under an Xvfb of the test's own, logs in to
// wlpp-fakecam on 127.0.0.1 streaming a clip of one constant colour, and
// reads the decoded picture back from the screen.

#include "peerprocess.h"
#include "qlinktestsupport.h"
#include "testkit.h"

#include <QStandardPaths>
#include <QTemporaryDir>

using QlinkTest::Run;

class TstQlinkVideoWindow : public QObject
{
    Q_OBJECT

private slots:
    void luaWindowShowsTheCamera()
    {
        for (const char *tool : {"lua5.3", "ffmpeg", "xwininfo"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
        QlinkTest::XvfbServer xvfb;
        QString why;
        bool missing = false;
        if (!xvfb.start(&why, &missing)) {
            if (missing)
                QSKIP(qPrintable(why));
            QFAIL(qPrintable(why));
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Y 128, U 128, V 192 everywhere.
        const QString clip = dir.filePath(QStringLiteral("constant.h264"));
        const Run made = QlinkTest::runProgram(
            QStringLiteral("ffmpeg"),
            {"-loglevel", "error", "-f", "lavfi", "-i", "color=c=black:s=320x240:r=25", "-vf",
             "lutyuv=y=128:u=128:v=192", "-frames:v", "50", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "25",
             "-qp", "4", "-x264-params", "aud=1", "-bsf:v", "h264_mp4toannexb", "-f", "h264", clip});
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        TvTest::PeerProcess camera;
        if (!camera.start(QStringLiteral(TV_WLPP_FAKECAM), {"--h264-file", clip}, &why))
            QFAIL(qPrintable(why));

        const QString luaDir = QStringLiteral(TV_QLINK_TEST_DIR "/lua");
        QProcessEnvironment env =
            QlinkTest::stockLuaEnvironment(QStringLiteral(TV_BIN_DIR), QStringLiteral(TV_TEST_BIN_DIR), luaDir);
        const QString probe = dir.filePath(QStringLiteral("probe.txt"));
        const QString escape = dir.filePath(QStringLiteral("escape"));
        env.insert(QStringLiteral("DISPLAY"), xvfb.display());
        env.insert(QStringLiteral("TV_GLWINDOW_PROBE"), probe);
        env.insert(QStringLiteral("TV_GLWINDOW_ESCAPE"), escape);
        const Run run = QlinkTest::runWithEnvironment(
            QStringLiteral("lua5.3"),
            {luaDir + QStringLiteral("/glwnd.lua"), QString::number(camera.port()), probe, escape}, env);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains(QStringLiteral(" checks, 0 failed")), qPrintable(run.out + run.err));
    }
};

TV_TEST_MAIN(TstQlinkVideoWindow)
#include "tst_qlink_videowindow.moc"
