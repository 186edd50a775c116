// The FX3 command channel: block sealing, the answer search, and the queries
// of a bare device against the simulated camera.
#include "cyusbdevice.h"
#include "fx3command.h"
#include "fx3device.h"
#include "simusb.h"
#include "fx3simfixture.h"
#include "testkit.h"
#include "winclock.h"
#include "zrfx3model.h"

#include <QProcess>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fills the whole answer with one byte value, so a test can tell from almost any answer byte which
// of several packets was picked. makeResponse sets the two echo bytes itself, so they don't carry
// the fill.
Bytes response(std::uint8_t high, std::uint8_t low, std::uint8_t fill)
{
    Bytes answer(Fx3::kAnswerBytes, fill);
    const auto p = Fx3::makeResponse(answer.data(), answer.size(), high, low);
    return Bytes(p.begin(), p.end());
}

// Builds a packet that has the echo bytes where a response has them but another magic, so that
// only the magic can tell the two apart.
Bytes otherPacket(std::uint64_t magic, std::uint8_t high, std::uint8_t low)
{
    Bytes p(Fx3::kPacketBytes, 0x11);
    // The magic lies in the packet's first eight bytes, lowest byte first.
    for (int i = 0; i < 8; ++i)
        p[i] = std::uint8_t(magic >> (8 * i));
    // The echo takes the last two bytes of the 1024-byte packet.
    p[1022] = high;
    p[1023] = low;
    return p;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The length search stops at 64 bytes, the size of a text field, so a field filled to its end
// without a zero byte is still read within bounds.
std::string text(const std::uint8_t *field)
{
    return std::string(reinterpret_cast<const char *>(field), strnlen(reinterpret_cast<const char *>(field), 64));
}

} // namespace

// QTest::addColumn and QFETCH carry the value in a QVariant, which needs the type declared. The
// macro specialises a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Bytes)

class TestZrFx3Command : public QObject
{
    Q_OBJECT

    static std::shared_ptr<Usb::ZrFx3Model> plugCamera(int *id = nullptr) { return plugFx3Camera(id); }

private slots:
    void initTestCase() { startFx3Simulation(); }
    // Runs after each test function and each data row, so a camera plugged by one can't be found
    // by the next, even if the test returned early on a failed check.
    void cleanup() { Usb::Sim::unplugAll(); }

    void checks_data()
    {
        QTest::addColumn<Bytes>("prefix");
        QTest::addColumn<int>("check");
        QTest::newRow("read dsn") << Bytes{0x80, 0x00, 0x00, 0x01, 0x01} << 0xF75F;
        QTest::newRow("vendor name")
            << Bytes{0x80, 0x06, 0x00, 0x0A, 0x00, 0x00, 0x01, 0xA1, 0x00, 0x00, 0x01, 0x00, 0x00, 0x40} << 0x9E93;
    }
    // Checks a block in two stages: its command bytes and zero filling as built, then the check
    // value that sealBlock returns and stores.
    void checks()
    {
        QFETCH(Bytes, prefix);
        QFETCH(int, check);
        // The second prefix byte chooses the builder: 0x00 is the DSN read and 0x06 the text read,
        // so a new data row needs one of these or a further case here.
        Fx3::Block block = prefix[1] == 0 ? Fx3::makeReadDsnBlock() : Fx3::makeIicTextBlock(Fx3::kRegVendorName);
        QVERIFY(std::equal(prefix.begin(), prefix.end(), block.begin()));
        // This has to come before sealBlock, which puts the check into bytes 1021 and 1022 and so
        // ends the run of zeros.
        QVERIFY(std::all_of(block.begin() + prefix.size(), block.end(), [](std::uint8_t b) { return b == 0; }));
        QCOMPARE(int(Fx3::sealBlock(block.data())), check);
        // The check is stored high byte first: 0xF75F gives 0xF7 at 1021 and 0x5F at 1022.
        QCOMPARE(int(block[1021]), check >> 8);
        QCOMPARE(int(block[1022]), check & 0xFF);
        // The CRC-16/ARC check value of "123456789".
        QCOMPARE(int(Fx3::crc16Arc(reinterpret_cast<const std::uint8_t *>("123456789"), 9)), 0xBB3D);
    }

