/*
 * Exercises the sensor family classes against a simulated USB camera: conversions, register
 * writes, fan and cooler control, polling loops and failed requests. A test typically takes a
 * device from opened(), calls a method, then reads the camera's registers back or picks requests
 * out of its log by code with matching(). The log grows until clearRequests(), so a count covers
 * everything since the last clear. Device fields such as m_sensorState are set directly to force a
 * state without the calls that would lead to it.
 */
#include "modelrecord.h"
#include "orvikcamlog.h"
#include "orvikcammodel.h"
#include "sensorfamilies.h"
#include "simrequests.h"
#include "simusb.h"
#include "winclock.h"

#include <QtTest>

using namespace orvikcam;
using Usb::OrvikcamSimCamera;

class TestSensorFamilies : public QObject
{
    Q_OBJECT

    SimCameraPlug m_fixture;
    // A reference, so it follows the fixture's pointer when init() runs again. It must stay
    // declared after m_fixture, which is initialised first.
    std::shared_ptr<OrvikcamSimCamera> &m_cam = m_fixture.cam;
    // Devices are given the address of this record, so it has to outlive them.
    ModelRecord m_record {};

    template <typename T>
    std::unique_ptr<T> opened()
    {
        // The camera's log is empty when this returns; the fan and bridge tests count requests
        // without clearing first and rely on that.
        return openedOn(*m_cam, std::make_unique<T>(nullptr, 0x80000, 1, &m_record, nullptr, u"0-3723", 4, 0));
    }

private slots:
    void initTestCase() { SimCameraPlug::initTestCase(); }
    // QtTest runs init() and cleanup() around every test function and, with a data table, around
    // each row.
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    void temperatureFromRaw_data()
    {
        QTest::addColumn<int>("raw");
        QTest::addColumn<int>("tenths");
        QTest::newRow("810") << 810 << 0;
        QTest::newRow("0") << 0 << 2463;
        // The result falls as raw rises: 190 counts above the zero point at 810 give -57.6
        // degrees.
        QTest::newRow("1000 below zero") << 1000 << -576;
    }
    void temperatureFromRaw()
    {
        QFETCH(int, raw);
        QFETCH(int, tenths);
        QCOMPARE(int(SensorTemperatureFromRaw(uint16_t(raw))), tenths);
        // Through the registers: low byte from r3, high byte from r4.
        auto d = opened<CSonyCmos>();
        QVERIFY(d);
        // The 0xAB in the upper half must be ignored. Raw 810 is 0x032A, so r3 holds 0xAB2A and r4
        // holds 0x03, and the result must still be that of 810.
        m_cam->setReg(0x3100, uint16_t(0xAB00 | (raw & 0xFF)));
        m_cam->setReg(0x3200, uint16_t(raw >> 8));
        // Starts at a value that no row expects, so a call that leaves it untouched fails the
        // comparison, also in the row expecting 0.
        int16_t t = 1;
        // The first four entries are two register and value pairs written by the call, checked
        // below; the last two are the registers holding the low and high byte.
        QCOMPARE(d->ReadSensorTemperature(&t, {0x3000, 1, 0x3001, 2, 0x3100, 0x3200}), S_OK);
        QCOMPARE(int(t), tenths);
        QCOMPARE(m_cam->reg(0x3000), uint16_t(1));
        QCOMPARE(m_cam->reg(0x3001), uint16_t(2));
    }

