// The Epidote models on the simulated camera: exposure and bandwidth
// arithmetic, line packing, region rules, the open's status wait, the
// denoise bulk write and the frame trailer.

#include "epidote.h"
#include "implcfg.h"
#include "modelregistry.h"
#include "orvikcamgeometry.h"
#include "simrequests.h"

#include <QtTest>

#include <cstring>
#include <memory>

using namespace orvikcam;

// Checks the pure timing, line-length, packing and trailer functions with worked values, then
// drives two model classes against a simulated camera. make() plugs in a fresh camera, opens a
// model on it and clears the request log; the tests then call the model and read back the camera's
// registers or its log. The fixture's camera and the store are shared by the whole class. make()
// replaces the camera on each call, while the store lives on from test to test.
class TestEpidote : public QObject
{
    Q_OBJECT

    SimCameraPlug m_fixture;
    // Models get a pointer to this one store and cleanup() resets only the fixture, so a setting
    // changed here would carry over into later tests.
    Implcfg m_store;

    // Unplugs whatever is left, so the new camera is the only one on the simulated bus, and
    // configures it before plugging it in. With status false, register 0xFFFF is left unset, which
    // makes the open fail. The path is the product id in lower-case hex, for example 0-134b for
    // 0x134B.
    template <typename M>
    std::unique_ptr<M> make(std::uint16_t pid, bool status = true)
    {
        Usb::Sim::unplugAll();
        m_fixture.cam = std::make_shared<Usb::OrvikcamSimCamera>(pid, 7);
        m_fixture.cam->setTrailer(0, 0);
        m_fixture.cam->setGeometryRule(Usb::epidoteGeometry);
        if (status)
            m_fixture.cam->setReg(0xFFFF, 0x230B);
        Usb::Sim::plug(m_fixture.cam);
        char t[16];
        std::snprintf(t, sizeof t, "0-%04x", pid);
        const std::u16string path(t, t + std::strlen(t));
        auto m = std::make_unique<M>(FindModelByProductId(pid), &m_store, path.c_str());
        // The result is not checked, so a model whose open failed is returned as well;
        // openWaitsForStatus reads it from m_hrOpen.
        m->EnsureOpen(nullptr, nullptr);
        m_fixture.cam->clearRequests();
        return m;
    }

private slots:
    void initTestCase() { SimCameraPlug::initTestCase(); }
    void cleanup() { m_fixture.cleanup(); }

    void exposureArithmetic()
    {
        QCOMPARE(EpidoteLines(0, 1020), 1u); // 0 us: one line
        QCOMPARE(EpidoteLines(10000, 1020), 424u); // 10000 x 43.2 / 1020 + 0.5
        QCOMPARE(EpidoteLines(0xFFFFFFFFu, 1), 1u); // beyond 32 bits counts as 0, then 1
        const EpidoteTiming a = EpidoteExposure(424, 2048 + 80);
        QCOMPARE(a.frameLength, 2128u);
        QCOMPARE(a.shutter, 2128u - 424);
        // The shutter is the frame length minus the exposed lines and has to stay at 8 or more.
        // 2128 - 2121 leaves only 7, so the frame grows to 2121 + 8 = 2129.
        const EpidoteTiming b = EpidoteExposure(2121, 2128); // n = V - 7: extended
        QCOMPARE(b.frameLength, 2129u);
        QCOMPARE(b.shutter, 8u);
        // Adding 8 here would wrap to 0 in 32 bits; the frame length stops at the largest value
        // instead.
        QCOMPARE(EpidoteExposure(0xFFFFFFF8u, 2128).frameLength, 0xFFFFFFFFu);
    }

    void lineLengths()
    {
        QCOMPARE(EpidoteV2LineLength(340, 50), 680u);
        QCOMPARE(EpidoteV2LineLength(340, 0), 340u); // 0 % counts as 100
        QCOMPARE(EpidoteV2LineLength(748, 30), 2494u); // 2493 rounded up to even
        // 3000 x 100 / 1 = 300000 does not fit 16 bits and is cut to the largest even 16-bit
        // number.
        QCOMPARE(EpidoteV2LineLength(3000, 1), 65534u);
        QCOMPARE(EpidoteLineLength(0, true, 0, false), 1020u);
        QCOMPARE(EpidoteLineLength(1, false, 1, false), 1248u);
        QCOMPARE(EpidoteLineLength(2, false, 0, true), 6000u);
        QCOMPARE(EpidoteLineLength(7, false, 0, false), 1020u);
    }

