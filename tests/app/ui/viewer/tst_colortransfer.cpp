/*
 * Checks the colour transfer functions in two ways. Rows with values worked out by hand pin down
 * the lookup tables, the hue and saturation step, the gray weighting and the reading of image
 * formats. The vector tests then compare adjustRgb24 or adjustImage byte for byte with the scalar
 * code, which serves as the reference, and skip on processors without a vector step. Test pixels
 * and random tables come from a seeded generator, so a failure repeats with the same input. In the
 * data-driven tests a function ending in _data supplies the rows that its partner fetches by
 * column name.
 */
#include "testkit.h"

#include "colortransfer.h"
#include "fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using ORVIK::UI::ColorParameters;
using ORVIK::UI::ColorTables;
using namespace ORVIK::UI::ColorTransfer;
namespace ColorTransfer = ORVIK::UI::ColorTransfer;

// Lets Qt Test store the type in a data column. The macro specialises a Qt template and so has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(ColorParameters)

namespace {

// Expects 0 to 2, the channel order of the tables. The QByteArray converts to the plain C string
// that QVERIFY2 takes as its message.
QByteArray channelName(int c)
{
    static const char *const kNames[3] = {"red", "green", "blue"};
    return kNames[c];
}

struct Rgb
{
    // Plain ints, so that rows can be written as numbers and compared without character output.
    int r, g, b;
};

// Deterministic pixels that favour what the step branches on: ties between
// channels, gray and nearly gray pixels, extremes.
void fillTestPixels(uint8_t *bytes, size_t pixels, uint32_t seed)
{
    // Unsigned arithmetic wraps modulo 2^32 by definition, so a seed gives the same pixels on each
    // platform.
    uint32_t state = seed * 2654435761u + 12345u;
    const auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are dropped before
        // callers take remainders or single bits.
        return state >> 8;
    };
    for (size_t i = 0; i < pixels; ++i) {
        int c[3] = {int(next() & 255), int(next() & 255), int(next() & 255)};
        // Five of the eight outcomes shape the pixel; 5, 6 and 7 leave the three random channels
        // as drawn.
        switch (next() % 8) {
        case 0:
            c[1] = c[0];
            break;
        case 1:
            c[2] = c[next() & 1];
            break;
        case 2:
            c[1] = c[2] = c[0];
            break;
        case 3:
            // The first pass changes c[0] itself, so the other two build on the new red. Red 100
            // with draws 1, 2 and 0 becomes 101, 103, 101: the channels never lie more than 2
            // apart.
            for (int &v : c)
                v = std::min(255, c[0] + int(next() % 3));
            break;
        case 4:
            // Per channel, about half become 255, a quarter 0, and a quarter keep their value.
            for (int &v : c)
                v = (next() & 1) ? 255 : ((next() & 1) ? 0 : v);
            break;
        default:
            break;
        }
        for (int k = 0; k < 3; ++k)
            bytes[3 * i + k] = uint8_t(c[k]);
    }
}

ColorTables randomTables(uint32_t seed)
{
    ColorTables t;
    // 256 pixels of 3 bytes are the 768 entries of the three tables, filled as one run. The
    // entries follow no order and differ between channels, so a lookup in the wrong table or at
    // the wrong index shows.
    fillTestPixels(&t.channel[0][0], 256, seed);
    return t;
}

// The first pixel where got and want differ, for the failure message; empty if none.
QByteArray firstDifference(const uint8_t *in, const uint8_t *got, const uint8_t *want,
                           size_t pixels)
{
    // Compares whole pixels, so the message can show the input together with both results; want is
    // labelled scalar because the callers pass the scalar result there.
    for (size_t i = 0; i < pixels; ++i)
        if (std::memcmp(got + 3 * i, want + 3 * i, 3) != 0)
            return QString::asprintf("pixel %zu (%d, %d, %d): (%d, %d, %d), scalar (%d, %d, %d)", i,
                                     in[3 * i], in[3 * i + 1], in[3 * i + 2], got[3 * i],
                                     got[3 * i + 1], got[3 * i + 2], want[3 * i], want[3 * i + 1],
                                     want[3 * i + 2])
                .toLatin1();
    return QByteArray();
}

