/*
 * Compares encoder output with literal wire bytes and feeds hand-built acknowledgements and frames
 * to the decoders, with no camera or socket involved. The table-driven tests get their rows from
 * the matching _data slot, which Qt Test runs first. Acknowledgements pass two stages, a header
 * decode and then a check for the kind of command, and the rows state the expected outcome of
 * both. Frame-level tests wrap their payload with frameOf(), whose fixed addresses and port are
 * what they later expect back.
 */
#include "testkit.h"

#include "gvcp_packet.h"

#include <cstring>

// The GVCP codec: command bytes as sent, and acknowledgement frames that are
// short, lie about their length, come from the wrong port or carry the
// wrong code, length, echo or count are refused without reading past them.

namespace {

// Makes a deep copy, so the temporary vector an encoder returns may die at the end of the row's
// statement.
QByteArray bytes(const std::vector<std::uint8_t> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), int(v.size()));
}

// Wraps a UDP payload in headers with known values. The source port can be varied, because an
// acknowledgement from a port other than Gvcp::kPort has to be refused.
std::vector<std::uint8_t> frameOf(const std::vector<std::uint8_t> &udp, std::uint16_t sourcePort = Gvcp::kPort)
{
    Gvcp::FrameView header;
    header.sourceMac = {2, 0, 0, 0, 0, 9};
    header.sourceIp = {127, 0, 0, 10};
    header.destinationIp = {127, 0, 0, 1};
    header.sourcePort = sourcePort;
    header.destinationPort = 56910;
    return Gvcp::encodeFrame(header, udp.data(), udp.size());
}

} // namespace

class TstGvcpPacket : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void memoryBounds();
    void acks_data();
    void acks();
    void frames_data();
    void frames();
    void discovery();
};

void TstGvcpPacket::commands_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("expected");
    // The eight header bytes are 0x42, a flag byte, then command, payload length and request id as
    // big-endian pairs. Discovery declares length 0 and id 0xffff, yet ten zero bytes follow,
    // making 18 in all.
    QTest::newRow("discovery") << bytes(Gvcp::encodeDiscovery())
                               << QByteArray::fromHex("42190002" "0000ffff" "00000000000000000000");
    // Request id 1 for register 0x938: command 0080, length 0004 for the one address, id 0001,
    // then the address in four big-endian bytes.
    QTest::newRow("readreg") << bytes(Gvcp::encodeReadReg(1, 0x938)) << QByteArray::fromHex("42010080" "00040001" "00000938");
    QTest::newRow("writereg") << bytes(Gvcp::encodeWriteReg(2, 0x14010, 0x280))
                              << QByteArray::fromHex("42010082" "00080002" "00014010" "00000280");
    QTest::newRow("readmem") << bytes(Gvcp::encodeReadMem(0x1234, 0x48, 32))
                             << QByteArray::fromHex("42010084" "00081234" "00000048" "00000020");
    const std::uint8_t data[4] = {1, 2, 3, 4};
    // Length 8 counts the four address bytes and the four data bytes, without the header.
    QTest::newRow("writemem") << bytes(Gvcp::encodeWriteMem(3, 0x1000, data, 4))
                              << QByteArray::fromHex("42010086" "00080003" "00001000" "01020304");
    const std::uint8_t writeEnable = 0x06;
    // Length 9 is eight fixed parameter bytes plus the single data byte 06.
    QTest::newRow("spi write enable") << bytes(Gvcp::encodeSpiTransfer(5, 0x26, 0, 1, &writeEnable, 1))
                                      << QByteArray::fromHex("42018088" "00090005" "26000201" "00000100" "06");
    const std::vector<std::uint8_t> force =
        Gvcp::encodeForceIp(7, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, {127, 0, 0, 20}, {255, 255, 255, 0}, {0, 0, 0, 0});
    // The payload is 0x38, or 56, bytes and starts out zeroed, so a stray byte between the fields
    // would show. The offsets below are the 8 header bytes plus the place in the payload: MAC at
    // 2, address at 20, mask at 36.
    QByteArray forceExpected = QByteArray::fromHex("42010004" "00380007") + QByteArray(56, '\0');
    forceExpected.replace(8 + 2, 6, QByteArray::fromHex("021122334455"));
    forceExpected.replace(8 + 20, 4, QByteArray::fromHex("7f000014"));
    forceExpected.replace(8 + 36, 4, QByteArray::fromHex("ffffff00"));
    QTest::newRow("forceip") << bytes(force) << forceExpected;
    const std::uint32_t regs[2] = {0x938, 0x14010}, values[2] = {5, 0x280};
    QTest::newRow("readreg of two") << bytes(Gvcp::encodeReadRegs(4, regs, 2))
                                    << QByteArray::fromHex("42010080" "00080004" "00000938" "00014010");
    // Addresses and values are interleaved in pairs, so two registers take 2 * 8 = 16 bytes,
    // length 0x0010.
    QTest::newRow("writereg of two") << bytes(Gvcp::encodeWriteRegs(6, regs, values, 2))
                                     << QByteArray::fromHex("42010082" "00100006" "00000938" "00000005" "00014010"
                                                            "00000280");
}

