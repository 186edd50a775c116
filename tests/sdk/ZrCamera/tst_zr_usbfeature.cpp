/*
 * Tests how feature names and values become command bytes, and how replies become fields of the
 * feature nodes, without a camera behind them. Most tests take a fresh FeatureTable::usb(), let a
 * builder fill a zeroed record and compare the leading bytes with a written-out text, then demand
 * zeros after them. Replies are made by hand and passed to the parser or the reply check, and the
 * nodes are read back through CopyNodes(). The user-set selector is shared by the whole process,
 * so tests that change it hold a SelectorScope around both the building and the parsing.
 */
#include "testkit.h"

#include "featuretable.h"
#include "fx3command.h"
#include "usbcommandpacket.h"

#include <boost/crc.hpp>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

// The USB feature table, the bank rule of the user-set selector, the command
// records, their reply checks and the accessors that fill them.

namespace {

// Upper case with single spaces, the same form as the expected texts, so that a mismatch can be
// read byte by byte.
QByteArray hex(const std::uint8_t *bytes, int n)
{
    return QByteArray(reinterpret_cast<const char *>(bytes), n).toHex(' ').toUpper();
}

// Checks the half-open range [from, to). The default end leaves out the check value that
// sealBlock() puts at 1021; callers pass 1024 where the record must not be sealed yet.
bool zeroFrom(const ZrUsb::Record &r, std::size_t from, std::size_t to = 1021)
{
    for (std::size_t i = from; i < to; ++i)
        if (r[i] != 0)
            return false;
    return true;
}

// Sets the process-wide selector for one scope.
struct SelectorScope
{
    // The destructor sets 0 and not the earlier value, so these scopes must not be nested.
    explicit SelectorScope(std::uint32_t s) { setUserSetSelector(s); }
    ~SelectorScope() { setUserSetSelector(0); }
};

// A feature read reply with status 1 carrying a 16-byte record at 12.
ZrUsb::Record readReply(const std::uint8_t (&record)[16])
{
    ZrUsb::Record reply{};
    // Mark 80, the echoed read command 06 and status 1 at byte 5 are what checkReply() demands of
    // a read, so this reply would pass there too.
    reply[0] = 0x80;
    reply[1] = 0x06;
    reply[5] = 1;
    std::memcpy(reply.data() + 12, record, 16);
    return reply;
}

// Builds the read request the way a caller would: look up the address, then join its four bytes
// with the highest first. The lookup applies the selector in force at this moment. An unknown name
// leaves the request all zero.
ZrUsb::Record featureRead(const FeatureTable &table, const char *name)
{
    ZrUsb::Record request{};
    std::uint8_t address[4] = {};
    if (table.LookupAddress(name, address) == 0)
        ZrUsb::buildFeatureRead(request.data(), std::uint32_t(address[0]) << 24 | std::uint32_t(address[1]) << 16 |
                                                    std::uint32_t(address[2]) << 8 | address[3]);
    return request;
}

// One row of the builder tests. records() sets the selector, runs `build` on a zeroed record, and
// compares the return value and the bytes. Builders without a result of their own are wrapped to
// return 0.
struct BuildCase
{
    const char *name;
    std::uint32_t selector;
    std::function<std::uint32_t(std::uint8_t *, FeatureTable &)> build;
    const char *bytes; // expected prefix; the rest up to byte 1020 is zero
    std::uint32_t result;
};

const std::vector<BuildCase> &buildCases()
{
    // Built once, so an index handed out by records_data() still fits in records(). In the write
    // rows 10000 is 0x2710 and goes out as 10 27 00 00, followed by the flag 1 and zeros, as no
    // reply has filled the node yet. DeviceUserID has no write command and gets FF FF in its
    // place.
    static const std::vector<BuildCase> cases = {
        {"read ExposureTime", 0,
         [](std::uint8_t *r, FeatureTable &t) {
             // Copies the whole record and not just the request's length, so stray bytes further
             // back would be found too.
             std::memcpy(r, featureRead(t, "ExposureTime").data(), 1024);
             return 0u;
         },
         "80 06 00 0A 00 00 01 A1 00 00 10 00 00 40", 0},
        {"read ExposureTime selector 1", 1,
         [](std::uint8_t *r, FeatureTable &t) {
             // Selector 1 moves the address from 1000 to 2000 and leaves the rest of the request
             // as it was.
             std::memcpy(r, featureRead(t, "ExposureTime").data(), 1024);
             return 0u;
         },
         "80 06 00 0A 00 00 01 A1 00 00 20 00 00 40", 0},
        {"read DeviceUserID selector 1", 1,
         [](std::uint8_t *r, FeatureTable &t) {
             // DeviceUserID lies below 0x1000 and keeps its address 0280 even under selector 1.
             std::memcpy(r, featureRead(t, "DeviceUserID").data(), 1024);
             return 0u;
         },
         "80 06 00 0A 00 00 01 A1 00 00 02 80 00 40", 0},
        {"eeprom value", 0,
         [](std::uint8_t *r, FeatureTable &) {
             // The address goes high byte first and the value low byte first. The length field is
             // 000F here, while the param header of the same 15 bytes carries 000B; both are fixed
             // by these rows.
             ZrUsb::buildEepromWrite(r, 0x02C8, 1);
             return 0u;
         },
         "80 05 00 0F 00 01 00 04 A0 02 C8 01 00 00 00", 0},
        {"eeprom value negative", 0,
         [](std::uint8_t *r, FeatureTable &) {
             // -2 is sent in two's complement, low byte first: FE FF FF FF.
             ZrUsb::buildEepromWrite(r, 0x1050, -2);
             return 0u;
         },
         "80 05 00 0F 00 01 00 04 A0 10 50 FE FF FF FF", 0},
        {"eeprom string", 0,
         [](std::uint8_t *r, FeatureTable &) {
             // The length 0x47 is 71: 7 bytes from byte 4 through the address, and a text field of
             // 64. It does not depend on the text, so "cam" gives the same length as a full field.
             ZrUsb::buildEepromString(r, 0x0280, "cam");
             return 0u;
         },
         "80 05 00 47 00 01 00 04 A0 02 80 63 61 6D", 0},
        {"record copy", 0,
         [](std::uint8_t *r, FeatureTable &) {
             // 7 bytes through the address and 16 of the record make 23, the 0x17 in the header.
             // The sixteen bytes are copied in order, unlike a value, which is sent low byte
             // first.
             const std::uint8_t rec[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
             ZrUsb::buildRecordCopy(r, 0x1000, rec);
             return 0u;
         },
         "80 05 00 17 00 01 00 04 A0 10 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10", 0},
        {"wb readback", 0,
         [](std::uint8_t *r, FeatureTable &) {
             ZrUsb::buildReadback(r, ZrUsb::kCmdWbReadback);
             return 0u;
         },
         "80 37 00 01", 0},
        {"ccm readback", 0,
         [](std::uint8_t *r, FeatureTable &) {
             ZrUsb::buildReadback(r, ZrUsb::kCmdCcmReadback);
             return 0u;
         },
         "80 3C 00 01", 0},
        {"gamma value", 0,
         [](std::uint8_t *r, FeatureTable &) {
             // Two different bytes, so a swap of the order would show: 0x1234 goes out as 34 12.
             ZrUsb::buildGammaValue(r, 0x1234);
             return 0u;
         },
         "80 4D 00 08 34 12", 0},
        {"pulse on", 0,
         [](std::uint8_t *r, FeatureTable &) {
             ZrUsb::buildOneByte(r, ZrUsb::kCmdPulse, 1);
             return 0u;
         },
         "80 02 00 01 01", 0},
        {"firmware", 0,
         [](std::uint8_t *r, FeatureTable &) {
             ZrUsb::buildFirmwareRead(r);
             return 0u;
         },
         "80 00 00 01 01", 0},
        {"temperature", 0,
         [](std::uint8_t *r, FeatureTable &) {
             ZrUsb::buildTemperatureRead(r);
             return 0u;
         },
         "80 08 00 01 01", 0},
        {"write ExposureTime unread node", 0,
         [](std::uint8_t *r, FeatureTable &t) { return t.BuildFeatureWrite(r, "ExposureTime", 10000); },
         "80 09 00 08 10 27 00 00 01 00 00 00", 0},
        {"write DeviceUserID", 0,
         [](std::uint8_t *r, FeatureTable &t) { return t.BuildFeatureWrite(r, "DeviceUserID", 0); },
         "FF FF 00 08 00 00 00 00 01 00 00 00", 0},
        {"write unknown name", 0,
         [](std::uint8_t *r, FeatureTable &t) { return t.BuildFeatureWrite(r, "gain", 1); }, "", 2},
        {"write null record", 0,
         [](std::uint8_t *, FeatureTable &t) { return t.BuildFeatureWrite(nullptr, "Gain", 1); }, "", 3},
        {"param header DeviceUserID", 0,
         [](std::uint8_t *r, FeatureTable &t) { return t.BuildParamWriteHeader(r, "DeviceUserID", 0); },
         "80 05 00 0B 00 01 00 04 A0 02 80 00 00 00 00", 0},
        {"param header ExposureTime selector 1", 1,
         [](std::uint8_t *r, FeatureTable &t) { return t.BuildParamWriteHeader(r, "ExposureTime", 258); },
         "80 05 00 0B 00 01 00 04 A0 20 00 02 01 00 00", 0},
        {"param header unknown", 0,
         [](std::uint8_t *r, FeatureTable &t) { return t.BuildParamWriteHeader(r, "Nope", 0); },
         "80 05 00 0B 00 01 00 04 A0 00 00 00 00 00 00", 2},
    };
    return cases;
}

} // namespace

class TstZrUsbFeature : public QObject
{
    Q_OBJECT

private slots:
    void table();
    void lookups_data();
    void lookups();
    void bankRule_data();
    void bankRule();
    void checkValue();
    void records_data();
    void records();
    void gammaTable();
    void longString();
    void replyChecks_data();
    void replyChecks();
    void readbackViews();
    void parseReply();
    void ranges();
    void bankAddresses();
    void frameTiming_data();
    void frameTiming();
    void nodesStayWhole();
};

// Walks the whole table once and checks that nodes, keys and rows agree, as well as the state of a
// node before any reply was parsed.
void TstZrUsbFeature::table()
{
    const FeatureTable table = FeatureTable::usb();
    const auto &nodes = table.nodes();
    QCOMPARE(int(nodes.size()), 64);
    QCOMPARE(QByteArray(nodes[0].name), QByteArray("BslBrightness"));
    QCOMPARE(QByteArray(nodes[30].name), QByteArray("CCM_RR"));
    QCOMPARE(QByteArray(nodes[63].name), QByteArray("AutoExposureKp"));
    const auto keys = table.keys();
    QCOMPARE(keys.front(), 0x0000u);
    QCOMPARE(keys.back(), 0x1300u);
    // Nodes and keys share one order: node i belongs to key i. Lookups by index depend on that.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto *row = table.row(keys[i]);
        QVERIFY(row);
        QCOMPARE(QByteArray(nodes[i].name), QByteArray((*row)[0].c_str()));
        // The third column of a row holds the type number as text, and the node's type name must
        // be the one that number stands for.
        QCOMPARE(QByteArray(nodes[i].typeName), QByteArray(featureTypeName(std::stoul((*row)[2]))));
        QVERIFY(nodes[i].typeName[0] != '\0');
        // -1 marks a node that no reply has filled yet. nodesStayWhole() relies on this mark.
        QCOMPARE(nodes[i].address(), -1);
        QCOMPARE(nodes[i].writeDescriptorFlag(), std::uint8_t(1));
        // Bootstrap rows: no write command; bank rows: 0x80nn and flag 1.
        const bool bank = keys[i] >= 0x1000;
        // Keys from 0x1000 up have a write command that starts with 80. Those below have none, and
        // their code starts with FF, though looking it up still succeeds.
        QCOMPARE(table.SendsWriteCommand(nodes[i].name), bank);
        std::uint8_t code[2] = {};
        QCOMPARE(table.LookupWriteCode(nodes[i].name, code), 0u);
        QCOMPARE(code[0], std::uint8_t(bank ? 0x80 : 0xFF));
    }
    // Compares raw bytes, so this source must stay in UTF-8, the encoding of the table's text.
    QCOMPARE(QByteArray(nodes[0].description), QByteArray("亮度"));
}

