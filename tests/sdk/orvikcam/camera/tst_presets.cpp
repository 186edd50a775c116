// Presets of the camera object on a simulated camera: the interface's
// results, the checks a stored record passes before it is applied, and the
// stored container.

#include "hematitecamera.h"
#include "islay.h"
#include "sonycmos.h"
#include "modelrecord.h"
#include "plproc.h"
#include "presetrecord.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>

using namespace orvikcam;

namespace {

// The count runs over the log kept so far, so a test either expects an exact total, as
// resetRaisesEvent does, or compares counts taken before and after a step, as recordWhileStreaming
// does.
int logCount(const std::string &text)
{
    return KeptLog::count(text);
}

constexpr std::uint16_t kPid = HematiteCamera::kPid;

    // Frames and events of a streaming camera.
struct Seen {
        // Guards both vectors, which the stream's callbacks append to while the test reads them.
        std::mutex mutex;
        std::vector<unsigned> widths, events;
        static void frame(const void *image, const void *header, int, void *context)
        {
            auto *s = static_cast<Seen *>(context);
            // A call without an image is skipped before the header is read, so it adds no width.
            if (!image)
                return;
            std::lock_guard<std::mutex> lock(s->mutex);
            s->widths.push_back(static_cast<const OrvikcamFrameInfo *>(header)->width);
        }
        static void event(unsigned code, void *context)
        {
            auto *s = static_cast<Seen *>(context);
            std::lock_guard<std::mutex> lock(s->mutex);
            s->events.push_back(code);
        }
        // Only the latest width counts, so this waits until the stream is currently delivering
        // that size; an earlier frame of the same width does not satisfy it. Gives up after 30
        // seconds and returns false.
        bool waitWidth(unsigned width)
        {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 30000) {
                {
                    // The lock ends with this inner block, before the sleep, so that the callbacks
                    // can append between two polls.
                    std::lock_guard<std::mutex> lock(mutex);
                    if (!widths.empty() && widths.back() == width)
                        return true;
                }
                QThread::msleep(2);
            }
            return false;
        }
    };

} // namespace

// Most tests call open() and work on the fixture's camera, reading results from the interface, the
// pipeline, the device and the store. The two streaming tests build their own camera with
// streamingIslay() and close it themselves, which leaves m_camera null for cleanup().
class TestPresets : public QObject
{
    Q_OBJECT

    HematiteCamera m_fixture;
    BaseImpl *m_camera = nullptr;
    Implcfg *m_store = nullptr;
    // The pipeline holds a pointer to this copy after useFlags(), so it is a member rather than a
    // local of that function.
    ModelRecord m_altered {};

    void open(const std::string &options)
    {
        QVERIFY(m_fixture.open(0x0200, options));
        m_camera = m_fixture.camera;
        m_store = m_fixture.store;
        QVERIFY(m_camera->m_pipeline->hasProcessor());
    }
    PlBase &pipeline() { return *m_camera->m_pipeline; }
    // A camera whose simulated sensor streams, not started.
    static BaseImpl *streamingIslay()
    {
        // The simulated camera gets its geometry, block size and sensor address before it is
        // plugged in, and it is plugged in before Create looks for it by its id.
        auto cam = std::make_shared<Usb::OrvikcamSimCamera>(0x3723, 7);
        cam->setIslayGeometry(true);
        cam->setBlockSize(kSonyCmosModels[0].bulkSize);
        cam->setSensorI2c(0, 8);
        Usb::Sim::plug(cam);
        return ImplUsb<CIslay>::Create(u"0-3723", new Implcfg, FindModelByProductId(0x3723));
    }
    // The pipeline reads its model through a copy with other flags.
    void useFlags(std::uint64_t add, std::uint64_t remove = 0)
    {
        // Starts again from the registered record, so flags altered by an earlier call do not add
        // up.
        m_altered = *FindModelByProductId(kPid);
        // Removal comes first, so a flag named in both arguments ends up set. The 12-bit row of
        // checks_data relies on this: it removes all the listed depths and adds MF_RAW12 back.
        m_altered.flags = (m_altered.flags & ~remove) | add;
        pipeline().model = &m_altered;
    }
    // Builds a record that holds the pipeline's defaults under another name. The name must be
    // shorter than the field, since neither its length nor its terminator is checked here.
    PresetRecord named(const char16_t *name)
    {
        PresetRecord r;
        DefaultPreset(pipeline(), r);
        PresetFields f = presetFields(r);
        // Clears the default name completely; otherwise the tail of a longer default name would
        // follow a short new one.
        std::memset(f.name, 0, sizeof f.name);
        std::copy_n(name, std::char_traits<char16_t>::length(name), f.name);
        return presetRecord(f);
    }

private slots:
    void initTestCase() { HematiteCamera::initTestCase(); }
    void cleanup()
    {
        // The registered model goes back in before the camera closes, so closing does not run on
        // altered flags. A streaming test never sets m_camera, and pipeline() would then
        // dereference null.
        if (m_camera)
            pipeline().model = FindModelByProductId(kPid);
        m_fixture.close();
        m_camera = nullptr;
    }

