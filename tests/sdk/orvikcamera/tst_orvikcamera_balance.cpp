/*
 * Runs scripted balance, colour-temperature and denoise calls against the simulated camera and
 * compares what came out with exact expectations. A test writes its settings into a fresh folder,
 * starts one script and then reads the returned Run: named values, callbacks and the decoded
 * messages sent to the camera. Expected messages are built in sending order by records and
 * matrixRecords and compared with what balanceRecords keeps after the balance-frame request.
 * Settings have to be in the folder before the run starts; the log and raw files are read from it
 * afterwards. The export test at the end runs no camera and asks nm about the library instead.
 */
#include "simrunfixture.h"
#include "testkit.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

// White and black balance from the setter to the callbacks on the simulated
// camera, the colour-temperature presets and denoise, with the balance
// library's double (or the library itself) answering.
using namespace SimRun;

namespace {

const QByteArray kSettings = "[setting]\nsdklog_open=1\nsdklog_file_size=5\nstopStreamTime=500\nFX3WaitTimes=1000\n";

// The extra bytes go straight after kSettings, so they land in its [setting] section and must be
// whole key=value lines, such as "save_raw=1\n". The caller keeps the folder alive, because the
// log and raw files are read from it after this returns.
Run balance(const TvTest::TempAppFolder &folder, const QString &script, const QStringList &args,
            const QByteArray &extra = QByteArray())
{
    writeSettings(folder, kSettings + extra);
    return simrun(folder, QStringList{"--script", script, "--clock-scale", "0.25"} + args, true);
}

// What the balance sent: the decoded messages after the balance-frame request,
// without register reads, the AE window and weights, and the ISP loads.
QStringList balanceRecords(const Run &run)
{
    // The search is for a list entry that equals the request, not one that contains it. Whatever
    // the open sent before the first request is left out.
    const int from = run.decoded.indexOf("44332211");
    QStringList out;
    // A marker entry instead of an empty list: tests that expect nothing to be sent compare with
    // an empty list, and without the marker a run that never asked for a balance frame would pass
    // them.
    if (from < 0)
        return {"no balance request"};
    // The equals sign closes each address, so F 0x18= drops the stream switch but keeps F 0x18C=.
    // In the same way the 0x8 and 0x9 patterns take four-digit addresses only, and ISP 1 2 is
    // dropped while ISP 0 96 stays to be checked.
    static const QRegularExpression skip("^(R |F 0x8[0-9A-F]{3}=|F 0x9[0-9A-F]{3}=|ISP 1 2$|F 0x18=)");
    for (int i = from + 1; i < run.decoded.size(); ++i)
        if (!skip.match(run.decoded[i]).hasMatch())
            out << run.decoded[i];
    return out;
}

// The callbacks a balance raised. The black levels the start sends make the
// camera report its own measured levels (16, 17, 18) once more; that read-back
// comes in or not depending on how long a loaded machine keeps the run going.
QStringList balanceCallbacks(const Run &run)
{
    // Only the exact triple 16 17 18 is removed, so a test that reads callbacks through this
    // helper must not use those numbers as its own black levels.
    QStringList out = valuesOf(run, "callback");
    out.removeAll("bbl 16 17 18");
    return out;
}

// Builds the decoded form of consecutive register writes, four bytes apart, in upper-case hex
// without padding. For example records(0x180, {1, 1500}) gives F 0x180=0x1 and then F 0x184=0x5DC.
QStringList records(quint32 first, const QList<quint32> &values)
{
    QStringList out;
    for (int k = 0; k < values.size(); ++k)
        out << QString("F 0x%1=0x%2").arg(QString::number(first + 4 * quint32(k), 16).toUpper(),
                                         QString::number(values[k], 16).toUpper());
    return out;
}

// With nine coefficients the three parts join without a gap: four words from 0x140, nine from
// 0x150 to 0x170 and three from 0x174 to 0x17C. That makes 16 records, a number blackBalance
// counts on when it inserts into its expected list.
QStringList matrixRecords(const QList<quint32> &m)
{
    return records(0x140, {1, 0, 0, 0}) + records(0x150, m) + records(0x174, {0, 0, 0});
}

} // namespace

