/*
 * Drives the Win32-style layer over simulated cameras: listing and opening paths, driver control
 * codes, overlapped reads and the WinUsb functions found by name. Each test starts with two
 * cameras of the same product plugged in, m_a then m_b, and ends with all of them unplugged. Tests
 * open a handle, send requests through it and compare the answer with the camera object's own
 * registers, frame or injected failure. A failing call leaves its reason in GetLastError(), which
 * is read straight after it.
 */
#include "manualresetevent.h"
#include "orvikcammodel.h"
#include "simusb.h"
#include "vyracam.h"
#include "winapi.h"
#include "winclock.h"
#include "winlibrary.h"

#include <QtTest>

#include <cstring>

using namespace Usb::Vyra;
using Usb::OrvikcamSimCamera;

namespace {

std::u16string u16(const char *s)
{
    return std::u16string(s, s + std::strlen(s));
}

// Packs a request into the driver's ten-byte record: direction in byte 0, code in byte 4, then
// value and index with the low byte first. Value 0x1234 becomes 0x34, 0x12 in bytes 6 and 7. The
// payload travels separately in data, and n receives the byte count.
bool vendor(HANDLE h, bool in, uint8_t code, uint16_t value, uint16_t index, uint8_t *data, uint32_t len,
            uint32_t *n)
{
    const uint8_t rec[10] = {uint8_t(in ? 1 : 0), 2, 0, 0, code, 0, uint8_t(value), uint8_t(value >> 8),
                             uint8_t(index), uint8_t(index >> 8)};
    return DeviceIoControl(h, kIoctlVendorRequest, rec, 10, data, len, n);
}

template <typename T>
T resolve(const char *name)
{
    return reinterpret_cast<T>(Win::getProcAddress(Win::loadLibrary(u"WinUsb.dll"), name));
}

} // namespace

class TestVyracam : public QObject
{
    Q_OBJECT

    std::shared_ptr<OrvikcamSimCamera> m_a, m_b;
    int m_idA = 0, m_idB = 0;

private slots:
    void initTestCase() { Win::Clock::setScale(0.01); }
    void init()
    {
        m_a = std::make_shared<OrvikcamSimCamera>(0x3723, 1);
        m_b = std::make_shared<OrvikcamSimCamera>(0x3723, 2);
        m_b->setSerial("OC0002");
        // Plug order decides the number in the kernel paths: m_a answers to vyracam-0-3723 and m_b
        // to vyracam-1-3723.
        m_idA = Usb::Sim::plug(m_a);
        m_idB = Usb::Sim::plug(m_b);
    }
    void cleanup()
    {
        Usb::Sim::unplugAll();
        // The path style outlives a test, so it is put back here, where it happens even if
        // interfacePaths() fails half way.
        setCapitalPaths(false);
    }

    void interfacePaths()
    {
        auto paths = presentInterfaces(Usb::kOrvikcamClassGuid);
        QCOMPARE(paths.size(), size_t(2));
        QCOMPARE(paths[0], u16("\\\\?\\usb#vid_0547&pid_3723#OC0001#{05476310-0000-0000-0000-000000000000}"));
        setCapitalPaths(true);
        paths = presentInterfaces(Usb::kOrvikcamClassGuid);
        QCOMPARE(paths[1], u16("\\\\?\\USB#VID_0547&PID_3723#OC0002#{05476310-0000-0000-0000-000000000000}"));
        // Capitals open the same device.
        HANDLE h = CreateFileW(paths[1].c_str());
        QVERIFY(h != INVALID_HANDLE_VALUE);
        QVERIFY(CloseHandle(h));
        m_b->setClassGuid(Usb::kCyUsb3ClassGuid);
        QCOMPARE(presentInterfaces(Usb::kOrvikcamClassGuid).size(), size_t(1));
    }