    void addReplaceCount()
    {
        open({});
        QCOMPARE(m_camera->GetPresetCount(), 0u);
        QCOMPARE(m_camera->AddPreset(u"one"), 0);
        QCOMPARE(m_camera->AddPreset(u"two"), 0);
        // A name already stored is refused with -3, while an empty or null name gives -2. Neither
        // adds a record, so the count below stays at 2.
        QCOMPARE(m_camera->AddPreset(u"one"), -3);
        QCOMPARE(m_camera->AddPreset(u""), -2);
        QCOMPARE(m_camera->AddPreset(nullptr), -2);
        QCOMPARE(m_camera->GetPresetCount(), 2u);
        // Names are cut to 127 units first: two long names alike in those are one.
        std::u16string a(200, u'a'), b(200, u'a');
        // The two names differ only at index 150, beyond the 127 units that are kept, so the
        // second one is a duplicate.
        b[150] = u'b';
        QCOMPARE(m_camera->AddPreset(a.c_str()), 0);
        QCOMPARE(m_camera->AddPreset(b.c_str()), -3);
        PresetRecord got;
        // Index 2 is the third accepted name, because the refused ones took no place.
        QCOMPARE(m_camera->GetPreset(2, &got), S_OK);
        const PresetFields f = presetFields(got);
        // Index 126 holds the last kept unit and index 127 the terminator.
        QCOMPARE(f.name[126], u'a');
        QCOMPARE(f.name[127], u'\0');
        // Three records are stored, at 0 to 2, so 3 is the first index out of range.
        QCOMPARE(m_camera->UpdatePreset(3), -1);
        QCOMPARE(m_camera->UpdatePreset(0), 0);
        QCOMPARE(m_camera->GetPreset(0, &got), S_OK);
        // Updating a record takes new settings but keeps its name, here still "one".
        QCOMPARE(presetFields(got).name[0], u'o');
        // Reading past the end still returns S_OK and hands back a record of zeros, so a caller
        // cannot tell a missing preset by the result alone.
        QCOMPARE(m_camera->GetPreset(3, &got), S_OK);
        QVERIFY(std::all_of(got.begin(), got.end(), [](std::uint8_t v) { return v == 0; }));
        // Replacing with no records removes them all, and the stored value then becomes empty
        // instead of a container without records.
        QCOMPARE(m_camera->ReplacePresets(nullptr, 0), 0);
        QCOMPARE(m_camera->GetPresetCount(), 0u);
        QVERIFY(m_store->GetBinary("pgt").empty());
    }