void TstGvcpPacket::commands()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, expected);
    // Compared as hex, so a mismatch prints readable bytes.
    QCOMPARE(encoded.toHex(), expected.toHex());
}

void TstGvcpPacket::memoryBounds()
{
    struct Case {
        std::uint32_t address, count;
        bool valid;
    };
    // Address and count must both be multiples of 4, and the count must lie between 4 and 532: 536
    // is already refused, and so is address 2 with count 4.
    const Case cases[] = {{0, 532, true}, {0, 4, true}, {0, 0, false}, {0, 2, false},
                          {0, 536, false}, {0, 600, false}, {2, 4, false}, {0x48, 32, true}};
    // As long as the largest count in the table, so an encoder that read the data before refusing
    // would still stay inside the array.
    const std::uint8_t data[600] = {};
    for (const Case &c : cases) {
        QCOMPARE(Gvcp::isValidMemoryRequest(c.address, c.count), c.valid);
        // An encoder reports a refused request by returning an empty vector, so both must agree
        // with isValidMemoryRequest() in each case.
        QCOMPARE(Gvcp::encodeReadMem(1, c.address, c.count).empty(), !c.valid);
        QCOMPARE(Gvcp::encodeWriteMem(1, c.address, data, c.count).empty(), !c.valid);
    }
    // Address and count are valid here; the null data pointer alone causes the refusal.
    QVERIFY(Gvcp::encodeWriteMem(1, 0, nullptr, 4).empty());
    QVERIFY(Gvcp::encodeSpiTransfer(1, 0x26, 0, 600, data, 600).empty());

    // Bulk registers: no empty command, none past one datagram (576 bytes);
    // the array holds every address a refused count could read.
    std::uint32_t regs[143] = {};
    QCOMPARE(Gvcp::encodeReadRegs(1, regs, 0).size(), std::size_t(0));
    QCOMPARE(Gvcp::encodeReadRegs(1, nullptr, 1).size(), std::size_t(0));
    // 135 addresses take 540 bytes plus the 8-byte header, 548 in all, and with 20 bytes of IP and
    // 8 of UDP header they fill 576 exactly.
    QCOMPARE(Gvcp::encodeReadRegs(1, regs, 135).size(), std::size_t(8 + 540));
    // 143 addresses are 572 bytes, which pass the 576 limit once the headers are counted.
    QCOMPARE(Gvcp::encodeReadRegs(1, regs, 143).size(), std::size_t(0));
    // 67 pairs give 8 + 536 = 544 bytes, or 572 with IP and UDP headers. One more pair would make
    // 580, so 67 is the largest count that fits.
    QCOMPARE(Gvcp::encodeWriteRegs(1, regs, regs, 67).size(), std::size_t(8 + 536));
    QCOMPARE(Gvcp::encodeWriteRegs(1, regs, regs, 72).size(), std::size_t(0));
    QCOMPARE(Gvcp::encodeWriteRegs(1, regs, nullptr, 1).size(), std::size_t(0));
}

