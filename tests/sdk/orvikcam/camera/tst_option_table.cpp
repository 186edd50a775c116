// The option table on the simulated camera: one put per row of
// option_table.csv on a camera object of a test-only model record, and the
// restarts of the frame-shape options around a running stream.

#include "accessory.h"
#include "implcfg.h"
#include "implusb.h"
#include "islay.h"
#include "logcapture.h"
#include "modelregistry.h"
#include "cpupolicy.h"
#include "processstart.h"
#include "regkey.h"
#include "simrequests.h"

#include <QtTest>

#include <atomic>
#include <map>
#include <utility>
#include <mutex>
#include <string>
#include <vector>

using namespace orvikcam;

namespace {

// The Islay model with the sequencer, HDR and hardware events of the
// richer device classes, its writes answered by the test.
class COptionTestModel : public CIslay
{
public:
    using CIslay::CIslay;
    // The two capability answers open options that the plain model would turn down.
    bool HasSequencer() override { return true; }
    bool HasHdr() override { return true; }
    // This setter and those below accept whatever they are given without a request to the
    // simulated camera, so the rows test the option layer's own checks and stored values.
    HRESULT SetSequencerNumber(std::uint32_t) override { return S_OK; }
    HRESULT SetSequencerExpoTime(std::uint32_t, std::uint32_t) override { return S_OK; }
    HRESULT SetSequencerExpoGain(std::uint32_t, std::uint16_t) override { return S_OK; }
    HRESULT SetHeartbeat(std::uint32_t) override { return S_OK; }
    HRESULT SetEventHardware(std::uint32_t, bool) override { return S_OK; }
};
using TestCamera = ImplUsb<COptionTestModel>;

// A filter wheel in memory. The setters store the value and return 0 through the comma operator;
// the getters return the stored number unchanged, so a test can plant a negative one to play a
// failing device.
class Wheel final : public IFilterWheel
{
public:
    int setPosition(int p) override { return position = p, 0; }
    int getPosition() override { return position; }
    int setSlotCount(int n) override { return slotCount = n, 0; }
    int getSlotCount() override { return slotCount; }
    int position = -1;
    int slotCount = 0;
};

// Test-only records by flag word, appended once each.
const ModelRecord *recordWithFlags(std::uint64_t flags)
{
    // Kept for the whole run, because table rows and tests share flag words and each append takes
    // another slot in the model table.
    static std::map<std::uint64_t, const ModelRecord *> made;
    auto it = made.find(flags);
    if (it != made.end())
        return it->second;
    const ModelRecord *islay = FindModelByProductId(0x3723);
    ModelRecord r = *islay;
    r.displayName = u"option test";
    r.flags = flags;
    r.ioLineCount = 1;
    r.defaultHdrThreshold = 300;
    // Cleared so that the copy no longer carries the Islay product ids and cannot answer for the
    // real model in a search by id.
    r.productIds[0] = r.productIds[1] = r.productIds[2] = 0;
    const int slot = AppendModelRecord(r, islay->resTable);
    // A negative slot means the record was not added. The null is cached like a record, so later
    // calls with these flags get null too, and callers must check before they use it.
    const ModelRecord *out = slot >= 0 ? ModelAt(slot) : nullptr;
    made[flags] = out;
    return out;
}

// Base 0 takes the base from the prefix: "0x1002" gives 4098, "010" gives 8 and "10" gives 10.
// Text that is no number gives 0 without an error.
std::int64_t number(const QByteArray &text) { return text.trimmed().toLongLong(nullptr, 0); }

// State shared by the test and the frame callback, atomic because frames arrive while the test
// waits. Beyond counting, it can make the callback itself put an option, which is how a call from
// the wrong thread is produced.
struct Frames {
    std::atomic<int> frames{0};
    std::atomic<BaseImpl *> camera{nullptr};
    std::atomic<std::uint32_t> code{0};
    std::atomic<std::int32_t> value{0};
    std::atomic<HRESULT> result{S_OK};
    std::atomic<bool> asked{false};
    std::atomic<bool> done{false};
    static void callback(const void *image, const void *, int, void *context)
    {
        auto *f = static_cast<Frames *>(context);
        if (!image)
            return;
        ++f->frames;
        // Done once per request: asked releases it and done blocks later frames from repeating it.
        if (f->asked && !f->done) {
            // The result is stored before done is raised, so a test that waits for done reads the
            // final value.
            f->result = f->camera.load()->put_Option(f->code, f->value);
            f->done = true;
        }
    }
};

} // namespace

