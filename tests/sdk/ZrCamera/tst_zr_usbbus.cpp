/*
 * Checks the bytes that the I2C and SPI calls build and how they treat the answers, with no camera
 * attached. Each test loads a reply and a status into the recording channel, makes a call, then
 * compares the kept record, time-out and number of tries with expected values. Multi-byte numbers
 * travel high byte first, and bytes 2 and 3 hold the count of bytes after the first four. The I2C
 * calls bring their own time-out and three tries, while the SPI calls use the channel's plain
 * exchange.
 */
#include "testkit.h"

#include "usbbus.h"
#include "usbcommandpacket.h"

#include <cstring>
#include <vector>

// The USB camera's I2C and SPI records, their time-outs and replies, over a
// command channel that records what it was given.

namespace {

struct Exchange
{
    ZrUsb::Record record;
    std::int64_t timeoutMs; // -1: through the set's exchange
    int tries;
};

class RecordingChannel : public ZrUsb::CommandChannel
{
public:
    std::uint32_t transactRetry(std::uint8_t *record, std::uint8_t *reply, std::int64_t timeoutMs,
                                int tries) override
    {
        Exchange e{};
        // Copies a full record, so the caller's buffer must be kRecordBytes long whatever part of
        // it is used.
        std::memcpy(e.record.data(), record, ZrUsb::kRecordBytes);
        e.timeoutMs = timeoutMs;
        e.tries = tries;
        sent.push_back(e);
        // The reply is filled in even when the status reports a failure, so the caller has to look
        // at the status first.
        std::memcpy(reply, this->reply.data(), this->reply.size());
        return status;
    }
    std::uint32_t sendRecvCommand(std::uint8_t *record, std::uint8_t *reply) override
    {
        // The -1 marks the exchange as made without a time-out of the caller's; the SPI test looks
        // for it.
        const std::uint32_t rc = transactRetry(record, reply, -1, 1);
        return rc;
    }

    std::vector<Exchange> sent;
    ZrUsb::Record reply{};
    std::uint32_t status = 0;
};

QByteArray hex(const std::uint8_t *bytes, int n)
{
    return QByteArray(reinterpret_cast<const char *>(bytes), n).toHex(' ').toUpper();
}

// Finds the used part of a record by skipping zeros from the end, within the first 1021 bytes. A
// record that really ends in zero would come out short, so the expected rows end in a non-zero
// byte.
int recordLength(const ZrUsb::Record &r)
{
    int n = 1021;
    while (n > 0 && r[std::size_t(n - 1)] == 0)
        --n;
    return n;
}

} // namespace

class TstZrUsbBus : public QObject
{
    Q_OBJECT

private slots:
    void iicWrite_data();
    void iicWrite();
    void iicRead_data();
    void iicRead();
    void spi();
    void modeDecoder();
};

void TstZrUsbBus::iicWrite_data()
{
    QTest::addColumn<uint>("device");
    QTest::addColumn<uint>("reg");
    QTest::addColumn<qulonglong>("value");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("timeout");
    QTest::addColumn<uint>("result");
    // The mode's hex digits read as decimal bit counts: 0x1608 is a 16-bit register and 8-bit
    // data, so 2 bytes and 1. The length is 4 + 1 device byte + 2 + 1 = 8.
    QTest::newRow("16-bit register, 8-bit data")
        << 0xA0u << 0xE000u << 0xA0ull << 0x1608u << QByteArray("80 05 00 08 00 01 00 00 A0 E0 00 A0") << 200ll << 0u;
    // The lowest bit of an I2C address byte selects reading, so a write clears it and A1 goes out
    // as A0.
    QTest::newRow("read-form device address") << 0xA1u << 0x12u << 0x34ull << 0x0808u
                                              << QByteArray("80 05 00 07 00 01 00 00 A0 12 34") << 200ll << 0u;
    // The largest form: 4 + 1 + 4 + 8 = 17, which is 0x11 in the record and moves the time-out to
    // 201.
    QTest::newRow("4-byte register, 8 data bytes")
        << 0x20u << 0x01020304u << 0x1122334455667788ull << 0x3264u
        << QByteArray("80 05 00 11 00 01 00 00 20 01 02 03 04 11 22 33 44 55 66 77 88") << 201ll << 0u;
    // With a data width of zero the value 0xFF is ignored; in the next row it is the register that
    // is left out.
    QTest::newRow("no data") << 0xD2u << 0x0102u << 0xFFull << 0x1600u
                             << QByteArray("80 05 00 07 00 01 00 00 D2 01 02") << 200ll << 0u;
    QTest::newRow("no register") << 0xD2u << 0x0102u << 0x0506ull << 0x0016u
                                 << QByteArray("80 05 00 07 00 01 00 00 D2 05 06") << 200ll << 0u;
    // 40 bits would be 5 bytes, which the decoder accepts but the write does not.
    QTest::newRow("address byte 0x40 refused") << 0xA0u << 0u << 0ull << 0x4008u << QByteArray() << 0ll << 2u;
    // 10 bits is no whole number of bytes.
    QTest::newRow("data byte 0x10 refused") << 0xA0u << 0u << 0ull << 0x0810u << QByteArray() << 0ll << 2u;
}