// adjustRgb24 (vector step where the processor has one) against the scalar step.
QByteArray compareSteps(const std::vector<uint8_t> &in, const ColorTables &tables, int hue,
                        int saturation, bool gray)
{
    // The input has to hold whole pixels; a remainder of one or two bytes would not be processed.
    const size_t pixels = in.size() / 3;
    std::vector<uint8_t> got(in.size()), want(in.size());
    ColorTransfer::adjustRgb24(in.data(), got.data(), pixels, tables, hue, saturation, gray);
    ColorTransfer::adjustRgb24Scalar(in.data(), want.data(), pixels, tables, hue, saturation, gray);
    const QByteArray difference = firstDifference(in.data(), got.data(), want.data(), pixels);
    if (difference.isEmpty())
        return difference;
    // The parameters go in front of the pixel, so one failure line is enough to repeat the case.
    return QString::asprintf("hue %d, saturation %d, gray %d: ", hue, saturation, int(gray))
               .toLatin1()
        + difference;
}

} // namespace
// Stands after the unnamed namespace because the specialisation must be at global scope, yet
// before the first test that uses Rgb as a column.
Q_DECLARE_METATYPE(Rgb)

class TestColorTransfer : public QObject
{
    Q_OBJECT

private slots:
    void neutralParametersGiveIdentity()
    {
        const ColorParameters p;
        // Default parameters must count as neutral throughout, and the tables must be the identity
        // both with and without the levels step.
        QVERIFY(identityFlags(p).all());
        QVERIFY(buildTransferTables(p, ColorTables::identity(), true).isIdentity());
        QVERIFY(buildTransferTables(p, ColorTables::identity(), false).isIdentity());
    }

