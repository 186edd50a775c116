/*
 * Runs a scripted camera session for each test case in its own temporary folder and checks the
 * values it reports. Each test follows the same order: settings first, then the input file if the
 * case needs one, then one simrun call, then the comparisons. Single results are read from
 * run.values, while repeated entries such as progress reports and frames come through valuesOf in
 * the order they occurred. The firmware cases run the fx3up script and the flash cases the fpgaup
 * script. Cases that inspect the log must switch it on with kLogOn.
 */
#include "simrunfixture.h"
#include "testkit.h"

#include <QFile>

// The FX3 firmware and FPGA flash updates through the exports, against the
// simulated camera's firmware statuses and flash image.
using namespace SimRun;

namespace {

// Must return void, because QVERIFY expands to a plain return. A failed open therefore records the
// failure and leaves only this helper, not the test that called it. The file closes when f goes
// out of scope, so the bytes are written out before the run starts.
void writeFile(const TvTest::TempAppFolder &folder, const QString &name, const QByteArray &bytes)
{
    QFile f(folder.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Only tests that read logText need this; the others write empty settings.
const QByteArray kLogOn = "[setting]\nsdklog_open=1\nsdklog_file_size=5\nstopStreamTime=500\n";

} // namespace

class TestOrvikcameraUpdate : public QObject
{
    Q_OBJECT

private slots:
    // Block frames of 523 bytes, a tail frame, progress per block and the
    // final status mapped; the camera assembles exactly the file.
    void fx3Upgrade_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("statuses");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QStringList>("progress");
        // Each entry is the frame's length followed by its leading bytes. A frame is 11 bytes
        // longer than its payload: 512 + 11 = 523. The two bytes after 03 hold the payload plus 2,
        // high byte first, so 02 02 is 514, and the last two are the block index. For 1000 bytes
        // the tail carries 488, giving a length of 499 and the field 01 EA, which is 490.
        const QString full = "523 B8 B8 A7 A7 03 02 02 00 00";
        // The list gives one status per frame, so the 3 answers the tail frame. A failing final
        // status comes back raised by 7: 3 gives 10 here, and 5 gives 12 in the tiny file row.
        QTest::newRow("1000 bytes, final status 3")
            << 1000 << "0,3" << "10" << QStringList{full, "499 B8 B8 A7 A7 03 01 EA 00 01"}
            << QStringList{"0 0.0", "1 0.0", "2 100.0"};
        QTest::newRow("1000 bytes, final status 0")
            << 1000 << "" << "0" << QStringList{full, "499 B8 B8 A7 A7 03 01 EA 00 01"}
            << QStringList{"0 0.0", "1 0.0", "2 100.0"};
        QTest::newRow("final status 9 is success") << 1000 << "0,9" << "0" << QStringList{full, "499 B8 B8 A7 A7 03 01 EA 00 01"}
                                                   << QStringList{"0 0.0", "1 0.0", "2 100.0"};
        // 1024 bytes are exactly two blocks, so there is no tail and stage 2, which belongs to the
        // tail, is not reported. The percentage counts the blocks before the current one: 0 of 2
        // is 0.0, 1 of 2 is 50.0.
        QTest::newRow("whole blocks: no stage 2")
            << 1024 << "" << "0" << QStringList{full, "523 B8 B8 A7 A7 03 02 02 00 01"}
            << QStringList{"0 0.0", "1 0.0", "1 50.0"};
        // The second frame goes out but its status is empty, so the result is 6 and the 50.0
        // report is missing: a full block is reported only after its status has arrived.
        QTest::newRow("empty status of a block") << 1024 << "0,-1" << "6"
                                                 << QStringList{full, "523 B8 B8 A7 A7 03 02 02 00 01"}
                                                 << QStringList{"0 0.0", "1 0.0"};
        // Unlike a full block, the tail has already reported 100.0 when its status turns out
        // empty, so progress alone does not prove success.
        QTest::newRow("empty final status")
            << 1000 << "0,-1" << "6" << QStringList{full, "499 B8 B8 A7 A7 03 01 EA 00 01"}
            << QStringList{"0 0.0", "1 0.0", "2 100.0"};
        // Three bytes make a tail frame only: 3 + 11 = 14 long, length field 3 + 2 = 5, and no
        // stage 1 report.
        QTest::newRow("tiny file") << 3 << "5" << "12" << QStringList{"14 B8 B8 A7 A7 03 00 05 00 00"}
                                   << QStringList{"0 0.0", "2 100.0"};
    }
    void fx3Upgrade()
    {
        QFETCH(int, size);
        QFETCH(QString, statuses);
        TvTest::TempAppFolder folder;
        writeSettings(folder, "");
        QByteArray bytes(size, '\0');
        // Since 13 is odd, every value occurs once in each 256 bytes, and neighbouring bytes
        // differ.
        for (int i = 0; i < size; ++i)
            bytes[i] = char(i * 13 + 5);
        writeFile(folder, "fw.bin", bytes);
        QStringList args{"--script", "fx3up", "--file", "fw.bin"};
        // With no list given, the option is left out and the simulated camera answers with its own
        // default statuses.
        if (!statuses.isEmpty())
            args << "--fx3-status" << statuses;
        const Run run = simrun(folder, args, false);
        QCOMPARE(run.values.value("open"), QString("ok"));
        // QTEST compares with the named column of the current row, which is why result, frames and
        // progress are not fetched above.
        QTEST(run.values.value("fx3up"), "result");
        QTEST(valuesOf(run, "fw-frame"), "frames");
        QTEST(valuesOf(run, "progress"), "progress");
        QCOMPARE(run.values.value("fx3up-null"), QString("1"));
        QCOMPARE(run.values.value("close"), QString("0"));
    }

    // Files that cannot be sent whole are refused with -1 before any report or frame.
    void fx3RefusedFiles_data()
    {
        QTest::addColumn<QString>("file");
        // A size of -1 means that no file is written; 0 does write one, so an empty file is tested
        // apart from a missing one.
        QTest::addColumn<qint64>("size");
        QTest::newRow("missing") << "missing.bin" << qint64(-1);
        QTest::newRow("null path") << "-" << qint64(-1);
        QTest::newRow("empty") << "fw.bin" << qint64(0);
        // The block index has two bytes, so FF FF is the last block. One byte more than 65536 *
        // 512 = 33554432 would need index 65536.
        QTest::newRow("one byte past 65536 blocks") << "fw.bin" << qint64(65536) * 512 + 1;
        QTest::newRow("a folder") << "." << qint64(-1);
    }
    void fx3RefusedFiles()
    {
        QFETCH(QString, file);
        QFETCH(qint64, size);
        TvTest::TempAppFolder folder;
        writeSettings(folder, "");
        if (size >= 0)
            writeFile(folder, file, QByteArray(int(size), '\x11'));
        const Run run = simrun(folder, {"--script", "fx3up", "--file", file}, false);
        QCOMPARE(run.values.value("fx3up"), QString("-1"));
        // Not even the opening "0 0.0" report may appear, so the size check has to come before the
        // first callback.
        QVERIFY(valuesOf(run, "progress").isEmpty());
        QVERIFY(valuesOf(run, "fw-frame").isEmpty());
    }

    // The largest file that fits: 65536 blocks, the last one index FF FF.
    void fx3LargestFile()
    {
        TvTest::TempAppFolder folder;
        writeSettings(folder, "");
        writeFile(folder, "fw.bin", QByteArray(65536 * 512, '\x22'));
        const Run run = simrun(folder, {"--script", "fx3up", "--file", "fw.bin"}, false);
        QCOMPARE(run.values.value("fx3up"), QString("0"));
        const QStringList frames = valuesOf(run, "fw-frame");
        QCOMPARE(frames.size(), 65536);
        // The size is an exact multiple of 512, so the last frame is a full block and its index is
        // 65535.
        QCOMPARE(frames.last(), QString("523 B8 B8 A7 A7 03 02 02 FF FF"));
        QCOMPARE(run.values.value("fw-image-matches"), QString("1"));
    }

    // 300 tokens: start, 20 s, one full page, the rest padded with FF, stop;
    // the device then closes and its handle is gone.
    void fpgaUpdate()
    {
        TvTest::TempAppFolder folder;
        writeSettings(folder, kLogOn);
        const Run run = simrun(folder, {"--script", "fpgaup", "--tokens", "300"}, false);
        QCOMPARE(run.values.value("update"), QString("0"));
        QCOMPARE(run.values.value("update-null"), QString("1"));
        // Stopped: the sensor goes to standby first.
        QCOMPARE(run.values.value("sensor"), QString("00303400 1"));
        // A page packet is 260 bytes long and carries 256 bytes of data. 300 tokens fill one page
        // and leave 44 for the second, so 256 - 44 = 212 bytes of FF follow them.
        QCOMPARE(valuesOf(run, "flash"), (QStringList{"A8A8", "A7A7 len 260 trailing-ff 0",
                                                      "A7A7 len 260 trailing-ff 212", "A9A9"}));
        QCOMPARE(valuesOf(run, "progress"), (QStringList{"0 0.0", "1 0.0", "2 100.0"}));
        QVERIFY(run.values.value("settle-ms").toLongLong() >= 20000);
        // The padding is written too: two pages of 256 bytes.
        QCOMPARE(run.values.value("flash-image"), QString("512"));
        QCOMPARE(run.values.value("flash-image-matches"), QString("1"));
        // Both calls answer 2 once the handle is gone; a handle that is still open gives 0, as in
        // fpgaTokens.
        QCOMPARE(run.values.value("handle-after"), QString("2"));
        QCOMPARE(run.values.value("close-after"), QString("2"));
        QVERIFY(logText(folder).contains("upgrade fpga over"));
    }

    // While streaming: no sensor standby, a second update is refused with 7,
    // and the readers take nothing from the camera while the pages go out.
    void fpgaUpdateWhileStreaming()
    {
        TvTest::TempAppFolder folder;
        writeSettings(folder, "");
        const Run run =
            simrun(folder, {"--script", "fpgaup", "--tokens", "3000", "--stream", "1", "--second", "1"}, false);
        QCOMPARE(run.values.value("start"), QString("0"));
        QCOMPARE(run.values.value("update"), QString("0"));
        QCOMPARE(run.values.value("second"), QString("7"));
        QVERIFY(!run.values.contains("sensor"));
        // 3000 tokens are 11 full pages and 184 bytes more, so 12 pages.
        QCOMPARE(run.values.value("pages-sent"), QString("12"));
        QCOMPARE(run.values.value("flash-image-matches"), QString("1"));
        QCOMPARE(run.values.value("in-while-paging"), QString("0"));
        QCOMPARE(valuesOf(run, "progress").last(), QString("2 100.0"));
        QCOMPARE(run.values.value("handle-after"), QString("2"));
    }

    // A page that fails 99 times is written at the 100th attempt; one that
    // fails 100 times ends the update there: stop, stage 3, no 100 %.
    void fpgaPageFailures_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("pagesSent");
        QTest::addColumn<QString>("lastProgress");
        QTest::addColumn<QString>("lastFlash");
        // Retries count as sent pages. With 99 failures, page 0 takes 100 attempts and page 1 one
        // more, 101 in all; with 100 failures the update stops before page 1, so the count stays
        // at 100.
        QTest::newRow("99") << 99 << 101 << "2 100.0" << "A9A9";
        QTest::newRow("100") << 100 << 100 << "3 0.0" << "A9A9";
    }
    void fpgaPageFailures()
    {
        QFETCH(int, failures);
        TvTest::TempAppFolder folder;
        writeSettings(folder, kLogOn);
        const Run run = simrun(folder, {"--script", "fpgaup", "--tokens", "300", "--page-failures",
                                        QString::number(failures)}, false);
        QTEST(run.values.value("pages-sent").toInt(), "pagesSent");
        QTEST(valuesOf(run, "progress").last(), "lastProgress");
        QTEST(valuesOf(run, "flash").last(), "lastFlash");
        QVERIFY(!valuesOf(run, "progress").contains("2 100.0") || failures < 100);
        QCOMPARE(run.values.value("handle-after"), QString("2"));
        const QString log = logText(folder);
        QCOMPARE(log.contains("upgrade fpga failed at page 0"), failures >= 100);
        // Attempts are numbered from 0 in the log, so 99 failures end at number 98 and only the
        // hundredth failure writes 99.
        QVERIFY(log.contains("99:Orvikcam_put_flash FAIL") == (failures >= 100));
    }