void TstZrUsbBus::iicWrite()
{
    QFETCH(uint, device);
    QFETCH(uint, reg);
    QFETCH(qulonglong, value);
    QFETCH(uint, mode);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, timeout);
    QFETCH(uint, result);
    RecordingChannel channel;
    channel.reply[0] = 0x80;
    channel.reply[1] = 0x05;
    // Byte 5 of the reply tells whether the bus transfer worked; non-zero is success.
    channel.reply[5] = 1;
    ZrUsb::Record reply{};
    QCOMPARE(ZrUsb::WriteIIC(channel, std::uint8_t(device), reg, value, std::uint16_t(mode), reply.data()), result);
    // Refused modes must fail before anything reaches the channel.
    if (result != 0) {
        QVERIFY(channel.sent.empty());
        return;
    }
    QCOMPARE(int(channel.sent.size()), 1);
    const Exchange &e = channel.sent[0];
    QCOMPARE(hex(e.record.data(), recordLength(e.record)), bytes);
    QCOMPARE(e.timeoutMs, timeout);
    QCOMPARE(e.tries, 3);
    QCOMPARE(reply[5], std::uint8_t(1));

    // A failed bus transfer gives 4; the exchange's own code passes through.
    channel.reply[5] = 0;
    QCOMPARE(ZrUsb::WriteIIC(channel, std::uint8_t(device), reg, value, std::uint16_t(mode), nullptr), 4u);
    // Byte 5 still reports a failed transfer, so this also shows that the exchange's code wins
    // over 4. Both calls pass no reply buffer, which is allowed.
    channel.status = 20482;
    QCOMPARE(ZrUsb::WriteIIC(channel, std::uint8_t(device), reg, value, std::uint16_t(mode), nullptr), 20482u);
}

void TstZrUsbBus::iicRead_data()
{
    QTest::addColumn<uint>("mode");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("timeout");
    QTest::addColumn<uint>("result");
    QTest::addColumn<qulonglong>("value");
    // Byte 6 is the register width less one, here 00, and the last two bytes are the data count.
    // The register takes four bytes whatever its width, so E010 goes out whole even in 8-bit mode.
    QTest::newRow("8-bit register, 16-bit data")
        << 0x0816u << QByteArray("80 06 00 0A 00 00 00 A1 00 00 E0 10 00 02") << 200ll << 0u << 0x1234ull;
    QTest::newRow("16-bit register, 8-bit data")
        << 0x1608u << QByteArray("80 06 00 0A 00 00 01 A1 00 00 E0 10 00 01") << 200ll << 0u << 0x12ull;
    // A width of 0 less one wraps to FF in a byte.
    QTest::newRow("no register: width - 1 is FF")
        << 0x0064u << QByteArray("80 06 00 0A 00 00 FF A1 00 00 E0 10 00 08") << 200ll << 0u << 0x123456789ABCDEF0ull;
    // A read needs at least one data byte, while a write may go without.
    QTest::newRow("no data refused") << 0x1600u << QByteArray() << 0ll << 2u << 0ull;
    QTest::newRow("data byte 0x20 refused") << 0x1620u << QByteArray() << 0ll << 2u << 0ull;
}

