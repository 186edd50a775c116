// GVSP datagrams through the packet driver stand-in's stream assembler,
// and frame records (one stream read each) through the control SDK's GVSP
// channel's receive steps. Every chunk of the input is fed both ways: as a
// datagram's UDP payload (each record the assembler makes stays within its
// bound, is 134 bytes or its leader's frame + 166 / + 146, with status 0 or
// 1) and as a record. The input is a sequence of
// records ([u16 little-endian length][bytes]); the first byte picks the
// frame size (4 .. 1024 bytes), the conversion mode and the resend switch.
// Before each record a request is placed (leader only, or a destination of
// exactly its capacity, the frame size or one byte less): nothing is written
// past the capacity (ASan), a delivered image has a record of exactly frame
// size + 166 bytes and fits its capacity, and at most three 20-byte resend
// requests go out in a row.

#include "fuzzkit.h"

#include "gvcp_packet.h"
#include "gvspassembler.h"
#include "gvspchannel.h"
#include "packetservice.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const Gvcp::Ip4 kCamera{127, 0, 0, 10};

class CountingService final : public PacketService
{
public:
    std::uint32_t init(char *, std::uint32_t) override { return 0; }
    std::uint32_t uninit() override { return 0; }
    std::uint32_t setQueueNumMax(std::uint32_t) override { return 0; }
    std::uint32_t addFilterIp(const std::uint8_t *) override { return 0; }
    std::uint32_t sendData(const std::uint8_t *, std::uint16_t port, std::uint16_t, std::uint32_t length,
                           const std::uint8_t *) override
    {
        TV_FUZZ_CHECK(port == 3956 && length == 20);
        ++resends;
        return 0;
    }
    std::uint32_t sendDataByAdapter(const std::uint8_t *, std::uint16_t, std::uint16_t, std::uint32_t,
                                    const std::uint8_t *, const char *) override
    {
        return 7;
    }
    std::uint32_t receiveData(std::uint8_t *) override { return 6; }
    std::uint32_t receiveDataByIpPort(const std::uint8_t *, std::uint16_t, std::uint8_t *) override { return 6; }
    std::uint32_t removePacketByIp(const std::uint8_t *) override { return 0; }
    std::uint32_t setStreamBufferSize(std::uint32_t) override { return 0; }
    std::uint32_t resetStream(const std::uint8_t *) override { return 0; }
    std::uint32_t readStreamFrame(const std::uint8_t *, std::uint8_t *, std::uint32_t *) override { return 6; }
    int resends = 0;
};

std::vector<std::uint8_t> record(std::uint16_t type, std::uint32_t status, std::uint32_t bytes, std::uint8_t fill)
{
    std::vector<std::uint8_t> r(bytes, fill);
    std::copy(kCamera.begin(), kCamera.end(), r.begin() + 8);
    std::memset(&r[12], 0, 4);
    r[12] = std::uint8_t(status);
    Gvcp::writeBe16(&r[116], type);
    Gvcp::writeBe32(&r[126], 0x01080001);
    return r;
}

void append(QByteArray &out, const std::vector<std::uint8_t> &r)
{
    const char length[2] = {char(r.size() & 0xFF), char(r.size() >> 8)};
    out.append(length, 2);
    out.append(reinterpret_cast<const char *>(r.data()), int(r.size()));
}

} // namespace

void writeSeeds(const QDir &seeds)
{
    // Frame size 64, mode 0, resend on: four incomplete records, a whole
    // one, a raw one and one of another camera.
    QByteArray bytes(1, char(0x0F | 0x80));
    for (int i = 0; i < 4; ++i)
        append(bytes, record(1, 0, 64 + 166, 0x11));
    append(bytes, record(1, 1, 64 + 166, 0x22));
    append(bytes, record(2, 1, 64 + 146, 0x33));
    auto other = record(1, 1, 64 + 166, 0x44);
    other[11] = 99;
    append(bytes, other);
    TvFuzz::writeSeed(seeds, "records", bytes);
}

