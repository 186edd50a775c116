// The six grabber models end to end on their twelve registry rows against
// the simulated camera: the row found by product id, the model object made
// on it, open on the signature, start (gate closed then opened, ISP lines
// logged), five frames of the resolution's (or region's) size with rising
// sequence numbers and trailer time stamps, stop and close; a camera that
// never shows its signature fails the open.

#include "processstate.h"
#include "simrequests.h"
#include "sonyfixture.h"

#include <QtTest>

#include <mutex>
#include <string>
#include <vector>

using namespace orvikcam;

Q_DECLARE_METATYPE(std::uint16_t)

namespace {

// Each use of g_log takes this lock: the append in the log sink, the count in streams() and the
// clear in cleanup(). A new reader must take it too, since the sink runs wherever a line is
// logged.
std::mutex g_logMutex;
std::vector<std::string> g_log;

// Ids stand in pairs, the even one first. streams() expects MF_SUPERSPEED on the registry row of
// an even id and not on that of an odd one, so an id added here must keep to that parity.
const std::uint16_t kProductIds[] = {0x1138, 0x1139, 0x111C, 0x111D, 0x114C, 0x114D,
                                     0x111A, 0x111B, 0x1134, 0x1135, 0x1122, 0x1123};

} // namespace

// Tests share m_sim: each plugs or opens its own model in it, and cleanup() takes that down again,
// so no test relies on the one before.
class TestSonyStreaming : public QObject
{
    Q_OBJECT

    SonySim m_sim;

    // Reads frames of width x height (region: the region's) until one has
    // the camera's current geometry, at most 20 reads; then count frames.
    // Returns the records of the counted frames, empty on any failure.
    std::vector<FrameRecord> readFrames(int width, int height, const RoiRect *region, int count,
                                        std::vector<std::uint8_t> &buffer)
    {
        std::vector<FrameRecord> out;
        // The 20 tries cover skipped and counted reads together, so five counted frames leave room
        // for at most 15 skipped ones.
        for (int tries = 0; tries < 20 && int(out.size()) < count; ++tries) {
            // Each record points at the same buffer, which the next read overwrites. Of the
            // returned records only the sizes and the trailer info are of use afterwards, not the
            // pixels.
            FrameRecord record;
            record.buffer = buffer.data();
            record.pixelFormat = 0;
            const int r = m_sim.m.pipeline->ReadFrame(&record, width, height, region, nullptr);
            if (r != 1)
                return {};
            // The frame number is asked for after the read, so the comparison is with the camera's
            // latest frame. Sizes are compared first: std::equal then runs over no more bytes than
            // were received.
            const std::vector<std::uint8_t> expected = m_sim.cam->expectedFrame(m_sim.cam->frameNumber());
            const bool whole = expected.size() == record.received
                               && std::equal(expected.begin(), expected.end(), buffer.begin());
            if (whole)
                out.push_back(record);
            else if (!out.empty())
                return {}; // once in step, every frame is whole
        }
        // Running out of tries gives fewer than count records, not always none, which is why the
        // callers compare the size before they use them.
        return out;
    }

private slots:
    void initTestCase()
    {
        SonySim::initTestCase(0.1);
        putFlags(0x200, 0x48200);
        setLogSink([](const char *line) {
            std::lock_guard<std::mutex> l(g_logMutex);
            g_log.emplace_back(line);
        });
    }
    void cleanup()
    {
        // The simulation goes first, so that lines logged while it goes down are cleared with the
        // rest and don't count in the next test.
        m_sim.cleanup();
        std::lock_guard<std::mutex> l(g_logMutex);
        g_log.clear();
    }