class TestOrvikcameraBalance : public QObject
{
    Q_OBJECT

private slots:
    // The road from Orvikcam_AwbInit to the callbacks, the double answering 0.
    void whiteBalance()
    {
        TvTest::TempAppFolder folder;
        // The double answers with a first gain of 1500 and a third of 1800; the middle one is
        // expected as 1024 in the records, the callback and the stored block alike. The extra
        // setting is what the raw-file checks further down depend on.
        const Run run = balance(folder, "awb", {"--wb-gains", "1500,1800", "--wb-temp", "5000"}, "save_raw=1\n");
        QCOMPARE(run.values.value("open"), QString("ok"));
        QCOMPARE(run.values.value("off"), QString("0"));
        QCOMPARE(run.values.value("off-null"), QString("1"));
        QCOMPARE(valuesOf(run, "balance-requests"), (QStringList{"0", "1"}));
        QCOMPARE(run.values.value("balance"), QString("0"));
        // ccm 150, -11, -11, -12, 150, -10, -9, -13, 150, each sent + 128.
        const QStringList expected = records(0x114, {0, 0, 0, 0, 1}) + records(0x180, {1, 1500})
                                     + records(0x18C, {1800}) + records(0x188, {1024})
                                     + matrixRecords({278, 117, 117, 116, 278, 118, 119, 115, 278})
                                     + QStringList{"ISP 0 96"} + records(0x200, {1, 1023, 1023, 1023});
        // The comparison covers order as well as content: the gain at 0x18C goes out before the
        // one at 0x188, and the ISP load comes after the matrix.
        QCOMPARE(balanceRecords(run), expected);
        const QStringList callbacks = valuesOf(run, "callback");
        const int bbl = callbacks.indexOf("bbl 0 0 0"), wbl = callbacks.indexOf("wbl 1500 1024 1800"),
                  temp = callbacks.indexOf("temperature 5000");
        // An entry that was not raised has index -1. Requiring bbl to be at least 0 and the other
        // two to rise strictly from it proves both presence and order.
        QVERIFY2(bbl >= 0 && bbl < wbl && wbl < temp, qPrintable(callbacks.join("; ")));
        QVERIFY(!callbacks.contains("over-exposed"));
        // The block: gains, black balance cleared, colour temperature, matrix.
        QCOMPARE(run.values.value("saved"),
                 QString("0 0 0 0 0 0 0 1500 1024 1800 0 0 0 0 5000 278 117 117 116 278 118 119 115 278 "));
        QCOMPARE(valuesOf(run, "double-call"), QStringList{"white"});
        QCOMPARE(run.values.value("double-header"), QString("10 3840 2160 3 0 0"));
        QCOMPARE(run.values.value("double-region"), QString("1 1 3838 2158"));
        QCOMPARE(run.values.value("double-black"), QString("48 48 48 48"));
        // The balance frame's first sample is 1; the others 100, widened x 4.
        QCOMPARE(run.values.value("double-samples"),
                 QString("4 400 min 4 max 400 sum %1").arg(quint64(3840) * 2160 * 400 - 396));
        QCOMPARE(run.values.value("double-work-zeroed"), QString("1"));
        QCOMPARE(run.values.value("double-file"), QString("./AWB_CCM.xml"));
        // 3840 x 2160 samples of two bytes each make 16588800 bytes. The absence of 1.raw then
        // shows that one frame was saved and no second one.
        QCOMPARE(QFileInfo(folder.filePath("0.raw")).size(), qint64(16588800));
        QVERIFY(!QFileInfo::exists(folder.filePath("1.raw")));
        const QString log = logText(folder);
        QVERIFY(log.contains("WBL dExpTime="));
        QVERIFY(log.contains("WBL dGain="));
        QVERIFY(log.contains("pstAwbOut->iRgain=1500"));
        QVERIFY(log.contains("wbl ccm_value278"));
    }

