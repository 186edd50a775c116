/*
 * Drives the depth-of-field plug-in from the GUI thread with synthetic frames whose sharp regions
 * are known, and checks what comes back. The live tests feed frames through InputData, steer a run
 * with onEnableMergeThread and read the outcome from a recorder that mergeEvent reaches by
 * blocking queued calls, so the event loop must keep turning while a test waits. The static tests
 * run the window on image files, with dialog answers queued before the click that opens the
 * dialog. Both groups can read the algorithm library's own call log to check which records were
 * sent. The live group runs first, and the two groups share stored settings, so each sets the
 * shift setting itself.
 */
#include "algorithmlibrary.h"
#include "edfgraphicsview.h"
#include "edfstack.h"
#include "fuseframes.h"
#include "fusethreads.h"
#include "kxdata.h"
#include "progressdialog.h"
#include "realtimefuseplugin.h"
#include "scripteddialogs.h"
#include "staticfusewidget.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QGraphicsPixmapItem>
#include <QImage>
#include <QListWidget>
#include <QMutex>
#include <QPixmap>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <memory>

using ORVIK::GENERAL::KxData;
using ORVIK::PLUGIN::EDFGraphicsView;
using ORVIK::PLUGIN::ProgressDialog;
using ORVIK::PLUGIN::RealTimeFusePlugin;
using ORVIK::PLUGIN::StaticFuseWidget;
using EdfStack::Image;

namespace {

// An upper limit and not a delay: the waits return as soon as their condition holds, so a large
// value costs time only when a test fails.
constexpr int kWaitMs = 20000;

using FuseFrames::frameOf;

// Undoes frameOf, so a fused frame can be compared with the 8-bit truth. It reads m_data as
// tightly packed rows, with no padding between them.
Image imageOf(const KxData &frame)
{
    // Types other than RGB24 are read as one channel, so this suits only the RGB24, GRAY8 and
    // GRAY16 frames that the tests feed.
    const int channels = frame.m_type == ORVIK::GENERAL::IMAGE_RGB24 ? 3 : 1;
    Image out{frame.m_width, frame.m_height, channels,
              std::vector<unsigned char>(size_t(frame.m_width) * frame.m_height * channels)};
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        if (frame.m_type == ORVIK::GENERAL::IMAGE_GRAY16) {
            uint16_t v;
            // Copied bytewise, since m_data is a byte buffer and need not be aligned for 16-bit
            // reads.
            std::memcpy(&v, frame.m_data + 2 * i, 2);
            // Division by 257 reverses the widening: 200 became 51400 and comes back as 200. A
            // fused value between two steps is rounded down, so 51500 gives 200 as well.
            out.pixels[i] = uchar(v / 257);
        } else {
            out.pixels[i] = frame.m_data[i];
        }
    }
    return out;
}

// The library's call log (TV_ALG_LOG) and answers (TV_ALG_SCRIPT) for one test.
class LibraryLog
{
public:
    // The library finds both files through environment variables, so the object must exist before
    // the calls it is to log or answer, and only one can be active at a time.
    explicit LibraryLog(const QString &script = QString())
    {
        // Process id and running number together keep the file names apart, both between tests of
        // one run and between programs running at the same time.
        static int number = 0;
        const QString base = QDir::temp().filePath(QStringLiteral("depthfuse-%1-%2")
                                                       .arg(QCoreApplication::applicationPid())
                                                       .arg(++number));
        m_log = base + QStringLiteral(".log");
        // A file left over from an earlier process with the same id would otherwise be read as
        // part of this test's log.
        QFile::remove(m_log);
        qputenv("TV_ALG_LOG", QFile::encodeName(m_log));
        if (!script.isEmpty()) {
            m_script = base + QStringLiteral(".script");
            QFile file(m_script);
            if (file.open(QIODevice::WriteOnly))
                file.write(script.toUtf8());
            // The script is still open here. Its destructor flushes it at the end of this block,
            // before the test body can reach the library.
            qputenv("TV_ALG_SCRIPT", QFile::encodeName(file.fileName()));
        }
    }
    ~LibraryLog()
    {
        // The variables go before the files, so later calls are no longer pointed at paths that
        // belong to a finished test.
        qunsetenv("TV_ALG_LOG");
        qunsetenv("TV_ALG_SCRIPT");
        QFile::remove(m_log);
        if (!m_script.isEmpty())
            QFile::remove(m_script);
    }
    // Reads the file anew on each call, so a test can poll it while the plug-in's threads are
    // still adding records. An empty id gives every line.
    QStringList lines(const QString &id = QString()) const
    {
        QFile file(m_log);
        // A log that was never created counts as no calls. similarityDecidesSteps relies on this
        // when it expects 0 similarity tests after the first frame.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QString &line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
            // The space after the id ends the match: id 8 finds "id=8 " but not a record starting
            // with "id=80 ".
            if (id.isEmpty() || line.startsWith(QStringLiteral("id=") + id + QLatin1Char(' ')))
                out << line;
        }
        return out;
    }

private:
    QString m_log;
    QString m_script;
};

} // namespace

// Receives mergeEvent in the GUI thread (blocking queued, as the host does).
class MergeRecorder : public QObject
{
    Q_OBJECT

public:
    // Grows by one entry per event, in step with nullData, so equal indexes in the two lists
    // describe the same event.
    QList<int> statuses;
    QList<bool> nullData;
    std::unique_ptr<KxData> lastResult; // copy of the latest status 1
    std::unique_ptr<KxData> finalResult; // status 2, owned
    // When set, a shown frame (status 0) is taken from the plug-in, so each
    // fed frame gives one pass of the real-time thread.
    RealTimeFusePlugin *onePassPerFrame = nullptr;

