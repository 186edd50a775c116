/*
 * Checks the device node layer: finding a camera's nodes from its id, switching a node off and on
 * again (Replug), and describing the drivers from the camera up to the root of its bus. Most tests
 * work on simulated cameras and a simulated configuration manager whose calls and results can be
 * set and read back; the last builds a small sysfs tree and reads that. Replug reaches sleeping,
 * opening and options through a ReplugSeam, which Record fills with lambdas that write down each
 * step. Seam and simulators are process-wide, so cleanup() resets them after each row.
 */
#include "devnode.h"
#include "usb_device.h"
#include "orvikcammodel.h"
#include "processstate.h"
#include "simusb.h"
#include "winclock.h"
#include "winlibrary.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvikcam;

namespace {

QString text(const std::u16string &t) { return QString::fromStdU16String(t); }

int plugCamera(uint16_t pid, const std::string &serial)
{
    auto cam = std::make_shared<Usb::OrvikcamSimCamera>(pid, 1);
    cam->setSerial(serial);
    return Usb::Sim::plug(cam);
}

// What a replug did through its seam.
struct Record {
    QStringList steps;
    // The lambdas keep this, so the Record must stay at its address for as long as a replug can
    // run. cleanup() installs an empty seam once the test's Record is gone.
    ReplugSeam seam(bool opens)
    {
        ReplugSeam s;
        // Does not wait; it notes the asked time and how many cameras are plugged at that moment.
        // A count of 0 shows that the wait lies between disable and enable.
        s.sleep = [this](std::int64_t ms) {
            steps << QString("sleep %1 cameras %2").arg(ms).arg(Usb::Sim::plugged().size());
        };
        // Any non-null pointer serves as the handle, since the other lambdas ignore it; null plays
        // a camera that cannot be opened.
        s.open = [this, opens](const char16_t *id) -> void * {
            steps << "open " + QString::fromUtf16(id);
            return opens ? this : nullptr;
        };
        s.putOption = [this](void *, unsigned option, int value) {
            steps << QString("option %1 = %2").arg(option).arg(value);
            return S_OK;
        };
        s.close = [this](void *) { steps << "close"; };
        return s;
    }
};

// Hashes path, modification time and, for regular files, contents, so that two calls give the same
// digest if nothing was added, removed or rewritten in between.
QByteArray treeDigest(const QString &root)
{
    QCryptographicHash h(QCryptographicHash::Sha1);
    // Links are listed but not followed. That matters for the tree in sysfsBackend(), where
    // subsystem links lead back to the bus directory and from there to the device again.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    QStringList entries;
    while (it.hasNext())
        entries << it.next();
    // The iterator promises no order, and the hash depends on it, so the paths are sorted first.
    entries.sort();
    for (const QString &e : entries) {
        const QFileInfo fi(e);
        h.addData(e.toUtf8());
        h.addData(QByteArray::number(fi.lastModified().toMSecsSinceEpoch()));
        if (fi.isFile() && !fi.isSymLink()) {
            QFile f(e);
            if (f.open(QIODevice::ReadOnly))
                h.addData(f.readAll());
        }
    }
    return h.result();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    // Creates the missing parent directories, so a test can write a deep path in one step. A short
    // write counts as failure.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

class TestDevNode : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Win::Clock::setScale(0.01);
        setLogSink([](const char *) {});
    }
    void cleanup()
    {
        // The old seam points into a Record that was local to the finished test, so it is replaced
        // before anything else can call it.
        SetReplugSeam(ReplugSeam());
        Setup::Sim::reset();
        Usb::Sim::unplugAll();
    }

    // First: the library is resolved on first use and kept once complete.
    void missingEntryGivesNotImpl()
    {
        plugCamera(0x3723, "OC0001");
        // The entry must be hidden before the first lookup of the process: once the library has
        // been resolved completely it is kept, and hiding would have no effect. This test
        // therefore has to stay the first one.
        Win::hideEntry("CfgMgr32.dll", "CM_Get_Parent", true);
        std::vector<Setup::DEVINST> nodes;
        QCOMPARE(LookupDevNodes(u"0-3723", nodes), E_NOTIMPL);
        QCOMPARE(Replug(u"0-3723"), E_NOTIMPL);
        // The failed attempt was not kept, so the same lookup succeeds as soon as the entry is
        // visible again.
        Win::hideEntry("CfgMgr32.dll", "CM_Get_Parent", false);
        QCOMPARE(LookupDevNodes(u"0-3723", nodes), S_OK);
        QCOMPARE(nodes.size(), size_t(1));
    }

