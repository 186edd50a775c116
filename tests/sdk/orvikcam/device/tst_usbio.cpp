/*
 * Checks how CIoUsb turns IoControl() calls, made of a line, a type number and a value, into
 * register traffic on a simulated camera. Each test starts with a device freshly opened by the
 * fixture. Values to be read are scripted at 0xEA00 + n, and writes are collected from the
 * recorded requests at 0xEC00 + n. The CIoUsb object remembers the trigger source, the selectors,
 * the timing slots and the inverter bits between calls, so the order of calls within a test
 * matters.
 */
#include "simcamera_fixture.h"
#include "usb_io.h"

#include <QtTest>

using namespace orvikcam;
using Usb::OrvikcamSimCamera;
using Req = OrvikcamSimCamera::Request;

using RegPairs = std::vector<std::pair<int, int>>;
// The alias is needed because the macro takes one argument, and the comma inside std::pair would
// split it in two.
Q_DECLARE_METATYPE(RegPairs)

namespace {

// Register writes (0x0B) in order, descrambled.
RegPairs writes(const std::vector<Req> &all)
{
    // Keeps order and repeats, so a comparison with this list also fails on an extra, missing or
    // swapped write.
    RegPairs out;
    for (const Req &r : all)
        if (r.code == 0x0B)
            out.emplace_back(r.index, r.value);
    return out;
}

} // namespace

// QObject has to stay the first base for moc. The fixture is inherited privately and supplies
// m_cam and m_dev.
class TestUsbIo : public QObject, SimCameraFixture
{
    Q_OBJECT


private slots:
    void initTestCase() { prepareProcess(); }
    void init() { QVERIFY(plugAndOpen(3)); }
    void cleanup() { unplug(); }

