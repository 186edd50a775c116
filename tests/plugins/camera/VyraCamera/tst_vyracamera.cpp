/*
 * Drives the VyraCam plug-in with simulated USB cameras and checks it from three sides: the frames
 * kept by a FrameRecorder, the SDK's own getters on the same handle, and lines counted in the SDK
 * and algorithm logs. The plug-in is loaded once and shared, so a typical test opens a camera with
 * open(), sets the callbacks before Play and closes the handle itself, after which cleanup resets
 * what is left. The INI file in the current directory outlives a test, so tests that depend on its
 * content remove or rewrite it first.
 */
#include "../cameraplugintestutil.h"
#include "../framerecorder.h"
#include "orvikalgorithm.h"
#include "orvikcam.h"
#include "orvikcammodel.h"
#include "../simusbcameras.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

using ORVIK::INTERFACES::DeviceHandle;
using ORVIK::INTERFACES::ICamera;
using TvTest::FrameRecorder;

// The multi-model camera plug-in against orvikcam and its simulated cameras.

namespace {

const QString kIslay = QStringLiteral("OC Islay 2.3MP");

using TvTest::plugIslay;

// Any non-negative HRESULT is a success, so codes such as S_FALSE (1) pass too.
bool succeeded(HRESULT hr)
{
    return hr >= 0;
}

// The plug-in's device handle is the SDK handle as a number, which lets a test ask the SDK about
// the very camera the plug-in has open.
HOrvikcam sdk(DeviceHandle h)
{
    return reinterpret_cast<HOrvikcam>(uintptr_t(h));
}

// A file that cannot be opened gives an empty text, in which countLines finds 0 lines.
QString logText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Counts lines and not occurrences: a line that holds the needle twice adds 1.
int countLines(const QString &text, const QString &needle)
{
    int n = 0;
    for (const QString &line : text.split('\n'))
        n += line.contains(needle) ? 1 : 0;
    return n;
}

// Bright and dark on every channel of an RGB24 pixel.
bool isBright(const FrameRecorder::Frame &f, int x, int y)
{
    // Rows are taken as packed, three bytes to a pixel: in a picture 102 wide, pixel (14, 1)
    // starts at byte (102 + 14) * 3 = 348.
    const uchar *p = reinterpret_cast<const uchar *>(f.rgb.constData()) + (size_t(y) * f.size.width() + x) * 3;
    return p[0] > 200 && p[1] > 200 && p[2] > 200;
}

bool isDark(const FrameRecorder::Frame &f, int x, int y)
{
    const uchar *p = reinterpret_cast<const uchar *>(f.rgb.constData()) + (size_t(y) * f.size.width() + x) * 3;
    // Values from 150 to 200 are neither bright nor dark, so a blurred or mixed pixel fails both
    // tests.
    return p[0] < 150 && p[1] < 150 && p[2] < 150;
}

} // namespace

class TestVyraCamera : public QObject
{
    Q_OBJECT

    ICamera *m_camera = nullptr;
    QTemporaryDir m_dir;
    QString m_sdkLog;

    // The plug-in keeps one INI file per model in the current directory, named after the model.
    QString iniPath(const QString &model) const { return QDir::current().filePath(model + ".ini"); }

    // Plugs one camera (the others gone) and opens it through the plug-in.
    DeviceHandle open(const std::string &pattern = "seeded", int *id = nullptr)
    {
        // Clears the bus first, so that the new camera is the one device in the list and has index
        // 0.
        Usb::Sim::unplugAll();
        const int plugged = plugIslay(pattern);
        if (id)
            *id = plugged;
        // Returns 0 when the list is not exactly the expected camera; callers check the handle
        // before they use it.
        if (m_camera->ValidDeviceCount() != 1 || m_camera->GetDeviceName(0) != kIslay)
            return 0;
        return m_camera->Open(kIslay);
    }

