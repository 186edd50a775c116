/*
 * Checks the tone curve tables that CalcToneCurveLut builds from contrast, brightness, gamma and
 * an optional user curve, in byte and 16-bit form. The lut16() and lut8() helpers prefill a table
 * with a marker value, run the builder and return the whole table, including one spare entry at
 * the end. The tests then compare single entries or whole tables, and some also check that the
 * entry just past the used range still holds its marker.
 */
#include "testkit.h"

#include "kernels.h"

#include <cstdint>
#include <vector>

namespace {

constexpr std::uint16_t kGuard = 0xBEEF;

// Builds with one spare entry past 2^bits that must stay untouched.
std::vector<std::uint16_t> lut16(int bits, int contrast, int brightness, int gamma,
                                 const std::uint16_t *curve = nullptr)
{
    // The size follows the bit depth: 12 bits give 4096 entries and the spare one at index 4096.
    std::vector<std::uint16_t> t((std::size_t(1) << bits) + 1, kGuard);
    orvikcam::CalcToneCurveLut(t.data(), std::uint8_t(bits), contrast, brightness, gamma, curve);
    return t;
}

// The table has 257 entries whatever the depth, as a depth above 8 is treated as 8. At 6 bits the
// first untouched entry is therefore 64, not 256.
std::vector<std::uint8_t> lut8(int bits, int contrast, int brightness, int gamma, const std::uint8_t *curve = nullptr)
{
    std::vector<std::uint8_t> t(257, 0x5A);
    orvikcam::CalcToneCurveLut(t.data(), std::uint8_t(bits), contrast, brightness, gamma, curve);
    return t;
}

} // namespace

class TstToneCurve : public QObject
{
    Q_OBJECT

private slots:
    void neutralIsIdentity_data();
    void neutralIsIdentity();
    void pinnedEntries_data();
    void pinnedEntries();
    void brightnessUpSaturatesUpperHalf();
    void curveAfterGamma();
    void curveAboveMaximumIsClamped();
    void bitDepthOutsideRangeHasNoNegativeShift();
};

void TstToneCurve::neutralIsIdentity_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<int>("bits");
    QTest::newRow("8-bit table, 8") << false << 8;
    QTest::newRow("8-bit table, 6") << false << 6;
    QTest::newRow("16-bit table, 12") << true << 12;
    QTest::newRow("16-bit table, 16") << true << 16;
}

// Neutral means contrast 0, brightness 0, gamma 100 and no curve; each entry must then equal its
// index.
void TstToneCurve::neutralIsIdentity()
{
    QFETCH(bool, wide);
    QFETCH(int, bits);
    const std::size_t n = std::size_t(1) << bits;
    if (wide) {
        const auto t = lut16(bits, 0, 0, 100);
        for (std::size_t i = 0; i < n; ++i)
            QCOMPARE(std::size_t(t[i]), i);
        QCOMPARE(t[n], kGuard);
    } else {
        const auto t = lut8(bits, 0, 0, 100);
        for (std::size_t i = 0; i < n; ++i)
            QCOMPARE(std::size_t(t[i]), i);
        QCOMPARE(int(t[n]), 0x5A);
    }
}

void TstToneCurve::pinnedEntries_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("contrast");
    QTest::addColumn<int>("brightness");
    QTest::addColumn<int>("gamma");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("value");
    QTest::newRow("contrast 100: C[0]") << false << 8 << 100 << 0 << 100 << 0 << 0;
    QTest::newRow("contrast 100: C[255]") << false << 8 << 100 << 0 << 100 << 255 << 205;
    // At the same depth the 16-bit table must agree with the byte table, hence 205 as in the row
    // above.
    QTest::newRow("contrast 100 16-bit table at 8") << true << 8 << 100 << 0 << 100 << 255 << 205;
    QTest::newRow("brightness -64: B[255]") << false << 8 << 0 << -64 << 100 << 255 << 127;
    QTest::newRow("brightness 64: i = 64") << false << 8 << 0 << 64 << 100 << 64 << 128;
    QTest::newRow("gamma 20 keeps 0") << false << 8 << 0 << 0 << 20 << 0 << 0;
    QTest::newRow("gamma 20 keeps tmax") << false << 8 << 0 << 0 << 20 << 255 << 255;
    QTest::newRow("gamma 180 keeps 0 at 12") << true << 12 << 0 << 0 << 180 << 0 << 0;
    QTest::newRow("gamma 180 keeps tmax at 12") << true << 12 << 0 << 0 << 180 << 4095 << 4095;
    QTest::newRow("contrast -100 at 0 (d = 50.19)") << false << 8 << -100 << 0 << 100 << 0 << 50;
}

