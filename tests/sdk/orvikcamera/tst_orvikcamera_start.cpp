/*
 * Checks what the start, trigger, flash, window and setter exports answer and which register
 * records they send. Each test runs one script against a simulated camera in a fresh folder, then
 * looks up answers by key and filters the decoded traffic for the registers it cares about.
 * Records are compared in sending order, so a change of order fails as much as a change of value.
 * The answers share one scheme: 0 done, -1 a bad argument, 1 a null handle, 2 a closed one, 7 a
 * call not allowed in the present state.
 */
#include "simrunfixture.h"
#include "testkit.h"

// Start, stop, trigger and the callback setters through the exports, and what
// start sends from the camera's ISP block.
using namespace SimRun;

namespace {

// The records start sends between the ISP load request and the final window.
QStringList startRecords(const QStringList &decoded)
{
    // The weights sent at open also begin at 0x8004, so the search for the end starts after this
    // marker. Without the marker the list is empty and matches no expected row.
    const int from = decoded.indexOf("ISP 1 2");
    if (from < 0)
        return {};
    QStringList out;
    for (int i = from + 1; i < decoded.size() && !decoded[i].startsWith("F 0x8004="); ++i)
        out << decoded[i];
    return out;
}

// Builds the full record list for one set of gains, matrix and black values, so the rows give just
// what varies. The order is the sending order: the blue gain at 0x18C goes out before the green
// one at 0x188, and the single green black value is written twice, to 0x118 and 0x11C.
QStringList gainsMatrixBlack(const QString &r, const QString &g, const QString &b, const QStringList &matrix,
                             const QString &br, const QString &bg, const QString &bb)
{
    QStringList out{"F 0x180=0x1", "F 0x184=" + r, "F 0x18C=" + b, "F 0x188=" + g,
                    "F 0x140=0x1", "F 0x144=0x0", "F 0x148=0x0", "F 0x14C=0x0"};
    // The nine entries take 0x150 to 0x170 in steps of 4. Only the digits are put in upper case,
    // so the 0x prefix still matches the decoded text.
    for (int k = 0; k < 9; ++k)
        out << QString("F 0x%1=").arg(QString::number(0x150 + 4 * k, 16).toUpper()) + matrix[k];
    out << "F 0x174=0x0" << "F 0x178=0x0" << "F 0x17C=0x0";
    out << "F 0x114=" + br << "F 0x118=" + bg << "F 0x11C=" + bg << "F 0x120=" + bb << "F 0x124=0x1";
    out << "F 0x200=0x1" << "F 0x204=0x3FF" << "F 0x208=0x3FF" << "F 0x20C=0x3FF";
    return out;
}

// Expected when the camera's block gives no usable matrix: the ffmatrix, silent and short rows.
const QStringList kDefaultMatrix{"0x151", "0x37", "0x78", "0x65", "0x162", "0x39", "0x94", "0x41", "0x135"};

} // namespace

class TestOrvikcameraStart : public QObject
{
    Q_OBJECT

private slots:
    // Flash pages are 260 bytes: a short page is padded with 0xFF; a page over
    // 256 bytes, bad pointers and lengths are refused before anything is sent.
    void flashPages()
    {
        TvTest::TempAppFolder folder;
        writeSettings(folder, "");
        const Run run = simrun(folder, {"--script", "flash-isp"});
        QCOMPARE(run.values.value("open"), QString("ok"));
        for (const char *k : {"start-flash", "put-short", "stop-flash", "close"})
            QCOMPARE(run.values.value(k), QString("0"));
        // Bad data gives -1, while a null or closed handle gives 1 or 2.
        QCOMPARE(run.values.value("put-long"), QString("-1"));
        QCOMPARE(run.values.value("put-null-data"), QString("-1"));
        QCOMPARE(run.values.value("put-negative"), QString("-1"));
        QCOMPARE(run.values.value("put-null"), QString("1"));
        QCOMPARE(run.values.value("flash-closed"), QString("2"));
        QCOMPARE(run.values.value("flash0"), QString("A8 len 4"));
        // The 260 bytes are 4 bytes ahead of a 256-byte page. Byte 7 and the last byte are both
        // 255, the padding after the short data.
        QCOMPARE(run.values.value("flash1"), QString("A7 len 260 first 1 last 255 byte7 255"));
        QCOMPARE(run.values.value("flash2"), QString("A9 len 4"));
        // Three transfers in all: start, the short page and stop. The refused pages must not have
        // produced a fourth.
        QVERIFY(!run.values.contains("flash3"));
    }

