// Handles through the exports over simulated FX3 cameras: the match rule,
// reuse and replacement of table entries, conversion on an opened set and
// the display library's calls.
#include "ZrCamera.h"
#include "cameraset.h"
#include "exportguard.h"
#include "fx3simfixture.h"
#include "orvikmfcimageshow.h"
#include "sharedsection.h"
#include "sharetable.h"
#include "testkit.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

// Drives the exported calls against simulated cameras. Most tests follow one path: plug cameras,
// enumerate them into m_list, create handles from its records, then check statuses. The library's
// state is shared by the whole process, so cleanup() has to leave nothing plugged in for the next
// test, and the tests destroy or replace the handles they make.
class TestZrHandles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_logDir;
    // Name of the shared table's section, made unique by the process id so that parallel runs do
    // not see each other's entries.
    std::string m_section;
    // Refilled by each enumeration. Values needed across two enumerations, such as the serials in
    // reorderedCameras, are copied out first.
    ZrDeviceList m_list{};

    struct Plugged
    {
        // Shared ownership keeps the camera with its serial alive while it is unplugged, so the
        // same one can be plugged in again.
        std::shared_ptr<Usb::ZrFx3Model> model;
        // Identifies the present connection and not the camera, so it changes with each plug.
        int id = 0;
    };
    // The number is set after plugging, so a test must call this before it enumerates. Different
    // numbers are what let the tests tell two cameras apart.
    static Plugged plug(std::uint64_t dsn)
    {
        Plugged p;
        p.model = plugFx3Camera(&p.id);
        p.model->setDsn(dsn);
        return p;
    }
    static QByteArray serial(const ZrDeviceInfo &d) { return QByteArray(d.serialKey); }
    // Returns "-" for a handle the library no longer accepts, which lets the tests check a serial
    // and a dead handle with the same comparison.
    QByteArray serialOf(ZrHandle h)
    {
        ZrDeviceInfo info{};
        return ZR_CC_GetDeviceInfo(h, &info) == ZR_OK ? serial(info) : QByteArray("-");
    }
    // Unplugs the first camera and plugs it again: the two swap positions.
    static void reorder(Plugged &first)
    {
        Usb::Sim::unplug(first.id);
        // The camera rejoins at the end: A, B becomes B, A. The new id has to be stored, or a
        // second reorder would unplug a connection that is gone.
        first.id = Usb::Sim::plug(first.model);
    }

