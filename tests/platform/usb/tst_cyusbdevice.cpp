/*
 * Runs a simulated USB camera through the device and endpoint classes a host would use. A test
 * plugs an AvocetModel, constructs a CyUsbDevice, which opens the first device by itself, looks up
 * endpoints by address and transfers bytes; it then checks the host's result, the model's record
 * of what arrived, or both. Commands go out on 0x02 and version replies return on 0x88, the ISP
 * block is asked for on 0x04 and read on 0x84, and images stream from 0x86. Plugged devices and
 * the clock scale are shared by the whole process, so plugging comes before construction and each
 * test ends by unplugging everything.
 */
#include "avocetmodel.h"
#include "winclock.h"
#include "cyusbdevice.h"
#include "simframes.h"
#include "simusb.h"
#include "testkit.h"

#include <QProcess>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using Usb::AvocetModel;
using Usb::CyEndPoint;
using Usb::CyUsbDevice;
using Usb::OverlapContext;

namespace {

// Builds one 12-byte register write: a tag, B9 B9 A5 A5 for the sensor or B9 B9 A6 A6 for the
// FPGA, then address and value, both little-endian. record(false, 0x18, 1) gives b9b9a6a6 18000000
// 01000000.
std::vector<uint8_t> record(bool sensor, uint32_t address, uint32_t value)
{
    std::vector<uint8_t> r = {0xB9, 0xB9, uint8_t(sensor ? 0xA5 : 0xA6), uint8_t(sensor ? 0xA5 : 0xA6)};
    for (int i = 0; i < 4; ++i)
        r.push_back(uint8_t(address >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        r.push_back(uint8_t(value >> (8 * i)));
    return r;
}

// Starts at 1 because index 0 is the control endpoint. Gives null when the address is absent,
// which callers have to check if the endpoint may be missing.
CyEndPoint *endpoint(const CyUsbDevice &d, uint8_t address)
{
    for (int i = 1; i < d.endPointCount(); ++i)
        if (d.endPoint(i)->address() == address)
            return d.endPoint(i);
    return nullptr;
}

// Takes the bytes by value because the transfer wants a writable buffer. The length goes in as the
// size offered and comes back as the size moved, so a short write counts as a failure too.
bool send(CyEndPoint *ep, std::vector<uint8_t> bytes)
{
    long len = long(bytes.size());
    return ep->xferData(bytes.data(), len) && len == long(bytes.size());
}

// An Avocet of a flat picture, plugged and opened; its command and image
// endpoints (null when missing), reads bounded to 5 s.
struct FlatAvocet
{
    // The order of these members matters: they are initialised from top to bottom, so the model is
    // plugged before the device is constructed and finds it, and the endpoints are looked up last.
    std::shared_ptr<AvocetModel> model = plugged();
    CyUsbDevice device;
    CyEndPoint *cmd = endpoint(device, 0x02);
    CyEndPoint *in = endpoint(device, 0x86);

    FlatAvocet()
    {
        if (in)
            in->setTimeOut(5000);
    }

    // Static because it runs as a member initialiser, while the rest of the object does not exist
    // yet.
    static std::shared_ptr<AvocetModel> plugged()
    {
        auto m = std::make_shared<AvocetModel>();
        m->setFrameSource(Usb::SimFrameSource::fromPattern("flat:100"));
        Usb::Sim::plug(m);
        return m;
    }
};

} // namespace

class TestCyUsbDevice : public QObject
{
    Q_OBJECT

private slots:
    // Times given to the simulator run a hundred times faster than real ones: a time-out of 5000
    // ms takes about 50 ms.
    void initTestCase() { Win::Clock::setScale(0.01); }
    // Devices stay plugged beyond the test that plugged them and would upset the next one's device
    // count and indices.
    void cleanup() { Usb::Sim::unplugAll(); }

    // The image stream's frames get darker with a later shutter start and
    // brighter with the analogue gain. A fixed scene: a host that falls
    // behind meets later frames, and the seeded picture drifts between them.
    void imageStreamFollowsExposure()
    {
        FlatAvocet camera;
        CyEndPoint *const cmd = camera.cmd, *const in = camera.in;
        QVERIFY(cmd && in);
        // Mean payload byte of the first transfer of the next whole frame.
        auto nextFrameMean = [&]() -> double {
            // One transfer is 16 blocks of 16384 bytes, each beginning with a 16-byte header.
            std::vector<uint8_t> buf(262144);
            for (int i = 0; i < 200; ++i) {
                long len = long(buf.size());
                // A failed or short read gives -1, which every caller's lower bound rejects.
                if (!in->xferData(buf.data(), len) || len != long(buf.size()))
                    return -1;
                // Bytes 8 and 9 hold a little-endian counter that is 1 in a frame's first
                // transfer. Others are skipped, so the mean does not come from a frame already
                // under way.
                if ((buf[8] | buf[9] << 8) != 1)
                    continue;
                double sum = 0;
                // Leaves out the block headers, so the sum covers 16 * 16368 payload bytes.
                for (size_t p = 0; p < 16; ++p)
                    for (size_t b = 16; b < 16384; ++b)
                        sum += buf[p * 16384 + b];
                return sum / (16.0 * 16368.0);
            }
            return -1;
        };
        QVERIFY(send(cmd, record(false, 0x18, 1)));
        const double base = nextFrameMean();
        QVERIFY(base > 50);
        // 7415 is the power-up frame length in lines. A shutter start at 3707 leaves about half of
        // them for the exposure, hence about half the level.
        QVERIFY(send(cmd, record(true, 0x343058, 7415 / 2)));
        const double half = nextFrameMean();
        QVERIFY2(half > 0.4 * base && half < 0.6 * base, qPrintable(QString("%1 %2").arg(half).arg(base)));
        // The shutter stays where it was, so this gain has to double the halved level and bring it
        // back to about base.
        QVERIFY(send(cmd, record(true, 0x3430E8, 60)));
        const double doubled = nextFrameMean();
        QVERIFY2(doubled > 0.85 * base && doubled < 1.15 * base, qPrintable(QString("%1 %2").arg(doubled).arg(base)));
    }

    // A longer frame (a long exposure's VMAX) mid-stream: the next frame
    // comes within one new period of the one under way, however long the
    // stream ran before (the host's reads time out after a few frames).
    void longerFrameMidStream()
    {
        FlatAvocet camera;
        CyEndPoint *const cmd = camera.cmd, *const in = camera.in;
        QVERIFY(cmd && in);
        QVERIFY(send(cmd, record(false, 0x18, 1)));
        // 5700 ms on the simulated clock, about 57 ms of real time. Nothing is read meanwhile, so
        // the host falls far behind the stream.
        Win::Clock::sleepMs(200 * 28.5); // 200 frames of the power-up VMAX
        std::vector<uint8_t> buf(262144);
        long len = long(buf.size());
        QVERIFY(in->xferData(buf.data(), len)); // the newest frame's start
        // 14830 is 0x39EE, written as 0xEE to the low register and 0x39 to the next one. Both
        // records travel in one transfer, so the model receives the two halves together.
        const uint32_t vmax = 2 * 7415;
        std::vector<uint8_t> records = record(true, 0x343030, vmax & 0xFF);
        const std::vector<uint8_t> high = record(true, 0x343031, vmax >> 8);
        records.insert(records.end(), high.begin(), high.end());
        QVERIFY(send(cmd, records));
        const int64_t wait = camera.model->readyInMs(0x86);
        // Twice the lines make a period of 2 * 28.5 = 57 ms. The upper bound leaves room for the
        // frame under way and one more, plus 1 ms for rounding; a wait counted from the start of
        // the stream would exceed it.
        QVERIFY2(wait >= 1 && wait <= 2 * 57 + 1, qPrintable(QString::number(wait)));
    }

    // Constructing the device with nothing plugged is allowed and leaves it closed.
    void noDeviceNothingOpens()
    {
        CyUsbDevice d;
        QCOMPARE(d.deviceCount(), 0);
        QVERIFY(!d.isOpen());
        QVERIFY(!d.open(0));
    }

    void descriptorByUsbKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("controlSize");
        QTest::addColumn<bool>("usb3");
        QTest::addColumn<int>("bcd");
        QTest::newRow("superspeed") << 3 << 512 << true << 0x0300;
        QTest::newRow("highspeed") << 2 << 64 << false << 0x0210;
    }
    // The USB kind is set before plugging, so the device reads the matching descriptor when its
    // constructor opens it.
    void descriptorByUsbKind()
    {
        QFETCH(int, kind);
        auto model = std::make_shared<AvocetModel>();
        model->setUsbKind(kind);
        Usb::Sim::plug(model);
        CyUsbDevice d;
        QVERIFY(d.isOpen());
        QCOMPARE(d.vendorId(), uint16_t(0x04B4));
        QCOMPARE(d.productId(), uint16_t(0x00F1));
        QTEST(d.controlMaxPacketSize(), "controlSize");
        QTEST(d.hasUsb3Capability(), "usb3");
        QTEST(int(d.bcdUSB()), "bcd");
        QCOMPARE(d.endPoint(0)->maxPktSize(), uint16_t(d.controlMaxPacketSize()));
        // The literal is split after \xB5 because C is a hex digit and would otherwise be read as
        // part of the escape.
        QCOMPARE(QString::fromStdString(Usb::toUtf8(d.product())), QString::fromUtf8("Avocet \xC2\xB5" "Cam"));
        QCOMPARE(d.deviceName(), std::string("Avocet USB3 Camera"));
    }

    void utf16ToUtf8_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("utf8");
        QTest::newRow("ascii") << QString("AV01") << QByteArray("AV01");
        QTest::newRow("bmp") << QString::fromUtf8("\xE6\x98\xBE\xC2\xB5") << QByteArray("\xE6\x98\xBE\xC2\xB5");
        // One character outside the basic plane: the surrogates D83D DCF7 must be joined into a
        // single 4-byte sequence, not encoded one by one.
        QTest::newRow("pair") << QString::fromUtf8("\xF0\x9F\x93\xB7") << QByteArray("\xF0\x9F\x93\xB7");
        // Half a pair has no UTF-8 form and becomes U+FFFD, the replacement character.
        QTest::newRow("lone-surrogate") << QString(QChar(0xD800)) << QByteArray("\xEF\xBF\xBD");
    }
    void utf16ToUtf8()
    {
        QFETCH(QString, text);
        const std::u16string u(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
        QTEST(QByteArray::fromStdString(Usb::toUtf8(u)), "utf8");
    }

    // The expected order is the descriptor's, not a sorted one: 0x88 comes before 0x86. Removing
    // an endpoint closes the gap, so its successors move down one index.
    void endpointOrderAndRemoval_data()
    {
        QTest::addColumn<int>("removed");
        QTest::addColumn<QByteArray>("order");
        QTest::newRow("all") << 0 << QByteArray("\x02\x04\x84\x88\x86");
        QTest::newRow("no-88") << 0x88 << QByteArray("\x02\x04\x84\x86");
        QTest::newRow("no-02") << 0x02 << QByteArray("\x04\x84\x88\x86");
    }
    void endpointOrderAndRemoval()
    {
        QFETCH(int, removed);
        QFETCH(QByteArray, order);
        auto model = std::make_shared<AvocetModel>();
        if (removed)
            model->removeEndpoint(uint8_t(removed));
        Usb::Sim::plug(model);
        CyUsbDevice d;
        // One more than listed, for the control endpoint at index 0.
        QCOMPARE(d.endPointCount(), order.size() + 1);
        for (int i = 0; i < order.size(); ++i)
            QCOMPARE(int(d.endPoint(i + 1)->address()), int(uint8_t(order[i])));
        // The index one past the end gives null rather than a stray pointer.
        QVERIFY(d.endPoint(d.endPointCount()) == nullptr);
    }

    // Devices of the class are listed in plug order; other ids still count.
    void classListing()
    {
        auto first = std::make_shared<AvocetModel>();
        first->setIds(0x04B4, 0x00F0);
        Usb::Sim::plug(first);
        Usb::Sim::plug(std::make_shared<AvocetModel>());
        CyUsbDevice d;
        QCOMPARE(d.deviceCount(), 2);
        QCOMPARE(d.productId(), uint16_t(0x00F0));
        QVERIFY(d.open(1));
        QCOMPARE(d.productId(), uint16_t(0x00F1));
        // A failed open also closes the device that was open before, so the object does not go on
        // talking to the old one.
        QVERIFY(!d.open(2));
        QVERIFY(!d.isOpen());
    }

    // Two records joined in one transfer are both applied. The sensor's address 0x343058 is kept
    // by the model as register 0x3058.
    void recordsFeedRegisters()
    {
        auto model = std::make_shared<AvocetModel>();
        Usb::Sim::plug(model);
        CyUsbDevice d;
        CyEndPoint *cmd = endpoint(d, 0x02);
        auto group = record(false, 0x10, 0xF00);
        auto r2 = record(true, 0x343058, 0xB7);
        group.insert(group.end(), r2.begin(), r2.end());
        QVERIFY(send(cmd, group));
        QCOMPARE(model->fpgaRegister(0x10), 0xF00u);
        QCOMPARE(model->sensorRegister(0x3058), 0xB7u);
        QVERIFY(send(cmd, {0x87, 0x65, 0x43, 0x21}));
        // A bare command word is read in the order its bytes are sent, unlike the little-endian
        // fields of a record.
        QCOMPARE(model->commandCount(0x87654321), 1);
        // Messages are counted by transfer: the 24-byte pair is one, the command word the other.
        QCOMPARE(int(model->messages().size()), 2);
    }

    // The version request is answered on 0x88 with bytes 16-17 as set; a silent
    // camera lets the read time out.
    void versionReply()
    {
        auto model = std::make_shared<AvocetModel>();
        model->setVersionBytes(0x81, 0x22);
        // Only the first request stays unanswered; the second one below gets its reply.
        model->setSilentVersionReplies(1);
        Usb::Sim::plug(model);
        CyUsbDevice d;
        CyEndPoint *cmd = endpoint(d, 0x02);
        CyEndPoint *stats = endpoint(d, 0x88);
        stats->setTimeOut(200);
        std::vector<uint8_t> buf(9216, 0xEF);
        QVERIFY(send(cmd, {0x55, 0x44, 0x33, 0x22}));
        long len = long(buf.size());
        QVERIFY(!stats->xferData(buf.data(), len));
        QCOMPARE(stats->ntStatus(), Usb::kNtTimeout);
        QCOMPARE(len, 0L);
        QVERIFY(send(cmd, {0x55, 0x44, 0x33, 0x22}));
        // The timed-out read set the length to 0, so it has to be restored before the buffer is
        // offered again.
        len = long(buf.size());
        QVERIFY(stats->xferData(buf.data(), len));
        // The reply is shorter than the 9216 bytes offered and ends the read early, without an
        // error.
        QCOMPARE(len, 288L);
        QCOMPARE(buf[4], uint8_t(2));
        QCOMPARE(buf[16], uint8_t(0x81));
        QCOMPARE(buf[17], uint8_t(0x22));
    }

    void ispBlockReplies_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("replyLength");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<uint>("word0");
        QTest::newRow("programmed") << int(AvocetModel::IspBlock::Programmed) << 164 << true << 0x12345u;
        QTest::newRow("erased") << int(AvocetModel::IspBlock::Erased) << 164 << true << 0xFFFFFFFFu;
        // A truncated reply still completes the read; the host can tell from the length alone.
        QTest::newRow("short") << int(AvocetModel::IspBlock::Programmed) << 103 << true << 0x12345u;
        QTest::newRow("silent") << int(AvocetModel::IspBlock::Silent) << 164 << false << 0u;
    }
    void ispBlockReplies()
    {
        QFETCH(int, mode);
        QFETCH(int, replyLength);
        QFETCH(bool, answered);
        QFETCH(uint, word0);
        auto model = std::make_shared<AvocetModel>();
        model->setIspBlock(AvocetModel::IspBlock(mode), {0x12345});
        model->setIspReplyLength(size_t(replyLength));
        Usb::Sim::plug(model);
        CyUsbDevice d;
        QVERIFY(send(endpoint(d, 0x04), {0xB8, 0xB8, 0xA7, 0xA7, 0x01, 0x00, 0x02, 0x00, 0x60, 0x03, 0x21}));
        CyEndPoint *in = endpoint(d, 0x84);
        in->setTimeOut(100);
        std::vector<uint8_t> buf(164, 0);
        long len = long(buf.size());
        // The silent block lets the read time out, so the transfer itself must fail in that row.
        QCOMPARE(in->xferData(buf.data(), len), answered);
        if (!answered)
            return;
        QCOMPARE(len, long(replyLength));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buf.data()), 4), QByteArray("\xB8\xB8\xA8\xA8"));
        // The first data word follows 8 bytes of reply header, little-endian: 45 23 01 00 is
        // 0x12345. The top byte is cast before the shift because 0xFF << 24 does not fit an int.
        QCOMPARE(uint(buf[8] | buf[9] << 8 | buf[10] << 16 | uint(buf[11]) << 24), word0);
    }

    // A zero in the nt column means that the row sets no status of its own, and the test then
    // leaves ntStatus() unchecked.
    void faults_data()
    {
        QTest::addColumn<int>("failCount");
        QTest::addColumn<bool>("stall");
        QTest::addColumn<uint>("nt");
        QTest::addColumn<uint>("usbd");
        QTest::addColumn<int>("failures"); // of three sends
        // The count runs out: two sends fail and the third arrives. A stall or a fixed status
        // lasts until it is cleared.
        QTest::newRow("fail-2") << 2 << false << 0u << Usb::kUsbdXactError << 2;
        QTest::newRow("stall") << 0 << true << 0u << Usb::kUsbdStall << 3;
        QTest::newRow("status") << 0 << false << 0xC000000Du << Usb::kUsbdXactError << 3;
    }
    void faults()
    {
        QFETCH(int, failCount);
        QFETCH(bool, stall);
        QFETCH(uint, nt);
        QFETCH(uint, usbd);
        QFETCH(int, failures);
        auto model = std::make_shared<AvocetModel>();
        const int id = Usb::Sim::plug(model);
        Usb::Sim::setFault(id, 0x02, {failCount, stall, nt});
        CyUsbDevice d;
        CyEndPoint *cmd = endpoint(d, 0x02);
        int failed = 0;
        for (int i = 0; i < 3; ++i) {
            if (!send(cmd, {0x44, 0x33, 0x22, 0x11})) {
                ++failed;
                QCOMPARE(cmd->usbdStatus(), usbd);
                if (nt)
                    QCOMPARE(cmd->ntStatus(), nt);
            }
        }
        QCOMPARE(failed, failures);
        // Failed sends must not reach the model, so in the first row it counts 3 - 2 = 1 command.
        QCOMPARE(model->commandCount(0x44332211), 3 - failures);
        Usb::Sim::clearFaults(id);
        // The same endpoint works again without reopening, and its status no longer shows the old
        // error.
        QVERIFY(send(cmd, {0x44, 0x33, 0x22, 0x11}));
        QCOMPARE(cmd->usbdStatus(), Usb::kUsbdSuccess);
    }

    void unplugFailsTransfers()
    {
        const int id = Usb::Sim::plug(std::make_shared<AvocetModel>());
        CyUsbDevice d;
        CyEndPoint *stats = endpoint(d, 0x88);
        stats->setTimeOut(100000);
        std::vector<uint8_t> buf(288);
        OverlapContext *ctx = stats->beginDataXfer(buf.data(), long(buf.size()));
        QVERIFY(ctx);
        // Nothing was requested, so the read is still pending after 5 ms; the unplugging below
        // therefore meets a transfer in progress.
        QVERIFY(!stats->waitForXfer(ctx, 5));
        Usb::Sim::unplug(id);
        // Waiting succeeds because the transfer has ended; that it ended badly is reported by
        // finishDataXfer().
        QVERIFY(stats->waitForXfer(ctx, 5000));
        long len = 0;
        QVERIFY(!stats->finishDataXfer(buf.data(), len, ctx));
        QCOMPARE(stats->usbdStatus(), Usb::kUsbdDeviceGone);
        // The open device still lists its endpoints after the unplugging, so the send fails in the
        // transfer and not on a null pointer.
        QVERIFY(!send(endpoint(d, 0x02), {0x87, 0x65, 0x43, 0x21}));
        QCOMPARE(d.deviceCount(), 0);
    }

    // Aborting ends a pending overlapped read; a later reply is still read.
    void abortEndsOverlapped()
    {
        auto model = std::make_shared<AvocetModel>();
        Usb::Sim::plug(model);
        CyUsbDevice d;
        CyEndPoint *stats = endpoint(d, 0x88);
        stats->setTimeOut(100000);
        std::vector<uint8_t> buf(288);
        OverlapContext *ctx = stats->beginDataXfer(buf.data(), long(buf.size()));
        stats->abort();
        // Well below the transfer's own time-out, so only the abort ends it in
        // time; at the test clock's scale that is 0.6 s, room for a loaded
        // machine.
        QVERIFY(stats->waitForXfer(ctx, 60000));
        long len = 0;
        QVERIFY(!stats->finishDataXfer(buf.data(), len, ctx));
        QCOMPARE(stats->ntStatus(), Usb::kNtCancelled);

        // The reply comes when the model gets to it: a generous bound (30 s
        // at the test clock's scale) for a loaded machine.
        stats->setTimeOut(3000000);
        // The read is queued before the request goes out, so the reply meets a waiting transfer.
        ctx = stats->beginDataXfer(buf.data(), long(buf.size()));
        QVERIFY(send(endpoint(d, 0x02), {0x55, 0x44, 0x33, 0x22}));
        QVERIFY(stats->waitForXfer(ctx, 3000000));
        QVERIFY(stats->finishDataXfer(buf.data(), len, ctx));
        QCOMPARE(len, 288L);
        QCOMPARE(d.endPoint(0)->address(), uint8_t(0));
        // A null buffer starts no transfer, so there is no context to wait for or finish.
        QVERIFY(stats->beginDataXfer(nullptr, 1) == nullptr);
    }

    // Records from several threads arrive whole, one transfer each.
    void concurrentRecordsStayWhole()
    {
        auto model = std::make_shared<AvocetModel>();
        Usb::Sim::plug(model);
        CyUsbDevice d;
        CyEndPoint *cmd = endpoint(d, 0x02);
        std::vector<std::thread> threads;
        std::atomic<int> sent{0};
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 50; ++i)
                    if (send(cmd, record(false, 0x1000 + uint32_t(t) * 4, uint32_t(i))))
                        ++sent;
            });
        for (auto &t : threads)
            t.join();
        QCOMPARE(sent.load(), 200);
        const auto messages = model->messages();
        QCOMPARE(int(messages.size()), 200);
        // Two records run together or one torn apart would show as a length other than 12.
        for (const auto &m : messages)
            QCOMPARE(int(m.bytes.size()), 12);
        // Each thread sends 0 to 49 in order, so its register must end at 49 however the threads
        // interleave.
        for (uint32_t t = 0; t < 4; ++t)
            QCOMPARE(model->fpgaRegister(0x1000 + t * 4), 49u);
    }

    // The transfer log is a usbmon capture that tshark and fx3-decode read.
    void captureDecodes()
    {
        TvTest::TempAppFolder folder;
        Usb::Sim::plug(std::make_shared<AvocetModel>());
        const QString pcap = folder.filePath("c.pcap");
        QVERIFY(Usb::Sim::startCapture(pcap.toStdString()));
        {
            // The inner scope closes the device before the capture is stopped.
            CyUsbDevice d;
            CyEndPoint *cmd = endpoint(d, 0x02);
            QVERIFY(send(cmd, record(false, 0x18, 1)));
            QVERIFY(send(cmd, record(true, 0x343058, 0xB7)));
            QVERIFY(send(cmd, {0x87, 0x65, 0x43, 0x21}));
        }
        Usb::Sim::stopCapture();

        QProcess decode;
        decode.start("python3", {FX3_DECODE, pcap});
        QVERIFY(decode.waitForFinished(30000));
        QCOMPARE(decode.exitCode(), 0);
        // The decoder marks FPGA writes with F and sensor writes with S, and prints other commands
        // as plain hex.
        QCOMPARE(QString::fromUtf8(decode.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
                 QStringList({"F 0x18=0x1", "S 0x3058=0xB7", "87654321"}));

        // Skips only the tshark half; the decoder's output has been checked by now.
        if (QStandardPaths::findExecutable("tshark").isEmpty())
            QSKIP("tshark is not installed");
        QProcess tshark;
        // Transfer type 3 is bulk and 'S' marks a submission, the event that carries the data of
        // an outgoing transfer.
        tshark.start("tshark", {"-r", pcap, "-Y", "usb.transfer_type == 3 && usb.urb_type == 'S'",
                                "-T", "fields", "-e", "usb.capdata"});
        QVERIFY(tshark.waitForFinished(60000));
        // Removing the colons lets the match work whether or not tshark puts them between the
        // bytes.
        const QString out = QString::fromUtf8(tshark.readAllStandardOutput()).remove(':');
        QVERIFY2(out.contains("b9b9a6a61800000001000000"), qPrintable(out));
        QVERIFY2(out.contains("87654321"), qPrintable(out));
    }
};

TV_TEST_MAIN(TestCyUsbDevice)
#include "tst_cyusbdevice.moc"
