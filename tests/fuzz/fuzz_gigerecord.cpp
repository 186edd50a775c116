// Packet driver records as the packet service's reader meets them: a record
// is filed or dropped, never read past its bytes; a filed packet holds its
// UDP length + 34 bytes at least (callbacks read that far) and every take
// copies at most 1514 bytes out.
//
// Input: byte 0 picks the take, bytes 1..2 a pattern start and length, the
// rest is one driver record as one read returns it.

#include "fuzzkit.h"

#include "debugoutput.h"

#include "gigeadapterreadcontrol.h"
#include "gigedriver.h"
#include "gigeservice_packet.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

void writeSeeds(const QDir &seeds)
{
    const std::uint8_t mac[6] = {0x02, 0x10, 0, 0, 0, 1};
    const std::uint8_t ack[12] = {0, 0, 0, 3, 0, 4, 0, 1, 0, 0, 0x0B, 0xB8};
    const auto put = [&](const QString &name, std::uint8_t take, const std::vector<std::uint8_t> &record) {
        QByteArray bytes;
        bytes.append(char(take)).append(char(2)).append(char(2));
        bytes.append(reinterpret_cast<const char *>(record.data()), int(record.size()));
        TvFuzz::writeSeed(seeds, name, bytes);
    };
    put(QStringLiteral("ack"), 2, Pkt::gigeDatagramRecord(mac, htonl(0xC0000202), 3956, htonl(0xC0000201), 55910, ack, sizeof ack));
    std::vector<std::uint8_t> jumbo(1992, 0x5A);
    put(QStringLiteral("jumbo"), 4,
        Pkt::gigeDatagramRecord(mac, htonl(0xC0000202), 20202, htonl(0xC0000201), 50000, jumbo.data(), jumbo.size()));
    put(QStringLiteral("empty"), 0, Pkt::gigeDatagramRecord(mac, htonl(0x0A000001), 1, htonl(0x0A000002), 2, nullptr, 0));
}

void fuzzOne(const uint8_t *data, size_t size)
{
    static const bool quiet = (Win::setDebugOutputSink([](const char *) {}), true);
    (void)quiet;
    if (size < 3)
        return;
    const std::uint8_t take = data[0];
    const int start = data[1];
    const int length = data[2];
    // An exact copy, so a read past the record is caught.
    const std::size_t recordSize = size - 3;
    std::unique_ptr<std::uint8_t[]> record(new std::uint8_t[recordSize ? recordSize : 1]);
    std::memcpy(record.get(), data + 3, recordSize);

    const std::unique_ptr<GigeService::GigePacket> packet = GigeService::packetFromRecord(record.get(), recordSize, 0);
    if (packet) {
        const std::size_t udpField = std::size_t(packet->frame[38] | packet->frame[39] << 8);
        TV_FUZZ_CHECK(packet->frameLength + 2 <= recordSize);
        TV_FUZZ_CHECK(packet->frameLength >= 42 && udpField + 34 <= packet->frameLength);
        TV_FUZZ_CHECK(packet->copyLength() <= 1514 && packet->copyLength() <= packet->frameLength);
    }

    GigeService::CGigeAdapterReadControl reader(nullptr);
    reader.ClassifyPacket(record.get(), recordSize, 0);
    TV_FUZZ_CHECK(reader.sourceCount() == (packet ? 1 : 0));
    if (!packet)
        return;
    std::uint8_t ip[4];
    std::memcpy(ip, packet->frame.get() + 26, 4);
    const std::uint16_t port = packet->destinationPort();
    std::unique_ptr<std::uint8_t[]> frame(new std::uint8_t[1514]);
    int result = 6;
    switch (take % 5) {
    case 0:
        result = reader.ReceiveData(frame.get());
        break;
    case 1:
        result = reader.ReceiveDataByIP(ip, frame.get());
        break;
    case 2:
        result = reader.ReceiveDataByIPPort(ip, port, frame.get());
        break;
    case 3: {
        const std::size_t patternSize = std::min<std::size_t>(std::size_t(length), recordSize);
        result = reader.ReceiveSpecialDataByIPPort(ip, port, frame.get(), start, record.get(), int(patternSize));
        TV_FUZZ_CHECK(result != 0 || std::size_t(start) + patternSize <= packet->payloadLength());
        return;
    }
    default: {
        std::uint32_t collected = 0;
        std::uint8_t *buffer = nullptr;
        result = reader.GetAllPackSizeByIPPort(ip, port, collected, buffer);
        TV_FUZZ_CHECK((result == 0) == (packet->payloadLength() > 0));
        TV_FUZZ_CHECK(collected == packet->payloadLength() && collected <= 8980);
        std::free(buffer);
        return;
    }
    }
    TV_FUZZ_CHECK(result == 0);
    int count = -1;
    reader.GetPacketNumByIP(ip, count);
    TV_FUZZ_CHECK(count == 0);
}

TV_FUZZ_TARGET
