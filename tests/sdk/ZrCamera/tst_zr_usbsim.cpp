// The USB command records against the simulated camera's parameter EEPROM
// and command model, through an FX3 capture object: feature writes and reads
// in both user sets, EEPROM writes, the I2C and SPI buses, gamma, readbacks,
// EEPROM descriptions and the command log.
#include "featuretable.h"
#include "fx3capture.h"
#include "fx3simfixture.h"
#include "testkit.h"
#include "usbbus.h"
#include "usbcommandpacket.h"

#include <cstring>

namespace {

// Joins four bytes, lowest first, into a signed value. Each byte is widened to unsigned before its
// shift, so a top byte of 0x80 or more never shifts into a sign bit. Bytes 10 27 00 00 give
// 0x2710, which is 10000.
std::int32_t le32(const std::uint8_t *p)
{
    return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24);
}

// Matches a whole log line exactly, at any position. A hit shows that the command was logged at
// some point since the model was made, not that it was the latest one.
bool logHas(const Usb::ZrFx3Model &model, const std::string &line)
{
    for (const auto &l : model.commandLog())
        if (l == line)
            return true;
    return false;
}

} // namespace

// Each test runs on a camera, capture and channel made fresh by init(), so EEPROM contents and the
// command log don't carry over. The user set selector belongs to none of these objects, which is
// why cleanup() puts it back by hand.
class TestZrUsbSim : public QObject
{
    Q_OBJECT

    std::shared_ptr<Usb::ZrFx3Model> m_model;
    std::unique_ptr<Fx3::Capture> m_capture;
    // Built on a reference to *m_capture, so it has to be released before the capture.
    std::unique_ptr<ZrUsb::CaptureChannel> m_channel;

    // A feature read checked as every caller checks it; the value read.
    std::uint32_t readFeature(FeatureTable &table, const char *name, std::uint32_t type, std::int32_t *value)
    {
        ZrUsb::Record request{}, reply{};
        std::uint8_t a[4] = {};
        // An unknown name returns 2 without sending anything. A type mismatch found by checkReply
        // also gives 2, so the code alone doesn't tell the two apart.
        if (table.LookupAddress(name, a) != 0)
            return 2;
        // Only the last two address bytes are used, high byte first: 0x10 and 0x00 give 0x1000.
        ZrUsb::buildFeatureRead(request.data(), std::uint32_t(a[2]) << 8 | a[3]);
        const std::uint32_t status = m_channel->sendRecvCommand(request.data(), reply.data());
        // The parse is handed over as a callback that fills the node in the caller's table, so a
        // read changes what later range checks and writes on that table use.
        const std::uint32_t rc = ZrUsb::checkReply(
            ZrUsb::ReplyKind::IicRead, status, request.data(), reply.data(),
            [&] { return table.ParseFeatureReply(request.data(), reply.data()); }, type);
        // The value sits at byte 12 of the reply. On failure *value keeps what it held before, so
        // callers must look at the return code first.
        if (rc == 0)
            *value = le32(reply.data() + 12);
        return rc;
    }

    // The request is built from the table's current node, so the same write can carry a different
    // descriptor once the feature has been read. The reply is checked but not parsed back into the
    // table.
    std::uint32_t writeFeature(FeatureTable &table, const char *name, std::int32_t value)
    {
        ZrUsb::Record request{}, reply{};
        if (table.BuildFeatureWrite(request.data(), name, value) != 0)
            return 2;
        const std::uint32_t status = m_channel->sendRecvCommand(request.data(), reply.data());
        return ZrUsb::checkReply(ZrUsb::ReplyKind::FeatureWrite, status, request.data(), reply.data());
    }

    // Writes to a raw address, with no feature table, range check or user set involved. The reply
    // is judged by the same rule as a string write.
    std::uint32_t writeEeprom(std::uint16_t address, std::int32_t value)
    {
        ZrUsb::Record request{}, reply{};
        ZrUsb::buildEepromWrite(request.data(), address, value);
        const std::uint32_t status = m_channel->sendRecvCommand(request.data(), reply.data());
        return ZrUsb::checkReply(ZrUsb::ReplyKind::StringWrite, status, request.data(), reply.data());
    }

private slots:
    // Nothing here waits for a time-out: real-time clock, so a loaded
    // machine never turns an answer into one.
    void initTestCase()
    {
        startFx3Simulation();
        Win::Clock::setScale(1.0);
    }
    void init()
    {
        // The camera must be plugged in before open(0) can find it.
        m_model = plugFx3Camera();
        m_capture = std::make_unique<Fx3::Capture>();
        QCOMPARE(m_capture->open(0), 0);
        m_channel = std::make_unique<ZrUsb::CaptureChannel>(*m_capture);
    }
    void cleanup()
    {
        // Released in reverse order of creation: the channel refers to the capture, and the
        // capture has the simulated camera open.
        m_channel.reset();
        m_capture.reset();
        m_model.reset();
        Usb::Sim::unplugAll();
        // Without this, a test that selected set 1 would leave later tests reading from the 0x2000
        // records.
        setUserSetSelector(0);
    }