    void startRecording(DeviceHandle h, FrameRecorder *recorder)
    {
        // The recorder is passed as a bare pointer, so the handle has to be closed before the
        // recorder goes out of scope.
        m_camera->SetCallback(recorder, h, &FrameRecorder::onLive);
        m_camera->SetCaptureCallback(recorder, h, &FrameRecorder::onStill);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_sdkLog = m_dir.filePath("orvikcam.log");
        Orvikcam_log_Level(2);
        // The SDK gets the string's own UTF-16 buffer. The path is a member that is not changed
        // afterwards, so the buffer stays valid.
        Orvikcam_log_File(reinterpret_cast<const char16_t *>(m_sdkLog.utf16()));
        QString why;
        m_camera = TvTest::loadCameraPlugin(TvTest::builtPlugin("libVyraCamera.so"), &why);
        QVERIFY2(m_camera, qPrintable(why));
        QCOMPARE(m_camera->GetName(), QStringLiteral("VyraCam"));
        QCOMPARE(m_camera->GetSupportedModes(), (QList<int>{1, 2}));
    }

    void cleanup()
    {
        // Runs after each test, failed ones included. A script or log path left in the environment
        // would change how the algorithm behaves in the next test.
        qunsetenv("TV_ALG_SCRIPT");
        qunsetenv("TV_ALG_LOG");
        m_camera->EnableEnhanceMode(0, false);
        Usb::Sim::unplugAll();
    }

    // An unlisted name opens nothing and calls nothing of the SDK.
    void unlistedNameOpensNothing()
    {
        Usb::Sim::unplugAll();
        plugIslay();
        QCOMPARE(m_camera->ValidDeviceCount(), 1);
        // The log grows over all tests, so only the difference from this count says anything about
        // the calls below.
        const int before = countLines(logText(m_sdkLog), "Open");
        // The beginning of a listed name is not enough: the plug-in must match the name as a
        // whole.
        QCOMPARE(m_camera->Open(QStringLiteral("OC Islay")), DeviceHandle(0));
        QCOMPARE(m_camera->Open(QString()), DeviceHandle(0));
        QCOMPARE(countLines(logText(m_sdkLog), "Open"), before);
        // An index past the end of the list gives an empty name.
        QCOMPARE(m_camera->GetDeviceName(5), QString());
    }

    // Without an INI file Open makes one with the two limits only, which the
    // SDK got; Close adds the five balance keys. Nothing lands beside the
    // program.
    void openWithoutIniCreatesIt()
    {
        // Another test may have left a file behind, and this one is about Open making it.
        QFile::remove(iniPath(kIslay));
        const DeviceHandle h = open();
        QVERIFY(h);
        {
            QSettings ini(iniPath(kIslay), QSettings::IniFormat);
            QCOMPARE(ini.allKeys().size(), 2);
            QCOMPARE(ini.value("setup/maxExpotime").toInt(), 100000);
            QCOMPARE(ini.value("setup/maxAgain").toInt(), 600);
        }
        unsigned time = 0;
        unsigned short gain = 0;
        QVERIFY(succeeded(Orvikcam_get_MaxAutoExpoTimeAGain(sdk(h), &time, &gain)));
        QCOMPARE(time, 100000u);
        QCOMPARE(gain, (unsigned short)600);
        // An opened camera that is not yet playing has status 1; Play takes it to 2, as
        // framesComeInOneObject checks.
        QCOMPARE(m_camera->GetDeviceStatus(h), 1);
        QCOMPARE(m_camera->GetTriggerMode(h), 1);
        QVERIFY(m_camera->Play(h)); // the balance getters answer once the camera runs
        m_camera->Close(h);
        QSettings ini(iniPath(kIslay), QSettings::IniFormat);
        // The two limits written by Open and the five balance values added by Close.
        QCOMPARE(ini.allKeys().size(), 7);
        for (const char *key : {"setup/gain_0", "setup/gain_1", "setup/gain_2", "setup/temperature", "setup/tint"})
            QVERIFY2(ini.contains(key), key);
        const QString programFolder = QCoreApplication::applicationDirPath();
        // Looks in two places: the folder of this test program and the folder of the built
        // application.
        QVERIFY(!QFileInfo::exists(programFolder + "/" + kIslay + ".ini"));
        QVERIFY(!QFileInfo::exists(TvTest::binDir() + "/" + kIslay + ".ini"));
    }