// Each test creates its own camera from a record chosen by flag word, puts or reads options by
// number and judges restarts by counting log lines. The log, the frame counter and the wheel are
// therefore reset before each test.
class TestOptionTable : public QObject
{
    Q_OBJECT

    SimCameraPlug m_fixture;
    std::vector<BaseImpl *> m_objects;
    // A member, since the camera holds its address until cleanup() closes it.
    Wheel m_wheel;
    Frames m_frames;

    // The record must not be null, as its flags are read here. The camera's shape is set before
    // Create, which opens it; accessory models then get the wheel.
    BaseImpl *make(const ModelRecord *record)
    {
        m_fixture.cam->setIslayGeometry(true);
        m_fixture.cam->setBlockSize(kSonyCmosModels[0].bulkSize);
        m_fixture.cam->setSensorI2c(0, 8);
        BaseImpl *c = TestCamera::Create(u"0-3723", new Implcfg, record);
        m_objects.push_back(c);
        if (record->flags & MF_ACCESSORY)
            c->m_accessory = &m_wheel;
        return c;
    }

    // Returns true once two frames have arrived, so the tests act on a stream that really runs.
    // The counter is zeroed in init() and not here: a second call within one test would find the
    // old frames and not wait.
    bool startStream(BaseImpl *c)
    {
        // Set before start, because the callback may run before start returns.
        m_frames.camera = c;
        if (c->start(nullptr, nullptr, Frames::callback, nullptr, nullptr, &m_frames, nullptr, nullptr, nullptr, 0) < 0)
            return false;
        return waitUntil([&] { return m_frames.frames >= 2; }, 30000);
    }

private slots:
    void initTestCase()
    {
        Win::Clock::setScale(0.01);
        setLogSink(keepLog);
        putFlags(0x200, 0x48300);
        RegisterUsbModelFactories();
    }
    // The log is emptied last, so the counts in a test cover only what that test caused.
    void init()
    {
        m_fixture.init();
        m_wheel = Wheel{};
        m_frames.frames = 0;
        m_frames.asked = false;
        m_frames.done = false;
        clearLog();
    }
    void cleanup()
    {
        for (BaseImpl *c : m_objects)
            c->close();
        m_objects.clear();
        m_fixture.cleanup();
    }

    // Turns the file into one test row per line, with the columns in the order of the fields.
    void table_data()
    {
        QTest::addColumn<qulonglong>("flags");
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<uint>("code");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("started");
        QTest::addColumn<uint>("expected");
        QTest::addColumn<QByteArray>("readCode");
        QTest::addColumn<int>("readValue");
        QFile file(QStringLiteral(OPTION_TABLE_CSV));
        QVERIFY(file.open(QIODevice::ReadOnly));
        bool header = true;
        int line = 0;
        while (!file.atEnd()) {
            const QByteArray text = file.readLine().trimmed();
            // Counts comments and blank lines as well, so the number in a row's name is its line
            // in the file.
            ++line;
            if (text.isEmpty() || text.startsWith('#'))
                continue;
            // The first line that is neither blank nor a comment holds the column titles.
            if (header) {
                header = false;
                continue;
            }
            // A plain split without quoting, so no field may contain a comma; the setup field
            // therefore separates its steps with semicolons.
            const QList<QByteArray> f = text.split(',');
            QVERIFY2(f.size() == 8, text.constData());
            QTest::addRow("%d: %s", line, text.constData())
                << qulonglong(number(f[0])) << f[1] << uint(number(f[2])) << int(number(f[3])) << (number(f[4]) != 0)
                << uint(number(f[5])) << f[6].trimmed() << int(number(f[7]));
        }
    }
    void table()
    {
        QFETCH(qulonglong, flags);
        QFETCH(QByteArray, setup);
        QFETCH(uint, code);
        QFETCH(int, value);
        QFETCH(bool, started);
        QFETCH(uint, expected);
        QFETCH(QByteArray, readCode);
        QFETCH(int, readValue);
        const ModelRecord *record = recordWithFlags(flags);
        QVERIFY(record);
        BaseImpl *c = make(record);
        QVERIFY(c);
        // Steps run in order before the stream starts: "23=2;6=1" puts 2 to option 23 and then 1
        // to option 6. An empty field gives one empty step, which is skipped.
        for (const QByteArray &step : setup.split(';')) {
            if (step.isEmpty())
                continue;
            const QList<QByteArray> kv = step.split('=');
            // Any success code will do here, also the S_FALSE of a value that was already set.
            QVERIFY(c->put_Option(std::uint32_t(number(kv[0])), std::int32_t(number(kv[1]))) >= 0);
        }
        if (started)
            QVERIFY(startStream(c));
        // Compared as unsigned, so the file can give failure codes in hex, such as 0x80070057.
        QCOMPARE(uint(c->put_Option(code, value)), expected);
        // A dash means that the row has nothing to read back. Otherwise readCode may differ from
        // code, which lets a row check the effect of one option on another.
        if (readCode != "-") {
            // An unlikely start value, so a getter that reports success without writing fails the
            // comparison.
            std::int32_t out = -12345;
            QVERIFY(c->get_Option(std::uint32_t(number(readCode)), &out) >= 0);
            QCOMPARE(out, readValue);
        }
        // Whatever the put returned, a stream that was running must still count as started, also
        // after a restart.
        if (started)
            QVERIFY(c->m_started);
    }

