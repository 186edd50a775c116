/*
 * Checks frame reception at two levels. The fault and hostile-leader tests hand packets to a
 * GvspFrameCollector in the test's own thread, so the outcome is settled when the last feed()
 * returns. The other tests run a GigeStreamReceiver that pulls packets from a Feeder while grab()
 * waits in a second thread. Where a test needs a particular frame, it waits for isArmed() before
 * pushing, because a frame that completes with nobody waiting is dropped. Both levels wrap the
 * simulator's packets with serviceFrame().
 */
#include "testkit.h"

#include "OrvikGigeCameraControl.h"
#include "gigestreamreceiver.h"
#include "gvcp_packet.h"
#include "simgvsp.h"
#include "winclock.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

// The stream receiver against the simulated camera's own GVSP encoder: what
// is delivered is whole and equal to what the camera sent, every faulty
// frame is lost alone, a grab gets the next frame after it was armed.

using namespace GigeControl;
using simgige::GvspFault;
using simgige::GvspFaultKind;
using simgige::GvspFrame;

Q_DECLARE_METATYPE(QList<int>)

namespace {

// Bits 16 to 23 of these codes hold the bits per pixel on the wire: 0x08 is 8, 0x10 is 16 and 0x0C
// is 12. Both packed formats therefore carry two pixels in 3 bytes, Mono10Packed included.
constexpr std::uint32_t kMono8 = 0x01080001;
constexpr std::uint32_t kMono16 = 0x01100007;
constexpr std::uint32_t kMono10Packed = 0x010C0004;
constexpr std::uint32_t kMono12Packed = 0x010C0006;

// Wraps a GVSP datagram in the network frame the receiving code reads. The source address and
// destination port equal those the tests pass to GigeStreamReceiver, so they have to be changed
// together.
std::vector<std::uint8_t> serviceFrame(const std::vector<std::uint8_t> &udp)
{
    Gvcp::FrameView header;
    header.sourceIp = {127, 0, 0, 10};
    header.destinationIp = {127, 0, 0, 1};
    header.sourcePort = 20202;
    header.destinationPort = 53300;
    return Gvcp::encodeFrame(header, udp.data(), udp.size());
}

// Takes the place of a packet source: it fills the buffer the collector offers and then has it
// accept the packet. buffer() is asked for anew for each packet, and the copy is capped so that a
// long frame can't run past the slot.
void feed(GvspFrameCollector &collector, const std::vector<std::uint8_t> &udp)
{
    const std::vector<std::uint8_t> frame = serviceFrame(udp);
    std::memcpy(collector.buffer(), frame.data(), std::min(frame.size(), GvspFrameCollector::kSlotBytes));
    collector.accept();
}

// By default an image is 64 x 48 = 3072 bytes, sent as three payloads of 1364, 1364 and 344 bytes.
// The packet numbers in faults_data() rest on that count: packet 3 is the last payload there.
GvspFrame frameOf(std::uint16_t block, std::uint32_t format = kMono8, std::uint32_t w = 64, std::uint32_t h = 48)
{
    GvspFrame f;
    f.blockId = block;
    f.pixelFormat = format;
    f.width = w;
    f.height = h;
    f.dataBytes = 1364;
    return f;
}

// Expected 16-bit little-endian pixels of packed data, one pixel at a time.
std::vector<std::uint8_t> unpackedNaively(const std::vector<std::uint8_t> &packed, bool tenBit)
{
    std::vector<std::uint8_t> out;
    // Each group of 3 bytes gives two pixels, written as 4 bytes, low byte first; an incomplete
    // last group is left out. The middle byte holds the low bits of both pixels. For 12 bits, AB
    // CD EF gives p0 = 0xABD and p1 = 0xEFC, stored as BD 0A FC 0E. For 10 bits only bits 0-1 and
    // 4-5 of the middle byte count.
    for (std::size_t g = 0; g + 3 <= packed.size(); g += 3) {
        const unsigned b0 = packed[g], b1 = packed[g + 1], b2 = packed[g + 2];
        const unsigned p0 = tenBit ? (b0 << 2) | (b1 & 3) : (b0 << 4) | (b1 & 15);
        const unsigned p1 = tenBit ? (b2 << 2) | ((b1 >> 4) & 3) : (b2 << 4) | (b1 >> 4);
        for (unsigned p : {p0, p1}) {
            out.push_back(std::uint8_t(p));
            out.push_back(std::uint8_t(p >> 8));
        }
    }
    return out;
}

// A packet source the test fills.
class Feeder
{
public:
    // The callbacks capture this, so the Feeder has to outlive the receiver that holds them. The
    // tests declare it first, which makes it the last to be destroyed.
    StreamSource source()
    {
        StreamSource s;
        // Leaves m_queue as it is, so a call from the receiver takes away no packet that a test
        // has pushed.
        s.dropQueued = [this] {
            std::lock_guard<std::mutex> g(m_mutex);
            ++m_drops;
        };
        s.receive = [this](std::uint8_t *frame) {
            std::lock_guard<std::mutex> g(m_mutex);
            // Answers false at once when nothing is queued instead of waiting for a push. The
            // mutex is needed because tests push from their own thread while the receiver pulls.
            if (m_queue.empty())
                return false;
            std::memcpy(frame, m_queue.front().data(), m_queue.front().size());
            m_queue.pop_front();
            return true;
        };
        return s;
    }
    void push(const GvspFrame &frame, const std::vector<GvspFault> &faults = {})
    {
        // Held for the whole frame, so its packets enter the queue as one unbroken run.
        std::lock_guard<std::mutex> g(m_mutex);
        for (const auto &p : simgige::gvspPackets(frame, faults))
            m_queue.push_back(serviceFrame(p));
    }
    bool empty() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_queue.empty();
    }

private:
    mutable std::mutex m_mutex;
    std::deque<std::vector<std::uint8_t>> m_queue;
    int m_drops = 0;
};

