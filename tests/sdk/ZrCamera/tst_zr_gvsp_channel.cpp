/*
 * Builds frame records in memory and pushes them through the channel along two routes. Most tests
 * call the receive step directly on the test's own thread; the last one queues records in the
 * simulated service, where the channel's receive thread reads them. On the other side a helper
 * thread blocks in a request, which hands back the leader, the image bytes, the lost flag and a
 * result code. Order matters: the request must be waiting before its record is fed. Payloads
 * differ by seed, so a wrong or stray copy shows up in the comparison.
 */
#include "testkit.h"

#include "gvspchannel.h"
#include "gvspconvert.h"
#include "gvsprecord.h"
#include "simpacketservice.h"
#include "winclock.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

// The GVSP stream channel over synthetic frame records: the receive steps
// (delivery, leader-only requests, resends, lost frames, records that must
// not be delivered), the resend request's bytes and the receive thread over
// the in-process service's per-camera stream reads.

namespace {

const Gvcp::Ip4 kCamera{127, 0, 0, 10};
const Gvcp::Ip4 kOther{127, 0, 0, 11};
// Equals the 8 x 8 geometry given to the record builder at one byte per pixel; change the two
// together.
constexpr std::uint32_t kFrame = 64;
constexpr std::uint16_t kHostPort = 53249;

// Bytes count up from the seed and wrap at 256: with seed 0xEE, index 18 is 238 + 18 = 256, stored
// as 0.
std::vector<std::uint8_t> pattern(std::uint32_t n, std::uint8_t seed)
{
    std::vector<std::uint8_t> p(n);
    for (std::uint32_t i = 0; i < n; ++i)
        p[i] = std::uint8_t(seed + i);
    return p;
}

std::vector<std::uint8_t> complete(std::uint16_t block, std::uint8_t seed = 1)
{
    return gvsprecord::image(kCamera, 1, block, 0x01080001, 8, 8, pattern(kFrame, seed));
}

// The 0 in second place, where complete() passes 1, marks the frame as not whole. The payload
// starts at 0xEE, so bytes copied from it would not match the fill or pattern a test expects.
std::vector<std::uint8_t> incomplete(std::uint16_t block)
{
    return gvsprecord::image(kCamera, 0, block, 0x01080001, 8, 8, pattern(kFrame, 0xEE));
}

// Runs the receive step on the caller's thread, so counters and flags can be checked as soon as it
// returns.
void feed(GvspChannel &channel, const std::vector<std::uint8_t> &record)
{
    channel.handleRecord(record.data(), std::uint32_t(record.size()));
}

// A request placed on its own thread; the records are fed once it waits.
struct PendingRequest {
    PendingRequest(GvspChannel &channel, std::uint8_t *destination, std::uint32_t capacity, std::uint32_t mode = 0,
                   std::int64_t timeoutMs = 60000)
        : thread([&channel, this, destination, capacity, mode, timeoutMs] {
              result = channel.request(&leader, destination, capacity, mode, timeoutMs, &lost);
          })
    {
        while (!channel.requestWaiting())
            std::this_thread::yield();
    }
    // A failed QCOMPARE returns from the test before finish(), and destroying a std::thread that
    // is still joinable ends the program. The request writes into the caller's buffer, so declare
    // buffer and channel before this object; they then outlive the join.
    ~PendingRequest()
    {
        if (thread.joinable())
            thread.join();
    }
    // Joining first makes leader, lost and result safe to read without a lock. Call it once: a
    // second join on the same thread throws.
    std::uint32_t finish()
    {
        thread.join();
        return result;
    }
    GvspLeaderInfo leader;
    // Neither 0 nor 1, so a test that reads 0 or 1 knows the request wrote it.
    std::uint8_t lost = 9;
    std::uint32_t result = 0xFFFFFFFF;
    // Must stay the last member. Members are initialised in declaration order, and the thread
    // starts writing to the ones above as soon as it is constructed.
    std::thread thread;
};

// A started service and a channel of kFrame bytes with resends on.
struct ResendRig {
    ResendRig()
    {
        char text[64];
        service.init(text, sizeof text);
        channel.setFrameSize(kFrame);
        channel.setResend(1);
    }
    // Declared before the channel, which keeps its address: the service is built first and
    // destroyed last.
    SimPacketService service;
    GvspChannel channel{&service, kCamera, 0, kHostPort};
};

// Picks out the datagrams with command 0x0040, so other traffic of the service does not disturb
// the counts. The result is a copy and does not grow with later sends.
std::vector<SentDatagram> resends(const SimPacketService &service)
{
    std::vector<SentDatagram> out;
    for (const SentDatagram &d : service.sent())
        if (d.command() == 0x0040)
            out.push_back(d);
    return out;
}

} // namespace