    // RAW refused while started names itself in the log.
    void rawRefusalLogged()
    {
        BaseImpl *c = make(recordWithFlags(0x81002041));
        QVERIFY(startStream(c));
        QCOMPARE(c->put_Option(4, 1), E_UNEXPECTED);
        // Both lines are expected once: the request is logged with its value and the refusal with
        // its reason.
        QCOMPARE(logCount("putOption: RAW, failed by started"), 1);
        QCOMPARE(logCount("putOption: RAW = 1"), 1);
    }

    // A turn within one orientation keeps the stream; across them it restarts once.
    void rotateRestarts()
    {
        BaseImpl *c = make(recordWithFlags(0x81002041));
        QVERIFY(startStream(c));
        // From 0 to 90 changes the orientation, so this put may restart the stream; the log is
        // cleared afterwards to leave it out of the count.
        QCOMPARE(c->put_Option(24, 90), S_OK);
        clearLog();
        QCOMPARE(c->put_Option(24, 270), S_OK);
        QCOMPARE(logCount("stopStep: <--"), 0);
        QCOMPARE(c->put_Option(24, 90), S_OK);
        QCOMPARE(logCount("stopStep: <--"), 0);
        // From 90 to 180 swaps width and height again, which needs the single stop and start
        // counted below.
        QCOMPARE(c->put_Option(24, 180), S_OK);
        QCOMPARE(logCount("stopStep: <--"), 1);
        QCOMPARE(logCount("startStep: startcamera = 0"), 1);
        std::int32_t out = 0;
        QCOMPARE(c->get_Option(24, &out), S_OK);
        QCOMPARE(out, 180);
        QVERIFY(c->m_started);
        const int before = m_frames.frames;
        QVERIFY(waitUntil([&] { return m_frames.frames >= before + 3; }));
    }