// Waits (bounded by 30 s of real time) until cond holds.
template <typename Cond>
bool eventually(Cond cond)
{
    QElapsedTimer t;
    t.start();
    // The condition is tried before the clock, so one that already holds returns true without
    // sleeping. Callers wrap the result in QVERIFY, which turns a hang into a failed test.
    while (!cond()) {
        if (t.elapsed() > 30000)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

class TstGigeControlStream : public QObject
{
    Q_OBJECT

private slots:
    void faults_data();
    void faults();
    void hostileLeaders_data();
    void hostileLeaders();
    void formats_data();
    void formats();
    void grabTakesTheNextFrame();
    void timedOutGrabLeavesBuffersAlone();
    void stopWhileStreaming();
};

// Each row sends blocks 1, 2 and 3 and lists the block ids that must come out. Damage is done to
// block 2 alone, so a missing 1 or 3 would mean that the fault spread to a neighbour.
void TstGigeControlStream::faults_data()
{
    QTest::addColumn<int>("kind");     // -1: none; else a GvspFaultKind, on block 2 only
    QTest::addColumn<int>("packet");
    QTest::addColumn<QString>("edit"); // a change the test makes to block 2's packets
    QTest::addColumn<QList<int>>("delivered");
    const int none = -1;
    QTest::newRow("clean") << none << 0 << "" << QList<int>{1, 2, 3};
    QTest::newRow("dropped packet") << int(GvspFaultKind::Drop) << 2 << "" << QList<int>{1, 3};
    QTest::newRow("dropped last packet") << int(GvspFaultKind::Drop) << 3 << "" << QList<int>{1, 3};
    QTest::newRow("duplicate delivers once") << int(GvspFaultKind::Duplicate) << 2 << "" << QList<int>{1, 2, 3};
    QTest::newRow("bad status") << int(GvspFaultKind::Status) << 1 << "" << QList<int>{1, 3};
    QTest::newRow("foreign block") << int(GvspFaultKind::ForeignBlock) << 2 << "" << QList<int>{1, 3};
    QTest::newRow("leader of length 60") << int(GvspFaultKind::LongLeader) << 0 << "" << QList<int>{1, 3};
    QTest::newRow("trailer id above N") << int(GvspFaultKind::TrailerAboveN) << 0 << "" << QList<int>{1, 3};
    QTest::newRow("empty first payload") << int(GvspFaultKind::EmptyFirstPayload) << 0 << "" << QList<int>{1, 3};
    QTest::newRow("huge size") << int(GvspFaultKind::HugeSize) << 0 << "" << QList<int>{1, 3};
    QTest::newRow("payloads reordered") << none << 0 << "reverse-payloads" << QList<int>{1, 2, 3};
    QTest::newRow("trailer right after leader") << none << 0 << "leader-trailer" << QList<int>{1, 3};
    QTest::newRow("second leader inside a frame ignored") << none << 0 << "second-leader" << QList<int>{1, 2, 3};
    // The lost trailer leaves the next leader unseen: block 3 is lost too.
    QTest::newRow("lost trailer") << none << 0 << "drop-trailer" << QList<int>{1};
    QTest::newRow("trailer short of one packet") << none << 0 << "trailer-minus-one" << QList<int>{1, 3};
    QTest::newRow("payload id 0") << none << 0 << "id-zero" << QList<int>{1, 3};
    QTest::newRow("datagram shorter than GVSP header ignored") << none << 0 << "short-datagram"
                                                               << QList<int>{1, 2, 3};
}

void TstGigeControlStream::faults()
{
    QFETCH(int, kind);
    QFETCH(int, packet);
    QFETCH(QString, edit);
    QFETCH(QList<int>, delivered);
    QList<int> blocks;
    bool whole = true;
    // Runs once for each delivered frame. The spans are joined in the order given, so the
    // comparison also proves that payloads were put back in packet order. whole stays false after
    // the first mismatch.
    GvspFrameCollector collector([&](const Gvsp::Leader &leader, const std::vector<GvspFrameCollector::Span> &data) {
        std::vector<std::uint8_t> joined;
        for (const auto &s : data)
            joined.insert(joined.end(), s.data, s.data + s.bytes);
        blocks << leader.blockId;
        whole = whole && joined == simgige::gvspImage(frameOf(leader.blockId));
    });
    for (std::uint16_t block = 1; block <= 3; ++block) {
        std::vector<GvspFault> faults;
        // The fault names block 2 but is passed along for all three blocks; the simulator applies
        // it where the block id matches. A negative kind leaves the list empty.
        if (kind >= 0)
            faults.push_back({GvspFaultKind(kind), 2, std::uint32_t(packet)});
        auto packets = simgige::gvspPackets(frameOf(block), faults);
        if (block == 2) {
            // The range leaves out the first and last packet, so the leader still opens the frame
            // and the trailer still closes it; the payloads arrive as 3, 2, 1.
            if (edit == "reverse-payloads")
                std::reverse(packets.begin() + 1, packets.end() - 1);
            else if (edit == "leader-trailer")
                packets = {packets.front(), packets.back()}, packets.back()[7] = 1;
            else if (edit == "second-leader")
                packets.insert(packets.begin() + 2, simgige::gvspPackets(frameOf(9)).front());
            else if (edit == "drop-trailer")
                packets.pop_back();
            else if (edit == "trailer-minus-one")
                --packets.back()[7];
            else if (edit == "id-zero")
                packets[1][7] = 0;
            else if (edit == "short-datagram")
                packets.insert(packets.begin() + 2, std::vector<std::uint8_t>{0, 0, 0, 2, 3});
        }
        for (const auto &p : packets)
            feed(collector, p);
    }
    QCOMPARE(blocks, delivered);
    QVERIFY(whole);
    // Lost frames must not be counted, so the counter has to equal the length of the expected
    // list.
    QCOMPARE(collector.framesDelivered(), std::uint64_t(delivered.size()));
}

// Each row is a leader that must be refused. 32768 x 32769 is 1073774592 bytes, one row above 1
// GiB. 2048 x 1024 at 1 byte a packet would need 2097152 packets, twice 2^20. The last format has
// 0x18 = 24 in its bits-per-pixel field.
void TstGigeControlStream::hostileLeaders_data()
{
    QTest::addColumn<quint32>("width");
    QTest::addColumn<quint32>("height");
    QTest::addColumn<quint32>("format");
    QTest::addColumn<int>("dataBytes");
    // 64-bit sizes: 65536 x 65536 x 2 wraps a 32-bit product to 0.
    QTest::newRow("size wraps 32 bits") << 65536u << 65536u << kMono16 << 1364;
    QTest::newRow("above 1 GiB") << 32768u << 32769u << kMono8 << 1364;
    QTest::newRow("zero width") << 0u << 48u << kMono8 << 1364;
    QTest::newRow("N above 2^20") << 2048u << 1024u << kMono8 << 1;
    QTest::newRow("24 bits: no expected size") << 64u << 48u << 0x02180014u << 1364;
}

void TstGigeControlStream::hostileLeaders()
{
    QFETCH(quint32, width);
    QFETCH(quint32, height);
    QFETCH(quint32, format);
    QFETCH(int, dataBytes);
    int delivered = 0;
    GvspFrameCollector collector([&](const Gvsp::Leader &, const std::vector<GvspFrameCollector::Span> &) {
        ++delivered;
    });
    // The leader announces the hostile size; the camera then sends a few small packets and a trailer.
    auto packets = simgige::gvspPackets(frameOf(5, kMono8, 8, 8));
    Gvcp::writeBe32(&packets.front()[20], format);
    Gvcp::writeBe32(&packets.front()[24], width);
    Gvcp::writeBe32(&packets.front()[28], height);
    for (auto &p : packets)
        if ((p[4] & 15) == 3)
            p.resize(8 + std::size_t(std::min(dataBytes, 64)));
    for (const auto &p : packets)
        feed(collector, p);
    QCOMPARE(delivered, 0);
    // The collector has to be idle again, otherwise the leader of block 6 would be ignored as a
    // second leader inside a frame.
    QVERIFY(!collector.inFrame());
    // The next clean frame comes through.
    for (const auto &p : simgige::gvspPackets(frameOf(6)))
        feed(collector, p);
    QCOMPARE(delivered, 1);
}

void TstGigeControlStream::formats_data()
{
    QTest::addColumn<quint32>("format");
    QTest::addColumn<quint32>("width");
    QTest::addColumn<quint32>("height");
    QTest::addColumn<QString>("image"); // "raw", "unpack10", "unpack12", "untouched"
    QTest::newRow("Mono8") << kMono8 << 64u << 48u << "raw";
    QTest::newRow("Mono16") << kMono16 << 64u << 48u << "raw";
    QTest::newRow("Mono12Packed 4 x 2: 12 bytes in, 16 out") << kMono12Packed << 4u << 2u << "unpack12";
    QTest::newRow("Mono12Packed 64 x 48") << kMono12Packed << 64u << 48u << "unpack12";
    QTest::newRow("Mono10Packed") << kMono10Packed << 64u << 48u << "unpack10";
    // The frame is announced to the caller, but no pixel is written: the grab succeeds, info is
    // filled and the buffer keeps its old content.
    QTest::newRow("10 bits per pixel: info only") << 0x010A0000u << 64u << 48u << "untouched";
}

void TstGigeControlStream::formats()
{
    QFETCH(quint32, format);
    QFETCH(quint32, width);
    QFETCH(quint32, height);
    QFETCH(QString, image);
    Feeder feeder;
    const std::uint8_t ip[4] = {127, 0, 0, 10};
    GigeStreamReceiver receiver(ip, 53300, 0, feeder.source());
    QVERIFY(receiver.start());
    const std::size_t bytes = 2 * std::size_t(width) * height;
    // Room for 16 bits per pixel plus 16 guard bytes. The 0xEE filling shows which bytes were
    // written: Mono8 at 64 x 48 may touch 3072 of the 6160 bytes, Mono12Packed 6144.
    std::vector<std::uint8_t> out(bytes + 16, 0xEE);
    GigeFrameInfo info;
    std::memset(&info, 0xEE, sizeof info);
    // The thread works on out, info and receiver by reference. The future is declared after them,
    // so it is destroyed first, and its destructor waits for the grab to end even if a check below
    // returns early.
    auto grab = std::async(std::launch::async, [&] { return receiver.grab(out.data(), &info, 30000); });
    QVERIFY(eventually([&] { return receiver.isArmed(); }));
    const GvspFrame f = frameOf(7, format, width, height);
    feeder.push(f);
    QVERIFY(grab.get());
    QCOMPARE(info.status, std::uint16_t(0));
    QCOMPARE(info.blockId, std::uint16_t(7));
    QCOMPARE(info.packetFormat, std::uint8_t(1));
    QCOMPARE(info.payloadType, std::uint16_t(1));
    QCOMPARE(info.pixelFormat, format);
    QCOMPARE(info.width, width);
    QCOMPARE(info.height, height);
    const std::vector<std::uint8_t> packed = simgige::gvspImage(f);
    std::vector<std::uint8_t> expected = image == "raw"        ? packed
                                         : image == "unpack10" ? unpackedNaively(packed, true)
                                         : image == "unpack12" ? unpackedNaively(packed, false)
                                                               : std::vector<std::uint8_t>();
    // Checks the test's own expectation: unpacked data has to come to exactly 2 bytes per pixel.
    if (image.startsWith("unpack"))
        QCOMPARE(expected.size(), bytes);
    QCOMPARE(std::vector<std::uint8_t>(out.begin(), out.begin() + std::ptrdiff_t(expected.size())), expected);
    // For an untouched image expected is empty, so this covers the whole buffer; otherwise it
    // covers the part behind the image and the guard bytes.
    QVERIFY(std::all_of(out.begin() + std::ptrdiff_t(expected.size()), out.end(), [](std::uint8_t b) { return b == 0xEE; }));
}

void TstGigeControlStream::grabTakesTheNextFrame()
{
    Feeder feeder;
    const std::uint8_t ip[4] = {127, 0, 0, 10};
    GigeStreamReceiver receiver(ip, 53300, 0, feeder.source());
    QVERIFY(receiver.start());
    // Nobody asks for block 1: it is dropped.
    feeder.push(frameOf(1));
    // Block 1 must be through before the grab starts, or the grab could receive it instead of
    // block 2. The counter rises although nobody took the frame.
    QVERIFY(eventually([&] { return receiver.collector().framesDelivered() == 1; }));
    std::vector<std::uint8_t> out(2 * 64 * 48, 0xEE);
    GigeFrameInfo info{};
    auto grab = std::async(std::launch::async, [&] { return receiver.grab(out.data(), &info, 30000); });
    QVERIFY(eventually([&] { return receiver.isArmed(); }));
    // Both frames are queued back to back, so block 3 may complete before this thread looks at the
    // result. The grab still has to return block 2, the first frame after arming.
    feeder.push(frameOf(2));
    feeder.push(frameOf(3));
    QVERIFY(grab.get());
    QCOMPARE(info.blockId, std::uint16_t(2));
    const auto expected = simgige::gvspImage(frameOf(2));
    QVERIFY(std::equal(expected.begin(), expected.end(), out.begin()));
    // Block 3 arrived after the hand-over and nobody asked again: the buffer keeps block 2.
    QVERIFY(eventually([&] { return receiver.collector().framesDelivered() == 3; }));
    QVERIFY(std::equal(expected.begin(), expected.end(), out.begin()));
    // Frame information alone.
    GigeFrameInfo only{};
    // A null image pointer asks for the information only. The last check proves that block 4 did
    // not go to the buffer of the earlier grab.
    auto infoOnly = std::async(std::launch::async, [&] { return receiver.grab(nullptr, &only, 30000); });
    QVERIFY(eventually([&] { return receiver.isArmed(); }));
    feeder.push(frameOf(4));
    QVERIFY(infoOnly.get());
    QCOMPARE(only.blockId, std::uint16_t(4));
    QVERIFY(std::equal(expected.begin(), expected.end(), out.begin()));
}

void TstGigeControlStream::timedOutGrabLeavesBuffersAlone()
{
    Win::Clock::setScale(0.01);
    Feeder feeder;
    const std::uint8_t ip[4] = {127, 0, 0, 10};
    GigeStreamReceiver receiver(ip, 53300, 0, feeder.source());
    QVERIFY(receiver.start());
    std::vector<std::uint8_t> out(2 * 64 * 48, 0xEE);
    GigeFrameInfo info;
    // Fills the padding bytes too, because the check below compares the structure byte by byte.
    std::memset(&info, 0xEE, sizeof info);
    QVERIFY(!receiver.grab(out.data(), &info, 1));
    QVERIFY(!receiver.grab(out.data(), &info, -5)); // a negative time-out counts as 0
    QVERIFY(!receiver.isArmed());
    // This frame comes after both grabs gave up. If the receiver still held their pointers, it
    // would write into out or info now.
    feeder.push(frameOf(1));
    QVERIFY(eventually([&] { return receiver.collector().framesDelivered() == 1; }));
    QVERIFY(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xEE; }));
    const auto *raw = reinterpret_cast<const std::uint8_t *>(&info);
    QVERIFY(std::all_of(raw, raw + sizeof info, [](std::uint8_t b) { return b == 0xEE; }));
    // The scale is set through a static call and would otherwise carry over into
    // stopWhileStreaming(), which runs next.
    Win::Clock::setScale(1);
}