void fuzzOne(const uint8_t *data, size_t size)
{
    if (size < 1)
        return;
    const std::uint32_t frame = 4u * (1u + (data[0] & 0x0F)) * ((data[0] & 0x10) ? 16u : 1u);
    const std::uint32_t mode = (data[0] & 0x60) ? 5u : 0u;
    CountingService service;
    GvspChannel channel(&service, kCamera, 0, 53249);
    channel.setFrameSize(frame);
    channel.setResend((data[0] & 0x80) ? 1 : 0);
    size_t at = 1;
    int round = 0;
    int inARow = 0;
    constexpr std::size_t kAssemblerBound = 1 << 16;
    std::uint32_t camera;
    std::memcpy(&camera, kCamera.data(), 4);
    Pkt::GvspAssembler assembler(camera, kAssemblerBound);
    std::vector<std::vector<std::uint8_t>> assembled;
    // The assembled records go to a channel of their own (resends on).
    CountingService assembledService;
    GvspChannel assembledChannel(&assembledService, kCamera, 1, 53250);
    assembledChannel.setFrameSize(frame);
    assembledChannel.setResend(1);
    while (at + 2 <= size) {
        const size_t length = std::min<size_t>(size_t(data[at]) | size_t(data[at + 1]) << 8, size - at - 2);
        const std::vector<std::uint8_t> input(data + at + 2, data + at + 2 + length);
        at += 2 + length;
        assembled.clear();
        assembler.add(input.data(), input.size(), assembled);
        TV_FUZZ_CHECK(assembler.openBlocks() <= Pkt::GvspAssembler::kMaxOpenBlocks);
        for (const auto &r : assembled) {
            TV_FUZZ_CHECK(r.size() == 134 || (r.size() > 146 && r.size() <= kAssemblerBound + 166));
            TV_FUZZ_CHECK(r[12] <= 1 && r[13] == 0 && r[14] == 0 && r[15] == 0);
            TV_FUZZ_CHECK(std::memcmp(r.data() + 8, kCamera.data(), 4) == 0);
            assembledChannel.handleRecord(r.data(), std::uint32_t(r.size()));
            TV_FUZZ_CHECK(assembledChannel.resendCount() <= 3);
        }
        const bool leaderOnly = round % 3 == 2;
        const std::uint32_t capacity = frame - std::uint32_t(round % 2);
        std::vector<std::uint8_t> destination(capacity, 0xA5);
        GvspLeaderInfo leader;
        channel.placeRequest(&leader, leaderOnly ? nullptr : destination.data(), capacity, mode);
        const int before = service.resends;
        channel.handleRecord(input.data(), std::uint32_t(input.size()));
        std::uint8_t lost = 9;
        const std::uint32_t result = channel.awaitRequest(0, &lost);
        TV_FUZZ_CHECK(result == 0 || result == 0x100005);
        const bool ours = input.size() >= 134 && std::equal(kCamera.begin(), kCamera.end(), input.begin() + 8);
        if (result == 0 && lost == 0) {
            TV_FUZZ_CHECK(ours && input[12] == 1 && input[13] == 0 && input[14] == 0 && input[15] == 0);
            const std::uint16_t type = Gvcp::readBe16(&input[116]);
            const bool image = type == 1 || type == 0x4001;
            TV_FUZZ_CHECK(input.size() == frame + (image ? 166u : 146u));
            if (image && !leaderOnly)
                TV_FUZZ_CHECK(capacity >= frame);
        }
        TV_FUZZ_CHECK(service.resends - before <= 1);
        inARow = service.resends > before ? inARow + 1 : 0;
        TV_FUZZ_CHECK(inARow <= 3);
        TV_FUZZ_CHECK(channel.resendCount() <= 3);
        ++round;
    }
}

TV_FUZZ_TARGET
