// The typed feature exports and the open, stream and trigger exports of a
// USB camera through the library: log lines, name rules, check orders, and
// the command sequences as the simulated camera logged them.
#include "ZrCamera.h"
#include "fx3simfixture.h"
#include "imagemeasure.h"
#include "sharedsection.h"
#include "simscope.h"
#include "testkit.h"

#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

// Picks the block at index `from` out of a copy of the camera's record, or gives an empty vector
// when nothing has arrived since `from` was taken. Callers check the size before they look at
// bytes.
std::vector<uint8_t> onlyFirst(std::vector<std::vector<uint8_t>> blocks, std::size_t from)
{
    return from < blocks.size() ? blocks[from] : std::vector<uint8_t>();
}

} // namespace

// Each test gets its own freshly plugged camera from init() and works through the C exports alone.
// What the library did is read from two places: its text log through descriptions(), and the
// camera's own record through logSince() or blocks().
class TestZrUsbExports : public QObject
{
    Q_OBJECT

    QTemporaryDir m_logDir;
    // Holds the process id, so that two runs at the same time do not see each other's cameras as
    // in use.
    QByteArray m_section;
    std::shared_ptr<Usb::ZrFx3Model> m_model;
    // Filled by createHandle(). Its device pointers are read again later, so the list lives as
    // long as the test object and not just during the enumeration.
    ZrDeviceList m_list{};
    ZrHandle m_handle = nullptr;

    // Gives the description column of each log line in order. The 13 skipped characters are the
    // length of "\tDescription:", and the text ends where "\tSolution:" begins. A log that does
    // not exist yet gives an empty list, as after clearLog() with no call since.
    QList<QByteArray> descriptions()
    {
        QFile f(m_logDir.filePath("SDK_00.log"));
        QList<QByteArray> out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const int at = line.indexOf("\tDescription:");
            if (at >= 0)
                out << line.mid(at + 13, line.indexOf("\tSolution:") - at - 13);
        }
        return out;
    }
    // descriptions() reads the whole file, so an expected list covers the calls made since the
    // last clearLog().
    void clearLog() { QFile::remove(m_logDir.filePath("SDK_00.log")); }
    // The camera's log lines from index `from` on. The index is clamped to the size, so a stale or
    // too large one gives an empty list instead of an iterator past the end.
    std::vector<std::string> logSince(std::size_t from) const
    {
        const auto all = m_model->commandLog();
        return std::vector<std::string>(all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end());
    }
    // Leaves the device closed, for tests that look at calls before the open or at the open
    // itself. A failing QCOMPARE returns from this helper only, and the calling test then goes on.
    void createHandle()
    {
        QCOMPARE(ZR_CC_EnumDevices(ZR_TRANSPORT_USB, &m_list), ZR_OK);
        QCOMPARE(m_list.count, 1u);
        QCOMPARE(ZR_CC_CreateHandle(&m_handle, m_list.devices[0]), ZR_OK);
    }
    // The log is cleared after the open, so the lists compared in a test start with the test's own
    // first call.
    void openHandle()
    {
        createHandle();
        QCOMPARE(ZR_CC_OpenDevice(m_handle), ZR_OK);
        clearLog();
    }

