/*
 * Checks the pixel conversions on raw buffers: YUV groups to 24-bit colour, complementary mosaics
 * to primary ones, and cropping rows in place. Small hand-computed cases fix byte order, clamping
 * and size limits, while larger inputs are compared with an independent result: the scalar
 * routines, libyuv or a numpy script. Output buffers are prefilled where untouched bytes matter,
 * so a write beyond the expected end shows up. The vector test switches the process-wide processor
 * state and sets a default one again when it finishes.
 */
#include "fixtures.h"
#include "testkit.h"

#include "pixelconversions.h"
#include "pixelconversions_p.h"
#include "processstate.h"

#include <libyuv/convert_argb.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <random>
#include <vector>

using namespace orvikcam;

namespace {

using Convert = void (*)(const std::uint8_t *, std::uint8_t *, std::int32_t, std::int32_t);
using Bytes = std::vector<std::uint8_t>;

// The sequence of mt19937 is fixed by the C++ standard, so a given seed yields the same bytes on
// each platform and a failure can be reproduced.
Bytes randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    Bytes v(n);
    for (std::uint8_t &b : v)
        b = std::uint8_t(gen());
    return v;
}

} // namespace

Q_DECLARE_METATYPE(Convert)

class TestPixelConversions : public QObject
{
    Q_OBJECT

private slots:
    void yuvGroup_data()
    {
        // A group is four input bytes and becomes two pixels, six output bytes. The main form
        // reads A, Y0, B, Y1; the alt form reads B, A, Y1, Y0. High A drives the first output byte
        // to 255 and high B the third, so the bytes lie in the order R, G, B whatever the function
        // names suggest.
        QTest::addColumn<Convert>("convert");
        QTest::addColumn<Bytes>("group");
        QTest::addColumn<Bytes>("expected");
        const Convert main = YuvToBgr24, alt = YuvToBgr24Alt;
        QTest::newRow("grey luma 16") << main << Bytes{128, 16, 128, 16} << Bytes{0, 0, 0, 0, 0, 0};
        // These fit the usual video-range luma scale of 1.164 with truncation: (235 - 16) x 1.164
        // = 254.9 gives 254, while (255 - 16) x 1.164 = 278.2 is clamped to 255.
        QTest::newRow("grey luma 235 and 255") << main << Bytes{128, 235, 128, 255} << Bytes{254, 254, 254, 255, 255, 255};
        QTest::newRow("A: red chroma") << main << Bytes{255, 128, 128, 128} << Bytes{255, 27, 130, 255, 27, 130};
        QTest::newRow("B: blue chroma") << main << Bytes{128, 128, 255, 128} << Bytes{130, 81, 255, 130, 81, 255};
        QTest::newRow("alt: luma of byte 3 first") << alt << Bytes{128, 128, 16, 235} << Bytes{254, 254, 254, 0, 0, 0};
        QTest::newRow("alt: A is byte 1") << alt << Bytes{128, 255, 128, 128} << Bytes{255, 27, 130, 255, 27, 130};
        QTest::newRow("alt: B is byte 0") << alt << Bytes{255, 128, 128, 128} << Bytes{130, 81, 255, 130, 81, 255};
    }

    void yuvGroup()
    {
        QFETCH(Convert, convert);
        QFETCH(Bytes, group);
        QFETCH(Bytes, expected);
        Bytes out(6, 0x11);
        // Two pixels in one row make exactly one group.
        convert(group.data(), out.data(), 2, 1);
        QCOMPARE(out, expected);
    }