    // The stored value is the container; its CRC is zlib's.
    void storedContainerCrc()
    {
        open({});
        QCOMPARE(m_camera->AddPreset(u"crc"), 0);
        const std::vector<std::uint8_t> bytes = m_store->GetBinary("pgt");
        // The last four of these bytes are the CRC, which covers everything before them.
        QCOMPARE(bytes.size(), std::size_t(16 + 128 + 480 + 4));
        QTemporaryDir dir;
        QFile file(dir.filePath("pgt.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
        // Closing flushes the data before the other process reads the file.
        file.close();
        QProcess p;
        // The script computes the CRC over all but the last four bytes and reads those as a
        // little-endian number. It exits with 3 on a mismatch, which differs from the 1 Python
        // returns for an uncaught exception.
        p.start("python3", {"-c",
                            "import sys,zlib,struct;d=open(sys.argv[1],'rb').read();"
                            "sys.exit(0 if zlib.crc32(d[:-4])==struct.unpack('<I',d[-4:])[0] else 3)",
                            file.fileName()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
    }

    void appliedRecordIsChecked()
    {
        open({});
        std::uint8_t lowest = 0;
        // Finds the first available format, which is what a record with an unusable format is
        // expected to fall back to.
        while (!pipeline().formatAvailable[lowest])
            ++lowest;
        PresetRecord r = named(u"stored");
        PresetFields f = presetFields(r);
        setPresetPixelFormat(f, 12);
        f.binning = 0x80;
        // The edited fields are packed back into r, and the address of r is passed as an array of
        // one record. The odd values are accepted here; the checks act when the record is applied.
        QCOMPARE(m_camera->ReplacePresets(&(r = presetRecord(f)), 1), 0);
        // Moves the pipeline off the expected format first, so that the comparison below shows
        // that applying the record wrote it.
        pipeline().pixelFormat = std::uint8_t(lowest + 1);
        QCOMPARE(ApplyPreset(pipeline(), 0), 0);
        QCOMPARE(pipeline().pixelFormat, lowest);
        // The stored 0x80 has a factor of 0 in its low bits; it is raised to 1 and the high bit
        // stays, giving 0x81.
        QCOMPARE(m_camera->m_device->m_binning, std::uint8_t(0x81));
        // The fallback 99 would show up here if the checked format had not been stored as well.
        QCOMPARE(m_store->GetU32("PixelFormat", 99), std::uint32_t(lowest));
        QCOMPARE(ApplyPreset(pipeline(), 1), -1); // past the end: a zero record, no name
        QCOMPARE(ApplyPreset(pipeline(), -1), 0); // the defaults
        QCOMPARE(m_camera->m_device->m_binning, std::uint8_t(1));
    }

    void checks_data()
    {
        QTest::addColumn<qulonglong>("addFlags");
        QTest::addColumn<qulonglong>("removeFlags");
        QTest::addColumn<int>("blackIn");
        QTest::addColumn<int>("blackOut");
        QTest::addColumn<int>("rangeIn");
        QTest::addColumn<int>("rangeOut");
        // Removed in the depth rows, so that the sample depth follows from the flag a row adds and
        // not from the model's own.
        const qulonglong depths = MF_RAW10 | MF_RAW12 | MF_RAW14 | MF_RAW16 | MF_COMPLEMENTARY12;
        QTest::newRow("bit 33 is 12-bit") << qulonglong(MF_BLACKLEVEL | MF_COMPLEMENTARY12) << depths << 496 << 496
                                          << 0 << 0;
        QTest::newRow("bit 33 caps at 496") << qulonglong(MF_BLACKLEVEL | MF_COMPLEMENTARY12) << depths << 600
                                            << 496 << 0 << 0;
        // The limit is 31 at 8 bits and grows with the depth: 31 x 4 = 124 at 10 bits and 31 x 16
        // = 496 at 12 bits.
        QTest::newRow("12-bit") << qulonglong(MF_BLACKLEVEL | MF_RAW12) << depths << 1000 << 496 << 0 << 0;
        QTest::newRow("10-bit") << qulonglong(MF_BLACKLEVEL | MF_RAW10) << depths << 1000 << 124 << 0 << 0;
        QTest::newRow("8-bit") << qulonglong(MF_BLACKLEVEL) << depths << 1000 << 31 << 0 << 0;
        // Without the feature flag the value is forced to 0, even one that would be in range.
        QTest::newRow("no black level") << 0ull << qulonglong(MF_BLACKLEVEL) << 10 << 0 << 0 << 0;
        QTest::newRow("level range 254") << qulonglong(MF_LEVELRANGE_HW) << 0ull << 0 << 0 << 254 << 2;
        QTest::newRow("level range 1") << qulonglong(MF_LEVELRANGE_HW) << 0ull << 0 << 0 << 1 << 1;
        QTest::newRow("no level range") << 0ull << qulonglong(MF_LEVELRANGE_HW) << 0 << 0 << 2 << 0;
    }
    void checks()
    {
        QFETCH(qulonglong, addFlags);
        QFETCH(qulonglong, removeFlags);
        QFETCH(int, blackIn);
        QFETCH(int, blackOut);
        QFETCH(int, rangeIn);
        QFETCH(int, rangeOut);
        open({});
        useFlags(addFlags, removeFlags);
        // Starts from valid defaults, so the two fields set below are the ones under test.
        PresetFields f = presetFields(named(u"x"));
        f.blackLevel = std::uint16_t(blackIn);
        f.levelRangeMode = std::uint8_t(rangeIn);
        // Corrects the fields in place; nothing is applied to the camera.
        CheckPreset(pipeline(), f);
        QCOMPARE(int(f.blackLevel), blackOut);
        QCOMPARE(int(f.levelRangeMode), rangeOut);
    }

    // The default black level is 1 at the sample depth: x16 at 12 bits, bit 33 included.
    void defaultBlackLevel()
    {
        open({});
        useFlags(MF_BLACKLEVEL | MF_COMPLEMENTARY12, MF_RAW10 | MF_RAW12 | MF_RAW14 | MF_RAW16);
        PresetRecord r;
        DefaultPreset(pipeline(), r);
        PresetFields f = presetFields(r);
        QCOMPARE(int(f.blackLevel), 16);
        // 16 lies below the 12-bit limit of 496, so the check must leave the default as it is.
        CheckPreset(pipeline(), f);
        QCOMPARE(int(f.blackLevel), 16);
        QCOMPARE(f.name[0], u'd');
        QCOMPARE(f.binning, std::uint8_t(1));
        QCOMPARE(f.aeMaxTime, 350000u);
    }

    void binningChecks_data()
    {
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("out");
        QTest::newRow("0x80") << 0x80 << 0x81;
        // The low bits hold 12, which is capped at 8, and the high bit 0x80 is kept: 0x88. Without
        // the high bit the same limits turn 0 into 1 and 9 into 8.
        QTest::newRow("0x8C") << 0x8C << 0x88;
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("9") << 9 << 8;
        QTest::newRow("3") << 3 << 3;
    }
    void binningChecks()
    {
        QFETCH(int, in);
        QFETCH(int, out);
        open({});
        PresetFields f = presetFields(named(u"x"));
        f.binning = std::uint8_t(in);
        CheckPreset(pipeline(), f);
        QCOMPARE(int(f.binning), out);
    }

    void rgbGainsCaptured()
    {
        open("wb=rgb");
        QCOMPARE(pipeline().presetKey(), std::string("pgt@WBRGB"));
        // Writes known gains straight into the processor, so it must come after open() and before
        // the capture.
        onProcForTest();
        PresetRecord r;
        CapturePreset(pipeline(), r);
        const PresetFields f = presetFields(r);
        // In this mode the temperature field carries two gains: green 148 (0x94) in the upper half
        // and red 138 (0x8A) in the lower. The tint field carries blue, 158.
        QCOMPARE(std::uint32_t(f.settings.temperature), 0x0094008Au);
        QCOMPARE(f.settings.tint, 128 + 30);
        QCOMPARE(m_camera->AddPreset(u"rgb"), 0);
        QVERIFY(!m_store->GetBinary("pgt@WBRGB").empty());
        char16_t name[64];
        QCOMPARE(m_camera->GetPresetStoreName(name, 64), S_OK);
        QCOMPARE(std::u16string(name), std::u16string(u"OC Hematite 20MP@WBRGB"));
    }

    void resetRaisesEvent()
    {
        open({});
        // A region is set first so that the reset has something to clear.
        m_camera->m_device->m_roi = RoiRect {0, 0, 64, 64};
        m_camera->ResetSettings();
        QCOMPARE(m_camera->m_device->m_roi.right, 0);
        QCOMPARE(int(m_camera->m_device->m_roiPending), 1);
        QCOMPARE(logCount("EvtCallback: 0x8001"), 1);
        // Loading index -1 applies the defaults and raises the same event, hence a second entry in
        // the log.
        QCOMPARE(m_camera->LoadPreset(-1), 0);
        QCOMPARE(logCount("EvtCallback: 0x8001"), 2);
    }

    // The defaults while streaming at another resolution: the stream stops,
    // the settings reset (event 0x8001) and it starts again at the default.
    void defaultsWhileStreaming()
    {
        Seen seen;
        const ModelRecord *islay = FindModelByProductId(0x3723);
        BaseImpl *c = streamingIslay();
        QVERIFY(c);
        QCOMPARE(islay->defaultResolution, 0u);
        // Camera and pipeline each hold the resolution, so both are set, and before the start.
        c->m_resolution = 1;
        c->m_pipeline->resolution = 1;
        QVERIFY(c->start(nullptr, nullptr, Seen::frame, nullptr, nullptr, &seen, Seen::event, &seen, nullptr, 0) >= 0);
        const bool small = seen.waitWidth(960);
        // A later step runs only when the earlier one succeeded, which avoids a second wait of 30
        // seconds; -99 marks a load that was not tried.
        const int r = small ? c->LoadPreset(-1) : -99;
        const bool large = small && seen.waitWidth(1920);
        const bool started = c->m_started;
        const std::uint32_t resolution = c->m_resolution;
        // The results are copied out and the camera closed before the checks, because a failing
        // check returns at once and would leave the stream calling into the local seen.
        c->close();
        QVERIFY(small);
        QCOMPARE(r, 0);
        QVERIFY(large);
        QVERIFY(started);
        QCOMPARE(resolution, 0u);
        std::lock_guard<std::mutex> lock(seen.mutex);
        QCOMPARE(int(std::count(seen.events.begin(), seen.events.end(), 0x8001u)), 1);
    }

    // A stored record while streaming restarts the stream only when binning,
    // pixel format or the quarter turn change.
    void recordWhileStreaming()
    {
        Seen seen;
        BaseImpl *c = streamingIslay();
        QVERIFY(c);
        QVERIFY(c->start(nullptr, nullptr, Seen::frame, nullptr, nullptr, &seen, Seen::event, &seen, nullptr, 0) >= 0);
        const bool streaming = seen.waitWidth(1920);
        PresetRecord r[2];
        // Captured from the running stream, so record 0 asks for the settings already in use and
        // must not cause a restart.
        CapturePreset(*c->m_pipeline, r[0]);
        PresetFields f = presetFields(r[0]);
        f.name[0] = u's';
        r[0] = presetRecord(f);
        // Apart from the name, record 1 differs from record 0 in binning alone, so a stop on
        // loading it comes from the binning.
        f.binning = 2;
        f.name[0] = u'b';
        r[1] = presetRecord(f);
        const int replaced = c->ReplacePresets(r, 2);
        // Taken after the start and the replacement, so that stops logged earlier do not count.
        const int stopsBefore = logCount("stopStep: <--");
        const int same = c->LoadPreset(0);
        const int stopsSame = logCount("stopStep: <--");
        const int binned = c->LoadPreset(1);
        const int stopsBinned = logCount("stopStep: <--");
        const std::uint8_t binning = c->m_device->m_binning;
        const bool started = c->m_started;
        c->close();
        QVERIFY(streaming);
        QCOMPARE(replaced, 0);
        QCOMPARE(same, 0);
        QCOMPARE(binned, 0);
        QCOMPARE(stopsSame, stopsBefore);
        QCOMPARE(stopsBinned, stopsBefore + 1);
        QCOMPARE(int(binning), 2);
        QVERIFY(started);
    }

private:
    // The processor keeps RGB gains as the caller's + 128: (10, 20, 30).
    void onProcForTest()
    {
        PlBase &p = pipeline();
        // The gains live in whichever processor exists, the 8-bit one or the 16-bit one.
        std::int32_t *g = p.proc8 ? p.proc8->wbGain : p.proc16->wbGain;
        g[0] = 138;
        g[1] = 148;
        g[2] = 158;
    }
};

// Runs the tests under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPresets)
#include "tst_presets.moc"