void TstGvcpPacket::acks_data()
{
    QTest::addColumn<QByteArray>("udp");
    QTest::addColumn<int>("kind"); // 0 readreg, 1 writereg, 2 readmem 0x48/4, 3 writemem 4, 4 forceip, 5 spi 0, 6 spi 1,
                                   // 7 readreg of two, 8 writereg of two
    QTest::addColumn<bool>("decodes");
    // decodes is the result of decodeAck(), which looks at the header and its length; accepted is
    // the result of the check for the given kind. A row can decode and still be refused.
    QTest::addColumn<bool>("accepted");
    QTest::newRow("readreg value") << QByteArray::fromHex("0000008100040001" "00000bb8") << 0 << true << true;
    // The header declares four payload bytes but two follow, so decoding itself fails.
    QTest::newRow("readreg short payload") << QByteArray::fromHex("0000008100040001" "0000") << 0 << false << false;
    QTest::newRow("readreg wrong code") << QByteArray::fromHex("0000008300040001" "00000bb8") << 0 << true << false;
    // The declared length matches the bytes present, so it decodes, but one register must be
    // answered by exactly four bytes.
    QTest::newRow("readreg length 8") << QByteArray::fromHex("0000008100080001" "00000bb800000000") << 0 << true << false;
    // Eight bytes are the shortest acknowledgement that decodes; the next row is one byte shorter
    // and does not.
    QTest::newRow("header only") << QByteArray::fromHex("0000008100000001") << 0 << true << false;
    QTest::newRow("seven bytes") << QByteArray::fromHex("00000081000000") << 0 << false << false;
    QTest::newRow("writereg one") << QByteArray::fromHex("0000008300040001" "00000001") << 1 << true << true;
    // The payload counts the registers written, so 0 means the write did not happen although the
    // status is 0.
    QTest::newRow("writereg none") << QByteArray::fromHex("0000008300040001" "00000000") << 1 << true << false;
    QTest::newRow("readmem") << QByteArray::fromHex("0000008500080001" "00000048" "41726176") << 2 << true << true;
    // The answer repeats the requested address. 0x4c instead of 0x48 belongs to another read and
    // must not be taken for this one.
    QTest::newRow("readmem wrong echo") << QByteArray::fromHex("0000008500080001" "0000004c" "41726176") << 2 << true << false;
    QTest::newRow("readmem short") << QByteArray::fromHex("0000008500040001" "00000048") << 2 << true << false;
    QTest::newRow("writemem count") << QByteArray::fromHex("0000008700040001" "00000004") << 3 << true << true;
    QTest::newRow("writemem wrong count") << QByteArray::fromHex("0000008700040001" "00000008") << 3 << true << false;
    QTest::newRow("forceip") << QByteArray::fromHex("0000000500000001") << 4 << true << true;
    QTest::newRow("forceip with payload") << QByteArray::fromHex("0000000500040001" "00000000") << 4 << true << false;
    QTest::newRow("spi done") << QByteArray::fromHex("0000808900080001" "2600020100000001") << 5 << true << true;
    QTest::newRow("spi not done") << QByteArray::fromHex("0000808900080001" "2600020100000002") << 5 << true << false;
    // Length 9 is the eight fixed bytes plus the one byte read, 03. The last row of this table
    // lacks that byte and is refused.
    QTest::newRow("spi status byte") << QByteArray::fromHex("0000808900090001" "2700020101000100" "03") << 6 << true << true;
    QTest::newRow("readreg of two") << QByteArray::fromHex("0000008100080001" "00000bb800000001") << 7 << true << true;
    // Two registers need eight payload bytes; a reply with one value is refused as a whole.
    QTest::newRow("readreg of two, one value") << QByteArray::fromHex("0000008100040001" "00000bb8") << 7 << true
                                               << false;
    QTest::newRow("writereg of two") << QByteArray::fromHex("0000008300040001" "00000002") << 8 << true << true;
    QTest::newRow("writereg of two, one written") << QByteArray::fromHex("0000008300040001" "00000001") << 8 << true
                                                  << false;
    QTest::newRow("spi status missing") << QByteArray::fromHex("0000808900080001" "2700020101000100") << 6 << true << false;
}