    void streams_data()
    {
        QTest::addColumn<std::uint16_t>("pid");
        QTest::addColumn<int>("fpga");
        // Gives 18 rows: an odd id runs at 0x200 only, an even one also at 0x1FF, one below it.
        // 0x1138 for example makes "1138 at 0x200" and "1138 at 0x1FF".
        for (std::uint16_t pid : kProductIds) {
            QTest::addRow("%04x at 0x200", pid) << pid << 0x200;
            if (pid & 1)
                continue;
            QTest::addRow("%04x at 0x1FF", pid) << pid << 0x1FF;
        }
    }
    void streams()
    {
        QFETCH(std::uint16_t, pid);
        QFETCH(int, fpga);
        const Usb::OrvikcamPersonality *p = Usb::findOrvikcamPersonality(pid);
        QVERIFY(p);
        const ModelRecord *row = FindModelByProductId(pid);
        QVERIFY(row);
        QCOMPARE(bool(row->flags & MF_SUPERSPEED), !(pid & 1));
        m_sim.plug(pid, fpga);
        QVERIFY(m_sim.make());
        QCOMPARE(m_sim.m.open(), S_OK);
        QCOMPARE(int(m_sim.m.device->m_ispLevel), int(p->ispLevel));
        const SonyCmosConstants &c = m_sim.m.device->m_constants;
        QCOMPARE(int(m_sim.m.device->m_fpgaVersion), c.fpgaAtOpen ? fpga : 0);

        m_sim.cam->clearRequests();
        QCOMPARE(m_sim.m.start(0), S_OK);
        QCOMPARE(m_sim.writesOf("d0A00"), (QStringList {"d0A00=0000", "d0A00=FFFF"}));
        {
            std::lock_guard<std::mutex> l(g_logMutex);
            int isp = 0;
            for (const std::string &line : g_log)
                isp += line.find("IspSetBayer") != std::string::npos;
            QVERIFY(isp >= 1);
        }

        // The trailer's form depends on the model and the FPGA version. A timed one has 60 bytes
        // and carries the sequence number and time stamp checked below; the other has 52 bytes and
        // only its size is checked.
        const bool timed = SonyCmosTimedTrailer(c, std::uint16_t(fpga));
        const std::uint32_t trailer = timed ? 60 : 52;
        const double rate = SonyCmosTickRate(c, std::uint16_t(fpga));
        const std::uint64_t ticks = Usb::personalityTicksPerFrame(*p, std::uint16_t(fpga));
        std::vector<std::uint8_t> buffer(m_sim.m.pipeline->frameBytes);
        const int w = int(c.resolutions[0][0]), h = int(c.resolutions[0][1]);
        // QCOMPARE in a lambda returns from the lambda only, so each call is followed by a look at
        // currentTestFailed(); without it the test would run on after a failure.
        auto check = [&](const std::vector<FrameRecord> &frames, std::uint32_t pixels) {
            QCOMPARE(int(frames.size()), 5);
            for (std::size_t i = 0; i < frames.size(); ++i) {
                const FrameRecord &f = frames[i];
                QCOMPARE(f.received, pixels + trailer);
                QCOMPARE(bool(f.info.flags & 0x3), timed);
                if (!timed)
                    continue;
                if (i)
                    QCOMPARE(f.info.sequence, frames[i - 1].info.sequence + 1);
                // The product is formed in integers and only then divided by the tick rate; the
                // cast drops the fraction. The comparison is exact, so the order of these steps
                // matters.
                QCOMPARE(f.info.timestamp, std::uint64_t(double(f.info.sequence * ticks) / rate));
            }
        };
        check(readFrames(w, h, nullptr, 5, buffer), std::uint32_t(w * h));
        if (QTest::currentTestFailed())
            return;

        if (c.regionInRead) {
            // AlignRoi may enlarge the 100 x 10 request, so the pixel count comes from its result.
            // Checking that it stays below the full frame keeps the size test meaningful.
            const RoiRect region = m_sim.m.device->AlignRoi({0, 0, 100, 10});
            m_sim.m.device->WriteRoi(region);
            const std::uint32_t pixels = std::uint32_t((region.right - region.left) * (region.bottom - region.top));
            QVERIFY(pixels < std::uint32_t(w * h));
            check(readFrames(w, h, &region, 5, buffer), pixels);
            if (QTest::currentTestFailed())
                return;
        }

        m_sim.cam->clearRequests();
        m_sim.m.stop();
        QCOMPARE(m_sim.writesOf("d0A00").value(0), QString("d0A00=0000"));
        m_sim.m = SonyModelObject(); // closes the connection
        QVERIFY(!matching(m_sim.cam->requests(), 0x88).empty());
    }

    void binnedFrames_data()
    {
        QTest::addColumn<std::uint16_t>("pid");
        QTest::addColumn<int>("resolution");
        QTest::newRow("jura") << std::uint16_t(0x1138) << 1;
        QTest::newRow("tiree") << std::uint16_t(0x111C) << 1;
        QTest::newRow("tireev2") << std::uint16_t(0x114C) << 1;
        QTest::newRow("colonsay") << std::uint16_t(0x111A) << 1;
        QTest::newRow("whimbrel") << std::uint16_t(0x1134) << 1;
        QTest::newRow("kerrera 2 x 2") << std::uint16_t(0x1122) << 1;
        QTest::newRow("kerrera 3 x 3") << std::uint16_t(0x1122) << 2;
    }
    void binnedFrames()
    {
        QFETCH(std::uint16_t, pid);
        QFETCH(int, resolution);
        QVERIFY(m_sim.open(pid, 0x204));
        QCOMPARE(m_sim.m.start(std::uint8_t(resolution)), S_OK);
        const SonyCmosConstants &c = m_sim.m.device->m_constants;
        const int w = int(c.resolutions[resolution][0]), h = int(c.resolutions[resolution][1]);
        std::vector<std::uint8_t> buffer(m_sim.m.pipeline->frameBytes);
        const std::vector<FrameRecord> frames = readFrames(w, h, nullptr, 2, buffer);
        QCOMPARE(int(frames.size()), 2);
        QCOMPARE(frames[0].received, std::uint32_t(w * h) + SonyCmosTrailer(c, 0x204));
    }

