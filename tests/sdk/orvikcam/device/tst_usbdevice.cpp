/*
 * Runs the CUsb device layer against a simulated camera and checks both the results it returns and
 * the requests the camera records. Before each test a fresh camera is plugged in; the test then
 * builds a device object on the kernel-driver or the WinUSB path, opens it, acts on it and
 * compares the recorded codes, values and times. Faults such as silence, bad blocks or failed
 * requests are scripted on the camera before the call that should meet them. Log flags, log sink,
 * clock scale and the table of WinUSB connections live outside the device objects, so a test that
 * changes one affects whatever runs next unless it is reset.
 */
#include "manualresetevent.h"
#include "modelrecord.h"
#include "orvikcamlog.h"
#include "orvikcammodel.h"
#include "processstate.h"
#include "simrequests.h"
#include "simusb.h"
#include "usb_device.h"
#include "vyracam.h"
#include "winclock.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

using namespace orvikcam;
using Usb::OrvikcamSimCamera;
using Req = OrvikcamSimCamera::Request;

// Lets QFETCH and addColumn carry a vector of ints, as legacyCamera() needs for its start steps.
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// The short form leads to the kernel driver and the interface path to WinUSB. Both carry product
// 3723, which has to match the camera that init() plugs in. The number before the dash counts too:
// badPaths() expects 3-3723 to find nothing.
const char16_t kKernelPath[] = u"0-3723";
const char16_t kWinUsbPath[] = u"\\\\?\\usb#vid_0547&pid_3723#OC0001";


// The flags are not tied to a device object, so init() calls this with 0 to keep one test's flags
// from reaching the next.
void setFlags(uint32_t flags)
{
    putFlags(flags, kFlagTrace | kFlagLogVerbose | kLogNormalMask);
}

// The 2630 bridge's framing bound as the 2630 models bind it.
// A device that gives a damaged frame up at once.
struct NoRetries : CUsbBare {
    using CUsbBare::CUsbBare;
    // With 0 here a single damaged frame ends the grab: triggerDrainEndsWithSilentCamera() expects
    // one bad frame and the result 0, where badBlockReReadsTheFrame() gets a second try from the
    // plain class.
    std::int32_t GetField() override { return 0; }
};