    // python3-crcmod's CRC of the same 1021 bytes agrees with the table's.
    void checksAgreeWithCrcmod()
    {
        // These blocks stay unsealed, because the script needs only the 1021 bytes that the check
        // covers.
        const Fx3::Block blocks[] = {Fx3::makeReadDsnBlock(), Fx3::makeIicTextBlock(Fx3::kRegVendorName),
                                     Fx3::makeIicTextBlock(Fx3::kRegUserId)};
        QByteArray input;
        // One line of hex per block keeps binary data out of the script's text input and lets it
        // answer line by line.
        for (const Fx3::Block &b : blocks)
            input += QByteArray(reinterpret_cast<const char *>(b.data()), 1021).toHex() + '\n';
        // The arguments are the polynomial with its leading bit, a start value of 0, reflected bit
        // order and no final XOR, which together make CRC-16/ARC.
        const char *script = "import sys, crcmod\n"
                             "f = crcmod.mkCrcFun(0x18005, 0, True, 0)\n"
                             "for line in sys.stdin:\n"
                             "    print('%04x' % f(bytes.fromhex(line.strip())))\n";
        QByteArray output;
        for (const char *python : {"/usr/bin/python3", "python3"}) {
            QProcess p;
            p.start(python, {"-c", script});
            // An interpreter that can't be started isn't a failure; the next name is tried.
            if (!p.waitForStarted(30000))
                continue;
            p.write(input);
            // The script loops until its input ends. With the channel left open it would wait for
            // more lines and waitForFinished would run into its time-out.
            p.closeWriteChannel();
            QVERIFY(p.waitForFinished(60000));
            // A Python without crcmod fails at the import with a non-zero exit code, which leaves
            // output empty and moves on to the next name.
            if (p.exitCode() == 0) {
                output = p.readAllStandardOutput();
                break;
            }
        }
        if (output.isEmpty())
            QSKIP("python3 with crcmod is not installed");
        QByteArray expected;
        // The loop takes copies because sealBlock writes into the block it is given.
        for (Fx3::Block b : blocks)
            expected += QByteArray::number(Fx3::sealBlock(b.data()), 16).rightJustified(4, '0') + '\n';
        // Four lower-case digits with leading zeros on both sides, so the two texts can be
        // compared as they are.
        QCOMPARE(output, expected);
        // Ties the result to the values in checks_data, so both sides can't agree on wrong input
        // unnoticed.
        QVERIFY(output.startsWith("f75f\n9e93\n"));
    }