    // LSC and sharpen records as sent; the reads answer handle checks and write
    // only where asked.
    void setters()
    {
        TvTest::TempAppFolder folder;
        writeSettings(folder, "");
        const Run run = simrun(folder, {"--script", "setters"});
        QCOMPARE(run.values.value("open"), QString("ok"));
        for (const char *k : {"lsc-on", "lsc-off", "sharpen", "sharpen-negative", "sharpen-max", "contrast",
                              "contrast-negative", "contrast-max", "get-size",
                              "get-contrast", "get-lsc", "close"})
            QCOMPARE(run.values.value(k), QString("0"));
        QCOMPARE(run.values.value("size"), QString("3840x2160"));
        QCOMPARE(run.values.value("get-size-null"), QString("-1"));
        QCOMPARE(run.values.value("contrast-value"), QString("42"));
        for (const char *k : {"lsc-null", "sharpen-null", "contrast-null"})
            QCOMPARE(run.values.value(k), QString("1"));
        for (const char *k : {"lsc-closed", "size-closed", "contrast-closed"})
            QCOMPARE(run.values.value(k), QString("2"));
        QStringList sent;
        // Keeps the sending order and drops other traffic, so the pairs below line up with the
        // calls lsc-on, lsc-off and the three sharpen calls.
        for (const QString &line : run.decoded)
            if (line.startsWith("F 0x400000=") || line.startsWith("F 0x1C0=") || line.startsWith("F 0x1EC="))
                sent << line;
        // Values go out as 32-bit two's complement. 1023 * 0.5 = 511.5 is cut to 511 = 0x1FF, and
        // -1023 becomes 0xFFFFFC01. The largest input stops at 0x7FFFFFFF, since wrapping would
        // turn it negative.
        const QStringList expected{"F 0x400000=0x1000000", "F 0x400000=0x0",
                                   "F 0x1C0=0x1",          "F 0x1EC=0x1FF", // 50 % of 1023, truncated
                                   "F 0x1C0=0x0",          "F 0x1EC=0xFFFFFC01", // -100 %
                                   "F 0x1C0=0x0",          "F 0x1EC=0x7FFFFFFF"}; // held, not wrapped
        QCOMPARE(sent, expected);

        // Three records per contrast call, for 50, -100 and the maximum in turn. 372 is sent as
        // 0x174, -474 as 0xFFFFFE26, and the maximum is held at 0x7FFFFFFF like the sharpen one.
        QStringList contrast;
        for (const QString &line : run.decoded)
            if (line.startsWith("F 0xA0=") || line.startsWith("F 0xA4=") || line.startsWith("F 0xA8="))
                contrast << line;
        // 50: trunc(511 / 1404 * 1023) = 372; -100: trunc(-1023 / 2206 * 1023) = -474.
        const QStringList expectedContrast{"F 0xA0=0x1", "F 0xA4=0x9", "F 0xA8=0x174",
                                           "F 0xA0=0x1", "F 0xA4=0x0", "F 0xA8=0xFFFFFE26",
                                           "F 0xA0=0x1", "F 0xA4=0x1", "F 0xA8=0x7FFFFFFF"};
        QCOMPARE(contrast, expectedContrast);
    }

