/*
 * Tests the VNG and PPG demosaic kernels in two ways. Small hand-computed mosaics pin the
 * threshold, the tie rules and the hue interpolation, where a changed comparison or rounding would
 * show at once. Random mosaics are then compared with a Python reference model that runs as a
 * child process and exchanges raw frames through temporary files. Both kernels interpolate only
 * sites at least two samples from each edge, so the checks look at that interior, and one test
 * compares the rest with the border fill.
 */
#include "fixtures.h"
#include "testkit.h"

#include "qualityfixtures.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace KernelTest;
using namespace QualityTest;

namespace {

// A 5 x 5 frame of code 1 whose one interior site is red, sample by sample.
std::vector<std::uint8_t> frame5(const int values[5][5])
{
    // The centre (2, 2) is the only site with two samples on every side, so a 5 x 5 frame isolates
    // a single interpolation.
    std::vector<std::uint8_t> raw(25);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            raw[std::size_t(y) * 5 + x] = std::uint8_t(values[y][x]);
    return raw;
}

QString pythonWithNumpy() { return TvTest::pythonWith(QStringLiteral("numpy")); }

} // namespace

class TstVngPpg : public QObject
{
    Q_OBJECT

private slots:
    void vngFiveByFive_data();
    void vngFiveByFive();
    void vngSixBySixRamps_data();
    void vngSixBySixRamps();
    void ppgFirstPassTies_data();
    void ppgFirstPassTies();
    void ppgDiagonalTie_data();
    void ppgDiagonalTie();
    void hueTransit_data();
    void hueTransit();
    void matchesModel_data();
    void matchesModel();
};

// Each expected colour is the centre plus (colour sum - X) / n. The first row gives 50 + (80 -
// 240) / 8 = 30 for green and blue; the second gives 20 + (100 - 100) / 5 = 20 for green and 20 +
// (180 - 100) / 5 = 36 for blue.
void TstVngPpg::vngFiveByFive_data()
{
    QTest::addColumn<bool>("edge");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    // Centre 50 on 10: all eight gradients 40, T = 60, n = 8; sums X 240, G 80, Y 80.
    QTest::newRow("bright-centre") << false << 30 << 30;
    // Columns 0-1 at 100, 2-4 at 20: N = S = 0, E = 160, W = 320, NE = SE = 120,
    // NW = SW = 240; T = 160 selects E on equality, n = 5; X 100, G 100, Y 180.
    QTest::newRow("edge-gradient-equal-to-threshold") << true << 20 << 36;
}

void TstVngPpg::vngFiveByFive()
{
    QFETCH(bool, edge);
    QFETCH(int, green);
    QFETCH(int, blue);
    int values[5][5];
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            values[y][x] = edge ? (x < 2 ? 100 : 20) : (y == 2 && x == 2 ? 50 : 10);
    const std::vector<std::uint8_t> raw = frame5(values);
    for (bool bgr : {false, true}) {
        const std::vector<std::uint8_t> out = demosaic<std::uint8_t>(Method::Vng, bgr, 1, 5, 5, raw, 8, 3, true);
        std::uint8_t table[16];
        orvikcam::fillBayerChannelTable(table, bgr);
        // The border fill runs alone into its own image; outside the centre the demosaic output
        // must match it.
        std::vector<std::uint8_t> border = sentinelImage<std::uint8_t>(5, 5, 3);
        orvikcam::DemosaicBorderFill8(1, table, raw.data(), border.data(), 5, 5, 8, 3, true);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                for (int k = 0; k < 3; ++k)
                    if (y != 2 || x != 2)
                        QCOMPARE(at(out, 5, 3, y, x, k), at(border, 5, 3, y, x, k));
        // The centre keeps its own red sample unchanged. Red is component 2 in BGR order and
        // component 0 in RGB order, and blue is the reverse.
        QCOMPARE(int(at(out, 5, 3, 2, 2, bgr ? 2 : 0)), values[2][2]);
        QCOMPARE(int(at(out, 5, 3, 2, 2, 1)), green);
        QCOMPARE(int(at(out, 5, 3, 2, 2, bgr ? 0 : 2)), blue);
    }
}

void TstVngPpg::vngSixBySixRamps_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("vertical");
    for (int code = 0; code < 4; ++code)
        for (bool vertical : {false, true})
            QTest::newRow(qPrintable(QStringLiteral("code%1-%2").arg(code).arg(vertical ? "rows" : "columns")))
                << code << vertical;
}

// On a linear ramp 10 x position only the two directions along the ramp's
// level lines are selected (the others reach 60 or 80, T = 40) and every
// interpolated colour equals the ramp, at red, blue and both green sites.
void TstVngPpg::vngSixBySixRamps()
{
    QFETCH(int, code);
    QFETCH(bool, vertical);
    std::vector<std::uint16_t> raw(36);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            raw[std::size_t(y) * 6 + x] = std::uint16_t(10 * (vertical ? y : x));
    const std::vector<std::uint16_t> out = demosaic<std::uint16_t>(Method::Vng, true, code, 6, 6, raw, 12, 4, true);
    // These four interior sites form one whole 2 x 2 Bayer cell, so each code covers red, blue and
    // both greens. The output has four components, but only the three colours are compared.
    for (int y = 2; y <= 3; ++y)
        for (int x = 2; x <= 3; ++x)
            for (int k = 0; k < 3; ++k)
                QCOMPARE(int(at(out, 6, 4, y, x, k)), 10 * (vertical ? y : x));
}