    // Token rules: "0a" is 0x2A; a one-character token, a missing file or a
    // null path refuse the file before anything is sent, with no report.
    void fpgaTokens_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("byte0");
        // The result fits arithmetic meant for capitals: 'a' - 'A' + 10 is 97 - 65 + 10 = 42, or
        // 0x2A.
        QTest::newRow("lower-case letter") << QByteArray("0a 1F\n") << "t.txt" << "2A";
        // Only the first two characters of a token count, and a leading tab is skipped.
        QTest::newRow("upper-case and long token") << QByteArray("\tFF7 00") << "t.txt" << "FF";
        // One bad token refuses the whole file, even though a good one comes before it.
        QTest::newRow("one character") << QByteArray("0A 1 22") << "t.txt" << "";
        QTest::newRow("missing") << QByteArray() << "missing.txt" << "";
        QTest::newRow("null path") << QByteArray() << "-" << "";
    }
    void fpgaTokens()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, file);
        QFETCH(QString, byte0);
        TvTest::TempAppFolder folder;
        writeSettings(folder, kLogOn);
        // Rows without text create no file, which is what keeps missing.txt missing.
        if (!text.isEmpty())
            writeFile(folder, file, text);
        const Run run = simrun(folder, {"--script", "fpgaup", "--file", file, "--refused", byte0.isEmpty() ? "1" : "0"},
                               false);
        // The call returns 0 for a refused file as well, so refusal has to be recognised by the
        // missing reports, the untouched flash and the log line.
        QCOMPARE(run.values.value("update"), QString("0"));
        QCOMPARE(run.values.value("flash-byte0"), byte0);
        if (byte0.isEmpty()) {
            QVERIFY(valuesOf(run, "progress").isEmpty());
            QVERIFY(valuesOf(run, "flash").isEmpty());
            QCOMPARE(run.values.value("handle-after"), QString("0")); // still open
            QVERIFY(logText(folder).contains("file path is unvalid"));
        } else {
            // Two or three tokens do not fill a page, so the stage 1 report of a full page is
            // absent.
            QCOMPARE(valuesOf(run, "progress"), (QStringList{"0 0.0", "2 100.0"}));
        }
    }
};

QTEST_GUILESS_MAIN(TestOrvikcameraUpdate)
#include "tst_orvikcamera_update.moc"