    void featuresInBothUserSets()
    {
        FeatureTable table = FeatureTable::usb();
        QCOMPARE(writeFeature(table, "ExposureTime", 10000), 0u);
        // Nothing has been read yet, so the descriptor still has zeros after its first byte.
        QVERIFY(logHas(*m_model, "feature write 8009 = 10000 (descriptor 01 00 00 00) -> 1000"));
        std::int32_t value = 0;
        QCOMPARE(readFeature(table, "ExposureTime", kFeatureInteger, &value), 0u);
        QCOMPARE(value, 10000);
        // The read filled the node from the camera's record.
        const FeatureNode node = table.CopyNodes()[std::size_t(table.IndexOf("ExposureTime"))];
        QCOMPARE(node.address(), 0x1000);
        QCOMPARE(node.minimum, 10);
        QCOMPARE(node.maximum, 1000000);
        QCOMPARE(node.writeDescriptorFlag(), std::uint8_t(1));
        QCOMPARE(node.writeDescriptorWord(), std::uint16_t(0x0009));
        // One above the maximum of 1000000 that the read has just stored in the node.
        QCOMPARE(table.CheckRange("ExposureTime", 1000001), 5u);
        // A write now carries the camera's descriptor.
        QCOMPARE(writeFeature(table, "ExposureTime", 12345), 0u);
        // The flag 1 comes first, then the word 0x0009 with its low byte first, giving 01 09 00
        // 00.
        QVERIFY(logHas(*m_model, "feature write 8009 = 12345 (descriptor 01 09 00 00) -> 1000"));

        // User set 1: EEPROM 0x02C8 selects where the camera stores, the
        // selector where the SDK reads.
        QCOMPARE(writeEeprom(0x02C8, 1), 0u);
        QCOMPARE(readFeature(table, "UserSetSelector", kFeatureEnumeration, &value), 0u);
        QCOMPARE(value, 1);
        setUserSetSelector(1);
        QCOMPARE(writeFeature(table, "ExposureTime", 10000), 0u);
        QCOMPARE(readFeature(table, "ExposureTime", kFeatureInteger, &value), 0u);
        QCOMPARE(value, 10000);
        // The two sets now differ: set 1 at 0x2000 has the new 10000, while set 0 at 0x1000 keeps
        // the earlier 12345.
        QCOMPARE(le32(m_model->eeprom(0x2000, 4).data()), 10000);
        QCOMPARE(le32(m_model->eeprom(0x1000, 4).data()), 12345);
        // The node keeps the base address even though the read went to 0x2000; the set's offset is
        // applied per access and not stored.
        QCOMPARE(table.CopyNodes()[std::size_t(table.IndexOf("ExposureTime"))].address(), 0x1000);
        QVERIFY(logHas(*m_model, "IIC read A1 @00002000 x64 status 1"));
        // The wrong type for the operation is refused after the parse.
        QCOMPARE(readFeature(table, "Gain", kFeatureFloat, &value), 2u);
        QCOMPARE(le32(m_model->eeprom(0x3000, 4).data()), 10000);
    }

