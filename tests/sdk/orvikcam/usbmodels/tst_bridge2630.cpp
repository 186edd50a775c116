// The two models on the 2630 bridge against the simulated bridge camera:
// region alignment, the start, region and switch sequences read from the
// decoded trace, the silent sensor, and frames of the bridge window's size.

#include "autoresetevent.h"
#include "bridgefixture.h"

#include <QtTest>

using namespace orvikcam;
using namespace BridgeTest;

// Checks the bridge models from outside, by return codes, recorded USB requests and the bytes of
// the frames. Tests that run once per product id take their rows from addModelRows() and the
// expected registers and sizes from caseOf(). openedBridge() and startedBridge() bring a fresh
// camera to a known state and clear its trace, so that a test sees the requests of the call it
// examines. Order is proved by chaining find(): a search starts at the request the previous one
// returned, and a missing request gives -1, which fails the greater-than checks.
Q_DECLARE_METATYPE(RoiRect)

namespace {

// Per model: the bridge set-up's three values, identity and streaming-on
// registers, the gain register and the full resolution.
struct ModelCase {
    // The values expected in bridge registers 0x27D0, 0x27F5 and 0x275A, in that order.
    std::uint16_t a, b, c;
    int identityReg;
    int streamReg, streamValue;
    int gainReg;
    int lineLengthReg;
    int width, height;
};

// 0x139B and 0x139C differ in one value, the third bridge value (0x03 against 0x09). The default
// branch serves 0x137B, but any other id lands there too, so a new model needs its own case before
// it gets a row in addModelRows().
ModelCase caseOf(std::uint16_t pid)
{
    switch (pid) {
    case 0x139B: return {0xA3, 0x00, 0x03, 0x0016, 0x0100, 1, 0x0204, 0x0342, 3664, 2748};
    case 0x139C: return {0xA3, 0x00, 0x09, 0x0016, 0x0100, 1, 0x0204, 0x0342, 3664, 2748};
    default: return {0x23, 0x20, 0x03, 0x0000, 0x301A, 0x021C, 0x305E, 0x300C, 2592, 1944};
    }
}

// Called from the _data function of each test that runs per product id. The test body fetches just
// the id and looks the rest up with caseOf().
void addModelRows()
{
    QTest::addColumn<int>("pid");
    QTest::newRow("EiggV4") << 0x139B;
    QTest::newRow("EiggV4 USB2") << 0x139C;
    QTest::newRow("SandaV4") << 0x137B;
}

} // namespace

namespace orvikcam {
// QCOMPARE compares with ==, so rectangles need this operator where its template can find it.
bool operator==(const RoiRect &a, const RoiRect &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
} // namespace orvikcam

namespace QTest {
// Gives QCOMPARE a readable rectangle for its failure message. The text is a heap array that Qt
// Test frees. The specialization has to stand before the first QCOMPARE of two rectangles.
template <>
char *toString(const RoiRect &r)
{
    return QTest::toString(QString("{%1, %2, %3, %4}").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom));
}
} // namespace QTest

// Qt Test runs each private slot once per row of the _data slot of the same name, with cleanup()
// after every row, so no camera state passes from one row to the next.
class TestBridge2630 : public QObject
{
    Q_OBJECT

    BridgeCameraPlug m_fixture;

    // The model on a fresh camera, opened, trace cleared; no device when the open fails.
    Bridge openedBridge(std::uint16_t pid, Implcfg *store)
    {
        // A camera must be plugged before the model is made and opened. The store is handed on as
        // a pointer, so tests declare it before the Bridge: locals are destroyed in reverse order
        // and the store goes last.
        m_fixture.init(pid);
        Bridge b = makeBridge(pid, store);
        if (b.pipeline->EnsureOpen(nullptr, nullptr) != S_OK)
            return {};
        // Drops the open's own traffic, so index 0 of a later trace is the first request of the
        // next call.
        m_fixture.cam->clearRequests();
        return b;
    }