void TstZrUsbFeature::lookups_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<uint>("result");
    QTest::addColumn<uint>("address");
    QTest::addColumn<uint>("writeCode");
    QTest::addColumn<bool>("sends");
    // 32783 is 0x800F: the two code bytes 80 and 0F read with the high byte first. The 65535 of
    // the next row is FF FF, a feature without a write command.
    QTest::newRow("Gain") << QByteArray("Gain") << 0u << 0x1050u << 32783u << true;
    QTest::newRow("UserSetDefault") << QByteArray("UserSetDefault") << 0u << 0x0038u << 65535u << false;
    QTest::newRow("LineLength") << QByteArray("LineLength") << 0u << 0x11E0u << 0x8013u << true;
    // Names are case sensitive: "gain" is not "Gain".
    QTest::newRow("gain not found") << QByteArray("gain") << 2u << 0u << 0u << false;
    QTest::newRow("empty") << QByteArray("") << 2u << 0u << 0u << false;
}

void TstZrUsbFeature::lookups()
{
    QFETCH(QByteArray, name);
    QFETCH(uint, result);
    QFETCH(uint, address);
    QFETCH(uint, writeCode);
    QFETCH(bool, sends);
    const FeatureTable table = FeatureTable::usb();
    std::uint8_t a[4] = {}, code[2] = {};
    QCOMPARE(table.LookupAddress(name.constData(), a), result);
    QCOMPARE(table.LookupWriteCode(name.constData(), code), result);
    QCOMPARE(table.SendsWriteCommand(name.constData()), sends);
    // The missing output is reported as 3 for the unknown names too, so it is checked before the
    // name is looked up.
    QCOMPARE(table.LookupAddress(name.constData(), nullptr), 3u);
    QCOMPARE(table.LookupWriteCode(name.constData(), nullptr), 3u);
    // For a name that is not found only the result counts, so the address and code columns of
    // those rows are not compared.
    if (result == 0) {
        QCOMPARE(std::uint32_t(a[0]) << 24 | std::uint32_t(a[1]) << 16 | std::uint32_t(a[2]) << 8 | a[3], address);
        QCOMPARE(uint(code[0]) << 8 | code[1], writeCode);
    }
    // Nothing has narrowed the ranges of a fresh table, so 0 is accepted for each listed name that
    // exists.
    QCOMPARE(table.CheckRange(name.constData(), 0), result == 0 ? 0u : 2u);
}