    void openTable_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<uint>("error"); // of the second open, 0: opens
        QTest::newRow("kernel path twice") << "\\\\.\\vyracam-0-3723" << "\\\\.\\vyracam-0-3723" << 5u;
        // Both names lead to the same camera, so the hold is on the device, not on the path text.
        // Error 5 is access denied; 2 in the rows below is file not found. The {x} shows that the
        // class part need not be a real GUID.
        QTest::newRow("kernel then interface of it")
            << "\\\\.\\vyracam-0-3723" << "\\\\?\\usb#vid_0547&pid_3723#OC0001#{x}" << 5u;
        QTest::newRow("the second device") << "\\\\.\\vyracam-0-3723" << "\\\\.\\vyracam-1-3723" << 0u;
        QTest::newRow("no third device") << "\\\\.\\vyracam-0-3723" << "\\\\.\\vyracam-2-3723" << 2u;
        QTest::newRow("other product") << "\\\\.\\vyracam-0-3723" << "\\\\.\\vyracam-0-3724" << 2u;
        QTest::newRow("unparsable") << "\\\\.\\vyracam-0-3723" << "\\\\.\\vyracam-x" << 2u;
    }
    void openTable()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(uint, error);
        HANDLE a = CreateFileW(first.toStdU16String().c_str());
        QVERIFY(a != INVALID_HANDLE_VALUE);
        HANDLE b = CreateFileW(second.toStdU16String().c_str());
        if (error) {
            QCOMPARE(b, INVALID_HANDLE_VALUE);
            QCOMPARE(Win::GetLastError(), uint32_t(error));
        } else {
            QVERIFY(b != INVALID_HANDLE_VALUE);
            CloseHandle(b);
        }
        CloseHandle(a);
        // Closed: it opens again.
        HANDLE c = CreateFileW(first.toStdU16String().c_str());
        QVERIFY(c != INVALID_HANDLE_VALUE);
        CloseHandle(c);
    }

    void heldElsewhere()
    {
        // A count this large keeps the open failing however often it is retried, as if another
        // process held the camera.
        Usb::Sim::setOpenFailures(m_idA, 1 << 30);
        QCOMPARE(CreateFileW(u"\\\\?\\usb#vid_0547&pid_3723#OC0001"), INVALID_HANDLE_VALUE);
        QCOMPARE(Win::GetLastError(), 5u);
    }

    void queryDosDevice()
    {
        char16_t buf[64];
        QVERIFY(QueryDosDeviceW(u"vyracam-1-3723", buf, 64) > 0);
        QCOMPARE(std::u16string(buf), u16("\\Device\\vyracam-1-3723"));
        QCOMPARE(QueryDosDeviceW(u"vyracam-2-3723", buf, 64), 0u);
    }

    // Driver records reach the camera; errors map to Win32 codes.
    void driverRequests()
    {
        HANDLE h = CreateFileW(u"\\\\.\\vyracam-0-3723");
        QVERIFY(h != INVALID_HANDLE_VALUE);
        uint32_t n = 0;
        QVERIFY(vendor(h, false, 0x0B, 0x1234, 0x0200, nullptr, 0, &n));
        QCOMPARE(m_a->reg(0x0200), uint16_t(0x1234));
        uint8_t two[2] = {};
        QVERIFY(vendor(h, true, 0x0A, 0, 0x0200, two, 2, &n));
        QCOMPARE(n, 2u);
        // The register comes back high byte first, 0x1234 as 0x12, 0x34, unlike the value field of
        // the request record.
        QCOMPARE(two[0], uint8_t(0x12));
        uint8_t desc[18] = {};
        QVERIFY(DeviceIoControl(h, kIoctlGetDescriptor, nullptr, 0, desc, 18, &n));
        // In a USB device descriptor the vendor id is at offset 8 and the release number at 12,
        // low byte first: 0x10, 0x01 reads as 0x0110.
        QCOMPARE(desc[8] | (desc[9] << 8), 0x0547);
        QCOMPARE(desc[12] | (desc[13] << 8), 0x0110);
        m_a->failRequests(1, 121);
        QVERIFY(!vendor(h, false, 0x30, 0, 0, nullptr, 0, &n));
        QCOMPARE(Win::GetLastError(), 121u);
        m_a->failRequests(1, 31);
        QVERIFY(!vendor(h, false, 0x30, 0, 0, nullptr, 0, &n));
        QCOMPARE(Win::GetLastError(), 31u);
        // Starts at 9 so that the 0 below can only come from the driver.
        uint8_t lost = 9;
        QVERIFY(DeviceIoControl(h, kIoctlDeviceLost, nullptr, 0, &lost, 1, &n));
        QCOMPARE(lost, uint8_t(0));
        Usb::Sim::unplug(m_idA);
        QVERIFY(!vendor(h, false, 0x30, 0, 0, nullptr, 0, &n));
        QCOMPARE(Win::GetLastError(), 31u);
        // The handle outlives the unplugging: requests fail with 31, yet this query still succeeds
        // and reports the loss.
        QVERIFY(DeviceIoControl(h, kIoctlDeviceLost, nullptr, 0, &lost, 1, &n));
        QCOMPARE(lost, uint8_t(1));
        CloseHandle(h);
    }

    // An overlapped read sets its event and carries the generator's frame.
    void overlappedFrameRead()
    {
        m_a->setFrame(16, 8, 1);
        m_a->setBlockSize(64);
        HANDLE h = CreateFileW(u"\\\\.\\vyracam-0-3723");
        Win::ManualResetEvent ev;
        std::vector<uint8_t> got;
        for (int block = 0; block < 3; ++block) {
            OVERLAPPED ov;
            ov.hEvent = &ev;
            uint8_t buf[64];
            // An overlapped read returns false with 997, I/O pending, as its normal start. buf and
            // ov must stay in place until the event is set.
            QVERIFY(!ReadFile(h, buf, 64, nullptr, &ov));
            QCOMPARE(Win::GetLastError(), 997u);
            QVERIFY(ev.wait(1000));
            uint32_t n = 0;
            QVERIFY(GetOverlappedResult(h, &ov, &n, false));
            got.insert(got.end(), buf, buf + n);
        }
        QCOMPARE(got, m_a->expectedFrame(1));
        CloseHandle(h);
    }

    void winUsbEntries()
    {
        for (const char *e : {"WinUsb_Initialize", "WinUsb_Free", "WinUsb_GetOverlappedResult", "WinUsb_AbortPipe",
                              "WinUsb_ResetPipe", "WinUsb_ControlTransfer", "WinUsb_ReadPipe", "WinUsb_WritePipe",
                              "WinUsb_SetPipePolicy", "WinUsb_GetDescriptor"})
            QVERIFY2(resolve<void *>(e), e);
        // The serial is written in lower case here while m_b has OC0002, so paths match without
        // regard to case.
        HANDLE f = CreateFileW(u"\\\\?\\usb#vid_0547&pid_3723#oc0002#{05476310-0000-0000-0000-000000000000}");
        QVERIFY(f != INVALID_HANDLE_VALUE);
        WINUSB_INTERFACE_HANDLE w = nullptr;
        QVERIFY(resolve<WinUsb_Initialize_t>("WinUsb_Initialize")(f, &w));
        uint32_t timeout = 1000;
        QVERIFY(resolve<WinUsb_SetPipePolicy_t>("WinUsb_SetPipePolicy")(w, 0, PIPE_TRANSFER_TIMEOUT, 4, &timeout));
        uint8_t v[16] = {};
        uint32_t n = 0;
        // The setup packet is request type, request, value, index, length. 0xC0 is a vendor
        // request from the device, 0x40 one to it. Sixteen bytes are asked for and n tells that
        // five came.
        QVERIFY(resolve<WinUsb_ControlTransfer_t>("WinUsb_ControlTransfer")(w, {0xC0, 0x1E, 0, 0, 16}, v, 16, &n,
                                                                           nullptr));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(v), int(n)), QByteArray("1.2.3"));
        m_b->failNoAccessOnce();
        QVERIFY(!resolve<WinUsb_ControlTransfer_t>("WinUsb_ControlTransfer")(w, {0x40, 0x30, 0, 0, 0}, nullptr, 0,
                                                                            &n, nullptr));
        QCOMPARE(Win::GetLastError(), 998u);
        uint8_t d[18] = {};
        QVERIFY(resolve<WinUsb_GetDescriptor_t>("WinUsb_GetDescriptor")(w, 1, 0, 0, d, 18, &n));
        QCOMPARE(n, 18u);
        QCOMPARE(d[10] | (d[11] << 8), 0x3723);
        // A read aborted in flight completes with 995.
        m_b->setSilent(true);
        Win::ManualResetEvent ev;
        OVERLAPPED ov;
        ov.hEvent = &ev;
        uint8_t buf[64];
        // With the camera silent the read stays pending, so the query without waiting fails; the
        // abort is what completes it and sets the event.
        QVERIFY(!resolve<WinUsb_ReadPipe_t>("WinUsb_ReadPipe")(w, 0x81, buf, 64, nullptr, &ov));
        QCOMPARE(Win::GetLastError(), 997u);
        QVERIFY(!resolve<WinUsb_GetOverlappedResult_t>("WinUsb_GetOverlappedResult")(w, &ov, &n, false));
        QVERIFY(resolve<WinUsb_AbortPipe_t>("WinUsb_AbortPipe")(w, 0x81));
        QVERIFY(ev.wait(1000));
        QVERIFY(!resolve<WinUsb_GetOverlappedResult_t>("WinUsb_GetOverlappedResult")(w, &ov, &n, true));
        QCOMPARE(Win::GetLastError(), 995u);
        // The WinUsb handle was made from f, so it goes first.
        QVERIFY(resolve<WinUsb_Free_t>("WinUsb_Free")(w));
        CloseHandle(f);
    }
};

QTEST_GUILESS_MAIN(TestVyracam)
#include "tst_vyracam.moc"
