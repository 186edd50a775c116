// The USB camera set against the simulated camera: open and close, the
// command exchanges, stream set-up, the gain rule, feature reads and writes
// with their hand-overs, the readback thread, the factory restore and the
// stored-parameter load. Blocks as the camera received them.
#include "devicenotifier.h"
#include "fx3assembler.h"
#include "fx3capture.h"
#include "fx3simfixture.h"
#include "gainconversion.h"
#include "sharedsection.h"
#include "sharetable.h"
#include "testkit.h"
#include "usbcameraset.h"
#include "usbcommandpacket.h"

#include <QCoreApplication>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Block = std::vector<std::uint8_t>;

// Builds the value in unsigned arithmetic, so shifting the top byte cannot overflow a signed int,
// and then reinterprets it as signed. The bytes 00 FC FF FF give 0xFFFFFC00, which is -1024. The
// caller must make sure that four bytes are readable at p.
std::int32_t le32(const std::uint8_t *p)
{
    return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24);
}

// A feature write starts with 0x80, the low code byte, 0 and 8, and carries its value in bytes 4
// to 7. The size test comes first, so the indexing stays in range and a caller may read four bytes
// from offset 4 after a match.
bool isFeatureWrite(const Block &b, std::uint8_t code)
{
    return b.size() > 8 && b[0] == 0x80 && b[1] == code && b[2] == 0 && b[3] == 8;
}

// Values of the feature writes with the given low code bytes, in order.
std::vector<std::pair<std::uint8_t, std::int32_t>> featureWrites(const std::vector<Block> &blocks,
                                                                 std::initializer_list<std::uint8_t> codes)
{
    // Blocks form the outer loop, so the result keeps the order of sending, whatever order the
    // codes are listed in. The tests rely on this when they compare a whole sequence of writes.
    std::vector<std::pair<std::uint8_t, std::int32_t>> out;
    for (const Block &b : blocks)
        for (std::uint8_t c : codes)
            if (isFeatureWrite(b, c))
                out.emplace_back(c, le32(b.data() + 4));
    return out;
}

// Joins code and value pairs into one line, the code in hex and the value in decimal, so that a
// single comparison covers both order and values. The pairs (0x43, 0) and (0x09, 25600) become
// "43=0 9=25600".
QByteArray text(const std::vector<std::pair<std::uint8_t, std::int32_t>> &writes)
{
    QByteArray out;
    for (const auto &w : writes)
        out += QByteArray::number(w.first, 16) + "=" + QByteArray::number(w.second) + " ";
    return out.trimmed();
}

// A block shorter than the prefix does not match: the length is tested before the byte is read,
// and i moves on only after that test. An empty prefix matches any block.
bool startsWith(const Block &b, std::initializer_list<int> bytes)
{
    std::size_t i = 0;
    for (int v : bytes)
        if (i >= b.size() || b[i++] != std::uint8_t(v))
            return false;
    return true;
}

int countStarting(const std::vector<Block> &blocks, std::initializer_list<int> bytes)
{
    int n = 0;
    for (const Block &b : blocks)
        n += startsWith(b, bytes) ? 1 : 0;
    return n;
}

// Collects what an image callback saw. The mutex guards calls, info and first, which belong
// together. The inside flag is atomic instead, so a test can poll it while the callback is still
// running.
struct Delivery
{
    std::mutex mutex;
    int calls = 0;
    std::atomic<bool> inside{false};
    std::int64_t slowMs = 0;
    ZrFrameInfo info{};
    std::vector<std::uint8_t> first;
};
// Needs user to point to a live Delivery, since it is used without a null test. The first frame is
// copied, not referenced, because the test compares it long after the callback has returned. Width
// times height is the byte count at one byte per pixel, as imageCallback sets up: 64 x 16 gives
// 1024.
void onFrame(unsigned char *data, ZrFrameInfo *info, void *user)
{
    auto *d = static_cast<Delivery *>(user);
    d->inside = true;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->calls++ == 0)
            d->first.assign(data, data + std::size_t(info->width) * info->height);
        d->info = *info;
    }
    // Sleeps after the lock is released. A slow callback therefore keeps inside true without
    // blocking calls(), which takes the same mutex.
    if (d->slowMs > 0)
        Win::Clock::sleepMs(d->slowMs);
    d->inside = false;
}
int calls(Delivery &d)
{
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.calls;
}

// The device starts at 99, so a report for device 0 can be told apart from no report.
struct Gone
{
    std::atomic<int> calls{0};
    std::atomic<std::uint32_t> device{99};
};
// Stores the device before raising the count. A test that waits for calls to reach 1 can then read
// the device that belongs to that report.
void onGone(std::uint32_t device, void *user)
{
    if (!user)
        return;
    auto *g = static_cast<Gone *>(user);
    g->device = device;
    ++g->calls;
}

} // namespace

// Each test gets a freshly plugged camera model from init and makes its own sets against it.
// Checks on traffic work by position: mark() remembers how many blocks the camera has received,
// and sinceMark() returns those that came later, so set-up traffic stays out of the comparison.
class TestZrUsbCameraSet : public QObject
{
    Q_OBJECT

    std::shared_ptr<Usb::ZrFx3Model> m_model;
    std::unique_ptr<ZR_USB_CameraSet> m_set;
    std::size_t m_mark = 0;
    int m_id = 0;

