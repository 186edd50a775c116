/*
 * Tests the ST4 guide port over its two routes, a simulated HID adapter and a simulated camera.
 * St4Connect(1) tries the cameras named by a list callback first and falls back to an adapter;
 * St4PlusGuide() then sends a pulse over the chosen route and St4PlusGuideState() tells whether
 * one is running. The port is reached through free functions and keeps its connection between
 * calls, so cleanup() has to disconnect it and undo every simulated fault before the next test.
 */
#include "simcamera_fixture.h"
#include "simhid.h"
#include "setupapi.h"
#include "st4port.h"
#include "winlibrary.h"

#include <QtTest>

using namespace orvikcam;
using Bytes = std::vector<uint8_t>;
// Has to stand at global scope because it specialises a Qt template.
Q_DECLARE_METATYPE(Bytes)

namespace {

// The list entries point to this record, so it lives as long as the process.
ModelRecord g_st4Model {};
std::vector<std::u16string> g_ids; // the cameras the list seam answers

// A plain function without a context argument, which is why the ids come from a global. It stops
// at max entries and returns how many were filled.
int cameraList(DeviceEntry *entries, int max)
{
    int n = 0;
    for (const auto &id : g_ids) {
        if (n == max)
            break;
        DeviceEntry &e = entries[n++];
        // Zeroing first also terminates the id, because the copy below adds no terminator; ids
        // must therefore be shorter than the field.
        std::memset(&e, 0, sizeof e);
        std::copy(id.begin(), id.end(), e.id);
        e.model = &g_st4Model;
    }
    return n;
}

} // namespace

// QObject must remain the first base class, as moc requires.
class TestSt4Port : public QObject, SimCameraFixture
{
    Q_OBJECT

    std::shared_ptr<Hid::SimSt4Adapter> m_adapter;

    // With no path given the adapter uses its default one, which the port recognises.
    void plugAdapter(const std::u16string &path = {})
    {
        m_adapter = path.empty() ? std::make_shared<Hid::SimSt4Adapter>() : std::make_shared<Hid::SimSt4Adapter>(path);
        Hid::Sim::plug(m_adapter);
    }

private slots:
    void initTestCase()
    {
        prepareProcess();
        // Marks the listed model as having an ST4 port.
        g_st4Model.flags = MF_ST4;
    }
    void init()
    {
        g_ids.clear();
        SetSt4CameraList(cameraList);
    }
    void cleanup()
    {
        // Disconnects while the simulated devices are still plugged in.
        St4Connect(0);
        Win::hideEntry("hid.dll", "HidD_GetInputReport", false);
        Win::hideEntry("hid.dll", "", false);
        Setup::setClassDevsFails(false);
        Hid::Sim::unplugAll();
        unplug();
    }

    void adapterRoute()
    {
        plugAdapter();
        QCOMPARE(St4Connect(1), 1);
        const int listed = Hid::Sim::listings();
        QCOMPARE(St4Connect(1), 1);
        // Connecting again while connected succeeds but neither scans nor opens the adapter a
        // second time.
        QCOMPARE(Hid::Sim::listings(), listed); // no new scan
        QCOMPARE(m_adapter->opens(), 1);
        QVERIFY(St4PlusGuide(0, 1000) != 0);
        QVERIFY(St4PlusGuide(3, 300) != 0);
        QVERIFY(St4PlusGuide(1, 70000) != 0); // clamped, not truncated to 4464
        QVERIFY(St4PlusGuide(7, 5) != 0);     // the direction is only a report byte here
        // A report is 0x03, then 0x82 plus the direction, then the duration with its low byte
        // first. Direction 3 for 300 gives 85 2C 01, and 70000 is limited to 65535, sent as FF FF.
        const std::vector<Bytes> expected {{0x03, 0x82, 0xE8, 0x03}, {0x03, 0x85, 0x2C, 0x01}, {0x03, 0x83, 0xFF, 0xFF},
                                           {0x03, 0x89, 0x05, 0x00}};
        QCOMPARE(m_adapter->reports(), expected);
        // After disconnecting, a pulse returns 0 and the count of four reports does not change.
        QCOMPARE(St4Connect(0), 1);
        QCOMPARE(St4PlusGuide(0, 1000), 0);
        QCOMPARE(St4PlusGuideState(), 0);
        QCOMPARE(m_adapter->reports().size(), size_t(4));
    }