    void packing_data()
    {
        QTest::addColumn<uint>("w");
        QTest::addColumn<uint>("fpga");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<uint>("d");
        QTest::addColumn<uint>("e");
        QTest::newRow("old narrow") << 3072u << 0x123u << false << 6u << 6u;
        // The old layout counts 512-byte blocks and 8-byte units. 1000 bytes are one full block
        // and 488 left over, which is 61 units, and 125 & 0x3F is also 61. The descriptor holds 61
        // above the block count 1, while e rounds up to 2 blocks.
        QTest::newRow("old narrow odd") << 1000u << 0x123u << false << ((125u & 0x3F) << 8 | 1) << 2u;
        QTest::newRow("old wide") << 3072u << 0x123u << true << 12u << 12u;
        QTest::newRow("new narrow") << 3072u << 0x500u << false << ((192u << 8 & 0x3FFF) | 3) << 3u;
        // The new layout doubles both sizes, to 1024-byte blocks and 16-byte units. 1000 wide
        // samples are 2000 bytes: one block and 976 left over, again 61 units, so the descriptor
        // equals the old narrow one.
        QTest::newRow("new wide") << 1000u << 0x500u << true << ((125u & 0x3F) << 8 | 1) << 2u;
    }
    void packing()
    {
        QFETCH(uint, w);
        QFETCH(uint, fpga);
        QFETCH(bool, wide);
        const EpidotePacking p = EpidoteLinePacking(w, 100, std::uint16_t(fpga), wide);
        QTEST(uint(p.descriptor), "d");
        QFETCH(uint, e);
        QCOMPARE(p.lines, 100 * e);
    }

    void regionRules()
    {
        auto m = make<CEpidote>(0x1217);
        QVERIFY(m);
        // The region is too small and touches the right edge, so the left side moves to 3072 - 368
        // = 2704. At the top it grows downwards to 320 rows.
        RoiRect a = m->AlignRoi({2972, 0, 3072, 100}); // at the right edge: grows left
        // QRect only carries four numbers here: right and bottom sit in its width and height
        // places.
        QCOMPARE(QRect(a.left, a.top, a.right, a.bottom), QRect(2704, 0, 3072, 320));
        a = m->AlignRoi({0, 0, 0, 0});
        QCOMPARE(QRect(a.left, a.top, a.right, a.bottom), QRect(0, 0, 3072, 2048));
        a = m->AlignRoi({17, 3, 1001, 999});
        QCOMPARE(QRect(a.left, a.top, a.right, a.bottom), QRect(16, 2, 1008, 1000));
        m->resolution = 1;
        a = m->AlignRoi({1500, 1000, 1536, 1024});
        // At resolution 1 the smallest region is 176 x 160, and at the lower right corner it grows
        // left and up.
        QCOMPARE(QRect(a.left, a.top, a.right, a.bottom), QRect(1360, 864, 1536, 1024));
    }

    void openWaitsForStatus()
    {
        auto m = make<CEpidote>(0x1217, false);
        QCOMPARE(m->m_hrOpen, HRESULT(0x8007001F));
        // StartCamera hands back the stored open result and sends nothing, neither reads nor
        // writes.
        QCOMPARE(m->StartCamera(0), HRESULT(0x8007001F));
        QVERIFY(m_fixture.cam->requests().empty());
        auto good = make<CEpidoteV2>(0x134B);
        QCOMPARE(good->m_hrOpen, S_OK);
        QCOMPARE(good->m_fpgaVersion, std::uint16_t(0x0123));
    }

    void v2Bandwidth()
    {
        auto m = make<CEpidoteV2>(0x134B);
        QVERIFY(m);
        QCOMPARE(m->StartCamera(0), S_OK);
        QCOMPARE(m->SetBandwidth(50, false), S_OK);
        QCOMPARE(int(m_fixture.cam->reg(0x8000)), 680);
        QCOMPARE(m->m_frameFloor, 2048u + 60);
        // 43.2 counts per microsecond, as in EpidoteLines, make this a rate in tenths of a frame
        // per second: 432000000 / (2108 x 680) = 301, or 30.1.
        QCOMPARE(m->GetPreciseMax(), 432000000u / (2108u * 680));
        // Uses the unscaled line length 340, not 680. The division gives 9 and the + 1 rounds the
        // minimum up to 10.
        QCOMPARE(m->GetPreciseMin(), 432000000u / (340u * 131070) + 1);
        // Stopped: the precise rate 0 leaves the frame length at its floor.
        m->precise = 0;
        // 1000 us at line length 680 are 64 lines, far below the floor of 2108, so the exposure
        // does not stretch the frame.
        QCOMPARE(m->SetExpoTime(1000, 0), S_OK);
        QCOMPARE(int(m_fixture.cam->reg(0x5000)), 2108);
    }

