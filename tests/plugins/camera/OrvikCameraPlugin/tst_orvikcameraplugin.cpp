/*
 * Drives the camera plug-in through ICamera while a simulated USB device stands behind the SDK.
 * Many cases start with open(), which leaves exactly one device plugged, and then compare views of
 * the same camera: what the plug-in answers, what the SDK reads on the same handle, and what
 * reached the simulated device. Plug-in and simulator outlive the cases, so cleanup() unplugs the
 * devices after each one. Live frames and stills arrive through callbacks into a FrameRecorder,
 * whose lists are read under its mutex.
 */
#include "../cameraplugintestutil.h"
#include "../framerecorder.h"
#include "orvikcamera.h"
#include "../simusbcameras.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QThread>

#include <glog/logging.h>

#include <algorithm>
#include <memory>
#include <mutex>

using ORVIK::INTERFACES::DeviceHandle;
using ORVIK::INTERFACES::ICamera;
using TvTest::FrameRecorder;

// The USB3 camera plug-in against orvikcamera and the simulated Avocet.

namespace {

// Returns the simulated device so that a case can read the messages it got. The id, when asked
// for, is what Usb::Sim needs to inject faults or open failures into this device.
std::shared_ptr<Usb::AvocetModel> plugAvocet(int usbKind = 3, int *id = nullptr)
{
    std::shared_ptr<Usb::AvocetModel> cam;
    const int plugged = TvTest::plugAvocet(usbKind, &cam);
    if (id)
        *id = plugged;
    return cam;
}

// The plug-in's handle is the SDK's own pointer held as an integer, so a case can call the SDK
// behind the plug-in's back and check or upset its state.
OrvikcamHandle sdk(DeviceHandle h)
{
    return reinterpret_cast<OrvikcamHandle>(uintptr_t(h));
}

// The SDK's log lines (glog), kept while the sink is installed.
struct LogLines : google::LogSink
{
    // send() may be called from any thread that logs while the test reads, so both sides take this
    // lock.
    std::mutex mutex;
    QStringList lines;
    void send(google::LogSeverity, const char *, const char *, int, const struct ::tm *, const char *message,
              size_t length) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines << QString::fromUtf8(message, int(length));
    }
    QStringList matching(const QString &needle)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines.filter(needle);
    }
};

// Records signal_exInfo codes and the thread each arrived on.
class ExInfoReceiver : public QObject
{
    Q_OBJECT
public:
    QList<int> codes;
    QList<QThread *> threads;
public slots:
    void onExInfo(int code)
    {
        codes << code;
        threads << QThread::currentThread();
    }
};

} // namespace

class TestOrvikCameraPlugin : public QObject
{
    Q_OBJECT

    ICamera *m_camera = nullptr;
    QObject *m_object = nullptr;

    // Unplugs everything first so that the count must be 1. Answers 0 both when the count is wrong
    // and when Open fails; callers check the handle before using it.
    DeviceHandle open(int usbKind = 3, int *id = nullptr, std::shared_ptr<Usb::AvocetModel> *model = nullptr)
    {
        Usb::Sim::unplugAll();
        auto cam = plugAvocet(usbKind, id);
        if (model)
            *model = cam;
        if (m_camera->ValidDeviceCount() != 1)
            return 0;
        return m_camera->Open(QStringLiteral("any name at all"));
    }

private slots:
    void initTestCase()
    {
        QString why;
        m_camera = TvTest::loadCameraPlugin(TvTest::builtPlugin("libOrvikCameraPlugin.so"), &why);
        QVERIFY2(m_camera, qPrintable(why));
        // The same plug-in as a plain QObject, needed to connect to its signal by name.
        m_object = TvTest::pluginObject(TvTest::builtPlugin("libOrvikCameraPlugin.so"));
        QCOMPARE(m_camera->GetName(), QStringLiteral("Avocet"));
        QCOMPARE(m_camera->GetSupportedModes(), (QList<int>{1, 2}));
    }

