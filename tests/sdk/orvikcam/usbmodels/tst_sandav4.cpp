// The 5.1-megapixel bridge model: gain codes, line length by speed and
// window, long exposures, the window counted from the right edge, and a
// "Skip" change taking effect at the next region rewrite.

#include "bridgefixture.h"

#include <QtTest>

using namespace orvikcam;
using namespace BridgeTest;
using RoiRectList = QVector<int>; // left, top, right, bottom

// Judges the model by the requests it sends to a simulated camera and the fields it leaves behind.
// The arithmetic slots call free functions and need no camera; the others go through opened(),
// change settings and read the recorded requests back. Each _data slot feeds the slot of the same
// name, so a change of columns has to be made in both.
class TestSandaV4 : public QObject
{
    Q_OBJECT

    BridgeCameraPlug m_fixture;

    // Plugs a camera, builds the model on it and opens it, then forgets the requests of the open
    // so that a test sees just its own traffic. A failed open gives null, which callers check with
    // QVERIFY. The model gets a bare pointer to store, so callers declare the store first and it
    // outlives the model.
    std::unique_ptr<CSandaV4> opened(Implcfg *store)
    {
        m_fixture.init(0x137B);
        auto m = std::make_unique<CSandaV4>(FindModelByProductId(0x137B), store, devicePath(0x137B).c_str());
        if (m->PlUsb<CSandaV4>::EnsureOpen(nullptr, nullptr) != S_OK)
            return nullptr;
        m_fixture.cam->clearRequests();
        return m;
    }

private slots:
    void initTestCase() { SimCameraPlug::initTestCase(); }
    void cleanup() { m_fixture.cleanup(); }