    // Entries of the display tables: one row per parameter set, channel and input.
    void tableEntries_data()
    {
        QTest::addColumn<ColorParameters>("params");
        // -1 stands for no pseudo colour, in which case tableEntries passes identity tables.
        QTest::addColumn<int>("pseudoType");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("input");
        QTest::addColumn<int>("expected");

        // Levels stretch 50..200 to 0..255 and cut the fraction: (125 - 50) * 255 / 150 = 127.5
        // gives 127. Inputs at or outside the two ends give 0 or 255.
        ColorParameters levels;
        levels.leftLevel = 50;
        levels.rightLevel = 200;
        QTest::newRow("levels 125") << levels << -1 << 0 << 125 << 127;
        QTest::newRow("levels 40") << levels << -1 << 1 << 40 << 0;
        QTest::newRow("levels 50") << levels << -1 << 2 << 50 << 0;
        QTest::newRow("levels 200") << levels << -1 << 0 << 200 << 255;
        QTest::newRow("levels 210") << levels << -1 << 1 << 210 << 255;
        ColorParameters gamma = levels;
        // The gamma is an exponent on the stretched value: 0.5 squared times 255 is 63.75, stored
        // as 63.
        gamma.levelGamma = 2.0;
        QTest::newRow("levels gamma 2") << gamma << -1 << 0 << 125 << 63;

        // right <= left never divides: every value is at or above right, or at or below left.
        ColorParameters equal;
        equal.leftLevel = 100;
        equal.rightLevel = 100;
        QTest::newRow("equal levels above") << equal << -1 << 0 << 100 << 255;
        QTest::newRow("equal levels below") << equal << -1 << 0 << 99 << 0;
        // With the ends crossed, 150 is both above right and below left. The expected 255 fixes
        // the order of the tests: right is checked first.
        ColorParameters crossed;
        crossed.leftLevel = 200;
        crossed.rightLevel = 50;
        QTest::newRow("crossed levels high") << crossed << -1 << 0 << 150 << 255;
        QTest::newRow("crossed levels low") << crossed << -1 << 0 << 10 << 0;
        // 125 lies between the levels, where gamma applies. Converting NaN to an integer is
        // undefined in C++, so the fixed result 0 has to be produced deliberately.
        ColorParameters nanGamma = levels;
        nanGamma.levelGamma = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("NaN gamma gives 0") << nanGamma << -1 << 0 << 125 << 0;

        // The red offset of -10 cancels the brightness of 10, so red stays as it is while green
        // rises by 10 and stops at 255, as for 250.
        ColorParameters bright;
        bright.brightness = 10;
        bright.redOffset = -10;
        for (int i : {0, 100, 245, 250, 255}) {
            QTest::addRow("brightness red %d", i) << bright << -1 << 0 << i << i;
            QTest::addRow("brightness green %d", i) << bright << -1 << 1 << i << std::min(i + 10, 255);
        }

        // Contrast moves values away from 127.5 by the factor 50 / (255 - 50) = 0.2439 of their
        // distance; 0 and 255 would leave the range and are clamped. Histogram channel 1 confines
        // levels to red, but green still gets the contrast.
        ColorParameters contrast;
        contrast.contrast = 50;
        contrast.histogramChannel = 1;
        QTest::newRow("contrast 50 green 255") << contrast << -1 << 1 << 255 << 255;
        QTest::newRow("contrast 50 blue 255") << contrast << -1 << 2 << 255 << 255;
        QTest::newRow("contrast 50 green 0") << contrast << -1 << 1 << 0 << 0;
        // 200 + 0.2439 * 72.5 = 217.68
        QTest::newRow("contrast 50 green 200") << contrast << -1 << 1 << 200 << 217;
        // Negative contrast uses a plain share of 255 instead, here 51 / 255 = 0.2, which pulls
        // values toward 127.5.
        ColorParameters lower;
        lower.contrast = -51;
        // 200 - 51 * 72.5 / 255 = 185.5
        QTest::newRow("contrast -51 200") << lower << -1 << 0 << 200 << 185;
        // The divisor 255 - k is 1, 0 and -45 here. At 255 the result must still be a hard step
        // despite the zero. At 300 the factor is -6.67 and the order flips: 100 goes to about 283,
        // clamped to 255, and 160 to about -57, clamped to 0.
        for (int k : {254, 255, 300}) {
            ColorParameters steep;
            steep.contrast = float(k);
            QTest::addRow("contrast %d low", k) << steep << -1 << 0 << 100 << (k > 255 ? 255 : 0);
            QTest::addRow("contrast %d high", k) << steep << -1 << 0 << 160 << (k > 255 ? 0 : 255);
        }

        ColorParameters invert;
        invert.invert = true;
        QTest::newRow("invert") << invert << -1 << 2 << 30 << 225;

        // Type 4 keeps red, halves green and clears blue. The half of 255 is rounded up to 128
        // here, unlike the levels rows, where 127.5 becomes 127.
        ColorParameters pseudo;
        pseudo.pseudoColorActive = true;
        QTest::newRow("pseudo 4 green 254") << pseudo << 4 << 1 << 254 << 127;
        QTest::newRow("pseudo 4 green 255") << pseudo << 4 << 1 << 255 << 128;
        QTest::newRow("pseudo 4 red") << pseudo << 4 << 0 << 77 << 77;
        QTest::newRow("pseudo 4 blue") << pseudo << 4 << 2 << 77 << 0;
        QTest::newRow("pseudo 1 green") << pseudo << 1 << 1 << 200 << 0;
        QTest::newRow("pseudo 5 blue") << pseudo << 5 << 2 << 200 << 200;
        QTest::newRow("pseudo 6 red") << pseudo << 6 << 0 << 200 << 0;
        // Both steps act on one value: levels turn 125 into 127, then type 1 passes it on in red
        // and gives 0 in green.
        ColorParameters pseudoLevels = levels;
        pseudoLevels.pseudoColorActive = true;
        QTest::newRow("pseudo 1 with levels red") << pseudoLevels << 1 << 0 << 125 << 127;
        QTest::newRow("pseudo 1 with levels green") << pseudoLevels << 1 << 1 << 125 << 0;
    }

    void tableEntries()
    {
        QFETCH(ColorParameters, params);
        QFETCH(int, pseudoType);
        QFETCH(int, channel);
        QFETCH(int, input);
        QFETCH(int, expected);
        ColorTables pseudo = ColorTables::identity();
        if (pseudoType >= 0)
            QVERIFY(buildPseudoColorTables(pseudoType, &pseudo));
        const ColorTables tables = buildTransferTables(params, pseudo, true);
        QCOMPARE(int(tables.channel[channel][input]), expected);
        // Each row sets something other than the defaults, so the parameters must not be reported
        // as fully neutral.
        QVERIFY(!identityFlags(params).all());
    }

