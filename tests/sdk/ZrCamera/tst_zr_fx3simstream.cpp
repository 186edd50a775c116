// The simulated FX3 camera's image stream, read raw from its bulk IN endpoint:
// packet layout, frames rebuilt from it, and the stream fault knobs.
#include "cyusbdevice.h"
#include "cyendpoint.h"
#include "fx3device.h"
#include "fx3simfixture.h"
#include "testkit.h"

#include <vector>

namespace {

// bytes points into the transfer buffer and is good only as long as that buffer is kept and not
// overwritten.
struct Packet
{
    uint64_t magic;
    uint16_t width, height, field;
    uint8_t format;
    const uint8_t *bytes;
};

// Reads the header fields with the low byte first. The header takes 24 bytes, which leaves 1000 of
// the 1024 for the image.
Packet readPacket(const uint8_t *p)
{
    Packet k;
    k.magic = Fx3::packetMagic(p);
    k.width = uint16_t(p[16] | p[17] << 8);
    k.field = uint16_t(p[18] | p[19] << 8);
    k.format = p[21];
    k.height = uint16_t(p[22] | p[23] << 8);
    k.bytes = p + 24;
    return k;
}

// Frames rebuilt from whole packets: leader to trailer; a frame without one
// of them is cut at the next leader and kept as seen.
struct Rebuilt
{
    std::vector<std::vector<uint8_t>> frames;
    // Runs in step with frames: whole[i] tells whether frames[i] had both its leader and its
    // trailer.
    std::vector<bool> whole;
    std::vector<uint8_t> current;
    // True from a leader until the next trailer. It is kept between calls to feed, so a frame may
    // be spread over several transfers.
    bool open = false;
    int responses = 0;

    void feed(const uint8_t *data, size_t n)
    {
        // A tail shorter than a packet is dropped: of 3 * 1024 + 100 bytes, three packets are read
        // and the last 100 bytes ignored.
        for (size_t off = 0; off + Fx3::kPacketBytes <= n; off += Fx3::kPacketBytes) {
            const Packet k = readPacket(data + off);
            // The field may claim more than the packet holds. With 1200, taking it at its word
            // would read 200 bytes past the packet.
            const size_t count = std::min<size_t>(k.field, 1000);
            // Answers are taken out before any image handling, so one between two payloads doesn't
            // disturb the open frame.
            if (k.magic == Fx3::kResponseMagic) {
                ++responses;
                continue;
            }
            if (k.magic == Fx3::kLeaderMagic) {
                // A leader while a frame is still open means that the trailer was lost; what was
                // gathered is stored as not whole.
                if (open) {
                    frames.push_back(current);
                    whole.push_back(false);
                }
                current.assign(k.bytes, k.bytes + count);
                open = true;
            } else if (k.magic == Fx3::kPayloadMagic) {
                // Payload is added even without a leader. A frame that lost its leader thus comes
                // out short, and its trailer stores it with whole set to false.
                current.insert(current.end(), k.bytes, k.bytes + count);
            } else if (k.magic == Fx3::kTrailerMagic) {
                current.insert(current.end(), k.bytes, k.bytes + count);
                frames.push_back(current);
                whole.push_back(open);
                current.clear();
                open = false;
            }
        }
    }
};

} // namespace

class TestZrFx3SimStream : public QObject
{
    Q_OBJECT

    std::unique_ptr<Usb::CyUsbDevice> m_device;
    // Belongs to the device object and is not freed here; it is only usable while m_device lives.
    Usb::CyEndPoint *m_in = nullptr;

    // Returns null if the open or the search for the IN endpoint fails, so a test has to check the
    // result before it uses m_in.
    std::shared_ptr<Usb::ZrFx3Model> openCamera()
    {
        auto model = plugFx3Camera();
        m_device = std::make_unique<Usb::CyUsbDevice>(Usb::kZrCameraClassGuid, true);
        if (!Fx3::openWithRetry(*m_device, 0))
            return nullptr;
        m_in = Fx3::bulkEndpoints(*m_device).in;
        if (!m_in)
            return nullptr;
        // The time-out is what ends drain(), which takes 50 ms without data as the end of the
        // stream.
        m_in->setTimeOut(50);
        return model;
    }

    // Reads until nothing comes for a whole time-out or maxReads reads.
    void drain(Rebuilt &r, std::vector<long> *lengths = nullptr, long ask = 1 << 20, int maxReads = 200)
    {
        std::vector<uint8_t> buffer(static_cast<size_t>(ask));
        for (int i = 0; i < maxReads; ++i) {
            // The length goes in as the room asked for and comes back as the bytes received, so it
            // has to be set again before each read.
            long n = ask;
            if (!m_in->xferData(buffer.data(), n) || n <= 0)
                return;
            if (lengths)
                lengths->push_back(n);
            r.feed(buffer.data(), size_t(n));
        }
    }

private slots:
    void initTestCase() { startFx3Simulation(); }
    void cleanup()
    {
        // The device is closed before the cameras are unplugged, and the endpoint pointer is
        // cleared with it, since it would otherwise dangle.
        m_device.reset();
        m_in = nullptr;
        Usb::Sim::unplugAll();
    }

