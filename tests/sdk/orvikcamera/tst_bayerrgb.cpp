/*
 * Checks the conversion of Bayer frames, stored as split rows, to 24-bit colour. Random frames
 * from fixed seeds go through run(), which selects the path, channel order and flip, and the
 * result is compared with reference(), a plain pixel-by-pixel version of the rule. Other cases set
 * the two paths against each other, feed uniform frames and unfit sizes, and run the command-line
 * tool and OpenCV as outside checks. The cases share no state, and those for full frames and
 * OpenCV are skipped where AVX2 or the Python modules are missing.
 */
#include "bayerrgb.h"
#include "cpufeatures.h"
#include "fixtures.h"
#include "testkit.h"

#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <random>
#include <vector>

// The host demosaic against an independent reading of its rule, both paths
// against each other, and OpenCV's bilinear conversion as a peer.
using Orvikcamera::BayerToRgb24;
using Orvikcamera::BayerToRgb24Flipped;

namespace {

using Bytes = std::vector<uint8_t>;

// The standard fixes the output of mt19937, so a seed gives the same frame on any platform and a
// failure can be repeated.
Bytes randomRaw(int w, int h, unsigned seed)
{
    std::mt19937 gen(seed);
    Bytes raw(size_t(w) * size_t(h));
    for (uint8_t &b : raw)
        b = uint8_t(gen());
    return raw;
}

// Fills the output with 0xCC first, so that bytes the conversion leaves out show up in a
// comparison.
Bytes run(const Bytes &raw, int w, int h, bool vector, int order, bool flipped = false)
{
    Bytes out(size_t(w) * size_t(h) * 3, 0xCC);
    (flipped ? BayerToRgb24Flipped : BayerToRgb24)(raw.data(), out.data(), uint32_t(w), uint32_t(h),
                                                    vector ? 1 : 0, order);
    return out;
}

// Sample at frame position (split rows), -1 outside the frame.
int sample(const Bytes &raw, int w, int h, int r, int c)
{
    // A row holds its even columns first and its odd ones from w / 2 on. With w = 8, column 6 is
    // at index 3 and column 5 at 4 + 2 = 6. Samples are 0 to 255, so -1 cannot be mistaken for
    // one.
    if (r < 0 || c < 0 || r >= h || c >= w)
        return -1;
    return raw[size_t(r) * size_t(w) + size_t((c & 1) ? w / 2 + c / 2 : c / 2)];
}

// The rule as written: a pair with one member outside stands for the other,
// a four-sample average with one pair wholly outside is the other pair's.
int pairAvg(int a, int b)
{
    // Halves round up: 3 and 4 give 4. With both members outside the result is -1 again, so an
    // outer pairAvg passes over the whole pair.
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return (a + b + 1) >> 1;
}

// The parity of row and column decides which colour a position holds: green at even/even and
// odd/odd, blue at even/odd, red at odd/even. The other two colours come from the neighbours. From
// two rows and columns on, each colour has at least one neighbour inside the frame, so no -1
// reaches the output.
Bytes reference(const Bytes &raw, int w, int h, int order)
{
    Bytes out(size_t(w) * size_t(h) * 3);
    auto s = [&](int r, int c) { return sample(raw, w, h, r, c); };
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            int red, green, blue;
            const int own = s(r, c);
            if (r % 2 == 0 && c % 2 == 0) {
                red = pairAvg(s(r - 1, c), s(r + 1, c));
                green = own;
                blue = pairAvg(s(r, c - 1), s(r, c + 1));
            } else if (r % 2 == 0) {
                // Pairs left with right first, whereas blue at a red site pairs above with below
                // first. The nesting matters because each step rounds up: with 0, 1 above and 0, 3
                // below, rows first give 1 and 2, then 2, but columns first give 0 and 2, then 1.
                red = pairAvg(pairAvg(s(r + 1, c - 1), s(r + 1, c + 1)), pairAvg(s(r - 1, c - 1), s(r - 1, c + 1)));
                green = pairAvg(pairAvg(s(r, c - 1), s(r, c + 1)), pairAvg(s(r - 1, c), s(r + 1, c)));
                blue = own;
            } else if (c % 2 == 0) {
                red = own;
                green = pairAvg(pairAvg(s(r, c - 1), s(r, c + 1)), pairAvg(s(r - 1, c), s(r + 1, c)));
                blue = pairAvg(pairAvg(s(r - 1, c + 1), s(r + 1, c + 1)), pairAvg(s(r - 1, c - 1), s(r + 1, c - 1)));
            } else {
                red = pairAvg(s(r, c - 1), s(r, c + 1));
                green = own;
                blue = pairAvg(s(r - 1, c), s(r + 1, c));
            }
            uint8_t *px = &out[(size_t(r) * size_t(w) + size_t(c)) * 3];
            // Tested against zero, so order 7 in the test means the same as 1.
            px[0] = uint8_t(order ? blue : red);
            px[1] = uint8_t(green);
            px[2] = uint8_t(order ? red : blue);
        }
    return out;
}