void TstZrUsbFeature::bankRule_data()
{
    QTest::addColumn<uint>("selector");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<uint>("address");
    // Selector 1 adds 0x1000 to bank addresses, so 0x1300 becomes 0x2300, and leaves the lower
    // ones alone. Selector 2 acts like 0.
    QTest::newRow("0 ExposureTime") << 0u << QByteArray("ExposureTime") << 0x1000u;
    QTest::newRow("1 ExposureTime") << 1u << QByteArray("ExposureTime") << 0x2000u;
    QTest::newRow("1 AutoExposureKp") << 1u << QByteArray("AutoExposureKp") << 0x2300u;
    QTest::newRow("1 DeviceUserID") << 1u << QByteArray("DeviceUserID") << 0x0280u;
    QTest::newRow("0 DeviceUserID") << 0u << QByteArray("DeviceUserID") << 0x0280u;
    QTest::newRow("2 ExposureTime") << 2u << QByteArray("ExposureTime") << 0x1000u;
}

void TstZrUsbFeature::bankRule()
{
    QFETCH(uint, selector);
    QFETCH(QByteArray, name);
    QFETCH(uint, address);
    const FeatureTable table = FeatureTable::usb();
    // Must stand before the lookup and live to the end of the test, since the way back through
    // AddressFromCommand() depends on the selector as well.
    SelectorScope scope(selector);
    std::uint8_t a[4] = {};
    QCOMPARE(table.LookupAddress(name.constData(), a), 0u);
    QCOMPARE(std::uint32_t(a[2]) << 8 | a[3], address);
    QCOMPARE(int(a[0]) + int(a[1]), 0);
    // AddressFromCommand undoes the rule.
    std::uint32_t key = 0;
    // RegisterOf() gives the key of the table row, which the selector does not move. It is
    // therefore the reference for the way back.
    QCOMPARE(table.RegisterOf(name.constData(), &key), 0u);
    QCOMPARE(FeatureTable::AddressFromCommand(a), key);
    const std::uint8_t cmd[4] = {0x00, 0x00, 0x20, 0x50};
    // The same four bytes mean different things: under selector 1, 0x2050 is the second bank's
    // copy of 0x1050, and under any other selector tested it stays 0x2050.
    QCOMPARE(FeatureTable::AddressFromCommand(cmd), selector == 1 ? 0x1050u : 0x2050u);
}