void TstToneCurve::pinnedEntries()
{
    QFETCH(bool, wide);
    QFETCH(int, bits);
    QFETCH(int, contrast);
    QFETCH(int, brightness);
    QFETCH(int, gamma);
    QFETCH(int, index);
    QFETCH(int, value);
    if (wide)
        QCOMPARE(int(lut16(bits, contrast, brightness, gamma)[index]), value);
    else
        QCOMPARE(int(lut8(bits, contrast, brightness, gamma)[index]), value);
}

// At this brightness entry 64 is pinned at 128, about double. Entry 128 would thus pass the
// maximum and is cut to 255, while entry 100 must still lie below it.
void TstToneCurve::brightnessUpSaturatesUpperHalf()
{
    const auto t = lut8(8, 0, 64, 100);
    for (int i = 128; i < 256; ++i)
        QCOMPARE(int(t[i]), 255);
    QVERIFY(t[100] < 255);
}

void TstToneCurve::curveAfterGamma()
{
    std::vector<std::uint16_t> identity(4096);
    for (int i = 0; i < 4096; ++i)
        identity[i] = std::uint16_t(i);
    // An identity curve must change nothing, even with the other three settings away from neutral.
    // The comparison includes the spare entry.
    QVERIFY(lut16(12, 30, -20, 150, identity.data()) == lut16(12, 30, -20, 150));

    std::vector<std::uint8_t> invert(256);
    for (int i = 0; i < 256; ++i)
        invert[i] = std::uint8_t(255 - i);
    // The inverted curve proves the order. Applied last, it gives 255 - plain[i]; applied before
    // the gamma it would give plain[255 - i], which differs because gamma 60 is not linear.
    const auto plain = lut8(8, 0, 0, 60);
    const auto curved = lut8(8, 0, 0, 60, invert.data());
    for (int i = 0; i < 256; ++i)
        QCOMPARE(int(curved[i]), 255 - plain[i]);
}

void TstToneCurve::curveAboveMaximumIsClamped()
{
    // Curve entries may exceed what the depth can hold: 65535 must come out as 4095 at 12 bits,
    // and 255 as 63 at 6 bits.
    std::vector<std::uint16_t> curve(4096, 65535);
    const auto t = lut16(12, 0, 0, 100, curve.data());
    for (int i = 0; i < 4096; ++i)
        QCOMPARE(int(t[i]), 4095);
    std::vector<std::uint8_t> curve6(64, 255);
    const auto t6 = lut8(6, 0, 0, 100, curve6.data());
    for (int i = 0; i < 64; ++i)
        QCOMPARE(int(t6[i]), 63);
}

void TstToneCurve::bitDepthOutsideRangeHasNoNegativeShift()
{
    // 9 bits on the byte table is 8 bits; 0 is 1 bit (two entries).
    const auto t9 = lut8(9, 0, 0, 100);
    for (int i = 0; i < 256; ++i)
        QCOMPARE(int(t9[i]), i);
    QCOMPARE(int(t9[256]), 0x5A);
    const auto t0 = lut8(0, 0, 0, 100);
    QCOMPARE(int(t0[0]), 0);
    QCOMPARE(int(t0[1]), 1);
    QCOMPARE(int(t0[2]), 0x5A);
    // Brightness far outside its stored range stays inside 0 .. tmax.
    const auto dark = lut8(8, 0, -200, 100);
    for (int i = 0; i < 256; ++i)
        QCOMPARE(int(dark[i]), 0);
    const auto bright = lut8(8, 0, 200, 100);
    // b = 400 turns the factor negative: every entry clamps to 0.
    for (int i = 0; i < 256; ++i)
        QCOMPARE(int(bright[i]), 0);
}

TV_TEST_MAIN(TstToneCurve)
#include "tst_tonecurve.moc"