    void noFramesBehindAClosedGate()
    {
        QVERIFY(m_sim.open(0x1134));
        QCOMPARE(m_sim.m.start(0), S_OK);
        m_sim.m.stop();
        m_sim.m.pipeline->exposureMax = 0; // the read's time-out: 3000 ms
        // Taken after the stop, so an unchanged number at the end shows that the camera made no
        // frame during the read, not just that the read failed.
        const std::uint64_t before = m_sim.cam->frameNumber();
        std::vector<std::uint8_t> buffer(m_sim.m.pipeline->frameBytes);
        FrameRecord record;
        record.buffer = buffer.data();
        record.pixelFormat = 0;
        QVERIFY(m_sim.m.pipeline->ReadFrame(&record, 4000, 3000, nullptr, nullptr) != 1);
        QCOMPARE(m_sim.cam->frameNumber(), before);
    }

    void missingSignature_data()
    {
        QTest::addColumn<std::uint16_t>("pid");
        QTest::addColumn<bool>("update");
        QTest::addColumn<HRESULT>("result");
        QTest::newRow("jura") << std::uint16_t(0x1138) << false << E_GEN_FAILURE;
        QTest::newRow("kerrera") << std::uint16_t(0x1123) << false << E_GEN_FAILURE;
        QTest::newRow("jura, firmware update") << std::uint16_t(0x1138) << true << S_OK;
    }
    void missingSignature()
    {
        QFETCH(std::uint16_t, pid);
        QFETCH(bool, update);
        QFETCH(HRESULT, result);
        m_sim.plug(pid, -1, -1, 0);
        QVERIFY(m_sim.make(update ? "updatefw=1" : ""));
        const std::int64_t t0 = Win::Clock::nowMs();
        QCOMPARE(m_sim.m.open(), result);
        const std::int64_t took = Win::Clock::nowMs() - t0;
        // A poll makes two requests of code 0x0A, hence the halving. Reading the FPGA version
        // makes a pair as well, which is why one poll counts as 2 with the update option.
        const std::size_t polls = matching(m_sim.cam->requests(), 0x0A).size() / 2;
        if (update) {
            QCOMPARE(polls, std::size_t(2)); // one poll, then the FPGA version
        } else {
            // Without the option the open keeps polling for at least two seconds before it gives
            // up.
            QVERIFY(took >= 2000);
            QVERIFY(polls >= 2);
        }
        QCOMPARE(m_sim.m.open(), result); // kept
    }

    void signatureVariants_data()
    {
        QTest::addColumn<std::uint16_t>("pid");
        QTest::addColumn<int>("signature");
        QTest::addColumn<HRESULT>("result");
        // Accepted values differ by model: 0x264A opens jura and tireev2 but fails tiree, which
        // takes 0x250A. More than one value can fit a model, as 0x264A and 0x264B do for jura.
        QTest::newRow("jura 0x264A") << std::uint16_t(0x1138) << 0x264A << S_OK;
        QTest::newRow("jura 0x264B") << std::uint16_t(0x1138) << 0x264B << S_OK;
        QTest::newRow("tireev2 0x264A") << std::uint16_t(0x114C) << 0x264A << S_OK;
        QTest::newRow("tiree 0x250A") << std::uint16_t(0x111C) << 0x250A << S_OK;
        QTest::newRow("tiree 0x264A") << std::uint16_t(0x111C) << 0x264A << E_GEN_FAILURE;
        QTest::newRow("colonsay 0x230B") << std::uint16_t(0x111A) << 0x230B << S_OK;
        QTest::newRow("whimbrel 0x183A") << std::uint16_t(0x1134) << 0x183A << E_GEN_FAILURE;
    }
    void signatureVariants()
    {
        QFETCH(std::uint16_t, pid);
        QFETCH(int, signature);
        QFETCH(HRESULT, result);
        m_sim.plug(pid, -1, -1, signature);
        QVERIFY(m_sim.make());
        QCOMPARE(m_sim.m.open(), result);
    }
};

QTEST_GUILESS_MAIN(TestSonyStreaming)
#include "tst_sonystreaming.moc"