    void mapping_data()
    {
        // Codes and results are carried as unsigned numbers because failing HRESULTs are negative;
        // mapping() casts its result the same way.
        QTest::addColumn<uint>("code");
        QTest::addColumn<uint>("hr");
        QTest::newRow("success") << 0u << uint(S_OK);
        QTest::newRow("out of memory") << 2u << uint(E_OUTOFMEMORY);
        QTest::newRow("pointer") << 3u << uint(E_POINTER);
        QTest::newRow("no such node") << 13u << uint(E_INVALIDARG);
        QTest::newRow("bad id") << 30u << uint(E_INVALIDARG);
        QTest::newRow("not there") << 36u << uint(E_INVALIDARG);
        QTest::newRow("not disableable") << 39u << uint(E_ACCESSDENIED);
        QTest::newRow("access denied") << 51u << uint(E_ACCESSDENIED);
        // Win32 error 170 (0xAA) wrapped as an HRESULT: failure bit, facility 7, then the code.
        QTest::newRow("busy") << 54u << 0x800700AAu;
        // A code without a mapping of its own ends as E_FAIL.
        QTest::newRow("other") << 19u << uint(E_FAIL);
    }
    void mapping()
    {
        QFETCH(uint, code);
        QFETCH(uint, hr);
        QCOMPARE(uint(MapConfigRet(code)), hr);
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("found"); // -1: E_INVALIDARG
        QTest::newRow("index id") << "0-3723" << 1;
        // The index before the dash does not take part in the search: "7-3723" finds the camera
        // although no seventh index exists. The product id after it is hexadecimal.
        QTest::newRow("index not used") << "7-3723" << 1;
        QTest::newRow("path") << "\\\\?\\usb#vid_0547&pid_3723#OC0001" << 1;
        QTest::newRow("path in capitals") << "\\\\?\\USB#VID_0547&PID_3723#OC0001" << 1;
        // An index id names a product, so both cameras of 0x1088 are returned with S_OK. It is
        // left to the caller to refuse the ambiguity, as Replug does in replugInvalid().
        QTest::newRow("two of one product id") << "0-1088" << 2;
        QTest::newRow("unknown product id") << "0-1234" << -1;
        QTest::newRow("product id 0") << "5-0000" << -1;
        QTest::newRow("path of product id 0") << "\\\\?\\usb#vid_0547&pid_0000#X" << -1;
        QTest::newRow("another vendor") << "\\\\?\\usb#vid_0548&pid_3723#X" << -1;
        QTest::newRow("no form") << "camera" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void lookup()
    {
        QFETCH(QString, id);
        QFETCH(int, found);
        plugCamera(0x3723, "OC0001");
        plugCamera(0x1088, "OC0002");
        plugCamera(0x1088, "OC0003");
        std::vector<Setup::DEVINST> nodes;
        const HRESULT hr = LookupDevNodes(id.toStdU16String(), nodes);
        if (found < 0) {
            QCOMPARE(hr, E_INVALIDARG);
            // A failed lookup must leave no nodes behind, so that a caller cannot act on one by
            // mistake.
            QVERIFY(nodes.empty());
        } else {
            QCOMPARE(hr, S_OK);
            QCOMPARE(int(nodes.size()), found);
        }
    }

    // The waits, the camera away between disable and enable, the reopen.
    void replug_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QStringList>("steps");
        // An index id waits 200 before the disable, while the camera is still there; a path id
        // starts with the disable. Both wait 1200 with the camera away, then 2000 or 1800 after it
        // is back.
        const QStringList index({"sleep 200 cameras 1", "sleep 1200 cameras 0", "sleep 2000 cameras 1"});
        const QStringList path({"sleep 1200 cameras 0", "sleep 1800 cameras 1"});
        const QString p = "\\\\?\\usb#vid_0547&pid_3723#OC0001";
        QTest::newRow("index id") << "0-3723" << true
                                  << index + QStringList({"open 0-3723;updatefw", "option 34 = 1", "close"});
        // The "$" in front and everything from the first ";" are dropped before ";updatefw" is
        // added, so the reopened id carries none of the caller's parameters.
        QTest::newRow("marker and parameters cut") << "$0-3723;wb=rgb" << true
                                                   << index + QStringList({"open 0-3723;updatefw", "option 34 = 1",
                                                                           "close"});
        QTest::newRow("path id") << p << true
                                 << path + QStringList({"open " + p + ";updatefw", "option 34 = 1", "close"});
        // A failed reopen ends the steps: no option is set and no close is made, since there is no
        // handle. The replug still answers S_OK, as replug() expects for each row.
        QTest::newRow("open fails") << "0-3723" << false << index + QStringList({"open 0-3723;updatefw"});
    }
    void replug()
    {
        QFETCH(QString, id);
        QFETCH(bool, opens);
        QFETCH(QStringList, steps);
        plugCamera(0x3723, "OC0001");
        Record r;
        SetReplugSeam(r.seam(opens));
        QCOMPARE(Replug(id.toStdU16String().c_str()), S_OK);
        QCOMPARE(r.steps, steps);
        const auto calls = Setup::Sim::calls();
        QCOMPARE(calls.size(), size_t(2));
        QCOMPARE(calls[0].what, std::string("disable"));
        QCOMPARE(calls[1].what, std::string("enable"));
        // The instance id separates its parts with backslashes and has no "\\?\" in front, unlike
        // the path form of the same camera.
        QCOMPARE(text(calls[0].instanceId), "USB\\VID_0547&PID_3723\\OC0001");
        QCOMPARE(Usb::Sim::plugged().size(), size_t(1));
    }

