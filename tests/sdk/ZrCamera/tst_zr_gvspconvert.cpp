/*
 * Checks the payload converter in two ways. The vectors test runs short inputs with known results
 * through GvspConvertFrame, covering refusals and the bytes behind the output as well. The
 * vectorPathsMatchScalar test has no fixed results: it converts the same generated input with
 * GvspConvertFrame and GvspConvertFrameScalar and demands identical buffers. A mistake shared by
 * both would pass the second test, so the expected values of the first are what ties the results
 * down.
 */
#include "testkit.h"

#include "gvspconvert.h"

#include <vector>

// The payload conversion by mode and pixel format: one row per routine
// family and table entry form, with the output past what a routine writes
// checked untouched.

class TstZrGvspConvert : public QObject
{
    Q_OBJECT
private slots:
    void vectors_data();
    void vectors();
    void vectorPathsMatchScalar_data();
    void vectorPathsMatchScalar();
};

void TstZrGvspConvert::vectors_data()
{
    QTest::addColumn<uint>("mode");
    QTest::addColumn<uint>("format");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("capacity"); // -1: exactly the expected output
    QTest::addColumn<QByteArray>("expected"); // empty with refused
    // Marks rows where the conversion must return false and leave the whole output as it was.
    QTest::addColumn<bool>("refused");
    const auto hex = [](const char *text) { return QByteArray::fromHex(text); };
    // The container is read high byte first: 0x3FFC shifted right by two is 0x0FFF, stored low
    // byte first as FF0F.
    QTest::newRow("Mono14 mode 0") << 0u << 0x01100025u << hex("3FFC") << -1 << hex("FF0F") << false;
    QTest::newRow("Mono16 mode 0 swaps") << 0u << 0x01100007u << hex("1234") << -1 << hex("3412") << false;
    // 0x03FF shifted right by six is 0x000F. The ten bits are the top ones of the container, not
    // the bottom ones.
    QTest::newRow("Mono10 mode 0") << 0u << 0x01100003u << hex("03FF") << -1 << hex("0F00") << false;
    // The outer bytes hold the upper eight bits and the middle byte both low nibbles. AB with the
    // low nibble D gives 0x0ABD, and EF with the high nibble C gives 0x0EFC.
    QTest::newRow("Mono12Packed mode 0") << 0u << 0x010C0006u << hex("ABCDEF") << -1 << hex("BD0AFC0E") << false;
    // The same layout with two low bits per sample: AB shifted left by two plus 1 is 0x02AD, EF
    // shifted left by two plus 3 is 0x03BF.
    QTest::newRow("Mono10Packed mode 0") << 0u << 0x010C0004u << hex("AB31EF") << -1 << hex("AD02BF03") << false;
    // Bits are taken lowest first and a set bit becomes 80. 05 has bits 0 and 2 set, so output
    // bytes 0 and 2 are 80.
    QTest::newRow("Mono1p mode 0") << 0u << 0x01010037u << hex("05") << -1 << hex("8000800000000000") << false;
    QTest::newRow("Mono1p mode 1") << 1u << 0x01010037u << hex("05") << -1 << hex("8000800000000000") << false;
    // E4 is 11 10 01 00 in binary. Read from the low pair, the values 0 to 3 are moved to the top
    // of a byte: 00, 40, 80, C0.
    QTest::newRow("Mono2p mode 0") << 0u << 0x01020038u << hex("E4") << -1 << hex("004080C0") << false;
    QTest::newRow("Mono4p mode 0") << 0u << 0x01040039u << hex("2F") << -1 << hex("F020") << false;
    QTest::newRow("BayerRG8 mode 0 copies, odd n") << 0u << 0x01080009u << hex("010203") << -1 << hex("010203")
                                                   << false;
    // 1FF8 is 0xF81F low byte first: five red bits set, no green, five blue bits set. The fields
    // move to the top of their bytes and the free low bits stay zero, so full red is F8 and not
    // FF.
    QTest::newRow("RGB565 mode 2") << 2u << 0x02100035u << hex("1FF8") << -1 << hex("F800F8") << false;
    QTest::newRow("BGR565 mode 2 low first") << 2u << 0x02100036u << hex("E007") << -1 << hex("00FC00") << false;
    QTest::newRow("RGB565 mode 0") << 0u << 0x02100035u << hex("1F00") << -1 << hex("0000F8") << false;
    QTest::newRow("YUV422 mode 3") << 3u << 0x0210001Fu << hex("10203040") << -1 << hex("102030104030") << false;
    QTest::newRow("YUV 4:2:2 Y first mode 3") << 3u << 0x02100032u << hex("10203040") << -1 << hex("201040203040")
                                             << false;
    QTest::newRow("YUV411 mode 3") << 3u << 0x020C001Eu << hex("112233445566") << -1
                                   << hex("112244113344115544116644") << false;
    QTest::newRow("YCbCr 4:2:2 chroma first mode 4") << 4u << 0x02100043u << hex("10203040") << -1
                                                     << hex("102030104030") << false;
    QTest::newRow("BayerRG16 mode 1") << 1u << 0x0110002Fu << hex("12345678") << -1 << hex("1256") << false;
    // Just the outer bytes are kept, and the middle byte with the low nibbles is dropped.
    QTest::newRow("Mono12Packed mode 1") << 1u << 0x010C0006u << hex("ABCDEF") << -1 << hex("ABEF") << false;
    QTest::newRow("BGR8 mode 2 swaps") << 2u << 0x02180015u << hex("010203") << -1 << hex("030201") << false;
    QTest::newRow("RGBA8 mode 2 drops alpha") << 2u << 0x02200016u << hex("01020304") << -1 << hex("010203")
                                              << false;
    QTest::newRow("BGRA8 mode 2") << 2u << 0x02200017u << hex("01020304") << -1 << hex("030201") << false;
    QTest::newRow("RGB10V1 mode 2") << 2u << 0x0220001Cu << hex("01020304") << -1 << hex("040302") << false;
    // Byte 0 holds the low bit pairs and the later bytes the upper eight bits, last byte first. 1B
    // has the pairs 3, 2, 1 from the bottom, so 04 gives 4*4+3 = 0x13, 03 gives 0x0E and 02 gives
    // 0x09.
    QTest::newRow("RGB10V1 mode 0") << 0u << 0x0220001Cu << hex("1B020304") << -1 << hex("13000E000900") << false;
    // One 32-bit word, low byte first, with ten bits per channel from the bottom: 0x00000FFF
    // splits into 0x3FF, 0x003 and 0.
    QTest::newRow("RGB10V2 mode 0") << 0u << 0x0220001Du << hex("FF0F0000") << -1 << hex("FF0303000000") << false;
    QTest::newRow("RGB10V2 mode 2") << 2u << 0x0220001Du << hex("FF0F0000") << -1 << hex("FF0000") << false;
    QTest::newRow("RGB8Planar mode 2") << 2u << 0x02180021u << hex("010203040506") << -1 << hex("010305020406")
                                       << false;
    QTest::newRow("RGB12 mode 2") << 2u << 0x0230001Au << hex("F00F") << -1 << hex("FF") << false;
    QTest::newRow("BGR10 mode 2 reversed") << 2u << 0x02300019u << hex("040008000C00") << -1 << hex("030201")
                                           << false;
    QTest::newRow("RGB16Planar mode 2") << 2u << 0x02300024u << hex("0011002200330044") << 9
                                        << hex("112233") << false;
    QTest::newRow("trailing partial group unwritten") << 0u << 0x010C0006u << hex("ABCDEF12") << 6
                                                      << hex("BD0AFC0E") << false;
    QTest::newRow("Mono8 mode 3: none") << 3u << 0x01080001u << hex("01") << 4 << QByteArray() << true;
    QTest::newRow("unknown mode 6") << 6u << 0x01080001u << hex("01") << 4 << QByteArray() << true;
    QTest::newRow("unknown format") << 0u << 0x01080003u << hex("01") << 4 << QByteArray() << true;
    // Two 12-bit samples need four bytes. The capacity of 3 also sets this row apart from the
    // other refusals in the size check of vectors().
    QTest::newRow("one byte too little") << 0u << 0x010C0006u << hex("ABCDEF") << 3 << QByteArray() << true;
    QTest::newRow("mode 5 copies any format") << 5u << 0x12345678u << hex("0102") << -1 << hex("0102") << false;
}

