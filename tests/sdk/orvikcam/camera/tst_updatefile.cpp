// The update file on its own: the header rules, the model and hardware
// checks, MD5 against RFC 1321, the scramble and the file checks before any
// camera is opened.

#include "update_file.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstring>

using namespace orvikcam;

namespace {

// Two lower-case digits a byte, high half first, so 0x0c becomes "0c" and the text compares
// directly with the published digests.
std::string hex(const std::uint8_t *d, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

// A short write counts as failure. An empty vector succeeds and leaves an empty file, which
// badFiles relies on; f is closed on return, so the file can be read right afterwards.
bool writeFile(const QString &path, const std::vector<std::uint8_t> &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

} // namespace

class TestUpdateFile : public QObject
{
    Q_OBJECT

private slots:
    void header_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qulonglong>("payload");
        QTest::addColumn<bool>("accepted");
        // How many MODEL, FIRMWARE and FPGA lines were taken before the reading ended. In these
        // rows a header is accepted when the count reaches two.
        QTest::addColumn<uint>("count");

        // Header block plus image area. Offsets in the header count from the end of the block, so
        // an image may reach up to 10000 here.
        const qulonglong big = 1024 + 10000;
        QTest::newRow("MODEL alone") << QByteArray("MODEL *\n") << big << false << 1u;
        QTest::newRow("MODEL + FIRMWARE") << QByteArray("MODEL *\nFIRMWARE 1.2.3 0 5000") << big << true << 2u;
        // 9000 + 2000 = 11000 runs past the 10000 image bytes. The bad line ends the reading, but
        // MODEL and FPGA have been counted by then, so the header stands.
        QTest::newRow("MODEL, FPGA, bad FIRMWARE")
            << QByteArray("MODEL A\nFPGA 1.2 0 100\nFIRMWARE 1.2.3 9000 2000\n") << big << true << 2u;
        // The same three lines in another order: the reading ends at the first one, nothing is
        // counted and the header is refused.
        QTest::newRow("bad FIRMWARE first")
            << QByteArray("FIRMWARE 1.2.3 9000 2000\nMODEL A\nFPGA 1.2 0 100\n") << big << false << 0u;
        QTest::newRow("image ends at the payload's end")
            << QByteArray("MODEL A\nFIRMWARE 1.2.3.4 0 10000") << big << true << 2u;
        // The sum must not be taken in 32 bits: 4294967295 + 4294967295 + 1024 would wrap to 1022,
        // which looks as if it lay inside the payload.
        QTest::newRow("offset + length past 32 bits")
            << QByteArray("MODEL A\nFIRMWARE 1.2.3 4294967295 4294967295") << big << false << 1u;
        // Keys may be in lower case, and a colon or a tab separates fields as a space does.
        QTest::newRow("colons and tabs") << QByteArray("model:A\tB\nfirmware:1.2.3:0:10") << big << true << 2u;
        // The colon and the space each separate, so an empty field stands before the version and
        // the line no longer has three values.
        QTest::newRow("two separators: FIRMWARE with four fields")
            << QByteArray("MODEL A\nFIRMWARE: 1.2.3 0 10") << big << false << 1u;
        // The last field is "10\r", which is not a number. The MODEL line is still counted, as its
        // name may hold the stray character.
        QTest::newRow("carriage return stays in the line")
            << QByteArray("MODEL A\r\nFIRMWARE 1.2.3 0 10\r\n") << big << false << 1u;
        QTest::newRow("MODEL without a name ends the reading")
            << QByteArray("MODEL\nFIRMWARE 1.2.3 0 10\nFPGA 1.2 0 10") << big << false << 0u;
        QTest::newRow("one line with two counts is not enough")
            << QByteArray("MODEL A") << big << false << 1u;
        // Unknown keys neither count nor end the reading, unlike a known key with bad values.
        QTest::newRow("unknown keys ignored")
            << QByteArray("DATE 2023\nMODEL A\nNOTE x y z\nFPGA 1.2 0 10") << big << true << 2u;
        // An FPGA version has two parts, while the rows above take three or four for FIRMWARE.
        QTest::newRow("FPGA version of three parts") << QByteArray("MODEL A\nFPGA 1.2.3 0 10") << big << false << 1u;
        QTest::newRow("signed length") << QByteArray("MODEL A\nFPGA 1.2 0 -10") << big << false << 1u;
        // HARDWARE is never counted, but a bad one ends the reading just as a bad image line does.
        QTest::newRow("HARDWARE that does not parse")
            << QByteArray("HARDWARE x 2.5\nMODEL A\nFPGA 1.2 0 10") << big << false << 0u;
    }
    void header()
    {
        QFETCH(QByteArray, text);
        QFETCH(qulonglong, payload);
        QFETCH(bool, accepted);
        QFETCH(uint, count);
        UpdateInfo info;
        QCOMPARE(ParseUpdateHeader(info, text.constData(), payload), accepted);
        // Checked for refused headers too, as it shows how far the reading got.
        QCOMPARE(info.count, count);
    }

    void headerValues()
    {
        UpdateInfo info;
        // "IIC 0 1" and "GIGE 1x" leave their flags off without ending the reading. With 2000
        // bytes of payload, 976 remain for images, and the FPGA image ends at 300 + 400 = 700.
        QVERIFY(ParseUpdateHeader(info, "MPFSPI 1\nIIC 0 1\nGIGE 1x\nHARDWARE 1.0 2.5\nMODEL A B  *\n"
                                        "FIRMWARE 4.3.2 100 200\nFPGA 7.9 300 400", 2000));
        QVERIFY(info.mpfspi);
        QVERIFY(!info.iic);
        QVERIFY(!info.gige);
        QCOMPARE(info.hwMin[0], 1u);
        QCOMPARE(info.hwMin[1], 0u);
        QCOMPARE(info.hwMax[0], 2u);
        QCOMPARE(info.hwMax[1], 5u);
        // The two spaces before the star do not produce an empty name.
        QCOMPARE(info.models, std::vector<std::string>({"A", "B", "*"}));
        QCOMPARE(info.fwVersion[0], 4u);
        QCOMPARE(info.fwVersion[2], 2u);
        // The fourth part of a three-part firmware version reads as 0.
        QCOMPARE(info.fwVersion[3], 0u);
        QCOMPARE(info.fwOffset, 100u);
        QCOMPARE(info.fwLength, 200u);
        QCOMPARE(info.fpgaVersion[1], 9u);
        QCOMPARE(info.fpgaOffset, 300u);
        QCOMPARE(info.fpgaLength, 400u);
        // Seven lines were read, but only MODEL, FIRMWARE and FPGA count.
        QCOMPARE(info.count, 3u);
    }

    void model_data()
    {
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QStringList>("models");
        QTest::addColumn<bool>("listed");
        // The camera's name is reduced before the comparison: without "(USB3.0)" and the spaces it
        // becomes "OCIslay2.3MP".
        QTest::newRow("(USB3.0) and spaces removed") << "OC Islay 2.3MP(USB3.0)" << QStringList({"X", "OCIslay2.3MP"})
                                                     << true;
        QTest::newRow("(USB2.0)") << "OC Jura (USB2.0)" << QStringList({"OCJura"}) << true;
        QTest::newRow("case counts") << "OC Jura" << QStringList({"ocjura"}) << false;
        // A star matches whatever the camera is called, even when it is not the first name.
        QTest::newRow("star") << "anything" << QStringList({"Other", "*"}) << true;
        QTest::newRow("no names") << "OC Jura" << QStringList() << false;
    }
    void model()
    {
        QFETCH(QString, camera);
        QFETCH(QStringList, models);
        QFETCH(bool, listed);
        std::vector<std::string> names;
        for (const QString &m : models)
            names.push_back(m.toStdString());
        QCOMPARE(UpdateModelListed(camera.toStdString(), names), listed);
    }

    void hardware_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("inRange");
        QTest::newRow("2.5") << "2.5" << true;
        QTest::newRow("1.0") << "1.0" << true;
        QTest::newRow("2.6") << "2.6" << false;
        QTest::newRow("0.9") << "0.9" << false;
        // The minor number 0 would lie within 0 to 5; the major number 3 has to decide.
        QTest::newRow("3.0") << "3.0" << false;
        QTest::newRow("no parse") << "v2" << false;
    }
    void hardware()
    {
        QFETCH(QString, version);
        QFETCH(bool, inRange);
        UpdateInfo info;
        QVERIFY(ParseUpdateHeader(info, "HARDWARE 1.0 2.5\nMODEL A\nFPGA 1.2 0 10", 2000));
        QCOMPARE(HardwareInRange(info, version.toLatin1().constData()), inRange);
        // Without a HARDWARE line there is no range, and even a version that does not parse is
        // accepted.
        QVERIFY(HardwareInRange(UpdateInfo {}, "anything"));
    }