private slots:
    void initTestCase()
    {
        startFx3Simulation();
        Win::Clock::setScale(1.0); // no answer may turn into a time-out
        m_section = "/tv-zr-usbexports-" + QByteArray::number(QCoreApplication::applicationPid());
        // Set before the first enumeration, so that each use of the library in this process, and
        // in a child that inherits the environment, works with the same section name.
        qputenv("TV_ZR_SHARE_MEMORY", m_section);
        QCOMPARE(ZR_CC_SetSDKLogPath(m_logDir.path().toUtf8().constData()), ZR_OK);
    }
    void init()
    {
        // createHandle() expects exactly one device, so whatever is still plugged goes first.
        Usb::Sim::unplugAll();
        m_model = plugFx3Camera();
        m_model->setFramePeriodMs(20);
    }
    void cleanup()
    {
        // The handle goes while its camera is still plugged in. The pointer is nulled so that a
        // later test that fails before creating a handle does not destroy this one twice.
        if (m_handle)
            ZR_CC_DestroyHandle(m_handle);
        m_handle = nullptr;
        ZR_CC_EnumDevices(0, &m_list);
        m_model.reset();
        Usb::Sim::unplugAll();
    }
    void cleanupTestCase() { Win::SharedSection::unlink(m_section.toStdString()); }

    // Runs the typed getters and setters first without an open device and then with one, and
    // compares the log text exactly. Null handle is checked before the open state, and both
    // refusals leave a Start line with no End line.
    void typedAccess()
    {
        // 0x1050 is the register of Gain. The stored 120 is read back as 12 further down, so the
        // export gives a tenth of the stored value.
        QVERIFY(m_model->loadEepromJson(R"({"records": {"0x1050": {"value": 120, "minimum": 0, "maximum": 480}}})"));
        // The two parts come back in two forms below: as the text "105" and as the number 0x105.
        m_model->setFirmwareVersion(0x01, 0x05);
        ZrIntValue v{};
        createHandle();
        clearLog();
        QCOMPARE(ZR_CC_GetIntValue(nullptr, "Gain", &v), ZR_E_NULL_HANDLE);
        QCOMPARE(ZR_CC_GetIntValue(m_handle, "Gain", &v), ZR_E_NOT_OPENED);
        QCOMPARE(descriptions(), (QList<QByteArray>{"Get Int Value Start:Gain:", "Get Int Value Start:Gain:"}));
        QCOMPARE(ZR_CC_OpenDevice(m_handle), ZR_OK);
        clearLog();
        QCOMPARE(ZR_CC_GetIntValue(m_handle, "Gain", &v), ZR_OK);
        QCOMPARE(v.current, 12);
        QCOMPARE(ZR_CC_GetIntValue(m_handle, "Nothing", &v), 2u); // end line with the record as it is
        ZrFloatValue f{};
        QCOMPARE(ZR_CC_GetFloatValue(m_handle, "Gamma", &f), ZR_OK);
        QCOMPARE(ZR_CC_SetFloatValue(m_handle, "Gamma", 1.0f), ZR_OK);
        ZrEnumValue e{};
        QCOMPARE(ZR_CC_SetEnumValue(m_handle, "ExposureGainAuto", 1), ZR_OK);
        QCOMPARE(ZR_CC_GetEnumValue(m_handle, "ExposureGainAuto", &e), ZR_OK);
        QCOMPARE(e.current, 1u);
        QCOMPARE(ZR_CC_SetEnumValue(m_handle, "ExposureAuto", 0), ZR_OK);
        // Twelve lines for seven calls. The float calls leave a Start line only, and the enum
        // getter uses one wording for both of its lines. The 12 after "Nothing" is still Gain's
        // value: the failed call did not touch `v`, and the End line prints it all the same.
        QCOMPARE(descriptions(), (QList<QByteArray>{
                                     "Get Int Value Start:Gain:", "Get Int Value End:Gain:12",
                                     "Get Int Value Start:Nothing:", "Get Int Value End:Nothing:12",
                                     "Get Float Value Start:Gamma:", "Set Float Value Start:Gamma:",
                                     "Set Enum Value Start:ExposureGainAuto:", "Set Enum Value End:ExposureGainAuto:1",
                                     "Get Enum Value:ExposureGainAuto:", "Get Enum Value:ExposureGainAuto:1",
                                     "Set Enum Value Start:ExposureAuto:", "Set Enum Value End:ExposureAuto:0"}));

        char text[ZR_STRING_VALUE_BYTES];
        // Filled with a visible letter first, so the zero found at index 255 shows that the
        // library cleared the rest of the buffer and did not just end the text after "105".
        std::memset(text, 'x', sizeof text);
        QCOMPARE(ZR_CC_GetStringValue(m_handle, "DeviceFirmwareVersion", text), ZR_OK);
        // The explicit length of 4 takes the terminating zero into the comparison.
        QCOMPARE(QByteArray(text, 4), QByteArray("105\0", 4));
        QCOMPARE(text[255], '\0');
        std::uint32_t version = 0;
        QCOMPARE(ZR_CC_GetFirmwareVersion(m_handle, &version), ZR_OK);
        QCOMPARE(version, 0x105u);
        QCOMPARE(ZR_CC_GetFirmwareVersion(m_handle, nullptr), ZR_E_NULL_OUTPUT);

        // Null arguments and long names before any traffic.
        const std::size_t blocks = m_model->blocks().size();
        // A missing output gives ZR_E_NULL_OUTPUT, while a missing name and a name of 64 letters
        // give 2, the same as an unknown name. The block count compared at the end shows that none
        // of these reached the camera.
        QCOMPARE(ZR_CC_GetIntValue(m_handle, "Gain", nullptr), ZR_E_NULL_OUTPUT);
        QCOMPARE(ZR_CC_GetIntValue(m_handle, nullptr, &v), 2u);
        QCOMPARE(ZR_CC_GetIntValue(m_handle, std::string(64, 'G').c_str(), &v), 2u);
        QCOMPARE(ZR_CC_SetStringValue(m_handle, "DeviceUserID", nullptr), ZR_E_NULL_OUTPUT);
        QCOMPARE(m_model->blocks().size(), blocks);

        // The unsupported five.
        QCOMPARE(ZR_GIGE_SetDiscoveryMode(1), ZR_E_NOT_SUPPORTED);
        // The null handle here gives "not supported" and not ZR_E_NULL_HANDLE, so the arguments
        // have no say in the answer.
        QCOMPARE(ZR_GIGE_SetResend(nullptr, 1, 2, 3), ZR_E_NOT_SUPPORTED);
        QCOMPARE(ZR_XML_GetGenICamXML(nullptr, nullptr, 0, nullptr), ZR_E_NOT_SUPPORTED);
        QCOMPARE(ZR_XML_GetNodeAccessMode(nullptr, nullptr, nullptr), ZR_E_NOT_SUPPORTED);
        QCOMPARE(ZR_XML_GetNodeInterfaceType(nullptr, nullptr, nullptr), ZR_E_NOT_SUPPORTED);
    }

    // Frame rate, temperature, factory restore and the buses: check orders,
    // log lines, the conversions.
    void serviceExports()
    {
        createHandle();
        clearLog();
        // A value no reading below gives. It must still be there after the refused calls, which
        // shows that they leave the output alone.
        float celsius = 7.0f;
        std::uint64_t value = 0;
        std::uint8_t reply[1024] = {};
        // Three calls fix the order of the checks: with both arguments null the output is
        // reported, with an output the null handle, and with a handle the closed device.
        QCOMPARE(ZR_CC_GetFPGATemp(nullptr, nullptr), ZR_E_NULL_OUTPUT);
        QCOMPARE(ZR_CC_GetFPGATemp(nullptr, &celsius), ZR_E_NULL_HANDLE);
        QCOMPARE(ZR_CC_GetFPGATemp(m_handle, &celsius), ZR_E_NOT_OPENED);
        QCOMPARE(ZR_CC_SetRecvCommandValue(m_handle, reply, reply), ZR_E_NOT_OPENED);
        QCOMPARE(ZR_CC_ReadIIC(m_handle, 0x20, 0x10, &value, 0x1608), ZR_E_NOT_OPENED);
        QCOMPARE(ZR_CC_SetFrameRate(nullptr, 10.0f), ZR_E_NULL_HANDLE);
        QCOMPARE(celsius, 7.0f);
        // Five lines for six calls: ZR_CC_SetRecvCommandValue writes none when it is refused.
        QCOMPARE(descriptions(), (QList<QByteArray>{"Get FPGA Temp Start:", "Get FPGA Temp Start:",
                                                    "Get FPGA Temp Start:", "Read IIC Start:",
                                                    "Set Frame Rate Start:"}));
        QCOMPARE(ZR_CC_OpenDevice(m_handle), ZR_OK);

        struct Reading {
            std::uint16_t raw;
            float celsius;
        };
        // The readings lie on one straight line from -273.15 at raw 0 to 230.8173 at raw 65535.
        // 0x9A00 is 39424, so 39424 / 65535 of the 503.9673 between them is 303.1725, which gives
        // 30.0225. Both ends are tested, so a signed or narrowed raw value would show.
        for (const Reading &r : {Reading{0x9A00, 30.0225f}, Reading{0, -273.15f}, Reading{0xFFFF, 230.8173f}}) {
            m_model->setTemperatureRaw(r.raw);
            QCOMPARE(ZR_CC_GetFPGATemp(m_handle, &celsius), ZR_OK);
            QVERIFY2(std::abs(celsius - r.celsius) < 0.0001f, qPrintable(QString::number(celsius)));
        }
        clearLog();
        QCOMPARE(ZR_CC_GetFPGATemp(m_handle, &celsius), ZR_OK);
        std::uint32_t version = 0;
        QCOMPARE(ZR_CC_GetFirmwareVersion(m_handle, &version), ZR_OK);
        // The null output is found after the Start line was written, hence the single last line in
        // the list.
        QCOMPARE(ZR_CC_GetFirmwareVersion(m_handle, nullptr), ZR_E_NULL_OUTPUT);
        QCOMPARE(descriptions(), (QList<QByteArray>{"Get FPGA Temp Start:", "Get FPGA Temp End:",
                                                    "Get Firmware Version Start:", "Get Firmware Version End:",
                                                    "Get Firmware Version Start:"}));

        // I2C: the byte of mode 0x1608 in the low byte; 0x1607 refused.
        m_model->setIicRegister(0x20, 0x3012, 0x5A);
        m_model->setIicRegister(0x20, 0x3013, 0xC3);
        // All bits set beforehand, so the plain 0x5A afterwards proves that the export writes the
        // full 64 bits and not just the low byte.
        value = ~0ull;
        QCOMPARE(ZR_CC_ReadIIC(m_handle, 0x20, 0x3012, &value, 0x1608), ZR_OK);
        QCOMPARE(value, std::uint64_t(0x5A));
        // Mode 0x1616 joins two neighbouring registers, the lower address as the high byte: 0x5A
        // at 0x3012 and 0xC3 at 0x3013 give 0x5AC3.
        QCOMPARE(ZR_CC_ReadIIC(m_handle, 0x20, 0x3012, &value, 0x1616), ZR_OK);
        QCOMPARE(value, std::uint64_t(0x5AC3));
        QCOMPARE(ZR_CC_ReadIIC(m_handle, 0x20, 0x3012, &value, 0x1607), 2u);
        QCOMPARE(ZR_CC_WriteIIC(m_handle, 0x20, 0x3014, 0xBEEF, 0x1616, reply), ZR_OK);
        QCOMPARE(int(m_model->iicRegister(0x20, 0x3014)), 0xBE); // most significant first on USB
        QCOMPARE(int(m_model->iicRegister(0x20, 0x3015)), 0xEF);
        QCOMPARE(ZR_CC_WriteSPI(m_handle, 2, 0x35, 0x1234, 0, reply), ZR_OK);
        QCOMPARE(int(m_model->spiRegister(2, 0x35)), 0x34); // the low byte only
        QCOMPARE(ZR_CC_ReadSPI(m_handle, 2, 0x35, &value, 0), ZR_OK);
        QCOMPARE(value, std::uint64_t(0x34));

        // Null data or reply: 3 with no traffic.
        const std::size_t blocks = m_model->blocks().size();
        clearLog();
        // Unlike the null output of the temperature and version exports, these refusals write the
        // End line too, so eight lines belong to the four calls.
        QCOMPARE(ZR_CC_ReadIIC(m_handle, 0x20, 0x3012, nullptr, 0x1608), ZR_E_NULL_OUTPUT);
        QCOMPARE(ZR_CC_WriteIIC(m_handle, 0x20, 0x3012, 1, 0x1608, nullptr), ZR_E_NULL_OUTPUT);
        QCOMPARE(ZR_CC_ReadSPI(m_handle, 2, 0x35, nullptr, 0), ZR_E_NULL_OUTPUT);
        QCOMPARE(ZR_CC_WriteSPI(m_handle, 2, 0x35, 1, 0, nullptr), ZR_E_NULL_OUTPUT);
        QCOMPARE(m_model->blocks().size(), blocks);
        QCOMPARE(descriptions(), (QList<QByteArray>{"Read IIC Start:", "Read IIC End:", "Write IIC Start:",
                                                    "Write IIC End:", "Read SPI Start:", "Read SPI End:",
                                                    "Write SPI Start:", "Write SPI End:"}));

        // Frame rate and factory restore: the set's results, both lines.
        clearLog();
        // The results are not compared here, just the lines. The End line carries the rate that
        // was asked for.
        ZR_CC_SetFrameRate(m_handle, 12.5f);
        ZR_CC_ResetDevice(m_handle);
        QCOMPARE(descriptions(), (QList<QByteArray>{"Set Frame Rate Start:", "Set Frame Rate End:12.5",
                                                    "Reset Device Start:", "Reset Device End:"}));
    }

    // Checks the open by position in the camera's log, so an added, dropped or reordered command
    // in the library's open shows up here first.
    void openSequence()
    {
        createHandle();
        // Taken after the handle was created, so the traffic of the enumeration does not shift the
        // positions used below.
        const std::size_t from = m_model->commandLog().size();
        clearLog();
        const std::int64_t start = Win::Clock::nowMs();
        QCOMPARE(ZR_CC_OpenDevice(m_handle), ZR_OK);
        // Real milliseconds, as the clock's scale is 1. An open that skips its waits would come
        // back sooner.
        QVERIFY(Win::Clock::nowMs() - start >= 20);
        const auto log = logSince(from);
        // Makes the fixed indices up to 7 valid before they are used and leaves room for the 64
        // parameter reads.
        QVERIFY(log.size() > 7 + 64);
        // Marker, version, firmware text; then pulse on and off, the
        // selector read and its write back (EEPROM, prepare A, pulse on/off),
        // then the 64 reads of the stored parameters.
        QCOMPARE(log[3], std::string("pulse 01"));
        QCOMPARE(log[4], std::string("pulse 00"));
        QCOMPARE(log[5], std::string("IIC read A1 @000002C8 x64 status 1"));
        QVERIFY(log[6].rfind("IIC write A0 @02C8", 0) == 0);
        QCOMPARE(log[7], std::string("stream prepare A 01"));
        int reads = 0;
        // Starts at 10 to pass the pulse on and off after the prepare. The selector read at index
        // 5 also begins with "IIC read A1" and must not be counted among the 64.
        for (std::size_t i = 10; i < log.size(); ++i)
            reads += log[i].rfind("IIC read A1", 0) == 0 ? 1 : 0;
        QCOMPARE(reads, 64);
        QCOMPARE(descriptions().first(), QByteArray("Open Device Start"));
        QVERIFY(descriptions().contains("Get EEP Param End:"));
        QCOMPARE(descriptions().last(), QByteArray("Open Device End"));
        clearLog();
        QCOMPARE(ZR_CC_OpenDevice(m_handle), ZR_OK); // open: Start line only
        QCOMPARE(descriptions(), QList<QByteArray>{"Open Device Start"});
    }

    void openedElsewhere()
    {
        // A second process holds the camera. Its first output is waited for, since the enumeration
        // in createHandle() fills `openedElsewhere` and would miss a holder that is still
        // starting.
        QProcess holder;
        holder.start(QStringLiteral(ZR_SHARE_HOLDER), {"0"});
        QVERIFY(holder.waitForStarted(30000));
        QVERIFY(holder.waitForReadyRead(30000));
        createHandle();
        QCOMPARE(m_list.devices[0]->openedElsewhere, 1u);
        QCOMPARE(ZR_CC_OpenDevice(m_handle), ZR_E_DEVICE_IN_USE);
        // The end of its input is the holder's signal to finish.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
    }

    // Counts frames through the user pointer. The counter is atomic because the test thread reads
    // it while frames are still coming in.
    static void onFrame(unsigned char *, ZrFrameInfo *, void *user) { ++*static_cast<std::atomic<int> *>(user); }

    // Follows one stream through its life: refused grab, start, a switch to triggered mode under
    // way, a single trigger, and a close with the stream still running.
    void streamAndTrigger()
    {
        openHandle();
        std::uint8_t *data = nullptr;
        ZrFrameInfo info{};
        QCOMPARE(ZR_CC_GetOneFrameTimeout(m_handle, &data, 0, &info, 1000), 8192u); // stream off
        QVERIFY(data == nullptr);
        QCOMPARE(ZR_CC_IsDeviceGrabbing(nullptr), false);
        std::atomic<int> frames{0};
        QCOMPARE(ZR_CC_RegisterImageCallBackEx(m_handle, onFrame, &frames), ZR_OK);
        QCOMPARE(ZR_CC_SetImageNodeNum(m_handle, 5), ZR_OK);
        QCOMPARE(ZR_CC_SetGrabStrategy(m_handle, 1), ZR_OK);
        std::size_t from = m_model->commandLog().size();
        const std::int64_t start = Win::Clock::nowMs();
        QCOMPARE(ZR_CC_StartGrabbing(m_handle), ZR_OK);
        QVERIFY(Win::Clock::nowMs() - start >= 80);
        auto log = logSince(from);
        // Both preparations must be present, and the iterator comparison then demands that A comes
        // before B.
        const auto a = std::find(log.begin(), log.end(), "stream prepare A 01");
        const auto b = std::find(log.begin(), log.end(), "stream prepare B 01");
        QVERIFY(a != log.end() && b != log.end() && a < b);
        QVERIFY(ZR_CC_IsDeviceGrabbing(m_handle));
        QTRY_VERIFY_WITH_TIMEOUT(frames.load() >= 5, 20000);

        // TriggerMode while streaming: stop, write, start; then one frame per
        // trigger. Between triggers the camera keeps answering others
        // (chatter), so the transport's silence recovery never fails the
        // trigger's exchange on a loaded machine.
        m_model->setChatter(true);
        from = m_model->commandLog().size();
        clearLog();
        QCOMPARE(ZR_CC_SetEnumValue(m_handle, "TriggerMode", 1), ZR_OK);
        const auto lines = descriptions();
        // Index 0 is the Start line of the enum setter itself, so the stop has to come after it. A
        // missing line gives -1 and fails as well.
        QVERIFY(lines.indexOf("Stop Grabbing Start") > 0);
        QVERIFY(lines.indexOf("Start Grabbing End") > lines.indexOf("Stop Grabbing End"));
        QVERIFY(ZR_CC_IsDeviceGrabbing(m_handle));
        // Ten frame periods of 20 ms, so that frames already under way are delivered before the
        // count is taken. Otherwise a late one could pass for the triggered frame.
        Win::Clock::sleepMs(200);
        const int before = frames.load();
        // From here `from` counts raw blocks and no longer log lines.
        from = m_model->blocks().size();
        QCOMPARE(ZR_CC_SoftTrig(m_handle), ZR_OK);
        const auto trigger = onlyFirst(m_model->blocks(), from);
        QVERIFY(trigger.size() > 5);
        // Mark 80, command 0E, length 0008 with the high byte first, then a first data byte of 0.
        // The length is given to QByteArray because the bytes contain zeros.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(trigger.data()), 5), QByteArray("\x80\x0E\x00\x08\x00", 5));
        QTRY_VERIFY_WITH_TIMEOUT(frames.load() > before, 20000);
        QCOMPARE(ZR_CC_SetCommandValue(m_handle, "UserSetLoad"), ZR_OK);
        // A command name that does not exist is answered with ZR_OK too, and the test holds the
        // library to that.
        QCOMPARE(ZR_CC_SetCommandValue(m_handle, "NoSuchCommand"), ZR_OK);
        QCOMPARE(ZR_CC_SetEnumValue(m_handle, "TriggerMode", 0), ZR_OK);
        m_model->setChatter(false);

        // Closing a streaming camera halts, pulses, closes.
        QCOMPARE(ZR_CC_DeregisterImageCallBackEx(m_handle), ZR_OK);
        from = m_model->commandLog().size();
        QCOMPARE(ZR_CC_CloseDevice(m_handle), ZR_OK);
        log = logSince(from);
        QVERIFY(std::find(log.begin(), log.end(), "pulse 01") != log.end());
        // The last command of a close is this EEPROM write, so nothing may be sent to the camera
        // after it.
        QCOMPARE(log.back(), std::string("IIC write A0 @E000 = A1 status 1"));
        QCOMPARE(ZR_CC_GetOneFrameTimeout(m_handle, &data, 0, &info, 1000), ZR_E_NOT_OPENED);
    }

    // The camera looks at the simulated microscope: twice the exposure time
    // or twice the gain, twice the level; after a stage move of 100 um the
    // picture is the specimen at the new place.
    void microscopeThroughTheExports()
    {
        // The microscope's state is shared by the whole process, so it is reset here and again at
        // the end.
        SimScope::reset();
        m_model->setFrameGeometry(640, 480);
        m_model->setFramePattern("specimen", 1);
        openHandle();
        // With automatic exposure on, the camera could work against the changes of time and gain
        // measured below.
        QCOMPARE(ZR_CC_SetEnumValue(m_handle, "ExposureAuto", 0), ZR_OK);
        // Gain in tenths of the camera's percent (10: 100 %), time in us.
        QCOMPARE(ZR_CC_SetIntValue(m_handle, "Gain", 10), ZR_OK);
        QCOMPARE(ZR_CC_SetIntValue(m_handle, "ExposureTime", 4000), ZR_OK);
        // Frames copied as the callback hands them over.
        struct Frames
        {
            // The mutex guards `count` and `last` together, so a reader never gets a new count
            // with an old picture.
            std::mutex mutex;
            std::condition_variable arrived;
            int count = 0;
            TvTest::GreyImage last;
        } frames;
        const ZrImageCallback keep = [](unsigned char *data, ZrFrameInfo *info, void *user) {
            auto *f = static_cast<Frames *>(user);
            if (!data || !info)
                return;
            // The copy is made before the lock is taken, so a waiting test thread is held up only
            // for the move.
            TvTest::GreyImage g = TvTest::GreyImage::fromSamples(data, info->width, info->height, info->width, 1, 1);
            std::lock_guard<std::mutex> lock(f->mutex);
            f->last = std::move(g);
            ++f->count;
            f->arrived.notify_all();
        };
        QCOMPARE(ZR_CC_RegisterImageCallBackEx(m_handle, keep, &frames), ZR_OK);
        // Whatever ends the test, no frame reaches `frames` once it is gone.
        struct Deregister
        {
            ZrHandle handle;
            // `deregister` is declared after `frames` and is therefore destroyed before it, also
            // when a failed check returns early. Keep the two in this order.
            ~Deregister()
            {
                ZR_CC_StopGrabbing(handle);
                ZR_CC_DeregisterImageCallBackEx(handle);
            }
        } deregister{m_handle};
        QCOMPARE(ZR_CC_StartGrabbing(m_handle), ZR_OK);
        // A frame made after everything set so far (the next ones after those under way).
        const auto grab = [&]() {
            std::unique_lock<std::mutex> lock(frames.mutex);
            const int wanted = frames.count + 8; // past the library's queue of frames
            // After 30 s without enough frames an empty picture is returned, so a stalled stream
            // ends in a failed check and not in a hang.
            if (!frames.arrived.wait_for(lock, std::chrono::seconds(30), [&] { return frames.count >= wanted; }))
                return TvTest::GreyImage();
            return frames.last;
        };
        const double one = TvTest::meanLevel(grab());
        QCOMPARE(ZR_CC_SetIntValue(m_handle, "ExposureTime", 8000), ZR_OK);
        const double two = TvTest::meanLevel(grab());
        QCOMPARE(ZR_CC_SetIntValue(m_handle, "Gain", 20), ZR_OK);
        const double four = TvTest::meanLevel(grab());
        const QString levels = QString("%1 %2 %3").arg(one).arg(two).arg(four);
        // The ratios may lie between 1.8 and 2.2. The first level must exceed 5, as a black or
        // missing picture would make the ratios meaningless.
        QVERIFY2(one > 5 && std::fabs(two / one - 2) < 0.2 && std::fabs(four / two - 2) < 0.2, qPrintable(levels));
        // Bright for the picture's shape: the clear slide at about half scale.
        QCOMPARE(ZR_CC_SetIntValue(m_handle, "Gain", 10), ZR_OK);
        QCOMPARE(ZR_CC_SetIntValue(m_handle, "ExposureTime", 15000), ZR_OK);

        SimScope::setMagnification(4);
        SimScope::setStageXY(2000, -1500);
        const TvTest::GreyImage a = grab();
        SimScope::setStageXY(2100, -1500);
        const TvTest::GreyImage b = grab();
        // Each frame is the specimen at the stage's place (rendered without
        // noise at the pattern's 3 um pixel), so the move shifted the picture
        // by 100 um over 0.75 um.
        for (const auto &[frame, x] : {std::pair<const TvTest::GreyImage *, double>{&a, 2000}, {&b, 2100}}) {
            // The stage already stands at 2100 when this loop runs, so X is put in by hand for
            // each frame. The rest of the optics is the same for both.
            SimScope::Optics o = SimScope::optics();
            o.x = x;
            SimScope::Frame f;
            f.width = frame->width;
            f.height = frame->height;
            f.readNoise = 0;
            f.shotNoise = 0;
            std::vector<uint8_t> want(size_t(f.width) * size_t(f.height));
            SimScope::renderAt(o, f, want.data(), size_t(f.width));
            // Compares the rendered specimen with the frame: no more than half a pixel apart. A
            // frame b still showing the old place would be off by about 133 pixels. The peak limit
            // rejects a small shift found by chance between unrelated pictures.
            const TvTest::Shift d = TvTest::phaseShift(
                TvTest::GreyImage::fromSamples(want.data(), f.width, f.height, size_t(f.width), 1, 1), *frame);
            QVERIFY2(frame->width >= 64 && frame->height >= 16 && std::fabs(d.dx) < 0.5 && std::fabs(d.dy) < 0.5 && d.peak > 0.2,
                     qPrintable(QString("at X %1: %2, %3 (peak %4)").arg(x).arg(d.dx).arg(d.dy).arg(d.peak)));
        }

        // Sharpest at the focus, falling for 5 steps either side (steps
        // short enough that the last stays clear of the noise's floor).
        // The library's queue deepens on a loaded machine: each plane's
        // frame comes after a stage move aside and back (a fence), the first
        // one showing the stage back, so made after the focus was set.
        const auto next = [&]() {
            std::unique_lock<std::mutex> lock(frames.mutex);
            // One new frame is enough here, unlike in grab(), because firstAt() judges by the
            // content whether the frame is recent enough.
            const int wanted = frames.count + 1;
            if (!frames.arrived.wait_for(lock, std::chrono::seconds(30), [&] { return frames.count >= wanted; }))
                return TvTest::GreyImage();
            return frames.last;
        };
        // Tells by content whether a frame was made with the stage at `x`, with the same half
        // pixel and peak limits as above. It renders with the present focus and magnification, so
        // these must be set before the frame is judged.
        const auto showsStageAt = [](const TvTest::GreyImage &frame, double x) {
            SimScope::Optics o = SimScope::optics();
            o.x = x;
            SimScope::Frame f;
            f.width = frame.width;
            f.height = frame.height;
            f.readNoise = 0;
            f.shotNoise = 0;
            std::vector<uint8_t> want(size_t(f.width) * size_t(f.height));
            SimScope::renderAt(o, f, want.data(), size_t(f.width));
            const TvTest::Shift d = TvTest::phaseShift(
                TvTest::GreyImage::fromSamples(want.data(), f.width, f.height, size_t(f.width), 1, 1), frame);
            return std::fabs(d.dx) < 0.5 && std::fabs(d.dy) < 0.5 && d.peak > 0.2;
        };
        // Moves the stage and returns the first frame that shows the new place. An empty frame
        // means that next() ran out of time and is handed back at once, instead of waiting up to
        // 200 times 30 s.
        const auto firstAt = [&](double x) {
            SimScope::setStageXY(x, -1500);
            for (int i = 0; i < 200; ++i) {
                const TvTest::GreyImage g = next();
                if (g.width < 64 || showsStageAt(g, x))
                    return g;
            }
            return TvTest::GreyImage();
        };
        SimScope::setMagnification(10);
        SimScope::setFocusZ(50);
        const std::string problem = TvTest::focusSweepProblem(
            [&](double z) {
                SimScope::setStageZ(z);
                // At magnification 10 a pixel is 0.3 um, so the 30 um aside are 100 pixels and
                // cannot be taken for the place at 2000. Without this detour an old frame at 2000
                // from the previous focus would be accepted.
                firstAt(2030);
                return firstAt(2000);
            },
            50, SimScope::depthOfField(10) / 16);
        QVERIFY2(problem.empty(), problem.c_str());
        SimScope::reset();
    }

    // A close after the cable is pulled still succeeds for the caller and releases the device, but
    // its End line is not written.
    void closeUnplugged()
    {
        openHandle();
        Usb::Sim::unplugAll();
        QCOMPARE(ZR_CC_CloseDevice(m_handle), ZR_OK);
        QVERIFY(!descriptions().contains("Close Device End"));
        ZrIntValue v{};
        QCOMPARE(ZR_CC_GetIntValue(m_handle, "Gain", &v), ZR_E_NOT_OPENED); // released
    }
};

// QTest's main with a core application and no GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(TestZrUsbExports)
#include "tst_zr_usbexports.moc"