void TstZrUsbFeature::checkValue()
{
    // 0xBB3D is the published check value of CRC-16/ARC for these nine digits.
    QCOMPARE(Fx3::crc16Arc(reinterpret_cast<const std::uint8_t *>("123456789"), 9), std::uint16_t(0xBB3D));
    QCOMPARE(Fx3::crc16Arc(nullptr, 0), std::uint16_t(0));
    // A fixed seed, so a failing round can be repeated with the same bytes.
    std::mt19937 random(95);
    // 1021 bytes, the length in front of the check value in a block.
    std::vector<std::uint8_t> record(1021);
    for (int round = 0; round < 64; ++round) {
        for (auto &b : record)
            b = std::uint8_t(random());
        // Polynomial 0x8005 with start value 0, no final XOR, and input and output reflected: the
        // same CRC-16/ARC computed by independent code.
        boost::crc_optimal<16, 0x8005, 0, 0, true, true> reference;
        reference.process_bytes(record.data(), record.size());
        QCOMPARE(Fx3::crc16Arc(record.data(), record.size()), std::uint16_t(reference.checksum()));
    }
    ZrUsb::Record firmware{};
    ZrUsb::buildFirmwareRead(firmware.data());
    Fx3::sealBlock(firmware.data());
    // The check value takes bytes 1021 and 1022, and the zeros between the short command and its
    // end are part of what it covers.
    QCOMPARE(hex(firmware.data() + 1021, 2), QByteArray("F7 5F"));
}

void TstZrUsbFeature::records_data()
{
    // Only the index goes through the data table, since the cases hold functions that QTest has no
    // column type for.
    QTest::addColumn<int>("index");
    const auto &cases = buildCases();
    for (std::size_t i = 0; i < cases.size(); ++i)
        QTest::newRow(cases[i].name) << int(i);
}

void TstZrUsbFeature::records()
{
    QFETCH(int, index);
    const BuildCase &c = buildCases()[std::size_t(index)];
    FeatureTable table = FeatureTable::usb();
    SelectorScope scope(c.selector);
    ZrUsb::Record r{};
    QCOMPARE(c.build(r.data(), table), c.result);
    const QByteArray expected(c.bytes);
    // Each byte takes three characters except the last, which has no space after it: "80 02 00 01
    // 01" has 14, and (14 + 1) / 3 is 5. An empty text gives 0, so for refused writes the whole
    // record must still be zero.
    const int n = expected.isEmpty() ? 0 : (expected.size() + 1) / 3;
    QCOMPARE(hex(r.data(), n), expected);
    // Up to 1024, so the builders must not write the check value themselves; that is the task of
    // sealBlock().
    QVERIFY(zeroFrom(r, std::size_t(n), 1024));
}