void TstGigeControlStream::stopWhileStreaming()
{
    Feeder feeder;
    const std::uint8_t ip[4] = {127, 0, 0, 10};
    auto receiver = std::make_unique<GigeStreamReceiver>(ip, 53300, 0, feeder.source());
    QVERIFY(receiver->start());
    // Queues enough to keep the receiver busy: 640 x 480 = 307200 bytes make 226 payloads a frame,
    // or 228 packets with leader and trailer, and 4560 for all 20.
    for (std::uint16_t b = 1; b <= 20; ++b)
        feeder.push(frameOf(b, kMono8, 640, 480));
    std::vector<std::uint8_t> out(2 * 640 * 480);
    GigeFrameInfo info{};
    auto grab = std::async(std::launch::async, [&] { return receiver->grab(out.data(), &info, 30000); });
    // The frames were queued before the grab, so it may arm and be served between two polls. A
    // delivered frame is therefore accepted as a sign of progress as well.
    QVERIFY(eventually([&] { return receiver->isArmed() || receiver->collector().framesDelivered() > 0; }));
    receiver->stop(); // mid-stream: joined, a waiting grab released
    // The result is ignored, since the grab may have got a frame or been released empty-handed. It
    // has to be finished before reset(), because its thread still uses the receiver.
    grab.get();
    receiver.reset();
    QVERIFY(!receiver);
}

QTEST_APPLESS_MAIN(TstGigeControlStream)
#include "tst_gigecontrol_stream.moc"
