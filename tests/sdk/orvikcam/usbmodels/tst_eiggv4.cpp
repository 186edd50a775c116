// The 10-megapixel bridge model: its exposure, gain and line-length
// arithmetic, the registers they write, its window, and the start's identity
// wait in the store's debug mode.

#include "bridgefixture.h"

#include <QtTest>

using namespace orvikcam;
using namespace BridgeTest;

// Tests a camera model in two ways: its arithmetic functions are called directly with table rows,
// and the model itself runs against a simulated USB camera whose request log is then compared. A
// device test keeps its store on the stack, gets a model from opened(), calls it and reads the
// log. opened() empties that log, so it holds just the traffic the test causes. Expected write
// lists are compared in order, because the sequence of register writes matters as much as the
// values.
Q_DECLARE_METATYPE(Writes)

class TestEiggV4 : public QObject
{
    Q_OBJECT

    BridgeCameraPlug m_fixture;

    // The fixture is initialised before the model is built, because the path has to name a device
    // that exists when EnsureOpen runs. The qualified call skips virtual dispatch. A failed open
    // gives null, so callers check with QVERIFY before using the model. The model receives the raw
    // store pointer; each test therefore declares its store first, so that the model is destroyed
    // before it.
    std::unique_ptr<CEiggV4> opened(std::uint16_t pid, Implcfg *store)
    {
        m_fixture.init(pid);
        auto m = std::make_unique<CEiggV4>(FindModelByProductId(pid), store, devicePath(pid).c_str());
        if (m->PlUsb<CEiggV4>::EnsureOpen(nullptr, nullptr) != S_OK)
            return nullptr;
        m_fixture.cam->clearRequests();
        return m;
    }
    Writes sensorWrites() const { return writesOf(m_fixture.cam->requests(), 0x0B); }

private slots:
    void initTestCase() { SimCameraPlug::initTestCase(); }
    // Qt Test calls this after each test function and after each data row, when the test's local
    // model is already gone.
    void cleanup() { m_fixture.cleanup(); }

    void exposure_data()
    {
        // Qt Test wants a streamed value to have exactly the column's type, hence the u suffixes
        // in the rows.
        QTest::addColumn<uint>("us");
        QTest::addColumn<bool>("usb3");
        QTest::addColumn<uint>("lineLength");
        QTest::addColumn<uint>("height");
        QTest::addColumn<uint>("lines");
        QTest::addColumn<uint>("frameLength");
        QTest::addColumn<uint>("shift");
        QTest::newRow("short: height + 60") << 10000u << true << 34416u << 2748u << 122u << 2808u << 0u;
        // The USB 3 rows fit a factor of 420 per microsecond: 249146 x 420 / 34416 = 3040 lines.
        // That passes 2748 + 38 = 2786, so the frame grows to 3040 + 22. The 122 lines of the row
        // before stay below it and keep 2748 + 60.
        QTest::newRow("above height + 38: lines + 22") << 249146u << true << 34416u << 2748u << 3040u << 3062u << 0u;
        QTest::newRow("USB2 factor 168") << 10000u << false << 4600u << 64u << 365u << 387u << 0u;
        // 2000000 x 420 / 4600 = 182608 lines, and 22 more make a frame of 182630, too large for a
        // 16-bit register pair. One halving leaves 91315, still too large; the second gives 45657,
        // so the shift is 2 and the lines become 45652.
        QTest::newRow("2 s on a 320 x 64 region") << 2000000u << true << 4600u << 64u << 45652u << 45657u << 2u;
        QTest::newRow("at least 8 lines") << 0u << true << 34416u << 2748u << 8u << 2808u << 0u;
        QTest::newRow("65000 stays") << 0u << true << 4600u << 64940u << 8u << 65000u << 0u;
    }
    void exposure()
    {
        QFETCH(uint, us);
        QFETCH(bool, usb3);
        QFETCH(uint, lineLength);
        QFETCH(uint, height);
        QFETCH(uint, lines);
        QFETCH(uint, frameLength);
        QFETCH(uint, shift);
        const EiggV4Exposure e = EiggV4ExposureLines(us, usb3, lineLength, height);
        QCOMPARE(e.lines, lines);
        QCOMPARE(e.frameLength, frameLength);
        QCOMPARE(e.shift, shift);
    }