    void ioControl_data()
    {
        // A row with out = -1 expects the output variable to stay untouched.
        QTest::addColumn<RegPairs>("scripted"); // read-only values 0xEA00 + n
        QTest::addColumn<int>("select");        // time-register select
        QTest::addColumn<int>("source");        // trigger source
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("hr");
        QTest::addColumn<int>("out");
        QTest::addColumn<RegPairs>("written");

        const RegPairs none;
        QTest::newRow("direction line 1 writes nothing") << none << 0 << 0 << 1 << 4 << 1 << int(S_FALSE) << -1 << none;
        QTest::newRow("direction line 2 keeps bit 1")
            << RegPairs{{0xEA04, 3}} << 0 << 0 << 2 << 4 << 1 << 0 << -1 << RegPairs{{0xEC04, 3}};
        QTest::newRow("direction line 3 keeps bit 0")
            << RegPairs{{0xEA04, 3}} << 0 << 0 << 3 << 4 << 0 << 0 << -1 << RegPairs{{0xEC04, 1}};
        // The value is multiplied by the clock of 50: 70000 x 50 = 3500000 = 0x3567E0, written
        // high word first. The pair that is not selected is set to 0.
        QTest::newRow("time pair, select set")
            << none << 1 << 0 << 0 << 36 << 70000 << 0 << -1
            << RegPairs{{0xEC20, 0x35}, {0xEC21, 0x67E0}, {0xEC1C, 0}, {0xEC1D, 0}};
        QTest::newRow("time pair, select clear")
            << none << 0 << 0 << 0 << 36 << 3 << 0 << -1
            << RegPairs{{0xEC20, 0}, {0xEC21, 0}, {0xEC1C, 0}, {0xEC1D, 150}};
        QTest::newRow("reg 37") << RegPairs{{0xEA37, 0xBEEF}} << 0 << 0 << 0 << 55 << 0 << 0 << 0xBEEF << none;
        // Reading divides by the clock and rounds: 125 / 50 = 2.5 gives 3. In the next row a high
        // word of 1 is 65536, and 65536 / 50 = 1310.72 gives 1311.
        QTest::newRow("timing source 0 rounds 2.5 up")
            << RegPairs{{0xEA11, 0}, {0xEA12, 125}} << 0 << 0 << 0 << 15 << 0 << 0 << 3 << none;
        QTest::newRow("timing source 5 high word")
            << RegPairs{{0xEA17, 1}, {0xEA18, 0}} << 0 << 5 << 0 << 15 << 0 << 0 << 1311 << none;
        QTest::newRow("timing source 6 reads nothing") << none << 0 << 6 << 0 << 15 << 0 << 0 << 0 << none;
        // All four slots are written although only the one for source 1 changes, to 2 x 50 = 100.
        QTest::newRow("source time, source 1")
            << none << 0 << 1 << 0 << 16 << 2 << 0 << -1
            << RegPairs{{0xEC11, 0}, {0xEC12, 0}, {0xEC13, 0}, {0xEC14, 100}, {0xEC15, 0}, {0xEC16, 0},
                        {0xEC17, 0}, {0xEC18, 0}};
        QTest::newRow("source time, no slot") << none << 0 << 7 << 0 << 16 << 2 << int(E_INVALIDARG) << -1 << none;
        QTest::newRow("inverter line 2 on, others as built") << none << 0 << 0 << 2 << 8 << 1 << 0 << -1
                                                            << RegPairs{{0xEC22, 5}};
        QTest::newRow("inverted output line 1") << RegPairs{{0xEA22, 1}} << 0 << 0 << 1 << 7 << 0 << 0 << 0 << none;
        QTest::newRow("capability line 3") << none << 0 << 0 << 3 << 1 << 0 << 0 << 3 << none;
        QTest::newRow("format line 2") << none << 0 << 0 << 2 << 5 << 0 << 0 << 2 << none;
        QTest::newRow("direction read line 3") << RegPairs{{0xEA04, 2}} << 0 << 0 << 3 << 3 << 0 << 0 << 1 << none;
        QTest::newRow("reg 03 refuses 0") << none << 0 << 0 << 0 << 18 << 0 << int(E_INVALIDARG) << -1 << none;
        QTest::newRow("reg 08 refuses 0") << none << 0 << 0 << 0 << 22 << 0 << int(E_INVALIDARG) << -1 << none;
        // Only the low three bits count: 0x1F becomes 7.
        QTest::newRow("reg 23 masked") << RegPairs{{0xEA23, 0x1F}} << 0 << 0 << 0 << 39 << 0 << 0 << 7 << none;
        QTest::newRow("pulse 27") << none << 0 << 0 << 0 << 24 << 0 << 0 << -1
                                  << RegPairs{{0xEC27, 0}, {0xEC27, 1}, {0xEC27, 0}};
        QTest::newRow("line param 0B line 3")
            << none << 0 << 0 << 3 << 12 << 9 << 0 << -1 << RegPairs{{0xEC0B, 0}, {0xEC0D, 0}, {0xEC0F, 9}};
        QTest::newRow("line param 19 line 4") << none << 0 << 0 << 4 << 32 << 9 << int(E_INVALIDARG) << -1 << none;
        QTest::newRow("reg 57 pair") << none << 0 << 0 << 0 << 46 << 0 << 0 << -1
                                     << RegPairs{{0xEC57, 0}, {0xEC59, 1}};
        QTest::newRow("reg 56 clears 04") << none << 0 << 0 << 0 << 42 << 7 << 0 << -1
                                          << RegPairs{{0xEC04, 0}, {0xEC56, 7}};
        QTest::newRow("source and write") << none << 0 << 0 << 0 << 14 << 3 << 0 << -1 << RegPairs{{0xEC01, 3}};
        for (int t : {2, 6, 23, 25, 28, 57, 1000})
            QTest::newRow(qPrintable(QString("type %1 not implemented").arg(t)))
                << none << 0 << 0 << 0 << t << 0 << int(E_NOTIMPL) << -1 << none;
    }
    void ioControl()
    {
        QFETCH(RegPairs, scripted);
        QFETCH(int, select);
        QFETCH(int, source);
        QFETCH(int, line);
        QFETCH(int, type);
        QFETCH(int, value);
        QFETCH(int, hr);
        QFETCH(int, out);
        QFETCH(RegPairs, written);
        for (auto &p : scripted)
            m_cam->setIoValue(uint16_t(p.first), uint16_t(p.second));
        CIoUsb io(m_dev.get(), 50.0, 1);
        io.m_timeSelect = uint8_t(select);
        // Set after construction because the object starts with source 5, and the timing types
        // pick their slot by source.
        io.SetTriggerSource(source);
        std::int32_t got = -1;
        QCOMPARE(int(io.IoControl(line, uint32_t(type), value, &got)), hr);
        QCOMPARE(int(got), out);
        // Nothing is cleared after the object is built, so the constructor and SetTriggerSource()
        // must not write registers either.
        QCOMPARE(writes(m_cam->requests()), written);
    }

    // Lines 1 to 3 together: one register of three bits.
    void invertersCombine()
    {
        // Built with the device alone, which also checks the defaults: source 5 and a clock of 50.
        CIoUsb io(m_dev.get());
        QCOMPARE(io.m_triggerSource, uint8_t(5));
        QCOMPARE(io.m_clock, 50.0);
        QCOMPARE(io.IoControl(1, 8, 0, nullptr), S_OK); // bit1 = 1
        QCOMPARE(io.IoControl(2, 8, 1, nullptr), S_OK); // bit2 = 0
        QCOMPARE(io.IoControl(3, 8, 0, nullptr), S_OK); // bit3 = 1
        // Binary 101: each call changes its own bit and keeps what the earlier calls set.
        QCOMPARE(m_cam->reg(0xEC22), uint16_t(5));
    }