    // The saved block reaches the camera with its checksum; the camera's
    // status is the answer, a failed save is never reported as done.
    void saveIspParam_data()
    {
        // In these rows a failing status comes back 7 higher: 1 gives 8, 3 gives 10, 5 gives 12.
        // That keeps status 1 from looking like the null handle answer.
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("result");
        QTest::newRow("done") << "0" << "0";
        QTest::newRow("status 1") << "1" << "8";
        QTest::newRow("status 3") << "3" << "10";
        QTest::newRow("status 5") << "5" << "12";
        QTest::newRow("status 9 counts as done") << "9" << "0";
    }
    void saveIspParam()
    {
        QFETCH(QString, status);
        QFETCH(QString, result);
        TvTest::TempAppFolder folder;
        writeSettings(folder, "");
        const Run run = simrun(folder, {"--script", "flash-isp", "--save-status", status});
        QCOMPARE(run.values.value("save"), result);
        QCOMPARE(run.values.value("save-null"), QString("1"));
        QCOMPARE(run.values.value("save-closed"), QString("2"));
        QCOMPARE(run.values.value("saved-words"), QString("24"));
        QCOMPARE(run.values.value("saved-word23"), QString("23007"));
        // The checksum is a plain sum of bytes: 0xB8 twice, 0xA7 twice, the length 0x60 (24 words
        // of 4 bytes = 96), then the four bytes of each word. Word 23 is 23007 = 0x59DF and adds
        // 0xDF + 0x59 = 312.
        unsigned sum = 0xB8 * 2 + 0xA7 * 2 + 0x60;
        for (unsigned i = 0; i < 24; ++i) {
            const unsigned w = i * 1000 + 7;
            sum += (w & 0xFF) + (w >> 8 & 0xFF) + (w >> 16 & 0xFF) + (w >> 24);
        }
        // The frame text is the length and the low 16 bits of the sum, four upper-case hex digits
        // each.
        QCOMPARE(run.values.value("save-frame"),
                 QString("0060 %1").arg(sum & 0xFFFF, 4, 16, QChar('0')).toUpper());
    }

    void stateTable()
    {
        TvTest::TempAppFolder folder;
        writeSettings(folder, "");
        const Run run = simrun(folder, {"--script", "state"});
        // Stop answers 0 before a start and when repeated, so it can be called at any time on an
        // open camera. Trigger works just between start and stop. The callback and the mode must
        // be set before start, for both give 7 while streaming; the capture callback is still
        // accepted then.
        const QList<QPair<QString, QString>> expected{
            {"open", "ok"}, {"stop-before-start", "0"}, {"trigger-opened", "7"}, {"callback-null", "-1"},
            {"callback", "0"}, {"mode-bad", "-1"}, {"mode-0", "0"}, {"start", "0"},
            {"callback-streaming", "7"}, {"mode-streaming", "7"}, {"capture-callback", "0"}, {"trigger", "0"},
            {"stop", "0"}, {"stop-again", "0"}, {"trigger-stopped", "7"}, {"start-null", "1"},
            {"close", "0"}, {"start-closed", "2"}, {"stop-closed", "2"}, {"callback-closed", "2"}};
        // The message names the key, which a plain comparison in a loop would not show. A key that
        // was not printed reads as empty and fails too.
        for (const auto &e : expected)
            QVERIFY2(run.values.value(e.first) == e.second,
                     qPrintable(e.first + " = " + run.values.value(e.first) + ", expected " + e.second));
    }

    void startAppliesBlock_data()
    {
        QTest::addColumn<QString>("isp");
        QTest::addColumn<QStringList>("records");
        // A full block: its gains, matrix and black values are all sent. The ffmatrix row keeps
        // the gains and black values and replaces the matrix alone.
        QTest::newRow("programmed")
            << "programmed"
            << gainsMatrixBlack("0x7D0", "0x400", "0x708",
                                {"0x1", "0x2", "0x3", "0x4", "0x5", "0x6", "0x7", "0x8", "0x9"}, "0x5", "0x6", "0x7");
        QTest::newRow("ffmatrix") << "ffmatrix"
                                  << gainsMatrixBlack("0x7D0", "0x400", "0x708", kDefaultMatrix, "0x5", "0x6", "0x7");
        // Defaults: gains 1970/1024/1909, no black balance.
        QTest::newRow("silent") << "silent"
                                << gainsMatrixBlack("0x7B2", "0x400", "0x775", kDefaultMatrix, "0x0", "0x0", "0x0");
        // A short reply is dropped as a whole, so the records equal those of a camera that does
        // not answer.
        QTest::newRow("short-reply-refused")
            << "short" << gainsMatrixBlack("0x7B2", "0x400", "0x775", kDefaultMatrix, "0x0", "0x0", "0x0");
    }
    void startAppliesBlock()
    {
        QFETCH(QString, isp);
        QFETCH(QStringList, records);
        TvTest::TempAppFolder folder;
        writeSettings(folder, "");
        const Run run = simrun(folder, {"--script", "start", "--isp", isp});
        QCOMPARE(run.values.value("start"), QString("0"));
        QCOMPARE(startRecords(run.decoded), records);
        // indexOf gives -1 for a missing record. The two comparisons together demand that both are
        // there and that 0x100 is set before the ISP block is requested.
        const int blc = run.decoded.indexOf("F 0x100=0x1");
        QVERIFY(blc > 0 && blc < run.decoded.indexOf("ISP 1 2"));
    }