    void lineLength_data()
    {
        QTest::addColumn<uint>("level");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<bool>("usb3");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("expected");
        QTest::newRow("level 0, full width") << 0u << 0 << true << 3664 << 34416;
        // 4 x 320 + 2640 is only 3920, so the floor decides.
        QTest::newRow("level 2, 320 wide, USB3: floor 4600") << 2u << 0 << true << 320 << 4600;
        QTest::newRow("level 2, full, USB3") << 2u << 0 << true << 3664 << 4 * 3664 + 2640;
        QTest::newRow("level 1, full, USB2") << 1u << 0 << false << 3664 << 6 * 3664 + 3600;
        QTest::newRow("level 0, index 1, USB2") << 0u << 1 << false << 1832 << 2 * 1832 + 2280;
        QTest::newRow("level 0, index 2, USB2") << 0u << 2 << false << 912 << 10 * 912 + 680;
        QTest::newRow("level 1, index 2, USB3") << 1u << 2 << true << 912 << 4 * 912 + 520;
        // Level 7 gives 4 x 1832 + 2500 = 9828 and not level 0's 2 x 1832 + 2280 = 5944, so a high
        // level does not fall back to level 0.
        QTest::newRow("level 7, index 1, USB2") << 7u << 1 << false << 1832 << 4 * 1832 + 2500;
        QTest::newRow("level 2, index 2, 320: floor 3000") << 2u << 2 << true << 320 << 3000;
    }
    void lineLength()
    {
        QFETCH(uint, level);
        QFETCH(int, resolution);
        QFETCH(bool, usb3);
        QFETCH(int, width);
        QFETCH(int, expected);
        QCOMPARE(int(EiggV4LineLength(level, std::uint8_t(resolution), usb3, std::uint16_t(width))), expected);
    }

    void gainWrites_data()
    {
        QTest::addColumn<int>("percent");
        // A vector of pairs can be a column only because Q_DECLARE_METATYPE above lets QVariant
        // carry it.
        QTest::addColumn<Writes>("writes");
        QTest::newRow("100") << 100 << Writes{{0x0104, 1}, {0x0204, 0}, {0x0205, 0}, {0x0104, 0}};
        QTest::newRow("200") << 200 << Writes{{0x0104, 1}, {0x0204, 2}, {0x0205, 0}, {0x0104, 0}};
        // The codes fit 1024 - 102400 / percent, rounded down: 5000 gives 1003 = 0x3EB, split into
        // 3 and 0xEB, and 200 gives 512 = 0x200.
        QTest::newRow("5000") << 5000 << Writes{{0x0104, 1}, {0x0204, 3}, {0x0205, 0xEB}, {0x0104, 0}};
        QTest::newRow("0: no division") << 0 << Writes{{0x0104, 1}, {0x0204, 0}, {0x0205, 0}, {0x0104, 0}};
    }
    void gainWrites()
    {
        QFETCH(int, percent);
        QFETCH(Writes, writes);
        Implcfg store;
        auto m = opened(0x139B, &store);
        QVERIFY(m);
        QCOMPARE(m->CEiggV4::SetExpoGain(std::uint16_t(percent)), S_OK);
        QCOMPARE(sensorWrites(), writes);
    }

    void speedAndExposureWrites()
    {
        Implcfg store;
        auto m = opened(0x139B, &store);
        QVERIFY(m);
        QCOMPARE(m->CEiggV4::SetFrameRate(0, 0), S_OK);
        // 0x8670 is 34416, the level 0 line length at full width, high byte first. The writes of 1
        // and 0 to 0x0104 must enclose the values.
        QCOMPARE(sensorWrites(), (Writes{{0x0104, 1}, {0x0342, 0x86}, {0x0343, 0x70}, {0x0104, 0}}));
        m_fixture.cam->clearRequests();
        // Set by hand to reproduce the 2 s row of exposure_data, so the same 45652, 45657 and
        // shift 2 are expected here as register bytes.
        m->m_lineLength = 4600;
        m->m_windowHeight = 64;
        QCOMPARE(m->CEiggV4::SetExpoTime(2000000, 0), S_OK);
        QCOMPARE(sensorWrites(), (Writes{{0x0104, 1}, {0x0202, 45652 >> 8}, {0x0203, 45652 & 0xFF},
                                         {0x0340, 45657 >> 8}, {0x0341, 45657 & 0xFF}, {0x3100, 2},
                                         {0x3210, 2}, {0x0104, 0}}));
    }

