/*
 * Checks 8-bit colour mapping, from the parameter set to finished pixels. Parameters are turned
 * into one 256-entry lookup table per channel, and those tables are then applied, with hue,
 * saturation and gray conversion, to a single pixel, a run of packed pixels or a whole image.
 * Where a test has a partner ending in _data, Qt Test calls that partner first to fill rows and
 * then runs the test once for each row. No state is shared: each test builds its own parameters,
 * tables and buffers. Expected numbers are exact, so a change from truncation to rounding in the
 * mapping shows up as a failure.
 */
#include "testkit.h"

#include "colortransfer.h"
#include "fixtures.h"

#include <cmath>
#include <limits>

using ORVIK::UI::ColorParameters;
using ORVIK::UI::ColorTables;
using namespace ORVIK::UI::ColorTransfer;

// QTest::addColumn and QFETCH carry values through QVariant-like storage, which needs the type
// known to Qt's meta-type system.
Q_DECLARE_METATYPE(ColorParameters)

namespace {

// Used as the failure message of a channel check. The index is not checked, so c must be 0, 1 or
// 2, in the same order as the channels of the tables.
QByteArray channelName(int c)
{
    static const char *const kNames[3] = {"red", "green", "blue"};
    return kNames[c];
}

// A pixel for test rows. The members are int rather than unsigned char so that QCOMPARE works on
// and prints numbers, not characters; values must stay within 0 to 255 because the tests narrow
// them to bytes.
struct Rgb
{
    int r, g, b;
};

} // namespace
// The macro specialises a Qt template, so it has to stand at global scope, after the unnamed
// namespace has been closed.
Q_DECLARE_METATYPE(Rgb)

class TestColorTransfer : public QObject
{
    Q_OBJECT

private slots:
    void neutralParametersGiveIdentity()
    {
        const ColorParameters p;
        // Default parameters must set each identity flag, and the tables must agree with the flags
        // both with the levels step (true) and without it (false).
        QVERIFY(identityFlags(p).all());
        QVERIFY(buildTransferTables(p, ColorTables::identity(), true).isIdentity());
        QVERIFY(buildTransferTables(p, ColorTables::identity(), false).isIdentity());
    }