    // Values that do not parse take the defaults; the limits are held to their ranges.
    void badIniValuesTakeDefaults()
    {
        {
            // The object gets its own scope because its destructor writes the values to disk,
            // which must happen before open() reads them.
            QSettings ini(iniPath(kIslay), QSettings::IniFormat);
            ini.clear();
            ini.setValue("setup/maxExpotime", "lots");
            // This one does parse but is out of range. It comes back as 65535, the largest value
            // of the unsigned short that carries the gain, while the unreadable time becomes the
            // default.
            ini.setValue("setup/maxAgain", 999999);
        }
        const DeviceHandle h = open();
        QVERIFY(h);
        unsigned time = 0;
        unsigned short gain = 0;
        Orvikcam_get_MaxAutoExpoTimeAGain(sdk(h), &time, &gain);
        // Read while the camera is still open: the corrected values are already back in the file
        // after Open.
        QSettings ini(iniPath(kIslay), QSettings::IniFormat);
        QCOMPARE(ini.value("setup/maxExpotime").toInt(), 100000);
        QCOMPARE(ini.value("setup/maxAgain").toInt(), 65535);
        m_camera->Close(h);
        // Removed so that later tests do not start with the gain limit of 65535.
        QFile::remove(iniPath(kIslay));
    }

    // Live frames: one object, w x h x 3 bytes of the SDK's size.
    void framesComeInOneObject()
    {
        const DeviceHandle h = open();
        QVERIFY(h);
        FrameRecorder recorder;
        startRecording(h, &recorder);
        QVERIFY(m_camera->Play(h));
        QCOMPARE(m_camera->GetDeviceStatus(h), 2);
        QVERIFY(recorder.waitLive(3));
        // Asked for before Close, while the handle is still valid.
        const QSize size = m_camera->GetCurrentPreviewIndex(h);
        m_camera->Close(h);
        // The camera is closed by now, so holding the lock for the whole loop holds up no
        // callback.
        std::lock_guard<std::mutex> lock(recorder.mutex);
        QVERIFY(recorder.live.size() >= 3);
        for (const FrameRecorder::Frame &f : recorder.live) {
            QCOMPARE(f.object, recorder.live.first().object);
            QCOMPARE(f.size, size);
            QCOMPARE(f.rgb.size(), size.width() * size.height() * 3);
        }
    }

    // A width whose rows are not a multiple of 4 bytes arrives unsheared and
    // top row first: the mark's first block top left, its last bottom right.
    void markArrivesUnsheared()
    {
        const DeviceHandle h = open("mark");
        QVERIFY(h);
        // Set through the SDK before Play. A row has 102 * 3 = 306 bytes, which padding to a
        // multiple of 4 would make 308.
        QVERIFY(succeeded(Orvikcam_put_Roi(sdk(h), 0, 0, 102, 64)));
        FrameRecorder recorder;
        startRecording(h, &recorder);
        QVERIFY(m_camera->Play(h));
        QVERIFY(recorder.waitLive(2));
        m_camera->Close(h);
        const FrameRecorder::Frame f = recorder.lastLive();
        QCOMPARE(f.size, QSize(102, 64));
        // Every row of the block starts at column 0: a padded row would
        // shift each next row by 2 bytes.
        for (int y = 0; y < 16; ++y) {
            // Columns 15 to 17 are left unchecked around the block's right edge. With padded rows
            // the error would grow to 30 bytes, or 10 pixels, by row 15, and column 0 would show
            // the tail of row 14.
            QVERIFY2(isBright(f, 0, y) && isBright(f, 14, y), qPrintable(QString("row %1 left").arg(y)));
            QVERIFY2(isDark(f, 18, y) && isDark(f, 60, y), qPrintable(QString("row %1 middle").arg(y)));
        }
        // The block ends after row 15, so column 4 must be dark from row 18 to the last row.
        for (int y : {18, 30, 63})
            QVERIFY2(isDark(f, 4, y), qPrintable(QString("row %1 below the block").arg(y)));
    }