    void state()
    {
        plugAdapter();
        QCOMPARE(St4PlusGuideState(), 0); // no port
        QCOMPARE(St4Connect(1), 1);
        QCOMPARE(St4PlusGuideState(), 0); // byte 1 is 0
        QVERIFY(St4PlusGuide(2, 2000) != 0);
        QCOMPARE(St4PlusGuideState(), 1);
        // When the state cannot be read, the answer is 0, the same as for an idle port.
        m_adapter->setInputFails(true);
        QCOMPARE(St4PlusGuideState(), 0);
        m_adapter->setInputFails(false);
        // One millisecond past the end of the 2000 ms pulse.
        Win::Clock::sleepMs(2001);
        QCOMPARE(St4PlusGuideState(), 0);
    }

    void adapterPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("found");
        const QString tail = "#7&1a&0&0000#{05476310-0000-0000-0000-000000000000}";
        // The prefix with both ids is matched in all small letters or all capitals; a mixture, as
        // two rows below, is not found.
        QTest::newRow("small letters") << "\\\\?\\usb#vid_10c4&pid_82cd" + tail << true;
        QTest::newRow("capitals") << "\\\\?\\USB#VID_10C4&PID_82CD" + tail << true;
        QTest::newRow("mixed prefix") << "\\\\?\\USB#vid_10c4&pid_82cd" + tail << false;
        QTest::newRow("other vendor") << "\\\\?\\usb#vid_0547&pid_82cd" + tail << false;
        QTest::newRow("other product") << "\\\\?\\usb#vid_10c4&pid_82ce" + tail << false;
        QTest::newRow("zero id") << "\\\\?\\usb#vid_0000&pid_82cd" + tail << false;
        QTest::newRow("no ids") << "\\\\?\\usb#something" << false;
        QTest::newRow("vendor digits missing") << "\\\\?\\usb#vid_&pid_82cd" + tail << false;
    }
    void adapterPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, found);
        plugAdapter(path.toStdU16String());
        QCOMPARE(St4Connect(1), found ? 1 : 0);
    }

    void adapterFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("will not open") << "open";
        QTest::newRow("no HidD_GetInputReport") << "entry";
        QTest::newRow("no hid.dll") << "module";
        QTest::newRow("device set fails") << "set";
        QTest::newRow("no adapter") << "none";
    }
    void adapterFailures()
    {
        QFETCH(QString, fault);
        if (fault != "none")
            plugAdapter();
        if (fault == "open")
            m_adapter->setOpenFails(true);
        // Connecting already fails without this function, before any state is asked for.
        if (fault == "entry")
            Win::hideEntry("hid.dll", "HidD_GetInputReport", true);
        if (fault == "module")
            Win::hideEntry("hid.dll", "", true);
        if (fault == "set")
            Setup::setClassDevsFails(true);
        // Every fault shows up at the connect, and the later calls then return 0 and send no
        // report.
        QCOMPARE(St4Connect(1), 0);
        QCOMPARE(St4PlusGuide(0, 100), 0);
        QCOMPARE(St4PlusGuideState(), 0);
        if (m_adapter)
            QVERIFY(m_adapter->reports().empty());
    }

    void cameraRoute()
    {
        QVERIFY(plugAndOpen(9));
        m_dev.reset(); // the port opens its own handle
        // Plugged in as well, to show that the camera is preferred and the adapter receives
        // nothing.
        plugAdapter();
        g_ids = {u"0-3723"};
        const int listed = Hid::Sim::listings();
        m_cam->clearRequests();
        QCOMPARE(St4Connect(1), 1);
        QCOMPARE(Hid::Sim::listings(), listed); // the camera route lists no adapters
        m_cam->clearRequests();
        // On this route 0 means success, whereas the adapter route returns non-zero for it.
        QCOMPARE(St4PlusGuide(2, 1000), 0);
        auto reqs = m_cam->requests();
        QCOMPARE(reqs.size(), size_t(1));
        QCOMPARE(reqs[0].code, uint8_t(0x84));
        QCOMPARE(reqs[0].value, uint16_t(33));
        QCOMPARE(reqs[0].index, uint16_t(10));
        // The state is asked from the camera with request 0x81.
        QCOMPARE(St4PlusGuideState(), 1);
        QCOMPARE(m_cam->requests().back().code, uint8_t(0x81));
        m_cam->clearRequests();
        // The direction is checked here before anything is sent, unlike on the adapter route,
        // where 7 goes through.
        QCOMPARE(St4PlusGuide(5, 1000), int(E_INVALIDARG)); // would be the start-up request
        QVERIFY(m_cam->requests().empty());
        QVERIFY(m_adapter->reports().empty());
    }

    void cameraThatDoesNotOpenIsSkipped()
    {
        plugAdapter();
        // Listed but not plugged in, so opening it fails and the adapter takes over.
        g_ids = {u"0-9999"}; // no such camera
        QCOMPARE(St4Connect(1), 1);
        QVERIFY(St4PlusGuide(0, 10) != 0);
        QCOMPARE(m_adapter->reports().size(), size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestSt4Port)
#include "tst_st4port.moc"
