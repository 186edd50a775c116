/*
 * Tests CameraViewer against a fake camera plug-in whose behaviour each test writes as JSON:
 * preview by pull or push, cropping, stills, unplugging, frame rate text, anti-shake and
 * recording. A test makes the viewer, then openCamera installs the plug-in, reloads the shared
 * CameraManager and opens a device; Play and StartPreview follow where frames are to flow. Frames
 * come either from the plug-in or by hand through SetPreviewData and handleLive. Manager, settings
 * and algorithm folder outlive a single test, so init and cleanup reset them or the test that
 * changes them puts them back. Checks on what other threads deliver wait with a time limit.
 */
#include "testkit.h"

#include "algorithmlibrary.h"
#include "cameramanager.h"
#include "cameraviewer.h"
#include "fakepattern.h"
#include "fixtures.h"
#include "kxdata.h"
#include "kxdataviewer.h"
#include "orvikalgorithm.h"
#include "recordinguimanager.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

using ORVIK::GENERAL::KxData;
using ORVIK::GENERAL::image_type;
using ORVIK::GLOBAL::CameraManager;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::CameraViewer;

namespace {

// Puts the plug-in and a JSON file of the same base name side by side in the plug-in folder. The
// config is taken by value because the log entries are added to it. The result is false if either
// step fails, and the JSON is not written when the copy failed.
bool installCamera(const QString &pluginDir, const QString &base, QJsonObject config)
{
    // Relative to the plug-in folder this is the working directory, which is where callLog looks
    // for it.
    config.insert(QStringLiteral("log"), QStringLiteral("../%1.log").arg(base));
    config.insert(QStringLiteral("logFrames"), false);
    return !TvTest::copyTestPlugin(QStringLiteral("libfakecam.so"), pluginDir, base + ".so").isEmpty()
           && TvTest::writeJsonFile(pluginDir + '/' + base + ".json", config);
}

QStringList callLog(const QString &base)
{
    const QString text =
        QString::fromUtf8(TvTest::readFileBytes(QDir::current().filePath(base + ".log")));
    // Each logged call is one list entry, so a contains() on the result matches a whole line.
    // Empty parts are dropped because a final newline would otherwise add a blank entry.
    return text.split('\n', Qt::SkipEmptyParts);
}

// A frame whose byte i is i * 7 + 3 (mod 256).
std::unique_ptr<KxData> numberedFrame(int width, int height, image_type type)
{
    std::unique_ptr<KxData> frame(new KxData(width, height, type));
    // The bytes run 3, 10, 17 and so on; at i = 37 the sum 262 wraps to 6. Since 7 is odd, 256
    // neighbouring bytes all differ, so a copy that is off by a few bytes or pixels shows up in a
    // comparison.
    for (uint64_t i = 0; i < frame->m_len; ++i)
        frame->m_data[i] = uchar(i * 7 + 3);
    return frame;
}

// Stabiliser of the library, or null when its ids are not served.
bool stabiliserServed()
{
    // Finds out by trying: a 64 x 64 textured picture is handed over as the stabiliser's
    // reference, and only a result of 1 counts as served. A null from create() means there is no
    // library to ask.
    std::unique_ptr<COrvikAlgorithmDllLite> algorithm = ORVIK::GENERAL::AlgorithmLibrary::create();
    if (!algorithm)
        return false;
    std::vector<unsigned char> pixels(64 * 64, 0);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uchar(FakeCam::textureBase(int(i % 64), int(i / 64), 0, 1));
    OrvikSignal call;
    call.inputs = {pixels.data()};
    // Input and output are the same buffer, so the call works in place, and pixels has to live
    // until it returns.
    call.outputs = {pixels.data()};
    call.inCount = call.outCount = 1;
    call.width = call.height = 64;
    call.inChannels = call.outChannels = 1;
    call.doubleParams = {1, 1, 0};
    return algorithm->OrvikAlogrithmLiteProcess(&call, ORVIK_ALG_STABILISE_REFERENCE) == 1;
}

} // namespace

class TestCameraViewer : public QObject
{
    Q_OBJECT

private:
    // Set anew by init before each test and read by openCamera, which must therefore not run
    // earlier.
    QString m_pluginDir;

    // Installs the plug-in, reloads the manager and opens the named device. Each failure comes
    // back as null, so one QVERIFY on the result covers all steps. It does not call Play; a test
    // that needs the camera running does so itself.
    std::shared_ptr<CameraManager> openCamera(const QJsonObject &config, const QString &device)
    {
        if (!installCamera(m_pluginDir, "libcam", config))
            return nullptr;
        // The viewer made the manager before the plug-in was there.
        std::shared_ptr<CameraManager> manager = CameraManager::instance();
        manager->UnloadPlugins();
        manager->LoadPlugins();
        if (!manager->Open(device))
            return nullptr;
        return manager;
    }

private slots:
    // The folder is process-wide and set only once, so a test that points it elsewhere has to put
    // it back.
    void initTestCase()
    {
        ORVIK::GENERAL::AlgorithmLibrary::setFolder(TvTest::binDir());
    }

