#include "orvikcammodel.h"
#include "setupapi.h"
#include "simhid.h"
#include "simusb.h"
#include "winapi.h"

#include <QtTest>

using namespace Setup;

namespace {

// Every interface path of the class, as a caller walks the set.
QStringList walk(const GUID &guid, bool *ok)
{
    QStringList out;
    HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    *ok = set != INVALID_HANDLE_VALUE;
    if (!*ok)
        return out;
    // Raw storage for a record whose path runs on past the struct's fixed part; alignas keeps the
    // cast below valid for its fields.
    alignas(8) uint8_t buffer[1032];
    for (uint32_t i = 0;; ++i) {
        SP_DEVICE_INTERFACE_DATA data {};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &data))
            break;
        auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(buffer);
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, sizeof buffer, nullptr, nullptr))
            out << QString::fromStdU16String(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    return out;
}

} // namespace

class TestSetupApi : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        setClassDevsFails(false);
        Hid::Sim::unplugAll();
        Usb::Sim::unplugAll();
    }

    void camerasThenAdapters()
    {
        Usb::Sim::plug(std::make_shared<Usb::OrvikcamSimCamera>(0x3723, 1));
        Hid::Sim::plug(std::make_shared<Hid::SimSt4Adapter>());
        bool ok = false;
        const QStringList paths = walk(Usb::kOrvikcamClassGuid, &ok);
        QVERIFY(ok);
        // The 0x3723 given to the camera comes back as pid_3723 in its path, which shows which
        // entry is the camera.
        QCOMPARE(paths.size(), 2);
        QVERIFY(paths[0].startsWith("\\\\?\\usb#vid_0547&pid_3723#"));
        QVERIFY(paths[1].startsWith("\\\\?\\usb#vid_10c4&pid_82cd#"));
        // Another class lists neither.
        QCOMPARE(walk(Usb::kCyUsb3ClassGuid, &ok), QStringList());
    }

    void detailNeedsRoom()
    {
        Hid::Sim::plug(std::make_shared<Hid::SimSt4Adapter>());
        const GUID guid = Usb::kOrvikcamClassGuid;
        HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        QVERIFY(set != INVALID_HANDLE_VALUE);
        SP_DEVICE_INTERFACE_DATA data {};
        QVERIFY(!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 1, &data)); // one member only
        // Win32's ERROR_NO_MORE_ITEMS, the code that tells a normal end of the set from a real
        // failure.
        QCOMPARE(Win::GetLastError(), 259u);
        QVERIFY(SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 0, &data));
        uint32_t required = 0;
        alignas(8) uint8_t small[16];
        QVERIFY(!SetupDiGetDeviceInterfaceDetailW(set, &data, reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(small),
                                                  sizeof small, &required, nullptr));
        QCOMPARE(Win::GetLastError(), 122u);
        // The failed call still has to report the size needed, so that a caller can allocate that
        // much and try again.
        QVERIFY(required > sizeof small);
        QVERIFY(SetupDiDestroyDeviceInfoList(set));
    }

    void setFails()
    {
        setClassDevsFails(true);
        // Starts true so that the check passes only if walk() itself clears it.
        bool ok = true;
        walk(Usb::kOrvikcamClassGuid, &ok);
        QVERIFY(!ok);
    }
};

QTEST_GUILESS_MAIN(TestSetupApi)
#include "tst_setupapi.moc"