bool haveAvx2()
{
    return orvikcam::cpuFeatures().avx2 != 0;
}

// Returns an empty text for equal frames, which the QCOMPARE calls rely on. Both frames must have
// the same size, as a's size bounds the loop. With w = 68, byte 205 is row 1, column 0, channel 1.
QString firstDifference(const Bytes &a, const Bytes &b, int w)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return QString("byte %1 (row %2, column %3, channel %4): %5 vs %6")
                .arg(i).arg(i / (size_t(w) * 3)).arg(i / 3 % size_t(w)).arg(i % 3).arg(a[i]).arg(b[i]);
    return QString();
}

} // namespace

class TestBayerRgb : public QObject
{
    Q_OBJECT

private slots:
    void matchesTheRule_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        // The widths lie below, just above and well past multiples of 64, so a path that works in
        // blocks of columns meets different remainders at the row end.
        for (auto [w, h] : std::vector<std::pair<int, int>>{{4, 4}, {6, 8}, {12, 10}, {66, 6}, {68, 4}, {68, 6},
                                                            {130, 6}, {200, 8}, {258, 10}})
            QTest::addRow("%dx%d", w, h) << w << h;
    }
    // Every byte, borders included, for both paths and both channel orders.
    void matchesTheRule()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        const Bytes raw = randomRaw(w, h, unsigned(w * 131 + h));
        for (int order : {0, 1, 7}) {
            const Bytes want = reference(raw, w, h, order);
            QCOMPARE(firstDifference(run(raw, w, h, false, order), want, w), QString());
            // Not skipped without AVX2: asking for the vector path must give the right bytes there
            // as well.
            QCOMPARE(firstDifference(run(raw, w, h, true, order), want, w), QString());
        }
    }

    // The vector path is byte-identical to the scalar path on a full frame,
    // upright and flipped; the flipped frame is the upright one bottom up.
    void pathsAgreeOnFullFrames()
    {
        if (!haveAvx2())
            QSKIP("no AVX2 on this processor");
        const int w = 3840, h = 2160;
        const Bytes raw = randomRaw(w, h, 7);
        for (int order : {0, 1}) {
            const Bytes upright = run(raw, w, h, true, order);
            QVERIFY(upright == run(raw, w, h, false, order));
            const Bytes flipped = run(raw, w, h, true, order, true);
            QVERIFY(flipped == run(raw, w, h, false, order, true));
            const size_t stride = size_t(w) * 3;
            // Takes rows from both ends and the middle: flipped row 0 must be upright row 2159,
            // and row 1079 must be row 1080.
            for (int r : {0, 1, 2, 1079, 2158, 2159})
                QVERIFY(std::equal(flipped.begin() + long(size_t(r) * stride),
                                   flipped.begin() + long(size_t(r + 1) * stride),
                                   upright.begin() + long(size_t(h - 1 - r) * stride)));
        }
    }

    void uniformFrames()
    {
        for (int v : {0, 1, 128, 255})
            for (bool vector : {false, true}) {
                // Averaging equal values gives the value back, borders included. 255 would reveal
                // a sum cut to eight bits, as (255 + 255 + 1) >> 1 needs nine.
                const Bytes raw(size_t(260) * 8, uint8_t(v));
                const Bytes out = run(raw, 260, 8, vector, 1);
                QVERIFY2(std::all_of(out.begin(), out.end(), [v](uint8_t b) { return b == v; }),
                         qPrintable(QString::number(v)));
            }
    }

    // Order 1 swaps the first and third byte of each pixel and nothing else;
    // the top-right pixel's red is the sample at (1, W-2) alone; pairs are
    // averaged before the pair averages (1, 0 and 0, 0 give 1).
    void orderCornerAndRounding()
    {
        const int w = 68, h = 6;
        Bytes raw = randomRaw(w, h, 3);
        for (bool vector : {false, true}) {
            const Bytes a = run(raw, w, h, vector, 0), b = run(raw, w, h, vector, 1);
            for (size_t p = 0; p < a.size(); p += 3)
                QVERIFY(a[p] == b[p + 2] && a[p + 1] == b[p + 1] && a[p + 2] == b[p]);
            QCOMPARE(int(a[size_t(w - 1) * 3]), sample(raw, w, h, 1, w - 2));
        }
        Bytes zero(size_t(w) * h, 0);
        // Blue site (2, 9): below-left (3, 8) = 1, the other diagonals 0.
        zero[size_t(3) * w + 8 / 2] = 1;
        for (bool vector : {false, true}) {
            const Bytes out = run(zero, w, h, vector, 0);
            // The pairs give 1 and 0, and their average rounds up to 1. A single rounded division
            // of the sum, (1 + 2) >> 2, would give 0.
            QCOMPARE(int(out[(size_t(2) * w + 9) * 3]), 1);
        }
    }

    // Odd sizes and sizes below 4 write nothing.
    void sizesOutsideTheRule()
    {
        for (auto [w, h] : std::vector<std::pair<int, int>>{{3, 4}, {4, 3}, {2, 8}, {8, 2}, {69, 6}, {0, 0}}) {
            // Both buffers are larger than any listed size needs, so a conversion that ran after
            // all would stay inside them and show as changed bytes.
            const Bytes raw(size_t(80) * 10, 9);
            Bytes out(size_t(80) * 10 * 3, 0xCC);
            BayerToRgb24(raw.data(), out.data(), uint32_t(w), uint32_t(h), 1, 0);
            QVERIFY(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xCC; }));
        }
        // Null buffers with a valid size: getting past this call is the check.
        BayerToRgb24(nullptr, nullptr, 68, 4, 1, 0);
    }

    // The test tool converts files alike on both paths.
    void toolPaths()
    {
        QTemporaryDir dir;
        const int w = 1920, h = 1080;
        const Bytes raw = randomRaw(w, h, 11);
        QFile f(dir.filePath("rand.raw"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(raw.data()), qint64(raw.size()));
        f.close();
        auto tool = [&](const QString &vector, const QString &out) {
            QProcess p;
            p.start(BAYER2RGB24, {"--w", QString::number(w), "--h", QString::number(h), "--in", f.fileName(),
                                  "--out", dir.filePath(out), "--vector", vector, "--flipped", "1"});
            return p.waitForFinished(60000) && p.exitCode() == 0;
        };
        QVERIFY(tool("0", "s.rgb"));
        QVERIFY(tool("1", "v.rgb"));
        QFile s(dir.filePath("s.rgb")), v(dir.filePath("v.rgb"));
        QVERIFY(s.open(QIODevice::ReadOnly) && v.open(QIODevice::ReadOnly));
        const QByteArray sb = s.readAll();
        // Checked first, because the std::equal below reads as many bytes from sb as flipped
        // holds.
        QCOMPARE(sb.size(), w * h * 3);
        QVERIFY(sb == v.readAll());
        const Bytes flipped = run(raw, w, h, false, 0, true);
        QVERIFY(std::equal(flipped.begin(), flipped.end(), reinterpret_cast<const uint8_t *>(sb.constData())));
    }

    // OpenCV's bilinear Bayer conversion of the same mosaic, re-laid from
    // split rows, differs by at most 1 per interior byte.
    void peerOpenCv()
    {
        const QString python = TvTest::pythonWith(QStringLiteral("numpy, cv2"));
        if (python.isEmpty())
            QSKIP("python3 with numpy and cv2 is not installed");
        QTemporaryDir dir;
        const int w = 640, h = 480;
        const Bytes raw = randomRaw(w, h, 5);
        const Bytes ours = run(raw, w, h, true, 0);
        QFile r(dir.filePath("raw")), o(dir.filePath("ours"));
        QVERIFY(r.open(QIODevice::WriteOnly) && o.open(QIODevice::WriteOnly));
        r.write(reinterpret_cast<const char *>(raw.data()), qint64(raw.size()));
        o.write(reinterpret_cast<const char *>(ours.data()), qint64(ours.size()));
        // Closing writes out buffered bytes before Python opens the files.
        r.close();
        o.close();
        // Joins the split rows to a plain mosaic and picks the OpenCV code that yields red 50,
        // green 100 and blue 200 at a red site of the tile. The frames are compared as int, so
        // differences cannot wrap, and without two pixels at each border. Exit code 0 means a
        // difference of at most 1, 1 a larger one, and 3 that no code fitted.
        const QString script = QStringLiteral(R"(
import sys, numpy as np, cv2
w, h = %1, %2
split = np.fromfile(sys.argv[1], np.uint8).reshape(h, w)
plain = np.empty_like(split)
plain[:, 0::2] = split[:, :w // 2]
plain[:, 1::2] = split[:, w // 2:]
ours = np.fromfile(sys.argv[2], np.uint8).reshape(h, w, 3).astype(int)
# The code whose output puts green on (0, 0) and red on (1, 0) of a 2x2 tile.
tile = np.array([[100, 200], [50, 100]], np.uint8)
tile = np.tile(tile, (4, 4))
best = None
for name in ['COLOR_BayerBG2RGB', 'COLOR_BayerGB2RGB', 'COLOR_BayerRG2RGB', 'COLOR_BayerGR2RGB']:
    out = cv2.cvtColor(tile, getattr(cv2, name))
    if out[3, 2, 1] == 100 and out[3, 2, 0] == 50 and out[3, 2, 2] == 200:
        best = name
if best is None:
    print('no code'); sys.exit(3)
peer = cv2.cvtColor(plain, getattr(cv2, best)).astype(int)
d = np.abs(peer[2:-2, 2:-2] - ours[2:-2, 2:-2]).max()
print(best, d)
sys.exit(0 if d <= 1 else 1)
)").arg(w).arg(h);
        QProcess p;
        p.start(python, {"-c", script, r.fileName(), o.fileName()});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardOutput() + p.readAllStandardError());
    }
};

TV_TEST_MAIN(TestBayerRgb)
#include "tst_bayerrgb.moc"
