/*
 * Checks how EnumerateDevices turns plugged simulated cameras and a stubbed network source into a
 * list of names and ids, and how suffixes, user names and the length cut finish that list. The
 * tests plug cameras, enumerate through DeviceSources whose network part is removed or replaced by
 * a stub, and compare the entries, often as "name|id" strings. Plugged cameras, driver choices,
 * path case and the Windows version are process-wide state, so cleanup() puts them back after each
 * row and the next row can count its cameras from zero. Separate tests take name numbering, strict
 * UTF-8 conversion and the first-generation list on their own.
 */
#include "devicelist.h"
#include "modelregistry.h"
#include "processstate.h"
#include "orvikcammodel.h"
#include "simusb.h"
#include "usb_device.h"
#include "vyracam.h"
#include "winclock.h"
#include "winversion.h"

#include <QRegularExpression>
#include <QTest>

#include <cstring>

using namespace orvikcam;
using Usb::Vyra::Driver;

namespace {

QString text(const char16_t *t) { return QString::fromUtf16(t); }

// Cameras of product id 0x3723, serials OC0001...; each on its driver.
void plugCameras(const std::vector<Driver> &drivers, const Usb::Guid *klass = nullptr)
{
    // The counter rises inside snprintf, after the constructor has used n + 1, so both see the
    // same number: the first camera is made with 1 and gets the serial OC0001.
    int n = 0;
    for (Driver d : drivers) {
        auto cam = std::make_shared<Usb::OrvikcamSimCamera>(0x3723, uint64_t(n + 1));
        char serial[16];
        std::snprintf(serial, sizeof serial, "OC%04d", ++n);
        cam->setSerial(serial);
        if (klass)
            cam->setClassGuid(*klass);
        // Drivers are kept by product id and serial, so the serial passed here must be the one the
        // camera carries. It is set before the plug, so the camera is never present without its
        // driver.
        Usb::Vyra::setDriver(0x3723, serial, d);
        Usb::Sim::plug(cam);
    }
}

QStringList listOf(const std::vector<DeviceEntry> &list, int n)
{
    // Only the first n entries are read, n being the count the enumeration returned. The vectors
    // are sized for the longest list, and their tail holds no device.
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << text(list[std::size_t(i)].displayName) + "|" + text(list[std::size_t(i)].id);
    return out;
}

DeviceSources noNetwork()
{
    // Starts from the defaults and drops the network source alone, so USB enumeration and user
    // names still take their normal way while a GigE manager cannot add entries.
    DeviceSources s = DefaultDeviceSources();
    s.network = nullptr;
    return s;
}

} // namespace

class TestDeviceList : public QObject
{
    Q_OBJECT

    QString m_name; // the display name of product id 0x3723

private slots:
    void initTestCase()
    {
        Win::Clock::setScale(0.01);
        setLogSink([](const char *) {});
        // The expected names come from the registry record and not from a literal, so a renamed
        // model does not break the rows. QVERIFY leaves the function on null, before the record is
        // dereferenced.
        const ModelRecord *r = FindModelByProductId(0x3723);
        QVERIFY(r);
        m_name = text(displayNameOf(*r));
    }
    // Qt Test calls this after each data row, also after a failed one. A camera left plugged would
    // shift the driver indices and add " #n" suffixes in the next row.
    void cleanup()
    {
        Usb::Sim::unplugAll();
        Usb::Vyra::clearDrivers();
        Usb::Vyra::setCapitalPaths(false);
        Win::setOsVersion(Win::OsVersion());
    }