    void regionWindow_data()
    {
        QTest::addColumn<int>("resolution");
        QTest::addColumn<int>("xStart");
        QTest::addColumn<int>("yEnd");
        QTest::newRow("index 0") << 0 << 640 + 192 << 478 + 144 + 484 + 8 - 1;
        // Index 1 doubles the region's coordinates but not the fixed offsets: x is 1280 + 192 =
        // 1472, and the last row is 956 + 144 + 984 - 1 = 2083. The end is inclusive, hence the -
        // 1.
        QTest::newRow("index 1: twice") << 1 << 2 * 640 + 192 << 2 * 478 + 144 + 2 * (484 + 8) - 1;
    }
    void regionWindow()
    {
        QFETCH(int, resolution);
        QFETCH(int, xStart);
        QFETCH(int, yEnd);
        Implcfg store;
        auto m = opened(0x139B, &store);
        QVERIFY(m);
        QCOMPARE(m->StartCamera(std::uint8_t(resolution)), S_OK);
        m_fixture.cam->clearRequests();
        // The four numbers are left, top, right and bottom, so the region is 640 wide and 484
        // high. The output width checked below is 640 + 8 for both indexes.
        m->WriteRoi({640, 478, 1280, 962});
        const std::vector<Request> t = m_fixture.cam->requests();
        QCOMPARE(lastValue(t, 0x0B, 0x0344) << 8 | lastValue(t, 0x0B, 0x0345), xStart);
        QCOMPARE(lastValue(t, 0x0B, 0x034A) << 8 | lastValue(t, 0x0B, 0x034B), yEnd);
        QCOMPARE(lastValue(t, 0x0B, 0x034C) << 8 | lastValue(t, 0x0B, 0x034D), 648);
        QCOMPARE(lastValue(t, 0x51, 0x27E5), 0xE9);
        QCOMPARE(lastValue(t, 0x51, 0x2720), 4);
        QCOMPARE(int(m->m_windowWidth), 640);
        QCOMPARE(int(m->m_windowHeight), 484);
        // The narrower window runs at its own line length, the exposure after it.
        const int line = lastValue(t, 0x0B, 0x0342) << 8 | lastValue(t, 0x0B, 0x0343);
        QCOMPARE(line, int(EiggV4LineLength(m->frameRateLevel, std::uint8_t(resolution), true, 640)));
        QVERIFY(find(t, find(t, 0, req(0x0B, 0x0342)), req(0x0B, 0x0202)) > 0);
        // The gain, then streaming on, then the bridge runs.
        const int gain = find(t, 0, req(0x0B, 0x0204));
        const int stream = find(t, gain, req(0x0B, 0x0100, 1));
        QVERIFY(gain > 0 && stream > gain);
        QVERIFY(find(t, stream, req(0x01, 0x000F, 3)) > stream);
    }

    void debugStoreCutsTheStartWait()
    {
        Implcfg store;
        // The spec is parsed before the model opens and starts, so the setting is in the store
        // whenever the model looks.
        store.ParseSpec("god=1");
        auto m = opened(0x139B, &store);
        QVERIFY(m);
        m_fixture.cam->setSensorSilent(true);
        // A sensor that does not answer must not fail the start: the result is still S_OK and
        // streaming is still switched on.
        QCOMPARE(m->StartCamera(0), S_OK);
        const std::vector<Request> t = m_fixture.cam->requests();
        QCOMPARE(int(matching(t, 0x0A).size()), 2); // one pass: 0x0016, 0x0017
        QCOMPARE(lastValue(t, 0x0B, 0x0100), 1);
    }

    void readoutTableOfTheIndex()
    {
        Implcfg store;
        auto m = opened(0x139C, &store);
        QVERIFY(m);
        QCOMPARE(m->StartCamera(2), S_OK);
        const std::vector<Request> t = m_fixture.cam->requests();
        QCOMPARE(lastValue(t, 0x0B, 0x0901), 0x42);
        QCOMPARE(lastValue(t, 0x0B, 0x0387), 3);
        QCOMPARE(lastValue(t, 0x51, 0x275A), 0x09); // the USB 2.0 row
        // The sum is 278. It is a lower bound because the start also sends sensor writes that
        // belong to none of these five blocks.
        QVERIFY(matching(t, 0x0B).size() >= 17 + 204 + 24 + 10 + 23);
    }
};

// Runs on QCoreApplication, so no display is needed. The moc include has to follow, as the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestEiggV4)
#include "tst_eiggv4.moc"