    void plainTablesSkipLevels()
    {
        ColorParameters p;
        p.leftLevel = 50;
        p.rightLevel = 200;
        p.brightness = 5;
        // The last argument false leaves levels out while brightness stays: 125 + 5 = 130 and 40 +
        // 5 = 45. With levels, 40 would have dropped to 0 first.
        const ColorTables plain = buildTransferTables(p, ColorTables::identity(), false);
        QCOMPARE(int(plain.channel[0][125]), 130);
        QCOMPARE(int(plain.channel[1][40]), 45);
    }

    void levelsOnSelectedChannels_data()
    {
        // 0 and 4 both select all the channels, 1 to 3 a single one, and 5 none.
        QTest::addColumn<int>("histogramChannel");
        QTest::addColumn<QVector<bool>>("mapped");
        QTest::newRow("0 all") << 0 << QVector<bool>{true, true, true};
        QTest::newRow("1 red") << 1 << QVector<bool>{true, false, false};
        QTest::newRow("2 green") << 2 << QVector<bool>{false, true, false};
        QTest::newRow("3 blue") << 3 << QVector<bool>{false, false, true};
        QTest::newRow("4 all") << 4 << QVector<bool>{true, true, true};
        QTest::newRow("5 none") << 5 << QVector<bool>{false, false, false};
    }

    void levelsOnSelectedChannels()
    {
        QFETCH(int, histogramChannel);
        QFETCH(QVector<bool>, mapped);
        ColorParameters p;
        p.leftLevel = 50;
        p.rightLevel = 200;
        p.histogramChannel = histogramChannel;
        const ColorTables t = buildTransferTables(p, ColorTables::identity(), true);
        // A mapped channel turns 125 into 127 and an unmapped one keeps it, so one input tells the
        // two apart.
        for (int c = 0; c < 3; ++c)
            QVERIFY2(int(t.channel[c][125]) == (mapped[c] ? 127 : 125), channelName(c));
    }