    // QtTest runs this after every case, failed ones too, so no device leaks into the next count.
    void cleanup() { Usb::Sim::unplugAll(); }

    void deviceNameByUsbKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("SuperSpeed") << 3 << "Avocet";
        QTest::newRow("USB 2") << 2 << "Avocet(USB2.0)";
    }
    void deviceNameByUsbKind()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        Usb::Sim::unplugAll();
        plugAvocet(kind);
        QCOMPARE(m_camera->ValidDeviceCount(), 1);
        QCOMPARE(m_camera->GetDeviceName(0), name);
        QCOMPARE(m_camera->GetDeviceName(7), name);
    }

    // Open: any name, the settings file with its two limits in the data
    // folder, and the camera's defaults as the SDK sends them.
    void openSendsTheDefaults()
    {
        // A leftover file could already hold the two limits; without it, Open has to write them.
        QFile::remove(QDir::current().filePath("Avocet.ini"));
        // What the four defaults send, by the SDK itself.
        Usb::Sim::unplugAll();
        auto reference = plugAvocet();
        OrvikcamDeviceEntry list[128];
        QCOMPARE(Orvikcam_Enum(list), 1);
        OrvikcamHandle direct = Orvikcam_Open(0x04B4, 0x00F1);
        QVERIFY(direct);
        // Drops what opening sent, so that expected holds just the transfers of the four settings
        // below.
        reference->clearMessages();
        Orvikcam_put_Gamma(direct, 1.0f);
        Orvikcam_Set_denoise(direct, 0);
        OrvikcamSharpenParam sharpen{};
        sharpen.enable = 1;
        sharpen.strength = 20;
        Orvikcam_put_Sharpen(direct, sharpen);
        Orvikcam_put_AutoExpoEnable(direct, 1);
        const auto expected = reference->messages();
        Orvikcam_Close(direct);
        QVERIFY(!expected.empty());

        std::shared_ptr<Usb::AvocetModel> cam;
        const DeviceHandle h = open(3, nullptr, &cam);
        QVERIFY(h);
        const auto sent = cam->messages();
        // Open may send more than the defaults, so each expected transfer is searched for among
        // all that were sent, by endpoint and bytes; order is not checked.
        for (const auto &m : expected) {
            const bool found = std::any_of(sent.begin(), sent.end(), [&](const Usb::AvocetModel::Message &s) {
                return s.ep == m.ep && s.bytes == m.bytes;
            });
            QVERIFY2(found, qPrintable(QString("a default's transfer on 0x%1 missing").arg(m.ep, 2, 16)));
        }
        QSettings ini(QDir::current().filePath("Avocet.ini"), QSettings::IniFormat);
        QCOMPARE(ini.allKeys().size(), 2);
        QCOMPARE(ini.value("setup/maxExpotime").toInt(), 100000);
        QCOMPARE(ini.value("setup/maxAgain").toInt(), 600);
        QVERIFY(!QFileInfo::exists(QCoreApplication::applicationDirPath() + "/Avocet.ini"));
        QCOMPARE(m_camera->GetDeviceStatus(h), 1);
        QCOMPARE(m_camera->GetTriggerMode(h), 1);
        m_camera->Close(h);
    }

    void controlsReadBack()
    {
        const DeviceHandle h = open();
        QVERIFY(h);
        OrvikcamHandle s = sdk(h);
        // The host's scale is gamma times 50: 50 gives 1.0 here, and 2.2 set in the SDK reads back
        // as 110.
        QVERIFY(m_camera->SetGammaValue(h, 50));
        float gamma = 0;
        Orvikcam_get_Gamma(s, &gamma);
        QCOMPARE(gamma, 1.0f);
        QCOMPARE(Orvikcam_put_Gamma(s, 2.2f), 0);
        QCOMPARE(m_camera->GetGammaValue(h), 110);

        // Range 1..240: the host's 255 is the maximum, 0 the minimum.
        uint16_t minimum = 0, maximum = 0, def = 0;
        Orvikcam_get_ExpoAGainRange(s, &minimum, &maximum, &def);
        QCOMPARE(minimum, uint16_t(1));
        QCOMPARE(maximum, uint16_t(240));
        uint16_t gain = 0;
        QVERIFY(m_camera->SetGain(h, 255));
        Orvikcam_get_ExpoAGain(s, &gain);
        QCOMPARE(gain, uint16_t(240));
        // The SDK holds 240, yet the host must read its own 255 again: the scaling has to undo
        // itself at both ends.
        QCOMPARE(m_camera->GetGain(h), 255);
        QVERIFY(m_camera->SetGain(h, 0));
        Orvikcam_get_ExpoAGain(s, &gain);
        QCOMPARE(gain, uint16_t(1));
        QCOMPARE(m_camera->GetGain(h), 0);

        QCOMPARE(m_camera->PreviewList(h), (QList<QSize>{QSize(3840, 2160), QSize(1920, 1080)}));
        QVERIFY(m_camera->SetCurrentCaptureSize(h, QSize(1920, 1080)));
        QCOMPARE(m_camera->GetCurrentCaptureIndex(h), QSize(1920, 1080));
        QVERIFY(m_camera->SetCurrentCaptureSize(h, QSize(640, 480))); // not listed: kept
        QCOMPARE(m_camera->GetCurrentCaptureIndex(h), QSize(1920, 1080));
        QVERIFY(m_camera->SetCurrentCaptureSize(h, QSize(3840, 2160)));
        QCOMPARE(m_camera->GetCurrentCaptureIndex(h), QSize(3840, 2160));
        QVERIFY(!m_camera->SetWhiteBalance(h, 100));
        m_camera->Close(h);
    }

    // Both forms of the region send width, height and the offsets alike.
    void whiteBalanceRegionForms()
    {
        const DeviceHandle h = open();
        QVERIFY(h);
        QVERIFY(m_camera->Play(h));
        LogLines sink;
        google::AddLogSink(&sink);
        QVERIFY(m_camera->SetWhiteBalanceRect(h, 10, 20, 300, 200));
        m_camera->SetAWBAuxRect(h, QRect(10, 20, 300, 200));
        google::RemoveLogSink(&sink);
        m_camera->Close(h);
        const QStringList lines = sink.matching("WhiteBalancePart:");
        QCOMPARE(lines.size(), 2);
        for (const QString &line : lines)
            QVERIFY2(line.contains("xoffset:10 yoffset:20 width:300 height:200"), qPrintable(line));
    }

    // A failed Open tells the host at once, on its own thread.
    void failedOpenSignals()
    {
        Usb::Sim::unplugAll();
        int id = 0;
        plugAvocet(3, &id);
        QCOMPARE(m_camera->ValidDeviceCount(), 1);
        Usb::Sim::setOpenFailures(id, 1000);
        ExInfoReceiver receiver;
        // The SIGNAL and SLOT strings are needed since m_object is known here just as a QObject.
        // The connection is made before Open, which emits during the call.
        QVERIFY(connect(m_object, SIGNAL(signal_exInfo(int)), &receiver, SLOT(onExInfo(int))));
        QCOMPARE(m_camera->Open(QStringLiteral("Avocet")), DeviceHandle(0));
        QCoreApplication::processEvents();
        disconnect(m_object, nullptr, &receiver, nullptr);
        QVERIFY(receiver.codes.contains(-1));
        for (QThread *t : receiver.threads)
            QCOMPARE(t, QThread::currentThread());
        Usb::Sim::setOpenFailures(id, 0);
    }

    // Every non-zero code fails: a handle closed under the plug-in answers 2.
    void playOnClosedHandleFails()
    {
        const DeviceHandle h = open();
        QVERIFY(h);
        // Closes the SDK handle while the plug-in still holds it. Play must then fail and leave
        // the status at 1, as after Open.
        QCOMPARE(Orvikcam_Close(sdk(h)), 0);
        QVERIFY(!m_camera->Play(h));
        QCOMPARE(m_camera->GetDeviceStatus(h), 1);
        m_camera->Close(h);
    }

    // Live frames of the live size in one object; a still of the capture size.
    void framesAndStill()
    {
        const DeviceHandle h = open();
        QVERIFY(h);
        FrameRecorder recorder;
        // Both callbacks go in before Play so that the first frame already has a receiver.
        m_camera->SetCallback(&recorder, h, &FrameRecorder::onLive);
        m_camera->SetCaptureCallback(&recorder, h, &FrameRecorder::onStill);
        QVERIFY(m_camera->SetCurrentCaptureSize(h, QSize(3840, 2160)));
        QVERIFY(m_camera->Play(h));
        QCOMPARE(m_camera->GetDeviceStatus(h), 2);
        QVERIFY(recorder.waitLive(3));
        // The answer is false here even though a still follows through the callback, so success
        // has to be read from recorder.stills.
        QVERIFY(!m_camera->Capture(h, 0));
        {
            std::unique_lock<std::mutex> lock(recorder.mutex);
            // Waiting lets go of the mutex, so the callback can store the still; the predicate
            // also covers one that came before the wait began.
            QVERIFY(recorder.changed.wait_for(lock, std::chrono::seconds(15), [&] { return !recorder.stills.isEmpty(); }));
            QVERIFY(recorder.stills.first());
            QCOMPARE(QSize(recorder.stills.first()->m_width, recorder.stills.first()->m_height), QSize(3840, 2160));
            for (const FrameRecorder::Frame &f : recorder.live) {
                QCOMPARE(f.size, QSize(3840, 2160));
                // Three bytes a pixel with no row padding: 3840 * 2160 * 3 = 24,883,200.
                QCOMPARE(f.rgb.size(), 3840 * 2160 * 3);
                // The live frames all come in one object that is refilled, so a receiver has to
                // copy the pixels it wants to keep.
                QCOMPARE(f.object, recorder.live.first().object);
            }
        }
        m_camera->Stop(h);
        // The status has gone from 1 once open to 2 while playing and is 0, not 1, after Stop.
        QCOMPARE(m_camera->GetDeviceStatus(h), 0);
        m_camera->Stop(h); // nothing more to stop
        m_camera->Close(h);
    }

    // A failed transfer: one null live frame, and no still after it.
    void failedTransferGivesNullFrame()
    {
        int id = 0;
        std::shared_ptr<Usb::AvocetModel> model;
        const DeviceHandle h = open(3, &id, &model);
        QVERIFY(h);
        FrameRecorder recorder;
        m_camera->SetCallback(&recorder, h, &FrameRecorder::onLive);
        m_camera->SetCaptureCallback(&recorder, h, &FrameRecorder::onStill);
        QVERIFY(m_camera->Play(h));
        // One good frame first, so that the fault hits a stream already running.
        QVERIFY(recorder.waitLive(1));
        Usb::SimFault fault;
        fault.stall = true;
        Usb::Sim::setFault(id, 0x86, fault);
        {
            // The inner block releases the mutex before the capture below; held longer, it would
            // block the recorder's callbacks and hide an unwanted still.
            std::unique_lock<std::mutex> lock(recorder.mutex);
            QVERIFY(recorder.changed.wait_for(lock, std::chrono::seconds(15), [&] { return recorder.liveNulls > 0; }));
        }
        // A capture asked after the failure gives no still.
        const int stills = recorder.stillCount();
        m_camera->Capture(h, 0);
        // An unwanted still gets 300 ms to turn up. The comparisons come after Close, so frames
        // delivered during shutdown are counted too.
        QThread::msleep(300);
        m_camera->Close(h);
        QCOMPARE(recorder.stillCount(), stills);
        QCOMPARE(recorder.liveNulls, 1);
    }
};

TV_TEST_MAIN(TestOrvikCameraPlugin)
#include "tst_orvikcameraplugin.moc"