void TstZrUsbFeature::gammaTable()
{
    FeatureTable table = FeatureTable::usb();
    ZrUsb::Record r{};
    // Gamma is given in 4096ths, so 4096 is 1.0 and the curve is the identity: entry i holds i.
    // The length 01 00 in the header is 256, the number of entries from byte 4 on.
    QCOMPARE(table.BuildFeatureWrite(r.data(), "Gamma", 4096), 0u);
    QCOMPARE(hex(r.data(), 4), QByteArray("80 32 01 00"));
    for (int i = 0; i < 256; ++i)
        QCOMPARE(int(r[std::size_t(4 + i)]), i);
    QVERIFY(zeroFrom(r, 260));
    // Outside (0, 5]: the table stays all zero (kept as the camera expects).
    for (const std::int32_t v : {0, -4096, 5 * 4096 + 1}) {
        // Clears the curve of the round before, which would otherwise still stand in the record.
        r.fill(0);
        // 5 * 4096 + 1 is the first value above 5.0. The build still reports success for each of
        // the three.
        QCOMPARE(table.BuildFeatureWrite(r.data(), "Gamma", v), 0u);
        QCOMPARE(hex(r.data(), 4), QByteArray("80 32 01 00"));
        QVERIFY(zeroFrom(r, 4));
    }
}

void TstZrUsbFeature::longString()
{
    ZrUsb::Record r{};
    const std::string text(100, 'x');
    ZrUsb::buildEepromString(r.data(), 0x0280, text.c_str());
    // 71 is 7 bytes through the address and 64 of text, so the 100 letters are cut to 64. They
    // fill bytes 11 to 74.
    QCOMPARE(ZrUsb::payloadLength(r.data()), std::uint16_t(71));
    for (std::size_t i = 11; i < 75; ++i)
        QCOMPARE(r[i], std::uint8_t('x'));
    QVERIFY(zeroFrom(r, 75, 1024));
    // The record still holds the 64 letters at this point, so the builder has to clear the field
    // itself when it gets no text.
    ZrUsb::buildEepromString(r.data(), 0x0280, nullptr);
    QVERIFY(zeroFrom(r, 11, 1024));
}

void TstZrUsbFeature::replyChecks_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<uint>("status");
    QTest::addColumn<QByteArray>("head"); // reply bytes 0-5
    QTest::addColumn<uint>("parsed");
    QTest::addColumn<uint>("result");
    QTest::addColumn<bool>("parses");
    // The rows fix the order of the checks. A read looks at the transfer, then at mark and echo,
    // then at the status byte, and only then runs the parser. A string write looks at the echo
    // before the status. A readback looks at the transfer alone.
    const int read = int(ZrUsb::ReplyKind::IicRead), write = int(ZrUsb::ReplyKind::FeatureWrite),
              text = int(ZrUsb::ReplyKind::StringWrite), back = int(ZrUsb::ReplyKind::Readback);
    QTest::newRow("read ok") << read << 0u << QByteArray::fromHex("800600000001") << 8u << 0u << true;
    QTest::newRow("read transfer failed") << read << 1u << QByteArray::fromHex("800600000001") << 8u << 1u << false;
    QTest::newRow("read echo 05 status 1") << read << 0u << QByteArray::fromHex("800500000001") << 8u << 1u << false;
    QTest::newRow("read mark 00") << read << 0u << QByteArray::fromHex("000600000001") << 8u << 1u << false;
    QTest::newRow("read status 0") << read << 0u << QByteArray::fromHex("800600000000") << 8u << 8191u << false;
    // `parsed` is the type the parser reports and 8 is the type wanted. Another type and the 0 of
    // an unknown address both give 2, but only after the parser has run.
    QTest::newRow("read wrong type") << read << 0u << QByteArray::fromHex("800600000001") << 4u << 2u << true;
    QTest::newRow("read not in table") << read << 0u << QByteArray::fromHex("800600000001") << 0u << 2u << true;
    QTest::newRow("write echo") << write << 0u << QByteArray::fromHex("800900000000") << 0u << 0u << false;
    QTest::newRow("write no echo") << write << 0u << QByteArray::fromHex("000000000000") << 0u << 20482u << false;
    // A failed transfer is passed on unchanged and the head is not judged, so one byte of it is
    // enough here.
    QTest::newRow("write transfer 20482") << write << 20482u << QByteArray::fromHex("80") << 0u << 20482u << false;
    QTest::newRow("string ok") << text << 0u << QByteArray::fromHex("800500000001") << 0u << 0u << false;
    QTest::newRow("string status 0") << text << 0u << QByteArray::fromHex("800500000000") << 0u << 8191u << false;
    QTest::newRow("string code 06") << text << 0u << QByteArray::fromHex("800600000001") << 0u << 20482u << false;
    QTest::newRow("readback any header") << back << 0u << QByteArray::fromHex("000000000000") << 0u << 0u << false;
    QTest::newRow("readback transfer 1") << back << 1u << QByteArray::fromHex("803700000001") << 0u << 1u << false;
}