    void sonyCcdCooling()
    {
        auto d = opened<CSonyCcd>();
        QVERIFY(d);
        QCOMPARE(d->SetTecTarget(-50), S_OK);
        // A negative target is stored as 16-bit two's complement with the upper word zero: 65536 -
        // 50 = 0xFFCE, not 0xFFFFFFCE.
        QCOMPARE(m_cam->reg32(0x2600), 0xFFCEu);
        QCOMPARE(d->SetTecTarget(120), S_OK);
        QCOMPARE(m_cam->reg32(0x2600), 120u);
        // Switching on also sets 0xA000 to 48; the on/off state itself is in 0x2700.
        QCOMPARE(d->SetTec(true), S_OK);
        QCOMPARE(m_cam->reg32(0xA000), 48u);
        QCOMPARE(m_cam->reg32(0x2700), 1u);
        QCOMPARE(d->SetTec(false), S_OK);
        QCOMPARE(m_cam->reg32(0x2700), 0u);
        // 32-bit writes: high word by 0x0D, low by 0x0E, same register.
        m_cam->clearRequests();
        QCOMPARE(d->Write32(0x1234, 0xAABBCCDD), S_OK);
        const auto reqs = m_cam->requests();
        QCOMPARE(reqs.size(), size_t(2));
        QCOMPARE(reqs[0].code, uint8_t(0x0D));
        QCOMPARE(reqs[0].value, uint16_t(0xAABB));
        QCOMPARE(reqs[1].code, uint8_t(0x0E));
        QCOMPARE(reqs[1].value, uint16_t(0xCCDD));
        // Reading back must join the two halves in the same order in which they were written.
        uint32_t v = 0;
        QCOMPARE(d->Read32(0x1234, &v), S_OK);
        QCOMPARE(v, 0xAABBCCDDu);
    }