// In the first row |40 - 60| = 20 ties with |50 - 70| = 20, so north wins with (3 x 40 + 60) / 4 =
// 45. In the second, |40 - 80| = 40 rules out north and south, and east wins its tie with west: (3
// x 70 + 50) / 4 = 65.
void TstVngPpg::ppgFirstPassTies_data()
{
    QTest::addColumn<int>("north1");
    QTest::addColumn<int>("south1");
    QTest::addColumn<int>("green");
    // West 50, east 70 (|W - E| = 20), all four far samples equal the centre.
    // Estimates: N (3n + s) / 4, E 65, W 55, S (3s + n) / 4.
    QTest::newRow("all-equal-picks-north") << 40 << 60 << 45;
    QTest::newRow("east-west-equal-below-picks-east") << 40 << 80 << 65;
}

void TstVngPpg::ppgFirstPassTies()
{
    QFETCH(int, north1);
    QFETCH(int, south1);
    QFETCH(int, green);
    int values[5][5] = {};
    // The far samples equal the centre, so they add nothing to any gradient and only the near
    // neighbours decide.
    values[2][2] = values[0][2] = values[4][2] = values[2][0] = values[2][4] = 100;
    values[1][2] = north1;
    values[3][2] = south1;
    values[2][1] = 50;
    values[2][3] = 70;
    const std::vector<std::uint8_t> out = demosaic<std::uint8_t>(Method::Ppg, false, 1, 5, 5, frame5(values), 8, 3, true);
    QCOMPARE(int(at(out, 5, 3, 2, 2, 1)), green);
    QCOMPARE(int(at(out, 5, 3, 2, 2, 0)), 100);
}

void TstVngPpg::ppgDiagonalTie_data()
{
    QTest::addColumn<int>("southWest");
    QTest::addColumn<int>("blue");
    // Red 100, green 50, blue 60 on the NW-SE diagonal and 20 on NE-SW.
    QTest::newRow("equal-uses-ne-sw") << 20 << 20;   // dNE = dNW = 0: HT = mean 20
    QTest::newRow("nw-smaller-uses-nw-se") << 21 << 60; // dNE = 1 > dNW = 0
}

void TstVngPpg::ppgDiagonalTie()
{
    QFETCH(int, southWest);
    QFETCH(int, blue);
    int values[5][5];
    // Green is 50 throughout, which makes the hue transit fall back to the plain mean of the two
    // diagonal samples. The four blue sites also get 100 here and are all overwritten below.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            values[y][x] = siteColour(1, y, x) == 1 ? 50 : 100;
    values[1][1] = values[3][3] = 60;
    values[1][3] = 20;
    values[3][1] = southWest;
    const std::vector<std::uint8_t> out = demosaic<std::uint8_t>(Method::Ppg, true, 1, 5, 5, frame5(values), 8, 3, true);
    QCOMPARE(int(at(out, 5, 3, 2, 2, 1)), 50);
    QCOMPARE(int(at(out, 5, 3, 2, 2, 0)), blue);
}

// The arguments are three guide values followed by the two outer values to interpolate between. If
// the guides rise or fall strictly, the result is v1 + (v3 - v1) x (l2 - l1) / (l3 - l1);
// otherwise it is the mean of v1 and v3 plus a quarter of 2 x l2 - l1 - l3.
void TstVngPpg::hueTransit_data()
{
    QTest::addColumn<QList<int>>("args");
    QTest::addColumn<int>("result");
    // -100 x 10 / 30 is -33.3 and truncates to -33, giving 67; rounding down would give 66.
    QTest::newRow("increasing-truncates-toward-zero") << QList<int>{10, 20, 40, 100, 0} << 67;
    QTest::newRow("decreasing") << QList<int>{60000, 40000, 1000, 60000, 0} << 39662;
    // The product 60000 x 39000 = 2340000000 exceeds a signed 32-bit integer, so it needs a wider
    // type.
    QTest::newRow("sixteen-bit-product") << QList<int>{1000, 40000, 60000, 0, 60000} << 39661;
    // The two divisions truncate separately: 151 / 2 = 75 and 50 / 4 = 12 make 87, whereas the
    // exact sum would be 88.
    QTest::newRow("peak-uses-mean") << QList<int>{10, 40, 20, 100, 51} << 87;
    // 3 / 2 = 1 plus -40 / 4 = -10 gives -9: the function itself does not clamp to the sample
    // range.
    QTest::newRow("valley-negative-quarter") << QList<int>{40, 10, 20, 3, 0} << -9;
    // Equal guides do not count as rising: 50 + (-10 / 4) = 48, where the slope formula would
    // return 0.
    QTest::newRow("equal-neighbour-uses-mean") << QList<int>{10, 10, 20, 0, 100} << 48;
}

