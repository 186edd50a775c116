#include "simrunfixture.h"
#include "testkit.h"

#include <QFileInfo>

// The AE loop through the exports against the simulated camera: what the core
// is given from the camera's statistics blocks, and what the loop writes back
// (decoded from the capture).
using namespace SimRun;

namespace {

// Long waits for image data never count the simulated camera as lost: the
// statistics scripts stream no image.
const QByteArray kSettings = "[setting]\nFX3WaitTimes=100000000\nsdklog_open=1\nmaxTime=250\n"
                             "[AETarget]\nMicroscopeMode=0\nTarget=120\n";

struct Call
{
    uint32_t cell0, cellLast;
    bool equal;
    uint32_t mean, histogramSum;
    double timeMs;
    int gain;
};

QList<Call> callsOf(const Run &run)
{
    QList<Call> out;
    const int n = run.values.value("calls").toInt();
    for (int i = 0; i < n; ++i) {
        const QStringList f = run.values.value(QString("call%1").arg(i)).split(',');
        if (f.size() != 11)
            break;
        out.append({f[0].toUInt(), f[1].toUInt(), f[2] == "1", f[3].toUInt(), f[4].toUInt(), f[9].toDouble(),
                    f[10].toInt()});
    }
    return out;
}

// A quarter of the clock's pace: the sender keeps up with the camera, so the
// statistics queue (two records) drops no reply. Split blocks run at the full
// pace: a half dropped from a full queue loses its own block, never a pairing.
Run stats(TvTest::TempAppFolder &folder, const QStringList &args, bool capture = false)
{
    writeSettings(folder, kSettings);
    return simrun(folder, QStringList{"--script", "stats", "--clock-scale", "0.25"} + args, capture);
}

} // namespace