private slots:
    void initTestCase()
    {
        startFx3Simulation();
        m_section = "/tv-zr-handles-" + std::to_string(QCoreApplication::applicationPid());
        // Set before the first ZR_CC call. The helper process in unloadClosesOpenSets inherits it
        // and so works on the same table.
        qputenv("TV_ZR_SHARE_MEMORY", QByteArray::fromStdString(m_section));
        QCOMPARE(ZR_CC_SetSDKLogPath(m_logDir.path().toUtf8().constData()), ZR_OK);
    }
    // Qt Test runs this after each test function, also after one that failed halfway.
    void cleanup()
    {
        ZR_CC_EnumDevices(0, &m_list);
        Usb::Sim::unplugAll();
    }
    // A named section can outlive its process, so the name is removed at the end.
    void cleanupTestCase() { Win::SharedSection::unlink(m_section); }

    void createRefusals()
    {
        auto fast = plug(0x0000012300000001ull);
        auto slow = plug(0x0000012300000002ull);
        // The slower speed makes the camera unusable: it is still enumerated, but no handle can be
        // created for it.
        slow.model->setSpeed(Usb::Speed::High);
        ZrHandle h = nullptr;
        QCOMPARE(ZR_CC_CreateHandle(&h, nullptr), ZR_E_NULL_DEVICE_INFO);
        // The record looks plausible, yet it is refused, because a record has to match a device of
        // the last enumeration. This must come before the first EnumDevices of this test.
        ZrDeviceInfo record{};
        record.transport = ZR_TRANSPORT_USB;
        record.usable = 1;
        QCOMPARE(ZR_CC_CreateHandle(&h, &record), ZR_E_NO_DEVICE); // nothing enumerated
        QCOMPARE(ZR_CC_EnumDevices(1, &m_list), ZR_OK);
        QCOMPARE(m_list.count, 2u);
        QCOMPARE(m_list.devices[1]->usable, 0u);
        QCOMPARE(ZR_CC_CreateHandle(&h, m_list.devices[1]), ZR_E_DEVICE_UNUSABLE);

        // Records that match nothing: the handle stays as it was.
        struct Case
        {
            const char *name;
            // Spoils one property of a record that would otherwise match, so the refusal can be
            // put down to that property.
            void (*change)(ZrDeviceInfo &);
        } cases[] = {
            {"kind 0", [](ZrDeviceInfo &d) { d.transport = 0; }},
            {"kind 7", [](ZrDeviceInfo &d) { d.transport = 7; }},
            {"other product", [](ZrDeviceInfo &d) { d.productId ^= 1; }},
            {"longer serial", [](ZrDeviceInfo &d) { std::strcat(d.serialKey, "x"); }},
            {"unterminated serial", [](ZrDeviceInfo &d) { std::memset(d.serialKey, 'A', sizeof d.serialKey); }},
            {"unknown GigE", [](ZrDeviceInfo &d) { d.transport = ZR_TRANSPORT_GIGE; d.currentIp = 0x7F00000A; }},
        };
        for (const Case &c : cases) {
            // A fresh copy for each case, so that changes do not add up and the enumerated record
            // stays intact.
            ZrDeviceInfo changed = *m_list.devices[0];
            c.change(changed);
            // Preset to an address that is not a handle, so that any write to the output, even of
            // null, is noticed.
            ZrHandle untouched = &changed;
            QVERIFY2(ZR_CC_CreateHandle(&untouched, &changed) == ZR_E_NO_DEVICE, c.name);
            QVERIFY2(untouched == &changed, c.name);
        }
        QCOMPARE(ZR_CC_CreateHandle(nullptr, m_list.devices[0]), ZR_E_NULL_OUTPUT);
    }

    void sameDeviceSameHandle()
    {
        auto a = plug(0x0000012300000001ull);
        QCOMPARE(ZR_CC_EnumDevices(1, &m_list), ZR_OK);
        ZrHandle h1 = nullptr, h2 = nullptr;
        QCOMPARE(ZR_CC_CreateHandle(&h1, m_list.devices[0]), ZR_OK);
        // A second create for the same unopened device hands out the existing entry and not a new
        // one.
        QCOMPARE(ZR_CC_CreateHandle(&h2, m_list.devices[0]), ZR_OK);
        QCOMPARE(h1, h2);
        ZrDeviceInfo info;
        // Filled with EE so that the memcmp below passes only if the call writes the whole
        // structure, padding and bytes behind the serial included.
        std::memset(&info, 0xEE, sizeof info);
        QCOMPARE(ZR_CC_GetDeviceInfo(h1, &info), ZR_OK);
        QCOMPARE(std::memcmp(&info, m_list.devices[0], sizeof info), 0);
        QCOMPARE(ZR_CC_GetDeviceInfo(h1, nullptr), ZR_E_NULL_OUTPUT);
        // Handles are not counted: two creates returned this one, and a single destroy ends it.
        QCOMPARE(ZR_CC_DestroyHandle(h1), ZR_OK);
        QCOMPARE(ZR_CC_DestroyHandle(h1), ZR_E_NULL_HANDLE);
        QCOMPARE(ZR_CC_GetDeviceInfo(h1, &info), ZR_E_NULL_HANDLE);
        // An address that was not issued as a handle. The call must report it and not use it as an
        // object.
        ZrHandle never = &info;
        QCOMPARE(ZR_CC_GetDeviceInfo(never, &info), ZR_E_NULL_HANDLE);
        QCOMPARE(ZR_CC_DestroyHandle(nullptr), ZR_E_NULL_HANDLE);
    }

    // After the two cameras swap places, the entry of the first is not
    // handed out for the second.
    void reorderedCameras()
    {
        auto a = plug(0x0000012300000001ull);
        auto b = plug(0x0000012300000002ull);
        QCOMPARE(ZR_CC_EnumDevices(1, &m_list), ZR_OK);
        // Taken as copies, because the second enumeration below refills m_list.
        const QByteArray serialA = serial(*m_list.devices[0]);
        const QByteArray serialB = serial(*m_list.devices[1]);
        ZrHandle ha = nullptr;
        QCOMPARE(ZR_CC_CreateHandle(&ha, m_list.devices[0]), ZR_OK);
        // The positions go from A, B to B, A. Table entries follow the position, so B now meets
        // the entry made for A.
        reorder(a);
        QCOMPARE(ZR_CC_EnumDevices(1, &m_list), ZR_OK);
        QCOMPARE(serial(*m_list.devices[0]), serialB);
        ZrHandle hb = nullptr;
        // A's set is not open, so it can be replaced. The create succeeds with a new handle, and
        // ha stops being valid.
        QCOMPARE(ZR_CC_CreateHandle(&hb, m_list.devices[0]), ZR_OK);
        QVERIFY(hb != ha);
        QCOMPARE(serialOf(hb), serialB);
        QCOMPARE(serialOf(ha), QByteArray("-")); // replaced: no longer a handle
        ZrHandle ha2 = nullptr;
        QCOMPARE(ZR_CC_CreateHandle(&ha2, m_list.devices[1]), ZR_OK);
        QCOMPARE(serialOf(ha2), serialA);

        // Swapped back: each position's set is replaced in turn.
        reorder(b);
        QCOMPARE(ZR_CC_EnumDevices(1, &m_list), ZR_OK);
        // The order is A, B again, while the entries hold B at position 0 and A at position 1.
        // Each create replaces the entry at its own position, first hb and then ha2.
        ZrHandle first = nullptr, second = nullptr;
        QCOMPARE(ZR_CC_CreateHandle(&first, m_list.devices[0]), ZR_OK);
        QCOMPARE(serialOf(first), serialA);
        QCOMPARE(serialOf(hb), QByteArray("-"));
        QCOMPARE(ZR_CC_CreateHandle(&second, m_list.devices[1]), ZR_OK);
        QCOMPARE(serialOf(second), serialB);
        QCOMPARE(serialOf(ha2), QByteArray("-"));
        QCOMPARE(ZR_CC_DestroyHandle(first), ZR_OK);
        QCOMPARE(ZR_CC_DestroyHandle(second), ZR_OK);
    }

    // An open set of another device keeps its entry; conversion and the
    // shared table on an open set.
    void openSet()
    {
        auto a = plug(0x0000012300000001ull);
        auto b = plug(0x0000012300000002ull);
        QCOMPARE(ZR_CC_EnumDevices(1, &m_list), ZR_OK);
        ZrHandle ha = nullptr;
        QCOMPARE(ZR_CC_CreateHandle(&ha, m_list.devices[0]), ZR_OK);
        // The handle is the address of the set itself, which lets the test open and close it
        // directly.
        auto *set = static_cast<ZR_CC_CameraSet *>(ha);
        QCOMPARE(set->tableIndex, 0u);
        QCOMPARE(set->kind, ZR_TRANSPORT_USB);
        QCOMPARE(set->Open(), ZR_OK);
        QVERIFY(set->IsOpened());
        // One table entry is the process id, a comma, the set's index and a semicolon: process
        // 1234 with set 0 reads "1234,0;".
        const QByteArray mine = QByteArray::number(QCoreApplication::applicationPid()) + ",0;";
        QCOMPARE(QByteArray::fromStdString(Zr::shareTableText()), mine);

        // Two bytes for each of the 4 x 2 pixels.
        std::vector<std::uint8_t> source(8 * 2, 0x40);
        // One byte more than the 24 of the RGB output, checked after the loop for an overrun.
        std::vector<std::uint8_t> out(4 * 2 * 3 + 1, 0xAA);
        std::vector<std::uint32_t> wide(4 * 2 * 3);
        struct Case
        {
            const char *name;
            ZrHandle handle;
            std::uint32_t method;
            std::uint16_t width;
            bool destination, wideDestination;
            // Several rows break two rules at once to pin the order of the checks. Method 3
            // without a destination reports the null image, so pointers are checked before the
            // method, and a null handle is reported ahead of both. Width 0 gives different
            // statuses for methods 0 and 1.
            std::uint32_t status;
        } cases[] = {
            {"method 0", ha, 0, 4, true, false, ZR_OK},
            {"method 1", ha, 1, 4, true, true, ZR_OK},
            {"method 2", ha, 2, 4, true, true, ZR_OK},
            {"method 3", ha, 3, 4, true, true, ZR_E_CONVERT_METHOD},
            {"method 3, no destination", ha, 3, 4, false, true, ZR_E_IMAGE_NULL},
            {"method 1, no wide destination", ha, 1, 4, true, false, ZR_E_IMAGE_NULL},
            {"method 0, width 0", ha, 0, 0, true, false, 0xFFFFFFFFu},
            {"method 1, width 0", ha, 1, 0, true, true, ZR_E_IMAGE_SIZE},
            {"null handle", nullptr, 3, 4, false, true, ZR_E_NULL_HANDLE},
            {"never issued", &source, 0, 4, true, true, ZR_E_NULL_HANDLE},
        };
        for (const Case &c : cases) {
            ZrConvertInfo info{};
            info.width = c.width;
            info.height = 2;
            info.method = c.method;
            info.source = source.data();
            info.destination = c.destination ? out.data() : nullptr;
            info.wideDestination = c.wideDestination ? wide.data() : nullptr;
            QVERIFY2(ZR_CC_ImageFormatConvert(c.handle, &info) == c.status, c.name);
        }
        QCOMPARE(int(out.back()), 0xAA); // 4 x 2 x 3 bytes written, no more
        QCOMPARE(ZR_CC_ImageFormatConvert(ha, nullptr), ZR_E_NULL_OUTPUT);

        // B now sits where A's open set is: refused, the handle untouched.
        reorder(a);
        QCOMPARE(ZR_CC_EnumDevices(1, &m_list), ZR_OK);
        ZrHandle untouched = &source;
        QCOMPARE(ZR_CC_CreateHandle(&untouched, m_list.devices[0]), ZR_E_DEVICE_IN_USE);
        QCOMPARE(untouched, ZrHandle(&source));
        // Closing takes the entry out of the shared table, while the handle stays valid until it
        // is destroyed.
        QCOMPARE(set->Close(), ZR_OK);
        QCOMPARE(QByteArray::fromStdString(Zr::shareTableText()), QByteArray());
        // Width and height are left at 0, so the status below also shows that the open state is
        // checked before the image size.
        ZrConvertInfo info{};
        info.source = source.data();
        info.destination = out.data();
        QCOMPARE(ZR_CC_ImageFormatConvert(ha, &info), ZR_E_NOT_OPENED);
        // The camera now sits at the other position, yet the set made before the move can still
        // open it.
        QCOMPARE(set->Open(), ZR_OK); // the camera left open: the destructor closes it
        QCOMPARE(ZR_CC_DestroyHandle(ha), ZR_OK);
        QCOMPARE(QByteArray::fromStdString(Zr::shareTableText()), QByteArray());
    }

    void display()
    {
        // The call record is shared by the process, so it is emptied for the counts and indexes
        // below to hold.
        iOrvikMfcImageShowClear();
        // 12 bytes are 2 x 2 pixels of three bytes, enough for the largest of the formats.
        std::uint8_t pixels[12] = {};
        const std::uint32_t types[] = {ZR_PIXEL_MONO8, ZR_PIXEL_RGB8, ZR_PIXEL_BAYER_RG8, 7};
        for (std::uint32_t type : types) {
            ZrDisplayInfo info{};
            info.window = 0x1234;
            info.data = pixels;
            info.width = 2;
            info.height = 2;
            info.pixelType = type;
            QCOMPARE(ZR_CC_DisplayOneFrame(nullptr, &info), ZR_OK);
        }
        QCOMPARE(ZR_CC_DisplayOneFrame(nullptr, nullptr), ZR_E_NULL_OUTPUT);
        // All four types return ZR_OK, but just two of them reach the display library. A type that
        // is not shown is therefore not reported as an error.
        QCOMPARE(iOrvikMfcImageShowCallCount(), 2);
        OrvikImageShowCall call{};
        QVERIFY(iOrvikMfcImageShowCall(0, &call));
        QCOMPARE(call.mode, 0);
        QCOMPARE(call.window, std::uint64_t(0x1234));
        // The library receives the caller's own buffer, not a copy.
        QCOMPARE(call.data, static_cast<const void *>(pixels));
        QCOMPARE(call.width, 2);
        QVERIFY(iOrvikMfcImageShowCall(1, &call));
        QCOMPARE(call.mode, 5);
    }

    // Saves that cannot be written: 24579 and no file left behind.
    void saveRefusals()
    {
        QTemporaryDir dir;
        // Far smaller than the image the last row claims: 65535 x 65535 x 3 is about 12.9 GB. That
        // row relies on the size being refused before any pixel is read.
        std::uint8_t pixels[16] = {};
        struct Case
        {
            const char *name;
            QByteArray path;
            std::uint16_t width, height;
            // When false, the path field keeps its filling without a NUL and the row's path is not
            // used.
            bool terminated;
        } cases[] = {
            {"no NUL in the path", dir.filePath("x.bmp").toUtf8(), 2, 2, false},
            {"folder missing", dir.filePath("missing/x.bmp").toUtf8(), 2, 2, true},
            {"path is a folder", dir.path().toUtf8(), 2, 2, true},
            {"beyond 4 GiB", dir.filePath("huge.bmp").toUtf8(), 65535, 65535, true},
        };
        for (const Case &c : cases) {
            ZrSaveImageInfo info{};
            info.pixelType = ZR_PIXEL_RGB8;
            info.data = pixels;
            info.width = c.width;
            info.height = c.height;
            info.fileType = ZR_IMAGE_FILE_BMP;
            std::memset(info.path, 'a', sizeof info.path);
            // The extra byte copies the terminating NUL. Without it the path would run on into the
            // filling.
            if (c.terminated)
                std::memcpy(info.path, c.path.constData(), std::size_t(c.path.size()) + 1);
            QVERIFY2(ZR_CC_SaveImageToFile(nullptr, &info) == ZR_E_FILE_CREATE, c.name);
        }
        // No refusal may leave a file, not even an empty or partly written one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // The guard's statuses, each with an "Error" line.
    void guard()
    {
        struct Case
        {
            const char *name;
            // Stands in for the body of an export. The thrown int is not derived from
            // std::exception, so that row needs a handler that catches everything.
            std::uint32_t (*body)();
            std::uint32_t status;
            // Text expected after "Description:", or null where nothing may be logged.
            const char *line;
        } cases[] = {
            {"out of memory", []() -> std::uint32_t { throw std::bad_alloc(); }, 12288, "Out Of Memory in guard-test"},
            {"thread start",
             []() -> std::uint32_t { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
             24576, "Thread Start Fail in guard-test"},
            {"other", []() -> std::uint32_t { throw 7; }, 65534, "Unexpected Failure in guard-test"},
            {"none", []() -> std::uint32_t { return 5; }, 5, nullptr},
        };
        for (const Case &c : cases) {
            // Removed before each case so that the file read below holds the output of this case
            // alone. For the row that returns normally it then reads as empty.
            QFile::remove(m_logDir.filePath("SDK_00.log"));
            QVERIFY2(Zr::guarded("guard-test", c.body) == c.status, c.name);
            const QByteArray log = TvTest::readFile(m_logDir.filePath("SDK_00.log"));
            if (c.line)
                QVERIFY2(log.startsWith("Error\t") && log.contains(QByteArray("\tDescription:") + c.line), c.name);
            else
                QVERIFY2(log.isEmpty(), c.name);
        }
    }

    // A program that ends with an open set: the unload closes it and leaves the table.
    void unloadClosesOpenSets()
    {
        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The helper is a separate process with no plugFx3Camera calls from here, so what it needs
        // is handed over in its environment.
        env.insert("TV_SIM_ZRFX3", "1");
        env.insert("TMPDIR", m_logDir.path());
        helper.setProcessEnvironment(env);
        helper.start(QStringLiteral(ZR_UNLOAD_HELPER), QStringList());
        QVERIFY(helper.waitForFinished(60000));
        // A crash during unload shows as another exit status, even if all the work before it went
        // well.
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        QCOMPARE(helper.readAllStandardOutput(), QByteArray("open\n"));
        // Read in this process from the section both share, so it shows that the helper's entry
        // was gone after its exit.
        QCOMPARE(QByteArray::fromStdString(Zr::shareTableText()), QByteArray());
    }

    void versionAndUnsupported()
    {
        // 16842753 is 0x01010001.
        QCOMPARE(ZR_CC_GetSDKVersion(), 16842753u);
        QCOMPARE(ZR_CC_EnumerateTls(), 3u);
        // The null arguments do not matter: the call reports that it is unsupported before
        // anything else.
        QCOMPARE(ZR_CC_EnumDevicesEx(1, nullptr, nullptr), ZR_E_NOT_SUPPORTED);
        QCOMPARE(ZR_CC_IsDeviceAccessible(nullptr, 0), 1u);
    }
};

TV_TEST_MAIN(TestZrHandles)
#include "tst_zr_handles.moc"