    // A frame-shape change from the caller's thread restarts a running
    // stream once, and frames come again.
    void restartWhileStreaming_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<int>("value");
        QTest::newRow("BITDEPTH") << 6u << 1;
        QTest::newRow("BINNING") << 23u << 2;
        QTest::newRow("BYTEORDER") << 42u << 0;
        QTest::newRow("PIXEL_FORMAT") << 26u << 2;
    }
    void restartWhileStreaming()
    {
        QFETCH(uint, code);
        QFETCH(int, value);
        BaseImpl *c = make(recordWithFlags(0x81002041));
        QVERIFY(startStream(c));
        // Starting the stream logs a start step of its own, which must not be counted as the
        // restart.
        clearLog();
        QCOMPARE(c->put_Option(code, value), S_OK);
        QCOMPARE(logCount("stopStep: <--"), 1);
        QCOMPARE(logCount("startStep: startcamera = 0"), 1);
        std::int32_t now = -1;
        QCOMPARE(c->get_Option(code, &now), S_OK);
        QCOMPARE(now, value);
        // Taken after the put has returned, so the three further frames come from the restarted
        // stream.
        const int frames = m_frames.frames;
        QVERIFY(waitUntil([&] { return m_frames.frames >= frames + 3; }, 30000));
        QCOMPARE(c->put_Option(code, value), S_FALSE); // unchanged: no second restart
        QCOMPARE(logCount("stopStep: <--"), 1);
    }

    // A restart asked from a frame callback is refused and changes nothing;
    // the stream keeps running.
    void restartFromCallback_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("before");
        QTest::newRow("BITDEPTH") << 6u << 1 << 0;
        QTest::newRow("ROTATE across") << 24u << 90 << 0;
        QTest::newRow("BINNING") << 23u << 2 << 1;
        QTest::newRow("BYTEORDER") << 42u << 0 << 1;
    }
    void restartFromCallback()
    {
        QFETCH(uint, code);
        QFETCH(int, value);
        QFETCH(int, before);
        BaseImpl *c = make(recordWithFlags(0x81002041));
        std::int32_t now = -1;
        // The value before the attempt is checked first; it differs from the requested one in each
        // row, so a change that slipped through would be seen at the end.
        QCOMPARE(c->get_Option(code, &now), S_OK);
        QCOMPARE(now, before);
        QVERIFY(startStream(c));
        m_frames.code = code;
        m_frames.value = value;
        // Raised last: the callback reads code and value as soon as it sees asked.
        m_frames.asked = true;
        QVERIFY(waitUntil([&] { return m_frames.done.load(); }));
        QCOMPARE(m_frames.result.load(), RPC_E_WRONG_THREAD);
        QCOMPARE(logCount("CheckWrongThread: wrong thread"), 1);
        QCOMPARE(c->get_Option(code, &now), S_OK);
        QCOMPARE(now, before);
        // Three more frames after the refusal show that the stream itself was not disturbed.
        const int frames = m_frames.frames;
        QVERIFY(waitUntil([&] { return m_frames.frames >= frames + 3; }));
        QVERIFY(c->m_started);
    }

    // Device-level rows return the stored open status of a camera that
    // did not open and change nothing.
    void deviceRowsAfterFailedOpen()
    {
        m_fixture.cam->setIslayGeometry(true);
        // Armed before Create, which is why make() is not used. The count is high so that repeated
        // attempts to open fail as well.
        Usb::Sim::setOpenFailures(Usb::Sim::plugged().front(), 1000);
        BaseImpl *c = TestCamera::Create(u"0-3723", new Implcfg, recordWithFlags(0x81012041));
        m_objects.push_back(c);
        // The exact status is kept, because the device rows must return this very code and not
        // just any failure.
        const HRESULT hr = c->m_device->m_hrOpen;
        QVERIFY(hr < 0);
        QCOMPARE(c->put_Option(7, 10), hr);
        QCOMPARE(c->put_Option(34, 0), hr);
        std::int32_t fan = -1;
        // Reading still works without a device, as the value comes from the pipeline's settings.
        QCOMPARE(c->get_Option(7, &fan), S_OK);
        QCOMPARE(fan, int(c->m_pipeline->fan));
        // Makes sure that the refused 10 was not stored and that the default is not 10 by chance.
        QVERIFY(fan != 10);
        QCOMPARE(c->put_Option(1, 500), S_OK); // rows of the camera object need no device
    }

    // Reads: a null out pointer, RELOAD without one, the accessory marker.
    void reads()
    {
        BaseImpl *c = make(recordWithFlags(0x81002041));
        QCOMPARE(c->get_Option(1, nullptr), E_POINTER);
        QCOMPARE(c->get_Option(21, nullptr), E_NOTIMPL); // the model test comes first
        std::int32_t out = 7;
        // Refused codes must leave the caller's variable alone, hence the 7 that is expected each
        // time.
        for (std::uint32_t refused : {3u, 60u, 61u, 65u, 89u, 94u, 0x05000000u}) {
            QCOMPARE(c->get_Option(refused, &out), E_INVALIDARG);
            QCOMPARE(out, 7);
        }
        QCOMPARE(c->get_Option(31, &out), E_NOTIMPL);
        QCOMPARE(c->get_Option(34, &out), E_NOTIMPL);
        QCOMPARE(c->get_Option(47, nullptr), E_NOTIMPL);
        QCOMPARE(c->get_Option(48, &out), S_OK);
        QCOMPARE(out, 0);
        QCOMPARE(c->get_Option(49, &out), S_OK);
        QCOMPARE(out, 4);
        QCOMPARE(c->get_Option(44, &out), E_NOTIMPL); // no precise frame rate
        // Non-zero in both low bytes: a getter that wrote a single byte would leave 0x7700 behind.
        out = 0x7777;
        QCOMPARE(c->get_Option(18, &out), S_OK); // the whole value is written
        QCOMPARE(out, 0);
        // Construction defaults.
        for (auto [code, value] : {std::pair{1u, 0}, {2u, 1}, {5u, 0}, {17u, 0}, {28u, 0}, {0x04000000u, 0}}) {
            out = -1;
            // The last pair is handled apart: the read is refused, so its 0 is never compared.
            if (code == 0x04000000u) {
                QCOMPARE(c->get_Option(code, &out), E_NOTIMPL); // the model has no hardware events
                continue;
            }
            QCOMPARE(c->get_Option(code, &out), S_OK);
            QCOMPARE(out, value);
        }
        QCOMPARE(c->m_hardwareEvents, false);
        QCOMPARE(c->m_dumpAtStop, true);
    }

    // The load-time switches a start-up reads size a new camera's queues and
    // pick the CPU policy: FrontEnd 1 becomes 2, BackEnd 5000 becomes 1024,
    // CpuPolicy 7 becomes 2.
    void loadTimeSwitches()
    {
        // Each value lies outside what is accepted, so the test sees the correction and not just
        // the transfer.
        const std::pair<const char *, std::uint32_t> values[] = {{"FrontEnd", 1}, {"BackEnd", 5000}, {"CpuPolicy", 7}};
        for (const auto &[name, value] : values)
            RegKey::setValue(RegRoot::LocalMachine, "SYSTEM", name, RegValue::fromDword(value));
        QTemporaryDir dir;
        // The switches are read at this start-up, so the registry must be filled before it and the
        // camera created after it.
        startProcess(dir.filePath("liborvikcam.so").toStdString());
        BaseImpl *c = make(recordWithFlags(0x81002041));
        std::int32_t out = 0;
        QCOMPARE(c->get_Option(49, &out), S_OK);
        QCOMPARE(out, 2);
        QCOMPARE(c->m_backLength, 1024u);
        QCOMPARE(cpuPolicy(), 2u);
        // The values are removed and the start-up is repeated, as the switches apply to the whole
        // process and would reach later tests. FrontEnd is back at 4 then.
        for (const auto &[name, value] : values)
            RegKey::removeValue(RegRoot::LocalMachine, "SYSTEM", name);
        startProcess(dir.filePath("liborvikcam.so").toStdString());
        QCOMPARE(loadSwitches().frontEnd, 4u);
        setLogSink(keepLog); // as the other cases log
        putFlags(0x200, 0x48300);
    }

    // An accessory model answers reads of 72, 73, 91 and the marker only.
    void accessoryReads()
    {
        // The added high bit in the flag word marks an accessory model, so make() attaches
        // m_wheel.
        BaseImpl *c = make(recordWithFlags(0x100081002041));
        std::int32_t out = 9;
        QCOMPARE(c->get_Option(73, &out), S_OK);
        // A position of -1 is an ordinary value and is read with S_OK; lower ones, like the -2
        // below, come back as the call's result.
        QCOMPARE(out, -1);
        QCOMPARE(c->get_Option(72, nullptr), E_POINTER);
        QCOMPARE(c->get_Option(1, &out), E_NOTIMPL);
        QCOMPARE(c->get_Option(21, &out), E_NOTIMPL);
        m_wheel.position = -2;
        QCOMPARE(c->get_Option(73, &out), HRESULT(-2));
        // A negative slot count is passed on as the result in the same way.
        m_wheel.slotCount = -3;
        QCOMPARE(c->get_Option(72, &out), HRESULT(-3));
        out = 9;
        const HRESULT marker = c->get_Option(0x1002, &out);
        QCOMPARE(marker, S_OK);
        QCOMPARE(out, 9); // the marker check writes no value
        std::uint8_t b[2] = {};
        // The two bytes behind the marker are also read directly from the device, which ties the
        // S_OK above to what the camera holds.
        QCOMPARE(c->m_device->ReadEEPROM(0, b, 2), 2);
        QCOMPARE(b[0], std::uint8_t('X'));
        QCOMPARE(b[1], std::uint8_t('W'));
        QCOMPARE(c->get_Option(0x1002, &out), S_OK);
        // The size comes as the return value of the call and not through the out pointer.
        QVERIFY(c->get_Option(91, &out) == c->m_device->GetEepromSize());
    }
};

// The test needs no window system; the moc output follows because the Q_OBJECT class is defined in
// this source file.
QTEST_GUILESS_MAIN(TestOptionTable)
#include "tst_option_table.moc"