class TestOrvikcameraAe : public QObject
{
    Q_OBJECT

private slots:
    // Cells as the core gets them: luma of the camera's 10-bit means, whole
    // and split blocks alike; a window puts windowSum / area in every cell.
    void cellsReachTheCore_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("luma"); // -1: windowSum / area
        QTest::newRow("full-scale") << QStringList{"--pattern", "const:255"} << 254;
        QTest::newRow("black") << QStringList{"--pattern", "const:0"} << 0;
        QTest::newRow("whole-100") << QStringList{"--pattern", "const:100"} << 99;
        QTest::newRow("split-3") << QStringList{"--pattern", "const:100", "--split", "3", "--clock-scale", "1"} << 99;
        QTest::newRow("split-1") << QStringList{"--pattern", "const:100", "--split", "1", "--clock-scale", "1"} << 99;
        QTest::newRow("split-8") << QStringList{"--pattern", "const:100", "--split", "8", "--clock-scale", "1"} << 99;
        QTest::newRow("window") << QStringList{"--pattern", "flat:100", "--window", "100,200,400,300"} << -1;
    }
    void cellsReachTheCore()
    {
        QFETCH(QStringList, args);
        QFETCH(int, luma);
        TvTest::TempAppFolder folder;
        const Run run = stats(folder, args + QStringList{"--core", "script:10,1", "--blocks", "8"});
        QCOMPARE(run.values.value("close"), QString("0"));
        const QList<Call> calls = callsOf(run);
        QVERIFY2(calls.size() >= 8, qPrintable(run.lines.join('\n')));
        const Call &last = calls.last();
        QVERIFY(last.equal || args.contains("--split"));
        // The frame histogram ends in the block's last sub-block: every pixel is counted once.
        if (luma >= 0) {
            // A wrong join spoils every split block; a starved sender on a
            // loaded machine may lose the odd block.
            const int allowed = args.contains("--split") ? int(calls.size()) / 4 : 0;
            int spoiled = 0;
            for (const Call &c : calls)
                if (c.cell0 != uint32_t(luma) || c.cellLast != uint32_t(luma) || c.histogramSum != 3840u * 2160u / 16u)
                    ++spoiled;
            QVERIFY2(spoiled <= allowed, qPrintable(QString("%1 of %2 blocks wrong").arg(spoiled).arg(calls.size())));
        } else {
            const uint32_t sum = run.values.value("model-window-sum").toUInt();
            QVERIFY(sum > 0);
            QCOMPARE(last.cell0, sum / (400u * 300u));
        }
    }

    // A split count above 8 is logged and nothing reaches the core; with AE
    // off blocks are dropped, register replies still complete a black balance.
    void blocksThatNeverReachTheCore_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("logged");
        QTest::newRow("split-9") << QStringList{"--split", "9"} << "wrong datapacknum:9";
        QTest::newRow("ae-off") << QStringList{"--ae", "0", "--bbl", "1", "--period", "80"} << "red_black_level_reg=16";
        QTest::newRow("short") << QStringList{"--stats-length", "9000"} << "short statistics packet dropped:9000";
    }
    void blocksThatNeverReachTheCore()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, logged);
        TvTest::TempAppFolder folder;
        const Run run =
            stats(folder, args + QStringList{"--core", "script:10,1", "--blocks", "20", "--wait", "blocks"});
        QCOMPARE(run.values.value("calls"), QString("0"));
        QVERIFY(run.values.value("blocks-sent").toInt() >= 20);
        QVERIFY2(logText(folder).contains(logged), qPrintable(logged));
    }

    // After put_BlackBalance the camera's status 0x9C makes the sender read
    // 0x80, 0x84 and 0x88 (one after the other's reply) and report the three
    // levels once.
    void blackLevelReadBack_data()
    {
        QTest::addColumn<QString>("delay");
        QTest::newRow("ready") << "0";
        QTest::newRow("status-0-twice") << "2"; // read again until it is non-zero
    }
    void blackLevelReadBack()
    {
        TvTest::TempAppFolder folder;
        QFETCH(QString, delay);
        // Slow frames: the sender is never behind, so no reply is dropped.
        const Run run = stats(folder,
                              {"--core", "script:10,1", "--blocks", "3", "--bbl", "1", "--black-delay", delay,
                               "--period", "80"},
                              true);
        QCOMPARE(run.values.value("black-balance"), QString("0"));
        const int before = run.values.value("bbl-before").toInt();
        QCOMPARE(run.values.value("bbl-count").toInt(), before + 1);
        QCOMPARE(run.values.value(QString("bbl%1").arg(before)), QString("16,17,18"));
        const int balance = run.decoded.lastIndexOf("F 0x124=0x1");
        QVERIFY(balance >= 0);
        QCOMPARE(run.decoded.mid(balance).count("R 0x9C"), delay.toInt());
        int at = balance;
        for (const char *read : {"R 0x80", "R 0x84", "R 0x88"}) {
            at = run.decoded.indexOf(read, at);
            QVERIFY2(at > balance, read);
        }
        QVERIFY(logText(folder).contains("bbl_Valid=1"));
    }

    // With the log on every statistics record is appended to "ae.data".
    void logKeepsTheRecords_data()
    {
        QTest::addColumn<QString>("log");
        QTest::newRow("on") << "1";
        QTest::newRow("off") << "0";
    }
    void logKeepsTheRecords()
    {
        QFETCH(QString, log);
        TvTest::TempAppFolder folder;
        const Run run = stats(folder, {"--log", log, "--core", "script:10,1", "--blocks", "4"});
        QCOMPARE(run.values.value("log"), QString("0"));
        const QFileInfo data(folder.filePath("ae.data"));
        QCOMPARE(data.exists(), log == "1");
        if (log == "1") {
            QVERIFY(data.size() >= 4 * 9216);
            QCOMPARE(data.size() % 16, 0); // whole blocks and 16-byte replies
        }
    }

    // Two cameras with split blocks: each block the core gets is one camera's
    // (at the clock's own pace).
    void camerasNeverMixHalves()
    {
        TvTest::TempAppFolder folder;
        const Run run = stats(folder, {"--devices", "04B4:00F1,04B4:00F2", "--pattern", "const:60", "--pattern2",
                                       "const:200", "--split", "3", "--core", "script:10,1", "--blocks", "120",
                                       "--clock-scale", "1"});
        QCOMPARE(run.values.value("open1"), QString("ok"));
        const QList<Call> calls = callsOf(run);
        QVERIFY(calls.size() >= 120);
        const uint32_t a = (4u * 60 * 3) * 85 >> 10, b = (4u * 200 * 3) * 85 >> 10;
        // Shared split state pairs nearly every half with the other camera's;
        // a starved sender on a loaded machine may drop a half now and then,
        // which spoils one block of that camera only.
        QSet<uint32_t> seen;
        int spoiled = 0;
        for (const Call &c : calls) {
            if (c.equal && (c.cell0 == a || c.cell0 == b))
                seen.insert(c.cell0);
            else
                ++spoiled;
        }
        QVERIFY2(spoiled * 20 <= calls.size(), qPrintable(QString("%1 of %2 blocks mixed").arg(spoiled).arg(calls.size())));
        QCOMPARE(seen.size(), 2);
    }

    // What the loop writes for the core's answers (scripted core).
    void loopLimits_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<int>("gain");
        // 400 ms is capped at 300 ms: VMAX 23647, shutter 5.
        QTest::newRow("400ms") << "script:400,1"
                               << QStringList{"S 0x3058=0x05", "S 0x3059=0x0", "S 0x3031=0x5C", "S 0x3030=0x5F",
                                              "S 0x3032=0x0", "S 0x30E8=0x01"}
                               << 1;
        QTest::newRow("gain-300") << "script:10,300"
                                  << QStringList{"S 0x3058=0xB7", "S 0x3059=0x05", "S 0x3030=0xCA", "S 0x3031=0x08",
                                                 "S 0x3032=0x0", "S 0x30E8=0xF0"}
                                  << 300;
        QTest::newRow("gain-0") << "script:10,0"
                                << QStringList{"S 0x3032=0x0", "S 0x30E8=0x01"} << 0;
    }
    void loopLimits()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, records);
        QFETCH(int, gain);
        TvTest::TempAppFolder folder;
        const Run run = stats(folder, {"--core", script, "--blocks", "4"}, true);
        QVERIFY2(indexOfRun(run.decoded, records) >= 0,
                 qPrintable(run.decoded.mid(run.decoded.size() - 12).join('\n')));
        QCOMPARE(run.values.value("gain").toInt(), gain);
        QCOMPARE(logText(folder).contains(QString("iAecGain=%1").arg(gain)), gain > 240);
    }

    // On USB 2 the loop writes shutter and gain, never a frame length.
    void usb2LoopKeepsTheFrameLength()
    {
        TvTest::TempAppFolder folder;
        const Run run = stats(folder, {"--usb", "2", "--core", "script:10,1", "--blocks", "4"}, true);
        const int loop = indexOfRun(run.decoded, {"S 0x3058=0xE7", "S 0x3059=0x1B", "S 0x30E8=0x01"});
        QVERIFY2(loop >= 0, qPrintable(run.decoded.mid(run.decoded.size() - 12).join('\n')));
        QVERIFY(!run.decoded.mid(loop).contains("S 0x3032=0x0"));
    }

    // The real core on a fixed scene: the mean the core sees settles within
    // the core's tolerance of the target (8 % of 120) within 100 blocks.
    void realCoreSettles_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::newRow("bright") << "flat:200";
        QTest::newRow("dim") << "flat:60";
    }
    void realCoreSettles()
    {
        QFETCH(QString, scene);
        TvTest::TempAppFolder folder;
        const Run run = stats(folder, {"--pattern", scene, "--blocks", "100"});
        const QList<Call> calls = callsOf(run);
        QVERIFY(calls.size() >= 100);
        const Call &settled = calls[99];
        QVERIFY2(settled.mean > 109.8 && settled.mean < 130.2, qPrintable(QString::number(settled.mean)));
    }
};

TV_TEST_MAIN(TestOrvikcameraAe)
#include "tst_orvikcamera_ae.moc"