    // Counts since the recorder was made, not since the last look. A test that wants one more
    // event must ask for the present count plus one.
    int count(int status) const { return statuses.count(status); }

public slots:
    void onMerge(ORVIK::GENERAL::KxData *data, int status, void *)
    {
        // Needs no lock of its own: the slot runs in the GUI thread, where the tests read these
        // lists too, and the sender waits until it returns.
        statuses << status;
        if (status == 0 && onePassPerFrame) {
            // The plug-in's threads use the pending copy too, hence its mutex. The thread that
            // sent the signal is blocked until this slot returns, so it must not hold m_frameMutex
            // while signalling or both would wait forever.
            QMutexLocker lock(&onePassPerFrame->m_frameMutex);
            delete onePassPerFrame->m_frameCopy;
            onePassPerFrame->m_frameCopy = nullptr;
        }
        nullData << (data == nullptr);
        // A status 1 frame is copied and left with the sender, while the status 2 frame below is
        // taken over and freed by finalResult.
        if (status == 1 && data)
            lastResult.reset(new KxData(*data));
        if (status == 2)
            finalResult.reset(data);
    }
};

// Tests of live runs. Commands passed to onEnableMergeThread are 1 to start, 3 to start a
// fluorescence run, 0 to finish and 2 to cancel. Each test and each data row gets a new plug-in
// and recorder, so counts begin at zero.
class TestDepthFuse : public QObject
{
    Q_OBJECT

    std::unique_ptr<RealTimeFusePlugin> m_plugin;
    // A plain pointer, freed by hand in cleanup, because it has to outlive the plug-in that sends
    // to it.
    MergeRecorder *m_recorder = nullptr;

    void feed(const Image &image, ORVIK::GENERAL::image_type type = ORVIK::GENERAL::IMAGE_RGB24)
    {
        // The frame is freed as soon as InputData returns, just as a camera buffer might be
        // reused, so the plug-in can work only from its own copy.
        std::unique_ptr<KxData> frame(frameOf(image, type));
        m_plugin->InputData(0, frame.get());
    }
    // Feeds image until the recorder holds count statuses of kind status.
    bool feedUntil(const Image &image, int status, int count,
                   ORVIK::GENERAL::image_type type = ORVIK::GENERAL::IMAGE_RGB24)
    {
        // One limit covers the whole loop. If the count is already reached, nothing is fed and the
        // result is true at once.
        QDeadlineTimer deadline(kWaitMs);
        while (m_recorder->count(status) < count) {
            if (deadline.hasExpired())
                return false;
            feed(image, type);
            // Waiting here also runs the event loop, which delivers mergeEvent. With a plain sleep
            // the sending thread would stay blocked and the count would never rise.
            QTest::qWait(20);
        }
        return true;
    }
    // A shown view of a size over a plain pixmap of another.
    static bool showView(EDFGraphicsView &view, const QSize &size, const QSize &pixmapSize)
    {
        view.resize(size);
        QPixmap pixmap(pixmapSize);
        pixmap.fill(Qt::gray);
        view.SetPixmap(pixmap);
        view.show();
        // Scroll ranges and mapping depend on the laid-out viewport, so the view tests start only
        // once the window is really on screen.
        return QTest::qWaitForWindowExposed(&view);
    }
    bool idle() const
    {
        // Both pointers are read under one lock, so the answer cannot mix the state before and
        // after a pass.
        QMutexLocker lock(&m_plugin->mergeThread()->m_mutex);
        return !m_plugin->mergeThread()->m_result && !m_plugin->mergeThread()->m_candidate;
    }

private slots:
    void initTestCase()
    {
        // Registered under the fully qualified name, because Qt looks up the argument types of
        // queued signals by name.
        qRegisterMetaType<KxData *>("ORVIK::GENERAL::KxData*");
        ORVIK::GENERAL::AlgorithmLibrary::setFolder(TvTest::binDir());
        // Gives the live tests a known starting value. liveRecords switches it on for its own run
        // and back off afterwards.
        QSettings().setValue(QStringLiteral("ganeral/EDF_enable_shift"), false);
    }

    void init()
    {
        m_plugin.reset(new RealTimeFusePlugin);
        m_recorder = new MergeRecorder;
        // mergeEvent is overloaded, so the three-argument form has to be named. The blocking
        // connection keeps the sender waiting while onMerge copies or takes the frame it points
        // to.
        QVERIFY(connect(m_plugin.get(),
                        qOverload<KxData *, int, void *>(&RealTimeFusePlugin::mergeEvent),
                        m_recorder, &MergeRecorder::onMerge, Qt::BlockingQueuedConnection));
    }

    void cleanup()
    {
        // The plug-in goes first, so its threads have ended before the object that receives their
        // signals is deleted.
        m_plugin.reset();
        delete m_recorder;
        m_recorder = nullptr;
    }