    // The info is zeroed first and the copy is cut to the field size, so a short version text is
    // followed by zeros and a full-length one has no terminator. The version text selects the
    // sensor model for gain conversion, index goes into the share table, and usbIndex is the
    // camera's place on the bus. The set is returned closed.
    std::unique_ptr<ZR_USB_CameraSet> makeSet(const char *version = "IMX304 sim", std::uint32_t index = 0,
                                              std::uint32_t usbIndex = 0)
    {
        ZrDeviceInfo info{};
        info.transport = ZR_TRANSPORT_USB;
        std::memcpy(info.deviceVersion, version, std::min(std::strlen(version), sizeof info.deviceVersion));
        info.usbIndex = usbIndex;
        auto set = std::make_unique<ZR_USB_CameraSet>(info);
        set->tableIndex = index;
        return set;
    }
    // Marks after Open, so the opening marker and the version query do not show up in sinceMark().
    // A failed QCOMPARE returns from this helper only, not from the test that called it.
    void openSet(const char *version = "IMX304 sim")
    {
        m_set = makeSet(version);
        QCOMPARE(m_set->Open(), 0u);
        mark();
    }
    // The camera streams (prepare B) and the set grabs: a steady stream keeps
    // the transport's receive thread out of its silence recovery.
    void startStreaming()
    {
        m_model->setFramePeriodMs(20);
        ZrUsb::Record request{}, reply{};
        ZrUsb::buildOneByte(request.data(), ZrUsb::kCmdStreamPrepareB, 1);
        // The camera has to be acquiring before StartGrab, so the prepare command goes out first.
        // The status reports on the exchange; the check of acquiring() then shows that the model
        // really changed state.
        QCOMPARE(m_set->SendRecvCommand(request.data(), reply.data()), 0u);
        QVERIFY(m_model->acquiring());
        Usb::Sim::notify(m_id);
        QCOMPARE(m_set->StartGrab(), 0u);
    }
    void mark() { m_mark = m_model->blocks().size(); }
    std::vector<Block> sinceMark() const
    {
        // Copies the list once so that both iterators belong to the same vector. The mark is
        // clamped to the size, which gives an empty result instead of an invalid range if the list
        // is shorter than the mark.
        auto all = m_model->blocks();
        return std::vector<Block>(all.begin() + std::ptrdiff_t(std::min(m_mark, all.size())), all.end());
    }
    // Polls the test clock at most ms for cond.
    template <typename F>
    static bool waitUntil(F cond, std::int64_t ms = 5000)
    {
        // The deadline is on the test clock, so it shrinks or grows with the clock scale. The
        // condition is tested before the time on each pass, so one that becomes true during the
        // last sleep still counts as met.
        const std::int64_t end = Win::Clock::nowMs() + ms;
        while (!cond()) {
            if (Win::Clock::nowMs() > end)
                return false;
            Win::Clock::sleepMs(5);
        }
        return true;
    }

private slots:
    // Answers never wait out a time-out here: real-time clock (a loaded
    // machine cannot turn a late answer into a failure); tests whose point is
    // a time-out speed the clock up themselves.
    void initTestCase()
    {
        startFx3Simulation();
        Win::Clock::setScale(1.0);
        // The name carries the process id, so test processes running side by side use different
        // names and the share table texts compared below hold this process's entries alone.
        qputenv("TV_ZR_SHARE_MEMORY", QByteArray("/tv-zr-usbset-") + QByteArray::number(QCoreApplication::applicationPid()));
    }
    void init()
    {
        // The user set selector lives outside the camera set and would carry over from one test to
        // the next, so it is reset both here and in cleanup.
        setUserSetSelector(0);
        m_model = plugFx3Camera(&m_id);
    }
    // The set goes first because its destructor still talks to the camera: destroyWithoutClose
    // expects the closing marker from it. Then the model is dropped and the devices are unplugged.
    // QtTest runs this after a failed test too, so a clock that a test sped up is put back to real
    // time either way.
    void cleanup()
    {
        m_set.reset();
        m_model.reset();
        Usb::Sim::unplugAll();
        setUserSetSelector(0);
        Win::Clock::setScale(1.0);
    }