// Guards g_lines, because a log line may be written by a thread other than the one running the
// test.
std::mutex g_linesMutex;
std::vector<std::string> g_lines;
// Stores a copy of the text, so the list does not depend on how long the caller's buffer lives.
void keepLine(const char *line)
{
    std::lock_guard<std::mutex> lock(g_linesMutex);
    g_lines.emplace_back(line);
}
// Matches any part of a line, so whatever the logger puts before or after the text does not
// matter.
bool logged(const std::string &text)
{
    std::lock_guard<std::mutex> lock(g_linesMutex);
    for (const std::string &l : g_lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

// Sends the virtual packet check to the 2630 rule, so the ordinary UsbGrabFrame() loop can be
// tested with that framing and without a 2630 model object.
struct Bridge2630 : CUsbBare {
    using CUsbBare::CUsbBare;
    bool OnGrabPacket(GrabFrame &f, std::uint32_t index, void *user) override
    {
        return OnGrabPacket2630(f, index, user);
    }
};

} // namespace

// Qt runs init(), the test and cleanup() once for each data row. Devices are locals of the test
// function, so they are destroyed before cleanup() unplugs the camera.
class TestUsbDevice : public QObject
{
    Q_OBJECT

    std::shared_ptr<OrvikcamSimCamera> m_cam;
    // Kept so that a test can pull this camera out in the middle of a run.
    int m_id = 0;
    // Its address goes to each device built by camera(). Having a record is what sets these
    // devices apart from the temporary objects in sharedConnections().
    ModelRecord m_record {};

    // Only builds the object; the caller still has to call bOpenUSB() or NewHandle(). A test that
    // grabs frames passes the same block length here and to UsbGrabFrame().
    std::unique_ptr<CUsbBare> camera(const char16_t *path = kKernelPath, uint32_t block = 0x80000,
                                     uint32_t buffers = 4, uint8_t framing = 0)
    {
        return std::make_unique<CUsbBare>(path, &m_record, block, 1, buffers, framing);
    }

private slots:
    void initTestCase()
    {
        // Waits are measured on this scaled clock, so a limit such as the 2000 ms in
        // authenticity() has to be compared with Win::Clock times and not with real time.
        Win::Clock::setScale(0.01);
        // Drops all log lines by default; grabEnds() installs keepLine for one call and then puts
        // an empty sink back.
        setLogSink([](const char *) {});
    }
    void init()
    {
        setFlags(0);
        // A new camera for each row means that registers, recorded requests and unused scripted
        // faults cannot leak from one test into another.
        m_cam = std::make_shared<OrvikcamSimCamera>(0x3723, 7);
        m_id = Usb::Sim::plug(m_cam);
    }
    // Unplugs everything instead of m_id alone, since a test may already have unplugged its own
    // camera.
    void cleanup() { Usb::Sim::unplugAll(); }

    void openSequenceOnTheWire()
    {
        // With this flag the session key is expected to be 0, so the wire fields below can be
        // compared directly with the plain register numbers and values.
        setFlags(kFlagTrace);
        auto d = camera();
        QCOMPARE(d->bOpenUSB(true, true), S_OK);
        // The test calls bOpenUSB() itself, so it also stores the open result itself, ahead of the
        // IsOpen() check and the CloseUSB() that has to send the stop.
        d->m_hrOpen = S_OK;
        QVERIFY(d->IsOpen());
        QCOMPARE(d->m_sessionKey, uint16_t(0));
        QCOMPARE(d->m_revision, uint16_t(0x0110));
        QCOMPARE(d->WriteReg(0x0200, 1), S_OK);
        uint16_t v = 0;
        QCOMPARE(d->ReadReg(0xFEFF, &v), S_OK);
        d->CloseUSB();
        const auto reqs = m_cam->requests();
        // key, challenge, answer, start; then the register traffic and the stop.
        QCOMPARE(reqs[0].code, uint8_t(0x16));
        // The challenge and answer codes may each be any of eight, so only the range is checked.
        // challengeCodesFixedUnderTheLogBit() pins the exact codes.
        QVERIFY(reqs[1].code >= 0xA0 && reqs[1].code <= 0xA7);
        QVERIFY(reqs[2].code >= 0xB0 && reqs[2].code <= 0xB7);
        QCOMPARE(reqs[3].code, uint8_t(0x87));
        const auto w = matching(reqs, 0x0B);
        QCOMPARE(w.size(), size_t(1));
        QCOMPARE(w[0].wireValue, uint16_t(0x0001));
        QCOMPARE(w[0].wireIndex, uint16_t(0x0200));
        const auto r = matching(reqs, 0x0A);
        // Two reads are expected although the test calls ReadReg() once. The one for 0xFEFF comes
        // second, at least 1 ms after the first.
        QCOMPARE(r.size(), size_t(2));
        QCOMPARE(r[1].wireIndex, uint16_t(0xFEFF));
        QVERIFY(r[1].atMs - r[0].atMs >= 1);
        // The stop has to be the very last request; anything sent after it would fail here.
        QCOMPARE(reqs.back().code, uint8_t(0x88));
    }

    // The simulator records each request twice over: value and index as the camera understands
    // them, wireValue and wireIndex as they were sent. Scrambling may change only the second pair.
    void scramblingChangesTheWireOnly()
    {
        auto d = camera();
        QCOMPARE(d->bOpenUSB(true, true), S_OK);
        // A zero key is accepted only together with a zero mask, since the key is not fixed in
        // this mode.
        QVERIFY(d->m_sessionKey != 0 || d->Mask() == 0);
        QCOMPARE(m_cam->sessionKey(), d->m_sessionKey);
        QCOMPARE(d->WriteReg(0x0200, 1), S_OK);
        QCOMPARE(d->SetEventHardware(3, true), S_OK);
        QCOMPARE(d->GetEventHardware(3), 1);
        const auto w = matching(m_cam->requests(), 0x0B);
        QCOMPARE(w[0].value, uint16_t(1));
        QCOMPARE(w[0].index, uint16_t(0x0200));
        // A zero mask would leave the index as it is, so the difference can be demanded only when
        // the mask is nonzero.
        if (d->Mask()) {
            QVERIFY(w[0].wireIndex != 0x0200);
        }
        QCOMPARE(m_cam->reg(0x0200), uint16_t(1));
        // Plain requests go as they are.
        QCOMPARE(d->ST4PlusGuide(2, 1000), S_OK);
        // Compares the wire fields on purpose: if this code were sent through a nonzero mask, the
        // plain 33 and 10 would not show up.
        const auto g = matching(m_cam->requests(), 0x84);
        QCOMPARE(g.size(), size_t(1));
        QCOMPARE(g[0].wireValue, uint16_t(33));
        QCOMPARE(g[0].wireIndex, uint16_t(10));
        QCOMPARE(d->ST4PlusGuideState(), 1);
    }

    void challengeCodesFixedUnderTheLogBit()
    {
        // The verbose flag takes the variation out of the handshake: the codes become 0xA0 + 3 and
        // 0xB0 + 5 on each run.
        setFlags(kFlagLogVerbose);
        auto d = camera();
        QCOMPARE(d->bOpenUSB(true, true), S_OK);
        const auto reqs = m_cam->requests();
        QCOMPARE(reqs[1].code, uint8_t(0xA3));
        QCOMPARE(reqs[2].code, uint8_t(0xB5));
    }

    void secondObjectIsBusy_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("WinUSB") << QString::fromStdU16String(kWinUsbPath);
        QTest::newRow("kernel driver") << QString::fromStdU16String(kKernelPath);
    }
    // Both objects have a model record, so they may not share, whichever driver is used.
    // Destroying the first has to release the handle, and the object that was refused has to be
    // able to try again.
    void secondObjectIsBusy()
    {
        QFETCH(QString, path);
        const std::u16string p = path.toStdU16String();
        auto a = camera(p.c_str());
        QCOMPARE(a->NewHandle(), S_OK);
        auto b = camera(p.c_str());
        QCOMPARE(b->NewHandle(), HR_DEVICE_BUSY);
        a.reset();
        QCOMPARE(b->NewHandle(), S_OK);
    }

    // Temporary objects (no model record) share a WinUSB connection.
    void sharedConnections()
    {
        // The table is keyed by the device path, a # and the interface GUID, so the test has to
        // build exactly the same string to find the entry.
        const std::u16string key = std::u16string(kWinUsbPath) + u"#{05476310-0000-0000-0000-000000000000}";
        // Looks the entry up afresh on each call, because the table drops it with the last user
        // and a kept pointer would then dangle.
        auto entry = [&]() -> const UsbConnection * {
            auto it = usbConnections().entries.find(key);
            return it == usbConnections().entries.end() ? nullptr : &it->second;
        };
        {
            CUsbBare temp(kWinUsbPath);
            QCOMPARE(temp.NewHandle(), S_OK);
            // The first user has no model record, so the connection is marked temporary and a
            // camera may still join it.
            QCOMPARE(entry()->temporary, uint8_t(1));
            auto cam = camera(kWinUsbPath);
            QCOMPARE(cam->NewHandle(), S_OK); // takes it over
            // The camera joins the open connection instead of being refused: users go from 1 to 2
            // and the temporary mark is cleared.
            QCOMPARE(entry()->users, uint16_t(2));
            QCOMPARE(entry()->temporary, uint8_t(0));
            // A temporary object may also join after the camera. At the end of the scope the three
            // go in reverse order, so the object that opened the connection is the last to release
            // it.
            CUsbBare temp2(kWinUsbPath);
            QCOMPARE(temp2.NewHandle(), S_OK);
            QCOMPARE(entry()->users, uint16_t(3));
        }
        QVERIFY(!entry()); // the last release closed it
        // Opening once more shows that the closed connection left nothing behind that would report
        // busy.
        auto again = camera(kWinUsbPath);
        QCOMPARE(again->NewHandle(), S_OK);
    }

    void badPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty") << "" << int(E_FAIL);
        // 0x80070002 is the HRESULT form of Win32 error 2, file not found. Malformed paths and a
        // well-formed path without a camera give the same code.
        QTest::newRow("kernel, no product") << "7" << int(0x80070002);
        QTest::newRow("interface, zero vendor") << "\\\\?\\usb#vid_0000&pid_3723#x" << int(0x80070002);
        QTest::newRow("interface, garbage") << "\\\\?\\usb#nothing" << int(0x80070002);
        QTest::newRow("no such camera") << "3-3723" << int(0x80070002);
    }
    void badPaths()
    {
        QFETCH(QString, path);
        QFETCH(int, expected);
        const std::u16string p = path.toStdU16String();
        auto d = camera(p.c_str());
        QCOMPARE(int(d->bOpenUSB(true, true)), expected);
        QVERIFY(!d->IsOpen());
    }

    // minMs is a lower bound on the time the open takes. A camera that never acknowledges has to
    // be given the full 2000 ms before access is denied, while a wrong answer fails with the
    // HRESULT form of Win32 error 23, a data error.
    void authenticity_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("minMs");
        QTest::newRow("answers") << int(OrvikcamSimCamera::AuthMode::Answer) << int(S_OK) << 10;
        QTest::newRow("no acknowledgement") << int(OrvikcamSimCamera::AuthMode::Silent) << int(E_ACCESSDENIED) << 2000;
        QTest::newRow("wrong answer") << int(OrvikcamSimCamera::AuthMode::Wrong) << int(0x80070017) << 10;
    }
    void authenticity()
    {
        QFETCH(int, mode);
        QFETCH(int, expected);
        QFETCH(int, minMs);
        m_cam->setAuthMode(OrvikcamSimCamera::AuthMode(mode));
        auto d = camera();
        const int64_t t0 = Win::Clock::nowMs();
        QCOMPARE(int(d->bOpenUSB(true, true)), expected);
        QVERIFY(Win::Clock::nowMs() - t0 >= minMs);
        // After a failed check the open has to stop before the start request 0x87.
        if (expected != S_OK)
            QVERIFY(matching(m_cam->requests(), 0x87).empty());
    }

    // Win32 errors 121 (time-out) and 31 (general failure) both have to come out as E_GEN_FAILURE.
    // The report argument of VenReq() decides only whether the event callback hears of it.
    void cameraStopsAnswering_data()
    {
        QTest::addColumn<uint>("error");
        QTest::addColumn<bool>("report");
        QTest::newRow("121, reported") << 121u << true;
        QTest::newRow("31, reported") << 31u << true;
        QTest::newRow("121, quiet") << 121u << false;
    }
    void cameraStopsAnswering()
    {
        QFETCH(uint, error);
        QFETCH(bool, report);
        auto d = camera();
        QCOMPARE(d->bOpenUSB(true, true), S_OK);
        std::vector<int32_t> events;
        d->m_eventCallback = [&](int32_t code) { events.push_back(code); };
        // Fails just the next request, so the stalled request further down is judged by its own
        // error.
        m_cam->failRequests(1, error);
        const SetupRecord s {0, 0x30, 0, 0, {0, 0}};
        QCOMPARE(d->VenReq(s, nullptr, 0, nullptr, report), E_GEN_FAILURE);
        QCOMPARE(events.size(), size_t(report ? 1 : 0));
        if (report)
            QCOMPARE(events[0], E_GEN_FAILURE);
        // Other errors keep their own form.
        QCOMPARE(d->VenReq({0, 0x77, 0, 0, {0, 0}}, nullptr, 0, nullptr, true), E_GEN_FAILURE); // stall: 31
        QCOMPARE(d->ReadEEPROM(0, nullptr, 4), E_POINTER);
    }

    void legacyCamera_data()
    {
        QTest::addColumn<int>("revision");
        QTest::addColumn<bool>("legacyStart");
        QTest::addColumn<std::vector<int>>("startSteps");
        QTest::addColumn<bool>("stopIn"); // the 0x17 stop as an IN request
        // Request 0x01 is expected with the values 1, 0, 1 in this order. Without the flag the
        // open still succeeds but sends no start steps.
        QTest::newRow("with the legacy flag") << 0x0050 << true << std::vector<int> {1, 0, 1} << false;
        QTest::newRow("without it") << 0x0050 << false << std::vector<int> {} << false;
        QTest::newRow("revision below 5") << 0x0004 << true << std::vector<int> {1, 0, 1} << true;
    }
    void legacyCamera()
    {
        QFETCH(int, revision);
        QFETCH(bool, legacyStart);
        QFETCH(std::vector<int>, startSteps);
        QFETCH(bool, stopIn);
        m_cam->setRevision(uint16_t(revision));
        auto d = camera();
        QCOMPARE(d->bOpenUSB(legacyStart, true), S_OK);
        std::vector<int> steps;
        for (const Req &r : matching(m_cam->requests(), 0x01)) {
            QCOMPARE(r.index, uint16_t(0x000F));
            steps.push_back(r.value);
        }
        QCOMPARE(steps, startSteps);
        // The start request 0x87 of newer cameras must not be sent to a legacy one, whether or not
        // it was started in the legacy way.
        QVERIFY(matching(m_cam->requests(), 0x87).empty());
        // A legacy register write is an IN transfer of one byte.
        QCOMPARE(d->WriteReg(0x1000, 0x200), S_OK);
        QVERIFY(matching(m_cam->requests(), 0x0B)[0].in);
        // Pausing is answered with S_FALSE, a success code, and no 0x89 goes out.
        QCOMPARE(d->Pause(true), S_FALSE);
        QVERIFY(matching(m_cam->requests(), 0x89).empty());
        // Empties the record so that the count of two below covers the close alone: first 0x01
        // with value 0, then the stop 0x17.
        m_cam->clearRequests();
        d->m_hrOpen = S_OK;
        d->CloseUSB();
        const auto reqs = m_cam->requests();
        QCOMPARE(reqs.size(), size_t(2));
        QCOMPARE(reqs[0].code, uint8_t(0x01));
        QCOMPARE(reqs[0].value, uint16_t(0));
        QCOMPARE(reqs[1].code, uint8_t(0x17));
        QCOMPARE(reqs[1].in, stopIn);
        // The IN form of the stop asks for two bytes, the OUT form carries none.
        QCOMPARE(reqs[1].length, size_t(stopIn ? 2 : 0));
    }

    void registerTableWaits()
    {
        auto d = camera();
        QCOMPARE(d->bOpenUSB(true, true), S_OK);
        m_cam->clearRequests();
        // The table holds pairs of register and value, and 0xFFFF in the register place means a
        // pause of that many milliseconds. This one writes 0x1000, waits 20 ms and writes 0x1002.
        // The length passed along counts words, so it is 6 and not 3.
        const uint16_t table[] = {0x1000, 0x180, 0xFFFF, 20, 0x1002, 5};
        const int64_t t0 = Win::Clock::nowMs();
        QCOMPARE(d->WriteRegTable(table, 6), S_OK);
        const auto reqs = m_cam->requests();
        QCOMPARE(reqs.size(), size_t(2));
        QVERIFY(reqs[1].atMs - reqs[0].atMs >= 20);
        QVERIFY(Win::Clock::nowMs() - t0 >= 20);
        // The first failing write ends the table.
        m_cam->failRequests(1, 121);
        QCOMPARE(d->WriteRegTable(table, 6), E_GEN_FAILURE);
        // Two requests from the first run plus the failed one make three, so the second write of
        // the table was not sent.
        QCOMPARE(m_cam->requests().size(), size_t(3));
    }

    // WinUSB's 998: the retry from a copy brings IN data back.
    void noAccessRetry()
    {
        auto d = camera(kWinUsbPath);
        QCOMPARE(d->bOpenUSB(true, true), S_OK);
        m_cam->failNoAccessOnce();
        char text[16];
        // The filler shows whether the answer reached the caller's buffer. If the retry filled
        // only its own copy, the x characters would still be there.
        std::memset(text, 'x', 16);
        QCOMPARE(d->GetFwVersion(text), S_OK);
        QCOMPARE(QByteArray(text), QByteArray("1.2.3"));
    }

    void services()
    {
        auto d = camera();
        QCOMPARE(d->bOpenUSB(true, true), S_OK);
        // Names.
        char name[64];
        // E_UNEXPECTED is what a camera without any name data gives. Once the EEPROM holds the
        // marker text but no name, the answer becomes S_FALSE.
        QCOMPARE(d->QueryName(name), E_UNEXPECTED);
        m_cam->setEepromName("$NAMEV1$");
        QCOMPARE(d->QueryName(name), S_FALSE);
        // 63 characters and the NUL just fill the 64-byte name buffer. One character more has to
        // be refused before any request is sent.
        const std::string n63(63, 'n'), n64(64, 'n');
        QCOMPARE(d->SetName(n63.c_str()), S_OK);
        QCOMPARE(d->QueryName(name), S_OK);
        QCOMPARE(std::string(name), n63);
        m_cam->clearRequests();
        QCOMPARE(d->SetName(n64.c_str()), E_INVALIDARG);
        QVERIFY(m_cam->requests().empty());
        // Versions: a full 16-byte answer still ends in a NUL.
        m_cam->setFirmwareText("0123456789abcdef", "");
        char text[16];
        QCOMPARE(d->GetFwVersion(text), S_OK);
        // 16 characters came from the camera, but the last place in the 16-byte buffer belongs to
        // the NUL, so 15 remain.
        QCOMPARE(QByteArray(text), QByteArray("0123456789abcde"));
        QCOMPARE(d->GetHwVersion(text), E_FAIL);
        char update[32];
        QCOMPARE(d->GetUpdateVersion(update), E_NOTIMPL);
        // Each word is read low byte first: 0x0302 gives 2.3, 0x1801 gives 1 and the year 0x18 =
        // 24, and 0x0F07 gives month 07 and day 0x0F = 15. Together that is 2.3.1.20240715.
        m_cam->setUpdateVersion(0x0302, 0x1801, 0x0F07);
        QCOMPARE(d->GetUpdateVersion(update), S_OK);
        QCOMPARE(QByteArray(update), QByteArray("2.3.1.20240715"));
        QCOMPARE(d->GetUpdateVersion(nullptr), E_POINTER);
        // EEPROM size answers of the wrong length.
        QCOMPARE(d->GetEepromSize(), 0x1000);
        // An answer of one byte has to be reported as a failure and not taken for a small size.
        m_cam->setEepromSizeAnswer(1);
        QCOMPARE(d->GetEepromSize(), E_FAIL);
        // UART loopback, heartbeat.
        const uint8_t bytes[3] = {1, 2, 3};
        QCOMPARE(d->WriteUart(bytes, 3), 3);
        uint8_t back[8] = {};
        // Asks for 8 bytes but gets the 3 that were written: the result is the count actually
        // read.
        QCOMPARE(d->ReadUart(back, 8), 3);
        QCOMPARE(back[2], uint8_t(3));
        QCOMPARE(d->SetHeartbeat(0x1234), S_OK);
        uint32_t hb = 0;
        QCOMPARE(d->GetHeartbeat(&hb), S_OK);
        QCOMPARE(hb, 0x1234u);
        uint16_t fpga = 0;
        QCOMPARE(d->bReadFPGA(&fpga), S_OK);
        QCOMPARE(fpga, uint16_t(0x0123));
    }

    // A table of 0x100 bytes is read with 0x20 bytes more, hence 0x120. At the cap of 0x20000
    // nothing may be added, and one byte past it the length is rejected as a whole instead of
    // being cut down.
    void defectMemory_data()
    {
        QTest::addColumn<uint>("length");
        QTest::addColumn<uint>("expected");
        QTest::newRow("small table") << 0x100u << 0x120u;
        QTest::newRow("at the cap") << 0x20000u << 0x20000u;
        QTest::newRow("zero") << 0u << 0u;
        QTest::newRow("past the cap") << 0x20001u << 0u;
    }
    void defectMemory()
    {
        QFETCH(uint, length);
        QFETCH(uint, expected);
        m_cam->setDefectLength(length);
        auto d = camera();
        QCOMPARE(d->bOpenUSB(true, true), S_OK);
        // As large as the cap, the most that ReadDefect() is expected to store.
        std::vector<uint8_t> buf(0x20000, 0xEE);
        QCOMPARE(d->ReadDefect(buf.data()), uint32_t(expected));
        const auto mem = m_cam->defectMemory();
        QVERIFY(std::equal(buf.begin(), buf.begin() + expected, mem.begin()));
    }

    void defectWrite()
    {
        auto d = camera();
        QCOMPARE(d->bOpenUSB(true, true), S_OK);
        std::vector<uint8_t> data(0x10001, 0x5A);
        m_cam->clearRequests();
        QCOMPARE(d->WriteDefect(0x10001, data.data()), 0); // the offset would wrap
        QVERIFY(m_cam->requests().empty());
        QCOMPARE(d->WriteDefect(0x10000, data.data()), 0x10000);
        // 0x10000 bytes in 16 requests is 4096 bytes each. The check of byte 0xFFFF then proves
        // that the last one arrived too.
        QCOMPARE(matching(m_cam->requests(), 0x21).size(), size_t(16));
        QCOMPARE(m_cam->defectMemory()[0xFFFF], uint8_t(0x5A));
    }


    void grabFrame_data()
    {
        QTest::addColumn<uint>("width");
        QTest::addColumn<uint>("height");
        QTest::addColumn<uint>("block");
        QTest::addColumn<uint>("buffers");
        QTest::addColumn<uint>("reads");
        // 1920 x 1200 + 4 = 2304004 bytes are nine full blocks of 245760 and a shorter tenth. The
        // 10004 bytes of the last row need three reads of 4096 in the same way, with a single
        // buffer used again and again.
        QTest::newRow("1920 x 1200 in 245760-byte blocks") << 1920u << 1200u << 245760u << 4u << 10u;
        // 1024 x 64 + 4 = 65540: the frame ends on a zero-length read.
        QTest::newRow("exact multiple") << 1024u << 64u << 16385u << 4u << 5u;
        QTest::newRow("one buffer") << 100u << 100u << 4096u << 1u << 3u;
    }
    void grabFrame()
    {
        QFETCH(uint, width);
        QFETCH(uint, height);
        QFETCH(uint, block);
        QFETCH(uint, buffers);
        QFETCH(uint, reads);
        m_cam->setFrame(width, height, 1);
        m_cam->setBlockSize(block);
        auto d = camera(kKernelPath, block, buffers);
        QCOMPARE(d->bOpenUSB(true, true), S_OK);
        // The frame is one byte per pixel plus 4 bytes; leaving those out would change the number
        // of blocks and the place of the short one that ends the frame.
        const uint32_t length = width * height + 4;
        std::vector<uint8_t> frame(length);
        QCOMPARE(d->UsbGrabFrame(frame.data(), nullptr, block, length, 3000, 0, nullptr), 1);
        QVERIFY(frame == m_cam->expectedFrame(1));
        // The zero-length read that ends an exact multiple is not counted as a packet: 65540 bytes
        // in blocks of 16385 take 5 reads but count 4.
        QCOMPARE(d->m_packetCounter, reads - (length % block == 0 ? 1 : 0));
        // Register writes change the frames.
        QCOMPARE(d->WriteReg(0x1000, 0x200), S_OK);
        QCOMPARE(d->UsbGrabFrame(frame.data(), nullptr, block, length, 3000, 0, nullptr), 1);
        QVERIFY(frame == m_cam->expectedFrame(2));
        QVERIFY(frame != m_cam->expectedFrame(1));
    }

    void badBlockReReadsTheFrame()
    {
        m_cam->setFrame(256, 64, 1);
        m_cam->setBlockSize(4096);
        auto d = camera(kWinUsbPath, 4096, 4);
        QCOMPARE(d->bOpenUSB(true, true), S_OK);
        // Damages one block of the first frame only. The frame has to be dropped whole and frame 2
        // delivered, so the caller sees a plain success.
        m_cam->badBlockOnce(1);
        std::vector<uint8_t> frame(256 * 64 + 4);
        QCOMPARE(d->UsbGrabFrame(frame.data(), nullptr, 4096, uint32_t(frame.size()), 3000, 0, nullptr), 1);
        QVERIFY(frame == m_cam->expectedFrame(2));
        const DeviceCounters c = d->GetCounters();
        // Reads the counters by byte offset, which also pins their places in the struct: retries
        // at 16 and bad frames at 20.
        const uint8_t *b = reinterpret_cast<const uint8_t *>(&c);
        uint32_t retries, bad;
        std::memcpy(&retries, b + 16, 4);
        std::memcpy(&bad, b + 20, 4);
        QCOMPARE(retries, 1u);
        QCOMPARE(bad, 1u);
        QCOMPARE(c.received, uint64_t(0));
    }

    // The result tells the caller why the grab ended: 0 for an abort, -2 for a lost device, -3 for
    // missing packets in video mode. In trigger mode silence is normal, so the same time-out gives
    // 0.
    void grabEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("trigger");
        QTest::addColumn<int>("expected");
        QTest::newRow("abort") << "abort" << 0 << 0;
        QTest::newRow("unplug") << "unplug" << 0 << -2;
        QTest::newRow("no packets, video") << "silent" << 0 << -3;
        QTest::newRow("no packets, trigger") << "silent" << 1 << 0;
    }
    void grabEnds()
    {
        QFETCH(QString, how);
        QFETCH(int, trigger);
        QFETCH(int, expected);
        auto d = camera(kKernelPath, 4096, 4);
        QCOMPARE(d->bOpenUSB(true, true), S_OK);
        // Shorter than the 1000 ms passed to the grab, so the no-packet limit is the one that runs
        // out first.
        d->m_noPacketTimeout = 500;
        d->m_triggerMode = uint8_t(trigger);
        Win::ManualResetEvent abort;
        if (how == "abort") {
            // The event is already set before the grab starts, and the silence makes sure that no
            // complete frame can win against it.
            m_cam->setSilent(true);
            abort.set();
        } else if (how == "unplug") {
            Usb::Sim::unplug(m_id);
        } else {
            m_cam->setSilent(true);
        }
        {
            // Clears the list before the sink is installed, so that a line from an earlier row
            // cannot satisfy the check at the end.
            std::lock_guard<std::mutex> lock(g_linesMutex);
            g_lines.clear();
        }
        setLogSink(&keepLine);
        setFlags(kLogErrorMask);
        std::vector<uint8_t> frame(100 * 100 + 4);
        QCOMPARE(d->UsbGrabFrame(frame.data(), &abort, 4096, uint32_t(frame.size()), 1000, 0, nullptr), expected);
        setLogSink([](const char *) {});
        // However the grab ends, no read may be left that could still write into the buffers.
        QCOMPARE(d->ReadsInFlight(), 0);
        // A time-out logs the error the reads in flight left (pending), at its line.
        if (how == "silent")
            QVERIFY(logged("grab: errno = 997, line = 2916"));
    }

    // In trigger mode the grab waits without bound (INFINITE). A damaged
    // frame given up while the camera then sends nothing still ends: the
    // drain aborts the pipe before it waits for the reads in flight.
    void triggerDrainEndsWithSilentCamera()
    {
        m_cam->setFrame(256, 64, 1);
        m_cam->setBlockSize(4096);
        // The camera sends one frame, the damaged one, and then nothing, so a drain that waited
        // for more data would wait forever.
        m_cam->setFrameLimit(1);
        m_cam->badBlockOnce(1);
        auto d = std::make_unique<NoRetries>(kKernelPath, &m_record, 4096, 1, 4, 0);
        QCOMPARE(d->bOpenUSB(true, true), S_OK);
        d->m_triggerMode = 1;
        // 99 marks a grab that is still running; it is none of the values the tests expect from
        // UsbGrabFrame().
        std::atomic<int> result {99};
        std::vector<uint8_t> frame(256 * 64 + 4);
        std::thread grab([&] {
            result = d->UsbGrabFrame(frame.data(), nullptr, 4096, uint32_t(frame.size()), 0xFFFFFFFFu, 0, nullptr);
        });
        // Uses real time instead of the scaled clock, since this only guards the test run against
        // a hang.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (result.load() == 99 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const bool ended = result.load() != 99;
        if (!ended)
            Usb::Sim::unplug(m_id); // lets a hanging grab go
        // Joins before any check, because a failing check returns at once and destroying a thread
        // that was not joined ends the process.
        grab.join();
        QVERIFY(ended);
        QCOMPARE(result.load(), 0);
        QCOMPARE(d->m_badFrameCounter, 1u);
        QCOMPARE(d->ReadsInFlight(), 0);
    }

    void framing2630Tail_data()
    {
        QTest::addColumn<uint>("shortBy");
        QTest::addColumn<uint>("badBlocks");
        QTest::addColumn<int>("frameNo");
        QTest::newRow("whole") << 0u << 0u << 1;
        // The last block holds 1700 bytes. 1668 of them, 32 short, still pass as a whole frame;
        // 1667 do not, and the frame has to be read again.
        QTest::newRow("tail 32 short") << 32u << 0u << 1;
        QTest::newRow("tail 33 short") << 33u << 3u << 2; // rejected, re-read within the tripled retries
    }
    void framing2630Tail()
    {
        QFETCH(uint, shortBy);
        QFETCH(uint, badBlocks);
        QFETCH(int, frameNo);
        m_cam->setFrame(1000, 100, 1); // 100004 = 3 x 32768 + 1700
        m_cam->setBlockSize(32768);
        m_cam->setFraming2630(true);
        m_cam->shortTailOnce(shortBy);
        auto d = std::make_unique<Bridge2630>(kKernelPath, &m_record, 32768, 1, 14, 1);
        QCOMPARE(d->bOpenUSB(true, true), S_OK);
        QCOMPARE(matching(m_cam->requests(), 0x23).size(), size_t(1)); // the OS report
        std::vector<uint8_t> frame(100004);
        QCOMPARE(d->UsbGrabFrame(frame.data(), nullptr, 32768, 100004, 3000, 0, nullptr), 1);
        QCOMPARE(d->m_badFrameCounter, uint32_t(badBlocks));
        QVERIFY(frame == m_cam->expectedFrame(uint64_t(frameNo)));
    }

    void calc2630_data()
    {
        QTest::addColumn<uint>("length");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<uint>("blocks");
        // 98304 bytes are three blocks, yet four are expected. With half a block more it is still
        // four but mode 2, and with 100 bytes more it is mode 4 and five blocks.
        QTest::newRow("exact") << 3u * 32768 << 1u << 4u;
        QTest::newRow("16 KiB multiple") << 3u * 32768 + 16384 << 2u << 4u;
        QTest::newRow("other") << 3u * 32768 + 100 << 4u << 5u;
    }
    void calc2630()
    {
        QFETCH(uint, length);
        QFETCH(uint, mode);
        QFETCH(uint, blocks);
        GrabFrame f;
        // Calc2630() is static and needs no open device: the two lengths go in, mode and
        // blockCount come out.
        f.frameLength = length;
        f.blockLength = 32768;
        CUsb::Calc2630(f);
        QCOMPARE(f.mode, mode);
        QCOMPARE(f.blockCount, blocks);
    }

    // Close frees no buffer a read still writes into.
    void closeWithReadsInFlight()
    {
        m_cam->setSilent(true);
        auto d = camera(kWinUsbPath, 4096, 4);
        QCOMPARE(d->bOpenUSB(true, true), S_OK);
        std::vector<uint8_t> frame(100 * 100 + 4);
        Win::ManualResetEvent abort;
        std::thread grab([&] { d->UsbGrabFrame(frame.data(), &abort, 4096, uint32_t(frame.size()), 0xFFFFFFFF, 0, nullptr); });
        // Gives the grab thread time to queue its reads. With an unlimited time-out and a silent
        // camera, only the abort ends it.
        Win::Clock::sleepMs(100);
        abort.set();
        // The grab has to be over before CloseUSB() runs, so that the two never work on the same
        // buffers at once.
        grab.join();
        d->CloseUSB();
        QCOMPARE(d->ReadsInFlight(), 0);
        m_cam->setSilent(false);
    }


    void eventPipe_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("WinUSB") << QString::fromStdU16String(kWinUsbPath);
        QTest::newRow("kernel driver") << QString::fromStdU16String(kKernelPath);
    }
    void eventPipe()
    {
        QFETCH(QString, path);
        const std::u16string p = path.toStdU16String();
        auto d = camera(p.c_str());
        QCOMPARE(d->bOpenUSB(true, true), S_OK);
        m_cam->queueEvent({0x11, 0x22, 0x33});
        uint8_t buf[256];
        // A short event is returned as it is: 256 bytes are offered and the result is the 3 that
        // came.
        QCOMPARE(d->ReadPipe(2, buf, 256, nullptr), 3);
        QCOMPARE(buf[2], uint8_t(0x33));
        QCOMPARE(d->FeedPipe(2), S_OK);
        QCOMPARE(matching(m_cam->requests(), 0x36)[0].value, uint16_t(2));
        QCOMPARE(d->WritePipe(2, buf, 16), 16);
        QCOMPARE(d->ReadPipe(2, nullptr, 16, nullptr), E_POINTER);
        // The abort during a waiting read is tested on the WinUSB path alone.
        if (!d->m_kernelDriver) {
            // Nothing comes: the abort event ends the wait.
            Win::ManualResetEvent abort;
            std::thread t([&] {
                Win::Clock::sleepMs(100);
                abort.set();
            });
            QCOMPARE(d->ReadPipe(2, buf, 256, &abort), E_UNEXPECTED);
            t.join();
        }
    }

    // By device path while a camera holds the WinUSB connection.
    void nameById()
    {
        auto cam = camera(kWinUsbPath);
        QCOMPARE(cam->bOpenUSB(true, true), S_OK);
        QCOMPARE(CUsb::PutNameById(kWinUsbPath, "bench 7"), S_OK);
        char name[64] = {};
        QCOMPARE(CUsb::GetNameById(kWinUsbPath, name), S_OK);
        QCOMPARE(QByteArray(name), QByteArray("bench 7"));
        // The calls by path borrowed the camera's connection and gave it back: still one entry,
        // and the camera as its only user.
        QCOMPARE(usbConnections().entries.size(), size_t(1));
        QCOMPARE(usbConnections().entries.begin()->second.users, uint16_t(1));
        QCOMPARE(CUsb::PutNameById(kWinUsbPath, std::string(64, 'x').c_str()), E_INVALIDARG);
        // The kernel path is the camera's alone.
        QCOMPARE(CUsb::GetNameById(kKernelPath, name), HR_DEVICE_BUSY);
    }
};

QTEST_GUILESS_MAIN(TestUsbDevice)
#include "tst_usbdevice.moc"