    // The model opened and started at resolution 0, bridge running, trace cleared.
    Bridge startedBridge(std::uint16_t pid, Implcfg *store)
    {
        // A failed open comes back with dev null, which the next line must test before it calls
        // StartCamera(). Callers check b.dev for both kinds of failure.
        Bridge b = openedBridge(pid, store);
        if (!b.dev || b.dev->StartCamera(0) != S_OK)
            return {};
        // StartCamera() does not send step 3 itself, as startSequence() checks, so the helper has
        // to send it or the simulated bridge would not be running.
        b.dev->bLegacyInit(3); // the camera object's stream start on a legacy revision
        m_fixture.cam->clearRequests();
        return b;
    }

    // One frame of width x height read through the pipeline (region: sized by it).
    bool readsFrame(Bridge &b, int width, int height, const RoiRect *region, std::uint32_t bytes)
    {
        // The buffer is exactly as large as the expected frame, so the vector comparison at the
        // end checks size and content together.
        std::vector<std::uint8_t> buffer(bytes);
        FrameRecord record;
        record.buffer = buffer.data();
        record.pixelFormat = 0;
        if (b.pipeline->ReadFrame(&record, width, height, region, nullptr) != 1 || record.received != bytes)
            return false;
        // frameNumber() is read after ReadFrame(), so the comparison is with the frame the camera
        // sent last and not with an earlier one.
        return buffer == m_fixture.cam->expectedFrame(m_fixture.cam->frameNumber());
    }

private slots:
    void initTestCase() { SimCameraPlug::initTestCase(); }
    void cleanup() { m_fixture.cleanup(); }

    void alignment_data()
    {
        QTest::addColumn<RoiRect>("in");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<RoiRect>("out");
        // Left 5 goes down to 0, a multiple of 8, and top 3 to the even 2. The size is then raised
        // to at least 320 x 32, which puts right at 320 and bottom at 2 + 32 = 34.
        QTest::newRow("small near the top left") << RoiRect{5, 3, 100, 20} << 3664 << 2748 << RoiRect{0, 2, 320, 34};
        // The width 264 is raised to 320, but 3400 + 320 would pass 3664, so the region moves left
        // to 3664 - 320 = 3344.
        QTest::newRow("against the right edge") << RoiRect{3400, 100, 3664, 200} << 3664 << 2748
                                                << RoiRect{3344, 100, 3664, 200};
        // The same for rows: a height of 8 becomes 32 and the top moves up to 2748 - 32 = 2716.
        QTest::newRow("against the bottom edge") << RoiRect{0, 2740, 640, 2748} << 3664 << 2748
                                                 << RoiRect{0, 2716, 640, 2748};
        QTest::newRow("all zero: the resolution") << RoiRect{0, 0, 0, 0} << 2592 << 1944 << RoiRect{0, 0, 2592, 1944};
        // Only all four edges at zero mean the full resolution. With rows given, a zero width is
        // just a width below the minimum and becomes 320.
        QTest::newRow("left and right zero") << RoiRect{0, 10, 0, 100} << 2592 << 1944 << RoiRect{0, 10, 320, 100};
        QTest::newRow("odd edges outward, columns by 8") << RoiRect{9, 1, 641, 333} << 2592 << 1944
                                                         << RoiRect{8, 0, 648, 334};
        QTest::newRow("aligned stays") << RoiRect{640, 480, 1280, 960} << 2592 << 1944 << RoiRect{640, 480, 1280, 960};
    }
    void alignment()
    {
        QFETCH(RoiRect, in);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(RoiRect, out);
        QCOMPARE(AlignBridgeRoi(in, width, height), out);
    }