    // The result is 0 for an answer with our echo, 1 when no whole response packet was received,
    // and 16384 when there were responses but none with our echo.
    void parseAnswer_data()
    {
        QTest::addColumn<Bytes>("received");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("fill"); // answer byte 0 when found
        const Bytes ours = response(0x12, 0x34, 0xA1), later = response(0x12, 0x34, 0xA2);
        const Bytes other = response(0x12, 0x35, 0xB0);
        QTest::newRow("nothing") << Bytes{} << 1 << -1;
        QTest::newRow("ours") << ours << 0 << 0xA1;
        QTest::newRow("other echo") << other << 16384 << -1;
        QTest::newRow("other then ours") << cat({other, ours}) << 0 << 0xA1;
        // The search goes on after a match, so of two fitting answers the later one, filled with
        // 0xA2, is returned.
        QTest::newRow("last of two taken") << cat({ours, later}) << 0 << 0xA2;
        // The echo fits but the magic is not that of a response, so the result is 1 and not 16384.
        QTest::newRow("payload with our bytes")
            << cat({otherPacket(Fx3::kPayloadMagic, 0x12, 0x34), otherPacket(Fx3::kLeaderMagic, 0x12, 0x34)}) << 1 << -1;
        // At 1023 bytes the packet is one byte short and is not looked at, though its magic is
        // there.
        Bytes cut(ours.begin(), ours.end() - 1);
        QTest::newRow("short tail not read") << cut << 1 << -1;
        // 2048 bytes less 10 leave one whole packet, the wrong echo, and 1014 bytes of ours that
        // don't count.
        Bytes tail = cat({other, ours});
        tail.resize(tail.size() - 10);
        QTest::newRow("whole packet before a tail") << tail << 16384 << -1;
    }
    void parseAnswer()
    {
        QFETCH(Bytes, received);
        QFETCH(int, result);
        QFETCH(int, fill);
        Bytes answer(Fx3::kAnswerBytes, 0);
        // The start values, -1 here and zeros in the answer, let the failure branch show that
        // parseAnswer left both untouched.
        std::int32_t status = -1;
        QCOMPARE(Fx3::parseAnswer(received.data(), received.size(), 0x12, 0x34, answer.data(), &status), result);
        if (fill >= 0) {
            // 1016 is the 1024-byte packet less its eight magic bytes. The echo at packet byte
            // 1022 therefore lands at answer byte 1014.
            QCOMPARE(status, 1016);
            QCOMPARE(int(answer[0]), fill);
            QCOMPARE(int(answer[1013]), fill);
            QCOMPARE(int(answer[1014]), 0x12); // the echo is part of the answer
        } else {
            QCOMPARE(status, -1);
            QCOMPARE(int(answer[0]), 0);
        }
    }

    void queries()
    {
        auto model = plugCamera();
        model->setUserId("abc");
        Usb::CyUsbDevice device(Usb::kZrCameraClassGuid);
        QVERIFY(device.isOpen());
        std::uint64_t dsn = 0;
        std::uint8_t version[2] = {9, 9};
        QCOMPARE(Fx3::readDsn(device, &dsn, version), 0);
        QCOMPARE(dsn, Q_UINT64_C(0x0000012300ABCDEF));
        QCOMPARE(int(version[0]), 1);
        QCOMPARE(int(version[1]), 2);
        std::uint8_t field[64];
        QCOMPARE(Fx3::readIicText(device, Fx3::kRegVendorName, field), 0);
        QCOMPARE(text(field), std::string("Tessaview"));
        QCOMPARE(Fx3::readIicText(device, Fx3::kRegModelName, field), 0);
        QCOMPARE(text(field), std::string("ZR-FX3 Sim"));
        QCOMPARE(Fx3::readUserId(device, field), 0);
        QCOMPARE(text(field), std::string("abc"));
        const auto blocks = model->blocks();
        // Four queries made four blocks, so none was repeated when the camera answered at once.
        QCOMPARE(int(blocks.size()), 4);
        // A block on the wire is 1021 covered bytes and the two check bytes.
        for (const auto &b : blocks)
            QCOMPARE(int(b.size()), 1023);
    }