void TstZrUsbFeature::replyChecks()
{
    QFETCH(int, kind);
    QFETCH(uint, status);
    QFETCH(QByteArray, head);
    QFETCH(uint, parsed);
    QFETCH(uint, result);
    QFETCH(bool, parses);
    ZrUsb::Record request{}, reply{};
    // Reads carry 06 and the other kinds 05. The feature write row is accepted with an echo of 09
    // all the same, so that kind does not compare the echo with this request.
    ZrUsb::setHeader(request.data(), kind == int(ZrUsb::ReplyKind::IicRead) ? 0x06 : 0x05, 8);
    std::memcpy(reply.data(), head.constData(), std::size_t(head.size()));
    // Shows whether the parser was called at all. A reply that fails an earlier check must not
    // reach it, as it would change the nodes.
    bool ran = false;
    const auto parse = [&] {
        ran = true;
        return std::uint32_t(parsed);
    };
    QCOMPARE(ZrUsb::checkReply(ZrUsb::ReplyKind(kind), status, request.data(), reply.data(), parse, 8), result);
    QCOMPARE(ran, parses);
}

// Reads one set of bytes through each view. The data starts at byte 4 and its 16-bit values have
// the high byte first, unlike the values in feature replies.
void TstZrUsbFeature::readbackViews()
{
    ZrUsb::Record reply{};
    const std::uint8_t data[18] = {0x10, 0x00, 0x12, 0x34, 0xFF, 0xFF, 0x00, 0x00,
                                   0x00, 0x01, 0x80, 0x00, 0, 0, 0, 0, 0xF0, 0x00};
    std::memcpy(reply.data() + 4, data, sizeof data);
    std::uint16_t rgb[3];
    ZrUsb::wbReadback(reply.data(), rgb);
    QCOMPARE(rgb[0], std::uint16_t(0x1000));
    QCOMPARE(rgb[1], std::uint16_t(0x1234));
    QCOMPARE(rgb[2], std::uint16_t(0xFFFF));
    // Takes the first four bytes as one number, the same bytes that the white balance view splits
    // into 0x1000 and 0x1234.
    QCOMPARE(ZrUsb::exposureReadback(reply.data()), 0x10001234u);
    QCOMPARE(ZrUsb::gainReadback(reply.data()), std::uint16_t(0x1000));
    std::int16_t ccm[9];
    // The same words taken as signed: FFFF is -1, 8000 is -32768, and F000 in the last place is
    // -4096.
    ZrUsb::ccmReadback(reply.data(), ccm);
    QCOMPARE(ccm[0], std::int16_t(4096));
    QCOMPARE(ccm[2], std::int16_t(-1));
    QCOMPARE(ccm[5], std::int16_t(-32768));
    QCOMPARE(ccm[8], std::int16_t(-4096));
    // The raw temperature lies at bytes 5 and 6, one byte later than the other views begin. It
    // overwrites their data, so this check comes last.
    reply[5] = 0x9A;
    reply[6] = 0x00;
    QCOMPARE(ZrUsb::temperatureRaw(reply.data()), std::uint16_t(0x9A00));
    QVERIFY(std::fabs(ZrUsb::temperatureCelsius(0x9A00) - 30.0225f) < 0.0001f);
    QVERIFY(std::fabs(ZrUsb::temperatureCelsius(0) + 273.15f) < 0.0001f);
}

