// GVCP answers as the control client meets them: the input is one packet
// service frame (Ethernet, IPv4 and UDP headers, then the answer). Every
// parser stays inside the frame and its UDP length; an accepted answer's
// payload lies inside the frame; a discovery record is taken only from port
// 3956 with status 0, code 0x0003 and 248 bytes. The UDP payload is also
// read as a command, as a camera would, and the frame as a discovery answer
// of the control library (an entry only from port 3956, status 0, code
// 0x0003, 248 bytes, with the frame's source at offset 24).
//
// The same input is also a GVSP stream: the frame read as one GVSP packet,
// and the input as datagrams ([u16 little-endian length][UDP payload], each
// cut to what the service delivers) fed to the library's frame collector:
// a delivered frame holds exactly the size its
// leader announces, every span inside its slot, and unpacks within the
// caller's 2 x width x height bytes.

#include "fuzzkit.h"

#include "gigediscovery.h"
#include "gigestreamreceiver.h"
#include "gigeunpack.h"
#include "gvsp_packet.h"
#include "simgvsp.h"
#include "gvcp_packet.h"

#include <algorithm>
#include <cstring>
#include <vector>

void writeSeeds(const QDir &seeds)
{
    Gvcp::FrameView header;
    header.sourceIp = {127, 0, 0, 10};
    header.destinationIp = {127, 0, 0, 1};
    header.sourcePort = Gvcp::kPort;
    header.destinationPort = 56910;
    const auto seed = [&](const QString &name, const std::vector<std::uint8_t> &udp) {
        const auto frame = Gvcp::encodeFrame(header, udp.data(), udp.size());
        TvFuzz::writeSeed(seeds, name, QByteArray(reinterpret_cast<const char *>(frame.data()), int(frame.size())));
    };
    const std::uint8_t reg[4] = {0, 0, 0x0b, 0xb8};
    seed("readreg", Gvcp::encodeAck(0, Gvcp::kReadRegAck, 1, reg, 4));
    const std::uint8_t written[4] = {0, 0, 0, 1};
    seed("writereg", Gvcp::encodeAck(0, Gvcp::kWriteRegAck, 2, written, 4));
    std::vector<std::uint8_t> mem(36, 0x41);
    std::memset(mem.data(), 0, 4);
    seed("readmem", Gvcp::encodeAck(0, Gvcp::kReadMemAck, 3, mem.data(), mem.size()));
    const std::vector<std::uint8_t> bulk(540, 0x11);
    seed("readbulk", Gvcp::encodeAck(0, Gvcp::kReadRegAck, 6, bulk.data(), bulk.size()));
    Gvcp::DeviceRecord record{};
    std::memcpy(record.manufacturerName, "Tessaview", 9);
    const auto discovery = Gvcp::encodeDiscoveryPayload(record);
    seed("discovery", Gvcp::encodeAck(0, Gvcp::kDiscoveryAck, 0xFFFF, discovery.data(), discovery.size()));
    const std::uint8_t spi[9] = {0x27, 0, 2, 1, 1, 0, 1, 0, 0x03};
    seed("spi", Gvcp::encodeAck(0, Gvcp::kVendorAck, 4, spi, 9));
    seed("command", Gvcp::encodeReadMem(5, 0x200, 64));

    // Streams: a whole 8 x 8 Mono8 and a 4 x 2 Mono12Packed frame, and one with its packet 1 twice.
    const auto stream = [&](const QString &name, const simgige::GvspFrame &f,
                            const std::vector<simgige::GvspFault> &faults) {
        QByteArray bytes;
        for (const auto &p : simgige::gvspPackets(f, faults)) {
            bytes += char(p.size() & 0xFF);
            bytes += char(p.size() >> 8);
            bytes += QByteArray(reinterpret_cast<const char *>(p.data()), int(p.size()));
        }
        TvFuzz::writeSeed(seeds, name, bytes);
    };
    simgige::GvspFrame mono8;
    mono8.width = mono8.height = 8;
    mono8.dataBytes = 24;
    stream("gvsp-mono8", mono8, {});
    stream("gvsp-duplicate", mono8, {{simgige::GvspFaultKind::Duplicate, 1, 1}});
    simgige::GvspFrame packed = mono8;
    packed.width = 4;
    packed.height = 2;
    packed.pixelFormat = 0x010C0006;
    packed.dataBytes = 5;
    stream("gvsp-mono12packed", packed, {});
}