    void bridgeTables()
    {
        // The tables are flat arrays of address and value pairs: row n has its address at 2n and
        // its value at 2n + 1.
        std::uint16_t t[2 * kBridgeSetupRows];
        // The three values land in rows 31, 57 and 60. The third is 0x09 here, which tells it from
        // the 0x03 of the other models.
        BridgeSetupTable({0xA3, 0x00, 0x09}, t);
        QCOMPARE(int(t[0]), 0x2708);
        QCOMPARE(int(t[1]), 0xF1);
        QCOMPARE(int(t[2 * 31]), 0x27D0);
        QCOMPARE(int(t[2 * 31 + 1]), 0xA3);
        QCOMPARE(int(t[2 * 57 + 1]), 0x00); // 0x27F5
        QCOMPARE(int(t[2 * 60]), 0x275A);
        QCOMPARE(int(t[2 * 60 + 1]), 0x09);
        QCOMPARE(int(t[2 * 69]), 0x376C);
        for (std::uint32_t i = 0; i < kBridgeSetupRows; ++i)
            QVERIFY(t[2 * i] != 0xFFFF); // no sleep marker
        std::uint16_t w[2 * kBridgeWindowRows];
        BridgeWindowTable(3664, 2748, 4, w);
        // Sizes are split into low and high byte: 3664 is 0x0E50, giving 0x50 and 0x0E, and 2748
        // is 0x0ABC, giving 0xBC and 0x0A. The argument 4 goes into both 0x2720 and 0x2722.
        const std::uint16_t expected[] = {0x2710, 0x73, 0x2720, 4, 0x2721, 0, 0x2722, 4, 0x2723, 0,
                                          0x2724, 0x50, 0x2725, 0x0E, 0x2726, 0xBC, 0x2727, 0x0A};
        QVERIFY(std::equal(std::begin(expected), std::end(expected), w));
    }