void TstGvcpPacket::acks()
{
    QFETCH(QByteArray, udp);
    QFETCH(int, kind);
    QFETCH(bool, decodes);
    QFETCH(bool, accepted);
    // A copy of exactly udp.size() bytes, so a read past it shows under the sanitizers.
    std::vector<std::uint8_t> buffer(udp.begin(), udp.end());
    Gvcp::Ack ack;
    QCOMPARE(Gvcp::decodeAck(buffer.data(), buffer.size(), ack), decodes);
    // The checks below need a decoded acknowledgement, so rows refused at this stage end here.
    if (!decodes)
        return;
    std::uint32_t value = 0;
    const std::uint8_t *data = nullptr;
    bool ok = false;
    switch (kind) {
    case 0: ok = Gvcp::readRegResult(ack, value) && value == 0xbb8; break;
    case 1: ok = Gvcp::writeRegResult(ack); break;
    // The && order matters: data stays null until the result function accepts the acknowledgement.
    // The row's bytes 41726176 are "Arav" in ASCII.
    case 2: ok = Gvcp::readMemResult(ack, 0x48, 4, data) && std::memcmp(data, "Arav", 4) == 0; break;
    case 3: ok = Gvcp::writeMemResult(ack, 4); break;
    case 4: ok = Gvcp::forceIpResult(ack); break;
    case 5: ok = Gvcp::spiResult(ack, 0, data); break;
    case 6: ok = Gvcp::spiResult(ack, 1, data) && data[0] == 3; break;
    // The braces give the array its own scope; without them the jump to the next case label would
    // cross its initialisation, which does not compile.
    case 7: {
        std::uint32_t two[2] = {};
        ok = Gvcp::readRegsResult(ack, 2, two) && two[0] == 0xbb8 && two[1] == 1;
        break;
    }
    case 8: ok = Gvcp::writeRegsResult(ack, 2); break;
    }
    QCOMPARE(ok, accepted);
}

void TstGvcpPacket::frames_data()
{
    QTest::addColumn<int>("udpLength"); // the header's UDP length field
    QTest::addColumn<int>("capacity");
    QTest::addColumn<bool>("decodes");
    // A whole frame is 14 Ethernet, 20 IP and 8 UDP header bytes plus 12 of payload, 54 in all.
    // The UDP length counts its own header, so it is 8 + 12 = 20.
    QTest::newRow("whole") << 20 << 54 << true;
    // Length 21 would need 55 bytes, one more than the buffer has.
    QTest::newRow("length past the buffer") << 21 << 54 << false;
    QTest::newRow("length under the UDP header") << 7 << 54 << false;
    QTest::newRow("no UDP payload") << 8 << 42 << true;
    // The three headers alone need 42 bytes, so 41 is refused even though the length field is
    // valid.
    QTest::newRow("buffer shorter than the headers") << 8 << 41 << false;
}