    void objectAnswers()
    {
        QCOMPARE(m_plugin->GetName(), QStringLiteral("Extended Depth of Focus"));
        QCOMPARE(m_plugin->GetTitle(), m_plugin->GetName());
        const auto entries = m_plugin->GetMenuEntries();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].name, QStringLiteral("Static Extended Depth of Focus"));
        QCOMPARE(entries[0].kind, 3);
        QCOMPARE(entries[0].widget, static_cast<QWidget *>(m_plugin->staticWidget()));
        QCOMPARE(entries[1].name, QStringLiteral("Realtime Extended Depth of Focus"));
        QCOMPARE(entries[1].kind, 2);
        QVERIFY(!entries[1].widget);
        QCOMPARE(entries[1].father_name, QStringLiteral("Extended Depth of Focus"));
        m_plugin->SetWindowStyle(2);
        QVERIFY(m_plugin->staticWidget()->styleSheet().isEmpty());
        QCOMPARE(m_plugin->staticWidget()->font().family(), QStringLiteral("微软雅黑"));
        m_plugin->SetWindowStyle(1);
        QVERIFY(m_plugin->staticWidget()->styleSheet().contains(QStringLiteral("rgb(50,50,50)")));
        m_plugin->SetWindowStyle(0);
        QVERIFY(m_plugin->staticWidget()->styleSheet().contains(QStringLiteral("rgb(240,240,240)")));
        // The sheet reaches the window's buttons.
        auto *add = m_plugin->staticWidget()->findChild<QWidget *>(QStringLiteral("add"));
        QVERIFY(add);
        // Style sheets are applied when a widget is polished, normally on first show. This window
        // is never shown, so the font would otherwise still be the old one.
        add->ensurePolished();
        QCOMPARE(add->font().pixelSize(), 15);
        // A null frame and a command outside 0 to 3 must both pass without effect: the real-time
        // thread stays disabled.
        m_plugin->InputData(0, nullptr);
        m_plugin->onEnableMergeThread(7);
        QVERIFY(!m_plugin->realtimeThread()->m_enabled);
    }

    void framesBeforeStartAreNotCopied()
    {
        // The same call before and after the start shows that the command, not the frame, decides
        // whether InputData keeps a copy.
        feed(EdfStack::texture(32, 24, 3));
        QVERIFY(!m_plugin->m_frameCopy);
        m_plugin->onEnableMergeThread(1);
        feed(EdfStack::texture(32, 24, 3));
        QVERIFY(m_plugin->m_frameCopy);
        QCOMPARE(m_plugin->mergeThread()->m_threshold.load(), 98);
    }

    // Frames the library cannot read are kept as RGB24; JPEG frames are skipped.
    void frameCopyTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("kept");
        QTest::newRow("RGBA32") << int(ORVIK::GENERAL::IMAGE_RGBA32) << int(ORVIK::GENERAL::IMAGE_RGB24);
        QTest::newRow("RGB48") << int(ORVIK::GENERAL::IMAGE_RGB48) << int(ORVIK::GENERAL::IMAGE_RGB24);
        QTest::newRow("GRAY16") << int(ORVIK::GENERAL::IMAGE_GRAY16) << int(ORVIK::GENERAL::IMAGE_GRAY16);
        // A negative expectation stands for no copy at all.
        QTest::newRow("JPEG") << int(ORVIK::GENERAL::IMAGE_JPEG) << -1;
    }
    void frameCopyTypes()
    {
        QFETCH(int, type);
        QFETCH(int, kept);
        m_plugin->onEnableMergeThread(1);
        KxData frame(16, 8, ORVIK::GENERAL::image_type(type));
        // Filling every byte with 0x80 makes the later check independent of how samples are
        // reduced: a 16-bit 0x8080 gives 0x80 both by its high byte and by division by 257.
        if (type != ORVIK::GENERAL::IMAGE_JPEG)
            std::memset(frame.GetData(), 0x80, frame.m_len);
        m_plugin->InputData(0, &frame);
        // The run has started, so the real-time thread may be using the copy while it is
        // inspected.
        QMutexLocker lock(&m_plugin->m_frameMutex);
        if (kept < 0) {
            QVERIFY(!m_plugin->m_frameCopy);
        } else {
            QVERIFY(m_plugin->m_frameCopy);
            QCOMPARE(int(m_plugin->m_frameCopy->m_type), kept);
            QCOMPARE(m_plugin->m_frameCopy->m_data[0], uchar(0x80));
        }
    }

    // Two frames sharp in opposite halves: the run's result is sharp in both;
    // finishing gives one status 2 and drops the run.
    void liveRunFusesAndFinishes_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("RGB24") << int(ORVIK::GENERAL::IMAGE_RGB24);
        QTest::newRow("GRAY8") << int(ORVIK::GENERAL::IMAGE_GRAY8);
        QTest::newRow("GRAY16") << int(ORVIK::GENERAL::IMAGE_GRAY16);
    }
    void liveRunFusesAndFinishes()
    {
        QFETCH(int, type);
        const auto t = ORVIK::GENERAL::image_type(type);
        const int channels = t == ORVIK::GENERAL::IMAGE_RGB24 ? 3 : 1;
        const Image truth = EdfStack::texture(160, 120, channels);
        const Image soft = EdfStack::blurred(truth, 2);
        const Image a = EdfStack::bandSlice(truth, soft, 0, 2);
        const Image b = EdfStack::bandSlice(truth, soft, 1, 2);
        m_plugin->onEnableMergeThread(1);
        // The first frame of a run becomes the result without any fusion, so one status 1 is
        // expected from a single view.
        QVERIFY(feedUntil(a, 1, 1, t));
        // The same view again is shown, not fused.
        QVERIFY(feedUntil(a, 0, 4, t));
        // The repeated view raised only the status 0 count. A second status 1 would mean that it
        // had been fused with itself.
        QCOMPARE(m_recorder->count(1), 1);
        QVERIFY(feedUntil(b, 1, 2, t));
        // Measured against the better of the two inputs, so a result that merely repeats one of
        // them gains 0 and fails. A gain of 6 dB means roughly a quarter of the mean squared
        // error.
        const double gain = EdfStack::psnr(imageOf(*m_recorder->lastResult), truth)
                            - std::max(EdfStack::psnr(a, truth), EdfStack::psnr(b, truth));
        QVERIFY2(gain > 6, qPrintable(QString::number(gain)));
        m_plugin->onEnableMergeThread(0);
        QTRY_COMPARE_WITH_TIMEOUT(m_recorder->count(2), 1, kWaitMs);
        QVERIFY(m_recorder->finalResult);
        QCOMPARE(int(m_recorder->finalResult->m_type), type);
        // The counts are compared again once the merge thread holds nothing more, which catches a
        // second status 2 or a stray status 3 arriving late.
        QTRY_VERIFY_WITH_TIMEOUT(idle(), kWaitMs);
        QCOMPARE(m_recorder->count(2), 1);
        QCOMPARE(m_recorder->count(3), 0);
        QVERIFY(!m_plugin->realtimeThread()->m_enabled);
        // The flag is set again once the run is over, while fluorescenceRun finds it clear in the
        // middle of a run.
        QVERIFY(m_plugin->mergeThread()->m_reset);
    }

    void cancelGivesOneNullStatus()
    {
        m_plugin->onEnableMergeThread(1);
        QVERIFY(feedUntil(EdfStack::texture(64, 48, 3), 1, 1));
        m_plugin->onEnableMergeThread(2);
        // Checked with no event loop in between: the pending copy is gone by the time the cancel
        // call returns.
        QVERIFY(!m_plugin->m_frameCopy);
        QTRY_COMPARE_WITH_TIMEOUT(m_recorder->count(3), 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), kWaitMs);
        QCOMPARE(m_recorder->count(3), 1);
        QCOMPARE(m_recorder->count(2), 0);
        // The last event is the status 3 itself, so this shows both that it carries no frame and
        // that no later event brought one.
        QVERIFY(m_recorder->nullData.last());
        QMutexLocker lock(&m_plugin->realtimeThread()->m_mutex);
        QVERIFY(!m_plugin->realtimeThread()->m_localFrame);
    }

    void finishWithoutFrameGivesOneNullStatus()
    {
        m_plugin->onEnableMergeThread(1);
        // No frame was fed between start and finish, so there is no result to hand over and the
        // run closes with status 3, as a cancelled one does.
        m_plugin->onEnableMergeThread(0);
        QTRY_COMPARE_WITH_TIMEOUT(m_recorder->count(3), 1, kWaitMs);
        QCOMPARE(m_recorder->count(2), 0);
    }

    // A size change mid-run: the new frames are taken, no step mixes sizes,
    // and the run still finishes once.
    void sizeChangeMidRun()
    {
        m_plugin->onEnableMergeThread(1);
        QVERIFY(feedUntil(EdfStack::texture(64, 48, 3), 1, 1));
        // Status 0 events from the first size count towards the six as well.
        QVERIFY(feedUntil(EdfStack::texture(40, 30, 3, 5, 0), 0, 6));
        m_plugin->onEnableMergeThread(0);
        QTRY_COMPARE_WITH_TIMEOUT(m_recorder->count(2), 1, kWaitMs);
        // The result keeps the size of the frames that began the run, 64 wide, and not the 40 of
        // the later ones.
        QCOMPARE(m_recorder->finalResult->m_width, 64);
    }

    // Repeated start and cancel while passes run: each cancel one status 3,
    // and no result of its run after it.
    void repeatedCancels()
    {
        const Image a = EdfStack::texture(48, 32, 3);
        const Image b = EdfStack::texture(48, 32, 3, 3, 1);
        for (int i = 0; i < 20; ++i) {
            m_plugin->onEnableMergeThread(1);
            // The target is the present count plus one, so each round waits for a result of its
            // own run. Odd rounds start with a, even rounds with b.
            QVERIFY(feedUntil(i % 2 ? a : b, 1, m_recorder->count(1) + 1));
            // A different view right before the cancel gives the threads a pass to be caught in.
            feed(i % 2 ? b : a);
            m_plugin->onEnableMergeThread(2);
            QTRY_COMPARE_WITH_TIMEOUT(m_recorder->count(3), i + 1, kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(idle(), kWaitMs);
            // Nothing of the cancelled run is shown after its 3.
            QTest::qWait(30);
            // Takes the list from the latest 3 to its end. With 0, 1, 0, 3 that is just the 3, and
            // a 1 behind it would be a result shown after the cancel.
            QVERIFY(!m_recorder->statuses.mid(m_recorder->statuses.lastIndexOf(3)).contains(1));
        }
        QCOMPARE(m_recorder->count(2), 0);
    }

    // The records the live run sends; a failing sharpening still gives one 2,
    // then the run ends with a null record.
    void liveRecords()
    {
        // Answers call 8, the sharpening, with result 0. Calls without a script line are not
        // affected.
        LibraryLog log(QStringLiteral("8 0\n"));
        QSettings().setValue(QStringLiteral("ganeral/EDF_enable_shift"), true);
        const Image truth = EdfStack::texture(96, 64, 3);
        const Image soft = EdfStack::blurred(truth, 2);
        m_plugin->onEnableMergeThread(1);
        QVERIFY(feedUntil(EdfStack::bandSlice(truth, soft, 0, 2), 1, 1));
        QVERIFY(feedUntil(EdfStack::bandSlice(truth, soft, 1, 2), 1, 2));
        m_plugin->onEnableMergeThread(0);
        QTRY_COMPARE_WITH_TIMEOUT(m_recorder->count(2), 1, kWaitMs);
        // The end record follows status 2 from another thread, so it has to be waited for before
        // the log is read.
        QTRY_VERIFY_WITH_TIMEOUT(!log.lines(QStringLiteral("643")).isEmpty(), kWaitMs);
        // Switched back before the checks below, as a failing one returns from the test at once
        // and would leave the setting on for the next.
        QSettings().setValue(QStringLiteral("ganeral/EDF_enable_shift"), false);
        const QStringList similarity = log.lines(QStringLiteral("631"));
        QVERIFY(!similarity.isEmpty());
        QVERIFY2(similarity.first().contains(QStringLiteral("h=64 w=96 ch=3 outch=0 bits=8 flag=1 in=2 out=0 ints=1,0 ")),
                 qPrintable(similarity.first()));
        const QStringList fusion = log.lines(QStringLiteral("10"));
        QVERIFY(!fusion.isEmpty());
        // The output size follows from the frame: 96 x 64 pixels of 3 bytes are 18432.
        QVERIFY2(fusion.first().contains(QStringLiteral("ch=3 outch=3 bits=8 flag=0 in=2 out=1 ints=1,0,0 outbytes=18432 ")),
                 qPrintable(fusion.first()));
        const QStringList sharpen = log.lines(QStringLiteral("8"));
        // One call in the whole run, although two views were shown as results: sharpening belongs
        // to finishing, not to each step.
        QCOMPARE(sharpen.size(), 1);
        QVERIFY2(sharpen.first().contains(QStringLiteral("ints=11,100 ")) && sharpen.first().endsWith(QStringLiteral("result=0")),
                 qPrintable(sharpen.first()));
        const QStringList end = log.lines(QStringLiteral("643"));
        QCOMPARE(end.size(), 1);
        QVERIFY(end.first().contains(QStringLiteral(" null ")));
        QCOMPARE(m_recorder->count(2), 1);
        QCOMPARE(m_recorder->count(3), 0);
    }

    // The similarity answer decides each frame's step: the first frame is the
    // result at once (no test), 99 is the same view, 50 and a failing test
    // (similarity 0) are new views.
    void similarityDecidesSteps()
    {
        // One answer for each similarity test, used in order. The first frame is not tested, so
        // the three lines serve the second, third and fourth frames.
        LibraryLog log(QStringLiteral("631 1 99\n631 1 50\n631 -1\n"));
        m_recorder->onePassPerFrame = m_plugin.get();
        const Image truth = EdfStack::texture(48, 32, 3);
        const Image soft = EdfStack::blurred(truth, 2);
        m_plugin->onEnableMergeThread(1);
        // Each entry is the whole history up to that frame. The second frame adds only 0 because
        // it is the same view, the third and fourth add 0 and 1 because each was fused.
        const QList<QList<int>> expected{{0, 1}, {0, 1, 0}, {0, 1, 0, 0, 1}, {0, 1, 0, 0, 1, 0, 1}};
        for (int frame = 0; frame < expected.size(); ++frame) {
            // The sharp half alternates, so the second frame really differs from the first. That
            // it is still not fused shows that the scripted 99 decides.
            feed(EdfStack::bandSlice(truth, soft, frame % 2, 2));
            QTRY_COMPARE_WITH_TIMEOUT(m_recorder->statuses, expected.at(frame), kWaitMs);
            QTRY_COMPARE_WITH_TIMEOUT(log.lines(QStringLiteral("631")).size(), frame, kWaitMs);
            // The next frame must wait until this pass is finished. The statuses are then compared
            // once more, to catch an event that came after the expected ones.
            QTRY_VERIFY_WITH_TIMEOUT(!m_plugin->mergeThread()->m_pending, kWaitMs);
            QCOMPARE(m_recorder->statuses, expected.at(frame));
        }
        // Four frames give two fusions: the first is taken as it is and the second is the same
        // view.
        QCOMPARE(log.lines(QStringLiteral("10")).size(), 2);
        m_plugin->onEnableMergeThread(2);
        QTRY_COMPARE_WITH_TIMEOUT(m_recorder->count(3), 1, kWaitMs);
    }

    // Gray frames go with their real channels and bits, the similarity test too.
    void grayRecords()
    {
        LibraryLog log;
        const Image truth = EdfStack::texture(48, 32, 1);
        const Image soft = EdfStack::blurred(truth, 2);
        m_plugin->onEnableMergeThread(1);
        QVERIFY(feedUntil(EdfStack::bandSlice(truth, soft, 0, 2), 1, 1, ORVIK::GENERAL::IMAGE_GRAY16));
        QVERIFY(feedUntil(EdfStack::bandSlice(truth, soft, 1, 2), 1, 2, ORVIK::GENERAL::IMAGE_GRAY16));
        m_plugin->onEnableMergeThread(2);
        QTRY_COMPARE_WITH_TIMEOUT(m_recorder->count(3), 1, kWaitMs);
        QVERIFY(log.lines(QStringLiteral("631")).first().contains(QStringLiteral("ch=1 outch=0 bits=16 ")));
        QVERIFY(log.lines(QStringLiteral("10")).first().contains(QStringLiteral("ch=1 outch=1 bits=16 ")));
        // Two bytes for each sample: 48 x 32 x 2 is 3072. An 8-bit conversion on the way would
        // halve it.
        QVERIFY(log.lines(QStringLiteral("10")).first().contains(QStringLiteral("outbytes=3072 ")));
    }

    void fluorescenceRun()
    {
        LibraryLog log;
        m_plugin->onEnableMergeThread(3);
        QVERIFY(!m_plugin->mergeThread()->m_shift);
        // This kind of run uses a lower threshold than the 98 of a run started with 1.
        QCOMPARE(m_plugin->mergeThread()->m_threshold.load(), 95);
        const Image truth = EdfStack::texture(64, 48, 1);
        const Image soft = EdfStack::blurred(truth, 2);
        QVERIFY(feedUntil(EdfStack::bandSlice(truth, soft, 0, 2), 1, 1, ORVIK::GENERAL::IMAGE_GRAY8));
        QVERIFY(feedUntil(EdfStack::bandSlice(truth, soft, 1, 2), 1, 2, ORVIK::GENERAL::IMAGE_GRAY8));
        QVERIFY(!m_plugin->mergeThread()->m_reset);
        m_plugin->onEnableMergeThread(0);
        QTRY_COMPARE_WITH_TIMEOUT(m_recorder->count(2), 1, kWaitMs);
        // Only the run's first step starts afresh.
        const QStringList steps = log.lines(QStringLiteral("642"));
        QVERIFY(!steps.isEmpty());
        // The second number of ints is 1 in the first step and 0 in the later ones, which the loop
        // below checks record by record.
        QVERIFY2(steps.first().contains(QStringLiteral("in=1 out=1 ints=10,1,0,0 ")), qPrintable(steps.first()));
        for (int i = 1; i < steps.size(); ++i)
            QVERIFY(steps.at(i).contains(QStringLiteral("ints=10,0,0,0 ")));
    }

    // The plug-in goes while a run is inside its passes: the threads end.
    void unloadMidRun()
    {
        m_plugin->onEnableMergeThread(1);
        QVERIFY(feedUntil(EdfStack::texture(64, 48, 3), 1, 1));
        feed(EdfStack::texture(64, 48, 3, 4, 0));
        // Runs in the GUI thread, which is also the one that must answer the blocking signals. The
        // real check is that this line returns, as a thread left waiting for the event loop would
        // hang the test here.
        m_plugin.reset();
        QVERIFY(!m_plugin);
    }

    // View: zoom bounds, zoom-out anchor, release without press.
    void viewZoom_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("delta");
        QTest::addColumn<double>("expected");
        // One wheel step of 120 scales by 1.2, held between 0.1 and 5. So 4.5 would give 5.4 and
        // stops at 5, 0.11 would give about 0.092 and stops at 0.1, and 1 goes out to 1 / 1.2.
        QTest::newRow("4.5 in") << 4.5 << 120 << 5.0;
        QTest::newRow("5 in") << 5.0 << 120 << 5.0;
        QTest::newRow("0.11 out") << 0.11 << -120 << 0.1;
        QTest::newRow("1 out") << 1.0 << -120 << 0.8333333333333334;
        QTest::newRow("1 in") << 1.0 << 120 << 1.2;
    }
    void viewZoom()
    {
        QFETCH(double, scale);
        QFETCH(int, delta);
        QFETCH(double, expected);
        EDFGraphicsView view;
        QVERIFY(showView(view, QSize(400, 300), QSize(2000, 1500)));
        // Scale first, then centre: the scroll positions that centerOn sets depend on the scale.
        view.setTransform(QTransform::fromScale(scale, scale));
        view.centerOn(1000, 750);
        const QPoint cursor(150, 120);
        const QPointF before = view.mapToScene(cursor);
        // Sent to the viewport, where a graphics view receives its mouse and wheel input. Only the
        // angle delta is filled in; the pixel delta stays empty.
        QWheelEvent wheel(cursor, view.viewport()->mapToGlobal(cursor), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &wheel);
        QVERIFY(qFuzzyCompare(view.transform().m11(), expected));
        // The anchor holds where the zoomed scene still fills the view.
        if (delta < 0 && 1500 * expected > 300) {
            // Reached only by the row that zooms out from 1, where 1500 x 0.83 is 1250 and still
            // taller than the view. At 0.1 the scene is 150 high, gets centred and cannot hold the
            // anchor.
            const QPointF after = view.mapToScene(cursor);
            // Scroll bars move in whole pixels, so the anchor may be off by one view pixel, which
            // is 1.2 scene units at this scale.
            QVERIFY2(std::abs(after.x() - before.x()) <= 1.0 / expected + 1e-9
                         && std::abs(after.y() - before.y()) <= 1.0 / expected + 1e-9,
                     qPrintable(QStringLiteral("%1,%2 -> %3,%4").arg(before.x()).arg(before.y())
                                    .arg(after.x()).arg(after.y())));
        }
    }

    void viewPanning()
    {
        EDFGraphicsView view;
        QVERIFY(view.GetPixmap().isNull());
        QVERIFY(showView(view, QSize(300, 200), QSize(1200, 900)));
        view.horizontalScrollBar()->setValue(100);
        view.verticalScrollBar()->setValue(100);
        // A release with no press before it must not scroll, since there is no start point to
        // measure from.
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        QCOMPARE(view.horizontalScrollBar()->value(), 100);
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        // Built by hand so that it reports the left button as held while no button changes, which
        // is what a drag looks like.
        QMouseEvent move(QEvent::MouseMove, QPointF(80, 90), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
        // The picture follows the cursor, so the bars move against it: 20 to the left and 10 up
        // from the press turn 100, 100 into 120, 110.
        QCOMPARE(view.horizontalScrollBar()->value(), 120);
        QCOMPARE(view.verticalScrollBar()->value(), 110);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(70, 90));
        // The release counts as a last step of the drag, and the 10 pixels since the move are
        // added to 120.
        QCOMPARE(view.horizontalScrollBar()->value(), 130);
        QPixmap second(50, 40);
        second.fill(Qt::red);
        view.SetPixmap(second);
        QCOMPARE(view.sceneRect(), QRectF(0, 0, 50, 40));
        // The new pixmap replaces the old one. A second item would mean that pictures pile up in
        // the scene.
        QCOMPARE(view.scene()->items().size(), 1);
    }

    void progressDialogHoldsDuringRun()
    {
        ProgressDialog dialog;
        // With minimum and maximum both 0, Qt draws a busy bar without a percentage.
        QCOMPARE(dialog.progressBar()->maximum(), 0);
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        dialog.SetLocked(true);
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        // While locked, closing the window is refused just like Escape, which would normally
        // reject a dialog.
        QVERIFY(!dialog.close());
        dialog.SetLocked(false);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
    }
};