    // Enhancement on: the first frame is measured once, and the SDK holds
    // its range; off: the neutral range is sent once.
    void enhancementMeasuresOnce()
    {
        const QString algLog = m_dir.filePath("alg-once.log");
        // Set before the camera is opened, with a file of its own, so the counts below include no
        // calls from other tests.
        qputenv("TV_ALG_LOG", algLog.toLocal8Bit());
        const DeviceHandle h = open();
        QVERIFY(h);
        FrameRecorder recorder;
        startRecording(h, &recorder);
        // Switched on before Play, so that the very first frame is the one measured.
        QVERIFY(m_camera->EnableEnhanceMode(h, true));
        QVERIFY(m_camera->Play(h));
        QVERIFY(recorder.waitLive(1));
        FrameRecorder::Frame first;
        {
            std::lock_guard<std::mutex> lock(recorder.mutex);
            // The recorder keeps a limited number of frames. Up to that number nothing has been
            // dropped, and the first entry is still the first frame of the stream.
            QVERIFY(recorder.liveCount <= FrameRecorder::kKeep);
            first = recorder.live.first();
        }
        QVERIFY(recorder.waitLive(5));
        // Has to be counted before the test runs the algorithm itself, as that call would go to
        // the same log and make it two.
        QCOMPARE(countLines(logText(algLog), "id=637"), 1);

        void *object = nullptr;
        QCOMPARE(OrvikLiteExport(&object), 0);
        // The exported object belongs to the caller; the unique_ptr deletes it at the end of the
        // test.
        std::unique_ptr<COrvikAlgorithmDllLite> alg(static_cast<COrvikAlgorithmDllLite *>(object));
        OrvikSignal r;
        // Points into first.rgb without copying, so that array must stay unchanged until the
        // algorithm has run.
        r.inputs = {reinterpret_cast<unsigned char *>(first.rgb.data())};
        r.width = first.size.width();
        r.height = first.size.height();
        r.inChannels = 1;
        r.inCount = 1;
        r.doubleParams = {0.002, 0.004};
        // Repeats the measurement on the recorded first frame; its two results are what the SDK
        // should now hold.
        QCOMPARE(alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_AUTO_LEVEL), 1);
        unsigned short low[4] = {}, high[4] = {};
        QVERIFY(succeeded(Orvikcam_get_LevelRange(sdk(h), low, high)));
        for (int i = 0; i < 4; ++i) {
            // One measured pair applies to all four entries of the range.
            QCOMPARE(int(low[i]), r.intResults[0]);
            QCOMPARE(int(high[i]), r.intResults[1]);
        }

