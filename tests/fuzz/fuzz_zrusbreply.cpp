// 1024-byte replies of a USB camera to the SDK's command records: the reply
// checks of every kind, the feature reply parser behind a read, the readback
// views and the bus reads. Only the 1024 bytes are read; a node changes only
// after a read passed its checks, and a bootstrap feature's range stays open.

#include "fuzzkit.h"

#include "featuretable.h"
#include "usbbus.h"
#include "usbcommandpacket.h"

#include <algorithm>
#include <cstring>

// Each seed is a whole record whose leading bytes meet one of the conditions fuzzOne tests, so
// mutations start behind the reply checks and not in front of them.
void writeSeeds(const QDir &seeds)
{
    const auto write = [&](const QString &name, const ZrUsb::Record &r) {
        TvFuzz::writeSeed(seeds, name, QByteArray(reinterpret_cast<const char *>(r.data()), int(r.size())));
    };
    ZrUsb::Record read{};
    read[0] = 0x80;
    read[1] = 0x06;
    read[5] = 1;
    // The numbers are little-endian: once copied to offset 12, bytes 12-15 hold 10000, bytes 20-23
    // hold 10 and bytes 24-27 hold 0x000F4240 = 1000000.
    const std::uint8_t record[16] = {0x10, 0x27, 0, 0, 1, 0x34, 0x12, 7, 10, 0, 0, 0, 0x40, 0x42, 0x0F, 0};
    std::memcpy(read.data() + 12, record, sizeof record);
    write("feature-read", read);
    ZrUsb::Record written{};
    written[0] = 0x80;
    written[1] = 0x05;
    written[5] = 1;
    write("string-write", written);
    ZrUsb::Record spi{};
    spi[0] = 0x80;
    spi[1] = 0x36;
    spi[4] = 0x5A;
    write("spi-read", spi);
}

namespace {

// Answers every exchange with the fuzzed reply.
class ReplyChannel : public ZrUsb::CommandChannel
{
public:
    // Keeps a reference, not a copy: the record must outlive the channel.
    explicit ReplyChannel(const ZrUsb::Record &reply) : m_reply(reply) {}
    // The exchange itself never fails, so an error from a bus read comes from the reply's content
    // alone.
    std::uint32_t transactRetry(std::uint8_t *, std::uint8_t *reply, std::int64_t, int) override
    {
        std::memcpy(reply, m_reply.data(), m_reply.size());
        return 0;
    }
    std::uint32_t sendRecvCommand(std::uint8_t *record, std::uint8_t *reply) override
    {
        return transactRetry(record, reply, 0, 1);
    }

private:
    const ZrUsb::Record &m_reply;
};

} // namespace

void fuzzOne(const uint8_t *data, size_t size)
{
    // A reply buffer is always 1024 bytes: shorter input zero-padded.
    ZrUsb::Record reply{};
    // An empty input may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size > 0)
        std::memcpy(reply.data(), data, std::min(size, reply.size()));

    // One table serves all three names, so a node changed for one name stays changed for the next;
    // the snapshot is therefore taken anew in each round.
    FeatureTable table = FeatureTable::usb();
    for (const char *name : {"ExposureTime", "SensorWidth", "DeviceUserID"}) {
        ZrUsb::Record request{};
        std::uint8_t a[4] = {};
        TV_FUZZ_CHECK(table.LookupAddress(name, a) == 0);
        // The low half of the looked-up address is big-endian: a[2] = 0x10 and a[3] = 0x50 give
        // 0x1050.
        ZrUsb::buildFeatureRead(request.data(), std::uint32_t(a[2]) << 8 | a[3]);
        const auto before = table.CopyNodes();
        // The parser goes in as a callback, so that checkReply decides whether it runs; the
        // comparison of the nodes below catches a parser that ran on a refused reply.
        const std::uint32_t rc = ZrUsb::checkReply(
            ZrUsb::ReplyKind::IicRead, 0, request.data(), reply.data(),
            [&] { return table.ParseFeatureReply(request.data(), reply.data()); }, kFeatureInteger);
        TV_FUZZ_CHECK(rc == 0 || rc == 1 || rc == 2 || rc == 8191);
        const bool passed = reply[0] == 0x80 && reply[1] == 0x06 && reply[5] == 1;
        // Exactly one side may hold: 1 and 8191 belong to refused replies, 0 and 2 to replies that
        // passed the checks.
        TV_FUZZ_CHECK((rc == 1 || rc == 8191) != passed);
        const auto after = table.CopyNodes();
        if (!passed)
            TV_FUZZ_CHECK(std::memcmp(before.data(), after.data(), before.size() * sizeof(FeatureNode)) == 0);
        const FeatureNode &node = after[std::size_t(table.IndexOf(name))];
        if (!ZrUsb::replyCarriesRange(request.data()))
            TV_FUZZ_CHECK(node.minimum == -9999999 && node.maximum == 9999999);
        TV_FUZZ_CHECK(node.writeDescriptorFlag() <= 1);
    }
    // One request serves the three kinds that take no parser here; their refusals are 8191 and
    // 20482, and the read's codes 1 and 2 must not appear.
    ZrUsb::Record request{};
    ZrUsb::setHeader(request.data(), 0x09, 8);
    request[0] = 0x80;
    for (auto kind : {ZrUsb::ReplyKind::FeatureWrite, ZrUsb::ReplyKind::StringWrite, ZrUsb::ReplyKind::Readback}) {
        const std::uint32_t rc = ZrUsb::checkReply(kind, 0, request.data(), reply.data());
        TV_FUZZ_CHECK(rc == 0 || rc == 8191 || rc == 20482);
    }

    // The decoded values are not checked; these calls are here to let a memory checker see an
    // access outside the reply or the arrays.
    std::uint16_t rgb[3];
    std::int16_t ccm[9];
    ZrUsb::wbReadback(reply.data(), rgb);
    ZrUsb::ccmReadback(reply.data(), ccm);
    (void)ZrUsb::exposureReadback(reply.data());
    (void)ZrUsb::gainReadback(reply.data());
    (void)ZrUsb::temperatureCelsius(ZrUsb::temperatureRaw(reply.data()));

    ReplyChannel channel(reply);
    // Starts with all bits set, so a failed read that leaves the value alone, or a good one that
    // fills only the low 32 bits, breaks a check below.
    std::uint64_t value = ~0ull;
    const std::uint32_t rc = ZrUsb::ReadIIC(channel, 0xA0, 0x10, &value, 0x1632);
    TV_FUZZ_CHECK(rc == (reply[5] == 1 ? 0u : 4u));
    TV_FUZZ_CHECK(rc == 0 || value == 0);
    TV_FUZZ_CHECK(value <= 0xFFFFFFFFull);
    // 0x1234 does not fit in a byte, so it cannot be mistaken for a value taken from reply[4]. The
    // call gives 0 even for a mismatched reply; only the untouched value shows that nothing was
    // read.
    value = 0x1234;
    TV_FUZZ_CHECK(ZrUsb::ReadSPI(channel, 1, 0x20, &value) == 0);
    TV_FUZZ_CHECK(value == (reply[0] == 0x80 && reply[1] == 0x36 ? reply[4] : 0x1234u));
}

TV_FUZZ_TARGET
