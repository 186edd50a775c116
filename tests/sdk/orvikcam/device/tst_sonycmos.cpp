/*
 * Checks the table of Sony CMOS models and the CSonyCmosModel class that is driven by it. The free
 * functions for trailers, tick rates and timeouts are called with plain numbers; the device
 * methods run against a simulated USB camera whose registers are set before the call and whose
 * request log is read after it. FPGA versions are the main switch between behaviours, so the rows
 * sit on either side of the version limits. Tests of the opening sequence build the object
 * themselves and call EnsureOpen(), while the others take a device from opened().
 */
#include "modelrecord.h"
#include "orvikcamlog.h"
#include "orvikcammodel.h"
#include "simrequests.h"
#include "simusb.h"
#include "sonycmos.h"
#include "winclock.h"

#include <QtTest>

#include <cstring>

using namespace orvikcam;
using Usb::OrvikcamSimCamera;

class TestSonyCmos : public QObject
{
    Q_OBJECT

    SimCameraPlug m_fixture;
    // Refers to the fixture's own pointer, so m_fixture has to be declared first.
    std::shared_ptr<OrvikcamSimCamera> &m_cam = m_fixture.cam;
    ModelRecord m_record {};

    std::unique_ptr<CSonyCmosModel> opened(const char *name)
    {
        // The loop variable is a reference, so the device is built from the table's own entry. An
        // unknown name gives a null pointer, which the callers catch with QVERIFY.
        for (const SonyCmosConstants &c : kSonyCmosModels)
            if (std::strcmp(c.name, name) == 0)
                return openedOn(*m_cam,
                                std::make_unique<CSonyCmosModel>(c, nullptr, &m_record, nullptr, u"0-3723"));
        return nullptr;
    }

private slots:
    void initTestCase() { SimCameraPlug::initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    void constantsAgree()
    {
        for (const SonyCmosConstants &c : kSonyCmosModels) {
            // The listed frame-buffer size follows from the largest resolution.
            QCOMPARE(c.eSize, SonyCmosFrameBufferSize(c));
            // Addresses are compared, not contents: both product ids must lead back to this very
            // entry, so an id listed for two models would fail for one of them.
            QCOMPARE(FindSonyCmos(c.usb3Pid), &c);
            QCOMPARE(FindSonyCmos(c.usb2Pid), &c);
            QVERIFY(c.expoMin <= c.expoDefault && c.expoDefault <= c.expoMax);
            QVERIFY(c.triggerExpo <= c.expoMax);
            // CIslay is the one model without the camera ISP.
            QCOMPARE(c.cameraIsp, std::strcmp(c.name, "CIslay") != 0);
        }
        // An id outside the table gives null, not a default model.
        QCOMPARE(FindSonyCmos(0x1234), nullptr);
    }

    void trailers_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("fpga");
        QTest::addColumn<int>("trailer");
        QTest::addColumn<double>("tickRate");
        QTest::newRow("Islay") << "CIslay" << 0x600 << 4 << 0.0;
        QTest::newRow("Tiree has no timed trailer") << "CTiree" << 0x300 << 52 << 0.0;
        // The three CJura rows bracket the versions with the 60-byte trailer: 0x1FF is just too
        // low, 0x200 is the first, and 0x1000 is too high again. The tick rate is reported even
        // where the trailer has no time.
        QTest::newRow("Jura below range") << "CJura" << 0x1FF << 52 << 91.201;
        QTest::newRow("Jura in range") << "CJura" << 0x200 << 60 << 91.201;
        QTest::newRow("Jura above range") << "CJura" << 0x1000 << 52 << 91.201;
        QTest::newRow("Kerrera 0x200") << "CKerrera" << 0x200 << 52 << 85.092;
        // CKerrera starts one version later than CJura, at 0x201.
        QTest::newRow("Kerrera 0x201") << "CKerrera" << 0x201 << 60 << 85.092;
        QTest::newRow("Whimbrel 0x4FF") << "CWhimbrel" << 0x4FF << 60 << 84.001;
        // From 0x500 the trailer stays at 60 bytes but the tick rate changes, so a time computed
        // with the older rate would be wrong.
        QTest::newRow("Whimbrel 0x500") << "CWhimbrel" << 0x500 << 60 << 98.18;
    }
    void trailers()
    {
        QFETCH(QString, model);
        QFETCH(int, fpga);
        QFETCH(int, trailer);
        QFETCH(double, tickRate);
        const SonyCmosConstants *c = nullptr;
        for (const SonyCmosConstants &m : kSonyCmosModels)
            if (model == m.name)
                c = &m;
        QVERIFY(c);
        QCOMPARE(int(SonyCmosTrailer(*c, uint16_t(fpga))), trailer);
        // The 60-byte trailer is the timed one; 4 and 52 bytes are not.
        QCOMPARE(SonyCmosTimedTrailer(*c, uint16_t(fpga)), trailer == 60);
        QCOMPARE(SonyCmosTickRate(*c, uint16_t(fpga)), tickRate);
    }