// The static window on files made by the test.
class TestStaticFuse : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Filled by makeSlices, so a test that compares against it has to call that first.
    Image m_truth;

    // Three 64 x 48 slices, each sharp in one band, with a red marker.
    QStringList makeSlices()
    {
        m_truth = EdfStack::texture(64, 48, 3);
        for (int y = 8; y < 16; ++y)
            for (int x = 8; x < 16; ++x) {
                // A pure red square shows up swapped colour channels, which a comparison of
                // sharpness could miss.
                m_truth.at(x, y, 0) = 255;
                m_truth.at(x, y, 1) = 0;
                m_truth.at(x, y, 2) = 0;
            }
        const Image soft = EdfStack::blurred(m_truth, 1);
        QStringList paths;
        for (int k = 0; k < 3; ++k)
            paths << save(EdfStack::bandSlice(m_truth, soft, k, 3), QStringLiteral("slice%1.png").arg(k));
        return paths;
    }
    QString save(const Image &image, const QString &name)
    {
        // Wraps the pixels without copying, so image must stay alive until the save is done, and
        // it must have 3 channels. The row length is given because QImage otherwise expects rows
        // padded to 4 bytes: 10 pixels take 30 bytes, not 32.
        const QImage view(image.pixels.data(), image.width, image.height, image.width * 3,
                          QImage::Format_RGB888);
        const QString path = m_dir.filePath(name);
        view.save(path);
        return path;
    }
    void addChecked(StaticFuseWidget &widget, TvTest::ScriptedDialogs &dialogs, const QStringList &paths)
    {
        // The select-all state is set before the files come in, so that the new entries are
        // checked and take part in the fusion.
        widget.onSelectedAllChecked(Qt::Checked);
        widget.findChild<QCheckBox *>(QStringLiteral("select_all_check_box"))->setChecked(true);
        // Queued before the click, because the file dialog opens and is answered inside
        // on_add_clicked.
        dialogs.answerFiles(paths);
        widget.on_add_clicked();
    }