void TstZrUsbFeature::parseReply()
{
    FeatureTable table = FeatureTable::usb();
    // The record holds the value in bytes 0 to 3, then a flag, a word, a tail byte, and the
    // minimum and maximum at 8 and 12, with the low byte first. 40 42 0F 00 is 0x000F4240, so the
    // maximum is 1000000.
    const std::uint8_t bank[16] = {0x10, 0x27, 0, 0, 0x05, 0x34, 0x12, 0x07, 0x0A, 0, 0, 0, 0x40, 0x42, 0x0F, 0};
    ZrUsb::Record request = featureRead(table, "ExposureTime");
    QVERIFY(ZrUsb::replyCarriesRange(request.data()));
    // 8 is the type of the feature the reply was filed under, the same number checkReply()
    // compares with the wanted one.
    QCOMPARE(table.ParseFeatureReply(request.data(), readReply(bank).data()), 8u);
    auto nodes = table.CopyNodes();
    const FeatureNode &n = nodes[std::size_t(table.IndexOf("ExposureTime"))];
    QCOMPARE(n.address(), 0x1000);
    QCOMPARE(n.minimum, 10);
    QCOMPARE(n.maximum, 1000000);
    QCOMPARE(n.writeDescriptorWord(), std::uint16_t(0x1234));
    QCOMPARE(n.writeDescriptorTail(), std::uint8_t(0x07));
    ZrUsb::Record w{};
    QCOMPARE(table.BuildFeatureWrite(w.data(), "ExposureTime", 10000), 0u);
    // The last four bytes come from the parsed reply: the flag 05 goes out as 01, then the word 34
    // 12 and the tail 07. An ExposureTime write therefore depends on the feature having been read
    // before.
    QCOMPARE(hex(w.data(), 12), QByteArray("80 09 00 08 10 27 00 00 01 34 12 07"));

    // A bootstrap feature: the range stays open whatever bytes 20-27 say.
    request = featureRead(table, "SensorWidth");
    QVERIFY(!ZrUsb::replyCarriesRange(request.data()));
    // Bytes 8 to 15 would read as a range from 1 to 2. The node must keep its open limits instead.
    const std::uint8_t boot[16] = {0x80, 0x07, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    QCOMPARE(table.ParseFeatureReply(request.data(), readReply(boot).data()), 8u);
    nodes = table.CopyNodes();
    const FeatureNode &b = nodes[std::size_t(table.IndexOf("SensorWidth"))];
    QCOMPARE(b.minimum, -9999999);
    QCOMPARE(b.maximum, 9999999);
    // The flag byte is 0 in this reply and replaces the 1 that a fresh node starts with.
    QCOMPARE(b.writeDescriptorFlag(), std::uint8_t(0));

    // Under selector 1 the reply of 0x2000 lands in ExposureTime; an address
    // without a row changes nothing and gives 0.
    {
        SelectorScope scope(1);
        request = featureRead(table, "Gain");
        QCOMPARE(hex(request.data() + 8, 4), QByteArray("00 00 20 50"));
        QVERIFY(ZrUsb::replyCarriesRange(request.data()));
        QCOMPARE(table.ParseFeatureReply(request.data(), readReply(bank).data()), 8u);
        // The node keeps the table's address 0x1050 although the request went to 0x2050.
        QCOMPARE(table.CopyNodes()[std::size_t(table.IndexOf("Gain"))].address(), 0x1050);
    }
    // The request now asks for 0x2054, and the selector is back at 0. No row has that address.
    request[11] = 0x54;
    const auto before = table.CopyNodes();
    QCOMPARE(table.ParseFeatureReply(request.data(), readReply(bank).data()), 0u);
    // Compares all nodes at once, so a reply filed under a wrong feature would be seen as well as
    // a changed Gain.
    QCOMPARE(std::memcmp(before.data(), table.CopyNodes().data(), before.size() * sizeof(FeatureNode)), 0);
}

void TstZrUsbFeature::ranges()
{
    FeatureTable table = FeatureTable::usb();
    // Both limits belong to the range: 480 and -5 pass, 481 and -6 give 5.
    table.SetRange("Gain", -5, 480);
    QCOMPARE(table.CheckRange("Gain", 480), 0u);
    QCOMPARE(table.CheckRange("Gain", 481), 5u);
    QCOMPARE(table.CheckRange("Gain", -5), 0u);
    QCOMPARE(table.CheckRange("Gain", -6), 5u);
    // Width has had no range set, so it shows the open default, which ends at 9999999.
    QCOMPARE(table.CheckRange("Width", 9999999), 0u);
    QCOMPARE(table.CheckRange("Width", 10000000), 5u);
    QCOMPARE(table.CheckRange("gain", 0), 2u);
    QCOMPARE(table.CheckRange(nullptr, 0), 2u);
}

void TstZrUsbFeature::bankAddresses()
{
    const FeatureTable table = FeatureTable::usb();
    // Filled with a value that is no address, so the first entry past the 49 written ones shows
    // that the function stopped in time.
    std::vector<std::uint32_t> out(100, 0xFFFFFFFFu);
    std::size_t written = 0;
    QCOMPARE(table.CollectBankAddresses(out.data(), out.size(), &written), 0u);
    QCOMPARE(written, std::size_t(49));
    QCOMPARE(out[0], 0x1000u);
    QCOMPARE(out[48], 0x1300u);
    QCOMPARE(out[49], 0xFFFFFFFFu);
    // One entry more than the capacity that is passed, so a write past the limit lands in the
    // guard. A list that is too short is filled and reported as success, and `written` tells how
    // much is there.
    std::vector<std::uint32_t> small(11, 0xFFFFFFFFu);
    QCOMPARE(table.CollectBankAddresses(small.data(), 10, &written), 0u);
    QCOMPARE(written, std::size_t(10));
    // The first ten bank addresses run in steps of 0x10 from 0x1000 to 0x1090.
    QCOMPARE(small[9], 0x1090u);
    QCOMPARE(small[10], 0xFFFFFFFFu);
    QCOMPARE(table.CollectBankAddresses(nullptr, 10), 3u);
}

void TstZrUsbFeature::frameTiming_data()
{
    QTest::addColumn<float>("fps");
    QTest::addColumn<int>("lmin");
    QTest::addColumn<uint>("result");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("frame");
    // Line times frame times rate is 54000000 in both good rows: 1000 * 1800 * 30 here.
    QTest::newRow("30 fps") << 30.0f << 1000 << 0u << 1000 << 1800;
    // With the shortest line of 1000 the frame would need 27000, above its maximum of 10000. The
    // second attempt takes the longest line, 4000, and gets 6750.
    QTest::newRow("2 fps retry") << 2.0f << 1000 << 0u << 4000 << 6750;
    // 54000000 / (1000 * 1000) is 54, below the smallest frame length of 100, so no pair fits.
    QTest::newRow("1000 fps") << 1000.0f << 1000 << 2u << 0 << 0;
    QTest::newRow("0 fps") << 0.0f << 1000 << 2u << 0 << 0;
    QTest::newRow("-1 fps") << -1.0f << 1000 << 2u << 0 << 0;
    QTest::newRow("NaN") << std::nanf("") << 1000 << 2u << 0 << 0;
    QTest::newRow("infinity") << INFINITY << 1000 << 2u << 0 << 0;
    QTest::newRow("tiny fps saturates") << 1e-30f << 1000 << 2u << 0 << 0;
    QTest::newRow("line minimum 0") << 30.0f << 0 << 2u << 0 << 0;
}

void TstZrUsbFeature::frameTiming()
{
    QFETCH(float, fps);
    QFETCH(int, lmin);
    QFETCH(uint, result);
    QFETCH(int, line);
    QFETCH(int, frame);
    FeatureTable table = FeatureTable::usb();
    // Both ranges have to be set first, as the calculation takes its line and frame limits from
    // the table.
    table.SetRange("LineLength", lmin, 4000);
    table.SetRange("FrameLength", 100, 10000);
    // Neither output can become -1 in a good row, so finding it again proves that a refused rate
    // leaves both untouched.
    float l = -1.0f, f = -1.0f;
    QCOMPARE(table.ComputeLineAndFrameLength(fps, &l, &f), result);
    if (result == 0) {
        // The table's integers are 4096ths of the returned floats, so 1000 comes out as about
        // 0.244.
        QCOMPARE(l, float(line / 4096.0));
        QCOMPARE(f, float(frame / 4096.0));
    } else {
        QCOMPARE(l, -1.0f);
        QCOMPARE(f, -1.0f);
    }
}

// Two threads record different replies of one feature while a third copies
// the nodes: a node always holds one reply's fields, never a mix.
void TstZrUsbFeature::nodesStayWhole()
{
    FeatureTable table = FeatureTable::usb();
    const ZrUsb::Record request = featureRead(table, "Gain");
    // From byte 5 on each reply repeats a single byte, so each field checked below can be computed
    // from any other. The two replies differ in all of them.
    const std::uint8_t a[16] = {0, 0, 0, 0, 1, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
    const std::uint8_t b[16] = {0, 0, 0, 0, 1, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22};
    const ZrUsb::Record ra = readReply(a), rb = readReply(b);
    const int index = table.IndexOf("Gain");
    std::atomic<bool> mixed{false};
    const auto writer = [&](const ZrUsb::Record &reply) {
        for (int i = 0; i < 20000; ++i)
            table.ParseFeatureReply(request.data(), reply.data());
    };
    // std::thread copies its arguments unless they are wrapped. The references stay valid because
    // both threads are joined before the records go.
    std::thread t1(writer, std::cref(ra)), t2(writer, std::cref(rb));
    for (int i = 0; i < 20000; ++i) {
        const FeatureNode n = table.CopyNodes()[std::size_t(index)];
        // Neither thread has recorded a reply yet, and the untouched node does not follow the
        // pattern.
        if (n.address() == -1)
            continue;
        // The low byte tells which reply was stored. For 0x11 the index must be 0x1111 and the
        // other fields 0x11111111; a 0x22222222 beside it would be a mix of two replies.
        const std::uint8_t v = std::uint8_t(n.registerIndex);
        if (n.registerIndex != std::uint32_t(v) * 0x101u || n.parameter != std::uint32_t(v) * 0x01010101u ||
            n.minimum != std::int32_t(std::uint32_t(v) * 0x01010101u) || n.maximum != n.minimum)
            mixed = true;
    }
    // The threads are joined before the check, since a failed QVERIFY returns at once and
    // destroying a running std::thread ends the program.
    t1.join();
    t2.join();
    QVERIFY(!mixed);
}

// No application object is made, as these tests need neither an event loop nor a process to talk
// to.
QTEST_APPLESS_MAIN(TstZrUsbFeature)
#include "tst_zr_usbfeature.moc"
