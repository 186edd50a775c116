#include "simrunfixture.h"
#include "testkit.h"

#include <QProcess>

#include <algorithm>

// Frames through the exports against the simulated camera's image stream:
// delivery, sizes, capture, balance frames and the stream's faults.
using namespace SimRun;

namespace {

QStringList linesStarting(const Run &run, const QString &prefix)
{
    QStringList out;
    for (const QString &l : run.lines)
        if (l.startsWith(prefix))
            out << l;
    return out;
}

// waitTimes: FX3WaitTimes; a large value keeps the quiet end of a run (the
// camera's last frame sent, the run waiting for it to come through) from
// counting as a lost camera. expect: deliveries the run waits for before it
// ends (a loaded machine's demosaic may trail the camera by seconds).
Run stream(const TvTest::TempAppFolder &folder, QStringList args, int expect, int waitTimes = 1000)
{
    writeSettings(folder, "[setting]\nsdklog_open=1\nsdklog_file_size=5\nstopStreamTime=500\nFX3WaitTimes="
                              + QByteArray::number(waitTimes) + "\n");
    if (!args.contains("--clock-scale"))
        args << "--clock-scale" << "0.25";
    args << "--expect" << QString::number(expect);
    return simrun(folder, QStringList{"--script", "stream"} + args, false);
}

} // namespace