    // RFC 1321 appendix A.5.
    void md5_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty") << QByteArray("") << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("a") << QByteArray("a") << "0cc175b9c0f1b6a831c399e269772661";
        QTest::newRow("abc") << QByteArray("abc") << "900150983cd24fb0d6963f7d28e17f72";
        QTest::newRow("message digest") << QByteArray("message digest") << "f96b697d7cb7938d525a2f31aaf161d0";
        QTest::newRow("a..z") << QByteArray("abcdefghijklmnopqrstuvwxyz") << "c3fcd3d76192e4007dfb496cca67e13b";
        // 62 bytes leave no room in a 64-byte block for the padding byte and the 8-byte length, so
        // a second block is needed.
        QTest::newRow("A..9") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
                              << "d174ab98d277d9f5a5611c2c9f419d9f";
        // 80 bytes: the message itself crosses a block boundary.
        QTest::newRow("8 x 1234567890")
            << QByteArray("12345678901234567890123456789012345678901234567890123456789012345678901234567890")
            << "57edf4a22be3c955ac49da2e2107b67a";
    }
    void md5()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, digest);
        std::uint8_t d[16] = {};
        QVERIFY(Md5Digest(reinterpret_cast<const std::uint8_t *>(message.constData()), std::size_t(message.size()), d));
        QCOMPARE(QString::fromStdString(hex(d, 16)), digest);
    }

    // Written and read back: the scramble hides the header, the reader restores it.
    void roundTrip()
    {
        std::vector<std::uint8_t> image(3000);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = std::uint8_t(i * 7);
        const std::string header = "MODEL *\nFIRMWARE 1.2.3 0 3000\n";
        const std::vector<std::uint8_t> file = MakeUpdateFile(header, image);
        QCOMPARE(file.size(), std::size_t(16 + 1024 + 3000));
        QVERIFY(std::memcmp(file.data() + 16, header.data(), 5) != 0); // scrambled
        std::uint8_t d[16];
        // The digest is taken over the scrambled bytes as they stand in the file, so a reader has
        // to check it before undoing the scramble.
        QVERIFY(Md5Digest(file.data() + 16, file.size() - 16, d));
        QVERIFY(std::memcmp(d, file.data(), 16) == 0);

        QTemporaryDir dir;
        const QString path = dir.filePath("u.bin");
        QVERIFY(writeFile(path, file));
        std::vector<std::uint8_t> payload;
        QCOMPARE(ReadUpdateFile(path.toStdString(), payload), S_OK);
        // The payload comes without the digest: the plain header begins at 0 and the image at
        // 1024, as the next two checks show.
        QCOMPARE(payload.size(), file.size() - 16);
        QVERIFY(std::memcmp(payload.data(), header.data(), header.size()) == 0);
        QVERIFY(std::memcmp(payload.data() + 1024, image.data(), image.size()) == 0);
        QVERIFY(UpdateHeaderEnds(payload));
    }

    // Files refused before anything else happens.
    void badFiles_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("missing") << 0;
        QTest::newRow("exactly 1040 bytes") << 1;
        QTest::newRow("digest mismatch") << 2;
        QTest::newRow("empty") << 3;
    }
    void badFiles()
    {
        QFETCH(int, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath("u.bin");
        std::vector<std::uint8_t> bytes;
        if (kind == 1) {
            // The digest of this file is correct, so only its size, 16 + 1024 with no image byte,
            // can get it refused.
            std::vector<std::uint8_t> body(1040 - 16, 0x33);
            bytes.assign(16, 0);
            Md5Digest(body.data(), body.size(), bytes.data());
            bytes.insert(bytes.end(), body.begin(), body.end());
        } else if (kind == 2) {
            bytes = MakeUpdateFile("MODEL *\nFIRMWARE 1.2.3 0 100\n", std::vector<std::uint8_t>(100, 1));
            // One flipped bit in the last image byte, with the stored digest left as it was.
            bytes.back() ^= 1;
        }
        // Kind 0 leaves the file uncreated; kind 3 arrives here with no bytes and writes an empty
        // one.
        if (kind != 0)
            QVERIFY(writeFile(path, bytes));
        // Filled beforehand to show that a refusal empties the caller's vector instead of leaving
        // old contents in it.
        std::vector<std::uint8_t> payload(5, 5);
        QCOMPARE(ReadUpdateFile(path.toStdString(), payload), E_INVALIDARG);
        QVERIFY(payload.empty());
    }

    // A payload that cannot be held: refused before it is read.
    void payloadTooLarge()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the sanitizer's allocator reports huge allocations instead of failing them");
#else
        QTemporaryDir dir;
        QFile f(dir.filePath("huge.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file takes up a size but hardly any disk space. File systems with a lower size limit
        // refuse it, and then the test is skipped.
        if (!f.resize(qint64(1) << 43)) // 8 TiB, sparse
            QSKIP("no sparse file of 8 TiB here");
        f.close();
        std::vector<std::uint8_t> payload;
        // Not E_INVALIDARG: the size is above the minimum, and it is the memory for the payload
        // that cannot be had.
        QCOMPARE(ReadUpdateFile(f.fileName().toStdString(), payload), E_OUTOFMEMORY);
        QVERIFY(payload.empty());
#endif
    }

    // A header block without its 0 in the first 1024 bytes.
    void headerWithoutEnd()
    {
        std::vector<std::uint8_t> payload(2000, 'A');
        QVERIFY(!UpdateHeaderEnds(payload));
        // 1023 is the last index of the header block, so a 0 there still ends the header.
        payload[1023] = 0;
        QVERIFY(UpdateHeaderEnds(payload));
        // Refilling also wipes the 0 at 1023; the new one at 1025 lies in the image area and must
        // not be taken for the header's end.
        payload.assign(1030, 'A');
        payload[1025] = 0;
        QVERIFY(!UpdateHeaderEnds(payload));
    }
};

QTEST_GUILESS_MAIN(TestUpdateFile)
#include "tst_updatefile.moc"
