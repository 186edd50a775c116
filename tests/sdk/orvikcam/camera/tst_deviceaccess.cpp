// Device access, identity and I/O control of the camera object on a
// simulated camera with I/O lines; the camera's request log and memory are
// the witness.

#include "deviceaccess.h"
#include "hematitecamera.h"
#include "orvikcamconstants.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

using namespace orvikcam;

namespace {

// Drives the camera object directly and then looks for the effect in places the call cannot fake:
// the request log and memory of the simulated camera, the settings store and the kept log. The
// fixture opens a camera before each test function and data row and closes it afterwards, so a
// test may overwrite pipeline fields, counters or the store without disturbing the next. Tests
// that count requests filter them by request code, since other calls are logged as well. Return
// codes are compared exactly where the contract is fixed; elsewhere a test only asks that the
// arguments were not refused.
bool logHas(const std::string &text)
{
    return KeptLog::count(text) > 0;
}

constexpr std::uint16_t kPid = HematiteCamera::kPid;

} // namespace

class TestDeviceAccess : public QObject
{
    Q_OBJECT

    HematiteCamera m_fixture;
    std::shared_ptr<Usb::OrvikcamSimCamera> m_cam;
    // This pointer and the store pointer are borrowed from the fixture and set again by each init,
    // so they must not be used after cleanup has closed it.
    BaseImpl *m_camera = nullptr;
    Implcfg *m_store = nullptr;

    // Returns copies in the order the camera logged them, so the result stays usable if the log is
    // cleared later.
    std::vector<Usb::OrvikcamSimCamera::Request> requestsOf(std::uint8_t code) const
    {
        std::vector<Usb::OrvikcamSimCamera::Request> out;
        for (const auto &r : m_cam->requests())
            if (r.code == code)
                out.push_back(r);
        return out;
    }

private slots:
    void initTestCase() { HematiteCamera::initTestCase(); }
    void init()
    {
        // If opening fails, QVERIFY leaves init and Qt Test skips the test function, so no test
        // runs on null pointers.
        QVERIFY(m_fixture.open(0x0102));
        m_cam = m_fixture.cam;
        m_camera = m_fixture.camera;
        m_store = m_fixture.store;
    }
    void cleanup()
    {
        // Close comes first: the shared pointer held here keeps the simulated camera alive until
        // the camera object has finished with it.
        m_fixture.close();
        m_cam.reset();
        m_camera = nullptr;
    }

    // Caller address 0 is device address 192; bad ranges never reach the camera.
    void eepromRanges_data()
    {
        // The address is 64 bits wide so that 0x80000000 fits in the table; the test narrows it to
        // the signed 32-bit parameter, where it becomes negative.
        QTest::addColumn<qint64>("address");
        QTest::addColumn<unsigned>("length");
        QTest::addColumn<bool>("buffer");
        QTest::addColumn<int>("result"); // 0: the byte count
        QTest::addColumn<int>("deviceAddress"); // -1: no request
        QTest::newRow("address 0") << qint64(0) << 8u << true << 0 << 192;
        QTest::newRow("address 100") << qint64(100) << 4u << true << 0 << 292;
        QTest::newRow("length 0") << qint64(0) << 0u << true << int(E_INVALIDARG) << -1;
        QTest::newRow("null buffer") << qint64(0) << 8u << false << int(E_POINTER) << -1;
        QTest::newRow("0x80000000: negative") << qint64(0x80000000ll) << 8u << true << int(E_INVALIDARG) << -1;
        QTest::newRow("-192 would reach the device area") << qint64(-192) << 8u << true << int(E_INVALIDARG) << -1;
        // 65337 + 192 is device address 65529, and eight bytes from there end at 65536, one past
        // the last 16-bit address. Checking the start address alone would let this through.
        QTest::newRow("past the 16-bit address") << qint64(65536 - 192 - 7) << 8u << true << int(E_INVALIDARG) << -1;
    }
    void eepromRanges()
    {
        QFETCH(qint64, address);
        QFETCH(unsigned, length);
        QFETCH(bool, buffer);
        QFETCH(int, result);
        QFETCH(int, deviceAddress);
        std::vector<std::uint8_t> eeprom = m_cam->eeprom();
        for (std::size_t i = 0; i < 16; ++i)
            eeprom[192 + i] = std::uint8_t(0x40 + i);
        // Writes the known bytes 0x40 to 0x4F through the camera, then clears the log so that only
        // the read under test is counted.
        m_camera->write_EEPROM(0, eeprom.data() + 192, 16);
        m_cam->clearRequests();
        std::uint8_t b[16] = {};
        const HRESULT hr =
            m_camera->read_EEPROM(std::int32_t(std::uint32_t(address)), buffer ? b : nullptr, length);
        const auto reads = requestsOf(0xEF);
        if (deviceAddress < 0) {
            QCOMPARE(hr, HRESULT(result));
            QVERIFY(reads.empty());
            return;
        }
        // A successful read returns the number of bytes, not S_OK, so callers must test for a
        // negative result and not for S_OK.
        QCOMPARE(hr, HRESULT(length));
        QCOMPARE(reads.size(), std::size_t(1));
        QCOMPARE(int(reads[0].value), deviceAddress);
        const std::vector<std::uint8_t> now = m_cam->eeprom();
        QVERIFY(std::equal(b, b + length, now.begin() + deviceAddress));
        // The write path has the same lower bound: -1 would be device address 191, inside the
        // device area.
        QCOMPARE(m_camera->write_EEPROM(-1, b, 1), E_INVALIDARG);
    }