    void framesAsPackets()
    {
        auto model = openCamera();
        QVERIFY(model);
        model->setFrameGeometry(100, 35, 7); // 3500 bytes: leader, two payloads, trailer of 500
        model->setFrameLimit(3);
        Rebuilt idle;
        // Read before acquisition starts, with geometry and limit already set, so it is the
        // acquiring flag that holds the frames back.
        drain(idle);
        QCOMPARE(int(idle.frames.size()), 0); // nothing while not acquiring
        model->setAcquiring(true);
        std::vector<uint8_t> first(1 << 20);
        long n = long(first.size());
        QVERIFY(m_in->xferData(first.data(), n));
        // 1 MiB was asked for and 4096 bytes came.
        QCOMPARE(n, long(4 * 1024)); // one frame of four packets: the transfer ends with the frame
        const Packet leader = readPacket(first.data());
        QCOMPARE(leader.magic, Fx3::kLeaderMagic);
        QCOMPARE(int(leader.width), 100);
        QCOMPARE(int(leader.height), 35);
        QCOMPARE(int(leader.format), 7);
        QCOMPARE(int(leader.field), 1000);
        // The second packet at offset 1024 is payload, and the fourth, at 3 * 1024, is the trailer
        // with the 500 bytes left of 3500.
        QCOMPARE(readPacket(first.data() + 1024).magic, Fx3::kPayloadMagic);
        const Packet trailer = readPacket(first.data() + 3 * 1024);
        QCOMPARE(trailer.magic, Fx3::kTrailerMagic);
        QCOMPARE(int(trailer.field), 500);
        Rebuilt r;
        // The first transfer was read by hand and has to be fed in before the rest, or frame 0
        // would be missing.
        r.feed(first.data(), size_t(n));
        drain(r);
        QCOMPARE(int(r.frames.size()), 3);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(r.whole[size_t(i)]);
            QCOMPARE(r.frames[size_t(i)], model->frame(uint64_t(i)));
        }
        // If neighbouring frames were alike, the comparisons above could not notice a swapped or
        // repeated one.
        QVERIFY(model->frame(0) != model->frame(1));
        QCOMPARE(model->framesSent(), uint64_t(3));
    }

    void answersInterleaved()
    {
        auto model = openCamera();
        QVERIFY(model);
        auto eps = Fx3::bulkEndpoints(*m_device);
        // 1024 bytes a frame: a leader with 1000 and a trailer with the other 24, with no payload
        // packet between them.
        model->setFrameGeometry(64, 16);
        model->setFrameLimit(2);
        model->setAcquiring(true);
        Fx3::Block block = Fx3::makeReadDsnBlock();
        // The block is written straight to the OUT endpoint, so nothing else seals it, and the
        // camera would not answer it unsealed.
        Fx3::sealBlock(block.data());
        long len = long(block.size());
        QVERIFY(eps.out->xferData(block.data(), len));
        Rebuilt r;
        drain(r);
        // Exactly one answer, and both frames are still there, so the answer didn't take the place
        // of an image packet.
        QCOMPARE(r.responses, 1);
        QCOMPARE(int(r.frames.size()), 2);
        QCOMPARE(r.frames[1], model->frame(1));
    }

    // Of six frames, losing every third leader spoils two and leaves 4 whole; losing every second
    // trailer spoils three and leaves 3. A field that is too large spoils none.
    void faults_data()
    {
        QTest::addColumn<int>("loseLeader");
        QTest::addColumn<int>("loseTrailer");
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("wholeFrames");
        QTest::newRow("lost-leader-every-3") << 3 << 0 << 1000 << 4;
        QTest::newRow("lost-trailer-every-2") << 0 << 2 << 1000 << 3;
        QTest::newRow("payload-field-1200") << 0 << 0 << 1200 << 6;
    }

    void faults()
    {
        QFETCH(int, loseLeader);
        QFETCH(int, loseTrailer);
        QFETCH(int, field);
        QFETCH(int, wholeFrames);
        auto model = openCamera();
        QVERIFY(model);
        model->setFrameGeometry(50, 50); // 2500 bytes: three packets
        model->setFrameLimit(6);
        model->setLoseLeaderEvery(loseLeader);
        model->setLoseTrailerEvery(loseTrailer);
        model->setPayloadField(uint16_t(field));
        model->setAcquiring(true);
        Rebuilt r;
        drain(r);
        int whole = 0;
        // A frame counts only with both ends and the full 2500 bytes. One without its trailer
        // holds 2000, one without its leader 1500.
        for (size_t i = 0; i < r.frames.size(); ++i)
            whole += r.whole[i] && r.frames[i].size() == 2500 ? 1 : 0;
        QCOMPARE(whole, wholeFrames);
        // Frames that lost a packet still count as sent.
        QCOMPARE(model->framesSent(), uint64_t(6));
        // Only the row without losses may look at index 5. When the sixth frame loses its trailer,
        // no leader follows to cut it, and it never gets into frames.
        if (field > 1000)
            QCOMPARE(r.frames[5], model->frame(5));
    }

    void shortAndSlowTransfers()
    {
        auto model = openCamera();
        QVERIFY(model);
        model->setFrameGeometry(100, 50); // 5000 bytes: five packets
        model->setFrameLimit(2);
        // Three packets and 100 more bytes per transfer: the five packets of a frame go out as
        // three and two, each time with a tail that feed() drops.
        model->setShortTransfers(3, 100);
        model->setBulkInDelayMs(20);
        model->setAcquiring(true);
        std::vector<long> lengths;
        Rebuilt r;
        const int64_t start = Win::Clock::nowMs();
        drain(r, &lengths);
        QCOMPARE(lengths, (std::vector<long>{3 * 1024 + 100, 2 * 1024 + 100, 3 * 1024 + 100, 2 * 1024 + 100}));
        // Four transfers of 20 ms make 80 ms; asking for 60 leaves some room for the clock.
        QVERIFY(Win::Clock::nowMs() - start >= 60);
        QCOMPARE(int(r.frames.size()), 2);
        QCOMPARE(r.frames[0], model->frame(0));
        QCOMPARE(r.frames[1], model->frame(1));
    }
};

TV_TEST_MAIN(TestZrFx3SimStream)
#include "tst_zr_fx3simstream.moc"