    // A camera open while its node is disabled loses its device; enabled
    // again, it opens afresh.
    void openCameraLosesItsDevice()
    {
        plugCamera(0x3723, "OC0001");
        Record r;
        SetReplugSeam(r.seam(false));
        CUsbBare open(u"0-3723");
        QCOMPARE(open.NewHandle(), S_OK);
        char name[64] = {};
        // The name is stored through the first handle and read at the end through another one,
        // which shows that it outlives the disable and enable.
        QCOMPARE(open.SetName("bench"), S_OK);
        QCOMPARE(open.QueryName(name), S_OK);
        std::vector<Setup::DEVINST> nodes;
        QCOMPARE(LookupDevNodes(u"0-3723", nodes), S_OK);
        QCOMPARE(Setup::CM_Disable_DevNode(nodes[0], Setup::CM_DISABLE_UI_NOT_OK), Setup::CR_SUCCESS);
        // The handle is still allocated but its device is gone, so the query must fail. Enabling
        // the node does not revive it; a new object has to open the camera.
        QVERIFY(open.QueryName(name) < 0);
        QCOMPARE(Setup::CM_Enable_DevNode(nodes[0], 0), Setup::CR_SUCCESS);
        open.DelHandle();
        CUsbBare again(u"0-3723");
        QCOMPARE(again.NewHandle(), S_OK);
        QCOMPARE(again.QueryName(name), S_OK);
        QCOMPARE(QString(name), QString("bench"));
    }

    void replugRefused_data()
    {
        QTest::addColumn<uint>("disable");
        QTest::addColumn<uint>("enable");
        QTest::addColumn<uint>("hr");
        QTest::addColumn<int>("calls");
        // A refused disable stops the replug after one call: there is nothing to enable. In the
        // last row the disable worked, so the failing enable is the second call and its error is
        // the result.
        QTest::newRow("access denied") << 51u << 0u << uint(E_ACCESSDENIED) << 1;
        QTest::newRow("not disableable") << 39u << 0u << uint(E_ACCESSDENIED) << 1;
        QTest::newRow("busy") << 54u << 0u << 0x800700AAu << 1;
        QTest::newRow("enable fails") << 0u << 19u << uint(E_FAIL) << 2;
    }
    void replugRefused()
    {
        QFETCH(uint, disable);
        QFETCH(uint, enable);
        QFETCH(uint, hr);
        QFETCH(int, calls);
        plugCamera(0x3723, "OC0001");
        Record r;
        SetReplugSeam(r.seam(true));
        Setup::Sim::setDisableResult(disable);
        Setup::Sim::setEnableResult(enable);
        QCOMPARE(uint(Replug(u"0-3723")), hr);
        QCOMPARE(int(Setup::Sim::calls().size()), calls);
        // The seam would let the camera open, so a missing "open" step means the replug gave up
        // before trying.
        QVERIFY(!r.steps.join(',').contains("open"));
    }