    void unknownPseudoTypeLeavesTables_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("7") << 7;
        QTest::newRow("-1") << -1;
        QTest::newRow("99") << 99;
    }

    void unknownPseudoTypeLeavesTables()
    {
        QFETCH(int, type);
        ColorTables t = ColorTables::identity();
        // The odd entry makes the tables differ from the identity, so a refused type that reset
        // them would be noticed as well.
        t.channel[1][3] = 42;
        const ColorTables before = t;
        QVERIFY(!buildPseudoColorTables(type, &t));
        QVERIFY(t == before);
    }

    // One pixel through the hue and saturation step; expected values by hand.
    void hueSaturation_data()
    {
        QTest::addColumn<Rgb>("in");
        QTest::addColumn<int>("hue");
        QTest::addColumn<int>("saturation");
        QTest::addColumn<Rgb>("out");
        // Hue is an angle in degrees: red at 0, green at 120, blue at 240. -120 is brought into
        // range as 240, so red turns blue.
        QTest::newRow("hue 360 keeps red") << Rgb{255, 0, 0} << 360 << 0 << Rgb{255, 0, 0};
        QTest::newRow("hue 120 red to green") << Rgb{255, 0, 0} << 120 << 0 << Rgb{0, 255, 0};
        QTest::newRow("hue -120 wraps once") << Rgb{255, 0, 0} << -120 << 0 << Rgb{0, 0, 255};
        // Full desaturation gives the mean of the largest and smallest channel: (200 + 50) / 2 =
        // 125, and (40 + 0) / 2 = 20 for the dark pixel.
        QTest::newRow("saturation -255 to lightness") << Rgb{200, 100, 50} << 0 << -255
                                                      << Rgb{125, 125, 125};
        QTest::newRow("saturation -255 dark") << Rgb{10, 0, 40} << 0 << -255 << Rgb{20, 20, 20};
        // s = 65025 / 155 - 255 = 164; channels move by (x - 125) * 164 / 255 toward zero.
        QTest::newRow("saturation +100") << Rgb{200, 100, 50} << 0 << 100 << Rgb{248, 84, 2};
        // With equal channels there is no hue to turn and no distance from the lightness to scale,
        // so the pixel stays even when both values are set.
        QTest::newRow("gray pixel, hue") << Rgb{128, 128, 128} << 90 << 0 << Rgb{128, 128, 128};
        QTest::newRow("gray pixel, both") << Rgb{7, 7, 7} << -45 << 200 << Rgb{7, 7, 7};
        QTest::newRow("nothing to do") << Rgb{1, 2, 3} << 0 << 0 << Rgb{1, 2, 3};
    }

    void hueSaturation()
    {
        QFETCH(Rgb, in);
        QFETCH(int, hue);
        QFETCH(int, saturation);
        QFETCH(Rgb, out);
        unsigned char r = uchar(in.r), g = uchar(in.g), b = uchar(in.b);
        // Works in place through references, so the expected input in the row stays untouched.
        adjustHueSaturation(r, g, b, hue, saturation);
        QCOMPARE(int(r), out.r);
        QCOMPARE(int(g), out.g);
        QCOMPARE(int(b), out.b);
    }

    void hueSaturationStaysInRange()
    {
        // The integer limits are included because negating the smallest int, or adding to the
        // largest, would overflow.
        const int big = std::numeric_limits<int>::max();
        const int small = std::numeric_limits<int>::min();
        for (int hue : {small, -361, -360, -181, -1, 1, 59, 180, 359, 360, 361, 1000, big})
            for (int sat : {small, -70000, -255, -100, 1, 100, 254, 255, 1000, big})
                for (int v = 0; v < 256; v += 15) {
                    // The loop compares nothing; it passes by completing. v runs from 0 to 255 in
                    // steps of 15, with green falling as red rises, so the order of the channels
                    // changes along the way.
                    unsigned char r = uchar(v), g = uchar(255 - v), b = uchar((v * 7) & 255);
                    adjustHueSaturation(r, g, b, hue, sat); // no overflow, trap or division by 0
                }
        // Beyond one turn either way the pixel stays.
        unsigned char r = 200, g = 100, b = 50;
        adjustHueSaturation(r, g, b, 1000, 0);
        // 350 is the sum of the unchanged 200, 100 and 50.
        QCOMPARE(int(r) + int(g) + int(b), 350);
    }

    void grayWeighting_data()
    {
        // The weights are 0.299, 0.587 and 0.114 with the fraction cut: 76.2, 149.7 and 29.1. The
        // three results add up to 254 while white must give 255, so the weighted parts are summed
        // before the cut.
        QTest::addColumn<Rgb>("in");
        QTest::addColumn<int>("gray");
        QTest::newRow("red") << Rgb{255, 0, 0} << 76;
        QTest::newRow("green") << Rgb{0, 255, 0} << 149;
        QTest::newRow("blue") << Rgb{0, 0, 255} << 29;
        QTest::newRow("white") << Rgb{255, 255, 255} << 255;
        QTest::newRow("black") << Rgb{0, 0, 0} << 0;
    }

    void grayWeighting()
    {
        QFETCH(Rgb, in);
        QFETCH(int, gray);
        unsigned char r = uchar(in.r), g = uchar(in.g), b = uchar(in.b);
        // Identity tables and zero hue and saturation leave the gray step as the sole change.
        adjustPixel(r, g, b, ColorTables::identity(), 0, 0, true);
        QCOMPARE(int(r), gray);
        QCOMPARE(int(g), gray);
        QCOMPARE(int(b), gray);
    }

    // Sources are read by their own format, as QImage::pixel reads them.
    void imageReadByFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("RGB888") << int(QImage::Format_RGB888);
        QTest::newRow("RGBA8888") << int(QImage::Format_RGBA8888);
        QTest::newRow("Grayscale8") << int(QImage::Format_Grayscale8);
        QTest::newRow("Grayscale16") << int(QImage::Format_Grayscale16);
    }

    void imageReadByFormat()
    {
        QFETCH(int, format);
        const QImage source = TvTest::patternImage(QSize(37, 11), QImage::Format(format), 3);
        // The output is packed without line padding. Lines of 37 RGB pixels take 111 bytes, which
        // QImage pads to 112, so code that confused the two layouts would drift by a byte a line.
        QByteArray out(37 * 11 * 3, '\x5a');
        QVERIFY(adjustImage(source, reinterpret_cast<uint8_t *>(out.data()),
                            ColorTables::identity(), 0, 0, false));
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x) {
                // pixel() converts each format to 8-bit channels and so serves as the independent
                // reference.
                const QRgb p = source.pixel(x, y);
                const uchar *d = reinterpret_cast<const uchar *>(out.constData()) + (y * 37 + x) * 3;
                QCOMPARE(int(d[0]), qRed(p));
                QCOMPARE(int(d[1]), qGreen(p));
                QCOMPARE(int(d[2]), qBlue(p));
            }
    }

    void imageOfOtherFormatRefused_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::newRow("null") << QImage();
        QTest::newRow("RGB32") << QImage(4, 4, QImage::Format_RGB32);
        QTest::newRow("RGBA64") << QImage(4, 4, QImage::Format_RGBA64);
    }

    void imageOfOtherFormatRefused()
    {
        QFETCH(QImage, image);
        // A refusal must return false and also leave the caller's buffer as it was, hence the
        // known fill and the copy.
        QByteArray out(4 * 4 * 3, '\x11');
        const QByteArray before = out;
        QVERIFY(!adjustImage(image, reinterpret_cast<uint8_t *>(out.data()), ColorTables::identity(),
                             0, 0, false));
        QCOMPARE(out, before);
    }

    void rowPassMatchesPixelStep()
    {
        ColorParameters p;
        p.brightness = 12;
        p.leftLevel = 20;
        p.rightLevel = 230;
        const ColorTables t = buildTransferTables(p, ColorTables::identity(), true);
        // 64 pixels of 3 bytes make 192-byte lines, a multiple of four, so there is no padding and
        // the image can be passed as one run of 512 pixels.
        const QImage source = TvTest::patternImage(QSize(64, 8));
        // Covers two combinations: hue 0 without gray, and hue 40 with gray, both with saturation
        // 30.
        for (int hue : {0, 40}) {
            QByteArray out(64 * 8 * 3, 0);
            adjustRgb24(source.constBits(), reinterpret_cast<uint8_t *>(out.data()), 64 * 8, t, hue,
                        30, hue != 0);
            for (int i = 0; i < 64 * 8; ++i) {
                unsigned char r = source.constBits()[3 * i], g = source.constBits()[3 * i + 1],
                              b = source.constBits()[3 * i + 2];
                adjustPixel(r, g, b, t, hue, 30, hue != 0);
                QCOMPARE(uchar(out[3 * i]), r);
                QCOMPARE(uchar(out[3 * i + 1]), g);
                QCOMPARE(uchar(out[3 * i + 2]), b);
            }
        }
    }

    // The vector step against the scalar one, for every hue and saturation the
    // viewer's controls give (-360..360, -256..256); 37 pixels are two vector
    // blocks and a scalar tail.
    void vectorStepEveryParameter()
    {
        if (!hasVectorStep())
            QSKIP("this processor has no vector step (AVX2)");
        const ColorTables identity = ColorTables::identity();
        std::vector<uint8_t> in(37 * 3);
        // The seed advances with each pair, so the 721 * 513 = 369873 combinations do not all see
        // the same 37 pixels.
        uint32_t seed = 1;
        for (int hue = -360; hue <= 360; ++hue)
            for (int saturation = -256; saturation <= 256; ++saturation) {
                fillTestPixels(in.data(), 37, seed++);
                const QByteArray difference = compareSteps(in, identity, hue, saturation, false);
                QVERIFY2(difference.isEmpty(), difference.constData());
            }
    }

    // Every 24-bit colour through both steps.
    void vectorStepEveryColour_data()
    {
        QTest::addColumn<int>("hue");
        QTest::addColumn<int>("saturation");
        QTest::addColumn<bool>("gray");
        QTest::addColumn<bool>("tables");
        QTest::newRow("hue 30, saturation 40") << 30 << 40 << false << false;
        QTest::newRow("hue -360, saturation -256") << -360 << -256 << false << false;
        QTest::newRow("hue 360, saturation 256") << 360 << 256 << false << false;
        QTest::newRow("hue 1, saturation 255") << 1 << 255 << false << false;
        QTest::newRow("hue -1, saturation -1") << -1 << -1 << false << false;
        QTest::newRow("hue 0, saturation 127") << 0 << 127 << false << false;
        QTest::newRow("hue 180, saturation 128, gray") << 180 << 128 << true << false;
        // The last two rows use random tables, so that the lookup in front of the colour steps is
        // compared too.
        QTest::newRow("hue -200, saturation 0, tables") << -200 << 0 << false << true;
        QTest::newRow("gray only, tables") << 0 << 0 << true << true;
    }

    void vectorStepEveryColour()
    {
        if (!hasVectorStep())
            QSKIP("this processor has no vector step (AVX2)");
        QFETCH(int, hue);
        QFETCH(int, saturation);
        QFETCH(bool, gray);
        QFETCH(bool, tables);
        const ColorTables t = tables ? randomTables(7) : ColorTables::identity();
        // One red value at a time keeps the buffer at 65536 pixels, where all 16777216 colours at
        // once would need about 50 MB.
        std::vector<uint8_t> in(65536 * 3);
        for (int red = 0; red < 256; ++red) {
            for (int i = 0; i < 65536; ++i) {
                in[3 * i] = uint8_t(red);
                // The index carries the other two channels: 4660, or 0x1234, gives green 0x12 and
                // blue 0x34.
                in[3 * i + 1] = uint8_t(i >> 8);
                in[3 * i + 2] = uint8_t(i);
            }
            const QByteArray difference = compareSteps(in, t, hue, saturation, gray);
            QVERIFY2(difference.isEmpty(), difference.constData());
        }
    }

    // Parameters beyond the controls' range: large turns leave pixels, large
    // factors clamp; the vector step must agree on all of them.
    void vectorStepBeyondControlRange()
    {
        if (!hasVectorStep())
            QSKIP("this processor has no vector step (AVX2)");
        const int big = std::numeric_limits<int>::max();
        const int small = std::numeric_limits<int>::min();
        // 4099 is 256 blocks of 16 pixels and a tail of 3, so both paths run.
        std::vector<uint8_t> in(4099 * 3);
        fillTestPixels(in.data(), 4099, 99);
        const ColorTables identity = ColorTables::identity();
        // The hues sit on and next to whole turns, and the saturations on both sides of 255 * 255
        // = 65025, where a different handling of limits in the two steps would show. The integer
        // extremes test for overflow.
        for (int hue : {small, -100000, -1001, -1000, -721, -720, -661, -660, -361, 0, 361, 720,
                        721, 780, 781, 1000, 1001, big})
            for (int saturation : {small, -65026, -65025, -65024, -257, 0, 257, 65025, big}) {
                const QByteArray difference = compareSteps(in, identity, hue, saturation, false);
                QVERIFY2(difference.isEmpty(), difference.constData());
            }
    }

    // Images of every readable format, odd widths, single pixels and padded
    // lines, against the one-pixel scalar step on QImage::pixel.
    void vectorStepImageShapes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("padding"); // extra bytes a line, RGB888 only
        QTest::addColumn<int>("hue");
        QTest::addColumn<int>("saturation");
        QTest::addColumn<bool>("gray");
        QTest::addColumn<bool>("tables");
        // Widths 15, 16 and 17 lie just below, at and just above one vector block.
        const int rgb = int(QImage::Format_RGB888);
        QTest::newRow("1x1") << QSize(1, 1) << rgb << 0 << 45 << -30 << false << false;
        QTest::newRow("1x1 tables gray") << QSize(1, 1) << rgb << 0 << 45 << 30 << true << true;
        QTest::newRow("15x1") << QSize(15, 1) << rgb << 0 << 100 << 20 << false << false;
        QTest::newRow("16x1") << QSize(16, 1) << rgb << 0 << 100 << 20 << false << true;
        QTest::newRow("17x3") << QSize(17, 3) << rgb << 0 << -100 << 200 << false << false;
        QTest::newRow("31x7 padded") << QSize(31, 7) << rgb << 29 << 270 << -200 << false << true;
        // 13 * 3 + 1 = 40 bytes a line, the multiple of four that QImage would choose itself.
        QTest::newRow("13x5 aligned lines") << QSize(13, 5) << rgb << 1 << 5 << 5 << true << false;
        QTest::newRow("257x3 tables") << QSize(257, 3) << rgb << 0 << 359 << 256 << false << true;
        QTest::newRow("1041x2 tables padded") << QSize(1041, 2) << rgb << 7 << -359 << -256
                                              << true << true;
        QTest::newRow("33x4 RGBA8888") << QSize(33, 4) << int(QImage::Format_RGBA8888) << 0 << 60
                                       << 60 << false << true;
        QTest::newRow("35x2 Grayscale8") << QSize(35, 2) << int(QImage::Format_Grayscale8) << 0
                                         << 60 << 60 << false << true;
        QTest::newRow("19x3 Grayscale16") << QSize(19, 3) << int(QImage::Format_Grayscale16) << 0
                                          << -60 << 100 << true << true;
    }

    void vectorStepImageShapes()
    {
        if (!hasVectorStep())
            QSKIP("this processor has no vector step (AVX2)");
        QFETCH(QSize, size);
        QFETCH(int, format);
        QFETCH(int, padding);
        QFETCH(int, hue);
        QFETCH(int, saturation);
        QFETCH(bool, gray);
        QFETCH(bool, tables);
        const ColorTables t = tables ? randomTables(3) : ColorTables::identity();
        QImage source;
        std::vector<uint8_t> storage;
        if (format == QImage::Format_RGB888) {
            // QImage wraps this storage without copying it, so the vector must not be resized
            // while source is in use. The pattern runs through the padding bytes as well, which
            // makes reading them as pixels visible.
            const int line = size.width() * 3 + padding;
            storage.resize(size_t(line) * size_t(size.height()));
            fillTestPixels(storage.data(), storage.size() / 3, 5);
            source = QImage(storage.data(), size.width(), size.height(), line, QImage::Format_RGB888);
            QCOMPARE(source.bytesPerLine(), line);
        } else {
            source = QImage(size, QImage::Format(format));
            // A new QImage is uninitialised, so whole lines are filled, each with its own seed.
            // The division by 3 still covers all pixel bytes: a 19-pixel Grayscale16 line has 40
            // bytes, of which 39 are filled and 38 hold pixels.
            for (int y = 0; y < size.height(); ++y)
                fillTestPixels(source.scanLine(y), size_t(source.bytesPerLine()) / 3, 11 + y);
        }
        const size_t pixels = size_t(size.width()) * size_t(size.height());
        // One extra byte behind the last pixel keeps its 0x5a unless a wide store runs past the
        // end of the output.
        std::vector<uint8_t> out(pixels * 3 + 1, 0x5a);
        QVERIFY(adjustImage(source, out.data(), t, hue, saturation, gray));
        QCOMPARE(int(out[pixels * 3]), 0x5a);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const QRgb p = source.pixel(x, y);
                unsigned char r = uchar(qRed(p)), g = uchar(qGreen(p)), b = uchar(qBlue(p));
                // The reference takes the single-pixel path on the colour QImage reports, so
                // format reading, line steps and the vector step are checked together.
                adjustPixel(r, g, b, t, hue, saturation, gray);
                const uint8_t *d = out.data() + (size_t(y) * size_t(size.width()) + size_t(x)) * 3;
                QVERIFY2(d[0] == r && d[1] == g && d[2] == b,
                         qPrintable(QString::asprintf("pixel %d, %d", x, y)));
            }
    }

    void vectorStepInPlace()
    {
        if (!hasVectorStep())
            QSKIP("this processor has no vector step (AVX2)");
        const ColorTables t = randomTables(21);
        // One pixel is tail alone, 16 are exactly one block, and 2053 are 128 blocks with a tail
        // of 5.
        for (size_t pixels : {size_t(1), size_t(16), size_t(2053)}) {
            std::vector<uint8_t> in(pixels * 3);
            fillTestPixels(in.data(), pixels, 17);
            std::vector<uint8_t> want(in.size()), inPlace = in;
            // The reference is computed from the separate original, because the in-place call
            // overwrites its source as it goes; pixels must be read before their place is written.
            adjustRgb24Scalar(in.data(), want.data(), pixels, t, 77, 77, false);
            adjustRgb24(inPlace.data(), inPlace.data(), pixels, t, 77, 77, false);
            const QByteArray difference = firstDifference(in.data(), inPlace.data(), want.data(), pixels);
            QVERIFY2(difference.isEmpty(), difference.constData());
        }
    }
};

// The moc output included below is needed because the Q_OBJECT class is defined in this source
// file.
TV_TEST_MAIN(TestColorTransfer)
#include "tst_colortransfer.moc"