// QtTest runs the slots in declaration order, except that notDelivered_data only supplies the rows
// for notDelivered. The class has no fields, so nothing carries over from one test to the next.
class TstZrGvspChannel : public QObject
{
    Q_OBJECT
private slots:
    void resendRequestBytes();
    void swapLeader();
    void completeWithoutRequest();
    void leaderOnly();
    void resendsThenLost();
    void incompleteThenComplete();
    void notDelivered_data();
    void notDelivered();
    void rawPayload();
    void receiveThread();
};

void TstZrGvspChannel::resendRequestBytes()
{
    const auto bytes = GvspResendRequest(0x1234);
    // The block id sits big-endian at offset 10, where resendsThenLost reads it back.
    const std::array<std::uint8_t, 20> expected = {0x42, 0x00, 0x00, 0x40, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00,
                                                   0x12, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
    QVERIFY(bytes == expected);
}

void TstZrGvspChannel::swapLeader()
{
    // Image: numbers to host order, packet format, id and reserved as received.
    const auto record = gvsprecord::image(kCamera, 1, 0xABCD, 0x01080001, 640, 480, {});
    GvspLeaderInfo leader;
    // Set by hand, already in host order: this field decides whether the image or the raw part
    // gets converted.
    leader.payloadType = 0x0001;
    std::memcpy(&leader.image, record.data() + 106, sizeof leader.image);
    // Marks the part that is not selected. It must still be 77 after the swap, and writing it must
    // not disturb the image part copied just above.
    leader.raw.blockId = 77;
    GvspSwapLeader(&leader);
    QCOMPARE(leader.image.blockId, std::uint16_t(0xABCD));
    QCOMPARE(leader.image.payloadType, std::uint16_t(0x0001));
    QCOMPARE(leader.image.pixelFormat, 0x01080001u);
    QCOMPARE(leader.image.width, 640u);
    QCOMPARE(leader.image.height, 480u);
    QCOMPARE(leader.image.timestampHigh, 0x01020304u);
    QCOMPARE(int(leader.image.formatByte), 0x01);
    QCOMPARE(leader.raw.blockId, std::uint16_t(77));

    // Raw: the payload size halves; an unknown type is left alone.
    const auto raw = gvsprecord::raw(kCamera, 1, 9, 0x0000000100000002ull, {});
    leader.payloadType = 0x4002;
    std::memcpy(&leader.raw, raw.data() + 106, sizeof leader.raw);
    GvspSwapLeader(&leader);
    QCOMPARE(leader.raw.payloadSizeHigh, 1u);
    QCOMPARE(leader.raw.payloadSizeLow, 2u);
    QCOMPARE(leader.raw.blockId, std::uint16_t(9));
    // The image part is in host order by now, so a wrongly repeated swap would show: width 640
    // (0x00000280) would turn into 0x80020000.
    const GvspLeaderInfo before = leader;
    leader.payloadType = 0x0003;
    GvspSwapLeader(&leader);
    QCOMPARE(std::memcmp(&before.image, &leader.image, sizeof leader.image), 0);
}

void TstZrGvspChannel::completeWithoutRequest()
{
    ResendRig rig;
    SimPacketService &service = rig.service;
    GvspChannel &channel = rig.channel;
    // Resends do not depend on a requester: the incomplete record alone asks for one, and the
    // whole frame then clears the count.
    feed(channel, incomplete(3));
    QCOMPARE(channel.resendCount(), 1u);
    feed(channel, complete(3));
    QCOMPARE(channel.resendCount(), 0u);
    QVERIFY(!channel.lostFlag());
    QCOMPARE(int(resends(service).size()), 1);
}

void TstZrGvspChannel::leaderOnly()
{
    GvspChannel channel(nullptr, kCamera, 0, kHostPort);
    channel.setFrameSize(kFrame);
    // A null destination with capacity 0 asks for the leader alone and succeeds, whereas a real
    // buffer one byte too small is refused in notDelivered.
    PendingRequest request(channel, nullptr, 0);
    feed(channel, complete(42));
    QCOMPARE(request.finish(), 0u);
    QCOMPARE(int(request.lost), 0);
    QCOMPARE(request.leader.payloadType, std::uint16_t(0x0001));
    QCOMPARE(request.leader.image.blockId, std::uint16_t(42));
    QCOMPARE(request.leader.image.width, 8u);
}

void TstZrGvspChannel::resendsThenLost()
{
    ResendRig rig;
    SimPacketService &service = rig.service;
    GvspChannel &channel = rig.channel;
    std::vector<std::uint8_t> out(kFrame, 0x55);
    PendingRequest request(channel, out.data(), kFrame);
    // Each of the three incomplete records costs one resend, and the request stays open meanwhile.
    for (int i = 0; i < 3; ++i)
        feed(channel, incomplete(0x0102));
    QVERIFY(channel.requestWaiting());
    const auto sent = resends(service);
    QCOMPARE(int(sent.size()), 3);
    for (const SentDatagram &d : sent) {
        QCOMPARE(d.destination, kCamera);
        QCOMPARE(d.destinationPort, std::uint16_t(3956));
        QCOMPARE(d.sourcePort, kHostPort);
        QCOMPARE(d.bytes, sent[0].bytes);
        QCOMPARE(int(d.bytes.size()), 20);
        // The two bytes of 0x0102 differ, so a wrong byte order would read 0x0201.
        QCOMPARE(Gvcp::readBe16(&d.bytes[10]), std::uint16_t(0x0102));
    }
    // The fourth incomplete record exhausts the three resends. The request then returns 0 with
    // lost set to 1 and the buffer untouched, so a caller has to check lost as well as the result.
    feed(channel, incomplete(0x0102));
    QCOMPARE(request.finish(), 0u);
    QCOMPARE(int(request.lost), 1);
    QVERIFY(channel.lostFlag());
    QCOMPARE(channel.resendCount(), 0u);
    QCOMPARE(out, std::vector<std::uint8_t>(kFrame, 0x55));
    QCOMPARE(int(resends(service).size()), 3);
}

void TstZrGvspChannel::incompleteThenComplete()
{
    ResendRig rig;
    SimPacketService &service = rig.service;
    GvspChannel &channel = rig.channel;
    std::vector<std::uint8_t> out(kFrame, 0);
    PendingRequest request(channel, out.data(), kFrame);
    feed(channel, incomplete(7));
    feed(channel, complete(7, 0x10));
    QCOMPARE(request.finish(), 0u);
    QCOMPARE(int(request.lost), 0);
    QCOMPARE(out, pattern(kFrame, 0x10));
    QCOMPARE(int(resends(service).size()), 1);
    QVERIFY(!channel.lostFlag());
}

void TstZrGvspChannel::notDelivered_data()
{
    QTest::addColumn<std::vector<std::uint8_t>>("record");
    QTest::addColumn<std::uint32_t>("capacity");
    QTest::addColumn<std::uint32_t>("mode");
    // An image record is accepted only at exactly payload + 166 bytes, here 64 + 166 = 230; these
    // rows try 231 and 229.
    std::vector<std::uint8_t> longer = complete(1);
    longer.push_back(0);
    QTest::newRow("frame + 167") << longer << kFrame << 0u;
    std::vector<std::uint8_t> shorter = complete(1);
    shorter.pop_back();
    QTest::newRow("frame + 165") << shorter << kFrame << 0u;
    QTest::newRow("other camera") << gvsprecord::image(kOther, 1, 1, 0x01080001, 8, 8, pattern(kFrame, 1)) << kFrame
                                  << 0u;
    QTest::newRow("output beyond capacity") << complete(1) << kFrame - 1 << 0u;
    QTest::newRow("incomplete, resend off") << incomplete(1) << kFrame << 0u;
    QTest::newRow("payload type 3") << gvsprecord::image(kCamera, 1, 1, 0x01080001, 8, 8, pattern(kFrame, 1), 3)
                                    << kFrame << 0u;
    QTest::newRow("status record") << std::vector<std::uint8_t>(64, 0) << kFrame << 0u;
    QTest::newRow("unknown mode") << complete(1) << kFrame << 9u;
    QTest::newRow("raw in mode 5") << gvsprecord::raw(kCamera, 1, 1, kFrame, pattern(kFrame, 1)) << kFrame << 5u;
}

void TstZrGvspChannel::notDelivered()
{
    QFETCH(std::vector<std::uint8_t>, record);
    QFETCH(std::uint32_t, capacity);
    QFETCH(std::uint32_t, mode);
    GvspChannel channel(nullptr, kCamera, 0, kHostPort);
    channel.setFrameSize(kFrame);
    // Exactly capacity bytes: a write past them is caught by ASan.
    std::vector<std::uint8_t> out(capacity, 0);
    // A frame with no fitting conversion takes the request without answering
    // it: the requester runs into its time-out. Other records leave it waiting.
    const bool taken = mode != 0 || capacity < kFrame;
    // The taken rows have to sit out the whole time-out, so it is short; the others need one long
    // enough not to expire before the second record.
    PendingRequest request(channel, out.data(), capacity, mode, taken ? 200 : 60000);
    feed(channel, record);
    if (taken) {
        // The request no longer waits for a record, yet its caller is still blocked until the
        // time-out result.
        QVERIFY(!channel.requestWaiting());
        QCOMPARE(request.finish(), 0x100005u);
        QCOMPARE(out, std::vector<std::uint8_t>(capacity, 0));
        return;
    }
    QVERIFY(channel.requestWaiting());
    // Shows that the refused record left nothing behind; block 2 and seed 0x30 tell this frame
    // from the refused one.
    feed(channel, complete(2, 0x30));
    QCOMPARE(request.finish(), 0u);
    QCOMPARE(request.leader.image.blockId, std::uint16_t(2));
    QCOMPARE(out, pattern(kFrame, 0x30));
}

void TstZrGvspChannel::rawPayload()
{
    struct Case {
        const char *name;
        std::uint64_t announced;
        std::uint32_t capacity;
        // The smallest of announced size, frame size and capacity. Unlike an image, a raw payload
        // that does not fit is cut, not refused.
        std::uint32_t copied;
    };
    const Case cases[] = {
        {"as announced", 20, kFrame, 20},
        {"announced above the frame size: cut", 0x1000000000ull, kFrame, kFrame},
        {"capacity below the frame size: cut", kFrame, 16, 16},
    };
    for (const Case &c : cases) {
        GvspChannel channel(nullptr, kCamera, 0, kHostPort);
        channel.setFrameSize(kFrame);
        std::vector<std::uint8_t> out(c.capacity, 0);
        PendingRequest request(channel, out.data(), c.capacity);
        feed(channel, gvsprecord::raw(kCamera, 1, 4, c.announced, pattern(kFrame, 0x40)));
        QCOMPARE(request.finish(), 0u);
        QCOMPARE(request.leader.payloadType, std::uint16_t(0x0002));
        std::vector<std::uint8_t> expected = pattern(c.copied, 0x40);
        // Bytes after the copied part must keep their zero fill; the pattern runs from 0x40 to
        // 0x7F and holds no zero that could hide a stray write.
        expected.resize(c.capacity, 0);
        QVERIFY2(out == expected, c.name);
    }
}

void TstZrGvspChannel::receiveThread()
{
    SimPacketService service;
    auto channel = std::make_shared<GvspChannel>(&service, kCamera, 0, kHostPort);
    channel->setFrameSize(kFrame);
    QVERIFY(channel->start());
    QVERIFY(!channel->ended());
    // Another camera's record stays in its queue; ours is delivered.
    service.queueStreamRecord(gvsprecord::image(kOther, 1, 1, 0x01080001, 8, 8, pattern(kFrame, 0x70)));
    std::vector<std::uint8_t> out(kFrame, 0);
    {
        PendingRequest request(*channel, out.data(), kFrame);
        // Queued only once the request waits, or the receive thread could use up the frame with
        // nobody to take it.
        service.queueStreamRecord(complete(11, 0x20));
        QCOMPARE(request.finish(), 0u);
        QCOMPARE(request.leader.image.blockId, std::uint16_t(11));
    }
    QCOMPARE(out, pattern(kFrame, 0x20));
    std::uint8_t buffer[512];
    // Buffer capacity going in, record length coming out.
    std::uint32_t size = sizeof buffer;
    QCOMPARE(service.readStreamFrame(kOther.data(), buffer, &size), 0u);
    QCOMPARE(size, kFrame + 166);

    // A stop while the thread waits in a read: it finishes that read and ends.
    Win::Clock::sleepMs(20);
    channel->stop();
    // Checked without a wait: stop() must not return before the thread has ended.
    QVERIFY(channel->ended());
    QVERIFY(channel->start());
    // Lets go of the channel with its restarted thread not stopped, while the service it reads
    // from still exists.
    channel.reset();
}

QTEST_APPLESS_MAIN(TstZrGvspChannel)
#include "tst_zr_gvsp_channel.moc"