void TstVngPpg::hueTransit()
{
    QFETCH(QList<int>, args);
    QFETCH(int, result);
    QCOMPARE(int(orvikcam::PpgHueTransit(args[0], args[1], args[2], args[3], args[4])), result);
}

void TstVngPpg::matchesModel_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("bgr");
    for (Method m : {Method::Vng, Method::Ppg})
        for (int bits : {8, 12, 16})
            for (bool bgr : {true, false})
                QTest::newRow(qPrintable(QStringLiteral("%1-%2-%3")
                                             .arg(QString::fromLatin1(methodName(m)))
                                             .arg(bits)
                                             .arg(bgr ? "bgr" : "rgb")))
                    << int(m) << bits << bgr;
}

// Random frames of every code and odd and even sizes against the site-by-site
// reference model, byte for byte over the interior.
void TstVngPpg::matchesModel()
{
    QFETCH(int, method);
    QFETCH(int, bits);
    QFETCH(bool, bgr);
    const QString python = pythonWithNumpy();
    if (python.isEmpty())
        QSKIP("python3 with numpy is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Method m = Method(method);
    const int sizes[][2] = {{23, 17}, {16, 12}, {7, 9}};
    // Keeps the samples in memory so that the kernel later runs on exactly the mosaic that was
    // written for the model.
    struct Case
    {
        int code, w, h;
        std::vector<std::uint16_t> raw16;
        QString rawPath, modelPath;
    };
    // Every case of the row goes to one model run: the model reads one job a
    // line, tab-separated (temporary paths may hold spaces), from its input.
    std::vector<Case> cases;
    QByteArray jobs;
    for (int code = 0; code < 4; ++code)
        for (const auto &size : sizes) {
            // The case count before the push numbers the files, so each of the twelve cases has
            // its own pair.
            Case c{code, size[0], size[1], randomMosaic<std::uint16_t>(size[0], size[1], bits, unsigned(code * 97 + size[0])),
                   dir.filePath(QStringLiteral("raw%1.bin").arg(cases.size())),
                   dir.filePath(QStringLiteral("model%1.bin").arg(cases.size()))};
            QFile rawFile(c.rawPath);
            QVERIFY(rawFile.open(QIODevice::WriteOnly));
            rawFile.write(reinterpret_cast<const char *>(c.raw16.data()), qint64(c.raw16.size() * 2));
            // Closing flushes the samples to disk before the model opens the file.
            rawFile.close();
            jobs += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\n")
                        .arg(QString::fromLatin1(methodName(m)))
                        .arg(code)
                        .arg(bits)
                        .arg(bgr ? QStringLiteral("bgr") : QStringLiteral("rgb"))
                        .arg(c.w)
                        .arg(c.h)
                        .arg(c.rawPath, c.modelPath)
                        .toUtf8();
            cases.push_back(std::move(c));
        }
    QProcess py;
    py.start(python, {QStringLiteral(MODEL_SCRIPT), QStringLiteral("--jobs")});
    QVERIFY(py.waitForStarted(30000));
    py.write(jobs);
    // Ends the model's input, so that it sees the end of the job list and does not wait for more.
    py.closeWriteChannel();
    QVERIFY(py.waitForFinished(300000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());

    for (const Case &c : cases) {
        const int code = c.code, w = c.w, h = c.h;
        QFile modelFile(c.modelPath);
        QVERIFY(modelFile.open(QIODevice::ReadOnly));
        const QByteArray model = modelFile.readAll();
        // Three 16-bit components per site are expected at every depth. The check must come first,
        // because the indexing through ref below relies on this size.
        QCOMPARE(model.size(), w * h * 3 * 2);
        const auto *ref = reinterpret_cast<const std::uint16_t *>(model.constData());

        std::vector<std::uint16_t> out16;
        std::vector<std::uint8_t> out8;
        if (bits == 8) {
            // The files hold 16-bit samples even for 8-bit rows; the byte kernel needs a narrowed
            // copy.
            const std::vector<std::uint8_t> raw8(c.raw16.begin(), c.raw16.end());
            out8 = demosaic<std::uint8_t>(m, bgr, code, w, h, raw8, 8, 3, true);
        } else {
            out16 = demosaic<std::uint16_t>(m, bgr, code, w, h, c.raw16, bits, 3, true);
        }
        // The outer two rows and columns are left out; a 7 x 9 frame leaves 3 x 5 sites to
        // compare.
        for (int y = 2; y <= h - 3; ++y)
            for (int x = 2; x <= w - 3; ++x)
                for (int k = 0; k < 3; ++k) {
                    const int own = bits == 8 ? at(out8, w, 3, y, x, k) : at(out16, w, 3, y, x, k);
                    const int expected = ref[(std::size_t(y) * w + x) * 3 + k];
                    if (own != expected)
                        QFAIL(qPrintable(QStringLiteral("code %1, %2 x %3, site %4,%5 component %6: %7, model %8")
                                             .arg(code).arg(w).arg(h).arg(x).arg(y).arg(k).arg(own).arg(expected)));
                }
    }
}

TV_TEST_MAIN(TstVngPpg)
#include "tst_vngppg.moc"