    // The AE window registers, multiples of 4; edges in 64 bits, so every u32 fits.
    void aeWindow_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("records");
        // The window is moved back, not cut: from 3830,2150 to 3728,2048 (0xE90, 0x800), so that
        // 100 by 100 ends at 3828,2148 (0xEF4, 0x864), inside 3840x2160.
        QTest::newRow("corner") << "3830,2150,100,100"
                                << QStringList({"F 0x9004=0xE90", "F 0x9008=0x800", "F 0x900C=0xEF4", "F 0x9010=0x864"});
        // 10 by 10 grows to 20 by 20: from 100 (0x64) to 120 (0x78) both ways. The all-ones row
        // ends with the same size at the origin.
        QTest::newRow("small-grows") << "100,100,10,10"
                                     << QStringList({"F 0x9004=0x64", "F 0x9008=0x64", "F 0x900C=0x78", "F 0x9010=0x78"});
        QTest::newRow("all-ones") << "4294967295,4294967295,4294967295,4294967295"
                                  << QStringList({"F 0x9004=0x0", "F 0x9008=0x0", "F 0x900C=0x14", "F 0x9010=0x14"});
        // The width is held so that the right edge is 3828 (0xEF4), as in the corner row, and the
        // start falls back to 0. The height of 100 fits and stays.
        QTest::newRow("huge-width") << "2147483647,0,2147483647,100"
                                    << QStringList({"F 0x9004=0x0", "F 0x9008=0x0", "F 0x900C=0xEF4", "F 0x9010=0x64"});
        // An empty window is accepted with 0 but sends no window record, so the registers keep
        // what they had.
        QTest::newRow("zero-writes-none") << "0,0,0,0" << QStringList();
    }
    void aeWindow()
    {
        QFETCH(QString, window);
        QFETCH(QStringList, records);
        TvTest::TempAppFolder folder;
        writeSettings(folder, "");
        const Run run = simrun(folder, {"--script", "window", "--window", window});
        QCOMPARE(run.values.value("window"), QString("0"));
        QCOMPARE(run.values.value("window-null"), QString("1"));
        // After open's own (zero) window: this call's window records, if any.
        const int open = run.decoded.indexOf("F 0x18=0x1");
        // 0x9000 is left out because it is the last weight register, next to the four window edges
        // at 0x9004 to 0x9010.
        QStringList got;
        for (int i = open + 1; i < run.decoded.size(); ++i)
            if (run.decoded[i].startsWith("F 0x90") && !run.decoded[i].startsWith("F 0x9000"))
                got << run.decoded[i];
        QCOMPARE(got, records);
    }

    // Start after stop applies the block no more.
    void restartAppliesNothing()
    {
        TvTest::TempAppFolder folder;
        writeSettings(folder, "");
        const Run run = simrun(folder, {"--script", "restart"});
        QCOMPARE(run.values.value("start-again"), QString("0"));
        // Once for two starts: the first applied the gains and the second did not. 0x100 is sent
        // by both starts, which proves that the second one reached the camera.
        QCOMPARE(run.decoded.count("F 0x180=0x1"), 1);
        QCOMPARE(run.decoded.count("F 0x100=0x1"), 2);
    }
};

TV_TEST_MAIN(TestOrvikcameraStart)
#include "tst_orvikcamera_start.moc"