    // A refused white or black balance sends nothing and stores nothing; 10
    // (over-exposed) raises its callback.
    void refusedBalance_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("overExposed");
        QTest::addColumn<QString>("function");
        // The answer 10 is the only one in these rows that counts as over-exposed; 1 and 3 are
        // plain failures. The last column names the handler that has to report the failure, which
        // differs between white and black.
        QTest::newRow("white over-exposed") << "awb" << QStringList{"--wb-answer", "10"} << true
                                            << "OrvikcamInstance::Orvikcam_HandleWblGain";
        QTest::newRow("white failed") << "awb" << QStringList{"--wb-answer", "1"} << false
                                      << "OrvikcamInstance::Orvikcam_HandleWblGain";
        QTest::newRow("black not dark") << "abb" << QStringList{"--bb-answer", "10"} << true
                                        << "OrvikcamInstance::Orvikcam_HandleBblGain";
        QTest::newRow("black failed") << "abb" << QStringList{"--bb-answer", "3"} << false
                                      << "OrvikcamInstance::Orvikcam_HandleBblGain";
    }
    // In all four rows the balance-frame request itself must have gone out, since balanceRecords
    // would otherwise return its marker. What is refused is the result computed from the frame.
    void refusedBalance()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, args);
        QFETCH(bool, overExposed);
        QFETCH(QString, function);
        TvTest::TempAppFolder folder;
        const Run run = balance(folder, script, args);
        QCOMPARE(balanceRecords(run), QStringList());
        // Joining turns the whole list into one string, so a second callback of whatever kind
        // would show up as extra text after the bar and fail the row.
        QCOMPARE(balanceCallbacks(run).join('|'), overExposed ? QString("over-exposed") : QString());
        QCOMPARE(run.values.value("saved"), QString());
        // The same log text is expected for a black balance that was not dark as for an
        // over-exposed white one; the plain failures must not write it.
        QCOMPARE(logText(folder).contains("white balance over expose"), overExposed);
        // The number in front of the function name is left open, so the line may move within the
        // source. Exactly one such line is allowed, which also catches a failure reported twice.
        QVERIFY(run.lines.filter(QRegularExpression("^orvikWhiteBalance failed \\d+ " + function + "$")).size() == 1);
    }

    // The black balance sends its values, unity gains and the default matrix,
    // and stores them; a camera whose block cannot be read stores nothing.
    void blackBalance_data()
    {
        QTest::addColumn<QString>("isp");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("gains");
        QTest::addColumn<bool>("wbl");
        // The saved string keeps its trailing space because the comparison is exact. It has the
        // layout of the white-balance block: gains at positions 7 to 9, black levels from 10,
        // temperature at 14 and the matrix from 15. Here the temperature stays 0.
        QTest::newRow("block read") << "programmed"
                                    << "0 0 0 0 0 0 0 1024 1024 1024 60 50 70 0 0 337 55 120 101 354 57 148 65 309 "
                                    << "0 2000 1024 1800" << true;
        // With a silent block the black balance still succeeds and sends its registers, but there
        // is no stored block, no ISP load and no wbl callback, and the gain getter answers with
        // different numbers.
        QTest::newRow("block silent") << "silent" << "" << "0 1970 1024 1909" << false;
    }
    void blackBalance()
    {
        QFETCH(QString, isp);
        TvTest::TempAppFolder folder;
        const Run run = balance(folder, "abb", {"--isp", isp, "--bb-values", "60,50,70"});
        QCOMPARE(run.values.value("balance"), QString("0"));
        // Three black levels fill four registers: 60 goes to 0x114, 50 to both 0x118 and 0x11C, 70
        // to 0x120, followed by a 1 at 0x124.
        QStringList expected = records(0x114, {60, 50, 50, 70, 1}) + records(0x180, {1, 1024})
                               + records(0x18C, {1024}) + records(0x188, {1024})
                               + matrixRecords({337, 55, 120, 101, 354, 57, 148, 65, 309});
        // The list holds 5 + 2 + 1 + 1 records and the 16 of the matrix, so the load goes in at
        // index 9, just before the matrix; a white balance sends it after. This has to happen
        // before the 0x200 records are appended, or counting back 16 would land inside the matrix.
        if (isp == "programmed")
            expected.insert(expected.size() - 16, "ISP 0 96");
        expected += records(0x200, {1, 1023, 1023, 1023});
        QCOMPARE(balanceRecords(run), expected);
        QTEST(run.values.value("saved"), "saved");
        QTEST(run.values.value("get-gains"), "gains");
        QCOMPARE(run.values.value("get-black-null"), QString("0 0 0 0"));
        const QStringList callbacks = balanceCallbacks(run);
        // Checked first because first() must not be called on an empty list; on failure the whole
        // output of the run is printed.
        QVERIFY2(!callbacks.isEmpty(), qPrintable(run.lines.join('\n')));
        QCOMPARE(callbacks.first(), QString("bbl 60 50 70"));
        QFETCH(bool, wbl);
        QCOMPARE(callbacks.contains("wbl 1024 1024 1024"), wbl);
        QCOMPARE(valuesOf(run, "double-call"), QStringList{"black"});
        // From (1, 1) to (W - 2, H - 2).
        QCOMPARE(run.values.value("double-region"), QString("1 1 3837 2157"));
        QVERIFY(logText(folder).contains("pstMbbOut->iRgain=60"));
    }

    // Any size is kept: one that fits runs, one whose samples exceed the
    // frame or the raw buffer is logged and sends nothing.
    void balanceSizes_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("header");
        QTest::newRow("1000 x 2160") << "1000,2160" << "10 1000 2160 3 0 0";
        // 4000 x 3000 is 12000000 samples, more than the 3840 x 2160 = 8294400 of the frame. The
        // next row has the same product with the sides swapped, so there the width fits and the
        // height does not.
        QTest::newRow("4000 x 3000") << "4000,3000" << "";
        QTest::newRow("3000 x 4000") << "3000,4000" << "";
    }
    void balanceSizes()
    {
        QFETCH(QString, size);
        QFETCH(QString, header);
        TvTest::TempAppFolder folder;
        const Run run = balance(folder, "awb", {"--balance-size", size});
        QTEST(run.values.value("double-header"), "header");
        if (header.isEmpty()) {
            QVERIFY(valuesOf(run, "double-call").isEmpty());
            // An empty list, not the marker, so the request was sent even though the size does not
            // fit; the run stops short of calling the library.
            QCOMPARE(balanceRecords(run), QStringList());
            QVERIFY(logText(folder).contains("does not fit"));
        } else {
            QCOMPARE(run.values.value("double-region"), QString("1 1 998 2158"));
            QVERIFY(valuesOf(run, "callback").contains("temperature 5000"));
        }
    }

    // The real library on a grey frame: unity gains, a matrix with rows of 1.0.
    void whiteBalanceWithTheLibrary()
    {
        TvTest::TempAppFolder folder;
        // Switching the double off lets the balance library itself compute the result, so this
        // test checks ranges and sums where exact numbers are not known beforehand.
        const Run run = balance(folder, "awb", {"--double", "0", "--level", "90"});
        const QStringList callbacks = valuesOf(run, "callback");
        QVERIFY2(callbacks.contains("wbl 1024 1024 1024"), qPrintable(callbacks.join("; ")));
        // The string ends with a space, which would otherwise give a 25th, empty part.
        const QStringList saved = run.values.value("saved").split(' ', Qt::SkipEmptyParts);
        QCOMPARE(saved.size(), 24);
        const int kelvin = saved[14].toInt();
        QVERIFY(kelvin >= 2000 && kelvin <= 15000);
        QVERIFY(callbacks.contains(QString("temperature %1").arg(kelvin)));
        // Each coefficient is stored with 128 added and 128 stands for 1.0, so a row that sums to
        // 1.0 reads 128 + 3 x 128 = 512. The double's first row shows it: 278 + 117 + 117 = 512.
        for (int row = 0; row < 3; ++row)
            QCOMPARE(saved[15 + 3 * row].toInt() + saved[16 + 3 * row].toInt() + saved[17 + 3 * row].toInt(),
                     4 * 128);
        // A saturated frame is over-exposed.
        TvTest::TempAppFolder bright;
        const Run over = balance(bright, "awb", {"--double", "0", "--level", "255"});
        QCOMPARE(balanceCallbacks(over), QStringList{"over-exposed"});
    }

    // Presets send only the colour-temperature gains: no white-balance
    // record, block or callback.
    void colourTemperature_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // The order matters. 1999 is refused before a preset was accepted and reads zeros, while
        // 15001 is refused after 15000 and still reads 900 1023 1100. Both bounds, 2000 and 15000,
        // are themselves accepted.
        const QStringList list{"--ct", "1999,2000,15000,15001"};
        QTest::newRow("1999") << list << "ct1999" << "-1 0 0 0 0 records 0";
        QTest::newRow("2000") << list << "ct2000" << "0 1 900 1023 1100 records 4";
        QTest::newRow("15000") << list << "ct15000" << "0 1 900 1023 1100 records 4";
        QTest::newRow("15001") << list << "ct15001" << "-1 1 900 1023 1100 records 0";
        QTest::newRow("library refuses") << QStringList{"--ct", "5000", "--ct-answer", "1"} << "ct5000"
                                         << "-1 0 0 0 0 records 0";
        QTest::newRow("real library at 4500") << QStringList{"--ct", "4500", "--double", "0"} << "ct4500"
                                              << "0 1 1023 1023 1023 records 4";
        QTest::newRow("null handle") << list << "ct-null" << "1";
        QTest::newRow("closed") << list << "ct-closed" << "2";
        QTest::newRow("no callbacks") << list << "callbacks" << "0";
    }
    // Each row runs its full list of presets again and looks at one key, so rows do not depend on
    // each other.
    void colourTemperature()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, key);
        TvTest::TempAppFolder folder;
        writeSettings(folder, kSettings);
        const Run run = simrun(folder, QStringList{"--script", "ct"} + args, false);
        QTEST(run.values.value(key), "value");
        if (key == "ct1999")
            QVERIFY(logText(folder).contains("color temprature value error: 1999"));
    }

    // Strength level / 5 held to 1..20: table 1 of the second set starts at 0,
    // table 20 at its peak; the first set always uses table 20.
    void denoise_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("row");
        QTest::newRow("0") << 0 << 1;
        // Integer division gives 4 / 5 = 0, raised to 1, the same table as level 5. At the other
        // end 105 / 5 = 21 is lowered to 20, and -10 / 5 = -2 is raised to 1.
        QTest::newRow("4") << 4 << 1;
        QTest::newRow("5") << 5 << 1;
        QTest::newRow("100") << 100 << 20;
        QTest::newRow("105") << 105 << 20;
        QTest::newRow("-10") << -10 << 1;
    }
    void denoise()
    {
        QFETCH(int, level);
        QFETCH(int, row);
        TvTest::TempAppFolder folder;
        writeSettings(folder, "");
        // The level under test and a reference level, 0 or 100, go through the same run, so their
        // results can be compared as text without listing the tables here.
        const QString levels = QString("%1,%2").arg(level).arg(row == 1 ? 0 : 100);
        const Run run = simrun(folder, {"--script", "denoise", "--denoise", levels}, false);
        const QString reference = run.values.value(QString("denoise%1").arg(row == 1 ? 0 : 100));
        // Without this check two absent keys would compare as equal empty strings and the row
        // would pass.
        QVERIFY(reference.startsWith("0 switch 1 "));
        QCOMPARE(run.values.value(QString("denoise%1").arg(level)), reference);
        QCOMPARE(run.values.value("denoise-null"), QString("1"));
    }
    // Backs up the rows above: if the level had no effect, each of them would still match its
    // reference, and only this comparison of the two ends would fail.
    void denoiseRowsDiffer()
    {
        TvTest::TempAppFolder folder;
        writeSettings(folder, "");
        const Run run = simrun(folder, {"--script", "denoise", "--denoise", "0,100"}, false);
        QVERIFY(run.values.value("denoise0") != run.values.value("denoise100"));
    }

    // Every name of the header is exported, and nothing else.
    void exportsAreComplete()
    {
        QProcess nm;
        nm.start("nm", {"-D", "--defined-only", ORVIKCAMERA_LIB});
        QVERIFY(nm.waitForFinished(30000));
        QStringList names;
        // A line of nm output is address, type and name, so everything from field 2 on is the
        // name.
        for (const QString &line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
            names << line.section(' ', 2);
        names.sort();
        // The count notices an export that was lost, and the prefix check one that leaked out
        // under another name. Adding an export means changing this number.
        QCOMPARE(names.size(), 92);
        for (const QString &n : names)
            QVERIFY2(n.startsWith("Orvikcam_"), qPrintable(n));
    }
};

QTEST_GUILESS_MAIN(TestOrvikcameraBalance)
#include "tst_orvikcamera_balance.moc"