private slots:
    void initTestCase()
    {
        ORVIK::GENERAL::AlgorithmLibrary::setFolder(TvTest::binDir());
        QVERIFY(m_dir.isValid());
        // The live tests leave this setting stored as off, so it is removed here to get the
        // built-in default.
        QSettings().remove(QStringLiteral("ganeral/EDF_enable_shift")); // the default: on
    }
    // Without this, the memory figure of one data row would also apply to the tests after it.
    void cleanup() { qunsetenv("TV_TEST_AVAILABLE_MEMORY"); }

    void addingImages()
    {
        StaticFuseWidget widget;
        TvTest::ScriptedDialogs dialogs;
        const QStringList paths = makeSlices();
        const QString other = save(EdfStack::texture(32, 32, 3), QStringLiteral("other.png"));
        QFile junk(m_dir.filePath(QStringLiteral("junk.png")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("no picture");
        junk.close();
        // An unreadable first file is listed without a size; the next sets it.
        dialogs.answerFiles({junk.fileName()});
        widget.on_add_clicked();
        QCOMPARE(widget.list()->count(), 1);
        QVERIFY(widget.imageSize().isEmpty());
        dialogs.answerFiles({paths[0], paths[0], paths[1]});
        widget.on_add_clicked();
        // One unreadable file plus two new ones: the repeated first path is added only once.
        QCOMPARE(widget.list()->count(), 3);
        QCOMPARE(widget.imageSize(), QSize(64, 48));
        // Twice the same file, then one of another size: refused with one warning.
        dialogs.answerFiles({paths[1], paths[2], other, paths[0]});
        dialogs.answerButton(QMessageBox::Ok);
        widget.on_add_clicked();
        // Of the four paths only paths[2] is new and of the right size, so the list grows from 3
        // to 4.
        QCOMPARE(widget.list()->count(), 4);
        QCOMPARE(dialogs.shown().last().text, QStringLiteral("Images come in different sizes!"));
        TV_VERIFY_DIALOGS(dialogs);
        // Removing everything: the next image sets the size anew.
        widget.onSelectedAllChecked(Qt::Checked);
        widget.on_remove_btn_clicked();
        QCOMPARE(widget.list()->count(), 0);
        QVERIFY(widget.paths().isEmpty());
        dialogs.answerFiles({other});
        widget.on_add_clicked();
        QCOMPARE(widget.imageSize(), QSize(32, 32));
    }

    void fusionMessages_data()
    {
        QTest::addColumn<QByteArray>("available");
        QTest::addColumn<bool>("corrupt");
        QTest::addColumn<QString>("message");
        // The two memory rows are one apart and pin the limit: exactly 331776 is refused, one more
        // is enough.
        QTest::newRow("memory short") << QByteArray("331776") << false
                                      << QStringLiteral("Insufficient available memory for EDF!");
        QTest::newRow("memory enough") << QByteArray("331777") << false << QStringLiteral("EDF Successful!");
        QTest::newRow("corrupt file") << QByteArray() << true << QStringLiteral("EDF Failed!");
    }
    void fusionMessages()
    {
        QFETCH(QByteArray, available);
        QFETCH(bool, corrupt);
        QFETCH(QString, message);
        // An empty value leaves the variable unset, so the corrupt row runs without a simulated
        // memory limit.
        if (!available.isEmpty())
            qputenv("TV_TEST_AVAILABLE_MEMORY", available);
        StaticFuseWidget widget;
        TvTest::ScriptedDialogs dialogs;
        QStringList paths = makeSlices();
        if (corrupt) {
            // Decodes as a picture of the right size when added, then changes on disk.
            const QString path = save(m_truth, QStringLiteral("changing.png"));
            // The file has to be added while it is still a readable picture. Broken from the
            // start, it would not show a failure during the fusion itself.
            addChecked(widget, dialogs, paths << path);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("broken");
            file.close();
        } else {
            addChecked(widget, dialogs, paths);
        }
        QCOMPARE(widget.list()->count(), corrupt ? 4 : 3);
        dialogs.answerButton(QMessageBox::Ok);
        widget.on_pushButton_2_clicked();
        // The fusion runs outside the click, and this wait turns the event loop so that its end
        // and the message box can be handled.
        QTRY_VERIFY_WITH_TIMEOUT(!widget.isRunning(), kWaitMs);
        QCOMPARE(dialogs.shown().last().text, message);
        TV_VERIFY_DIALOGS(dialogs);
        if (message == QLatin1String("EDF Successful!")) {
            // A pixmap usually turns into a 32-bit image, so it is converted to 3 bytes a pixel
            // before rows are copied from it.
            const QImage shown = widget.view()->GetPixmap().toImage().convertToFormat(QImage::Format_RGB888);
            QCOMPARE(shown.size(), QSize(64, 48));
            // The square covers 8 to 15 in both directions, so this pixel lies well inside it,
            // away from edges that blur or sharpening changes. The limits are loose for the same
            // reason.
            const QColor marker = shown.pixelColor(11, 11);
            QVERIFY2(marker.red() > 200 && marker.green() < 60 && marker.blue() < 60,
                     qPrintable(marker.name()));
            // Starts as a copy only to get the size and channels; the loop then overwrites it row
            // by row, since rows in a QImage may be padded.
            Image fused = m_truth;
            for (int y = 0; y < 48; ++y)
                std::memcpy(&fused.pixels[size_t(y) * 64 * 3], shown.constScanLine(y), 64 * 3);
            // Sharpened, so compare loosely: closer to the truth than the blurred slices.
            QVERIFY(EdfStack::psnr(fused, m_truth, 4) > EdfStack::psnr(EdfStack::blurred(m_truth, 1), m_truth, 4));
        }
    }

    // One fusion call over the three files, then the sharpening; a failing
    // sharpening is a failed run.
    void staticRecords_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("message");
        QTest::newRow("plain") << QString() << QStringLiteral("EDF Successful!");
        // A failed sharpening fails the whole static run, whereas the live run in liveRecords
        // still delivers its result.
        QTest::newRow("sharpening fails") << QStringLiteral("8 -1\n") << QStringLiteral("EDF Failed!");
    }
    void staticRecords()
    {
        QFETCH(QString, script);
        QFETCH(QString, message);
        LibraryLog log(script);
        StaticFuseWidget widget;
        TvTest::ScriptedDialogs dialogs;
        addChecked(widget, dialogs, makeSlices());
        dialogs.answerButton(QMessageBox::Ok);
        widget.on_pushButton_2_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(!widget.isRunning(), kWaitMs);
        QCOMPARE(dialogs.shown().last().text, message);
        const QStringList fusion = log.lines(QStringLiteral("10"));
        QCOMPARE(fusion.size(), 1);
        // The three files go into a single call, and the output is 64 x 48 x 3 = 9216 bytes. A
        // pairwise fusion would log more than one record.
        QVERIFY2(fusion.first().contains(QStringLiteral("h=48 w=64 ch=3 outch=3 bits=8 flag=0 in=3 out=1 ints=1,0,1 outbytes=9216 paths=3 result=1")),
                 qPrintable(fusion.first()));
        const QStringList sharpen = log.lines(QStringLiteral("8"));
        QCOMPARE(sharpen.size(), 1);
        QVERIFY(sharpen.first().contains(QStringLiteral("ints=11,70 ")));
        // The live run's closing record has no counterpart here.
        QVERIFY(log.lines(QStringLiteral("643")).isEmpty());
    }

    void saveNeedsAResult()
    {
        StaticFuseWidget widget;
        TvTest::ScriptedDialogs dialogs;
        // The signal hands over ownership of each image, so the test frees them at the end.
        QList<QImage *> saved;
        connect(&widget, &StaticFuseWidget::AutoSaveEvent, this, [&](QImage *img) { saved << img; });
        dialogs.answerButton(QMessageBox::Ok);
        // Saving before any fusion, and then fusing with nothing checked, each give only a
        // message. The run after that shows that the window still works.
        widget.on_pushButton_clicked();
        QCOMPARE(dialogs.shown().last().text, QStringLiteral("Please Fuse First!"));
        dialogs.answerButton(QMessageBox::Ok);
        widget.on_pushButton_2_clicked();
        QCOMPARE(dialogs.shown().last().text, QStringLiteral("No Images Checked!"));
        addChecked(widget, dialogs, makeSlices());
        dialogs.answerButton(QMessageBox::Ok);
        widget.on_pushButton_2_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(!widget.isRunning(), kWaitMs);
        widget.on_pushButton_clicked();
        // No waiting is needed: the connection is direct within one thread, so the image has
        // arrived when the click returns.
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved[0]->size(), QSize(64, 48));
        qDeleteAll(saved);
        TV_VERIFY_DIALOGS(dialogs);
    }
};

int main(int argc, char **argv)
{
    // Created before the application and destroyed after it, so the folder exists for as long as
    // anything in the program may use it.
    TvTest::TempAppFolder appFolder;
    QApplication app(argc, argv);
    TvTest::installConnectGuard();
    // Must come before the first test, because QSettings without arguments takes its location from
    // the program's identity.
    TvTest::setProgramIdentity();
    int status = 0;
    {
        TestDepthFuse live;
        // Results are joined with OR, so a failure in either group gives a non-zero exit code and
        // the second group runs in any case. The block destroys each test object before the next
        // starts and while the application still exists.
        status |= TvTest::execGuarded(&live, argc, argv);
    }
    {
        TestStaticFuse files;
        status |= TvTest::execGuarded(&files, argc, argv);
    }
    return status;
}

#include "tst_depthfuse.moc"
