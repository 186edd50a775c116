/*
 * Feeds hand-made byte groups to the two unpackers and compares the returned byte count and each
 * 16-bit pixel; a table drives the group cases, and a separate test unpacks a small frame.
 */
#include "testkit.h"

#include "gigeunpack.h"

#include <vector>

// Packed 10- and 12-bit mono pixels to 16-bit little-endian ones.

class TstGigeControlUnpack : public QObject
{
    Q_OBJECT

private slots:
    void groups_data();
    void groups();
    void wholeFrameAndItsBound();
};

void TstGigeControlUnpack::groups_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QByteArray>("packed");
    QTest::addColumn<QList<int>>("pixels");
    // The middle byte holds the low bits of both pixels, low nibble first: 0x12 << 4 | 0x4 =
    // 0x0124, then 0x56 << 4 | 0x3 = 0x0563.
    QTest::newRow("12-bit 12 34 56") << 12 << QByteArray("\x12\x34\x56", 3) << QList<int>{0x0124, 0x0563};
    // Here each nibble gives two bits: 0xFF << 2 | 3 = 0x03FF, 0x80 << 2 | 1 = 0x0201.
    QTest::newRow("10-bit FF 13 80") << 10 << QByteArray("\xFF\x13\x80", 3) << QList<int>{0x03FF, 0x0201};
    // The explicit length keeps the zero bytes, which would otherwise end the string.
    QTest::newRow("12-bit extremes") << 12 << QByteArray("\xFF\xFF\xFF\x00\x00\x00", 6)
                                     << QList<int>{0x0FFF, 0x0FFF, 0, 0};
    QTest::newRow("10-bit high nibble bits beyond 2 ignored") << 10 << QByteArray("\x00\xCC\x00", 3)
                                                              << QList<int>{0x0000, 0x0000};
    QTest::newRow("partial group ignored") << 12 << QByteArray("\x12\x34\x56\x78\x9A", 5) << QList<int>{0x0124, 0x0563};
    QTest::newRow("two bytes: nothing") << 12 << QByteArray("\x12\x34", 2) << QList<int>{};
}

void TstGigeControlUnpack::groups()
{
    QFETCH(int, bits);
    QFETCH(QByteArray, packed);
    QFETCH(QList<int>, pixels);
    // The 0xEE filler past the expected output reveals a write beyond it.
    std::vector<std::uint8_t> out(4 * GigeControl::packedGroups(std::size_t(packed.size())) + 4, 0xEE);
    const auto *in = reinterpret_cast<const std::uint8_t *>(packed.constData());
    const std::size_t n = bits == 12 ? GigeControl::UnpackMono12Packed(in, std::size_t(packed.size()), out.data())
                                     : GigeControl::UnpackMono10Packed(in, std::size_t(packed.size()), out.data());
    // The count is in bytes, two per pixel; checking it first keeps out[n] below on the first
    // filler byte.
    QCOMPARE(n, std::size_t(2 * pixels.size()));
    for (int i = 0; i < pixels.size(); ++i)
        QCOMPARE(int(out[std::size_t(2 * i)] | out[std::size_t(2 * i + 1)] << 8), pixels[i]);
    QCOMPARE(out[n], std::uint8_t(0xEE));
}

void TstGigeControlUnpack::wholeFrameAndItsBound()
{
    // A 4 x 2 frame: 12 packed bytes in, 16 bytes out.
    const std::vector<std::uint8_t> packed = {0x12, 0x34, 0x56, 0x12, 0x34, 0x56, 0x12, 0x34, 0x56, 0x12, 0x34, 0x56};
    // Exactly sized, with no spare bytes behind the last pixel.
    std::vector<std::uint8_t> out(2 * 4 * 2);
    QCOMPARE(GigeControl::UnpackMono12Packed(packed.data(), packed.size(), out.data()), std::size_t(16));
    QCOMPARE(int(out[14] | out[15] << 8), 0x0563);
}

QTEST_APPLESS_MAIN(TstGigeControlUnpack)
#include "tst_gigecontrol_unpack.moc"