    void init()
    {
        UiManagerRecord::instance().reset();
        m_pluginDir = QDir::current().filePath("Plugins");
        QDir(m_pluginDir).removeRecursively();
        // callLog reads by file name, so entries left by an earlier test could satisfy or break
        // this one's checks.
        for (const QString &log : QDir::current().entryList({"*.log"}, QDir::Files))
            QFile::remove(log);
        // The old manager is let go before the folder is set, so that the test's first viewer or
        // instance() call meets the new, still empty folder.
        CameraManager::release();
        CameraManager::setPluginFolder(m_pluginDir);
        // Off unless a test asks for it; the two anti-shake tests switch it on before they make
        // their viewer.
        SettingsManager::instance()->enableAntiShake = false;
    }

    // Qt Test runs this even after a failed check has left the test function early, so the manager
    // is released then too. The viewer, a local of the test, is already gone.
    void cleanup()
    {
        CameraManager::release();
    }

    void previewModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("pulls");
        QTest::addColumn<bool>("callbacks");
        // In mode 0 the viewer asks for frames with Trigger; in modes 1 and 2 it registers
        // callbacks and the camera sends them. Mode 3 does neither, which is why later tests that
        // feed frames by hand choose it.
        QTest::newRow("pull") << 0 << true << false;
        QTest::newRow("push-1") << 1 << false << true;
        QTest::newRow("push-2") << 2 << false << true;
        QTest::newRow("other") << 3 << false << false;
    }

    void previewModes()
    {
        QFETCH(int, mode);
        QFETCH(bool, pulls);
        QFETCH(bool, callbacks);
        CameraViewer viewer;
        const std::shared_ptr<CameraManager> manager =
            openCamera({{"mode", mode}, {"width", 16}, {"height", 8}, {"intervalMs", 20}}, "Fake A");
        QVERIFY(manager);
        QVERIFY(manager->Play());
        // Play alone must not start the preview or enable the widget; both come with StartPreview.
        QVERIFY(!viewer.IsPreviewing());
        QVERIFY(!viewer.isEnabled());
        QVERIFY(viewer.StartPreview());
        QVERIFY(viewer.IsPreviewing());
        QVERIFY(viewer.isEnabled());
        if (pulls || callbacks)
            QTRY_VERIFY_WITH_TIMEOUT(viewer.view()->currentData() != nullptr, 10000);

        // Called directly with a null event, so the handler must not depend on the event. This is
        // how the tests stop a preview; the manager stays open until its own Close.
        viewer.closeEvent(nullptr);
        QVERIFY(!viewer.IsPreviewing());
        QCOMPARE(viewer.caption(), QString("No Camera Opened"));
        manager->Close();
        QVERIFY(!viewer.isEnabled());

        // Read only after Close, when preview and camera have both been stopped.
        const QStringList log = callLog("libcam");
        QCOMPARE(log.contains("Trigger 1"), pulls);
        QCOMPARE(log.contains("SetCallback 1"), callbacks);
        QCOMPARE(log.contains("SetCaptureCallback 1"), callbacks);
        QCOMPARE(log.contains("SetMicroscopeInfoCallback 1"), callbacks);
        if (!pulls && !callbacks)
            QVERIFY(viewer.view()->currentData() == nullptr);
    }

    // Idle shows the style's picture over the whole widget; previewing hides it
    // and a style change while previewing only recolours.
    void placeholderFollowsStateAndStyle()
    {
        SettingsManager::instance()->windows_style = 0;
        CameraViewer viewer;
        viewer.resize(400, 300);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        const QImage day = viewer.placeholderPicture().toImage();
        QVERIFY(!day.isNull());
        QCOMPARE(day.width(), 400);
        // Taken at the left edge, halfway down, to hit the plain background and not the artwork:
        // (0, 150) if the picture is 300 high.
        QCOMPARE(day.pixel(0, day.height() / 2), qRgb(0xf0, 0xf0, 0xf0));

        viewer.SetWindowStyle(1);
        const QImage night = viewer.placeholderPicture().toImage();
        QCOMPARE(night.pixel(0, night.height() / 2), qRgb(0x32, 0x32, 0x32));
        // A style that is neither 0 nor 1 looks like the night style.
        viewer.SetWindowStyle(7);
        QCOMPARE(viewer.placeholderPicture().toImage().pixel(0, night.height() / 2),
                 qRgb(0x32, 0x32, 0x32));

        viewer.resize(200, 300);
        QCOMPARE(viewer.placeholderPicture().width(), 200);

        const std::shared_ptr<CameraManager> manager =
            openCamera({{"mode", 0}, {"width", 16}, {"height", 8}, {"intervalMs", 20}}, "Fake A");
        QVERIFY(manager);
        QVERIFY(manager->Play());
        QVERIFY(viewer.StartPreview());
        QVERIFY(viewer.placeholderPicture().isNull());
        // The preview began with style 7. Changing to 0 now may alter only the style sheet, yet
        // the picture that returns after closing must be the one for style 0, so the viewer has to
        // remember the change.
        viewer.SetWindowStyle(0);
        QVERIFY(viewer.placeholderPicture().isNull());
        QCOMPARE(viewer.styleSheet(), QString("background-color: #f0f0f0;"));

        viewer.closeEvent(nullptr);
        manager->Close();
        const QImage idle = viewer.placeholderPicture().toImage();
        QCOMPARE(idle.pixel(0, idle.height() / 2), qRgb(0xf0, 0xf0, 0xf0));
    }

    void magnificationFollowsSetting_data()
    {
        QTest::addColumn<bool>("show");
        QTest::newRow("shown") << true;
        QTest::newRow("hidden") << false;
    }

    void magnificationFollowsSetting()
    {
        QFETCH(bool, show);
        SettingsManager::instance()->show_objective = show;
        CameraViewer viewer;
        QCOMPARE(viewer.view()->isMagnificationVisible(), show);
        // init does not reset this setting, so it is put back here for the tests that follow.
        SettingsManager::instance()->show_objective = true;
    }

    void roiWidthRoundsDownToFour()
    {
        CameraViewer viewer;
        viewer.SetHDROIRect(QRect(10, 20, 403, 300));
        // 403 is cut to 400, the next lower multiple of four; position and height stay. Setting a
        // region also switches the mode on.
        QCOMPARE(viewer.hdRoiRect(), QRect(10, 20, 400, 300));
        QVERIFY(viewer.isHDROIMode());
        viewer.leaveHDROIMode();
        QVERIFY(!viewer.isHDROIMode());
    }

    void cropByType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QRect>("region");
        QTest::addColumn<QRect>("expected"); // null: unchanged
        const QRect inside(3, 2, 8, 5);
        for (int type : {1, 2, 3, 4, 5}) {
            QTest::addRow("type%d-inside", type) << type << inside << inside;
            // From (12, 8) an 8 x 5 region would reach x = 20 and y = 13. In a 16 x 10 frame only
            // 16 - 12 = 4 columns and 10 - 8 = 2 rows remain.
            QTest::addRow("type%d-clamped", type) << type << QRect(12, 8, 8, 5) << QRect(12, 8, 4, 2);
        }
        // In these three rows there is nothing to cut: the region misses the frame, has no width,
        // or is the frame itself. cropInPlace then returns false and must leave the frame as it
        // was.
        QTest::newRow("outside") << 1 << QRect(20, 20, 4, 4) << QRect();
        QTest::newRow("empty") << 3 << QRect(2, 2, 0, 3) << QRect();
        QTest::newRow("whole") << 5 << QRect(0, 0, 16, 10) << QRect();
    }

    void cropByType()
    {
        QFETCH(int, type);
        QFETCH(QRect, region);
        QFETCH(QRect, expected);
        std::unique_ptr<KxData> frame = numberedFrame(16, 10, image_type(type));
        // A second, equal frame keeps the original bytes, since the crop overwrites the first one.
        const std::unique_ptr<KxData> source = numberedFrame(16, 10, image_type(type));
        const int bpp = KxData::BytesPerPixel(image_type(type));
        QCOMPARE(CameraViewer::cropInPlace(frame.get(), region), !expected.isNull());
        if (expected.isNull()) {
            QCOMPARE(frame->m_width, 16);
            QCOMPARE(QByteArray(reinterpret_cast<char *>(frame->m_data), int(frame->m_len)),
                     QByteArray(reinterpret_cast<char *>(source->m_data), int(source->m_len)));
            return;
        }
        QCOMPARE(QSize(frame->m_width, frame->m_height), expected.size());
        QCOMPARE(frame->m_len, uint64_t(expected.width() * expected.height() * bpp));
        for (int y = 0; y < expected.height(); ++y) {
            // Start of the wanted row in the uncropped frame. For the region at (3, 2) and y = 0
            // it is pixel 2 * 16 + 3 = 35. The cropped rows lie directly one after another, so
            // theirs start at y * width * bpp.
            const uchar *want = source->m_data + ((expected.top() + y) * 16 + expected.left()) * bpp;
            QVERIFY(std::memcmp(frame->m_data + y * expected.width() * bpp, want,
                                size_t(expected.width() * bpp)) == 0);
        }
    }

    void jpegIsNotCropped()
    {
        // JPEG data is compressed and has no pixel rows to cut, so the crop must be refused.
        KxData frame(16, 10, ORVIK::GENERAL::IMAGE_JPEG);
        QVERIFY(!CameraViewer::cropInPlace(&frame, QRect(0, 0, 4, 4)));
        QCOMPARE(frame.m_width, 16);
    }

    void stillRegionScaling_data()
    {
        QTest::addColumn<QSize>("preview");
        QTest::addColumn<QSize>("still");
        QTest::addColumn<QRect>("region");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("double") << QSize(1280, 720) << QSize(2560, 1440) << QRect(100, 50, 400, 300)
                                << QRect(200, 100, 800, 600);
        QTest::newRow("same") << QSize(640, 480) << QSize(640, 480) << QRect(8, 4, 100, 50)
                              << QRect(8, 4, 100, 50);
        // The factor is 150 / 100 = 1.5, so 10 becomes 15 on both sides; the width is then cut to
        // a multiple of four, 12, while the height stays 15.
        QTest::newRow("width-to-four") << QSize(100, 100) << QSize(150, 150) << QRect(0, 0, 10, 10)
                                       << QRect(0, 0, 12, 15);
        // An empty preview size gives no ratio to scale by, so the region comes back unchanged.
        QTest::newRow("empty-preview") << QSize() << QSize(150, 150) << QRect(0, 0, 10, 10)
                                       << QRect(0, 0, 10, 10);
    }

    void stillRegionScaling()
    {
        QFETCH(QSize, preview);
        QFETCH(QSize, still);
        QFETCH(QRect, region);
        QFETCH(QRect, expected);
        QCOMPARE(CameraViewer::scaleRegion(region, preview, still), expected);
    }

    void stillCallbackCropsAndHandsOver()
    {
        CameraViewer viewer;
        const std::shared_ptr<CameraManager> manager =
            openCamera({{"mode", 2}, {"width", 1280}, {"height", 720}, {"frames", 0},
                        {"stillWidth", 2560}, {"stillHeight", 1440}},
                       "Fake A");
        QVERIFY(manager);
        QVERIFY(manager->Play());
        QVERIFY(viewer.StartPreview());
        // The region is in preview pixels. The still is twice as large each way, so the crop must
        // start at (200, 100) and measure 800 x 600.
        viewer.SetHDROIRect(QRect(100, 50, 400, 300));

        QMutex mutex;
        QList<QSize> sizes;
        QList<bool> onGui;
        QByteArray firstRow;
        std::atomic<int> stills{0};
        // A direct connection runs the lambda on the thread that emits, which shows that the still
        // is announced off the GUI thread. The lambda copies what it needs, because the still is
        // freed later; the mutex and the atomic guard the values read by the test thread.
        connect(&viewer, qOverload<KxData *, bool>(&CameraViewer::postImage), this,
                [&](KxData *still, bool) {
                    QMutexLocker lock(&mutex);
                    sizes.append(QSize(still->m_width, still->m_height));
                    onGui.append(QThread::currentThread() == qApp->thread());
                    firstRow = QByteArray(reinterpret_cast<char *>(still->m_data), 800 * 3);
                    ++stills;
                },
                Qt::DirectConnection);
        QVERIFY(manager->Capture() == nullptr); // comes by callback
        QTRY_COMPARE_WITH_TIMEOUT(stills.load(), 1, 10000);
        QMutexLocker lock(&mutex);
        QCOMPARE(sizes.first(), QSize(800, 600));
        QCOMPARE(onGui.first(), false);
        QByteArray want;
        // The expected first row is row 100 of the full still, columns 200 to 999 with three bytes
        // each: 2400 bytes, the same as 800 * 3 copied above.
        for (int x = 200; x < 1000; ++x)
            for (int c = 0; c < 3; ++c)
                want.append(char(FakeCam::pattern8(x, 100, c, 0, 0)));
        QCOMPARE(firstRow, want);
        // QMutex is not recursive: if a still were announced on this thread while events run, the
        // lambda would wait forever on a lock held here.
        lock.unlock();
        // The queued onPostImage frees the still (the sanitizer build checks).
        QCoreApplication::processEvents();
        viewer.closeEvent(nullptr);
        manager->Close();
    }

    // A camera without a still pin answers the trigger with a null still; it
    // still reaches onPostImage, which falls back to the current frame and,
    // with none, reports the failure.
    void nullStillReachesPostImage()
    {
        CameraViewer viewer;
        const std::shared_ptr<CameraManager> manager =
            openCamera({{"mode", 2}, {"frames", 0}, {"still", "null"}}, "Fake A");
        QVERIFY(manager);
        QVERIFY(manager->Play());
        QVERIFY(viewer.StartPreview());
        // Set up before the capture, because the message box is modal and would otherwise wait for
        // a user.
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        std::atomic<int> nullStills{0};
        std::atomic<int> stills{0};
        connect(&viewer, qOverload<KxData *, bool>(&CameraViewer::postImage), this,
                [&](KxData *still, bool) {
                    ++stills;
                    if (!still)
                        ++nullStills;
                },
                Qt::DirectConnection);
        QVERIFY(manager->Capture() == nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(stills.load(), 1, 10000);
        QCOMPARE(nullStills.load(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.shown().size(), 1, 10000);
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().first().text, QString("Capture image failed!"));
        viewer.closeEvent(nullptr);
        manager->Close();
    }

    void nullFramesGiveOneUnplugOnGuiThread()
    {
        CameraViewer viewer;
        int hooked = 0;
        CameraViewer::Hooks hooks;
        hooks.unplugged = [&hooked]() { ++hooked; };
        viewer.setHooks(hooks);
        QList<bool> onGui;
        connect(&viewer, &CameraViewer::cameraUnplug, this,
                [&onGui]() { onGui.append(QThread::currentThread() == qApp->thread()); },
                Qt::DirectConnection);
        // With mode 3 the camera delivers nothing of its own, so the null frames counted here are
        // the ones sent by hand.
        const std::shared_ptr<CameraManager> manager =
            openCamera({{"mode", 3}}, "Fake A");
        QVERIFY(manager);
        QVERIFY(viewer.StartPreview());
        // A plain thread plays the part of a plug-in thread. All five nulls belong to one preview
        // and must give one signal, raised on the GUI thread although handleLive ran elsewhere.
        std::thread plugin([&viewer]() {
            for (int i = 0; i < 5; ++i)
                viewer.handleLive(nullptr);
        });
        plugin.join();
        QTRY_COMPARE(onGui.size(), 1);
        // Events run once more so that a second, still queued report would be counted before the
        // number is compared again.
        QCoreApplication::processEvents();
        QCOMPARE(onGui.size(), 1);
        QCOMPARE(onGui.first(), true);
        QCOMPARE(hooked, 1);

        // A new preview may report again.
        viewer.closeEvent(nullptr);
        QVERIFY(viewer.StartPreview());
        viewer.handleLive(nullptr);
        QTRY_COMPARE(onGui.size(), 2);
        viewer.closeEvent(nullptr);
    }

    void pushUnplugReachesHook()
    {
        CameraViewer viewer;
        QSignalSpy unplugs(&viewer, &CameraViewer::cameraUnplug);
        // Here the plug-in itself reports the loss, as set by unplugAfter, instead of the test
        // calling handleLive.
        const std::shared_ptr<CameraManager> manager =
            openCamera({{"mode", 2}, {"unplugAfter", 3}}, "Fake A");
        QVERIFY(manager);
        QVERIFY(manager->Play());
        QVERIFY(viewer.StartPreview());
        QTRY_COMPARE_WITH_TIMEOUT(unplugs.count(), 1, 10000);
        viewer.closeEvent(nullptr);
        manager->Close();
    }

    void frameRateText_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("expected"); // empty: nothing emitted
        // The plain rows show one frame over the elapsed time: 1000 / 300 = 3.33.
        QTest::newRow("plain") << "Plain" << qint64(1000) << "FPS:1.00";
        QTest::newRow("plain-third") << "Plain" << qint64(300) << "FPS:3.33";
        // This row and the next come out five above the measured rate: 1 + 5 = 6 and, for 500 ms,
        // 2 + 5 = 7. The two after them show the number set for that device under "parameters"
        // instead.
        QTest::newRow("whimbrel") << "Whimbrel" << qint64(1000) << "FPS:6.00";
        QTest::newRow("hd-wifi") << "Orvik HD Wi-Fi Camera" << qint64(500) << "FPS:7.00";
        QTest::newRow("avocet") << "Avocet" << qint64(1000) << "FPS:42.00";
        QTest::newRow("godwit-b") << "Godwit(B)" << qint64(1000) << "FPS:17.00";
        // With no time elapsed there is no rate to compute, so no signal may be sent.
        QTest::newRow("zero-elapsed") << "Plain" << qint64(0) << QString();
    }

    void frameRateText()
    {
        QFETCH(QString, device);
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, expected);
        CameraViewer viewer;
        qint64 clock = 10000;
        // The viewer reads this variable in place of the real time, so the elapsed time is exactly
        // what the test adds between StartPreview and the frame.
        viewer.setClock([&clock]() { return int64_t(clock); });
        const std::shared_ptr<CameraManager> manager = openCamera(
            {{"mode", 3},
             {"devices", QJsonArray{device}},
             {"parameters", QJsonObject{{"Avocet", 42}, {"Godwit(B)", 17}}}},
            device);
        QVERIFY(manager);
        QSignalSpy speeds(&viewer, &CameraViewer::frameSpeed);
        QVERIFY(viewer.StartPreview());
        clock += elapsedMs;
        std::unique_ptr<KxData> frame = numberedFrame(8, 4, ORVIK::GENERAL::IMAGE_RGB24);
        viewer.SetPreviewData(frame.get());
        if (expected.isEmpty()) {
            QCOMPARE(speeds.count(), 0);
        } else {
            QCOMPARE(speeds.count(), 1);
            QCOMPARE(speeds.at(0).at(0).toString(), expected);
            QCOMPARE(speeds.at(0).at(1).toInt(), 0);
        }
        viewer.closeEvent(nullptr);
    }

    void frameRateWindowRestarts()
    {
        CameraViewer viewer;
        int64_t clock = 0;
        viewer.setClock([&clock]() { return clock; });
        QVERIFY(openCamera({{"mode", 3}}, "Fake A"));
        QVERIFY(viewer.StartPreview());
        std::unique_ptr<KxData> frame = numberedFrame(8, 4, ORVIK::GENERAL::IMAGE_RGB24);
        clock = 2001;
        viewer.SetPreviewData(frame.get());
        // After 2001 ms the counting window has started over, which leaves the counter at 0.
        QCOMPARE(viewer.frameCounter(), 0);
        viewer.countFrame();
        viewer.countFrame();
        clock = 3001;
        // Created only now, so that entry 0 is the signal of the second frame.
        QSignalSpy speeds(&viewer, &CameraViewer::frameSpeed);
        viewer.SetPreviewData(frame.get());
        // Two frames over 3001 - 2001 = 1000 ms give 2.00. Measured from the start of the preview
        // they would give about 0.67.
        QCOMPARE(speeds.at(0).at(0).toString(), QString("FPS:2.00"));
        viewer.closeEvent(nullptr);
    }

    void microscopeInfo_data()
    {
        QTest::addColumn<QString>("brightness");
        QTest::addColumn<int>("level");
        QTest::newRow("number") << "25" << 25;
        // Text that is not a number, and an empty text, still produce a brightness signal, with
        // level 0.
        QTest::newRow("not-a-number") << "bright" << 0;
        QTest::newRow("empty") << "" << 0;
    }

    void microscopeInfo()
    {
        QFETCH(QString, brightness);
        QFETCH(int, level);
        CameraViewer viewer;
        QSignalSpy levels(&viewer, &CameraViewer::GetMicroscopeBrightness);
        QSignalSpy magnifications(&viewer, &CameraViewer::GetMagnification);
        const std::shared_ptr<CameraManager> manager = openCamera(
            {{"mode", 2}, {"microscopeInfo", QJsonArray{"10X", brightness}}}, "Fake A");
        QVERIFY(manager);
        QVERIFY(manager->Play());
        QVERIFY(viewer.StartPreview());
        QTRY_COMPARE_WITH_TIMEOUT(magnifications.count(), 1, 10000);
        QCOMPARE(magnifications.at(0).at(0).toString(), QString("10X"));
        // Not waited for: the brightness must already have been reported when the magnification is
        // seen.
        QCOMPARE(levels.count(), 1);
        QCOMPARE(levels.at(0).at(0).toInt(), level);
        viewer.closeEvent(nullptr);
        manager->Close();
    }

    void antiShakeWithoutLibrary()
    {
        // Must precede the viewer, whose availability is checked right after it is made. The
        // viewer lives in an inner block so that it is gone before the folder is put back.
        ORVIK::GENERAL::AlgorithmLibrary::setFolder(QDir::current().filePath("nolibrary"));
        SettingsManager::instance()->enableAntiShake = true;
        {
            CameraViewer viewer;
            QVERIFY(!viewer.isAntiShakeAvailable());
            QVERIFY(openCamera({{"mode", 3}}, "Fake A"));
            QVERIFY(viewer.StartPreview());
            std::unique_ptr<KxData> frame = numberedFrame(64, 48, ORVIK::GENERAL::IMAGE_GRAY8);
            const std::unique_ptr<KxData> copy = numberedFrame(64, 48, ORVIK::GENERAL::IMAGE_GRAY8);
            viewer.SetPreviewData(frame.get());
            // A second frame is the first that could be moved onto a reference. Without the
            // library both must stay byte for byte as they were, and the view shows the caller's
            // own frame, not a copy.
            viewer.SetPreviewData(frame.get());
            QVERIFY(std::memcmp(frame->m_data, copy->m_data, frame->m_len) == 0);
            QVERIFY(viewer.view()->currentData() == frame.get());
            viewer.closeEvent(nullptr);
        }
        ORVIK::GENERAL::AlgorithmLibrary::setFolder(TvTest::binDir());
    }

    void antiShakeFollowsReference_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("gray8") << "GRAY8";
        QTest::newRow("rgb24") << "RGB24";
        QTest::newRow("gray16") << "GRAY16";
    }

    void antiShakeFollowsReference()
    {
        QFETCH(QString, type);
        if (!stabiliserServed())
            QSKIP("the algorithm library does not serve the stabiliser ids");
        SettingsManager::instance()->enableAntiShake = true;
        CameraViewer viewer;
        QVERIFY(viewer.isAntiShakeAvailable());
        const int width = 640, height = 480;
        // Each jitter pair is the x and y shift of one frame. StartPreview is not called, so the
        // viewer gets exactly the frames that the test triggers and hands over, in a known order.
        const std::shared_ptr<CameraManager> manager = openCamera(
            {{"mode", 0}, {"width", width}, {"height", height}, {"type", type},
             {"pattern", "texture"}, {"seed", 5},
             {"jitter", QJsonArray{QJsonArray{0, 0}, QJsonArray{5, -3}, QJsonArray{-7, 2},
                                   QJsonArray{0, 0}, QJsonArray{2, 1}, QJsonArray{-1, 3}}},
             {"resizeAfter", 3}, {"resizeWidth", 320}, {"resizeHeight", 240}},
            "Fake A");
        QVERIFY(manager);
        QVERIFY(manager->Play());
        const int border = 9; // the limit, 2 % of the smaller side
        const bool wide = type == "GRAY16";
        const int channels = type == "RGB24" ? 3 : 1;
        auto sample = [&](const KxData &f, int x, int y, int c) {
            const int i = (y * f.m_width + x) * channels + c;
            // 16-bit samples are read low byte first and divided by 257, which maps 65535 to 255,
            // so one 8-bit expectation serves all three types.
            return wide ? int(f.m_data[2 * i] | (f.m_data[2 * i + 1] << 8)) / 257 : int(f.m_data[i]);
        };
        // Frames 0-2 at 640 x 480 (shifts 0, (5,-3), (-7,2)); frame 0 is the reference.
        for (int n = 0; n < 3; ++n) {
            KxData *frame = manager->Trigger();
            QVERIFY(frame);
            viewer.SetPreviewData(frame);
            // The border is left out because moving a frame back leaves edge pixels with no
            // source. Inside it, every frame must show the unshifted texture of frame 0.
            for (int y = border; y < height - border; y += 7)
                for (int x = border; x < width - border; x += 5)
                    for (int c = 0; c < channels; ++c)
                        QCOMPARE(sample(*frame, x, y, c), FakeCam::textureBase(x, y, c, 5));
        }
        // Frame 3 has a new size: shown as it came (jitter entry 0: no shift).
        KxData *resized = manager->Trigger();
        QVERIFY(resized);
        QCOMPARE(resized->m_width, 320);
        viewer.SetPreviewData(resized);
        QCOMPARE(sample(*resized, 1, 1, 0), FakeCam::textureBase(1, 1, 0, 5));
        // Frame 4 (shift (2,1)) becomes the new reference and stays as it came.
        KxData *reference = manager->Trigger();
        viewer.SetPreviewData(reference);
        // A shift of (2, 1) puts base pixel (18, 19) at (20, 20).
        QCOMPARE(sample(*reference, 20, 20, 0), FakeCam::textureBase(18, 19, 0, 5));
        // Frame 5 (shift (-1,3), within the new limit of 4) is moved onto frame 4.
        KxData *next = manager->Trigger();
        viewer.SetPreviewData(next);
        // Relative to frame 4 the shift is (-1 - 2, 3 - 1) = (-3, 2). Once moved, frame 5 must
        // carry frame 4's offset; left alone, it would show the base at (x + 1, y - 3).
        for (int y = 8; y < 232; y += 5)
            for (int x = 8; x < 312; x += 3)
                for (int c = 0; c < channels; ++c)
                    QCOMPARE(sample(*next, x, y, c), FakeCam::textureBase(x - 2, y - 1, c, 5));
        manager->Close();
    }

    void recordsLivePush_data()
    {
        QTest::addColumn<int>("recordMs");
        QTest::addColumn<int>("resizeAfter");
        QTest::newRow("two-seconds") << 2000 << -1;
        QTest::newRow("stop-at-once") << 0 << -1;
        // At 40 ms per frame the size changes after about 400 ms, well inside the recorded second.
        // The file must still be a readable H.264 one.
        QTest::newRow("size-change") << 1000 << 10;
    }

    void recordsLivePush()
    {
        QFETCH(int, recordMs);
        QFETCH(int, resizeAfter);
        CameraViewer viewer;
        const std::shared_ptr<CameraManager> manager = openCamera(
            {{"mode", 2}, {"width", 64}, {"height", 48}, {"intervalMs", 40},
             {"resizeAfter", resizeAfter}, {"resizeWidth", 32}, {"resizeHeight", 24}},
            "Fake A");
        QVERIFY(manager);
        QVERIFY(manager->Play());
        QVERIFY(viewer.StartPreview());
        // Waits for a frame, so that the recording starts with a known size; the opposite order
        // has its own test.
        QTRY_VERIFY_WITH_TIMEOUT(viewer.view()->currentData() != nullptr, 10000);
        const QString file = QDir::current().filePath(QStringLiteral("rec-%1.mp4").arg(QTest::currentDataTag()));
        QVERIFY(viewer.StartRecord(file));
        QVERIFY(viewer.StartRecord(file)); // a second start does nothing
        QVERIFY(viewer.isRecording());
        if (recordMs > 0)
            QTest::qWait(recordMs);
        viewer.StopRecord();
        QVERIFY(!viewer.isRecording());
        viewer.closeEvent(nullptr);
        manager->Close();

        QProcess probe;
        // ffprobe has to be on the path; if it cannot start, waitForFinished returns false and the
        // test fails there.
        probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,time_base:format=duration",
                                "-of", "default=noprint_wrappers=1", file});
        QVERIFY(probe.waitForFinished(30000));
        const QString out = QString::fromUtf8(probe.readAllStandardOutput());
        QCOMPARE(probe.exitCode(), 0); // even a recording stopped at once opens
        if (recordMs == 0)
            return;
        QVERIFY2(out.contains("codec_name=h264"), qPrintable(out));
        QVERIFY2(out.contains("time_base=1/90000"), qPrintable(out));
        if (recordMs == 2000) {
            // Takes the text after "duration=" up to the end of its line. Timer and thread delays
            // make the length inexact, hence the 0.2 s allowance.
            const QString duration = out.section("duration=", 1).section('\n', 0, 0);
            QVERIFY2(qAbs(duration.toDouble() - 2.0) <= 0.2, qPrintable(out));
        }
    }

    // A recording asked for before the camera's first frame starts with that
    // frame's size; one stopped before any frame leaves no file.
    void recordingBeforeTheFirstFrame()
    {
        CameraViewer viewer;
        const QString stopped = QDir::current().filePath(QStringLiteral("rec-early-stop.mp4"));
        // The start succeeds and counts as recording although no camera is open; it only waits for
        // a frame.
        QVERIFY(viewer.StartRecord(stopped));
        QVERIFY(viewer.isRecording());
        viewer.StopRecord();
        QVERIFY(!viewer.isRecording());
        QVERIFY(!QFileInfo::exists(stopped));

        const QString file = QDir::current().filePath(QStringLiteral("rec-early.mp4"));
        QVERIFY(viewer.StartRecord(file));
        const std::shared_ptr<CameraManager> manager =
            openCamera({{"mode", 2}, {"width", 64}, {"height", 48}, {"intervalMs", 40}}, "Fake A");
        QVERIFY(manager);
        QVERIFY(manager->Play());
        QVERIFY(viewer.StartPreview());
        QTRY_VERIFY_WITH_TIMEOUT(viewer.view()->currentData() != nullptr, 10000);
        // About twelve frames at 40 ms each; the check below asks for only one, so a slow machine
        // does not fail it.
        QTest::qWait(500);
        QVERIFY(viewer.isRecording());
        viewer.StopRecord();
        viewer.closeEvent(nullptr);
        manager->Close();

        QProcess probe;
        // With -count_frames ffprobe decodes the stream to count it, so the number stands for
        // readable frames and not for a header entry.
        probe.start("ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                                "stream=width,height,nb_read_frames", "-of", "default=noprint_wrappers=1", file});
        QVERIFY(probe.waitForFinished(30000));
        const QString out = QString::fromUtf8(probe.readAllStandardOutput());
        QCOMPARE(probe.exitCode(), 0);
        QVERIFY2(out.contains("width=64") && out.contains("height=48"), qPrintable(out));
        QVERIFY2(out.section("nb_read_frames=", 1).section('\n', 0, 0).toInt() >= 1, qPrintable(out));
    }

    // A recorder that fails on its thread after the start (here: no encoder
    // takes the camera's odd width) ends the recording by itself: the record
    // buttons are told first, then the user sees why; a later stop does
    // nothing more.
    void recorderFailureEndsRecording()
    {
        CameraViewer viewer;
        int failures = 0;
        CameraViewer::Hooks hooks;
        hooks.recordingFailed = [&failures] { ++failures; };
        viewer.setHooks(std::move(hooks));
        const std::shared_ptr<CameraManager> manager =
            openCamera({{"mode", 2}, {"width", 65}, {"height", 48}, {"intervalMs", 40}}, "Fake A");
        QVERIFY(manager);
        QVERIFY(manager->Play());
        QVERIFY(viewer.StartPreview());
        QTRY_VERIFY_WITH_TIMEOUT(viewer.view()->currentData() != nullptr, 10000);
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        const QString file = QDir::current().filePath(QStringLiteral("rec-odd.mp4"));
        // The start itself still returns true; the failure comes later from the recorder's thread,
        // so the dialog script has to be in place before this call.
        QVERIFY(viewer.StartRecord(file));
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.shown().size(), 1, 30000);
        TV_VERIFY_DIALOGS(dialogs);
        // Already 1 once the dialog has been shown, which fits the order of buttons first, message
        // second.
        QCOMPARE(failures, 1);
        QVERIFY(!viewer.isRecording());
        const QString text = dialogs.shown().first().text;
        QVERIFY2(text.startsWith(QStringLiteral("The recording stopped: No H.264 encoder takes 65 x 48 frames")),
                 qPrintable(text));
        viewer.StopRecord();
        QCOMPARE(failures, 1);
        QCOMPARE(dialogs.shown().size(), 1);
        viewer.closeEvent(nullptr);
        manager->Close();
    }

    void previewDataCopy()
    {
        CameraViewer viewer;
        QVERIFY(openCamera({{"mode", 3}}, "Fake A"));
        // No frame has been shown yet, so there is nothing to copy and the result is null.
        QVERIFY(viewer.GetPreviewData(false) == nullptr);
        QVERIFY(viewer.StartPreview());
        std::unique_ptr<KxData> frame = numberedFrame(8, 4, ORVIK::GENERAL::IMAGE_RGB24);
        viewer.SetPreviewData(frame.get());
        // The caller owns the returned frame, hence the unique_ptr. It must be a separate object
        // with equal bytes, so that it stays valid when the preview moves on.
        std::unique_ptr<KxData> copy(viewer.GetPreviewData(false));
        QVERIFY(copy);
        QVERIFY(copy.get() != frame.get());
        QCOMPARE(QByteArray(reinterpret_cast<char *>(copy->m_data), int(copy->m_len)),
                 QByteArray(reinterpret_cast<char *>(frame->m_data), int(frame->m_len)));
        std::unique_ptr<KxData> adjusted(viewer.GetPreviewData(true));
        QVERIFY(adjusted);
        // Only the size is compared, because the adjusted copy may differ in its pixel values.
        QCOMPARE(QSize(adjusted->m_width, adjusted->m_height), QSize(8, 4));
        viewer.closeEvent(nullptr);
    }
};

TV_TEST_MAIN(TestCameraViewer)
#include "tst_cameraviewer.moc"