void TstZrGvspConvert::vectors()
{
    QFETCH(uint, mode);
    QFETCH(uint, format);
    QFETCH(QByteArray, input);
    QFETCH(int, capacity);
    QFETCH(QByteArray, expected);
    QFETCH(bool, refused);
    const int room = capacity < 0 ? expected.size() : capacity;
    // Four bytes more than the converter is told about, so a write past its capacity changes an
    // EE.
    QByteArray out(room + 4, '\xEE');
    const bool ok = GvspConvertFrame(mode, format, reinterpret_cast<const std::uint8_t *>(input.constData()),
                                     std::uint32_t(input.size()), reinterpret_cast<std::uint8_t *>(out.data()),
                                     std::uint32_t(room));
    QCOMPARE(ok, !refused);
    // After a refusal the whole buffer must still be EE. Otherwise EE is expected from the end of
    // the known output on, including spare capacity.
    QByteArray want = refused ? QByteArray() : expected;
    want += QByteArray(out.size() - want.size(), '\xEE');
    QCOMPARE(out.toHex(), want.toHex());
    std::size_t bytes = 0;
    // Refused rows with a capacity of 4 stand for mode and format pairs that have no conversion,
    // so the size query fails too. With any other capacity the refusal means too little room, and
    // the size is still reported. New refused rows must keep to this.
    QCOMPARE(GvspConvertedSize(mode, format, std::uint32_t(input.size()), &bytes), !(refused && room == 4));
}