void TstGvcpPacket::frames()
{
    QFETCH(int, udpLength);
    QFETCH(int, capacity);
    QFETCH(bool, decodes);
    std::vector<std::uint8_t> frame = frameOf(std::vector<std::uint8_t>(12, 0));
    const std::uint16_t length = std::uint16_t(udpLength);
    // Overwrites the UDP length after encoding, so the header can disagree with the buffer. The
    // field is in host byte order, hence the plain copy.
    std::memcpy(&frame[38], &length, 2);
    frame.resize(std::size_t(capacity));
    Gvcp::FrameView view;
    QCOMPARE(Gvcp::decodeFrame(frame.data(), frame.size(), view), decodes);
    if (decodes) {
        QCOMPARE(view.sourcePort, Gvcp::kPort);
        QCOMPARE(view.destinationPort, std::uint16_t(56910));
        // The view's size leaves out the UDP header: length 20 gives 12 bytes and length 8 gives
        // none.
        QCOMPARE(int(view.udpBytes), udpLength - 8);
        QCOMPARE(view.sourceIp, (Gvcp::Ip4{127, 0, 0, 10}));
    }
}

void TstGvcpPacket::discovery()
{
    Gvcp::DeviceRecord source{};
    source.specVersion = 0x00010002;
    source.deviceMode = 0x80000000;
    source.ipConfigOptions = 7;
    source.ipConfigCurrent = 5;
    std::strcpy(source.manufacturerName, "Tessaview");
    std::strcpy(source.serialNumber, "GV01");
    const std::vector<std::uint8_t> payload = Gvcp::encodeDiscoveryPayload(source);
    QCOMPARE(int(payload.size()), 248);
    // 0x00010002 goes out as 00 01 00 02, so the fourth byte is 2; in little-endian order it would
    // be 0.
    QCOMPARE(int(payload[3]), 2); // big-endian on the wire
    const auto ack = Gvcp::encodeAck(0, Gvcp::kDiscoveryAck, 0xFFFF, payload.data(), payload.size());

    Gvcp::DeviceRecord record{};
    std::vector<std::uint8_t> frame = frameOf(ack);
    QVERIFY(Gvcp::parseDiscoveryFrame(frame.data(), frame.size(), record));
    QCOMPARE(record.specVersion, 0x00010002u);
    QCOMPARE(record.ipConfigOptions, 7u);
    QCOMPARE(QByteArray(record.manufacturerName), QByteArray("Tessaview"));
    QCOMPARE(QByteArray(record.serialNumber), QByteArray("GV01"));
    // The MAC and both addresses were left zero in the source record, so these values can come
    // from the frame's headers alone: sender MAC, sender address, and the destination as the local
    // address.
    QCOMPARE(QByteArray(reinterpret_cast<char *>(record.mac), 6), QByteArray::fromHex("020000000009"));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(record.currentIp), 4), QByteArray::fromHex("7f00000a"));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(record.localIp), 4), QByteArray::fromHex("7f000001"));

    // Refused: another source port, a status, another code or length, a cut frame.
    std::vector<std::uint8_t> wrongPort = frameOf(ack, 3957);
    QVERIFY(!Gvcp::parseDiscoveryFrame(wrongPort.data(), wrongPort.size(), record));
    // Each entry differs in one tested respect: a nonzero status, the code of another
    // acknowledgement, and a payload of 244 bytes instead of 248.
    for (const auto &bad : {Gvcp::encodeAck(0x8001, Gvcp::kDiscoveryAck, 1, payload.data(), payload.size()),
                            Gvcp::encodeAck(0, Gvcp::kReadRegAck, 1, payload.data(), payload.size()),
                            Gvcp::encodeAck(0, Gvcp::kDiscoveryAck, 1, payload.data(), 244)}) {
        std::vector<std::uint8_t> f = frameOf(bad);
        QVERIFY(!Gvcp::parseDiscoveryFrame(f.data(), f.size(), record));
    }
    // With one byte gone the UDP length points past the end of the buffer, the same case as length
    // 21 in frames_data().
    frame.resize(frame.size() - 1);
    QVERIFY(!Gvcp::parseDiscoveryFrame(frame.data(), frame.size(), record));
}

QTEST_APPLESS_MAIN(TstGvcpPacket)
#include "tst_gvcp_packet.moc"