    void selectorsPickTheSlot()
    {
        CIoUsb io(m_dev.get());
        QCOMPARE(io.IoControl(0, 20, 2, nullptr), S_OK); // first selector
        QCOMPARE(io.IoControl(0, 14, 3, nullptr), S_OK); // source 3
        QCOMPARE(io.IoControl(0, 16, 1, nullptr), S_OK);
        // The slot follows the source chosen just before: 1 x 50 goes into slot 3, whose low word
        // is 0xEC18.
        QCOMPARE(io.m_timing[3], 50u);
        QCOMPARE(m_cam->reg(0xEC18), uint16_t(50));
        m_cam->setIoValue(0xEA17, 0);
        m_cam->setIoValue(0xEA18, 74); // 1.48 -> 1
        std::int32_t v = 0;
        QCOMPARE(io.IoControl(0, 15, 0, &v), S_OK);
        QCOMPARE(v, 1);
        QCOMPARE(io.IoControl(0, 30, 9, nullptr), S_OK); // second selector picks nothing
        io.SetTriggerSource(4);
        // Drops the writes made so far, so the check below sees only what the refused call sent.
        m_cam->clearRequests();
        QCOMPARE(io.IoControl(0, 16, 1, nullptr), E_INVALIDARG);
        QVERIFY(writes(m_cam->requests()).empty());
    }

    void readsWithoutOutPointer()
    {
        CIoUsb io(m_dev.get());
        for (uint32_t t : {1u, 15u, 33u, 55u})
            QCOMPARE(io.IoControl(1, t, 0, nullptr), E_POINTER);
        // The pointer has to be checked before any register is read.
        QVERIFY(m_cam->requests().empty());
    }

    // Some reads hide a failed register read as 0, the others pass it on.
    void failedReads_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("tolerant");
        for (int t : {9, 13, 17, 19, 21, 29})
            QTest::newRow(qPrintable(QString("type %1").arg(t))) << t << true;
        for (int t : {11, 15, 35, 37, 41, 55})
            QTest::newRow(qPrintable(QString("type %1").arg(t))) << t << false;
    }
    void failedReads()
    {
        QFETCH(int, type);
        QFETCH(bool, tolerant);
        m_cam->setIoValue(0xEA02, 4);
        CIoUsb io(m_dev.get());
        // Several requests fail in a row, so a type that reads two registers, such as 15, cannot
        // succeed on its second one.
        m_cam->failRequests(4, 31);
        // Starts at -1, so a 0 afterwards proves that the call stored it.
        std::int32_t v = -1;
        const HRESULT hr = io.IoControl(0, uint32_t(type), 0, &v);
        if (tolerant) {
            QCOMPARE(hr, S_OK);
            QCOMPARE(v, 0);
        } else {
            QVERIFY(hr < 0);
        }
    }

    void uart()
    {
        CIoUsb io(m_dev.get());
        const uint8_t bytes[3] = {0x41, 0x42, 0x43};
        QCOMPARE(io.IoWriteUart(bytes, 3), 3);
        std::vector<Req> w;
        for (const Req &r : m_cam->requests())
            if (r.code == 0x0B)
                w.push_back(r);
        QCOMPARE(w.size(), size_t(3));
        for (size_t i = 0; i < 3; ++i) {
            QCOMPARE(w[i].index, uint16_t(0xEC58));
            QCOMPARE(w[i].value, uint16_t(bytes[i]));
            // Each byte is a register write of its own, at least 1 ms after the one before.
            if (i)
                QVERIFY(w[i].atMs - w[i - 1].atMs >= 1);
        }
        uint8_t in[2] = {};
        QCOMPARE(io.IoReadUart(in, 2), 2);
        QCOMPARE(in[0], uint8_t(0x41));
        QCOMPARE(in[1], uint8_t(0x42));
        // A read into a single byte is refused as an invalid argument, while two bytes are
        // accepted.
        QCOMPARE(io.IoReadUart(in, 1), int(E_INVALIDARG));
        QVERIFY(!io.HasIoExtension());
        m_cam->failRequests(1, 31);
        // A failed write has to come back as a negative code and not as a count of bytes.
        QVERIFY(io.IoWriteUart(bytes, 3) < 0);
    }
};

QTEST_GUILESS_MAIN(TestUsbIo)
#include "tst_usbio.moc"