// The vector paths against the scalar kernels on seeded data: odd sizes,
// an unaligned output, and an output large enough to be streamed.
void TstZrGvspConvert::vectorPathsMatchScalar_data()
{
    QTest::addColumn<uint>("mode");
    QTest::addColumn<uint>("format");
    QTest::addColumn<uint>("n");
    QTest::addColumn<int>("outputOffset");
    struct Pair {
        const char *name;
        uint mode, format;
    };
    for (const Pair &p : {Pair{"BGR8 mode 2", 2, 0x02180015}, Pair{"Mono12Packed mode 0", 0, 0x010C0006},
                          Pair{"BayerRG12Packed mode 0", 0, 0x010C002B}, Pair{"Mono1p mode 1", 1, 0x01010037},
                          Pair{"Mono2p mode 0", 0, 0x01020038}, Pair{"Mono4p mode 0", 0, 0x01040039}})
        for (const uint n : {1u, 17u, 1001u, (3u << 20) + 7u})
            for (const int offset : {0, 1})
                QTest::newRow(qPrintable(QString("%1, n %2, offset %3").arg(p.name).arg(n).arg(offset)))
                    << p.mode << p.format << n << offset;
}

void TstZrGvspConvert::vectorPathsMatchScalar()
{
    QFETCH(uint, mode);
    QFETCH(uint, format);
    QFETCH(uint, n);
    QFETCH(int, outputOffset);
    std::vector<std::uint8_t> input(n);
    std::uint32_t x = 12345;
    for (std::uint8_t &b : input) {
        x = x * 1103515245u + 12345u;
        // The bits come from the middle of the state because the lowest bits of such a generator
        // repeat after short cycles. The fixed seed gives the same input on each run.
        b = std::uint8_t(x >> 16);
    }
    std::size_t bytes = 0;
    QVERIFY(GvspConvertedSize(mode, format, n, &bytes));
    // The 32 spare bytes take up the offset of 1 and leave 31 behind the output as a guard.
    std::vector<std::uint8_t> fast(bytes + 32, 0xEE), reference(bytes + 32, 0xEE);
    QVERIFY(GvspConvertFrame(mode, format, input.data(), n, fast.data() + outputOffset, std::uint32_t(bytes)));
    QVERIFY(GvspConvertFrameScalar(mode, format, input.data(), n, reference.data() + outputOffset,
                                   std::uint32_t(bytes)));
    // Compares the whole buffers, so a stray write before or behind the output on one side fails
    // as well.
    QVERIFY(fast == reference);
}

QTEST_APPLESS_MAIN(TstZrGvspConvert)
#include "tst_zr_gvspconvert.moc"