    void queriesWithoutAnswers()
    {
        auto model = plugCamera();
        Usb::CyUsbDevice device(Usb::kZrCameraClassGuid);
        std::uint8_t field[64];
        std::uint64_t dsn = 1;
        std::uint8_t version[2] = {9, 9};

        model->setIicNoAck(true);
        // A missing acknowledgement gives 4 and also replaces the text, with zeros up to the end
        // of the 64 bytes.
        QCOMPARE(Fx3::readIicText(device, Fx3::kRegVendorName, field), 4);
        QCOMPARE(text(field), std::string("NoAck"));
        QVERIFY(std::all_of(field + 5, field + 64, [](std::uint8_t b) { return b == 0; }));
        model->setUserId("abc");
        QCOMPARE(Fx3::readUserId(device, field), 0); // no acknowledgement check
        model->setIicNoAck(false);

        // Answers echoing another command are not taken.
        model->setWrongEchoes(1);
        // The call still returns 0 when no answer fits. Only the cleared results tell the caller,
        // and the start values 1 and 9 prove that they were written.
        QCOMPARE(Fx3::readDsn(device, &dsn, version), 0);
        QCOMPARE(dsn, Q_UINT64_C(0));
        QCOMPARE(int(version[0]), 0);
        // Answers to nothing ahead of ours are passed over.
        model->setStaleAnswers(2);
        QCOMPARE(Fx3::readDsn(device, &dsn, version), 0);
        QCOMPARE(dsn, Q_UINT64_C(0x0000012300ABCDEF));

        // With no answers at all the three calls differ: the DSN read returns 0 with a zero DSN,
        // the text read returns 4, and the user ID read returns 0 with an empty text.
        model->setSilent(true);
        QCOMPARE(Fx3::readDsn(device, &dsn, version), 0);
        QCOMPARE(dsn, Q_UINT64_C(0));
        QCOMPARE(Fx3::readIicText(device, Fx3::kRegFamilyName, field), 4);
        QCOMPARE(text(field), std::string("NoAck"));
        // The filling makes sure that the empty text comes from this call and not from what the
        // field held before.
        std::memset(field, 0x55, sizeof field);
        QCOMPARE(Fx3::readUserId(device, field), 0);
        QCOMPARE(text(field), std::string());
    }

    void badCheckUnanswered()
    {
        auto model = plugCamera();
        Fx3::Block block = Fx3::makeReadDsnBlock();
        Fx3::sealBlock(block.data());
        // One flipped bit in the second check byte is enough: the write itself succeeds, but the
        // camera doesn't count an answer.
        block[1022] ^= 1;
        QVERIFY(model->bulkOut(0x01, block.data(), block.size()).ok());
        QCOMPARE(model->answered(), 0);
        // A second flip restores the check, so the missing last byte is the only reason left for
        // the next write to go unanswered.
        block[1022] ^= 1;
        QVERIFY(model->bulkOut(0x01, block.data(), 1022).ok()); // not a whole block
        QCOMPARE(model->answered(), 0);
        QVERIFY(model->bulkOut(0x01, block.data(), block.size()).ok());
        QCOMPARE(model->answered(), 1);
    }

    void writeFailures()
    {
        int id = 0;
        auto model = plugCamera(&id);
        Usb::CyUsbDevice device(Usb::kZrCameraClassGuid);
        std::uint64_t dsn = 0;
        std::uint8_t version[2];
        Usb::SimFault fault;
        fault.failCount = 1; // one failed write is written again
        Usb::Sim::setFault(id, 0x01, fault);
        QCOMPARE(Fx3::readDsn(device, &dsn, version), 0);
        QCOMPARE(dsn, Q_UINT64_C(0x0000012300ABCDEF));
        // Now the repeated write fails too, and the caller gets 20482 with the first byte of the
        // field cleared.
        fault.failCount = 2;
        Usb::Sim::setFault(id, 0x01, fault);
        std::uint8_t field[64];
        std::memset(field, 0x55, sizeof field);
        QCOMPARE(Fx3::readIicText(device, Fx3::kRegVendorName, field), 20482);
        QCOMPARE(int(field[0]), 0);
        // Faults are cleared first, so the next failure can come only from the missing endpoint.
        Usb::Sim::clearFaults(id);
        model->removeEndpoint(0x01);
        // A new device object is opened after the endpoint is gone. The missing endpoint gives the
        // same 20482 as a write that failed twice.
        Usb::CyUsbDevice reopened(Usb::kZrCameraClassGuid);
        QCOMPARE(Fx3::readDsn(reopened, &dsn, version), 20482);
    }
};

TV_TEST_MAIN(TestZrFx3Command)
#include "tst_zr_fx3command.moc"