    void eepromSizeAndStore()
    {
        QCOMPARE(m_camera->get_EEPROMSize(), HRESULT(0x1000 - 192));
        // The store adapter uses caller addresses too, so its address 8 lands at device byte 200.
        // Its write answers S_OK while its read answers the byte count.
        CameraEeprom store(*m_camera);
        QCOMPARE(store.size(), 0x1000u - 192);
        const std::uint8_t data[4] = {1, 2, 3, 4};
        QCOMPARE(store.write(8, data, 4), S_OK);
        const std::vector<std::uint8_t> e = m_cam->eeprom();
        QVERIFY(std::equal(data, data + 4, e.begin() + 200));
        std::uint8_t back[4] = {};
        QCOMPARE(store.read(8, back, 4), 4);
        QVERIFY(std::equal(data, data + 4, back));
    }

    // "*" writes the store into the camera memory behind the device area; the
    // store's camera-memory back end reads it back from there.
    void dumpConfig()
    {
        QCOMPARE(m_camera->DumpConfig(nullptr), E_POINTER);
        QCOMPARE(m_camera->DumpConfig(""), E_INVALIDARG);
        m_store->PutU32("Marker", 4711);
        QCOMPARE(m_camera->DumpConfig("*"), S_OK);
        const std::vector<std::uint8_t> e = m_cam->eeprom();
        // The saved block begins at the store's own address, counted from the end of the 192-byte
        // device area, and opens with a four-byte mark.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(e.data()) + 192 + m_store->eepromAddress(), 4),
                 QByteArray("CFBZ"));
        Implcfg back;
        back.ParseSpec("eeprom");
        // The second store starts with an empty tree and a default of 0, so 4711 can only have
        // come from the camera memory.
        back.setTree(std::make_unique<boost::property_tree::ptree>());
        CameraEeprom memory(*m_camera);
        QVERIFY(back.init(memory));
        QCOMPARE(back.GetU32("Marker", 0), 4711u);
        QTemporaryDir dir;
        const std::string file = dir.filePath("dump.json").toStdString();
        QCOMPARE(m_camera->DumpConfig(file.c_str()), S_OK);
        QVERIFY(QFile::exists(QString::fromStdString(file)));
        // Without a tree there is nothing to dump, and the call says so with E_NOTIMPL. This
        // stands last because the steps above need the tree.
        m_store->setTree(nullptr);
        QCOMPARE(m_camera->DumpConfig("*"), E_NOTIMPL);
    }

    void defectAndIsp()
    {
        const HRESULT hr = m_camera->ResetDefect();
        QVERIFY(logHas("ResetDefect"));
        // Asks the pipeline again directly, to show that ResetDefect hands on the pipeline's
        // answer unchanged.
        QCOMPARE(hr, m_camera->m_pipeline->PlbInitDefect());
        QCOMPARE(m_camera->IspEnable(1), S_OK);
        // Setting the state it already has is reported as S_FALSE, which still counts as success.
        QCOMPARE(m_camera->IspEnable(1), S_FALSE);
        QCOMPARE(m_store->ispSwitch(), 1);
        // Sets the flag by hand in place of starting a stream, since the switch must be refused
        // while the camera runs. It is put back so that cleanup does not close a camera marked as
        // started.
        m_camera->m_started = true;
        QCOMPARE(m_camera->IspEnable(0), E_UNEXPECTED);
        m_camera->m_started = false;
    }

    // The device's own answers: Hematite has the feature query; no USB model
    // has an update command of its own.
    void deviceQueries()
    {
        QCOMPARE(m_camera->QueryDeviceFeature(1, 2, 3), S_OK);
        QCOMPARE(m_camera->UpdateCommand("reboot"), E_NOTIMPL);
        // The null check comes before the "not implemented" answer, so a null command gives
        // E_POINTER on this model too.
        QCOMPARE(m_camera->UpdateCommand(nullptr), E_POINTER);
    }

    void flashActions_data()
    {
        QTest::addColumn<unsigned>("action");
        QTest::addColumn<unsigned>("length");
        QTest::addColumn<bool>("buffer");
        QTest::addColumn<bool>("refused");
        QTest::newRow("7") << 7u << 16u << true << true;
        // Only the part below the top byte selects the action: 0x2000007 is refused as 7, while
        // 0x2000000 below is accepted as 0.
        QTest::newRow("top byte kept, low 7") << 0x2000007u << 16u << true << true;
        QTest::newRow("4 without buffer") << 4u << 16u << false << true;
        QTest::newRow("5 without length") << 5u << 0u << true << true;
        QTest::newRow("6 without length") << 6u << 0u << false << true;
        // Action 6 needs a length but no buffer, unlike action 4, which is refused without one.
        QTest::newRow("6") << 6u << 16u << false << false;
        QTest::newRow("0 with the top byte") << 0x2000000u << 0u << false << false;
    }
    void flashActions()
    {
        QFETCH(unsigned, action);
        QFETCH(unsigned, length);
        QFETCH(bool, buffer);
        QFETCH(bool, refused);
        std::uint8_t b[16] = {};
        const HRESULT hr = m_camera->rwc_Flash(action, 0, length, buffer ? b : nullptr);
        if (refused)
            QCOMPARE(hr, E_INVALIDARG);
        else
            QVERIFY(hr != E_INVALIDARG);
    }

    void guidePort_data()
    {
        QTest::addColumn<unsigned>("direction");
        QTest::addColumn<unsigned>("duration");
        QTest::addColumn<bool>("refused");
        // A duration of 0 is accepted with direction 4 and refused with direction 2, and direction
        // 5 is out of range whatever the duration.
        QTest::newRow("4, 0: stop") << 4u << 0u << false;
        QTest::newRow("2, 0") << 2u << 0u << true;
        QTest::newRow("5, 100") << 5u << 100u << true;
        QTest::newRow("0, 100") << 0u << 100u << false;
    }
    void guidePort()
    {
        QFETCH(unsigned, direction);
        QFETCH(unsigned, duration);
        QFETCH(bool, refused);
        const HRESULT hr = m_camera->ST4PlusGuide(direction, duration);
        if (refused)
            QCOMPARE(hr, E_INVALIDARG);
        else
            QVERIFY(hr != E_INVALIDARG);
    }

    void adOffset_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("record");
        QTest::newRow("5") << 5 << QByteArray::fromHex("2431410500233244");
        // Bytes 3 and 4 hold the signed offset, low byte first: 5 is 05 00 and -2 is FE FF. The
        // bytes around them are the same in both records.
        QTest::newRow("-2") << -2 << QByteArray::fromHex("243141FEFF233244");
        // The lowest 16-bit value is not stored as an offset: it wipes the eight bytes, after
        // which the camera reports no offset at all.
        QTest::newRow("-32768 clears") << -32768 << QByteArray(8, '\0');
    }
    void adOffset()
    {
        QFETCH(int, offset);
        QFETCH(QByteArray, record);
        const HRESULT hr = m_camera->WriteAdOffset(std::int16_t(offset));
        // The device class has no AD-offset register of its own: its answer is the last result.
        QCOMPARE(hr, E_NOTIMPL);
        const std::vector<std::uint8_t> e = m_cam->deviceArea();
        // The record sits at byte 72 of the device area, below the 192 bytes that the caller's
        // EEPROM addresses skip.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(e.data()) + 72, 8), record);
        std::int16_t seen = 0;
        QCOMPARE(m_cam->adOffset(seen), offset != -32768);
        if (offset != -32768)
            QCOMPARE(int(seen), offset);
        // The return value only carries the last step, so the log is where the successful memory
        // write can be seen.
        QVERIFY(logHas("WrAdOffset: write eeprom, hr = 0x00000000"));
        QVERIFY(logHas("WrAdOffset: hr = 0x80004001"));
    }

    void identity()
    {
        char text[64];
        // The filler makes a missing terminator visible, because the text would then run on into
        // the x characters.
        std::memset(text, 'x', sizeof text);
        QCOMPARE(m_camera->get_FpgaVersion(text), S_OK);
        QCOMPARE(QString(text), QString("1.2"));
        QCOMPARE(m_camera->get_FpgaVersion(nullptr), E_POINTER);
        std::uint16_t vid = 0, pid = 0;
        QCOMPARE(m_camera->get_UsbIds(&vid, &pid), S_OK);
        QCOMPARE(pid, kPid);
        QCOMPARE(m_camera->get_UsbIds(&vid, nullptr), E_POINTER);
        std::memset(text, 'x', sizeof text);
        QCOMPARE(m_camera->get_ModelName(text), S_OK);
        QCOMPARE(QString(text), QString("OC Hematite 20MP"));
        std::uint16_t revision = 0;
        QCOMPARE(m_camera->get_Revision(&revision), S_OK);
        QCOMPARE(m_camera->get_Revision(nullptr), E_POINTER);
        QCOMPARE(m_camera->get_HwVersion(nullptr), E_POINTER);
        char hw[16] = {};
        QCOMPARE(m_camera->get_HwVersion(hw), S_OK);
        QCOMPARE(QString(hw), QString("2.5"));
    }

    // USB: "20", bytes 2..7 of the serial-number record, NUL: nine bytes.
    void productionDate()
    {
        char text[16];
        std::memset(text, 'x', sizeof text);
        PlBase &p = *m_camera->m_pipeline;
        // Validity is a flag of its own: while it is off, both getters refuse, whatever the record
        // holds.
        p.serialValid = false;
        QCOMPARE(m_camera->get_ProductionDate(text), E_NOTIMPL);
        QCOMPARE(m_camera->get_SerialNumber(text), E_NOTIMPL);
        // The literal has 31 characters, so copying 32 bytes includes its NUL and fills the
        // record.
        std::memcpy(p.serialNumber, "OC2301021530450123456789ABCDEFG", 32);
        p.serialValid = true;
        QCOMPARE(m_camera->get_ProductionDate(text), S_OK);
        QCOMPARE(QByteArray(text, 9), QByteArray("20230102\0", 9));
        // The filler must survive at index 9, which shows that a buffer of nine bytes is enough.
        QCOMPARE(text[9], 'x');
        char serial[32];
        QCOMPARE(m_camera->get_SerialNumber(serial), S_OK);
        QCOMPARE(QByteArray(serial, 2), QByteArray("OC"));
        QCOMPARE(m_camera->get_ProductionDate(nullptr), E_POINTER);
    }

    // The grab counters replace the device's first 16 bytes.
    void statistics()
    {
        // Four different values, so that counters returned in the wrong order would be noticed.
        m_camera->m_grabOk = 7;
        m_camera->m_grabRetry = 2;
        m_camera->m_grabError = 1;
        m_camera->m_sequenceGap = 3;
        const DeviceCounters c = m_camera->GetStatistics();
        std::uint32_t words[8];
        std::memcpy(words, &c, sizeof words);
        QCOMPARE(words[0], 7u);
        QCOMPARE(words[1], 2u);
        QCOMPARE(words[2], 1u);
        QCOMPARE(words[3], 3u);
    }

    void venReqScramble()
    {
        std::uint8_t b[2] = {};
        std::uint32_t n = 0;
        m_camera->VenReq(true, 0x5E, 1, 0x1234, 0x00FF, b, 2, &n);
        m_camera->VenReq(false, 0x5E, 1, 0x1234, 0x00FF, b, 2, &n);
        const auto r = requestsOf(0x5E);
        QCOMPARE(r.size(), std::size_t(2));
        const std::uint16_t w = m_cam->venReqWord();
        QCOMPARE(w, usbproto::venReqWord(kPid));
        // With a word of 0 the XOR would change nothing, and the checks below would pass even
        // without scrambling.
        QVERIFY(w != 0);
        QCOMPARE(r[0].wireValue, std::uint16_t(0x00FF ^ w));
        QCOMPARE(r[0].wireIndex, std::uint16_t(0x1234 ^ w));
        QVERIFY(r[0].in);
        // Only the read is scrambled; the write goes out with its value and index as given.
        QCOMPARE(r[1].wireValue, std::uint16_t(0x00FF));
        QCOMPARE(r[1].wireIndex, std::uint16_t(0x1234));
    }

    void ioControl_data()
    {
        QTest::addColumn<unsigned>("line");
        QTest::addColumn<unsigned>("type");
        QTest::addColumn<int>("value");
        // The value 1 stands for any non-negative result, so a row marked this way does not fix
        // the exact success code.
        QTest::addColumn<int>("result"); // 1: any success
        QTest::addColumn<QString>("storedKey");
        QTest::newRow("12 at 20001") << 0u << 12u << 20001 << int(E_INVALIDARG) << "";
        QTest::newRow("12 at 20000") << 0u << 12u << 20000 << 1 << "Io0x12";
        QTest::newRow("10 on line 1 uses line 0") << 1u << 10u << 2 << 1 << "Io0x10";
        QTest::newRow("4 on line 1 keeps it") << 1u << 4u << 1 << 1 << "Io1x4";
        // Lines count from 0, so 3 is the last of four.
        QTest::newRow("line 4 of four") << 4u << 4u << 1 << int(E_INVALIDARG) << "";
        // As an unsigned number -1 is 0xFFFFFFFF, which passes the lower bound, and it is stored
        // in that form.
        QTest::newRow("40 compares unsigned") << 0u << 40u << -1 << 1 << "Io0x40";
        QTest::newRow("18 below its minimum") << 0u << 18u << 0 << int(E_INVALIDARG) << "";
        QTest::newRow("14 in video mode") << 0u << 14u << 5 << int(E_INVALIDARG) << "";
    }
    void ioControl()
    {
        QFETCH(unsigned, line);
        QFETCH(unsigned, type);
        QFETCH(int, value);
        QFETCH(int, result);
        QFETCH(QString, storedKey);
        const HRESULT hr = m_camera->IoControl(line, type, value, nullptr);
        if (result == 1)
            QVERIFY2(hr >= 0, qPrintable(QString::number(unsigned(hr), 16)));
        else
            QCOMPARE(hr, HRESULT(result));
        const auto *tree = m_store->tree();
        // 12345 is what a missing key returns. No row uses it as a value, so a setting that was
        // not stored fails the comparison.
        if (!storedKey.isEmpty())
            QCOMPARE(tree->get<std::uint32_t>(storedKey.toStdString(), 12345), std::uint32_t(value));
        else
            QVERIFY(tree->empty());
    }

    void ioReadsUseLineZero()
    {
        // The two start values differ, so they can only match if the reads really filled them in.
        std::int32_t a = -1, b = -2;
        QCOMPARE(m_camera->IoControl(1, 9, 0, nullptr), E_POINTER);
        QVERIFY(m_camera->IoControl(0, 9, 0, &a) >= 0);
        QVERIFY(m_camera->IoControl(1, 9, 0, &b) >= 0);
        QCOMPARE(a, b);
    }

    // On a model with I/O lines the UART is the I/O channel's.
    void uartThroughTheChannel()
    {
        const std::uint8_t out[2] = {'h', 'i'};
        // Both UART calls return the number of bytes moved, and the simulated line gives back what
        // was sent, in order.
        QCOMPARE(m_camera->write_UART(out, 2), HRESULT(2));
        std::uint8_t in[2] = {};
        QCOMPARE(m_camera->read_UART(in, 2), HRESULT(2));
        QCOMPARE(in[0], std::uint8_t('h'));
        QCOMPARE(in[1], std::uint8_t('i'));
        QCOMPARE(m_camera->read_UART(nullptr, 2), E_POINTER);
        QVERIFY(requestsOf(0xEC).empty()); // not the device's own UART request
    }

    void exposureCapOfTimingTypes()
    {
        // Lowering the limit by hand makes the bound known: 1000 itself is accepted and 1001 is
        // refused for each of the three types.
        m_camera->m_pipeline->exposureMax = 1000;
        for (unsigned type : {16u, 36u, 38u}) {
            QCOMPARE(m_camera->IoControl(0, type, 1001, nullptr), E_INVALIDARG);
            QVERIFY(m_camera->IoControl(0, type, 1000, nullptr) >= 0);
        }
    }
};

// Runs with a core application and no display. The moc include below has to follow the class,
// because a Q_OBJECT class in a source file gets its meta-object code from there.
QTEST_GUILESS_MAIN(TestDeviceAccess)
#include "tst_deviceaccess.moc"