    void collection_data()
    {
        // The first word of setup plugs one camera per letter: k for the kernel driver, w for
        // WinUSB, anything else for both. The words after it change the surroundings: "w os60" is
        // one WinUSB camera on Windows 6.0.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("expected"); // "N" stands for the model's name
        const QString path = "\\\\?\\usb#vid_0547&pid_3723#OC0001";
        QTest::newRow("two on driver indices") << "kk" << QStringList({"N #1|0-3723", "N #2|1-3723"});
        QTest::newRow("three of one name") << "kkk" << QStringList({"N #1|0-3723", "N #2|1-3723", "N #3|2-3723"});
        QTest::newRow("one camera, no suffix") << "k" << QStringList({"N|0-3723"});
        QTest::newRow("WinUSB") << "w" << QStringList({"N|" + path});
        QTest::newRow("WinUSB in capitals") << "w caps" << QStringList({"N|\\\\?\\USB#VID_0547&PID_3723#OC0001"});
        QTest::newRow("WinUSB on Windows 6.0") << "w os60" << QStringList();
        QTest::newRow("WinUSB on Windows 6.1") << "w os61" << QStringList({"N|" + path});
        QTest::newRow("another interface class") << "w class" << QStringList();
        // The second camera is index 0 of the kernel driver: WinUSB cameras have no index.
        QTest::newRow("kernel driver before WinUSB") << "wk"
                                                      << QStringList({"N #1|0-3723", "N #2|" + path});
        // A single camera gives two entries here, one by driver index and one by path. They share
        // the model's name, so they are numbered like two cameras.
        QTest::newRow("a camera on both roads") << "b"
                                                << QStringList({"N #1|0-3723", "N #2|" + path});
        QTest::newRow("none") << "" << QStringList();
    }
    void collection()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, expected);
        // For the empty setup the section is empty too, so the loop below plugs nothing and the
        // row expects an empty list.
        const QString drivers = setup.section(' ', 0, 0);
        std::vector<Driver> d;
        for (QChar c : drivers)
            d.push_back(c == 'k' ? Driver::Kernel : c == 'w' ? Driver::WinUsb : Driver::Both);
        const Usb::Guid other{0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
        plugCameras(d, setup.contains("class") ? &other : nullptr);
        Usb::Vyra::setCapitalPaths(setup.contains("caps"));
        if (setup.contains("os60"))
            Win::setOsVersion({6, 0, 6002});
        if (setup.contains("os61"))
            Win::setOsVersion({6, 1, 7601});
        std::vector<DeviceEntry> list(kMaxDeviceEntries);
        const int n = EnumerateDevices(EnumFinish::All, list.data(), noNetwork());
        // The anchor limits the replacement to the placeholder at the start: "N #2|1-3723" becomes
        // the model's name followed by " #2|1-3723".
        expected.replaceInStrings(QRegularExpression("^N"), m_name);
        QCOMPARE(listOf(list, n), expected);
        // A null list asks for the count alone, which must equal the count of the filled list,
        // since a caller may use it to size its buffer.
        QCOMPARE(EnumerateDevices(EnumFinish::All, nullptr, noNetwork()), n);
        // The entry must point at the registry's own record: the comparison is by address, so a
        // copy with equal contents would fail.
        for (int i = 0; i < n; ++i)
            QCOMPARE(static_cast<const ModelRecord *>(list[std::size_t(i)].model), FindModelByProductId(0x3723));
    }

    // A device path that does not fit the id once cut is left out, never
    // cut into an id of another device.
    void longWinUsbPathLeftOut()
    {
        auto cam = std::make_shared<Usb::OrvikcamSimCamera>(0x3723, 1);
        // 26 + 37 = 63 characters is the longest path that is kept; 26 + 38 = 64 is one too many.
        // The two serials lie on either side of that limit.
        const std::string fits(63 - 26, 'S'), tooLong(64 - 26, 'T'); // the path before the serial is 26
        cam->setSerial(fits);
        Usb::Vyra::setDriver(0x3723, fits, Driver::WinUsb);
        Usb::Sim::plug(cam);
        auto cam2 = std::make_shared<Usb::OrvikcamSimCamera>(0x3723, 2);
        cam2->setSerial(tooLong);
        Usb::Vyra::setDriver(0x3723, tooLong, Driver::WinUsb);
        Usb::Sim::plug(cam2);
        std::vector<DeviceEntry> list(kMaxDeviceEntries);
        const int n = EnumerateDevices(EnumFinish::All, list.data(), noNetwork());
        QCOMPARE(n, 1);
        QCOMPARE(text(list[0].id), "\\\\?\\usb#vid_0547&pid_3723#" + QString::fromStdString(fits));
        QCOMPARE(text(list[0].id).size(), 63);
    }

    // 130 cameras: 128 written and answered, nothing past the list.
    void atMost128()
    {
        for (int i = 0; i < 130; ++i) {
            auto cam = std::make_shared<Usb::OrvikcamSimCamera>(0x3723, uint64_t(i + 1));
            // Counting from 1000 keeps the serials at one length, S1000 to S1129, and distinct, so
            // each of the 130 cameras has its own driver entry and path.
            const std::string serial = "S" + std::to_string(1000 + i);
            cam->setSerial(serial);
            Usb::Vyra::setDriver(0x3723, serial, Driver::WinUsb);
            Usb::Sim::plug(cam);
        }
        // One entry more than the limit, filled with 0x5A, acts as a guard: a 129th write would
        // change its first byte. The null call must stop at 128 as well, or count and list would
        // disagree.
        std::vector<DeviceEntry> list(kMaxDeviceEntries + 1);
        std::memset(&list[kMaxDeviceEntries], 0x5A, sizeof(DeviceEntry));
        QCOMPARE(EnumerateDevices(EnumFinish::All, list.data(), noNetwork()), 128);
        QCOMPARE(EnumerateDevices(EnumFinish::All, nullptr, noNetwork()), 128);
        QCOMPARE(uint8_t(reinterpret_cast<const uint8_t *>(&list[kMaxDeviceEntries])[0]), uint8_t(0x5A));
        QCOMPARE(text(list[127].displayName), m_name + " #128");
    }

    // Finishing: accessories, user names, network suffixes and the cut.
    void finishing()
    {
        plugCameras({Driver::Kernel, Driver::Kernel});
        QCOMPARE(CUsb::PutNameById(u"1-3723", "Bench \xC3\xA9"), S_OK);
        // Static storage lets the captureless lambda below name these records, and keeps them
        // alive for the entries, which hold their addresses in model.
        static ModelRecord accessory{}, network{};
        accessory.displayName = u"Filter wheel";
        accessory.flags = MF_FILTERWHEEL;
        network.displayName = u"GigE cam";
        network.flags = 0x200000000000; // a network kind
        DeviceSources s = DefaultDeviceSources();
        s.network = [](std::vector<DeviceEntry> &out) {
            DeviceEntry e;
            FillDeviceEntry(e, accessory.displayName, u"~acc", &accessory);
            out.push_back(e);
            FillDeviceEntry(e, network.displayName, u"~k1", &network);
            out.push_back(e);
            FillDeviceEntry(e, network.displayName, u"~k2", &network);
            out.push_back(e);
            FillDeviceEntry(e, network.displayName, u"~k3", &network);
            out.push_back(e);
        };
        // An address takes the place of the number in a repeated name. "~k3" has none, so it falls
        // back to its position among the three equal names and becomes "GigE cam #3", though no #1
        // or #2 is shown.
        s.networkAddress = [](const char16_t *id) {
            const std::u16string i(id);
            return i == u"~k1" ? std::string("127.0.0.1") : i == u"~k2" ? std::string("127.0.0.2") : std::string();
        };
        std::vector<DeviceEntry> list(kMaxDeviceEntries);
        int n = EnumerateDevices(EnumFinish::All, list.data(), s);
        QCOMPARE(listOf(list, n), QStringList({m_name + " #1|0-3723", m_name + " #2|1-3723", "Filter wheel|~acc",
                                               "GigE cam(127.0.0.1)|~k1", "GigE cam(127.0.0.2)|~k2",
                                               "GigE cam #3|~k3"}));
        // Six entries become five: the filter wheel goes, and "~k1" moves from index 3 to index 2.
        n = EnumerateDevices(EnumFinish::NoAccessories, list.data(), s);
        QCOMPARE(n, 5);
        QCOMPARE(text(list[2].id), "~k1");
        // User names are put in before the names are made unique. With camera 1 called "Bench é",
        // the two USB names differ, so camera 0 loses its " #1" as well.
        n = EnumerateDevices(EnumFinish::UserNames, list.data(), s);
        QCOMPARE(listOf(list, n).mid(0, 2), QStringList({m_name + "|0-3723", QString("Bench \u00e9|1-3723")}));

        // Invalid UTF-8 keeps the display name; a valid one replaces it.
        s.userName = [](const char16_t *id, char name[64]) {
            std::strcpy(name, std::u16string(id) == u"0-3723" ? "bad \xC3(" : "Same");
            return S_OK;
        };
        n = EnumerateDevices(EnumFinish::UserNames, list.data(), s);
        // Network cameras keep the manager's names (their user names).
        QCOMPARE(listOf(list, n), QStringList({m_name + "|0-3723", "Same|1-3723", "GigE cam(127.0.0.1)|~k1",
                                               "GigE cam(127.0.0.2)|~k2", "GigE cam #3|~k3"}));
    }

    void suffixCut()
    {
        std::vector<DeviceEntry> list(3);
        // The suffix " #1" needs three characters, but after 62 only one more fits in the 63 that
        // are kept. The space survives and the number is cut, so both long names end up equal.
        const std::u16string name(62, u'x');
        for (DeviceEntry &e : list)
            FillDeviceEntry(e, name.c_str(), u"0-3723", nullptr);
        FillDeviceEntry(list[2], u"other", u"1-3723", nullptr);
        MakeNamesUnique(list, noNetwork());
        QCOMPARE(text(list[0].displayName), QString(62, 'x') + " ");
        QCOMPARE(text(list[1].displayName), QString(62, 'x') + " ");
        QCOMPARE(text(list[2].displayName), "other");
        // A list of one has no repeated name, so no suffix is added.
        std::vector<DeviceEntry> one(1);
        FillDeviceEntry(one[0], u"solo", u"0-3723", nullptr);
        MakeNamesUnique(one, noNetwork());
        QCOMPARE(text(one[0].displayName), "solo");
    }

    void utf8_data()
    {
        // The invalid rows each break another rule: 0xC0 0xAF spells "/" in two bytes where one is
        // enough, 0xED 0xA0 0x80 encodes the surrogate U+D800, and 0xE9 opens a three-byte
        // sequence that "t" cannot continue.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ascii") << QByteArray("cam") << true;
        QTest::newRow("two bytes") << QByteArray("\xC3\xA9") << true;
        QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x93\xB7") << true;
        QTest::newRow("lone continuation") << QByteArray("\x80") << false;
        QTest::newRow("cut sequence") << QByteArray("\xE2\x82") << false;
        QTest::newRow("over-long") << QByteArray("\xC0\xAF") << false;
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
        QTest::newRow("code page byte") << QByteArray("\xE9t\xE9") << false;
    }
    void utf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        std::u16string out;
        QCOMPARE(Utf8ToUtf16Strict(bytes.constData(), out), valid);
        // The output is compared for valid input alone; what it holds after a rejected conversion
        // is not fixed by this test.
        if (valid)
            QCOMPARE(QString::fromStdU16String(out), QString::fromUtf8(bytes));
    }

    // Same count and ids as EnumV2; first-generation pointers for registered
    // records, null for others.
    void firstGeneration()
    {
        // One entry of each kind: kernel at 0, WinUSB at 1, and the stubbed network camera at 2,
        // which makes n 3.
        plugCameras({Driver::Kernel, Driver::WinUsb});
        static ModelRecord network{};
        network.displayName = u"GigE cam";
        network.flags = 0x200000000000;
        DeviceSources s = noNetwork();
        s.network = [](std::vector<DeviceEntry> &out) {
            DeviceEntry e;
            FillDeviceEntry(e, network.displayName, u"~k1", &network);
            out.push_back(e);
        };
        std::vector<DeviceEntry> v2(kMaxDeviceEntries);
        std::vector<OrvikcamDeviceV1> v1(kMaxDeviceEntries);
        const int n = EnumerateDevices(EnumFinish::All, v2.data(), s);
        QCOMPARE(EnumerateFirstGeneration(v1.data(), s), n);
        QCOMPARE(n, 3);
        for (int i = 0; i < n; ++i) {
            QCOMPARE(text(v1[std::size_t(i)].id), text(v2[std::size_t(i)].id));
            QCOMPARE(text(v1[std::size_t(i)].displayName), text(v2[std::size_t(i)].displayName));
        }
        // The older structure points at the compact part inside the registry record, so the
        // address is compared with that member and not with the record. The network record is not
        // registered and gives null.
        QCOMPARE(v1[0].model, &FindModelByProductId(0x3723)->compact);
        QCOMPARE(v1[1].model, &FindModelByProductId(0x3723)->compact);
        QVERIFY(v1[2].model == nullptr);
    }
};

QTEST_GUILESS_MAIN(TestDeviceList)
#include "tst_devicelist.moc"