    // The IMX273 rows fit ten register steps to one unit of gain: 4 gives 40, -0.25 gives -2.5 and
    // rounds away from zero to -3, and 105 gives 10.5 and rounds to 11. At that rate 1e12 is far
    // beyond 32 bits and stops at the largest int32. For IMX226, 2048 and 4095 both read as 66, so
    // the upper registers share one gain.
    void gainRule_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<uint>("index");
        QTest::addColumn<double>("input");
        QTest::addColumn<int>("expected");
        QTest::newRow("IMX183 write 6") << true << 6u << 6.0 << 1022;
        QTest::newRow("IMX290 write 10") << true << 3u << 10.0 << 33;
        QTest::newRow("IMX273 write 4") << true << 0u << 4.0 << 40;
        QTest::newRow("SC132 write 2") << true << 9u << 2.0 << 64;
        QTest::newRow("write saturates") << true << 0u << 1e12 << 2147483647;
        QTest::newRow("write negative rounds away") << true << 0u << -0.25 << -3;
        QTest::newRow("IMX226 read 1024") << false << 5u << 1024.0 << 6;
        QTest::newRow("IMX290 read 66") << false << 3u << 66.0 << 20;
        QTest::newRow("IMX273 read 105 (half away)") << false << 0u << 105.0 << 11;
        QTest::newRow("IMX226 read 2048") << false << 5u << 2048.0 << 66;
        QTest::newRow("IMX226 read 4095") << false << 5u << 4095.0 << 66;
        QTest::newRow("IMX183 read 0") << false << 6u << 0.0 << 0;
        QTest::newRow("SC132 read 80") << false << 9u << 80.0 << 3;
    }
    void gainRule()
    {
        QFETCH(bool, write);
        QFETCH(uint, index);
        QFETCH(double, input);
        QFETCH(int, expected);
        // One table serves both directions: input is a gain in a write row and a register number
        // in a read row, where it is converted to int32 first.
        if (write) {
            std::int32_t reg = 0;
            QVERIFY(Zr::gainValueToRegister(index, input, &reg));
            QCOMPARE(reg, expected);
        } else {
            QCOMPARE(Zr::gainRegisterToValue(index, std::int32_t(input)), expected);
        }
    }

    void gainWithoutFiniteRegister()
    {
        // The 77 is there to show that a refused conversion leaves the output alone.
        std::int32_t reg = 77;
        QVERIFY(!Zr::gainValueToRegister(5, -1e6, &reg)); // 10^50000: no register
        QCOMPARE(reg, 77);
        QCOMPARE(Zr::roundHalfAway(0.0f), 0);
        QCOMPARE(Zr::roundHalfAway(-0.5f), -1);
        // A plain cast of -1e20 to int32 would be undefined behaviour in C++, so the helper has to
        // stop at the smallest value instead.
        QCOMPARE(Zr::truncateSaturating(-1e20f), std::numeric_limits<std::int32_t>::min());
    }

    void sensorIndex_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<uint>("index");
        QTest::newRow("IMX287") << QByteArray("ZR-U3 IMX287 mono") << 10u;
        QTest::newRow("none") << QByteArray("ZR-U3") << 7u;
        // IMX290 alone would give 3, as in the gain rows, yet the result is 2, the index for
        // IMX264. The order of the model table decides, not the position in the text.
        QTest::newRow("earlier row wins") << QByteArray("IMX290/IMX264") << 2u;
        // 58 filler characters and the 6 of the name fill the 64 bytes exactly. The search has to
        // stop at the field size, because there is no zero to end it.
        QTest::newRow("64 characters, no terminator") << QByteArray(58, 'x') + "IMX226" << 5u;
    }
    void sensorIndex()
    {
        QFETCH(QByteArray, version);
        QFETCH(uint, index);
        char text[64];
        std::memset(text, 0, sizeof text);
        std::memcpy(text, version.constData(), std::size_t(std::min(version.size(), 64)));
        QCOMPARE(usbSensorModelIndex(text), index);
    }

    void openAndClose()
    {
        // A set without a row in the share table refuses to open, and stays closed.
        auto unbound = makeSet("x", kUnboundTableIndex);
        QCOMPARE(unbound->Open(), ZR_E_NOT_BOUND);
        QVERIFY(!unbound->IsOpened());

        // Set before Open, because Open asks for the version and stores it as text at 0x0200. The
        // six bytes compared below include the terminating zero, which is why the expected string
        // is built with an explicit length.
        m_model->setFirmwareVersion(0x01, 0x05);
        openSet();
        const auto all = m_model->blocks();
        // Open marker A0 at E000 of device A0, then the version query.
        QCOMPARE(m_model->commandLog().at(0), std::string("IIC write A0 @E000 = A0 status 1"));
        QVERIFY(startsWith(all.at(1), {0x80, 0x00, 0x00, 0x01, 0x01}));
        const auto fw = m_model->eeprom(0x0200, 6);
        QCOMPARE(std::string(fw.begin(), fw.end()), std::string("01.05\0", 6));
        // An entry in the share table is the process id, a comma, the table index and a semicolon.
        // Open adds it and Close takes it out again.
        const std::string mine = std::to_string(QCoreApplication::applicationPid()) + ",0;";
        QCOMPARE(Zr::shareTableText(), mine);

        // The reply buffer is filled with 0x5A so that the refused command below can be seen to
        // leave it untouched.
        std::uint8_t untouched[1024];
        std::memset(untouched, 0x5A, sizeof untouched);
        QCOMPARE(m_set->Close(), 0u);
        QVERIFY(!m_set->IsOpened());
        QCOMPARE(m_model->commandLog().back(), std::string("IIC write A0 @E000 = A1 status 1"));
        QCOMPARE(Zr::shareTableText(), std::string());
        ZrUsb::Record request{};
        ZrUsb::buildFirmwareRead(request.data());
        QCOMPARE(m_set->SendRecvCommand(request.data(), untouched), ZR_E_NOT_OPENED);
        QCOMPARE(int(untouched[0]), 0x5A);
        QCOMPARE(m_set->SendCommand(request.data()), ZR_E_NOT_OPENED);
    }

    void openWithSilentVersionQuery()
    {
        Win::Clock::setScale(0.01); // the query's time-out is the point
        m_model->setFirmwareSilent(true);
        m_set = makeSet();
        // A nonzero status from Open does not mean that the set is closed. With the version query
        // unanswered the set is open all the same, stores 00.00 as the version and holds its share
        // table entry, so a caller has to ask IsOpened().
        QVERIFY(m_set->Open() != 0u);
        QVERIFY(m_set->IsOpened());
        const auto fw = m_model->eeprom(0x0200, 6);
        QCOMPARE(std::string(fw.begin(), fw.end()), std::string("00.00\0", 6));
        QCOMPARE(Zr::shareTableText(), std::to_string(QCoreApplication::applicationPid()) + ",0;");
    }

    void configureStream()
    {
        openSet();
        Fx3::Assembler &frames = m_set->transport().frames();
        // 640 x 480 at one byte per pixel is 307200, and pixel type 6 below takes three bytes, so
        // 10 x 10 gives 300. The refused type 8 in between must leave both the frame size and the
        // pixel type as they were.
        QCOMPARE(m_set->ConfigureStream(16, 640, 480), 0u);
        QCOMPARE(frames.frameSize(), 307200u);
        QCOMPARE(m_set->pixelType, 16u);
        QCOMPARE(m_set->ConfigureStream(8, 100, 100), 2u);
        QCOMPARE(frames.frameSize(), 307200u);
        QCOMPARE(m_set->pixelType, 16u);
        QCOMPARE(m_set->ConfigureStream(6, 10, 10), 0u);
        QCOMPARE(frames.frameSize(), 300u);
        QCOMPARE(m_set->ConfigureStream(1, 0xFFFFFFFFu, 0xFFFFFFFFu), 2u); // beyond 32 bits
        // The pairs mark out the accepted range of node counts: 1 and 100 pass, 0 and 101 are
        // refused with 5.
        for (auto c : {std::pair<std::uint32_t, std::uint32_t>{0, 5}, {101, 5}, {100, 0}, {1, 0}})
            QCOMPARE(m_set->SetImageNodeNum(c.first), c.second);
        // The strategy is stored as given, even 7. The ringSlots rows show that 7 delivers in ring
        // order, as 0 does.
        QCOMPARE(m_set->SetGrabStrategy(7), 0u);
        QCOMPARE(m_set->grabStrategy(), 7u);
    }

    void gainWrites_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<int>("gain");
        QTest::addColumn<int>("reg");
        QTest::newRow("IMX183 6") << QByteArray("IMX183") << 6 << 1022;
        QTest::newRow("IMX290 10") << QByteArray("IMX290") << 10 << 33;
        QTest::newRow("IMX273 4") << QByteArray("IMX273") << 4 << 40;
    }
    // Repeats three rows of gainRule through an opened set. This shows that the sensor model found
    // in the version text reaches the conversion and that one write with the converted register
    // goes out.
    void gainWrites()
    {
        QFETCH(QByteArray, version);
        QFETCH(int, gain);
        QFETCH(int, reg);
        openSet(version.constData());
        QCOMPARE(m_set->SetIntFeature("Gain", gain), 0u);
        const auto writes = featureWrites(sinceMark(), {0x0F});
        QCOMPARE(writes.size(), std::size_t(1));
        QCOMPARE(writes[0].second, reg);
    }

    void gainReads_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("gain");
        QTest::newRow("IMX226 1024") << QByteArray("IMX226") << 1024 << 6;
        QTest::newRow("IMX290 66") << QByteArray("IMX290") << 66 << 20;
        QTest::newRow("IMX273 105") << QByteArray("IMX273") << 105 << 11;
        QTest::newRow("IMX226 2048") << QByteArray("IMX226") << 2048 << 66;
        QTest::newRow("IMX226 4095") << QByteArray("IMX226") << 4095 << 66;
    }
    void gainReads()
    {
        QFETCH(QByteArray, version);
        QFETCH(int, reg);
        QFETCH(int, gain);
        // The record at 0x1050 is loaded before Open and holds registers. The range is converted
        // like the value, so the expected maximum is the gain of register 4095 for the same
        // sensor, not 4095 itself.
        QVERIFY(m_model->loadEepromJson(
            "{\"records\": {\"0x1050\": {\"value\": " + std::to_string(reg) + ", \"minimum\": 0, \"maximum\": 4095}}}"));
        openSet(version.constData());
        ZrIntValue v{};
        QCOMPARE(m_set->GetIntFeature("Gain", &v), 0u);
        QCOMPARE(v.current, gain);
        QCOMPARE(v.minimum, 0);
        QCOMPARE(v.maximum, Zr::gainRegisterToValue(m_set->sensorModelIndex(), 4095));
    }

    void reads()
    {
        QVERIFY(m_model->loadEepromJson(R"({"values": {"0x0028": 1940},
            "records": {"0x1100": {"value": -4096, "minimum": -8192, "maximum": 8192},
                        "0x1010": {"value": 1, "minimum": 0, "maximum": 63},
                        "0x1020": {"value": 0, "minimum": 0, "maximum": 64},
                        "0x1060": {"value": 5, "minimum": 0, "maximum": 1}}})"));
        openSet();
        ZrIntValue i{};
        QCOMPARE(m_set->GetIntFeature("WidthMax", &i), 0u); // bootstrap: no range
        QCOMPARE(i.current, 1940);
        QCOMPARE(i.minimum, 0);
        QCOMPARE(i.maximum, 0);
        ZrFloatValue f{};
        // Float features are stored as integers in steps of 1/4096: -4096 reads as -1.0, and the
        // limits -8192 and 8192 read as -2.0 and 2.0.
        QCOMPARE(m_set->GetFloatFeature("CCM_RG", &f), 0u);
        QCOMPARE(f.current, -1.0f);
        QCOMPARE(f.minimum, -2.0f);
        QCOMPARE(f.maximum, 2.0f);
        ZrEnumValue e{};
        // An enum read lists the values of its range, with room for 64. The range 0 to 63 just
        // fits and 0 to 64 would need 65 entries, so TriggerSource is refused.
        QCOMPARE(m_set->GetEnumFeature("TriggerMode", &e), 0u);
        QCOMPARE(e.count, 64u);
        QCOMPARE(e.entries[63], 63u);
        QCOMPARE(m_set->GetEnumFeature("TriggerSource", &e), 2u); // 0..64
        QCOMPARE(m_set->GetEnumFeature("UserSetSelector", &e), 0u);
        QCOMPARE(e.count, 2u);
        QCOMPARE(e.entries[1], 1u);
        QCOMPARE(m_set->GetEnumFeature("DeviceScanType", &e), 0u);
        QCOMPARE(e.count, 1u);
        // The 9 is a value that the call has to overwrite. The camera's record holds 5, and a bool
        // read turns that nonzero value into 1.
        std::uint8_t b = 9;
        QCOMPARE(m_set->GetBoolFeature("StrobeEnable", &b), 0u);
        QCOMPARE(int(b), 1);
        char text[64];
        QCOMPARE(m_set->GetStringFeature("DeviceVendorName", text), 0u);
        QCOMPARE(QByteArray(text), QByteArray("Tessaview"));

        // Wrong type: the read went out all the same.
        mark();
        QCOMPARE(m_set->GetFloatFeature("Gain", &f), 2u);
        QCOMPARE(sinceMark().size(), std::size_t(1));
        mark();
        // An unknown name has no address to read, so it fails with the same status 2 as the wrong
        // type but sends nothing.
        QCOMPARE(m_set->GetIntFeature("NoSuchFeature", &i), 2u);
        QCOMPARE(sinceMark().size(), std::size_t(0));
        m_model->setIicNoAck(true);
        QCOMPARE(m_set->GetIntFeature("Gain", &i), 8191u);
        m_model->setIicNoAck(false);
        // One bad answer is set up and this read uses it up, so the Gain read further down
        // succeeds again. A bad mark gives 1 on a read, while the write tests expect 20482.
        m_model->setBadMarkAnswers(1);
        QCOMPARE(m_set->GetIntFeature("Gain", &i), 1u);

        // User set 1: bank features from 0x2000.
        setUserSetSelector(1);
        mark();
        QCOMPARE(m_set->GetIntFeature("Gain", &i), 0u);
        // The last two bytes are the address. Gain is at 0x1050 in user set 0, and the same offset
        // in the bank from 0x2000 gives 0x2050.
        QVERIFY(startsWith(sinceMark().at(0), {0x80, 0x06, 0x00, 0x0A, 0x00, 0x00, 0x01, 0xA1, 0x00, 0x00, 0x20, 0x50}));
    }

    void floatAndStringWrites()
    {
        openSet();
        struct Case
        {
            const char *name;
            float value;
            std::uint8_t code;
            std::int32_t raw;
        } cases[] = {
            {"BalanceWhiteRatioR", 1.5f, 0x1D, 6144},
            {"BalanceWhiteRatioR", 0.99999f, 0x1D, 4095},
            {"CCM_RG", -0.25f, 0x21, -1024},
        };
        // The raw value is the float times 4096, cut toward zero: 1.5 gives 6144, 0.99999 gives
        // 4095.96 and so 4095, and -0.25 gives -1024.
        for (const Case &c : cases) {
            mark();
            QCOMPARE(m_set->SetFloatFeature(c.name, c.value), 0u);
            const auto w = featureWrites(sinceMark(), {c.code});
            QCOMPARE(w.size(), std::size_t(1));
            QCOMPARE(w[0].second, c.raw);
        }
        mark();
        QCOMPARE(m_set->SetFloatFeature("BalanceWhiteRatioR", std::numeric_limits<float>::infinity()), 5u);
        QCOMPARE(m_set->SetFloatFeature("CCM_RG", 1e7f), 5u); // outside the node's range
        QCOMPARE(sinceMark().size(), std::size_t(0));

        mark();
        // Gamma takes two blocks, the value first and then the table. 2.2 x 4096 is 9011.2, cut to
        // 9011, which is 0x2333 and travels as 33 23. The 01 00 in the second header is 256, the
        // size of the table that the model then holds.
        QCOMPARE(m_set->SetFloatFeature("Gamma", 2.2f), 0u);
        auto blocks = sinceMark();
        QCOMPARE(blocks.size(), std::size_t(2));
        QVERIFY(startsWith(blocks[0], {0x80, 0x4D, 0x00, 0x08, 0x33, 0x23, 0, 0, 0, 0, 0, 0}));
        QVERIFY(startsWith(blocks[1], {0x80, 0x32, 0x01, 0x00}));
        QCOMPARE(m_model->gammaValue(), std::uint16_t(9011));
        QCOMPARE(m_model->gammaTable().size(), std::size_t(256));

        // A string longer than 64 characters is cut, not refused. The empty string that follows
        // clears the whole field, so nothing of the longer text stays behind.
        const std::string longText(70, 'u');
        QCOMPARE(m_set->SetStringFeature("DeviceUserID", longText.c_str()), 0u);
        auto stored = m_model->eeprom(0x0280, 65);
        QCOMPARE(std::string(stored.begin(), stored.begin() + 64), longText.substr(0, 64));
        QCOMPARE(m_set->SetStringFeature("DeviceUserID", ""), 0u);
        QCOMPARE(m_model->eeprom(0x0280, 64), std::vector<std::uint8_t>(64, 0));
        mark();
        // Unlike a read of the wrong type, a string write to a feature that is not a string is
        // refused before any block is sent. An unknown name gives the same status.
        QCOMPARE(m_set->SetStringFeature("ExposureTime", "12"), 2u);
        QCOMPARE(m_set->SetStringFeature("Nothing", "12"), 2u);
        QCOMPARE(sinceMark().size(), std::size_t(0));
        m_model->setBadMarkAnswers(1);
        QCOMPARE(m_set->SetStringFeature("DeviceUserID", "x"), 20482u);
        m_model->setIicNoAck(true);
        QCOMPARE(m_set->SetStringFeature("DeviceUserID", "x"), 8191u);
    }

    void intWrites()
    {
        openSet();
        m_model->setBadMarkAnswers(1);
        QCOMPARE(m_set->SetIntFeature("ExposureTime", 500), 20482u);
        // Range from the camera's record; flag-0 features send nothing.
        QCOMPARE(m_set->LoadEepParams(), 0u);
        mark();
        QCOMPARE(m_set->SetIntFeature("ExposureTime", 1000001), 5u);
        QCOMPARE(m_set->SetIntFeature("WidthMax", 100), 0u);
        QCOMPARE(m_set->SetIntFeature("BalanceWhiteAuto", 0), 0u);
        QCOMPARE(m_set->SetIntFeature("BalanceWhiteAuto", 2), 0u); // not grabbing: nothing
        // Cut to 32 bits this value would be 1, and 1 does send a write, as shown below. That no
        // block goes out proves that the wide value is compared in full.
        QCOMPARE(m_set->SetIntFeatureWide("BalanceWhiteAuto", 0x100000001ll), 0u);
        QCOMPARE(sinceMark().size(), std::size_t(0));
        QCOMPARE(m_set->SetIntFeature("BalanceWhiteAuto", 1), 0u);
        QCOMPARE(featureWrites(sinceMark(), {0x1C}).size(), std::size_t(1));
        QCOMPARE(sinceMark().size(), std::size_t(1));
        // The raw gain skips the range test.
        mark();
        // The value also goes out unconverted: 4000 arrives as register 4000, whereas
        // SetIntFeature would take it as a gain.
        QCOMPARE(m_set->WriteGainRaw(4000), 0u);
        QCOMPARE(featureWrites(sinceMark(), {0x0F}).at(0).second, 4000);
    }

    void whiteBalanceWhileGrabbing()
    {
        openSet();
        startStreaming();
        mark();
        QCOMPARE(m_set->SetEnumFeature("BalanceWhiteAuto", 2), 0u); // as 1
        const auto blocks = sinceMark();
        std::vector<int> codes;
        for (const Block &b : blocks)
            if (b[1] != 0x06) // reads of the hand-over writes aside
                codes.push_back(b[1]);
        // The write of the feature itself, 0x1C, comes last, after the ratios and matrix values
        // have gone out. 0x1D is BalanceWhiteRatioR and 0x21 is CCM_RG, as in the float writes. A
        // change to the order of the hand-over fails here.
        const std::vector<int> expected = {0x37, 0x1D, 0x1E, 0x1F, 0x3C, 0x20, 0x21, 0x22,
                                           0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x1C};
        QCOMPARE(codes, expected);
        QCOMPARE(featureWrites(blocks, {0x1D}).at(0).second, 4096); // the camera's 1.0
        QCOMPARE(featureWrites(blocks, {0x1C}).at(0).second, 1);
        QCOMPARE(m_set->StopGrab(), 0u);
        mark();
        QCOMPARE(m_set->SetEnumFeature("BalanceWhiteAuto", 1), 0u); // idle: the write only
        QCOMPARE(sinceMark().size(), std::size_t(1));
    }

    void exposureAutoHandOver()
    {
        // The camera runs auto exposure 2 already; the set's flag is clear.
        QVERIFY(m_model->loadEepromJson(R"({"records": {"0x1230": {"value": 2, "minimum": 0, "maximum": 2}}})"));
        openSet();
        // The hand-over follows the value read from the camera, not the set's own flag, which is
        // clear here. The auto write goes out first and the values after it. Halfway from 0 to
        // 51200 is 25600, and halfway to 128 is 64.
        QCOMPARE(m_set->SetEnumFeature("ExposureAuto", 0), 0u);
        const auto writes = featureWrites(sinceMark(), {0x43, 0x09, 0x0F});
        // The camera's loop starts from 0: one step toward 128 x 400 and 128.
        QCOMPARE(text(writes), QByteArray("43=0 9=25600 f=64"));
        QCOMPARE(m_set->readbackThreadsStarted(), 0);

        // 2 -> 1: the gain alone.
        QVERIFY(m_model->loadEepromJson(R"({"records": {"0x1230": {"value": 2, "minimum": 0, "maximum": 2}}})"));
        mark();
        QCOMPARE(m_set->SetEnumFeature("ExposureAuto", 1), 0u);
        auto w = featureWrites(sinceMark(), {0x43, 0x09, 0x0F});
        QCOMPARE(w.size(), std::size_t(2));
        QCOMPARE(w[0], std::make_pair(std::uint8_t(0x43), 1));
        QCOMPARE(w[1].first, std::uint8_t(0x0F));
        QVERIFY(m_set->autoReadback());
        QCOMPARE(m_set->readbackThreadsStarted(), 1);

        // The camera back at 0 while the flag is set: 0 -> 2 starts no second thread.
        ZrUsb::Record request{}, reply{};
        // Sent as a raw command, past SetEnumFeature, so the camera goes back to 0 while the set
        // still believes that auto mode is on. That is the one way here to get the two out of
        // step.
        QCOMPARE(m_set->features().BuildFeatureWrite(request.data(), "ExposureAuto", 0), 0u);
        QCOMPARE(m_set->SendRecvCommand(request.data(), reply.data()), 0u);
        QCOMPARE(m_set->SetEnumFeature("ExposureAuto", 2), 0u);
        QCOMPARE(m_set->readbackThreadsStarted(), 1);

        // Refused: nothing sent, nothing switched.
        QCOMPARE(m_set->SetEnumFeature("ExposureAuto", 0), 0u);
        QVERIFY(!m_set->autoReadback());
        // The count is taken after the switch to 0, so the comparison below covers the refused
        // value 3 alone.
        const int threads = m_set->readbackThreadsStarted();
        mark();
        QCOMPARE(m_set->SetEnumFeature("ExposureAuto", 3), 5u);
        QCOMPARE(sinceMark().size(), std::size_t(0));
        QVERIFY(!m_set->autoReadback());
        QCOMPARE(m_set->readbackThreadsStarted(), threads);
    }

    void gainAutoHandOver()
    {
        // The gain counterpart of the exposure hand-over: GainAuto is 1 in the camera, and
        // switching it off writes code 0x46 first and then the gain register that one step of the
        // loop reached.
        QVERIFY(m_model->loadEepromJson(R"({"records": {"0x12B0": {"value": 1, "minimum": 0, "maximum": 1}}})"));
        openSet();
        QCOMPARE(m_set->SetEnumFeature("GainAuto", 0), 0u);
        const auto writes = featureWrites(sinceMark(), {0x46, 0x0F});
        QCOMPARE(text(writes), QByteArray("46=0 f=64"));
    }

    void userSetSwitch()
    {
        openSet();
        QCOMPARE(m_set->SetEnumFeature("UserSetSelector", 1), 0u);
        const auto blocks = sinceMark();
        QCOMPARE(blocks.size(), std::size_t(4));
        // The first block writes the value 1 as four bytes to address 0x02C8 of device A0, and the
        // three short commands must follow in this order. Besides the camera's copy, the selector
        // on the host side changes too, so the next ExposureTime read goes to 0x2000 instead of
        // 0x1000.
        QVERIFY(startsWith(blocks[0], {0x80, 0x05, 0x00, 0x0F, 0x00, 0x01, 0x00, 0x04, 0xA0, 0x02, 0xC8, 1, 0, 0, 0, 0}));
        QVERIFY(startsWith(blocks[1], {0x80, 0x03, 0x00, 0x01, 0x01}));
        QVERIFY(startsWith(blocks[2], {0x80, 0x02, 0x00, 0x01, 0x01}));
        QVERIFY(startsWith(blocks[3], {0x80, 0x02, 0x00, 0x01, 0x00}));
        QCOMPARE(le32(m_model->eeprom(0x02C8, 4).data()), 1);
        QCOMPARE(userSetSelector(), 1u);
        mark();
        ZrIntValue v{};
        QCOMPARE(m_set->GetIntFeature("ExposureTime", &v), 0u);
        QVERIFY(startsWith(sinceMark().at(0), {0x80, 0x06, 0x00, 0x0A, 0x00, 0x00, 0x01, 0xA1, 0x00, 0x00, 0x20, 0x00}));
    }

    void binning_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("offsetX");
        QTest::addColumn<uint>("status");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // Half of 1940 x 1086 is 970 x 543, so 968 x 542 shows that the halved size is rounded
        // down further. With binning off, the offset is taken from the width: 1940 - 16 is 1924. A
        // width of -1 marks rows in which no size is written.
        QTest::newRow("on") << 1 << 0 << 0u << 968 << 542;
        QTest::newRow("off, OffsetX 16") << 0 << 16 << 0u << 1940 - 16 << 1086;
        QTest::newRow("OffsetX beyond WidthMax") << 1 << 2000 << 5u << -1 << -1;
        QTest::newRow("other value") << 2 << 0 << 0u << -1 << -1;
    }
    void binning()
    {
        QFETCH(int, value);
        QFETCH(int, offsetX);
        QFETCH(uint, status);
        QFETCH(int, width);
        QFETCH(int, height);
        QVERIFY(m_model->loadEepromJson(R"({"values": {"0x0028": 1940, "0x0030": 1086},
            "records": {"0x11A0": {"value": )" + std::to_string(offsetX) + R"(, "minimum": 0, "maximum": 4000}}})"));
        openSet();
        QCOMPARE(m_set->SetEnumFeature("Binning", value), status);
        const auto writes = featureWrites(sinceMark(), {0x2A, 0x15, 0x16});
        // A refused call leaves the camera as it was: the offset is tested before the binning
        // write, so not even code 0x2A goes out.
        if (status != 0) {
            QVERIFY(writes.empty());
            return;
        }
        // A value other than 0 or 1 is passed on to the camera, but without a new width and
        // height.
        if (width < 0) {
            QCOMPARE(writes.size(), std::size_t(1));
            return;
        }
        QCOMPARE(text(writes), "2a=" + QByteArray::number(value) + " 15=" + QByteArray::number(width) + " 16=" +
                                   QByteArray::number(height));
        QCOMPARE(m_set->width, std::uint32_t(width));
        QCOMPARE(m_set->height, std::uint32_t(height));
    }

    void readbackWhileGrabbing()
    {
        openSet();
        QCOMPARE(m_set->SetEnumFeature("ExposureAuto", 2), 0u);
        QCOMPARE(m_set->readbackThreadsStarted(), 1);
        startStreaming();
        QVERIFY(m_set->autoReadback());
        QCOMPARE(m_set->readbackThreadsStarted(), 1); // the running one goes on
        // The camera's loop moves toward 51200; the poll follows it.
        QVERIFY(waitUntil([&] { return m_set->polledExposure() > 10000; }));
        // Counts the poll command over the time since Open. Three of them show that the thread
        // repeats its poll and does not stop after the first answer.
        QVERIFY(waitUntil([&] { return countStarting(sinceMark(), {0x80, 0x3A}) >= 3; }));
        ZrIntValue v{};
        QCOMPARE(m_set->GetIntFeature("ExposureTime", &v), 0u);
        QVERIFY(v.current > 10000 && v.current <= 51200);
        QCOMPARE(v.minimum, 10); // the camera's range replaced 1 .. 4000000
        QCOMPARE(v.maximum, 1000000);
        m_model->setBadMarkAnswers(1000); // a wrong header keeps the polled answer
        QCOMPARE(m_set->GetIntFeature("ExposureTime", &v), 0u);
        QCOMPARE(v.minimum, 1);
        QCOMPARE(v.maximum, 4000000);
        QCOMPARE(m_set->GetIntFeature("Gain", &v), 0u);
        // The poll keeps the gain as a register, so it goes through the same conversion as a
        // direct read. The 7 is the model index that the default version text leads to.
        QCOMPARE(v.current, Zr::gainRegisterToValue(7, std::int32_t(m_set->polledGain())));
        QCOMPARE(v.minimum, 0);
        QCOMPARE(v.maximum, 20);
        m_model->setBadMarkAnswers(0);

        // A quick stop and start: still one thread at a time.
        QCOMPARE(m_set->StopGrab(), 0u);
        QCOMPARE(m_set->StartGrab(), 0u);
        QVERIFY(m_set->readbackThreadsStarted() <= 2);
        // The wait is repeated after the restart because the stop below has to hand over an
        // exposure above 10000.
        QVERIFY(waitUntil([&] { return m_set->polledExposure() > 10000; }));

        mark();
        QCOMPARE(m_set->StopGrab(), 0u);
        QVERIFY(!m_set->IsGrabbing());
        const auto blocks = sinceMark();
        // The -1 stands for no write seen. The loop keeps the last write of each code, which is
        // the value that the camera is left with and that the stored records at 0x1000 and 0x1050
        // must match.
        std::int32_t exposure = -1, gain = -1;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (isFeatureWrite(blocks[i], 0x09))
                exposure = le32(blocks[i].data() + 4);
            if (isFeatureWrite(blocks[i], 0x0F))
                gain = le32(blocks[i].data() + 4);
        }
        QVERIFY2(exposure > 10000, text(featureWrites(blocks, {0x09, 0x0F, 0x43})).constData());
        QVERIFY(gain >= 0);
        QCOMPARE(le32(m_model->eeprom(0x1000, 4).data()), exposure);
        QCOMPARE(le32(m_model->eeprom(0x1050, 4).data()), gain);
    }

    void restore()
    {
        openSet();
        // The selector is set to 1 both on the host and in the camera, so that the checks can tell
        // them apart afterwards: the restore puts the camera's copy back to 0 and leaves the
        // host's at 1.
        setUserSetSelector(1);
        QVERIFY(m_model->loadEepromJson(R"({"values": {"0x02C8": 1}})"));
        QCOMPARE(m_set->RestoreFactoryParameters(), 0u);
        const auto blocks = sinceMark();
        QCOMPARE(countStarting(blocks, {0x80, 0x05, 0x00, 0x17}), 98);
        QVERIFY(startsWith(blocks.back(), {0x80, 0x05, 0x00, 0x0F, 0x00, 0x01, 0x00, 0x04, 0xA0, 0x02, 0xC8, 0, 0, 0, 0}));
        QCOMPARE(le32(m_model->eeprom(0x02C8, 4).data()), 0);
        QCOMPARE(userSetSelector(), 1u);
        // The bank from 0x3000 is the source of the restore. A record of user set 1 must equal its
        // counterpart there, 0x2050 against 0x3050.
        QCOMPARE(m_model->eeprom(0x2050, 16), m_model->eeprom(0x3050, 16));

        m_model->blankEeprom();
        mark();
        // With a blank memory the first read shows that there is no factory set, and the restore
        // ends before it writes. The user sets are therefore not overwritten with blank data.
        QCOMPARE(m_set->RestoreFactoryParameters(), kNoFactorySet);
        QCOMPARE(sinceMark().size(), std::size_t(1)); // the test read only
    }

    void silentCamera()
    {
        Win::Clock::setScale(0.01); // 64 time-outs
        openSet();
        // The camera goes silent only after Open, since an unanswered version query would already
        // make openSet fail.
        m_model->setSilent(true);
        // The load reports 0 even though none of its 64 reads is answered. The nodes then get the
        // wide range of plus and minus 9999999, so the 5 written below passes the range test and
        // the error comes from the transport.
        QCOMPARE(m_set->LoadEepParams(), 0u);
        QCOMPARE(countStarting(sinceMark(), {0x80, 0x06}), 64);
        for (const FeatureNode &node : m_set->features().CopyNodes()) {
            QCOMPARE(node.minimum, -9999999);
            QCOMPARE(node.maximum, 9999999);
        }
        QVERIFY(m_set->SetIntFeature("ExposureTime", 5) != 0u); // the transport's code
    }

    void ringSlots_data()
    {
        QTest::addColumn<uint>("strategy");
        QTest::addColumn<uint>("write");
        QTest::addColumn<uint>("read");
        QTest::addColumn<uint>("n");
        QTest::addColumn<uint>("slot");
        QTest::addColumn<uint>("nextRead");
        // Slots count from 1 to n, and write is the slot to be filled next. The newest frame is
        // therefore in the slot before it: 3 for write 4, and 5 for write 1, where the ring wraps.
        // The next read index moves by one whatever the strategy is, and goes back to 1 from n or
        // beyond, so 9 of 5 gives 1.
        QTest::newRow("newest, write 4 of 5") << 1u << 4u << 1u << 5u << 3u << 2u;
        QTest::newRow("newest, write 1 of 5") << 1u << 1u << 5u << 5u << 5u << 1u;
        QTest::newRow("newest, one slot") << 1u << 1u << 1u << 1u << 1u << 1u;
        QTest::newRow("ring order, read 2") << 0u << 4u << 2u << 5u << 2u << 3u;
        QTest::newRow("ring order, read N wraps") << 7u << 1u << 5u << 5u << 5u << 1u;
        QTest::newRow("ring order, read beyond N") << 0u << 1u << 9u << 5u << 9u << 1u;
    }
    void ringSlots()
    {
        QFETCH(uint, strategy);
        QFETCH(uint, write);
        QFETCH(uint, read);
        QFETCH(uint, n);
        QFETCH(uint, slot);
        QFETCH(uint, nextRead);
        QCOMPARE(ZR_USB_CameraSet::deliverySlot(strategy, write, read, n), slot);
        QCOMPARE(ZR_USB_CameraSet::nextReadIndex(read, n), nextRead);
    }

    void imageCallback()
    {
        openSet();
        // The null user would crash onFrame, so this registration has to be withdrawn before the
        // stream starts.
        QCOMPARE(m_set->RegisterImageCallback(onFrame, nullptr), 0u); // ends unused
        QCOMPARE(m_set->DeregisterImageCallback(), 0u);
        QCOMPARE(m_set->SetImageNodeNum(5), 0u);
        QCOMPARE(m_set->SetGrabStrategy(1), 0u);
        QCOMPARE(m_set->ConfigureStream(0, 64, 16), 0u);
        Delivery a, b;
        QCOMPARE(m_set->RegisterImageCallback(onFrame, &a), 0u);
        startStreaming();
        QVERIFY(waitUntil([&] { return calls(a) >= 10; }, 20000));
        {
            std::lock_guard<std::mutex> lock(a.mutex);
            QCOMPARE(int(a.info.width), 64);
            QCOMPARE(int(a.info.height), 16);
            QCOMPARE(a.info.pixelType, 0u);
            QVERIFY(a.info.frameTotal >= a.info.incompleteFrames);
            QVERIFY(a.info.frameBytes > 0);
            bool found = false;
            // The first delivery need not be frame 0, because strategy 1 takes the newest slot, so
            // the search runs over the frames sent so far. The bound is read anew on each pass
            // because the camera keeps streaming.
            for (std::uint64_t k = 0; k <= m_model->framesSent() && !found; ++k)
                found = m_model->frame(k) == a.first;
            QVERIFY2(found, "the first delivery is one of the camera's frames");
        }
        // A second registration swaps the callback on the one thread.
        const int started = m_set->imageThreadsStarted();
        QCOMPARE(m_set->RegisterImageCallback(onFrame, &b), 0u);
        QCOMPARE(m_set->imageThreadsStarted(), started);
        QVERIFY(waitUntil([&] { return calls(b) >= 3; }, 20000));
        // Taken after b has had three frames, when the swap has certainly taken effect. The final
        // comparison then shows that a received nothing more.
        const int aCalls = calls(a);

        // Deregistration during a slow callback returns after it; none follows.
        b.slowMs = 100;
        // Waits until the callback is running, so that the deregistration has something to wait
        // for. When it returns, inside must be false. The 200 ms pause that follows covers ten
        // frame periods of 20 ms in which a late callback would show.
        QVERIFY(waitUntil([&] { return b.inside.load(); }, 20000));
        QCOMPARE(m_set->DeregisterImageCallback(), 0u);
        QVERIFY(!b.inside);
        const int bCalls = calls(b);
        Win::Clock::sleepMs(200);
        QCOMPARE(calls(b), bCalls);
        QCOMPARE(calls(a), aCalls);
        QCOMPARE(m_set->StopGrab(), 0u);
    }

    void pullOneFrame()
    {
        // The pointer starts at a real address, so the null found after the failed grab must have
        // been written by the call.
        std::uint8_t marker = 0;
        std::uint8_t *data = &marker;
        ZrFrameInfo info{};
        m_set = makeSet();
        QCOMPARE(m_set->GrabOneFrame(&data, nullptr), 2u); // before any other test
        QCOMPARE(m_set->GrabOneFrame(&data, &info), ZR_E_NOT_OPENED);
        QCOMPARE(m_set->Open(), 0u);
        QCOMPARE(m_set->ConfigureStream(0, 64, 16), 0u);
        QCOMPARE(m_set->GrabOneFrame(&data, &info), 8192u); // stream off
        QVERIFY(data == nullptr);
        QCOMPARE(m_set->GrabOneFrame(nullptr, &info), 3u);
        // Set by hand because ConfigureStream refuses type 8. GrabOneFrame tests the type itself
        // and does not rely on the set-up having done so.
        m_set->pixelType = 8;
        QCOMPARE(m_set->GrabOneFrame(&data, &info), 2u);
        QCOMPARE(m_set->ConfigureStream(0, 64, 16), 0u);
        // Put out of step with the stream on purpose: the 64 and 16 expected at the end can then
        // only come from the grab.
        m_set->width = m_set->height = 1;
        mark();
        startStreaming();
        std::uint32_t rc = 1;
        // A single pull may run out before a frame is complete, so up to 20 are made. The loop
        // ends at the first one that gives both status 0 and a data pointer.
        for (int i = 0; i < 20 && (rc != 0 || !data); ++i)
            rc = m_set->GrabOneFrame(&data, &info);
        QCOMPARE(rc, 0u);
        QVERIFY(data != nullptr);
        QCOMPARE(int(info.width), 64);
        QCOMPARE(int(info.height), 16);
        QCOMPARE(info.frameBytes, 1024u);
        QCOMPARE(m_set->width, 64u);
        QCOMPARE(m_set->height, 16u);
        QCOMPARE(m_set->StopGrab(), 0u);
    }

    void hotPlug()
    {
        int id1 = 0;
        // The second camera gets USB index 1, behind the one that init plugged in. Unplugging id1
        // therefore removes the camera of set b and leaves that of set a.
        auto model1 = plugFx3Camera(&id1);
        auto a = makeSet("x", 0, 0), b = makeSet("x", 1, 1);
        QCOMPARE(b->RegisterStateCallback(onGone, nullptr), ZR_E_NOT_OPENED);
        QCOMPARE(a->Open(), 0u);
        QCOMPARE(b->Open(), 0u);
        QVERIFY(a->removalArmed() && b->removalArmed());
        Gone goneA, goneB;
        QCOMPARE(a->RegisterStateCallback(onGone, &goneA), 0u);
        QCOMPARE(b->RegisterStateCallback(onGone, &goneB), 0u);
        QCOMPARE(b->RegisterStateCallback(onGone, &goneB), 0u); // one watch thread
        QCOMPARE(b->watchThreadsStarted(), 1);
        const std::string pid = std::to_string(QCoreApplication::applicationPid());
        QCOMPARE(Zr::shareTableText(), pid + ",0;" + pid + ",1;");

        // An arrival wakes nothing.
        plugFx3Camera();
        // Flushed before the check, so that the arrival has been dealt with and a wrongly disarmed
        // set would show.
        Win::DeviceNotifier::flush();
        QVERIFY(a->removalArmed() && b->removalArmed());

        const std::int64_t start = Win::Clock::nowMs();
        Usb::Sim::unplug(id1);
        QVERIFY(waitUntil([&] { return goneB.calls.load() == 1; }, 2500));
        QVERIFY(Win::Clock::nowMs() - start <= 2500);
        QCOMPARE(goneB.device.load(), 1u);
        // Camera 0 probed, still there: armed again, not reported.
        QVERIFY(waitUntil([&] { return a->removalArmed(); }, 2500));
        QCOMPARE(goneA.calls.load(), 0);
        QVERIFY(a->IsConnected());
        QCOMPARE(Zr::shareTableText(), pid + ",0;");
        // Leaves time for a second report of the same removal, which must not come.
        Win::Clock::sleepMs(100);
        QCOMPARE(goneB.calls.load(), 1); // once

        // A closed set is disarmed: a removal leaves it alone.
        QCOMPARE(a->Close(), 0u);
        QVERIFY(!a->removalArmed());
        QCOMPARE(a->DeregisterStateCallback(), ZR_E_NOT_OPENED);
        // The sets are destroyed by hand before the end of the block. Locals go in reverse order
        // of declaration, so goneA and goneB would otherwise be gone while a set could still hold
        // a pointer to one of them.
        b.reset();
        a.reset();
    }

    void reportedAfterUnplug()
    {
        openSet();
        // The removal happens before a state callback exists. Registering afterwards must still
        // succeed and report it once, so a client that registers late does not miss the loss of
        // its camera.
        Usb::Sim::unplug(m_id);
        Win::DeviceNotifier::flush();
        QVERIFY(!m_set->removalArmed()); // the removal was passed on
        Gone gone;
        QCOMPARE(m_set->RegisterStateCallback(onGone, &gone), 0u);
        QVERIFY(waitUntil([&] { return gone.calls.load() == 1; }, 2500));
        QCOMPARE(gone.device.load(), 0u);
        QCOMPARE(Zr::shareTableText(), std::string());
    }

    void destroyWithoutClose()
    {
        openSet();
        QCOMPARE(m_set->SetEnumFeature("ExposureAuto", 2), 0u);
        startStreaming();
        QVERIFY(!Zr::shareTableText().empty());
        m_set.reset(); // joins the readback thread, closes, leaves the table
        QCOMPARE(Zr::shareTableText(), std::string());
        QCOMPARE(m_model->commandLog().back(), std::string("IIC write A0 @E000 = A1 status 1"));
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc include
// after it is needed because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestZrUsbCameraSet)
#include "tst_zr_usbcameraset.moc"