    void registryRows_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<qulonglong>("flags");
        QTest::addColumn<int>("halfWidth");
        QTest::newRow("EiggV4") << 0x139B << qulonglong(MF_SENSOR_CROP | MF_SUPERSPEED) << 1832;
        QTest::newRow("EiggV4 USB2") << 0x139C << qulonglong(MF_SENSOR_CROP | MF_USB2_LINK) << 1832;
        QTest::newRow("SandaV4") << 0x137B << qulonglong(MF_SENSOR_CROP | MF_BIN_OR_SKIP) << 1296;
    }
    void registryRows()
    {
        QFETCH(int, pid);
        QFETCH(qulonglong, flags);
        QFETCH(int, halfWidth);
        const ModelRecord *r = FindModelByProductId(std::uint16_t(pid));
        QVERIFY(r);
        // Masked before comparing, so the record may carry further flags; the listed ones must all
        // be set.
        QCOMPARE(r->flags & flags, std::uint64_t(flags));
        QCOMPARE(r->speedMax, 2u);
        QCOMPARE(int(r->resTable[1].width), halfWidth);
        const ModelCase c = caseOf(std::uint16_t(pid));
        QCOMPARE(int(r->resTable[0].width), c.width);
        QCOMPARE(int(r->resTable[0].height), c.height);
        // The frame buffer holds the largest frame.
        const Bridge2630Values &v = pid == 0x137B ? kSandaV4Values : kEiggV4Values;
        // At one byte per pixel the full frames need 3664 * 2748 = 10068672 and 2592 * 1944 =
        // 5038848 bytes.
        QVERIFY(v.eSize >= std::uint32_t(c.width * c.height));
    }

    void startSequence_data() { addModelRows(); }
    void startSequence()
    {
        QFETCH(int, pid);
        const ModelCase c = caseOf(std::uint16_t(pid));
        Implcfg store;
        Bridge b = openedBridge(std::uint16_t(pid), &store);
        QVERIFY(b.dev);
        QCOMPARE(b.dev->StartCamera(0), S_OK);
        const std::vector<Request> t = m_fixture.cam->requests();
        const int format = find(t, 0, req(0x11, c.height, c.width));
        QCOMPARE(format, 0); // the resolution's size first
        const int prepare = find(t, format, req(0x01, 0x000F, 2));
        QVERIFY(prepare > format);
        // 70 bridge rows, then the identity.
        const int identity = find(t, prepare, req(0x0A, c.identityReg));
        QVERIFY(identity > prepare);
        int rows = 0;
        // Adds one for each 0x51 request between the preparation and the first identity read. A
        // table row that was dropped or sent twice changes the sum.
        for (int i = prepare; i < identity; ++i)
            rows += t[std::size_t(i)].code == 0x51;
        QCOMPARE(rows, 70);
        QCOMPARE(t[std::size_t(prepare + 1)].index, std::uint16_t(0x2708));
        // Both searches must stop at the same request, so no write of 0x27D0 with another value
        // may come before the one carrying the model's value.
        QCOMPARE(find(t, prepare, req(0x51, 0x27D0)), find(t, prepare, req(0x51, 0x27D0, c.a)));
        QVERIFY(find(t, prepare, req(0x51, 0x27F5, c.b)) > prepare);
        QVERIFY(find(t, prepare, req(0x51, 0x275A, c.c)) > prepare);
        QVERIFY(find(t, prepare, req(0x51, 0x275A, c.c)) < identity);
        // Tables, sensor window, bridge window, line length and exposure, streaming on.
        const int firstTable = find(t, identity, req(0x0B));
        const int sensorWindow = find(t, firstTable, req(0x0B, 0x034C));
        // 0x2724 takes the low byte of the width, 0x50 for 3664 and 0x20 for 2592.
        const int bridgeWindow = find(t, sensorWindow, req(0x51, 0x2724, c.width & 0xFF));
        const int lineLength = find(t, bridgeWindow, req(0x0B, c.lineLengthReg));
        const int streamOn = find(t, lineLength, req(0x0B, c.streamReg, c.streamValue));
        QVERIFY(firstTable > identity);
        QVERIFY(sensorWindow > firstTable);
        QVERIFY(bridgeWindow > sensorWindow);
        QVERIFY(lineLength > bridgeWindow);
        QVERIFY(streamOn > lineLength);
        QVERIFY(find(t, lineLength, req(0x0B, pid == 0x137B ? 0x3012 : 0x0202)) < streamOn); // the exposure
        QCOMPARE(find(t, streamOn + 1, req(0x0B)), -1); // streaming on ends it
        QCOMPARE(find(t, 0, req(0x01, 0x000F, 3)), -1); // the camera object runs the bridge
    }

    void openSendsTheOsReport_data() { addModelRows(); }
    void openSendsTheOsReport()
    {
        QFETCH(int, pid);
        m_fixture.init(std::uint16_t(pid));
        Implcfg store;
        Bridge b = makeBridge(std::uint16_t(pid), &store);
        // Making the model may leave requests in the trace; from here it holds those of the open
        // alone.
        m_fixture.cam->clearRequests();
        QCOMPARE(b.pipeline->EnsureOpen(nullptr, nullptr), S_OK);
        const std::vector<Request> t = m_fixture.cam->requests();
        QVERIFY(find(t, 0, req(0x23, -1, 0x5749)) >= 0);
        QCOMPARE(find(t, 0, req(0x01)), -1); // no legacy start
        QVERIFY(b.pipeline->IsDefectMapOnDevice());
        QCOMPARE(b.dev->m_blockCount, 14u);
        // Opened once: a second open does nothing.
        m_fixture.cam->clearRequests();
        QCOMPARE(b.pipeline->EnsureOpen(nullptr, nullptr), S_OK);
        QVERIFY(m_fixture.cam->requests().empty());
    }

    void silentSensorFailsTheStart_data() { addModelRows(); }
    void silentSensorFailsTheStart()
    {
        QFETCH(int, pid);
        const ModelCase c = caseOf(std::uint16_t(pid));
        Implcfg store;
        Bridge b = openedBridge(std::uint16_t(pid), &store);
        QVERIFY(b.dev);
        m_fixture.cam->setSensorSilent(true);
        // Tick counts are unsigned, so the difference stays right even if the counter wraps during
        // the wait.
        const std::uint32_t t0 = Win::GetTickCount();
        QCOMPARE(b.dev->StartCamera(0), E_GEN_FAILURE);
        QVERIFY(Win::GetTickCount() - t0 >= 2000);
        const std::vector<Request> reads = matching(m_fixture.cam->requests(), 0x0A);
        std::vector<std::int64_t> passes;
        // Reads of other registers are left out, so the gaps measured below lie between two tries
        // of the identity.
        for (const Request &r : reads)
            if (r.index == c.identityReg)
                passes.push_back(r.atMs);
        // Waits of at least 100 ms within 2000 ms allow at most 20 gaps, hence 21 reads. Slow
        // scheduling can only lower the count, so the lower bound is loose.
        QVERIFY(passes.size() >= 2 && passes.size() <= 21); // a loaded machine stretches the passes
        for (std::size_t i = 1; i < passes.size(); ++i)
            QVERIFY(passes[i] - passes[i - 1] >= 100);
        QVERIFY(matching(m_fixture.cam->requests(), 0x0B).empty()); // no sensor set-up
    }

    void regionWithSilentSensorStopsTheBridge_data() { addModelRows(); }
    void regionWithSilentSensorStopsTheBridge()
    {
        QFETCH(int, pid);
        Implcfg store;
        store.ParseSpec("god=1"); // no exception in the region's wait
        Bridge b = startedBridge(std::uint16_t(pid), &store);
        QVERIFY(b.dev);
        QVERIFY(m_fixture.cam->bridge2630().running);
        m_fixture.cam->setSensorSilent(true);
        const std::uint32_t t0 = Win::GetTickCount();
        b.dev->WriteRoi({640, 480, 1280, 960});
        QVERIFY(Win::GetTickCount() - t0 >= 2000);
        const std::vector<Request> t = m_fixture.cam->requests();
        // The bridge is stopped before anything else, and the new size still goes out. With no
        // identity answer, step 3 and the sensor writes must not follow, which leaves the bridge
        // stopped.
        QCOMPARE(find(t, 0, req(0x01, 0x000F, 4)), 0);
        QVERIFY(find(t, 0, req(0x11, 480, 640)) > 0);
        QCOMPARE(find(t, 0, req(0x01, 0x000F, 3)), -1);
        QVERIFY(matching(t, 0x0B).empty());
        QVERIFY(!m_fixture.cam->bridge2630().running);
    }

    void framesFollowTheWindow_data() { addModelRows(); }
    void framesFollowTheWindow()
    {
        QFETCH(int, pid);
        const ModelCase c = caseOf(std::uint16_t(pid));
        Implcfg store;
        Bridge b = startedBridge(std::uint16_t(pid), &store);
        QVERIFY(b.dev);
        // Set beforehand: a read that brings no frame ends the grab instead of repeating.
        Win::AutoResetEvent stop(true);
        for (int i = 0; i < 5; ++i) {
            GrabResult result;
            b.pipeline->PlbGrabFrame(&result, nullptr, nullptr, 0, &stop, 0, 4);
            QCOMPARE(result.status, 1);
        }
        QVERIFY(readsFrame(b, c.width, c.height, nullptr, std::uint32_t(c.width * c.height)));

        // A region: the next frames are the bridge window.
        const RoiRect roi = b.dev->AlignRoi({641, 479, 1279, 961});
        // The height is now 962 - 478 = 484, which is the value expected in the format request and
        // in the frame size below.
        QCOMPARE(roi, (RoiRect{640, 478, 1280, 962}));
        b.dev->bWriteRoi(roi);
        std::vector<Request> t = m_fixture.cam->requests();
        QVERIFY(find(t, 0, req(0x11, 484, 640)) > find(t, 0, req(0x01, 0x000F, 4)));
        QVERIFY(find(t, 0, req(0x01, 0x000F, 3)) > find(t, 0, req(0x0B, c.gainReg)));
        // Width and height stay those of the resolution; the region passed beside them decides
        // that 640 * 484 = 309760 bytes arrive.
        QVERIFY(readsFrame(b, c.width, c.height, &roi, 640 * 484));

        // A still switch and back: the whole start twice, the gain after each.
        m_fixture.cam->clearRequests();
        b.dev->SwitchStill(1, true);
        // Each side is halved on its own before multiplying: 1832 * 1374 bytes for the larger
        // sensor, 1296 * 972 for the smaller.
        QVERIFY(readsFrame(b, c.width / 2, c.height / 2, nullptr, std::uint32_t(c.width / 2 * (c.height / 2))));
        b.dev->SwitchStill(0, false);
        QVERIFY(readsFrame(b, c.width, c.height, nullptr, std::uint32_t(c.width * c.height)));
        t = m_fixture.cam->requests();
        const int first = find(t, 0, req(0x11, c.height / 2, c.width / 2));
        // Searched from the first start onward, so it marks where the second one begins. The gain
        // and run requests of the first must lie before this index.
        const int second = find(t, first, req(0x11, c.height, c.width));
        QVERIFY(first >= 0 && second > first);
        const int gain1 = find(t, first, req(0x0B, c.gainReg));
        QVERIFY(gain1 > first && gain1 < second);
        QVERIFY(find(t, gain1, req(0x01, 0x000F, 3)) < second);
        QVERIFY(find(t, second, req(0x0B, c.gainReg)) > second);
        QVERIFY(find(t, second, req(0x01, 0x000F, 3)) > second);

        // Stop writes nothing; the close stops the bridge. No defect table read.
        m_fixture.cam->clearRequests();
        b.dev->StopCamera();
        QVERIFY(m_fixture.cam->requests().empty());
        b.dev->CloseUSB();
        t = m_fixture.cam->requests();
        QVERIFY(find(t, 0, req(0x17)) >= 0);
        QVERIFY(!m_fixture.cam->bridge2630().running);
        QCOMPARE(find(t, 0, req(0x20)), -1);
    }

    void regionClampedToTheResolution_data() { addModelRows(); }
    void regionClampedToTheResolution()
    {
        QFETCH(int, pid);
        const ModelCase c = caseOf(std::uint16_t(pid));
        Implcfg store;
        Bridge b = startedBridge(std::uint16_t(pid), &store);
        QVERIFY(b.dev);
        // Reaches over the top and the right edge. For a width of 3664, {3344, -64, 3984, 64} is
        // cut to {3344, 0, 3664, 64}, so the region loses its outside part and keeps its inner
        // edges.
        b.dev->WriteRoi({c.width - 320, -64, c.width + 320, 64});
        const std::vector<Request> t = m_fixture.cam->requests();
        QVERIFY(find(t, 0, req(0x11, 64, 320)) >= 0);
        QVERIFY(find(t, 0, req(0x01, 0x000F, 3)) >= 0);
        const RoiRect clamped {c.width - 320, 0, c.width, 64};
        QVERIFY(readsFrame(b, c.width, c.height, &clamped, 320 * 64));
    }

    void startReturnsAFailedFormat_data() { addModelRows(); }
    void startReturnsAFailedFormat()
    {
        QFETCH(int, pid);
        Implcfg store;
        Bridge b = openedBridge(std::uint16_t(pid), &store);
        QVERIFY(b.dev);
        // Fails just the next request, which is the format. The start must give up there and
        // return the error, unlike a region change.
        m_fixture.cam->failRequests(1, 121);
        QCOMPARE(b.dev->StartCamera(0), E_GEN_FAILURE); // a time-out reads as a camera not answering
        const std::vector<Request> t = m_fixture.cam->requests();
        QCOMPARE(int(t.size()), 1); // the format request, nothing after it
        QCOMPARE(int(t[0].code), 0x11);
    }

    void regionIgnoresFailedBridgeRequests_data() { addModelRows(); }
    void regionIgnoresFailedBridgeRequests()
    {
        QFETCH(int, pid);
        Implcfg store;
        Bridge b = startedBridge(std::uint16_t(pid), &store);
        QVERIFY(b.dev);
        // Three failures in a row cover everything sent before the identity is read. WriteRoi()
        // must carry on regardless.
        m_fixture.cam->failRequests(3, 121); // step 4, the format and step 2
        b.dev->WriteRoi({0, 0, 640, 480});
        const std::vector<Request> t = m_fixture.cam->requests();
        // The identity wait decides: the sensor answers, so the window and the run follow.
        const int identity = find(t, 0, req(0x0A));
        QVERIFY(find(t, identity, req(0x0B, 0x034C)) > identity);
        QVERIFY(find(t, identity, req(0x01, 0x000F, 3)) > identity);
    }

    void failedOpenFailsTheStart()
    {
        m_fixture.init(0x139B);
        Implcfg store;
        Bridge b = makeBridge(0x139B, &store);
        // Sets the stored open result by hand instead of calling EnsureOpen(). StartCamera() must
        // return it and send nothing.
        b.dev->m_hrOpen = E_GEN_FAILURE;
        m_fixture.cam->clearRequests();
        QCOMPARE(b.dev->StartCamera(0), E_GEN_FAILURE);
        QVERIFY(m_fixture.cam->requests().empty());
    }
};

// Supplies main() with a core application, so the tests need no display. The moc include after it
// is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestBridge2630)
#include "tst_bridge2630.moc"