    void sharpening_data()
    {
        QTest::addColumn<int>("fpga");
        QTest::addColumn<bool>("has");
        QTest::addColumn<int>("strength");
        QTest::addColumn<int>("level");
        QTest::newRow("0x5FF, strength 2") << 0x5FF << false << 2 << 0;
        QTest::newRow("0x600, strength 300") << 0x600 << true << 300 << 100;
        // 0x10000 + 30 keeps only 30 in its low 16 bits and gives level 10. All three rows fit a
        // third of the strength, rounded down: 2 gives 0 and 300 gives 100.
        QTest::newRow("strength taken as 16 bits") << 0x600 << true << 0x10000 + 30 << 10;
    }
    void sharpening()
    {
        QFETCH(int, fpga);
        QFETCH(bool, has);
        QFETCH(int, strength);
        QFETCH(int, level);
        auto d = opened("CColonsay");
        QVERIFY(d);
        // Set after opening, so this value decides and not what the open may have stored.
        d->m_fpgaVersion = uint16_t(fpga);
        QCOMPARE(d->HasSharpening(), has);
        // The setter does not depend on HasSharpening(): the 0x5FF row also expects S_OK and both
        // writes.
        QCOMPARE(d->SetSharpening(strength, 0, 0), S_OK);
        const auto w = matching(m_cam->requests(), 0x0B);
        QCOMPARE(w.size(), size_t(2));
        QCOMPARE(w[0].index, uint16_t(0xBC00));
        QCOMPARE(w[1].index, uint16_t(0xBD00));
        QCOMPARE(int(w[0].value), level);
        QCOMPARE(int(w[1].value), level);
        // For CIslay even a version above 0x600 does not bring sharpening. The object needs no
        // open for this question.
        auto islay = std::make_unique<CSonyCmosModel>(kSonyCmosModels[0], nullptr, &m_record, nullptr, u"0-3723");
        islay->m_fpgaVersion = 0x700;
        QVERIFY(!islay->HasSharpening());
    }

    void bridgeTemperature_data()
    {
        QTest::addColumn<int>("raw");
        QTest::addColumn<int>("tenths");
        QTest::newRow("raw 0") << 0 << 2463;
        QTest::newRow("raw 810") << 810 << 0;
    }
    void bridgeTemperature()
    {
        QFETCH(int, raw);
        QFETCH(int, tenths);
        auto d = opened("CJura");
        QVERIFY(d);
        // Only the low byte counts here, so 0x55 is put above it. Raw 810 is 0x032A: 0x552A goes
        // into 0x121E and 0x03 into 0x121F.
        m_cam->setReg(0x121E, uint16_t(0x5500 | (raw & 0xFF)));
        m_cam->setReg(0x121F, uint16_t(raw >> 8));
        // Neither row expects -1, so an output that was not written is noticed.
        int16_t t = -1;
        QCOMPARE(d->GetTemperature(&t), S_OK);
        QCOMPARE(int(t), tenths);
        // A reading is accompanied by two writes that differ in the lowest bit, first set and then
        // cleared.
        const auto w = matching(m_cam->requests(), 0x0B);
        QCOMPARE(w.size(), size_t(2));
        QCOMPARE(w[0].index, uint16_t(0x1002));
        QCOMPARE(w[0].value, uint16_t(0x1D01));
        QCOMPARE(w[1].value, uint16_t(0x1D00));
        // One failed request is enough to make the whole reading fail.
        m_cam->failRequests(1, 121);
        QVERIFY(d->GetTemperature(&t) < 0);
    }

    void fpgaVersionForms()
    {
        m_cam->setReg(0xFEFF, 0x0642);
        auto reading = opened("CIslay");
        QVERIFY(reading);
        // Differs from the register on purpose: CIslay must ask the camera and return 0x0642, not
        // this stored value.
        reading->m_fpgaVersion = 0x0111;
        uint16_t v = 0;
        QCOMPARE(reading->GetFpgaVersion(&v), S_OK);
        QCOMPARE(v, uint16_t(0x0642));
        reading.reset();
        auto stored = opened("CJura");
        QVERIFY(stored);
        stored->m_fpgaVersion = 0x0111;
        // CJura answers from the stored field; the cleared log proves that no request goes out.
        m_cam->clearRequests();
        QCOMPARE(stored->GetFpgaVersion(&v), S_OK);
        QCOMPARE(v, uint16_t(0x0111));
        QVERIFY(m_cam->requests().empty());
    }