namespace {

void fuzzStream(const std::uint8_t *data, std::size_t size)
{
    Gvcp::FrameView header;
    header.sourceIp = {127, 0, 0, 10};
    header.destinationIp = {127, 0, 0, 1};
    header.sourcePort = 20202;
    header.destinationPort = 53300;
    std::vector<std::uint8_t> image;
    GigeControl::GvspFrameCollector collector(
        [&](const Gvsp::Leader &leader, const std::vector<GigeControl::GvspFrameCollector::Span> &spans) {
            std::uint64_t total = 0;
            for (const auto &s : spans)
                total += s.bytes;
            TV_FUZZ_CHECK(total == Gvsp::expectedSize(leader) && total > 0);
            const std::uint64_t pixels = std::uint64_t(leader.width) * leader.height;
            if (pixels > (1u << 20))
                return;
            image.assign(std::size_t(2 * pixels), 0);
            std::vector<std::uint8_t> joined;
            for (const auto &s : spans)
                joined.insert(joined.end(), s.data, s.data + s.bytes);
            if (Gvsp::bitsPerPixel(leader.pixelFormat) == 12) {
                const std::size_t n = GigeControl::UnpackMono12Packed(joined.data(), joined.size(), image.data());
                TV_FUZZ_CHECK(n <= image.size());
            } else if (joined.size() <= image.size()) {
                std::copy(joined.begin(), joined.end(), image.begin());
            } else {
                TV_FUZZ_CHECK(false); // more data than the caller's image holds
            }
        });
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length = std::min<std::size_t>(data[at] | data[at + 1] << 8, size - at - 2);
        at += 2;
        const std::size_t cut = std::min(length, GigeControl::GvspFrameCollector::kSlotBytes - Gvcp::kFrameUdpOffset);
        const auto frame = Gvcp::encodeFrame(header, data + at, cut);
        at += length;
        std::memcpy(collector.buffer(), frame.data(), frame.size());
        collector.accept();
    }
}

} // namespace

void fuzzOne(const uint8_t *data, size_t size)
{
    fuzzStream(data, size);
    // Exactly the input's bytes: a read past them is a fault the sanitizer reports.
    std::vector<std::uint8_t> frame(data, data + size);
    const std::uint8_t *begin = frame.data(), *end = frame.data() + frame.size();
    Gvcp::FrameView view;
    if (!Gvcp::decodeFrame(begin, frame.size(), view))
        return;
    TV_FUZZ_CHECK(view.udp >= begin && view.udp + view.udpBytes <= end);

    Gvcp::DeviceRecord record;
    if (Gvcp::parseDiscoveryFrame(begin, frame.size(), record))
        TV_FUZZ_CHECK(view.sourcePort == Gvcp::kPort && view.udpBytes >= 8 + Gvcp::kDiscoveryPayloadBytes);

    GigeDeviceEntry earlier[2], entry;
    std::memset(earlier, 0, sizeof earlier);
    if (GigeControl::ParseDiscoveryAck(begin, frame.size(), earlier, 2, entry) == 0)
        TV_FUZZ_CHECK(view.sourcePort == Gvcp::kPort && view.udpBytes >= 8 + Gvcp::kDiscoveryPayloadBytes &&
                      std::memcmp(entry.sourceIp, begin + 26, 4) == 0);

    Gvcp::Ack ack;
    if (Gvcp::decodeAck(view.udp, view.udpBytes, ack)) {
        TV_FUZZ_CHECK(ack.payload + ack.length <= end);
        std::uint32_t value = 0;
        const std::uint8_t *out = nullptr;
        Gvcp::readRegResult(ack, value);
        Gvcp::writeRegResult(ack);
        Gvcp::forceIpResult(ack);
        std::uint32_t values[135];
        for (std::size_t count : {std::size_t(1), std::size_t(2), std::size_t(135)}) {
            Gvcp::readRegsResult(ack, count, values);
            Gvcp::writeRegsResult(ack, count);
        }
        for (std::uint32_t count : {4u, 256u, 532u}) {
            if (Gvcp::readMemResult(ack, 0, count, out))
                TV_FUZZ_CHECK(out + count <= end);
            Gvcp::writeMemResult(ack, count);
        }
        for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(256)})
            if (Gvcp::spiResult(ack, n, out) && n)
                TV_FUZZ_CHECK(out + n <= end);
    }
    Gvcp::CommandView command;
    if (Gvcp::decodeCommand(view.udp, view.udpBytes, command))
        TV_FUZZ_CHECK(command.payload + command.length <= end);

    Gvsp::PacketView packet;
    if (Gvsp::decodePacket(begin, frame.size(), packet)) {
        TV_FUZZ_CHECK(packet.data + packet.dataBytes <= end && packet.udpLength == view.udpBytes + 8);
        if (packet.udpLength == Gvsp::kLeaderUdpLength)
            Gvsp::expectedSize(Gvsp::swapLeader(packet.udp));
    }
}

TV_FUZZ_TARGET