    void denoiseAndSharpening()
    {
        auto m = make<CEpidoteV2>(0x134B);
        QVERIFY(m);
        QCOMPARE(m->SetDenoise(50), S_OK);
        const auto bulk = matching(m_fixture.cam->requests(), 0xDA);
        QCOMPARE(bulk.size(), std::size_t(1));
        // 29 register and value pairs of 4 bytes each, sent in a single transfer: 1 + 15 + 7 + 5 +
        // 1, as the list below builds them.
        QCOMPARE(bulk[0].data.size(), std::size_t(116));
        std::vector<std::uint16_t> regs;
        for (const auto &p : bulkPairs(bulk[0]))
            regs.push_back(p.first);
        std::vector<std::uint16_t> want {0x3000};
        for (int i = 0; i < 15; ++i)
            want.push_back(std::uint16_t(0x9100 + 0x100 * i));
        // The order is part of the check, and it is not ascending: 0xC300 comes before 0xC100.
        want.insert(want.end(), {0xC300, 0xC100, 0xC200, 0xB300, 0xC400, 0xB500, 0xC600});
        for (int i = 0; i < 5; ++i)
            want.push_back(std::uint16_t(0xB700 + 0x100 * i));
        want.push_back(0xC500);
        QCOMPARE(regs, want);
        QCOMPARE(m->SetSharpening(300, 0, 0), S_OK);
        QCOMPARE(int(m_fixture.cam->reg(0xBC00)), 20);
        QCOMPARE(int(m_fixture.cam->reg(0xBD00)), 20);
    }

    void trailer()
    {
        std::vector<std::uint8_t> f(1000 + kEpidoteTrailer, 0);
        const std::uint32_t seq = 0x01020304;
        const std::uint64_t stamp = 123456789012ull;
        // The sequence number starts 20 bytes before the end and the stamp 12 before it. memcpy is
        // used because these offsets need not be aligned.
        std::memcpy(f.data() + f.size() - 20, &seq, 4);
        std::memcpy(f.data() + f.size() - 12, &stamp, 8);
        std::uint32_t s = 0;
        std::uint64_t t = 0;
        QVERIFY(EpidoteTrailerStamp(f.data(), std::uint32_t(f.size()), &s, &t));
        QCOMPARE(s, seq);
        QCOMPARE(t, stamp / 100);
        QVERIFY(!EpidoteTrailerStamp(f.data(), 67, &s, &t));
    }

    // Two bytes a sample: the path switch, the doubled line length and frames of twice the bytes.
    void widePath()
    {
        auto m = make<CEpidote>(0x1217);
        QVERIFY(m);
        QCOMPARE(m->StartCamera(0), S_OK);
        const int narrow = int(m_fixture.cam->reg(0x8000));
        m->pixelFormat = 1;
        m->SetBitDepth(true);
        QCOMPARE(int(m_fixture.cam->reg(0x0200)), 1);
        QCOMPARE(int(m_fixture.cam->reg(0x8000)), 2 * narrow);
        // Sized after the depth switch, since the frame now takes 3072 x 2048 x 2 = 12582912 bytes
        // plus the trailer.
        std::vector<std::uint8_t> buffer(m->frameBytes);
        FrameRecord record;
        record.buffer = buffer.data();
        QCOMPARE(m->ReadFrame(&record, 3072, 2048, nullptr, nullptr), 1);
        QCOMPARE(record.received, 3072u * 2048 * 2 + kEpidoteTrailer);
    }

    void framesOnTheCamera()
    {
        auto m = make<CEpidote>(0x1218); // the USB 2 record
        QVERIFY(m);
        QCOMPARE(m->StartCamera(1), S_OK);
        QCOMPARE(int(m_fixture.cam->reg(0xAA00)), 1);
        QCOMPARE(int(m_fixture.cam->reg(0x8000)), 748); // level 2, resolution 1, USB 2
        std::vector<std::uint8_t> buffer(m->frameBytes);
        FrameRecord record;
        record.buffer = buffer.data();
        QCOMPARE(m->ReadFrame(&record, 1536, 1024, nullptr, nullptr), 1);
        QCOMPARE(record.received, 1536u * 1024 + kEpidoteTrailer);
        // Both low flag bits must be set; a single one fails.
        QCOMPARE(record.info.flags & 0x3, 0x3u);
    }
};

QTEST_GUILESS_MAIN(TestEpidote)
#include "tst_epidote.moc"