void TstZrUsbBus::iicRead()
{
    QFETCH(uint, mode);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, timeout);
    QFETCH(uint, result);
    QFETCH(qulonglong, value);
    RecordingChannel channel;
    channel.reply[0] = 0x80;
    channel.reply[1] = 0x06;
    channel.reply[5] = 1;
    const std::uint8_t data[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    // Data starts at byte 12 of the reply. Two bytes give 0x1234 and one gives 0x12, so the count
    // decides how much is taken.
    std::memcpy(channel.reply.data() + 12, data, sizeof data);
    // A preset other than 0 shows that refused and failed reads clear the result.
    std::uint64_t out = 77;
    QCOMPARE(ZrUsb::ReadIIC(channel, 0xA0, 0xE010, &out, std::uint16_t(mode)), result);
    QCOMPARE(qulonglong(out), value);
    if (result != 0) {
        QVERIFY(channel.sent.empty());
        return;
    }
    const Exchange &e = channel.sent[0];
    QCOMPARE(hex(e.record.data(), recordLength(e.record)), bytes);
    QCOMPARE(e.timeoutMs, timeout);
    QCOMPARE(e.tries, 3);
    channel.reply[5] = 0;
    out = 77;
    QCOMPARE(ZrUsb::ReadIIC(channel, 0xA0, 0xE010, &out, std::uint16_t(mode)), 4u);
    QCOMPARE(out, 0ull);
    channel.status = 1;
    QCOMPARE(ZrUsb::ReadIIC(channel, 0xA0, 0xE010, &out, std::uint16_t(mode)), 1u);
    // The channel still returns 1, so getting 3 shows that the missing result pointer takes
    // precedence.
    QCOMPARE(ZrUsb::ReadIIC(channel, 0xA0, 0xE010, nullptr, std::uint16_t(mode)), 3u);
}

void TstZrUsbBus::spi()
{
    RecordingChannel channel;
    // One data byte is sent: of 0x1FF just the low FF remains.
    QCOMPARE(ZrUsb::WriteSPI(channel, 1, 0x1234, 0x1FF), 0u);
    QCOMPARE(hex(channel.sent[0].record.data(), 9), QByteArray("80 35 00 05 00 01 12 34 FF"));
    QCOMPARE(channel.sent[0].timeoutMs, -1ll);
    std::uint64_t value = 9;
    channel.reply[0] = 0x80;
    channel.reply[1] = 0x36;
    // An SPI read takes its value from byte 4 of the reply, not from byte 12 as I2C does.
    channel.reply[4] = 0x5A;
    QCOMPARE(ZrUsb::ReadSPI(channel, 1, 0x1234, &value), 0u);
    QCOMPARE(hex(channel.sent[1].record.data(), 10), QByteArray("80 36 00 06 00 00 01 00 12 34"));
    QCOMPARE(value, 0x5Aull);
    // An unmatched reply leaves the value; the exchange's status is returned.
    channel.reply[1] = 0x35;
    value = 9;
    // Byte 1 of the reply must repeat the command, 0x36 for a read. With 0x35 the call still
    // returns 0, so the caller cannot tell from the status that the value was not set.
    QCOMPARE(ZrUsb::ReadSPI(channel, 2, 0x10, &value), 0u);
    QCOMPARE(value, 9ull);
    // Byte 7 holds the second argument less one: 00 for 1 above, 01 for 2 here.
    QCOMPARE(channel.sent[2].record[7], std::uint8_t(1));
    channel.status = 4098;
    QCOMPARE(ZrUsb::WriteSPI(channel, 1, 0, 0), 4098u);
    QCOMPARE(ZrUsb::ReadSPI(channel, 1, 0, &value), 4098u);
}

void TstZrUsbBus::modeDecoder()
{
    // Each half is decoded by itself: 0x4056 gives 40 / 8 = 5 and 56 / 8 = 7. Widths that are not
    // whole bytes, such as 17 and 10, give -1, while 0 is a valid width of no bytes.
    const struct
    {
        std::uint16_t mode;
        int address, data;
    } cases[] = {{0x1608, 2, 1}, {0x0000, 0, 0}, {0x3264, 4, 8}, {0x4056, 5, 7}, {0x1710, -1, -1}, {0x6448, 8, 6}};
    for (const auto &c : cases) {
        const ZrUsb::IicMode m = ZrUsb::decodeIicMode(c.mode);
        QCOMPARE(m.addressBytes, c.address);
        QCOMPARE(m.dataBytes, c.data);
    }
    // 17 is the record length of the largest write row above, which expects the same 201.
    QCOMPARE(ZrUsb::iicWriteTimeoutMs(17), 201ll);
    QCOMPARE(ZrUsb::iicWriteTimeoutMs(75), 206ll);
    QCOMPARE(ZrUsb::iicReadTimeoutMs(64), 205ll);
}

QTEST_APPLESS_MAIN(TstZrUsbBus)
#include "tst_zr_usbbus.moc"