    void stringWrite()
    {
        FeatureTable table = FeatureTable::usb();
        ZrUsb::Record request{}, reply{};
        QCOMPARE(table.BuildParamWriteHeader(request.data(), "DeviceUserID", 0), 0u);
        request[3] = 0x47;
        std::memcpy(request.data() + 11, "bench-7", 7);
        QCOMPARE(ZrUsb::checkReply(ZrUsb::ReplyKind::StringWrite, m_channel->sendRecvCommand(request.data(), reply.data()),
                                   request.data(), reply.data()),
                 0u);
        // Eight bytes are compared for seven characters, so the terminating zero has to be in the
        // EEPROM too.
        const auto text = m_model->eeprom(0x0280, 8);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(text.data()), 8), QByteArray("bench-7\0", 8));
        // Past the EEPROM's end the camera reports a failed transfer.
        ZrUsb::buildEepromString(request.data(), 0x33F0, "x");
        QCOMPARE(ZrUsb::checkReply(ZrUsb::ReplyKind::StringWrite, m_channel->sendRecvCommand(request.data(), reply.data()),
                                   request.data(), reply.data()),
                 8191u);
    }

    void buses()
    {
        // In these calls 0x0808 goes with a one-byte register and value, 0x1616 with two-byte
        // ones, and 0x1632 with a four-byte result.
        QCOMPARE(ZrUsb::WriteIIC(*m_channel, 0xD2, 0x10, 0x5A, 0x0808, nullptr), 0u);
        QVERIFY(logHas(*m_model, "IIC write D2 @10 = 5A status 1"));
        QCOMPARE(m_model->iicRegister(0xD2, 0x10), std::uint8_t(0x5A));
        std::uint64_t value = 0;
        QCOMPARE(ZrUsb::ReadIIC(*m_channel, 0xD2, 0x10, &value, 0x0808), 0u);
        QCOMPARE(value, 0x5Aull);
        QCOMPARE(ZrUsb::WriteIIC(*m_channel, 0x20, 0x0100, 0x1234, 0x1616, nullptr), 0u);
        QCOMPARE(ZrUsb::ReadIIC(*m_channel, 0x20, 0x0100, &value, 0x1616), 0u);
        QCOMPARE(value, 0x1234ull);
        // The EEPROM through the generic operations: the vendor text.
        QCOMPARE(ZrUsb::ReadIIC(*m_channel, 0xA0, 0x0100, &value, 0x1632), 0u);
        // The first character ends up in the highest byte, the opposite order to le32().
        QCOMPARE(value, 0x54657373ull); // "Tess"
        ZrUsb::Record reply{};
        QCOMPARE(ZrUsb::WriteIIC(*m_channel, 0x50, 0x00, 0x01, 0x0808, reply.data()), ZrUsb::kBusFailed);
        QCOMPARE(reply[0], std::uint8_t(0x80));
        QCOMPARE(reply[1], std::uint8_t(0x05));
        QCOMPARE(ZrUsb::ReadIIC(*m_channel, 0x50, 0x00, &value, 0x0808), ZrUsb::kBusFailed);
        // The variable still held the vendor text, so zero shows that a failed read clears the
        // output.
        QCOMPARE(value, 0ull);
        m_model->setIicNoAck(true);
        QCOMPARE(ZrUsb::ReadIIC(*m_channel, 0xA0, 0x0100, &value, 0x1608), ZrUsb::kBusFailed);
        QCOMPARE(ZrUsb::WriteIIC(*m_channel, 0xD2, 0x10, 0x01, 0x0808, nullptr), ZrUsb::kBusFailed);
        // The refused write of 0x01 must leave the earlier 0x5A in place.
        QCOMPARE(m_model->iicRegister(0xD2, 0x10), std::uint8_t(0x5A));
        m_model->setIicNoAck(false);

        QCOMPARE(ZrUsb::WriteSPI(*m_channel, 1, 0x1234, 0x77), 0u);
        QCOMPARE(m_model->spiRegister(1, 0x1234), std::uint8_t(0x77));
        value = 0;
        QCOMPARE(ZrUsb::ReadSPI(*m_channel, 1, 0x1234, &value), 0u);
        QCOMPARE(value, 0x77ull);
        // The call passes chip 1, but the log line counts it as chip 0.
        QVERIFY(logHas(*m_model, "SPI read chip 0 @1234 -> 77"));
    }

    void gammaReadbacksAndKnobs()
    {
        FeatureTable table = FeatureTable::usb();
        ZrUsb::Record request{}, reply{};
        QCOMPARE(table.BuildFeatureWrite(request.data(), "Gamma", 4096), 0u);
        QCOMPARE(m_channel->sendRecvCommand(request.data(), reply.data()), 0u);
        const auto gamma = m_model->gammaTable();
        QCOMPARE(int(gamma.size()), 256);
        QCOMPARE(int(gamma[128]), 128);
        ZrUsb::buildGammaValue(request.data(), 8192);
        QCOMPARE(m_channel->sendRecvCommand(request.data(), reply.data()), 0u);
        QCOMPARE(m_model->gammaValue(), std::uint16_t(8192));

        QCOMPARE(writeFeature(table, "Gain", 300), 0u);
        ZrUsb::buildReadback(request.data(), ZrUsb::kCmdGainReadback);
        QCOMPARE(m_channel->sendRecvCommand(request.data(), reply.data()), 0u);
        QCOMPARE(ZrUsb::gainReadback(reply.data()), std::uint16_t(300));
        ZrUsb::buildReadback(request.data(), ZrUsb::kCmdExposureReadback);
        QCOMPARE(m_channel->sendRecvCommand(request.data(), reply.data()), 0u);
        // This test never writes the exposure, so 10000 is the fresh camera's own value.
        QCOMPARE(ZrUsb::exposureReadback(reply.data()), 10000u);
        QCOMPARE(writeFeature(table, "CCM_GB", -2048), 0u);
        ZrUsb::buildReadback(request.data(), ZrUsb::kCmdCcmReadback);
        QCOMPARE(m_channel->sendRecvCommand(request.data(), reply.data()), 0u);
        std::int16_t ccm[9];
        ZrUsb::ccmReadback(reply.data(), ccm);
        QCOMPARE(ccm[0], std::int16_t(4096));
        // Nine signed values, row by row: the second row's third entry is 1 * 3 + 2 = 5.
        QCOMPARE(ccm[5], std::int16_t(-2048));
        ZrUsb::buildReadback(request.data(), ZrUsb::kCmdWbReadback);
        QCOMPARE(m_channel->sendRecvCommand(request.data(), reply.data()), 0u);
        std::uint16_t rgb[3];
        ZrUsb::wbReadback(reply.data(), rgb);
        QCOMPARE(rgb[1], std::uint16_t(4096));

        m_model->setTemperatureRaw(0x1234);
        ZrUsb::buildTemperatureRead(request.data());
        QCOMPARE(m_channel->sendRecvCommand(request.data(), reply.data()), 0u);
        QCOMPARE(ZrUsb::temperatureRaw(reply.data()), std::uint16_t(0x1234));
        m_model->setFirmwareVersion(3, 7);
        ZrUsb::buildFirmwareRead(request.data());
        QCOMPARE(m_channel->sendRecvCommand(request.data(), reply.data()), 0u);
        // Major version in the high byte, minor in the low one: 3 and 7 give 0x0307.
        QCOMPARE(ZrUsb::firmwareVersion(reply.data()), std::uint16_t(0x0307));
    }

    void badRecordsDropped()
    {
        ZrUsb::Record request{};
        ZrUsb::buildFirmwareRead(request.data());
        Fx3::sealBlock(request.data());
        // Flipped after sealing, so the check value no longer fits the block.
        request[1022] ^= 1;
        // The transfer itself still succeeds; the drop shows only in the log and in the count of
        // answers.
        QVERIFY(m_model->bulkOut(0x01, request.data(), Fx3::kBlockBytes).ok());
        QCOMPARE(m_model->commandLog().back(), std::string("dropped: bad check value F7 5E (code 00)"));
        QCOMPARE(m_model->answered(), 0);
    }

    void eepromDescriptions()
    {
        FeatureTable table = FeatureTable::usb();
        QVERIFY(m_model->loadEepromJson(R"({"strings": {"0x0100": "Acme"}, "values": {"0x0000": 7},
            "records": {"0x1050": {"value": 42, "minimum": 1, "maximum": 99, "descriptor": [5, 52, 18, 7]}}})"));
        std::int32_t value = 0;
        QCOMPARE(readFeature(table, "Gain", kFeatureInteger, &value), 0u);
        QCOMPARE(value, 42);
        const FeatureNode node = table.CopyNodes()[std::size_t(table.IndexOf("Gain"))];
        QCOMPARE(node.minimum, 1);
        QCOMPARE(node.maximum, 99);
        // Descriptor bytes 52 and 18 are 0x34 and 0x12, read low byte first as 0x1234.
        QCOMPARE(node.writeDescriptorWord(), std::uint16_t(0x1234));
        QCOMPARE(le32(m_model->eeprom(0x3050, 4).data()), 42);
        QCOMPARE(readFeature(table, "BslBrightness", kFeatureInteger, &value), 0u);
        QCOMPARE(value, 7);
        // Refused descriptions change nothing.
        std::string why;
        // In turn: an array instead of an object, cut-off text, address 0x9999, a key that is no
        // number, and an empty record.
        for (const char *bad : {"[1]", "{", R"({"values": {"0x9999": 1}})", R"({"strings": {"x": "y"}})",
                                R"({"records": {"0x1004": {}}})"}) {
            QVERIFY2(!m_model->loadEepromJson(bad, &why), bad);
            QVERIFY(!why.empty());
        }
        QCOMPARE(readFeature(table, "Gain", kFeatureInteger, &value), 0u);
        QCOMPARE(value, 42);
        m_model->blankEeprom();
        QCOMPARE(m_model->eeprom(0x0100, 2), std::vector<std::uint8_t>({0xFF, 0xFF}));
        QVERIFY(m_model->loadEepromJson(R"({"blank": true, "strings": {"0x0280": "id"}})"));
        QCOMPARE(m_model->eeprom(0x1000, 1), std::vector<std::uint8_t>({0xFF}));
        // The zero after "id" stands out against the 0xFF fill, so the loader writes the
        // terminator itself.
        QCOMPARE(m_model->eeprom(0x0280, 3), std::vector<std::uint8_t>({'i', 'd', 0}));
    }
};

TV_TEST_MAIN(TestZrUsbSim)
#include "tst_zr_usbsim.moc"