        const QString neutral = QStringLiteral("low = 0, 0, 0, 0; high = 255, 255, 255, 255");
        // The same line may already be in the log from earlier, so the number sent after switching
        // off is taken as a difference.
        const int neutralBefore = countLines(logText(m_sdkLog), neutral);
        m_camera->EnableEnhanceMode(h, false);
        const int seen = recorder.liveCount;
        // Five more frames give a repeated sending the chance to show up in the log.
        QVERIFY(recorder.waitLive(seen + 5));
        QVERIFY(succeeded(Orvikcam_get_LevelRange(sdk(h), low, high)));
        QCOMPARE(int(low[0]), 0);
        QCOMPARE(int(high[0]), 255);
        m_camera->Close(h);
        // Exactly once, unless the measured range happened to be the neutral one.
        if (r.intResults[0] != 0 || r.intResults[1] != 255)
            QCOMPARE(countLines(logText(m_sdkLog), neutral) - neutralBefore, 1);
    }

    // A failed measurement withholds frames until one succeeds.
    void failedMeasurementWithholdsFrames()
    {
        const QString script = m_dir.filePath("fail637.txt");
        QFile f(script);
        // Each line makes one measurement fail, so the five lines use up the first five calls and
        // the sixth is real.
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 5; ++i)
            f.write("637 0\n");
        // Closed so that the lines are on disk before the algorithm reads the script.
        f.close();
        const QString algLog = m_dir.filePath("alg-fail.log");
        qputenv("TV_ALG_SCRIPT", script.toLocal8Bit());
        qputenv("TV_ALG_LOG", algLog.toLocal8Bit());
        const DeviceHandle h = open();
        QVERIFY(h);
        FrameRecorder recorder;
        startRecording(h, &recorder);
        m_camera->EnableEnhanceMode(h, true);
        QVERIFY(m_camera->Play(h));
        // The five scripted failures, then a real measurement and frames.
        QVERIFY(recorder.waitLive(2));
        m_camera->Close(h);
        const QString calls = logText(algLog);
        // Two frames arrived but there is a single success: once a measurement has worked, it is
        // not repeated for the next frame. Five failures and one success make the six calls below.
        QCOMPARE(countLines(calls, "result=0"), 5);
        QCOMPARE(countLines(calls, "result=1"), 1);
        // Nothing was delivered before the sixth measurement.
        QVERIFY(countLines(calls, "id=637") == 6);
    }

    // Unplugging gives the host a null frame.
    void unplugGivesNullFrame()
    {
        int id = 0;
        const DeviceHandle h = open("seeded", &id);
        QVERIFY(h);
        FrameRecorder recorder;
        startRecording(h, &recorder);
        QVERIFY(m_camera->Play(h));
        QVERIFY(recorder.waitLive(1));
        Usb::Sim::unplug(id);
        {
            // wait_for releases the mutex while it sleeps, so the callback can enter and record
            // the null frame.
            std::unique_lock<std::mutex> lock(recorder.mutex);
            QVERIFY(recorder.changed.wait_for(lock, std::chrono::seconds(15), [&] { return recorder.liveNulls > 0; }));
        }
        // The handle still has to be closed, even though its camera is gone.
        m_camera->Close(h);
    }

    // The host's scales as the SDK reads them back.
    void conversionsReadBack()
    {
        const DeviceHandle h = open();
        QVERIFY(h);
        auto closing = qScopeGuard([&] { m_camera->Close(h); }); // a failed check leaves nothing open
        QVERIFY(m_camera->Play(h));
        HOrvikcam s = sdk(h);

        // Auto exposure, on from the model's file, would move the time set.
        QVERIFY(m_camera->SetAutoExpose(h, false));
        QVERIFY(m_camera->SetExposeValue(h, 12.5));
        unsigned us = 0;
        Orvikcam_get_ExpoTime(s, &us);
        // The host's value is a thousandth of the SDK's number: 12.5 becomes 12500 and is read
        // back as 12.5.
        QCOMPARE(us, 12500u);
        QCOMPARE(m_camera->GetExposeValue(h), 12.5);

        QVERIFY(m_camera->SetGammaValue(h, 50));
        int gamma = 0;
        Orvikcam_get_Gamma(s, &gamma);
        // The middle of the host's scale, 50, stands for 100 in the SDK; the lines below check the
        // way back.
        QCOMPARE(gamma, 100);
        QVERIFY(succeeded(Orvikcam_put_Gamma(s, 100)));
        QCOMPARE(m_camera->GetGammaValue(h), 50);

        // Sets a known tint first, to show that SetWhiteBalance changes the temperature and leaves
        // the tint alone.
        QVERIFY(succeeded(Orvikcam_put_TempTint(s, 5000, 1200)));
        QVERIFY(m_camera->SetWhiteBalance(h, 100));
        int temperature = 0, tint = 0;
        Orvikcam_get_TempTint(s, &temperature, &tint);
        // Both checks fit temperature = 2000 + 1.3 * value: 100 gives 2130, and 6500 gives 4500 /
        // 1.3 = 3461.5, cut to 3461.
        QCOMPARE(temperature, 2130);
        QCOMPARE(tint, 1200);
        QVERIFY(succeeded(Orvikcam_put_TempTint(s, 6500, 1000)));
        QCOMPARE(m_camera->GetWhiteBalance(h), 3461);

        OrvikcamRect region{};
        QVERIFY(m_camera->SetWhiteBalanceRect(h, 10, 20, 100, 50));
        Orvikcam_get_AWBAuxRect(s, &region);
        // Right and bottom are exclusive here: 10 + 100 = 110 and 20 + 50 = 70.
        QCOMPARE((QList<int>{region.left, region.top, region.right, region.bottom}), (QList<int>{10, 20, 110, 70}));
        int x = 0, y = 0, w = 0, hh = 0;
        QVERIFY(m_camera->GetWhiteBalanceRect(h, &x, &y, &w, &hh));
        QCOMPARE((QList<int>{x, y, w, hh}), (QList<int>{10, 20, 100, 50}));
        m_camera->SetAWBAuxRect(h, QRect(10, 20, 100, 50));
        Orvikcam_get_AWBAuxRect(s, &region);
        // This call takes a QRect, whose right() and bottom() are the last column and row inside
        // it, so the edges are 109 and 69, one less than above.
        QCOMPARE((QList<int>{region.left, region.top, region.right, region.bottom}), (QList<int>{10, 20, 109, 69}));

        // The gain scale spans the model's whole range, minimum included
        // (auto exposure, which holds the gain to its limit, off).
        unsigned short minimum = 0, maximum = 0, def = 0;
        Orvikcam_get_ExpoAGainRange(s, &minimum, &maximum, &def);
        QVERIFY(maximum > minimum);
        unsigned short gain = 0;
        QVERIFY(m_camera->SetGain(h, 255));
        Orvikcam_get_ExpoAGain(s, &gain);
        // Both ends are tested against the range the SDK reports, so the check does not depend on
        // the model's numbers.
        QCOMPARE(gain, maximum);
        QCOMPARE(m_camera->GetGain(h), 255);
        QVERIFY(m_camera->SetGain(h, 0));
        Orvikcam_get_ExpoAGain(s, &gain);
        QCOMPARE(gain, minimum);
        QCOMPARE(m_camera->GetGain(h), 0);

        QCOMPARE(m_camera->CaptureList(h), m_camera->PreviewList(h));
        QVERIFY(m_camera->SetTriggerMode(h, 2)); // the Islay takes a software trigger
        QCOMPARE(m_camera->GetTriggerMode(h), 2);
        QVERIFY(m_camera->SetTriggerMode(h, 1));
    }

    // A model without the software-trigger flag keeps its mode.
    void triggerModeNeedsTheModelFlag()
    {
        const OrvikcamModel *const *models = Orvikcam_all_Model();
        DeviceHandle h = 0;
        // Walks the model table, which ends with a null pointer, and stops at the first model that
        // opens. One that does not open is unplugged on the next round.
        for (int i = 0; models && models[i] && !h; ++i) {
            // Passes over models that have the flag, and those whose first product id is 0, as
            // there is nothing to plug in for them.
            if ((models[i]->flags & 1) || !models[i]->productIds[0])
                continue;
            Usb::Sim::unplugAll();
            auto cam = std::make_shared<Usb::OrvikcamSimCamera>(models[i]->productIds[0], 1);
            if (!Usb::applyOrvikcamPersonality(*cam))
                Usb::applySonySensorModel(*cam);
            Usb::Sim::plug(cam);
            // Opens by the name the plug-in itself reports, since the model differs from run to
            // run of the loop.
            if (m_camera->ValidDeviceCount() >= 1)
                h = m_camera->Open(m_camera->GetDeviceName(0));
        }
        if (!h)
            QSKIP("no simulated model without the software-trigger flag opens");
        // The refusal must be visible in the return value and must also leave the mode at 1.
        QVERIFY(!m_camera->SetTriggerMode(h, 2));
        QCOMPARE(m_camera->GetTriggerMode(h), 1);
        m_camera->Close(h);
    }

    // A still comes as a new object of the size the SDK reports.
    void stillArrives()
    {
        const DeviceHandle h = open();
        QVERIFY(h);
        FrameRecorder recorder;
        startRecording(h, &recorder);
        QVERIFY(m_camera->Play(h));
        QVERIFY(recorder.waitLive(1));
        const QList<QSize> sizes = m_camera->CaptureList(h);
        QVERIFY(!sizes.isEmpty());
        // The still size is set before Capture, so that the picture can be checked against a known
        // size.
        QVERIFY(m_camera->SetCurrentCaptureSize(h, sizes.first()));
        // As with the Plover camera, the return value is false although a still follows; its
        // arrival is what counts.
        QVERIFY(!m_camera->Capture(h, 0));
        {
            std::unique_lock<std::mutex> lock(recorder.mutex);
            QVERIFY(recorder.changed.wait_for(lock, std::chrono::seconds(15), [&] { return !recorder.stills.isEmpty(); }));
            ORVIK::GENERAL::KxData *still = recorder.stills.first();
            QVERIFY(still);
            QCOMPARE(QSize(still->m_width, still->m_height), sizes.first());
            // The first factor is widened to 64 bits, so the whole product is computed in the type
            // of m_len.
            QCOMPARE(still->m_len, uint64_t(sizes.first().width()) * sizes.first().height() * 3);
        }
        // Outside the block above, so the recorder's mutex is free again and a late callback
        // cannot hold up Close.
        m_camera->Close(h);
    }
};

TV_TEST_MAIN(TestVyraCamera)
#include "tst_vyracamera.moc"