    // Entries of the display tables: one row per parameter set, channel and input.
    void tableEntries_data()
    {
        QTest::addColumn<ColorParameters>("params");
        // A pseudo type of -1 means that the row uses identity pseudo tables; values from 0 up are
        // handed to buildPseudoColorTables.
        QTest::addColumn<int>("pseudoType");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("input");
        QTest::addColumn<int>("expected");

        // Levels stretch the range from left to right over 0 to 255 and truncate: (125 - 50) /
        // (200 - 50) * 255 = 127.5, stored as 127. Inputs at or outside the two limits give 0 or
        // 255. The rows change channels because the default histogram channel applies levels to
        // all three.
        ColorParameters levels;
        levels.leftLevel = 50;
        levels.rightLevel = 200;
        QTest::newRow("levels 125") << levels << -1 << 0 << 125 << 127;
        QTest::newRow("levels 40") << levels << -1 << 1 << 40 << 0;
        QTest::newRow("levels 50") << levels << -1 << 2 << 50 << 0;
        QTest::newRow("levels 200") << levels << -1 << 0 << 200 << 255;
        QTest::newRow("levels 210") << levels << -1 << 1 << 210 << 255;
        ColorParameters gamma = levels;
        // The gamma is the exponent itself, not its reciprocal: 0.5 squared times 255 is 63.75,
        // stored as 63.
        gamma.levelGamma = 2.0;
        QTest::newRow("levels gamma 2") << gamma << -1 << 0 << 125 << 63;

        // right <= left never divides: every value is at or above right, or at or below left.
        ColorParameters equal;
        equal.leftLevel = 100;
        equal.rightLevel = 100;
        QTest::newRow("equal levels above") << equal << -1 << 0 << 100 << 255;
        QTest::newRow("equal levels below") << equal << -1 << 0 << 99 << 0;
        // With left 200 and right 50, an input of 150 satisfies both limits. The expected 255
        // fixes the order of the tests: the right limit is looked at before the left one.
        ColorParameters crossed;
        crossed.leftLevel = 200;
        crossed.rightLevel = 50;
        QTest::newRow("crossed levels high") << crossed << -1 << 0 << 150 << 255;
        QTest::newRow("crossed levels low") << crossed << -1 << 0 << 10 << 0;
        ColorParameters nanGamma = levels;
        // NaN passes through the power function, and converting NaN to an integer is undefined in
        // C++, so the mapping has to end in a defined 0.
        nanGamma.levelGamma = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("NaN gamma gives 0") << nanGamma << -1 << 0 << 125 << 0;

        ColorParameters bright;
        bright.brightness = 10;
        // The channel offset is added to the common brightness. Red gets 10 - 10 = 0 and stays as
        // it is, while green gets the full 10 and is held at 255, as 250 + 10 shows.
        bright.redOffset = -10;
        for (int i : {0, 100, 245, 250, 255}) {
            QTest::addRow("brightness red %d", i) << bright << -1 << 0 << i << i;
            QTest::addRow("brightness green %d", i) << bright << -1 << 1 << i << std::min(i + 10, 255);
        }

        ColorParameters contrast;
        contrast.contrast = 50;
        // Selecting the red histogram channel must not limit contrast: the rows below expect green
        // and blue to change or clamp just the same.
        contrast.histogramChannel = 1;
        QTest::newRow("contrast 50 green 255") << contrast << -1 << 1 << 255 << 255;
        QTest::newRow("contrast 50 blue 255") << contrast << -1 << 2 << 255 << 255;
        // Contrast turns around 127.5. For 50 the extra gain is 1 / (1 - 50/255) - 1 = 0.2439,
        // which would take 0 to about -31, so the result is held at 0.
        QTest::newRow("contrast 50 green 0") << contrast << -1 << 1 << 0 << 0;
        // 200 + 0.2439 * 72.5 = 217.68
        QTest::newRow("contrast 50 green 200") << contrast << -1 << 1 << 200 << 217;
        ColorParameters lower;
        // Negative contrast uses a plain linear factor, -51/255 = -0.2, instead of the reciprocal
        // used for positive values.
        lower.contrast = -51;
        // 200 - 51 * 72.5 / 255 = 185.5
        QTest::newRow("contrast -51 200") << lower << -1 << 0 << 200 << 185;
        // These values surround the point where 1 - k/255 becomes zero. At 254 the gain is 254, so
        // 100 falls to 0 and 160 rises to 255; 255 must give the same. At 300 the gain is about
        // -6.67, the slope is reversed, and the two results change places.
        for (int k : {254, 255, 300}) {
            ColorParameters steep;
            steep.contrast = float(k);
            QTest::addRow("contrast %d low", k) << steep << -1 << 0 << 100 << (k > 255 ? 255 : 0);
            QTest::addRow("contrast %d high", k) << steep << -1 << 0 << 160 << (k > 255 ? 0 : 255);
        }

        ColorParameters invert;
        invert.invert = true;
        QTest::newRow("invert") << invert << -1 << 2 << 30 << 225;

        ColorParameters pseudo;
        pseudo.pseudoColorActive = true;
        // Half of 255 is 127.5 and is expected as 128, so this pseudo table rounds up where the
        // levels step truncates.
        QTest::newRow("pseudo 4 green 254") << pseudo << 4 << 1 << 254 << 127;
        QTest::newRow("pseudo 4 green 255") << pseudo << 4 << 1 << 255 << 128;
        QTest::newRow("pseudo 4 red") << pseudo << 4 << 0 << 77 << 77;
        QTest::newRow("pseudo 4 blue") << pseudo << 4 << 2 << 77 << 0;
        QTest::newRow("pseudo 1 green") << pseudo << 1 << 1 << 200 << 0;
        QTest::newRow("pseudo 5 blue") << pseudo << 5 << 2 << 200 << 200;
        QTest::newRow("pseudo 6 red") << pseudo << 6 << 0 << 200 << 0;
        // Levels and pseudo colour work together: red still shows the levels result of 127, while
        // green is forced to 0 by the pseudo table.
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
        // Each row changes at least one parameter from neutral, so the flags must not report a
        // full identity even where the checked entry equals its input, as for red with brightness
        // 10 and offset -10.
        QVERIFY(!identityFlags(params).all());
    }

    void plainTablesSkipLevels()
    {
        // Levels are set here but switched off by the last argument. Only brightness may act: 125
        // + 5 = 130 and 40 + 5 = 45, whereas levels alone would turn these inputs into 127 and 0.
        ColorParameters p;
        p.leftLevel = 50;
        p.rightLevel = 200;
        p.brightness = 5;
        const ColorTables plain = buildTransferTables(p, ColorTables::identity(), false);
        QCOMPARE(int(plain.channel[0][125]), 130);
        QCOMPARE(int(plain.channel[1][40]), 45);
    }