    // Codes start at 0x2000 for 100 percent; 199, 200 and 201 share 0x2010, and 50 gets the code
    // of 100 instead of one below it.
    void gainCode_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("code");
        QTest::newRow("100") << 100 << 0x2000;
        QTest::newRow("150") << 150 << 0x2008;
        QTest::newRow("199") << 199 << 0x2010;
        QTest::newRow("200") << 200 << 0x2010;
        QTest::newRow("201") << 201 << 0x2010;
        QTest::newRow("300") << 300 << 0x3010;
        QTest::newRow("500") << 500 << 0x5010;
        QTest::newRow("below 100") << 50 << 0x2000;
    }
    void gainCode()
    {
        QFETCH(int, percent);
        QFETCH(int, code);
        QCOMPARE(int(SandaV4GainCode(std::uint16_t(percent))), code);
    }

    void exposure_data()
    {
        QTest::addColumn<uint>("us");
        QTest::addColumn<uint>("lineLength");
        QTest::addColumn<uint>("lines");
        QTest::addColumn<uint>("newLineLength");
        QTest::newRow("fits") << 10000u << 16464u << 116u << 16464u;
        // At 3599 the time needs about 106320 lines; halving the lines and doubling the line
        // length gives 53160 at 7198.
        QTest::newRow("index 2, level 2, 2 s: doubled") << 2000000u << 3599u << 53160u << 7198u;
        // 273320 lines at 1400 become 136660, 68330 and 34165 while the line length goes to 2800,
        // 5600 and 11200. A count of 68330 is still halved and 53160 is kept, so the limit lies
        // between them.
        QTest::newRow("three halvings") << 2000000u << 1400u << 34165u << 11200u;
    }
    void exposure()
    {
        QFETCH(uint, us);
        QFETCH(uint, lineLength);
        QFETCH(uint, lines);
        QFETCH(uint, newLineLength);
        const SandaV4Exposure e = SandaV4ExposureLines(us, lineLength);
        QCOMPARE(e.lines, lines);
        QCOMPARE(e.lineLength, newLineLength);
    }

    // The factors for speeds 0, 1 and 2 are 4.4, 2.8 and 2.2 with the fraction dropped: 1636 x 2.2
    // = 3599.2 gives 3599. Speed 9 uses the factor of speed 2.
    void speed()
    {
        QCOMPARE(SandaV4LineLength(0, 5880), 25872u);
        QCOMPARE(SandaV4LineLength(1, 2592 + 3288), 16464u);
        QCOMPARE(SandaV4LineLength(2, 1636), 3599u);
        QCOMPARE(SandaV4LineLength(9, 3000), 6600u);
    }

    void longExposureDoublesTheLineLength()
    {
        Implcfg store;
        auto m = opened(&store);
        QVERIFY(m);
        m->m_baseLineLength = 1636;
        QCOMPARE(m->CSandaV4::SetFrameRate(2, 0), S_OK);
        QCOMPARE(m->CSandaV4::SetExpoTime(2000000, 0), S_OK);
        QCOMPARE(writesOf(m_fixture.cam->requests(), 0x0B), (Writes{{0x300C, 3599}, {0x300C, 7198}, {0x3012, 53160}}));
        // The doubled line length stays for shorter exposures until the next speed change.
        m_fixture.cam->clearRequests();
        QCOMPARE(m->CSandaV4::SetExpoTime(1000, 0), S_OK);
        // 1000 us is one 2000th of 53160 lines, 26.58, cut to 26. At 3599 it would have been 53.
        QCOMPARE(writesOf(m_fixture.cam->requests(), 0x0B), (Writes{{0x3012, 26}}));
    }

    // Columns are mirrored: a 640 wide window at the left edge starts at 2592 - 640 + 4 = 1956,
    // one at the right edge at 4. Index 1 has 1296 columns and doubles the distance, 2 x 656 + 4 =
    // 1316. The width sent exceeds the window by twice the crop, 8 or 4.
    void window_data()
    {
        QTest::addColumn<int>("resolution");
        QTest::addColumn<RoiRectList>("roi");
        QTest::addColumn<int>("firstColumn");
        QTest::addColumn<int>("lastRow");
        QTest::addColumn<int>("outWidth");
        QTest::addColumn<int>("frameLength");
        QTest::addColumn<int>("crop");
        QTest::newRow("full frame") << 0 << RoiRectList{0, 0, 0, 0} << 4 << 1944 + 11 << 2600 << 1944 + 148 << 4;
        QTest::newRow("left edge, 640 wide") << 0 << RoiRectList{0, 0, 640, 480} << 1952 + 4 << 480 + 11 << 648
                                             << 480 + 148 << 4;
        QTest::newRow("right edge") << 0 << RoiRectList{1952, 100, 2592, 580} << 4 << 100 + 480 + 11 << 648
                                    << 480 + 148 << 4;
        QTest::newRow("index 1, left edge") << 1 << RoiRectList{0, 0, 640, 480} << 2 * (1296 - 640) + 4
                                            << 2 * 480 + 9 << 644 << 480 + 74 << 2;
        QTest::newRow("index 2, full") << 2 << RoiRectList{0, 0, 0, 0} << 4 << 4 * 486 + 13 << 652 << 486 + 44 << 2;
    }
    void window()
    {
        QFETCH(int, resolution);
        QFETCH(RoiRectList, roi);
        QFETCH(int, firstColumn);
        QFETCH(int, lastRow);
        QFETCH(int, outWidth);
        QFETCH(int, frameLength);
        QFETCH(int, crop);
        Implcfg store;
        auto m = opened(&store);
        QVERIFY(m);
        QCOMPARE(m->StartCamera(std::uint8_t(resolution)), S_OK);
        m_fixture.cam->clearRequests();
        m->WriteRoi({roi[0], roi[1], roi[2], roi[3]});
        const std::vector<Request> t = m_fixture.cam->requests();
        QCOMPARE(lastValue(t, 0x0B, 0x0344), firstColumn);
        QCOMPARE(lastValue(t, 0x0B, 0x034A), lastRow);
        QCOMPARE(lastValue(t, 0x0B, 0x034C), outWidth);
        QCOMPARE(lastValue(t, 0x0B, 0x300A), frameLength);
        QCOMPARE(lastValue(t, 0x51, 0x2720), crop);
        // Reset and 100 ms after the identity; streaming on, then the gain, then the bridge runs.
        const int reset = find(t, find(t, 0, req(0x0A, 0x0000)), req(0x0B, 0x0103, 1));
        // Each search starts at the hit before it, so the indices prove the order of the requests
        // and not just their presence.
        QVERIFY(reset > 0);
        QVERIFY(t[std::size_t(reset + 1)].atMs - t[std::size_t(reset)].atMs >= 100);
        const int stream = find(t, reset, req(0x0B, 0x301A, 0x021C));
        const int gain = find(t, stream, req(0x0B, 0x305E));
        QVERIFY(stream > reset && gain > stream);
        QVERIFY(find(t, gain, req(0x01, 0x000F, 3)) > gain);
    }

    void skipTakesEffectAtTheRegionRewrite_data()
    {
        QTest::addColumn<int>("resolution");
        QTest::addColumn<bool>("skipping");
        QTest::addColumn<int>("readMode");
        QTest::newRow("index 1, skipping") << 1 << true << 0x40C3;
        QTest::newRow("index 1, binning") << 1 << false << 0x48C3;
        QTest::newRow("index 2, binning") << 2 << false << 0x49C7;
    }
    void skipTakesEffectAtTheRegionRewrite()
    {
        QFETCH(int, resolution);
        QFETCH(bool, skipping);
        QFETCH(int, readMode);
        Implcfg store;
        auto m = opened(&store);
        QVERIFY(m);
        // Starts in the opposite mode, so that the read mode checked at the end has to come from
        // the later change.
        m->skip = skipping ? 0 : 1;
        QCOMPARE(m->StartCamera(std::uint8_t(resolution)), S_OK);
        m->bLegacyInit(3);
        m_fixture.cam->clearRequests();
        m->skip = skipping ? 1 : 0;
        // The switch sends nothing and sets m_roiPending; the read mode goes out when PrepareFrame
        // rewrites the region and clears the mark. At index 1 the two modes differ in bit 0x0800.
        m->CSandaV4::SetSkip(skipping);
        QVERIFY(m_fixture.cam->requests().empty());
        QCOMPARE(int(m->m_roiPending), 1);
        FrameRecord record;
        m->PrepareFrame(&record); // the grab thread's rewrite of a pending region
        QCOMPARE(int(m->m_roiPending), 0);
        QCOMPARE(lastValue(m_fixture.cam->requests(), 0x0B, 0x3040), readMode);
        QVERIFY(m_fixture.cam->bridge2630().running);
    }
};

QTEST_GUILESS_MAIN(TestSandaV4)
#include "tst_sandav4.moc"