    void sonyCcdFan_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("speed"); // -1: fan off
        QTest::newRow("off") << 0 << -1;
        QTest::newRow("1") << 1 << 20;
        QTest::newRow("2") << 2 << 30;
        QTest::newRow("3") << 3 << 35;
        QTest::newRow("5") << 5 << 100;
    }
    void sonyCcdFan()
    {
        QFETCH(int, level);
        QFETCH(int, speed);
        auto d = opened<CSonyCcd>();
        QVERIFY(d);
        QCOMPARE(d->SetFan(uint32_t(level)), S_OK);
        std::vector<uint16_t> regs;
        // A 32-bit write ends with one 0x0E request for its low word, so filtering on that code
        // lists each register once, in the order written.
        for (const auto &r : matching(m_cam->requests(), 0x0E))
            regs.push_back(r.index);
        // Level 0 takes a different path with its own two registers and sets no speed, so the
        // speed checks below do not apply.
        if (speed < 0) {
            QCOMPARE(regs, (std::vector<uint16_t> {0xE000, 0xF000}));
            return;
        }
        QCOMPARE(regs, (std::vector<uint16_t> {0xB000, 0x2400, 0x2300}));
        QCOMPARE(m_cam->reg32(0x2400), 1000u);
        QCOMPARE(int(m_cam->reg32(0x2300)), speed);
    }

    void failedReads()
    {
        auto ccd = opened<CSonyCcd>();
        QVERIFY(ccd);
        m_cam->setReg32(0x6000, 0xFFCE);
        QCOMPARE(ccd->ReadCcdTemperature(), 0.0); // the two priming writes clear it
        m_cam->failRequests(1, 121);
        // A failed read gives all bits set, which is -1 in a signed result. The cast lets it be
        // compared as a bit pattern.
        QCOMPARE(uint32_t(ccd->GetTecVoltage()), 0xFFFFFFFFu);
        m_cam->clearRequests();
        m_cam->failRequests(4, 121);
        // A failure is told apart from a genuine 0.0 by the value -2732.0.
        QCOMPARE(ccd->ReadCcdTemperature(), -2732.0);
        // A count of 0 cancels failures still pending, so that the version reads below get
        // through.
        m_cam->failRequests(0, 121);
        // This register content is answered with E_NOTIMPL; for 0x00000642 the low 16 bits are the
        // version.
        m_cam->setReg32(0xFFF0, 0x99999999);
        uint16_t fpga = 0;
        QCOMPARE(ccd->GetFpgaVersion(&fpga), E_NOTIMPL);
        m_cam->setReg32(0xFFF0, 0x00000642);
        QCOMPARE(ccd->GetFpgaVersion(&fpga), S_OK);
        QCOMPARE(fpga, uint16_t(0x0642));
        // The device goes before its camera is unplugged. Running cleanup() and init() by hand
        // then gives the CMOS half a fresh start, and m_cam refers to the newly plugged camera.
        ccd.reset();
        cleanup();
        init();
        auto cmos = opened<CSonyCmos>();
        QVERIFY(cmos);
        m_cam->setReg(0x4600, 0x0123);
        // State 0: the register is primed (two writes of 0) before the read.
        QCOMPARE(cmos->GetTecVoltage(), 0);
        QCOMPARE(matching(m_cam->requests(), 0x0B).size(), size_t(2));
        // In state 1 the priming writes are left out and the register content comes through. It
        // has to be set again because the priming above zeroed it.
        cmos->m_sensorState = 1;
        m_cam->setReg(0x4600, 0x0123);
        m_cam->clearRequests();
        QCOMPARE(cmos->GetTecVoltage(), 0x0123);
        QVERIFY(matching(m_cam->requests(), 0x0B).empty());
        m_cam->failRequests(1, 121);
        QCOMPARE(uint32_t(cmos->GetTecVoltage()), 0xFFFFFFFFu);
    }

    void sonyCmosFanOff()
    {
        auto d = opened<CSonyCmos>();
        QVERIFY(d);
        // Starts from a state other than 0 so that the reset done by SetFan(0) can be seen.
        d->m_sensorState = 3;
        QCOMPARE(d->SetFan(0), S_OK);
        std::vector<uint16_t> regs;
        for (const auto &r : matching(m_cam->requests(), 0x0B))
            regs.push_back(r.index);
        // Compared with the CCD fan, turning off has one more write, and 0x2700 must come first.
        QCOMPARE(regs, (std::vector<uint16_t> {0x2700, 0xE000, 0xF000}));
        QCOMPARE(d->m_sensorState, uint8_t(0));
        m_cam->clearRequests();
        QCOMPARE(d->SetFan(2), S_OK);
        QCOMPARE(matching(m_cam->requests(), 0x0B).front().index, uint16_t(0xB000));
    }

    void ccdForms_data()
    {
        QTest::addColumn<bool>("fiveBytes");
        QTest::newRow("two words") << false;
        QTest::newRow("five bytes") << true;
    }
    void ccdForms()
    {
        QFETCH(bool, fiveBytes);
        auto d = opened<CCcd>();
        QVERIFY(d);
        // Selects the wire form directly; both forms go out as a single 0x08 request.
        d->m_fiveByteForm = fiveBytes;
        const uint16_t reg = 0xABC;
        // Uses the full 28 bits, with differing hex digits so that a misplaced nibble shows.
        const uint32_t value = 0x0FEDCBA9;
        QCOMPARE(d->WriteCcdReg(reg, value), S_OK);
        const auto r = matching(m_cam->requests(), 0x08);
        QCOMPARE(r.size(), size_t(1));
        // Only the low byte of the mask is applied to the payload, the same one for all five
        // bytes.
        const uint16_t mask = d->Mask();
        if (fiveBytes) {
            QCOMPARE(r[0].data.size(), size_t(5));
            std::vector<uint8_t> plain;
            for (uint8_t b : r[0].data)
                plain.push_back(uint8_t(b ^ uint8_t(mask)));
            // 12-bit register, 28-bit value.
            const uint32_t gotReg = plain[0] | (plain[1] & 0x0F) << 8;
            // For these inputs the unmasked bytes are BC 9A BA DC FE. The second byte is shared:
            // its low nibble A ends the register number and its high nibble 9 begins the value.
            const uint32_t gotValue = plain[1] >> 4 | plain[2] << 4 | plain[3] << 12 | uint32_t(plain[4]) << 20;
            QCOMPARE(gotReg, uint32_t(reg));
            QCOMPARE(gotValue, value);
        } else {
            // This form has room for 8 register bits and 24 value bits. Here value is 0xEDCB and
            // index is 0xBCA9, so the top digit of 0xABC and the F of 0x0FEDCBA9 are dropped.
            QCOMPARE(r[0].value, uint16_t(value >> 8));
            QCOMPARE(r[0].index, uint16_t(reg * 256 + (value & 0xFF)));
        }
        // The CCD table keeps 0x0D in the clear.
        m_cam->clearRequests();
        // Register and value pairs; the count passed is in words, not pairs. The 0xFFFF pair sends
        // no 0x0D request, which leaves two writes.
        const uint16_t t[] = {0x0012, 0x3456, 0xFFFF, 1, 0x0013, 0x0001};
        QCOMPARE(d->WriteCcdTable(t, 6), S_OK);
        const auto w = matching(m_cam->requests(), 0x0D);
        QCOMPARE(w.size(), size_t(2));
        QCOMPARE(w[0].wireIndex, uint16_t(0x0012));
        QCOMPARE(w[0].wireValue, uint16_t(0x3456));
    }

    void bridge2630()
    {
        m_cam->setCheck2630(true);
        auto d = opened<C2630>();
        QVERIFY(d);
        // Steps 0 and 1 return 1, a success code other than S_OK, and send nothing.
        QCOMPARE(d->bLegacyInit(1), HRESULT(1));
        QCOMPARE(d->bLegacyInit(0), HRESULT(1));
        QVERIFY(m_cam->requests().empty());
        QCOMPARE(d->bLegacyInit(3), S_OK);
        QCOMPARE(m_cam->requests().size(), size_t(1));
        // Step 4 waits for the bulk stop: the first answer of 1 ends the polls.
        m_cam->clearRequests();
        QCOMPARE(d->bLegacyInit(4), S_OK);
        QCOMPARE(matching(m_cam->requests(), 0x37).size(), size_t(1));
        // The camera now never reports the stop, so bLegacyFini() sends its one 0x17 and gives up
        // after 100 polls instead of hanging.
        m_cam->setBulkStop(0);
        m_cam->clearRequests();
        d->bLegacyFini();
        QCOMPARE(matching(m_cam->requests(), 0x17).size(), size_t(1));
        QCOMPARE(matching(m_cam->requests(), 0x37).size(), size_t(100));
        m_cam->clearRequests();
        const uint16_t t[] = {0x3012, 0x0100, 0xFFFF, 2, 0x3014, 0x0071};
        QCOMPARE(d->bWrite2630(t, 6), S_OK);
        // The two arguments travel unmasked as value and index of one 0x11 request.
        QCOMPARE(d->Set2630Format(3, 4), S_OK);
        const auto w = matching(m_cam->requests(), 0x51);
        QCOMPARE(w.size(), size_t(2));
        QCOMPARE(w[1].wireIndex, uint16_t(0x3014));
        QCOMPARE(w[1].wireValue, uint16_t(0x0071));
        const auto f = matching(m_cam->requests(), 0x11);
        QCOMPARE(f.size(), size_t(1));
        QCOMPARE(f[0].wireValue, uint16_t(3));
        QCOMPARE(f[0].wireIndex, uint16_t(4));
        m_cam->failRequests(1, 121);
        // A failed request reads as not stopped, so a polling caller goes on polling.
        QCOMPARE(d->bIsBulkStop(), uint8_t(0));
    }

    void cmosWrites()
    {
        auto d = opened<CCmos>();
        QVERIFY(d);
        QCOMPARE(d->ReadRequestCode(), uint8_t(0x0A));
        const uint16_t t[] = {0x0200, 1, 0x0300, 2};
        QCOMPARE(d->CmosWriteRegTable(t, 4), S_OK);
        QCOMPARE(m_cam->reg(0x0200), uint16_t(1));
        QCOMPARE(m_cam->reg(0x0300), uint16_t(2));
        m_cam->failRequests(1, 121);
        QVERIFY(d->CmosWriteRegTable(t, 4) < 0);
        // The log was not cleared: two writes from the first run plus the failed one make three,
        // and the pair for 0x0300 was not sent again.
        QCOMPARE(matching(m_cam->requests(), 0x0B).size(), size_t(3)); // the table stopped at the failure
    }

    void check2630_data()
    {
        QTest::addColumn<bool>("bridgeCamera");
        QTest::addColumn<int>("auth"); // OrvikcamSimCamera::AuthMode
        QTest::addColumn<HRESULT>("hr");
        QTest::newRow("2630 camera") << true << int(OrvikcamSimCamera::AuthMode::Answer) << S_OK;
        // A wrong answer has its own error code, while no answer and a camera without the bridge
        // both end as access denied.
        QTest::newRow("wrong answer") << true << int(OrvikcamSimCamera::AuthMode::Wrong) << HRESULT(0x80070017);
        QTest::newRow("silent camera") << true << int(OrvikcamSimCamera::AuthMode::Silent) << E_ACCESSDENIED;
        QTest::newRow("plain camera") << false << int(OrvikcamSimCamera::AuthMode::Answer) << E_ACCESSDENIED;
    }
    void check2630()
    {
        QFETCH(bool, bridgeCamera);
        QFETCH(int, auth);
        QFETCH(HRESULT, hr);
        m_cam->setCheck2630(bridgeCamera);
        m_cam->setAuthMode(OrvikcamSimCamera::AuthMode(auth));
        // Built here rather than by opened() because the open itself is under test.
        C2630 d(nullptr, 0x80000, 1, &m_record, nullptr, u"0-3723", 4, 1);
        const int64_t started = Win::Clock::nowMs();
        QCOMPARE(d.bOpenUSB(true, true), hr);
        const auto reqs = m_cam->requests();
        for (const auto &r : reqs) {
            if (r.code == 0x16)
                QCOMPARE(r.length, size_t(4));
            // Within 0xA0 to 0xA7 the codes 0xA1, 0xA4 and 0xA6 must not be sent.
            if (r.code >= 0xA0 && r.code <= 0xA7)
                QVERIFY(r.code != 0xA1 && r.code != 0xA4 && r.code != 0xA6);
        }
        // Access is denied only after trying for at least two seconds; a wrong answer carries no
        // such minimum here.
        if (hr == E_ACCESSDENIED)
            QVERIFY(reqs.back().atMs - started >= 2000);
    }

    void sonyI2cPoll_data()
    {
        QTest::addColumn<int>("readyAfter");
        QTest::addColumn<int>("status");
        QTest::addColumn<HRESULT>("hr");
        QTest::newRow("ready at once") << 0 << 8 << S_OK;
        QTest::newRow("ready after 3 polls") << 3 << 8 << S_OK;
        QTest::newRow("0x39 with a failing status is taken") << 1 << 5 << S_OK;
        // -1 makes the sensor never become ready.
        QTest::newRow("silent sensor") << -1 << 8 << E_GEN_FAILURE;
    }
    void sonyI2cPoll()
    {
        QFETCH(int, readyAfter);
        QFETCH(int, status);
        QFETCH(HRESULT, hr);
        auto d = opened<CSonyCmos>();
        QVERIFY(d);
        m_cam->setSensorI2c(readyAfter, uint8_t(status));
        const int64_t started = Win::Clock::nowMs();
        QCOMPARE(d->bReadSonyI2C(), hr);
        const auto polls = matching(m_cam->requests(), 0x27);
        QVERIFY(!polls.empty());
        QCOMPARE(polls[0].wireIndex, uint16_t(0x3010));
        // Successive polls keep at least 30 ms between them.
        for (size_t i = 1; i < polls.size(); ++i)
            QVERIFY(polls[i].atMs - polls[i - 1].atMs >= 30);
        // Ready after 3 polls means a fourth one sees the answer, hence readyAfter + 1. A silent
        // sensor is polled until 2000 ms have passed.
        if (hr == S_OK)
            QCOMPARE(int(polls.size()), readyAfter + 1);
        else
            QVERIFY(polls.back().atMs - started >= 2000);
    }
};

// The .moc include has to follow, since the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSensorFamilies)
#include "tst_sensorfamilies.moc"