    void levelsOnSelectedChannels_data()
    {
        QTest::addColumn<int>("histogramChannel");
        QTest::addColumn<QVector<bool>>("mapped");
        // Both 0 and 4 select all three channels, and 5 selects none. Input 125 tells the cases
        // apart, giving 127 where levels act and 125 where they do not.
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
        // One entry is moved away from identity so that a function which resets the tables before
        // refusing the type is caught too.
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
        QTest::newRow("hue 360 keeps red") << Rgb{255, 0, 0} << 360 << 0 << Rgb{255, 0, 0};
        QTest::newRow("hue 120 red to green") << Rgb{255, 0, 0} << 120 << 0 << Rgb{0, 255, 0};
        // Red has hue 0, so turning by -120 must come out as 240, which is blue.
        QTest::newRow("hue -120 wraps once") << Rgb{255, 0, 0} << -120 << 0 << Rgb{0, 0, 255};
        // Full desaturation gives the mean of the largest and smallest channel, not of all three:
        // (200 + 50) / 2 = 125, and (40 + 0) / 2 = 20 in the next row.
        QTest::newRow("saturation -255 to lightness") << Rgb{200, 100, 50} << 0 << -255
                                                      << Rgb{125, 125, 125};
        QTest::newRow("saturation -255 dark") << Rgb{10, 0, 40} << 0 << -255 << Rgb{20, 20, 20};
        // s = 65025 / 155 - 255 = 164; channels move by (x - 125) * 164 / 255 toward zero.
        QTest::newRow("saturation +100") << Rgb{200, 100, 50} << 0 << 100 << Rgb{248, 84, 2};
        // A gray pixel has equal channels and therefore no hue, and its saturation range is zero,
        // so neither step may tint it or divide by that range.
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
        adjustHueSaturation(r, g, b, hue, saturation);
        QCOMPARE(int(r), out.r);
        QCOMPARE(int(g), out.g);
        QCOMPARE(int(b), out.b);
    }

    void hueSaturationStaysInRange()
    {
        const int big = std::numeric_limits<int>::max();
        const int small = std::numeric_limits<int>::min();
        // The loop compares nothing; it passes by finishing. The limits of int are included
        // because adding to or negating them can overflow.
        for (int hue : {small, -361, -360, -181, -1, 1, 59, 180, 359, 360, 361, 1000, big})
            for (int sat : {small, -70000, -255, -100, 1, 100, 254, 255, 1000, big})
                for (int v = 0; v < 256; v += 15) {
                    // The three formulas give differing channels that run against each other. The
                    // mask keeps the third within a byte, for example 255 * 7 = 1785 becomes 249.
                    unsigned char r = uchar(v), g = uchar(255 - v), b = uchar((v * 7) & 255);
                    adjustHueSaturation(r, g, b, hue, sat); // no overflow, trap or division by 0
                }
        // Beyond one turn either way the pixel stays.
        unsigned char r = 200, g = 100, b = 50;
        adjustHueSaturation(r, g, b, 1000, 0);
        QCOMPARE(int(r) + int(g) + int(b), 350);
    }

    void grayWeighting_data()
    {
        QTest::addColumn<Rgb>("in");
        QTest::addColumn<int>("gray");
        QTest::newRow("red") << Rgb{255, 0, 0} << 76;
        QTest::newRow("green") << Rgb{0, 255, 0} << 149;
        QTest::newRow("blue") << Rgb{0, 0, 255} << 29;
        // The single colours add up to 76 + 149 + 29 = 254, yet white must give 255, so the
        // weighted parts cannot be truncated one by one before they are added.
        QTest::newRow("white") << Rgb{255, 255, 255} << 255;
        QTest::newRow("black") << Rgb{0, 0, 0} << 0;
    }

    void grayWeighting()
    {
        QFETCH(Rgb, in);
        QFETCH(int, gray);
        unsigned char r = uchar(in.r), g = uchar(in.g), b = uchar(in.b);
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
        // A width of 37 makes QImage pad its rows to four bytes in most of these formats: an
        // RGB888 row has 111 bytes of pixels and takes 112. Treating the source as one unbroken
        // run would shift each row after the first.
        const QImage source = TvTest::patternImage(QSize(37, 11), QImage::Format(format), 3);
        QByteArray out(37 * 11 * 3, '\x5a');
        QVERIFY(adjustImage(source, reinterpret_cast<uint8_t *>(out.data()),
                            ColorTables::identity(), 0, 0, false));
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x) {
                const QRgb p = source.pixel(x, y);
                // The output is packed without padding, so its row step is 37 * 3 bytes whatever
                // the source uses.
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
        // The buffer has room for a full 4 by 4 result, and its known filling shows whether a
        // refused image still caused a write.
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
        // Rows of 64 pixels take 192 bytes, a multiple of four, so there is no padding and the
        // image can be passed as one run of 512 pixels.
        const QImage source = TvTest::patternImage(QSize(64, 8));
        // The first pass runs without hue or gray conversion and the second with both; saturation
        // is 30 in each. The run must match the single-pixel function byte for byte in both cases.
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
};

TV_TEST_MAIN(TestColorTransfer)
#include "tst_colortransfer.moc"