    void streamingGate()
    {
        auto d = opened("CKerrera");
        QVERIFY(d);
        // Opening writes 0, waits the given 10 ms and then writes 0xFFFF; closing writes 0. That
        // makes three writes for the two calls.
        QCOMPARE(d->OpenGate(10), S_OK);
        QCOMPARE(d->CloseGate(), S_OK);
        const auto w = matching(m_cam->requests(), 0x0B);
        QCOMPARE(w.size(), size_t(3));
        QCOMPARE(w[0].value, uint16_t(0));
        QCOMPARE(w[1].value, uint16_t(0xFFFF));
        QVERIFY(w[1].atMs - w[0].atMs >= 10);
        QCOMPARE(w[2].value, uint16_t(0));
        QCOMPARE(d->m_lineLength, 2320u);
    }

    void readyOpen_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("signature");
        QTest::addColumn<bool>("update");
        QTest::addColumn<HRESULT>("hr");
        QTest::addColumn<int>("fpga"); // -1: not read
        QTest::newRow("first signature") << "CJura" << 0x264A << false << S_OK << 0x0642;
        QTest::newRow("second signature") << "CJura" << 0x264B << false << S_OK << 0x0642;
        // This model opens without reading the version, so m_fpgaVersion stays 0 although the
        // register holds 0x0642.
        QTest::newRow("no FPGA read at open") << "CTiree" << 0x250A << false << S_OK << -1;
        QTest::newRow("no signature") << "CJura" << 0x1234 << false << E_GEN_FAILURE << -1;
        // Signature 0 would not be accepted otherwise. One signature read still goes out, but its
        // result does not hold up the open.
        QTest::newRow("firmware update skips the wait") << "CJura" << 0 << true << S_OK << 0x0642;
    }
    void readyOpen()
    {
        QFETCH(QString, model);
        QFETCH(int, signature);
        QFETCH(bool, update);
        QFETCH(HRESULT, hr);
        QFETCH(int, fpga);
        const SonyCmosConstants *c = nullptr;
        for (const SonyCmosConstants &m : kSonyCmosModels)
            if (model == m.name)
                c = &m;
        QVERIFY(c);
        // Both registers must be filled before EnsureOpen(), which reads them.
        m_cam->setReg(0xFFFF, uint16_t(signature));
        m_cam->setReg(0xFEFF, 0x0642);
        CSonyCmosModel d(*c, nullptr, &m_record, nullptr, u"0-3723");
        const int64_t started = Win::Clock::nowMs();
        QCOMPARE(d.EnsureOpen(update), hr);
        // The result is kept in the object, for failures as well.
        QCOMPARE(d.m_hrOpen, hr);
        const auto polls = matching(m_cam->requests(), 0x0A);
        std::vector<int64_t> at;
        // Other registers are read during the open too, so only the signature register counts as a
        // poll.
        for (const auto &r : polls)
            if (r.index == 0xFFFF)
                at.push_back(r.atMs);
        QVERIFY(!at.empty());
        const size_t reads = at.size() / 2; // a register read goes out twice
        if (hr == S_OK) {
            QCOMPARE(reads, size_t(1));
            // The level found when the camera has not been given another one; ispLevelFromTheOpen
            // covers a different value.
            QCOMPARE(int(d.m_ispLevel), 40);
            if (fpga >= 0)
                QCOMPARE(int(d.m_fpgaVersion), fpga);
            else
                QCOMPARE(int(d.m_fpgaVersion), 0);
        } else {
            // Polled until 2000 ms have passed; on a loaded machine a poll can
            // take longer than its 100 ms of the fast test clock, so fewer go out.
            QVERIFY(at.back() - started >= 1900);
            // 2000 ms at 100 ms a poll is about 20 reads; 22 leaves a little slack.
            QVERIFY2(reads >= 2 && reads <= 22, QByteArray::number(qulonglong(reads)));
        }
        // Later calls return the stored result and send nothing.
        m_cam->clearRequests();
        // A failed open is not tried again on the same object.
        QCOMPARE(d.EnsureOpen(update), hr);
        QVERIFY(m_cam->requests().empty());
    }

    void legacyOpen()
    {
        CSonyCmosModel d(kSonyCmosModels[0], nullptr, &m_record, nullptr, u"0-3723");
        QCOMPARE(d.EnsureOpen(false), S_OK);
        const auto init = matching(m_cam->requests(), 0x01);
        QVERIFY(!init.empty());
        // The opening sequence of this model ends with request 0x01 carrying value 0 and index
        // 0x000F.
        QCOMPARE(init.back().value, uint16_t(0));
        QCOMPARE(init.back().index, uint16_t(0x000F));
        // This model opens without consulting the signature register at all.
        for (const auto &r : matching(m_cam->requests(), 0x0A))
            QVERIFY(r.index != 0xFFFF);
    }

    void timedTrailer_data()
    {
        QTest::addColumn<qulonglong>("ticks");
        QTest::addColumn<uint>("sequence");
        QTest::addColumn<double>("rate");
        QTest::addColumn<qulonglong>("us");
        QTest::newRow("tick 0") << 0ull << 7u << 91.201 << 0ull;
        // The rate is in ticks per microsecond: 91201 / 91.201 = 1000.
        QTest::newRow("one ms") << 91201ull << 0xA1B2C3D4u << 91.201 << 1000ull;
        // The tick count needs more than 32 bits and more than a double holds exactly, so the
        // expected time is formed by the same division in double.
        QTest::newRow("64-bit ticks") << 0x0123456789ABCDEFull << 1u << 98.18
                                      << qulonglong(double(0x0123456789ABCDEFull) / 98.18);
    }
    void timedTrailer()
    {
        QFETCH(qulonglong, ticks);
        QFETCH(uint, sequence);
        QFETCH(double, rate);
        QFETCH(qulonglong, us);
        // The 0xEE filler makes a read from the wrong offset visible.
        std::vector<uint8_t> frame(100, 0xEE);
        // The last 12 bytes of the frame are, lowest byte first, 8 bytes of ticks at 88 and 4
        // bytes of sequence at 96.
        for (int i = 0; i < 8; ++i)
            frame[88 + i] = uint8_t(ticks >> (8 * i));
        for (int i = 0; i < 4; ++i)
            frame[96 + i] = uint8_t(sequence >> (8 * i));
        FrameStamp st;
        QVERIFY(ParseTimedTrailer(frame.data(), uint32_t(frame.size()), rate, &st));
        QCOMPARE(st.sequence, uint32_t(sequence));
        QCOMPARE(qulonglong(st.timestampUs), us);
        // One byte short of those 12, the parser must refuse instead of reading before the buffer.
        QVERIFY(!ParseTimedTrailer(frame.data(), 11, rate, &st));
    }

    void readTimeout()
    {
        // With true the wait has no limit, whatever the exposure.
        QCOMPARE(FrameReadTimeoutMs(true, 15000000), 0xFFFFFFFFu);
        // The exposure is in microseconds and the result in milliseconds. Both rows fit the
        // exposure plus 3000: 15000 + 3000 and 2000 + 3000.
        QCOMPARE(FrameReadTimeoutMs(false, 15000000), 18000u);
        QCOMPARE(FrameReadTimeoutMs(false, 2000000), 5000u);
    }

    void readFrame()
    {
        m_cam->setFrame(64, 32, 1);
        // The simulated block size has to match the bulk size of the model that reads.
        m_cam->setBlockSize(kSonyCmosModels[0].bulkSize);
        auto d = opened("CIslay");
        QVERIFY(d);
        // 2048 image bytes plus the 4-byte trailer. The size passed to ReadFrame() counts the
        // image only, so the buffer must have the extra room.
        std::vector<uint8_t> frame(64 * 32 + 4);
        // Starts as true so that the call has to clear it.
        bool timed = true;
        QCOMPARE(d->ReadFrame(frame.data(), 64 * 32, false, 2000000, nullptr, nullptr, &timed), 1);
        QVERIFY(frame == m_cam->expectedFrame(1));
        QVERIFY(!timed); // a 4-byte trailer carries no time
    }

    void ispLevelFromTheOpen()
    {
        // The signature this model waits for; without it the open would run into its timeout.
        m_cam->setReg(0xFFFF, 0x183A);
        m_cam->setIspLevel(51);
        CSonyCmosModel d(kSonyCmosModels[6], nullptr, &m_record, nullptr, u"0-3723");
        QCOMPARE(d.EnsureOpen(false), S_OK);
        QCOMPARE(int(d.m_ispLevel), 51);
        m_cam->clearRequests();
        // The path taken depends on the level stored by the open, so this also shows that the
        // stored 51 is really used.
        QCOMPARE(d.IspSetAERect(0, 0, 64, 32), S_OK); // above level 50: one bulk write
        QCOMPARE(matching(m_cam->requests(), 0xDA).size(), size_t(1));
        QVERIFY(matching(m_cam->requests(), 0x0B).empty());
    }
};

QTEST_GUILESS_MAIN(TestSonyCmos)
#include "tst_sonycmos.moc"
