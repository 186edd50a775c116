/*
 * Feeds raw GVCP packets to a simulated camera and checks how many acknowledgements come back,
 * then the status, code and id of the first. The table holds a packet and its expected outcome in
 * each row. The test slot builds a new model for each row, so no register state carries over
 * between them.
 */
#include "testkit.h"

#include "simgvcpmodel.h"

// The simulated GigE Vision camera's register model: commands it must not
// answer, and the status it answers malformed or refused ones with.

class TstSimGvcp : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
};

// A packet is an 8-byte big-endian header and a payload: 42010080 00040001 is key 0x42, flags
// 0x01, command 0x0080, payload length 4, request id 1. The acknowledge code is the command plus
// one, here 0x81.
void TstSimGvcp::answers_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("answers");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");
    QTest::newRow("readreg") << QByteArray::fromHex("42010080" "00040001" "00000938") << 1 << 0 << 0x81;
    QTest::newRow("no acknowledge flag") << QByteArray::fromHex("42000080" "00040001" "00000938") << 0 << 0 << 0;
    QTest::newRow("wrong key") << QByteArray::fromHex("43010080" "00040001" "00000938") << 0 << 0 << 0;
    // The header claims 8 payload bytes but 4 follow.
    QTest::newRow("length past the end") << QByteArray::fromHex("42010080" "00080001" "00000938") << 0 << 0 << 0;
    QTest::newRow("short header") << QByteArray::fromHex("420100800004") << 0 << 0 << 0;
    QTest::newRow("unknown register") << QByteArray::fromHex("42010080" "00040001" "00050000") << 1 << 0x8003 << 0x81;
    QTest::newRow("unaligned register") << QByteArray::fromHex("42010080" "00040001" "00000939") << 1 << 0x8003 << 0x81;
    QTest::newRow("write protected") << QByteArray::fromHex("42010082" "00080001" "00000024" "7f000001") << 1 << 0x8003 << 0x83;
    // 0xFFF0 + 0x20 ends at 0x10010.
    QTest::newRow("readmem past 0xFFFF") << QByteArray::fromHex("42010084" "00080001" "0000fff0" "00000020") << 1 << 0x8003 << 0x85;
    QTest::newRow("vendor shorter than its SPI header") << QByteArray::fromHex("42018088" "00040001" "26000201") << 1 << 0x8002 << 0x8089;
    QTest::newRow("SPI count not the bytes written") << QByteArray::fromHex("42018088" "00090001" "2600020100000200" "06") << 1 << 0x8002 << 0x8089;
    QTest::newRow("unknown command") << QByteArray::fromHex("42010090" "00000001") << 1 << 0x8001 << 0x91;
    // The 56 zero bytes match the length 0x38, so the silence is not due to a wrong length.
    QTest::newRow("forceip to another MAC") << QByteArray::fromHex("42010004" "00380001") + QByteArray(56, '\0') << 0 << 0 << 0;
}

void TstSimGvcp::answers()
{
    QFETCH(QByteArray, command);
    QFETCH(int, answers);
    QFETCH(int, status);
    QFETCH(int, code);
    simgige::SimGvcpModel camera({2, 0x54, 0x56, 0x47, 0x56, 0x0A}, {127, 0, 0, 10});
    // Exactly the command's bytes, so a read past them shows under the sanitizers.
    const std::vector<std::uint8_t> bytes(command.begin(), command.end());
    const auto out = camera.handle(bytes.data(), bytes.size());
    QCOMPARE(int(out.size()), answers);
    // Without an answer out is empty and out[0] must not be touched.
    if (!answers)
        return;
    Gvcp::Ack ack;
    QVERIFY(Gvcp::decodeAck(out[0].data(), out[0].size(), ack));
    QCOMPARE(int(ack.status), status);
    QCOMPARE(int(ack.code), code);
    QCOMPARE(int(ack.id), 1);
}

QTEST_APPLESS_MAIN(TstSimGvcp)
#include "tst_simgvcp.moc"
