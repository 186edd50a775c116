/*
 * Runs the GigE manager against a simulated network camera and checks that it shares one device
 * list with a simulated USB camera of the same name. The network camera comes up first, the
 * manager is enabled, and the test waits for its change callback before it plugs the USB camera
 * and enumerates. The lists are built with the default sources, so entries pass through the
 * manager itself and not through a stub.
 */
#include "devicelist.h"
#include "gmngr_transport.h"
#include "ipadapters.h"
#include "orvikcammodel.h"
#include "processstate.h"
#include "simgigecamera.h"
#include "simusb.h"
#include "usb_device.h"
#include "vyracam.h"
#include "winclock.h"

#include <QTest>

#include <cstdlib>

// Inside the test kit's private network namespace only: the GigE manager
// discovers the simulated camera on the loopback test adapter.

using namespace orvikcam;

class TestDeviceListGige : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qgetenv("TV_NETNS_RUN") != "1")
            QSKIP("discovery runs only inside the test kit's network namespace (netns-run)");
        Win::Clock::setScale(0.25);
        setLogSink([](const char *) {});
    }

    // A USB camera named like the network camera: " #1" for the one, the
    // network camera's address for the other; network entries keep their
    // record, outside the first-generation list.
    void networkCamerasInTheList()
    {
        simgige::SimDescription d;
        d.key = "listed";
        simgige::SimGigeCamera sim(d, "127.0.0.1", 0);
        QVERIFY(sim.isValid());
        ::setenv("TV_GIGE_ADAPTERS", Win::kLoopbackTestAdapter, 1);
        ::setenv("TV_GIGE_LOOPBACK_PORT", std::to_string(sim.discoveryPort()).c_str(), 1);
        // Atomic, because the manager may call back from a thread other than the one polling here.
        std::atomic<int> changes{0};
        QCOMPARE(gige::GigeEnable([&] { ++changes; }), S_OK);
        const std::int64_t end = Win::Clock::nowMs() + 4000;
        while (changes.load() == 0 && Win::Clock::nowMs() < end)
            Win::Clock::sleepMs(10);
        QVERIFY(changes.load() > 0);

        auto cam = std::make_shared<Usb::OrvikcamSimCamera>(0x3723, 1);
        cam->setSerial("OC0001");
        Usb::Vyra::setDriver(0x3723, "OC0001", Usb::Vyra::Driver::Kernel);
        Usb::Sim::plug(cam);
        // Gives the USB camera the name the network camera already has, which forces the clash.
        QCOMPARE(CUsb::PutNameById(u"0-3723", "GX-2000"), S_OK);

        std::vector<DeviceEntry> list(kMaxDeviceEntries);
        int n = EnumerateDevices(EnumFinish::UserNames, list.data());
        QCOMPARE(n, 2);
        QCOMPARE(QString::fromUtf16(list[0].displayName), QString("GX-2000 #1"));
        QCOMPARE(QString::fromUtf16(list[0].id), QString("0-3723"));
        QCOMPARE(QString::fromUtf16(list[1].displayName), QString("GX-2000(127.0.0.1)"));
        QCOMPARE(QString::fromUtf16(list[1].id), QString("~listed"));
        QVERIFY(list[1].model && (list[1].model->flags & MF_NETWORK));

        // Without user names the USB camera shows its model name again, the clash is gone, and the
        // network camera loses its address suffix.
        n = EnumerateDevices(EnumFinish::All, list.data());
        QCOMPARE(n, 2);
        QVERIFY(QString::fromUtf16(list[0].displayName) != QString("GX-2000 #1"));
        QCOMPARE(QString::fromUtf16(list[1].displayName), QString("GX-2000"));

        std::vector<OrvikcamDeviceV1> first(kMaxDeviceEntries);
        QCOMPARE(EnumerateFirstGeneration(first.data(), DefaultDeviceSources()), 2);
        QVERIFY(first[0].model);
        QVERIFY(!first[1].model);
        // The callback holds a reference to the local counter, so the manager is shut down before
        // the counter goes out of scope.
        gige::GigeShutdown();
        Usb::Sim::unplugAll();
    }
};

QTEST_GUILESS_MAIN(TestDeviceListGige)
#include "tst_devicelist_gige.moc"