    // Sizes that give no positive 32-bit group count write nothing; an odd
    // pixel count leaves the last pixel alone.
    void yuvSizes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("written");
        // The bytes written are (width x height / 2) x 6, with the division rounding down: 3 x 1
        // gives one group and 6 bytes, 3 x 3 gives four groups and 24. Pairs run on across row
        // ends, so only the total pixel count matters, not an odd width.
        QTest::newRow("odd count") << 3 << 1 << 6;
        QTest::newRow("odd 3x3") << 3 << 3 << 24;
        QTest::newRow("one pixel") << 1 << 1 << 0;
        QTest::newRow("zero width") << 0 << 5 << 0;
        QTest::newRow("negative width") << -2 << 3 << 0;
        QTest::newRow("negative height") << 2 << -1 << 0;
        // The signs cancel in the product: 16 pixels, 8 groups, 48 bytes.
        QTest::newRow("both negative") << -4 << -4 << 48;
        // The product must not wrap: 65536 x 65537 cut to 32 bits would be 65536, a plausible size
        // that would run far past the buffers. Halving the full product gives more than 2^31
        // groups, so nothing is written. In the next row the count is exactly 2^31, one more than
        // an int32 can hold.
        QTest::newRow("product beyond 32 bits") << 65536 << 65537 << 0;
        QTest::newRow("count beyond i32") << 65536 << 65536 << 0;
    }

    void yuvSizes()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, written);
        // Neutral chroma with luma 128 converts to 130 in each channel, which differs from the
        // 0x11 fill, so a written byte can be told from an untouched one.
        const Bytes in(4096, 128);
        for (Convert convert : {Convert(YuvToBgr24), Convert(YuvToBgr24Alt)}) {
            Bytes out(4096, 0x11);
            convert(in.data(), out.data(), width, height);
            for (int i = 0; i < int(out.size()); ++i)
                QVERIFY2((out[i] != 0x11) == (i < written), qPrintable(QString::number(i)));
        }
    }

    // The vector paths give the table path's bytes for every (A, B, luma), on
    // group counts that leave tails to the narrower loops, and write nothing
    // beyond the last pixel.
    void vectorPathsEqualTables_data()
    {
        QTest::addColumn<int>("avx2");
        QTest::newRow("avx2") << 1;
        QTest::newRow("sse2") << 0;
    }

    void vectorPathsEqualTables()
    {
        QFETCH(int, avx2);
        orvikcam::ProcessStateOverride state;
        state.avx2 = avx2;
        orvikcam::overrideProcessState(state);
        // The override cannot switch on AVX2 where the processor lacks it; the state read back
        // then still says no, and the row is skipped.
        if (avx2 && !orvikcam::processState().avx2)
            QSKIP("the processor has no AVX2");
        // 2^24 groups hold each (A, B, luma) triple once. The input takes 64 MiB and each of the
        // two outputs about 96 MiB.
        constexpr std::size_t groups = 256 * 256 * 256;
        Bytes in(groups * 4);
        for (std::size_t g = 0; g < groups; ++g) {
            const std::uint8_t y = std::uint8_t(g), a = std::uint8_t(g >> 8), b = std::uint8_t(g >> 16);
            // 7 is odd, so y * 7 + 3 modulo 256 visits each byte value once. The second pixel of
            // the groups therefore covers all triples as well, in a different order from the
            // first.
            const std::uint8_t y1 = std::uint8_t(y * 7 + 3);
            in[g * 4 + 0] = a; // as A, Y0, B, Y1; the alt form reads them as B, A, Y1, Y0
            in[g * 4 + 1] = y;
            in[g * 4 + 2] = b;
            in[g * 4 + 3] = y1;
        }
        const struct {
            Convert convert, reference;
        } forms[] = {{YuvToBgr24, orvikcam::scalar::YuvToBgr24}, {YuvToBgr24Alt, orvikcam::scalar::YuvToBgr24Alt}};
        for (const auto &form : forms) {
            // The widths give 2^24, 13, 8, 5 and 1 groups, so short runs and leftovers are
            // exercised besides the long one. 27 is odd and leaves its last pixel unconverted.
            for (int width : {int(groups * 2), 2 * 13 + 1, 2 * 8, 2 * 4 + 2, 2}) {
                Bytes ours(groups * 6 + 16, 0x11), expected(groups * 6 + 16, 0x11);
                form.convert(in.data(), ours.data(), width, 1);
                form.reference(in.data(), expected.data(), width, 1);
                QVERIFY2(ours == expected, qPrintable(QString("width %1").arg(width)));
                // Looks at the byte right after the last pixel. Equality with the reference would
                // miss an overrun that both made alike. The 16 spare bytes keep this index valid
                // at the full width.
                QCOMPARE(int(ours[std::size_t(width / 2) * 6]), 0x11);
            }
        }
        // Replaces the override set above, which would otherwise stay in force for the tests that
        // follow.
        orvikcam::overrideProcessState(orvikcam::ProcessStateOverride{});
    }

    // libyuv's YUY2 conversion (Y0 U Y1 V, output B G R A) on the same data,
    // bytes permuted into its order. Our tables truncate each product toward
    // zero (three truncations in green) and libyuv rounds 6-bit coefficients,
    // so single bytes differ by up to 3; on average by less than half a level.
    void againstLibyuv_data()
    {
        QTest::addColumn<Convert>("convert");
        QTest::addColumn<QList<int>>("toYuy2"); // our byte index for each YUY2 byte
        // YUY2 wants Y0, U, Y1, V. In the main form these are our bytes 1, 2, 3 and 0, so B plays
        // the part of U and A that of V.
        QTest::newRow("A Y0 B Y1") << Convert(YuvToBgr24) << QList<int>{1, 2, 3, 0};
        QTest::newRow("B A Y1 Y0") << Convert(YuvToBgr24Alt) << QList<int>{3, 0, 2, 1};
    }

    void againstLibyuv()
    {
        QFETCH(Convert, convert);
        QFETCH(QList<int>, toYuy2);
        constexpr int w = 1920, h = 1080;
        const Bytes in = randomBytes(std::size_t(w) * h * 2, 56);
        Bytes yuy2(in.size());
        for (std::size_t g = 0; g < in.size(); g += 4)
            for (int k = 0; k < 4; ++k)
                yuy2[g + k] = in[g + toYuy2[k]];
        Bytes ours(std::size_t(w) * h * 3), argb(std::size_t(w) * h * 4);
        convert(in.data(), ours.data(), w, h);
        // The strides are in bytes: two per pixel for YUY2 and four for ARGB. libyuv returns 0 on
        // success.
        QCOMPARE(libyuv::YUY2ToARGB(yuy2.data(), w * 2, argb.data(), w * 4, w, h), 0);
        int worst[3] = {};
        long total = 0, threes = 0;
        for (std::size_t p = 0; p < std::size_t(w) * h; ++p)
            for (int c = 0; c < 3; ++c) { // ours R G B, libyuv B G R A
                // 2 - c turns our channel order into libyuv's: red is byte 0 here and byte 2
                // there.
                const int d = std::abs(int(ours[p * 3 + c]) - int(argb[p * 4 + 2 - c]));
                worst[c] = std::max(worst[c], d);
                total += d;
                threes += d >= 3;
            }
        const double bytes = 3.0 * w * h;
        const QString figures = QString("largest differences %1 %2 %3, mean %4, %5% at 3")
                                    .arg(worst[0]).arg(worst[1]).arg(worst[2])
                                    .arg(total / bytes).arg(100.0 * threes / bytes);
        // Printed on success too, so the margin to the limits can be seen in the log.
        qInfo("%s", qPrintable(figures));
        QVERIFY2(worst[0] <= 2 && worst[1] <= 3 && worst[2] <= 3, qPrintable(figures));
        // The frame has 1920 x 1080 x 3 = 6,220,800 bytes, so fewer than 62,208 of them may be off
        // by 3.
        QVERIFY2(total / bytes < 0.5 && threes / bytes < 0.01, qPrintable(figures));
    }

    void complementaryFlat_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("m");
        // m is twice the flat value, limited to the largest sample of the depth: 2 x 200 = 400
        // becomes 255, and 2 x 3000 = 6000 becomes 4095.
        QTest::newRow("8-bit 100") << 8 << 100 << 200;
        QTest::newRow("8-bit 200 clamps") << 8 << 200 << 255;
        QTest::newRow("12-bit 1000") << 12 << 1000 << 2000;
        QTest::newRow("12-bit 3000 clamps") << 12 << 3000 << 4095;
    }

    // g = o = v at the even/even and odd/odd sites, m elsewhere.
    void complementaryFlat()
    {
        QFETCH(int, depth);
        QFETCH(int, value);
        QFETCH(int, m);
        constexpr int w = 10, h = 9;
        // Both depths are widened into one int buffer, so a single loop can check them.
        std::vector<int> out(w * h);
        if (depth == 8) {
            const Bytes src(w * h, std::uint8_t(value));
            Bytes dst(w * h, 0);
            ComplementaryToPrimary8(src.data(), dst.data(), w, h);
            std::copy(dst.begin(), dst.end(), out.begin());
        } else {
            const std::vector<std::uint16_t> src(w * h, std::uint16_t(value));
            std::vector<std::uint16_t> dst(w * h, 0);
            ComplementaryToPrimary12(src.data(), dst.data(), w, h);
            std::copy(dst.begin(), dst.end(), out.begin());
        }
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j)
                QCOMPARE(out[i * w + j], (i & 1) == (j & 1) ? value : m);
    }

    // Columns alternating 0 and c[i]: which neighbour row gives X and which V
    // depends on the row modulo 4, and odd columns negate both.
    void complementaryRowPhase()
    {
        // Each row has its own value, so taking the wrong neighbour row changes the result. The
        // samples examined are in rows 2 and 3 and columns 2 and 3, inside the copied border, and
        // the expected values lie below 255, where clamping cannot hide a difference.
        constexpr int w = 6, h = 8;
        const int c[h] = {10, 20, 30, 40, 50, 60, 70, 80};
        Bytes src(w * h), dst(w * h, 0);
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j)
                src[i * w + j] = std::uint8_t(j & 1 ? c[i] : 0);
        ComplementaryToPrimary8(src.data(), dst.data(), w, h);
        QCOMPARE(int(dst[2 * w + 2]), 105); // g with (X, V) = (e, f)
        QCOMPARE(int(dst[3 * w + 2]), 30); // m with (X, V) = (f, e)
        QCOMPARE(int(dst[2 * w + 3]), 60); // m at an odd column
    }

    // Border columns and rows are copies, taken after the inner samples.
    void complementaryBorders()
    {
        constexpr int w = 13, h = 11;
        const Bytes src = randomBytes(w * h, 7);
        Bytes dst(w * h, 0);
        ComplementaryToPrimary8(src.data(), dst.data(), w, h);
        const auto at = [&](int i, int j) { return dst[i * w + j]; };
        for (int i = 0; i < h; ++i) {
            // Border samples come from two columns or rows away, not one, which keeps their parity
            // and so their place in the mosaic. A copy from the direct neighbour would swap the g
            // and m sites.
            QCOMPARE(at(i, 0), at(i, 2));
            QCOMPARE(at(i, w - 1), at(i, w - 3));
        }
        // With h = 11 the pairs are row 0 from 2, 1 from 3, 9 from 7 and 10 from 8.
        for (auto [to, from] : {std::pair{0, 2}, {1, 3}, {h - 2, h - 4}, {h - 1, h - 3}})
            for (int j = 0; j < w; ++j)
                QCOMPARE(at(to, j), at(from, j));
    }

    void cropRows_data()
    {
        QTest::addColumn<QList<int>>("geometry"); // W H w n x y b t
        QTest::newRow("whole frame with tail") << QList<int>{16, 9, 16, 9, 0, 0, 1, 40};
        QTest::newRow("overlapping window") << QList<int>{64, 48, 40, 30, 5, 3, 1, 24};
        QTest::newRow("window from the top-left") << QList<int>{64, 48, 63, 47, 0, 0, 1, 0};
        QTest::newRow("three bytes per pixel") << QList<int>{33, 20, 17, 11, 7, 4, 3, 99};
        QTest::newRow("16-bit samples, one row") << QList<int>{40, 30, 8, 1, 30, 29, 2, 7};
        // With n = 0 no image row is kept, so only the handling of the 13 tail bytes is left to
        // compare.
        QTest::newRow("no rows, tail only") << QList<int>{20, 10, 5, 0, 2, 2, 1, 13};
    }

    // Against a numpy slice of the same buffer.
    void cropRows()
    {
        QFETCH(QList<int>, geometry);
        const int W = geometry[0], H = geometry[1], w = geometry[2], n = geometry[3], x = geometry[4],
                  y = geometry[5], b = geometry[6], t = geometry[7];
        // Holds the full frame, the tail and 17 further bytes. The first case needs 16 x 9 + 40 +
        // 17 = 201 bytes.
        Bytes buffer = randomBytes(std::size_t(W) * H * b + std::max(t, 0) + 17, unsigned(W * H + n));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile in(dir.filePath("in"));
        QVERIFY(in.open(QIODevice::WriteOnly));
        // Saved before CropRows runs, because that call overwrites the buffer the reference has to
        // start from. Closing the file flushes it for the other process.
        in.write(reinterpret_cast<const char *>(buffer.data()), qint64(buffer.size()));
        in.close();
        const QString python = TvTest::pythonWith(QStringLiteral("numpy"));
        if (python.isEmpty())
            QSKIP("no python3 with numpy");
        QProcess py;
        QStringList args{CROP_REFERENCE, in.fileName(), dir.filePath("out")};
        // Passed in the column order W H w n x y b t, which the reference script has to read in
        // the same way.
        for (int v : geometry)
            args << QString::number(v);
        py.start(python, args);
        QVERIFY(py.waitForFinished(60000));
        QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
        QFile out(dir.filePath("out"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QByteArray expected = out.readAll();

        CropRows(buffer.data(), W, H, w, n, x, y, std::uint8_t(b), t);
        // Compares the whole buffer and not just the cropped window, so the bytes behind the
        // result must match the reference too.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer.data()), int(buffer.size())), expected);
    }
};

TV_TEST_MAIN(TestPixelConversions)
#include "tst_pixelconversions.moc"