    void replugInvalid_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << "";
        QTest::newRow("only a marker") << "$";
        QTest::newRow("only parameters") << ";updatefw";
        // The lookup succeeds with two nodes here, but a replug must hit exactly one camera, so it
        // is refused.
        QTest::newRow("two cameras of the product id") << "0-1088";
        QTest::newRow("absent") << "0-1234";
    }
    void replugInvalid()
    {
        QFETCH(QString, id);
        plugCamera(0x1088, "OC0002");
        plugCamera(0x1088, "OC0003");
        Record r;
        SetReplugSeam(r.seam(true));
        QCOMPARE(Replug(id.toStdU16String().c_str()), E_INVALIDARG);
        QCOMPARE(Replug(nullptr), E_INVALIDARG);
        // Not even a wait is recorded: a bad id is turned down before the first sleep and before a
        // node is touched.
        QVERIFY(r.steps.isEmpty());
        QVERIFY(Setup::Sim::calls().empty());
    }

    void stackText_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("first");
        // The text is the name followed by provider, version, date, maker and hardware id in
        // brackets. The date 2023, 7, 2 becomes 20230702, and "(Maker)" loses its parentheses.
        QTest::newRow("maker in parentheses") << "maker"
                                              << "orvikcam[Prov;1.2;20230702;Maker;USB\\VID_0547&PID_3723]";
        QTest::newRow("no manufacturer, provider, version") << "bare" << "orvikcam[;USB\\VID_0547&PID_3723]";
        // Year 0 stands for a missing date; the field goes together with its separator, so version
        // and maker become neighbours.
        QTest::newRow("no date") << "nodate" << "orvikcam[Prov;1.2;Maker;USB\\VID_0547&PID_3723]";
        QTest::newRow("no friendly name") << "noname"
                                          << "USB Camera[OrvikOptical;1.0.0.0;20230702;OrvikOptical;"
                                             "USB\\VID_0547&PID_3723]";
    }
    void stackText()
    {
        QFETCH(QString, setup);
        QFETCH(QString, first);
        plugCamera(0x3723, "OC0001");
        Setup::Sim::CameraDriver d;
        // The "noname" row matches neither condition and keeps the default driver record, whose
        // values appear in its expected text.
        if (setup == "maker" || setup == "nodate")
            d = {u"(Maker)", u"Prov", u"1.2", setup == "nodate" ? 0 : 2023, 7, 2};
        if (setup == "bare")
            d = {u"", u"", u"", 2023, 7, 2};
        Setup::Sim::setCameraDriver(d);
        Setup::Sim::setNoFriendlyName(setup == "noname");
        std::vector<std::u16string> texts;
        QVERIFY(DriverStack(u"0-3723", texts));
        QCOMPARE(texts.size(), size_t(4)); // camera, root hub, controller, ACPI bridge
        QCOMPARE(text(texts[0]), first);
        QVERIFY(text(texts[1]).startsWith("USB Root Hub (USB 3.0)[Microsoft;"));
        QCOMPARE(text(texts[3]), "PCI Express Root Complex[Microsoft;10.0.19041.1;20060621;"
                                 "Standard system devices;ACPI\\PNP0A08]");
    }

    void stackBounded()
    {
        plugCamera(0x3723, "OC0001");
        // Twenty hubs make the chain longer than the limit, so the walk up the parents has to stop
        // at kStackLevels. The id also shows that marker and parameters are cut here as in Replug.
        Setup::Sim::setHubDepth(20);
        std::vector<std::u16string> texts;
        QVERIFY(DriverStack(u"$0-3723;x", texts));
        QCOMPARE(texts.size(), kStackLevels);
        Setup::Sim::setHubDepth(0);
        Setup::Sim::CameraDriver d;
        // A maker of 700 characters would overflow the text of one level; it is cut to leave room
        // for the terminator.
        d.manufacturer = std::u16string(700, u'm');
        Setup::Sim::setCameraDriver(d);
        QVERIFY(DriverStack(u"0-3723", texts));
        QVERIFY(texts[0].size() <= kStackTextChars - 1);
        QVERIFY(!DriverStack(u"0-1234", texts));
        // The list still held the result of the call before, so finding it empty shows that a
        // failed call clears it.
        QVERIFY(texts.empty());
        QVERIFY(!DriverStack(u"", texts));
        QVERIFY(!DriverStack(nullptr, texts));
    }

    // The machine's own devices: read from sysfs, never switched off.
    void sysfsBackend()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        // The nesting of the directories is the parent chain: PCI controller, then root hub usb1,
        // then the camera 1-2.
        const QString pci = root + "/devices/pci0000:00/0000:00:14.0";
        const QString dev = pci + "/usb1/1-2";
        QVERIFY(writeFile(pci + "/vendor", "0x8086\n") && writeFile(pci + "/device", "0xa36d\n"));
        QVERIFY(writeFile(pci + "/usb1/idVendor", "1d6b\n") && writeFile(pci + "/usb1/idProduct", "0003\n"));
        QVERIFY(writeFile(dev + "/idVendor", "0547\n") && writeFile(dev + "/idProduct", "3723\n"));
        QVERIFY(writeFile(dev + "/bcdDevice", "0110\n") && writeFile(dev + "/serial", "RS01\n"));
        QVERIFY(writeFile(dev + "/product", QByteArray("Camera ") + QByteArray(400, 'p')));
        QVERIFY(writeFile(dev + "/manufacturer", QByteArray("(Orvik)\n")));
        QDir().mkpath(root + "/bus/usb/devices");
        QDir().mkpath(root + "/bus/pci");
        // The subsystem links say which bus a directory belongs to, and the links under
        // bus/usb/devices are the list of USB devices. They are made last because their targets
        // must have been created.
        QVERIFY(QFile::link(root + "/bus/usb", dev + "/subsystem"));
        QVERIFY(QFile::link(root + "/bus/usb", pci + "/usb1/subsystem"));
        QVERIFY(QFile::link(root + "/bus/pci", pci + "/subsystem"));
        QVERIFY(QFile::link(dev, root + "/bus/usb/devices/1-2"));
        QVERIFY(QFile::link(pci + "/usb1", root + "/bus/usb/devices/usb1"));
        // Taken once the tree is complete, so any later difference comes from the calls under
        // test.
        const QByteArray before = treeDigest(root);

        // With the variable set the simulators answer; it is removed so that the calls go to the
        // sysfs root set on the next line.
        qunsetenv("TV_SIMULATED_DEVICES");
        Setup::Sysfs::setRoot(root.toStdString());
        std::vector<std::u16string> texts;
        const bool built = DriverStack(u"0-3723", texts);
        std::vector<Setup::DEVINST> nodes;
        const HRESULT found = LookupDevNodes(u"\\\\?\\usb#vid_0547&pid_3723#RS01", nodes);
        // 99 stands in when no node was found: it differs from CR_ACCESS_DENIED, so the comparison
        // below fails instead of an empty vector being indexed.
        const Setup::CONFIGRET disabled = nodes.empty() ? 99 : Setup::CM_Disable_DevNode(nodes[0], 4);
        const Setup::CONFIGRET enabled = nodes.empty() ? 99 : Setup::CM_Enable_DevNode(nodes[0], 0);
        const HRESULT replugged = Replug(u"0-3723");
        // Root and variable are restored before the first check. A failing QVERIFY or QCOMPARE
        // returns at once and would otherwise leave the process on the temporary tree.
        Setup::Sysfs::setRoot(std::string());
        qputenv("TV_SIMULATED_DEVICES", "1");

        QVERIFY(built);
        QCOMPARE(texts.size(), size_t(4));
        // The product text of 407 characters is cut to 255: "Camera " takes 7, which leaves 248 of
        // the p's. The maker loses its parentheses here too.
        QCOMPARE(text(texts[0]), "Camera " + QString(255 - 7, 'p') + "[;;Orvik;USB\\VID_0547&PID_3723]");
        // The tree gives the hub no product text, so its hardware id serves as the name as well.
        // The controller below is treated the same, with "0xa36d" turned into DEV_A36D.
        QCOMPARE(text(texts[1]), "USB\\ROOT_HUB30[;USB\\ROOT_HUB30]");
        QCOMPARE(text(texts[2]), "PCI\\VEN_8086&DEV_A36D[;PCI\\VEN_8086&DEV_A36D]");
        QCOMPARE(text(texts[3]), "PCI Express Root Complex[;ACPI\\PNP0A08]");
        QCOMPARE(found, S_OK);
        QCOMPARE(disabled, Setup::CR_ACCESS_DENIED);
        QCOMPARE(enabled, Setup::CR_ACCESS_DENIED);
        QCOMPARE(replugged, E_ACCESSDENIED);
        // An equal digest shows that the refused disable, enable and replug wrote nothing into the
        // tree.
        QCOMPARE(treeDigest(root), before);
    }
};

QTEST_GUILESS_MAIN(TestDevNode)
#include "tst_devnode.moc"