class TestOrvikcameraStream : public QObject
{
    Q_OBJECT

private slots:
    // Four frames: the first after Start is dropped, three reach the frame
    // callback with the full buffer's byte count, whatever the size.
    void framesAreDelivered_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("geometry");
        QTest::newRow("3840") << "3840" << "24883200,3840,2160";
        QTest::newRow("1920") << "1920" << "24883200,1920,1080";
    }
    void framesAreDelivered()
    {
        QFETCH(QString, size);
        QFETCH(QString, geometry);
        TvTest::TempAppFolder folder;
        const Run run = stream(folder, {"--frames", "4", "--pattern", "const:128", "--size", size, "--dump-frame",
                                        folder.filePath("f.rgb")}, 3);
        QVERIFY2(!run.values.contains("failed"), qPrintable(run.values.value("failed")));
        QCOMPARE(run.values.value("open"), QString("ok"));
        QCOMPARE(run.values.value("frames"), QString("3"));
        QCOMPARE(linesStarting(run, "frame="), (QStringList{"frame=" + geometry, "frame=" + geometry, "frame=" + geometry}));
        const QByteArray f = TvTest::readFile(folder.filePath("f.rgb"));
        const int w = geometry.section(',', 1, 1).toInt(), h = geometry.section(',', 2, 2).toInt();
        QCOMPARE(f.size(), w * h * 3);
        QVERIFY(f == QByteArray(f.size(), char(0x80)));
        QCOMPARE(run.values.value("close"), QString("0"));
    }

    // Packets are joined in order, packet 507 adding only its first 12192
    // bytes: the delivered picture is the demosaic of the camera's frame.
    void packetsJoinIntoTheFrame()
    {
        TvTest::TempAppFolder folder;
        const Run run = stream(folder, {"--frames", "3", "--pattern", "ramp", "--dump-frame",
                                        folder.filePath("f.rgb")}, 2);
        QCOMPARE(run.values.value("frames"), QString("2"));
        QByteArray raw(3840 * 2160, 0);
        for (int i = 0; i < raw.size(); ++i)
            raw[i] = char(uint8_t(i));
        QFile r(folder.filePath("ramp.raw"));
        QVERIFY(r.open(QIODevice::WriteOnly));
        r.write(raw);
        r.close();
        QProcess p;
        p.start(BAYER2RGB24, {"--w", "3840", "--h", "2160", "--in", r.fileName(), "--out",
                              folder.filePath("want.rgb")});
        QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
        QVERIFY(TvTest::readFile(folder.filePath("f.rgb")) == TvTest::readFile(folder.filePath("want.rgb")));
    }

    // After Trigger exactly one frame goes to the capture callback, with
    // frame callbacks before and after it.
    void triggerCapturesOneFrame()
    {
        TvTest::TempAppFolder folder;
        const Run run =
            stream(folder, {"--frames", "8", "--pattern", "const:60", "--trigger", "2", "--clock-scale", "0.5"}, 3);
        QCOMPARE(run.values.value("trigger"), QString("0"));
        QCOMPARE(run.values.value("captures"), QString("1"));
        QCOMPARE(linesStarting(run, "capture="), QStringList{"capture=24883200,3840,2160"});
        const int at = run.lines.indexOf("capture=24883200,3840,2160");
        QVERIFY(at > 0 && run.lines[at - 1].startsWith("frame="));
        QVERIFY(at + 1 < run.lines.size() && run.lines[at + 1].startsWith("frame="));
        // The run streams on after the capture; no later frame is captured.
        QVERIFY(run.values.value("frames").toInt() >= 2);
    }

    // A balance frame (first sample 1) is neither counted nor delivered.
    void balanceFrameLeavesTheStream()
    {
        TvTest::TempAppFolder folder;
        const Run run = stream(folder, {"--frames", "4", "--pattern", "const:90", "--balance", "1"}, 2);
        QCOMPARE(run.values.value("frames"), QString("2"));
    }

    void streamFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("logged");
        QTest::addColumn<QString>("absent");
        QTest::addColumn<int>("frames");
        QTest::newRow("mid-group start") << "midgroup:5" << QStringList{"bErrNumFlag iGetPacknum:5"} << "" << 4;
        QTest::newRow("over-range number")
            << "overrange"
            << QStringList{"fx3 data packnum:700", "fx3 valid_len:0", "fx3 lenlen:-245760", "lenlenlenlenlenlen:16384"}
            << "" << 3;
        QTest::newRow("duplicate packet") << "duplicate:500" << QStringList{"wrong packnum508"} << "" << 4;
        QTest::newRow("missing packet") << "missing:500" << QStringList{} << "wrong packnum" << 4;
        QTest::newRow("short transfer") << "short" << QStringList{"iRecvPackageLen iGetPacknum:1"} << "" << 3;
    }
    // Out-of-step, short, duplicated and missing data is logged as it is
    // and dropped; later frames arrive whole.
    void streamFaults()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, logged);
        QFETCH(QString, absent);
        QFETCH(int, frames);
        // Every run must end whole; the faulty frame's log lines must show in
        // one of at most three (a loaded host may drop that frame unread).
        bool seen = false;
        for (int attempt = 0; attempt < 3 && !seen; ++attempt) {
            TvTest::TempAppFolder folder;
            const Run run = stream(folder, {"--frames", "6", "--pattern", "const:77", "--fault", fault}, frames);
            QVERIFY2(!run.values.contains("failed"), qPrintable(run.values.value("failed")));
            const QString log = logText(folder);
            if (!absent.isEmpty())
                QVERIFY(!log.contains(absent));
            QVERIFY2(run.values.value("frames").toInt() >= frames, qPrintable(run.values.value("frames")));
            QCOMPARE(run.values.value("lost-count"), QString("0"));
            QCOMPARE(run.values.value("close"), QString("0"));
            seen = std::all_of(logged.begin(), logged.end(), [&log](const QString &l) { return log.contains(l); });
        }
        QVERIFY2(seen, qPrintable(logged.join(", ")));
    }

    // A silent camera ends its reader once: one (null, -1, 0, 0) call after
    // FX3WaitTimes + 1 failed waits; an unplugged one alike. Close returns.
    void lostCamera_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("silence") << "silence";
        QTest::newRow("unplug") << "unplug";
    }
    void lostCamera()
    {
        QFETCH(QString, fault);
        TvTest::TempAppFolder folder;
        // At 1/4 of real time: faster, the simulated statistics of a silent
        // camera take its whole lock and the run starves.
        const Run run = stream(folder, {"--frames", "4", "--fault", fault}, 1, 50);
        QCOMPARE(run.values.value("lost-count"), QString("1"));
        QCOMPARE(linesStarting(run, "lost="), QStringList{"lost=-1,0,0"});
        QCOMPARE(run.values.value("close"), QString("0"));
        if (fault == "silence") {
            const QString log = logText(folder);
            QCOMPARE(log.count("iAbnomalTimes:"), 51);
            QVERIFY(log.contains("iAbnomalTimes:51"));
        }
    }
};

TV_TEST_MAIN(TestOrvikcameraStream)
#include "tst_orvikcamera_stream.moc"
