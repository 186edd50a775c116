/*
 * Tests live stitching through the Tilemerge plug-in and file stitching through
 * StaticImageStitchDlg. In the live tests, frames go in through InputData, the plug-in's thread
 * puts them to the algorithm library, and its PreviewEvent reports collect in PreviewRecorder,
 * where the tests read them. That signal is blocking queued, so the thread stands still until the
 * GUI thread runs its event loop; the wait helpers therefore poll with QTest::qWait. Most tests
 * script the library's answers, while livePanWithRealLibrary and staticStitchesTiles use the real
 * one. init resets the script and makes a new plug-in before a test runs.
 */
#include "algorithmlibrary.h"
#include "autostitchthread.h"
#include "edfgraphicsview.h"
#include "kxdata.h"
#include "scriptedalgorithm.h"
#include "scripteddialogs.h"
#include "staticimagestitchdlg.h"
#include "testkit.h"
#include "tilemerge.h"
#include "tiletexture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <thread>

using ORVIK::GENERAL::KxData;
using ORVIK::PLUGIN::StaticImageStitchDlg;
using ORVIK::PLUGIN::StitchData;
using ORVIK::PLUGIN::Tilemerge;

namespace {

// Upper limit of a single wait, 20 seconds. The loops end as soon as their condition holds, so a
// passing test does not spend it.
constexpr int kWaitMs = 20000;

// A copy of one PreviewEvent that outlives the event's own data. The status values as the tests
// expect them: 1 no new tile, 2 too blurred, 3 new tile, 4 offset failed or frame size changed, 5
// finished, 6 cancelled.
struct Report
{
    int status = 0;
    double x = 0;
    double y = 0;
    double score = 0;
    // Whether image data came along. Finish and cancel reports have none.
    bool frame = false;
};

// A uniform RGB24 frame with its bytes all set to value. The caller owns it.
KxData *frameOf(int w, int h, int value = 90)
{
    auto *frame = new KxData(w, h, ORVIK::GENERAL::IMAGE_RGB24);
    std::memset(frame->GetData(), value, frame->m_len);
    return frame;
}

} // namespace

// Receives PreviewEvent on the GUI thread, blocking queued as the host does,
// and frees what it receives.
class PreviewRecorder : public QObject
{
    Q_OBJECT

public:
    QList<Report> reports;

public slots:
    void onPreview(ORVIK::GENERAL::KxData *data, void *stitch_data, void *)
    {
        auto *record = static_cast<StitchData *>(stitch_data);
        // The values are copied before the record is deleted. data may be null, as it is for
        // finish and cancel, and deleting null does nothing.
        reports << Report{record->type, record->x, record->y, record->score, data != nullptr};
        delete record;
        delete data;
    }
};

class TestTilemerge : public QObject
{
    Q_OBJECT

    std::unique_ptr<Tilemerge> m_plugin;
    std::unique_ptr<PreviewRecorder> m_recorder;
    // Null until initTestCase has looked them up. The library handle is not closed, so they stay
    // valid for the whole run.
    ScriptedSetFn m_set = nullptr;
    ScriptedCallFn m_call = nullptr;
    ScriptedResetFn m_reset = nullptr;
    QTemporaryDir m_dir;

    void useScripted() { ORVIK::GENERAL::AlgorithmLibrary::setFolder(TV_SCRIPTED_ALG_DIR); }
    void useReal() { ORVIK::GENERAL::AlgorithmLibrary::setFolder(TvTest::binDir()); }

    void makePlugin()
    {
        m_plugin.reset(new Tilemerge);
        m_recorder.reset(new PreviewRecorder);
        // The emitting thread waits until onPreview has returned. An emit from the GUI thread,
        // where the recorder lives, would deadlock on this connection type.
        QVERIFY(connect(m_plugin.get(), &Tilemerge::PreviewEvent, m_recorder.get(),
                        &PreviewRecorder::onPreview, Qt::BlockingQueuedConnection));
    }
    // Feeds frames of w x h until count reports have arrived.
    bool feedUntil(int count, int w = 1920, int h = 1080)
    {
        // One frame is fed again and again and freed on return, so this relies on InputData being
        // done with the pointer when it returns.
        std::unique_ptr<KxData> frame(frameOf(w, h));
        QDeadlineTimer deadline(kWaitMs);
        // count is a total since the list was last cleared, not a number of further reports: for
        // three more, pass the current size plus 3. More than count may have arrived on return.
        while (m_recorder->reports.size() < count) {
            if (deadline.hasExpired())
                return false;
            m_plugin->InputData(0, frame.get());
            // Also runs the event loop, without which no report would be delivered and the
            // plug-in's thread would stay blocked in its emit.
            QTest::qWait(5);
        }
        return true;
    }
    // Waits until the thread has taken every frame fed and waits for the next.
    bool waitForIdleThread()
    {
        QDeadlineTimer deadline(kWaitMs);
        while (!deadline.hasExpired()) {
            {
                // Both flags are read under the frame mutex. m_waiting alone is not enough: a
                // frame may have been put in that the waiting thread has yet to take. The lock's
                // scope ends before qWait, so the thread can get the mutex in the meantime.
                QMutexLocker lock(&m_plugin->m_frameMutex);
                if (m_plugin->stitchThread()->m_waiting && !m_plugin->m_frameFilled)
                    return true;
            }
            QTest::qWait(5);
        }
        return false;
    }
    int countOf(int status) const
    {
        int n = 0;
        for (const Report &r : qAsConst(m_recorder->reports))
            n += r.status == status ? 1 : 0;
        return n;
    }
    // Feeds frames until count reports of status have arrived.
    bool feedUntilStatus(int status, int count)
    {
        std::unique_ptr<KxData> frame(frameOf(1920, 1080));
        QDeadlineTimer deadline(kWaitMs);
        // Like feedUntil, but counts reports of one status, so others in between do not end the
        // loop. count is again a total and includes the first tile when status is 3.
        while (countOf(status) < count) {
            if (deadline.hasExpired())
                return false;
            m_plugin->InputData(0, frame.get());
            QTest::qWait(5);
        }
        return true;
    }
    // Feeds no frames, so it suits reports that a stop request brings about, such as 5 and 6. An
    // older report with the same status satisfies it at once.
    bool waitForStatus(int status)
    {
        QDeadlineTimer deadline(kWaitMs);
        while (!deadline.hasExpired()) {
            for (const Report &r : qAsConst(m_recorder->reports))
                if (r.status == status)
                    return true;
            QTest::qWait(10);
        }
        return false;
    }
    void answer(int id, int result, double value, double x = 0, double y = 0)
    {
        m_set(id, ScriptedAnswer{result, value, x, y});
    }
    QString savePng(const TileTexture::Tile &t, const QString &name)
    {
        // The image uses t's pixels without copying them, which is enough as it is saved before t
        // goes. The row length is given because the rows are packed: at width 321 they take 963
        // bytes, where QImage would otherwise expect rows padded to 964.
        const QImage image(t.rgb.data(), t.width, t.height, t.width * 3, QImage::Format_RGB888);
        const QString path = m_dir.filePath(name);
        image.save(path);
        return path;
    }
    void addChecked(StaticImageStitchDlg &dlg, const QStringList &paths)
    {
        // Checked before the paths are added, so that they count as chosen: staticMemoryRule sees
        // three added paths reach the library.
        dlg.selectAll()->setChecked(true);
        dlg.AddImages(paths);
    }

private slots:
    void initTestCase()
    {
        // A queued connection has to copy its arguments by type name, so the name as spelled in
        // the signal must be registered before makePlugin connects it.
        qRegisterMetaType<KxData *>("ORVIK::GENERAL::KxData*");
        QVERIFY(m_dir.isValid());
        // Loading the same file twice gives the same loaded copy, so answers set through this
        // handle are the ones read when the code under test calls the library from that folder.
        void *handle = dlopen(TV_SCRIPTED_ALG_DIR "/libOrvikAlgorithmDllLite.so", RTLD_NOW);
        QVERIFY(handle);
        // Lookup by plain name works because the functions are exported as extern "C".
        m_set = reinterpret_cast<ScriptedSetFn>(dlsym(handle, "tvScriptedSet"));
        m_call = reinterpret_cast<ScriptedCallFn>(dlsym(handle, "tvScriptedCall"));
        m_reset = reinterpret_cast<ScriptedResetFn>(dlsym(handle, "tvScriptedReset"));
        QVERIFY(m_set && m_call && m_reset);
    }
    void init()
    {
        // Brings the call counts back to zero, which the tests comparing absolute counts depend
        // on.
        m_reset();
        useScripted();
        makePlugin();
    }
    void cleanup()
    {
        // The plug-in goes before the recorder, so its thread still has a receiver for a report
        // while it is being stopped.
        m_plugin.reset();
        m_recorder.reset();
        // The variable belongs to the process, so a value set by a static test would otherwise
        // carry over into the next one.
        qunsetenv("TV_TEST_AVAILABLE_MEMORY");
    }

    void menuAndStyle()
    {
        QCOMPARE(m_plugin->GetName(), QStringLiteral("Image Stitch"));
        const auto entries = m_plugin->GetMenuEntries();
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].name, QStringLiteral("Static Stitch"));
        QCOMPARE(entries[0].kind, 3);
        QCOMPARE(entries[0].widget, static_cast<QWidget *>(m_plugin->staticWidget()));
        QCOMPARE(entries[1].name, QStringLiteral("Auto Stitch"));
        QCOMPARE(entries[2].name, QStringLiteral("Manual Stitch"));
        for (const auto &e : entries) {
            QCOMPARE(e.father_name, QStringLiteral("Image Stitch"));
            QCOMPARE(e.level, 0);
        }
        QCOMPARE(entries[1].kind, 2);
        QCOMPARE(entries[2].kind, 2);
        // No "ganeral/windows_style": the dark sheet.
        QFile dark(QStringLiteral(":/resource/qss/imagestitch_psblack_a.css"));
        QVERIFY(dark.open(QIODevice::ReadOnly));
        QCOMPARE(m_plugin->staticWidget()->styleSheet(), QString::fromUtf8(dark.readAll()));
        QCOMPARE(m_plugin->staticWidget()->size(), QSize(884, 649));
        // qobject_cast finds an interface by these ids, so a null here would mean that a host
        // could not get at it.
        QVERIFY(m_plugin->qt_metacast("Orvik.Plugin.BackendInterface"));
        QVERIFY(m_plugin->qt_metacast("Orvik.Plugin.PluginEventInterface"));
    }

    // One report after the first tile, by the library's answers.
    void liveDecision_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<double>("similarity");
        QTest::addColumn<double>("sharpness");
        QTest::addColumn<int>("offsetResult");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("offsetReported");
        // At 1920 x 1080 the limits are 576 = 0.3 x 1920 and 324 = 0.3 x 1080. An offset of 576.0
        // or -324.0 gives a new tile, while 575.9 with 323.9 stays near. Similarity 81 reports no
        // move although the scripted offset is 900, and 80.9 goes on to the offset.
        QTest::newRow("similar 81") << 1920 << 1080 << false << 81.0 << 0.9 << 1 << 900.0 << 0.0 << 1 << false;
        QTest::newRow("80.9 counts as moved") << 1920 << 1080 << false << 80.9 << 0.9 << 1 << 576.0 << 0.0 << 3 << true;
        QTest::newRow("near 575.9, 323.9") << 1920 << 1080 << false << 50.0 << 0.9 << 1 << 575.9 << 323.9 << 1 << true;
        QTest::newRow("y 324 moves") << 1920 << 1080 << false << 50.0 << 0.9 << 1 << 0.0 << -324.0 << 3 << true;
        // The limit grows with the frame: 777.6 is 0.3 x 2592 and is still expected to count as
        // near, though it is far beyond the 576 of the narrower frames.
        QTest::newRow("777.6 at 2592") << 2592 << 1944 << false << 50.0 << 0.9 << 1 << 777.6 << 0.0 << 1 << true;
        QTest::newRow("sharpness 0.599 blurred") << 1920 << 1080 << false << 50.0 << 0.599 << 1 << 900.0 << 0.0 << 2 << true;
        QTest::newRow("sharpness 0.6 sharp") << 1920 << 1080 << false << 50.0 << 0.6 << 1 << 900.0 << 0.0 << 3 << true;
        QTest::newRow("offset fails") << 1920 << 1080 << false << 50.0 << 0.9 << 0 << 900.0 << 0.0 << 4 << false;
        // In manual mode a far offset gives no tile until one is asked for, and sharpness 0.1 does
        // not turn the report into a 2.
        QTest::newRow("manual without add") << 1920 << 1080 << true << 50.0 << 0.1 << 1 << 900.0 << 0.0 << 1 << true;
    }
    void liveDecision()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, manual);
        QFETCH(double, similarity);
        QFETCH(double, sharpness);
        QFETCH(int, offsetResult);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(int, status);
        QFETCH(bool, offsetReported);
        answer(ORVIK_ALG_SIMILARITY, 1, similarity);
        answer(ORVIK_ALG_SHARPNESS, 1, sharpness);
        answer(ORVIK_ALG_STITCH_OFFSET, offsetResult, 0, x, y);
        m_plugin->onSetStitchMode(manual);
        m_plugin->onEnableStitchThread(1);
        // The first report is the starting tile, the second the decision under test.
        QVERIFY(feedUntil(2, width, height));
        const Report first = m_recorder->reports[0];
        QCOMPARE(first.status, 3);
        QCOMPARE(first.x, 0.0);
        QCOMPARE(first.y, 0.0);
        QCOMPARE(first.score, 10.0);
        QVERIFY(first.frame);
        const Report next = m_recorder->reports[1];
        QCOMPARE(next.status, status);
        QVERIFY(next.frame);
        QCOMPARE(next.x, offsetReported ? x : 0.0);
        QCOMPARE(next.y, offsetReported ? y : 0.0);
        // The requests as the library reads them.
        const ScriptedCall offset = m_call(ORVIK_ALG_STITCH_OFFSET);
        QCOMPARE(offset.inChannels, 3);
        QCOMPARE(offset.inCount, 2);
        QCOMPARE(offset.flag, 1);
        QCOMPARE(offset.width, width);
        QCOMPARE(QList<int>({offset.ints[0], offset.ints[1], offset.ints[2], offset.ints[3]}),
                 QList<int>({1, 0, 0, 1}));
        const ScriptedCall sim = m_call(ORVIK_ALG_SIMILARITY);
        // The first tile has nothing to be compared with, so two reports mean one similarity call.
        QCOMPARE(sim.count, 1);
        QCOMPARE(QList<int>({sim.ints[0], sim.ints[1]}), QList<int>({1, 0}));
    }

    void finishCancelRestart()
    {
        // Similarity 90 keeps further frames from becoming tiles, so the run holds just its first
        // one.
        answer(ORVIK_ALG_SIMILARITY, 1, 90);
        m_plugin->onSetStitchMode(false);
        m_plugin->onEnableStitchThread(1);
        QVERIFY(feedUntil(1));
        // The argument selects the action: 1 starts, 0 finishes with status 5, 2 cancels with
        // status 6.
        m_plugin->onEnableStitchThread(0);
        QVERIFY(waitForStatus(5));
        Report finish;
        for (const Report &r : qAsConst(m_recorder->reports))
            if (r.status == 5)
                finish = r;
        QCOMPARE(finish.score, 10.0);
        QVERIFY(!finish.frame);
        // The finish report can arrive before the run has fully ended. Waiting for the flag keeps
        // the old run from mixing with the restarted one.
        QTRY_VERIFY_WITH_TIMEOUT(!m_plugin->stitchThread()->m_running, kWaitMs);
        // A restart takes a new first tile.
        m_recorder->reports.clear();
        m_plugin->onEnableStitchThread(1);
        QVERIFY(feedUntil(1));
        QCOMPARE(m_recorder->reports[0].status, 3);
        m_plugin->onEnableStitchThread(2);
        QVERIFY(waitForStatus(6));
        const Report cancel = m_recorder->reports.last();
        QCOMPARE(cancel.status, 6);
        QCOMPARE(cancel.score, 0.0);
        QVERIFY(!cancel.frame);
        // Frames while idle are dropped.
        const int before = m_recorder->reports.size();
        std::unique_ptr<KxData> frame(frameOf(64, 48));
        m_plugin->InputData(0, frame.get());
        m_plugin->InputData(0, nullptr);
        QTest::qWait(150);
        // Neither the frame nor the null pointer fed after the cancel may lead to a report.
        QCOMPARE(m_recorder->reports.size(), before);
    }

    void manualAddWaitsForMovedFrame()
    {
        answer(ORVIK_ALG_SIMILARITY, 1, 95);
        answer(ORVIK_ALG_SHARPNESS, 1, 0.9);
        answer(ORVIK_ALG_STITCH_OFFSET, 1, 0, 700, 0);
        m_plugin->onSetStitchMode(true);
        m_plugin->onEnableStitchThread(1);
        QVERIFY(feedUntil(1));
        // The request stays pending while similarity is 95: the next three reports are all 1. It
        // takes effect once similarity falls to 10.
        m_plugin->onAddStitchImage();
        QVERIFY(feedUntil(4));
        for (int i = 1; i < 4; ++i)
            QCOMPARE(m_recorder->reports[i].status, 1);
        answer(ORVIK_ALG_SIMILARITY, 1, 10);
        // Two tiles in total: the starting one and the one asked for.
        QVERIFY(feedUntilStatus(3, 2));
        QCOMPARE(m_recorder->reports.last().status, 3);
        // A failed offset drops the request.
        m_plugin->onAddStitchImage();
        answer(ORVIK_ALG_STITCH_OFFSET, 0, 0);
        QVERIFY(feedUntilStatus(4, 1));
        answer(ORVIK_ALG_STITCH_OFFSET, 1, 0, 700, 0);
        QVERIFY(feedUntil(m_recorder->reports.size() + 3));
        // Offsets work again and are far enough at 700, yet three more reports bring no tile, so
        // the failure has used up the request.
        QCOMPARE(countOf(3), 2);
        // In automatic mode the add slot does nothing.
        m_plugin->onSetStitchMode(false);
        m_plugin->onAddStitchImage();
        QVERIFY(!m_plugin->stitchThread()->m_addRequest);
    }

    // Gray and 48-bit frames reach the library as true RGB24 buffers.
    void otherTypesAreCopiedAsRgb24_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("gray8") << int(ORVIK::GENERAL::IMAGE_GRAY8);
        QTest::newRow("gray16") << int(ORVIK::GENERAL::IMAGE_GRAY16);
        QTest::newRow("rgb48") << int(ORVIK::GENERAL::IMAGE_RGB48);
    }
    void otherTypesAreCopiedAsRgb24()
    {
        QFETCH(int, type);
        answer(ORVIK_ALG_SIMILARITY, 1, 10);
        answer(ORVIK_ALG_SHARPNESS, 1, 0.9);
        // An offset of 10 is well below 0.3 x 320 = 96, so the frames stay near.
        answer(ORVIK_ALG_STITCH_OFFSET, 1, 0, 10, 0);
        m_plugin->onEnableStitchThread(1);
        KxData frame(320, 240, ORVIK::GENERAL::image_type(type));
        std::memset(frame.GetData(), 100, frame.m_len);
        QDeadlineTimer deadline(kWaitMs);
        while (m_recorder->reports.size() < 2 && !deadline.hasExpired()) {
            // Fed by hand, since feedUntil makes RGB24 frames and would miss the conversion.
            m_plugin->InputData(0, &frame);
            QTest::qWait(5);
        }
        QCOMPARE(m_recorder->reports.size() >= 2, true);
        const ScriptedCall sim = m_call(ORVIK_ALG_SIMILARITY);
        QCOMPARE(sim.inChannels, 3);
        QCOMPARE(sim.width, 320);
        QCOMPARE(sim.height, 240);
    }

    void sizeChangeIsReportedWithoutACall()
    {
        answer(ORVIK_ALG_SIMILARITY, 1, 10);
        answer(ORVIK_ALG_SHARPNESS, 1, 0.9);
        answer(ORVIK_ALG_STITCH_OFFSET, 1, 0, 10, 0);
        m_plugin->onEnableStitchThread(1);
        QVERIFY(feedUntil(1));
        // Frames fed before the first report came may still be on the thread.
        QVERIFY(waitForIdleThread());
        // Taken while the thread is idle, so that no call still under way can change the counts
        // later.
        const int offsets = m_call(ORVIK_ALG_STITCH_OFFSET).count;
        const int sims = m_call(ORVIK_ALG_SIMILARITY).count;
        // Delivers reports that are already queued, so the index taken next belongs to the first
        // report for the new size.
        QTest::qWait(0);
        const int reports = m_recorder->reports.size();
        QVERIFY(feedUntil(reports + 1, 1280, 720));
        // The new size is reported like a failed offset, and the unchanged counts below show that
        // the library was asked nothing.
        QCOMPARE(m_recorder->reports[reports].status, 4);
        QCOMPARE(m_call(ORVIK_ALG_STITCH_OFFSET).count, offsets);
        QCOMPARE(m_call(ORVIK_ALG_SIMILARITY).count, sims);
    }

    // A feeder at 100 fps against start, finish, cancel and restart rounds;
    // then the plug-in goes while a run is active.
    void feederAgainstRounds()
    {
        answer(ORVIK_ALG_SIMILARITY, 1, 10);
        answer(ORVIK_ALG_SHARPNESS, 1, 0.9);
        answer(ORVIK_ALG_STITCH_OFFSET, 1, 0, 700, 0);
        std::atomic<bool> stop{false};
        Tilemerge *plugin = m_plugin.get();
        std::thread feeder([plugin, &stop] {
            std::unique_ptr<KxData> a(frameOf(320, 240, 10)), b(frameOf(160, 120, 20));
            for (int i = 0; !stop && i < 3000; ++i) {
                // One frame in seven has the other size, so size changes fall in the middle of
                // runs as well.
                plugin->InputData(0, i % 7 == 0 ? b.get() : a.get());
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        // The remainders mix mode, pauses and ways to stop. Round 12, for example, is automatic,
        // waits 30 ms, cancels, waits 2 ms and starts again, so round 13 switches to manual and
        // starts while a run is already on.
        for (int round = 0; round < 50; ++round) {
            m_plugin->onSetStitchMode(round % 2 == 1);
            m_plugin->onEnableStitchThread(1);
            QTest::qWait(round % 3 == 0 ? 30 : 5);
            m_plugin->onAddStitchImage();
            m_plugin->onEnableStitchThread(round % 4 == 0 ? 2 : 0);
            QTest::qWait(round % 5 == 0 ? 20 : 2);
            if (round % 6 == 0)
                m_plugin->onEnableStitchThread(1);
        }
        m_plugin->onEnableStitchThread(1);
        QTest::qWait(50);
        m_plugin.reset(); // joins the thread mid-run
        stop = true;
        feeder.join();
        QVERIFY(!m_recorder->reports.isEmpty());
    }

    // Real library: a pan in two steps of 150 pixels gives two new tiles,
    // each at its offset from the last one.
    void livePanWithRealLibrary()
    {
        useReal();
        // Replaces the plug-in that init made while the scripted folder was set.
        makePlugin();
        m_plugin->onSetStitchMode(false);
        m_plugin->onEnableStitchThread(1);
        double expectedX = 0;
        for (const double x : {0.0, 150.0, 300.0}) {
            // Tiles cut 150 pixels apart from one texture overlap by 170 of their 320 pixels. The
            // step is above 0.3 x 320 = 96, so it counts as a move.
            const TileTexture::Tile t = TileTexture::cutTile(TileTexture::Kind::Noise, x, 7, 320, 240,
                                                             {0.12, 1.0, 2, uint32_t(x + 1)});
            KxData frame(320, 240, ORVIK::GENERAL::IMAGE_RGB24);
            std::memcpy(frame.GetData(), t.rgb.data(), t.rgb.size());
            const int tiles = countOf(3);
            QDeadlineTimer deadline(kWaitMs);
            // Repeats the same view until it is taken as a tile. Once taken, it matches the last
            // tile, so exactly one new tile is expected.
            while (countOf(3) == tiles && !deadline.hasExpired()) {
                m_plugin->InputData(0, &frame);
                QTest::qWait(10);
            }
            QCOMPARE(countOf(3), tiles + 1);
            Report tile;
            // No break: the loop ends with the newest tile.
            for (const Report &r : qAsConst(m_recorder->reports))
                if (r.status == 3)
                    tile = r;
            QVERIFY2(std::abs(tile.x - expectedX) < 0.3 && std::abs(tile.y) < 0.3,
                     qPrintable(QString("tile at (%1, %2)").arg(tile.x).arg(tile.y)));
            // Offsets count from the previous tile, not from the start, so it is 0 for the first
            // tile and 150 for both later ones, not 300 for the third.
            expectedX = 150;
        }
    }

    void staticMemoryRule_data()
    {
        QTest::addColumn<QByteArray>("available");
        QTest::addColumn<bool>("runs");
        // Three images of 2000 x 1500 x 3 bytes make 27,000,000 bytes, and 12 times that is
        // 324,000,000. Exactly this amount is refused, so the available memory must be greater.
        QTest::newRow("exactly 324,000,000") << QByteArray("324000000") << false;
        QTest::newRow("one byte more") << QByteArray("324000001") << true;
    }
    void staticMemoryRule()
    {
        QFETCH(QByteArray, available);
        QFETCH(bool, runs);
        QStringList paths;
        QImage big(2000, 1500, QImage::Format_RGB888);
        big.fill(Qt::gray);
        for (int i = 0; i < 3; ++i) {
            paths << m_dir.filePath(QString("big%1.png").arg(i));
            // The folder lasts for the whole test object, so the second row finds the files of the
            // first.
            if (!QFile::exists(paths.last()))
                QVERIFY(big.save(paths.last()));
        }
        qputenv("TV_TEST_AVAILABLE_MEMORY", available);
        StaticImageStitchDlg dlg;
        addChecked(dlg, paths);
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        dlg.on_btn_stitch_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.isRunning(), kWaitMs);
        const ScriptedCall call = m_call(ORVIK_ALG_STITCH_FILES);
        if (!runs) {
            QCOMPARE(dialogs.shown().last().text, QStringLiteral("Insufficient available memory for Stitch!"));
            QCOMPARE(call.count, 0);
            return;
        }
        QCOMPARE(dialogs.shown().last().text, QStringLiteral("Image Stitch successfully."));
        QCOMPARE(call.count, 1);
        QCOMPARE(call.paths, 3);
        QCOMPARE(call.inCount, 3);
        QCOMPARE(call.outChannels, 3);
        QCOMPARE(call.outCount, 1);
        QCOMPARE(QList<int>({call.ints[0], call.ints[1]}), QList<int>({1, 1}));
        // The completion callback frees the library's buffer, so it has to be called exactly once.
        QCOMPARE(call.completions, 1);
        // The library's B, G, R: its red corner shows red, after completion.
        QVERIFY(dlg.resultImage());
        QCOMPARE(dlg.resultImage()->size(), QSize(4, 2));
        // The library wrote 0, 0, 255 in B, G, R order. Red here shows that the channels were
        // swapped, and not 7, 7, 7 that the pixels were copied before completion overwrote them.
        QCOMPARE(dlg.resultImage()->pixelColor(0, 0), QColor(255, 0, 0));
        QCOMPARE(dlg.resultImage()->pixelColor(1, 0), QColor(128, 128, 128));
        QList<QImage *> saved;
        connect(&dlg, &StaticImageStitchDlg::AutoSaveEvent, this, [&saved](QImage *img) { saved << img; });
        dlg.on_btn_save_clicked();
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved[0]->pixelColor(0, 0), QColor(255, 0, 0));
        // The images passed by AutoSaveEvent belong to the receiver, here the test.
        qDeleteAll(saved);
        TV_VERIFY_DIALOGS(dialogs);
    }

    void staticMessages()
    {
        StaticImageStitchDlg dlg;
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        dlg.on_btn_stitch_clicked();
        QCOMPARE(dialogs.shown().last().text, QStringLiteral("No Images Checked!"));
        dialogs.answerButton(QMessageBox::Ok);
        dlg.on_btn_save_clicked();
        QCOMPARE(dialogs.shown().last().text, QStringLiteral("Please perform image stitching first."));
        // An unreadable file: an empty icon, 0 x 0 for the memory rule, the
        // library's failure decides.
        QFile junk(m_dir.filePath(QStringLiteral("junk.png")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("no picture");
        junk.close();
        // With the file counted as 0 x 0 the limit is 0, so a single available byte gets past the
        // memory rule and the library is asked.
        qputenv("TV_TEST_AVAILABLE_MEMORY", "1");
        addChecked(dlg, {junk.fileName()});
        QVERIFY(dlg.list()->item(0)->icon().isNull());
        answer(ORVIK_ALG_STITCH_FILES, -4, 0);
        dialogs.answerButton(QMessageBox::Ok);
        dlg.on_btn_stitch_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.isRunning(), kWaitMs);
        QCOMPARE(dialogs.shown().last().text, QStringLiteral("Image Stitch failed."));
        QVERIFY(!dlg.resultImage());
        // Same path twice is one item; another spelling is another.
        dialogs.answerFiles({junk.fileName(), m_dir.path() + "/./junk.png"});
        dlg.on_btn_add_clicked();
        // The list already held junk.png: the identical path adds nothing, the spelling with "/./"
        // adds one, which makes 2.
        QCOMPARE(dlg.list()->count(), 2);
        // Remove after "Select All": all gone, "Select All" unchecked.
        dlg.on_btn_remove_clicked();
        QCOMPARE(dlg.list()->count(), 0);
        QVERIFY(!dlg.selectAll()->isChecked());
        TV_VERIFY_DIALOGS(dialogs);
    }

    // Real library: three overlapping tiles cut from one texture give it back.
    void staticStitchesTiles()
    {
        useReal();
        StaticImageStitchDlg dlg;
        QStringList paths;
        for (int i = 0; i < 3; ++i) {
            // Neighbours are 280 pixels apart across and 20 down, so tiles 400 wide overlap by
            // 120.
            TileTexture::Tile t = TileTexture::cutTile(TileTexture::Kind::Noise, 50 + i * 280.0, 30 + i * 20.0, 400, 300);
            // Paints a red 8 x 8 mark into the first tile's top left corner. It shows later that
            // the channel order is right and that this tile lies at the result's origin.
            if (i == 0)
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        unsigned char *p = &t.rgb[(size_t(y) * 400 + x) * 3];
                        p[0] = 255;
                        p[1] = 0;
                        p[2] = 0;
                    }
            paths << savePng(t, QString("tile%1.png").arg(i));
        }
        addChecked(dlg, paths);
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        dlg.on_btn_stitch_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.isRunning(), kWaitMs);
        QCOMPARE(dialogs.shown().last().text, QStringLiteral("Image Stitch successfully."));
        const QImage result = dlg.resultImage()->convertToFormat(QImage::Format_RGB888);
        // The span of the tiles: 400 + 2 x 280 = 960 wide and 300 + 2 x 20 = 340 high.
        QCOMPARE(result.size(), QSize(960, 340));
        const QColor corner = result.pixelColor(2, 2);
        QVERIFY2(corner.red() > 200 && corner.green() < 60 && corner.blue() < 60, qPrintable(corner.name()));
        double diff = 0;
        int n = 0;
        // A grid of 19 rows by 55 columns, 1045 points, of which more than 500 must not be black.
        // Without that check an almost empty result could pass on a few good pixels.
        for (int y = 40; y < 280; y += 13)
            for (int x = 20; x < 940; x += 17) {
                const QColor c = result.pixelColor(x, y);
                // Pixels outside every tile stay black.
                if (c == QColor(0, 0, 0))
                    continue;
                // The first tile was cut at (50, 30), so result pixel (x, y) shows the texture at
                // (50 + x, 30 + y). The mean difference in red must stay below 3 of 255 levels.
                diff += std::abs(c.red() - TileTexture::texture(TileTexture::Kind::Noise, 50 + x, 30 + y, 0));
                ++n;
            }
        QVERIFY(n > 500);
        QVERIFY2(diff / n < 3, qPrintable(QString::number(diff / n)));
        TV_VERIFY_DIALOGS(dialogs);
    }
};

int main(int argc, char **argv)
{
    // Declared before the application, so it is destroyed after it.
    TvTest::TempAppFolder appFolder;
    QApplication app(argc, argv);
    TvTest::installConnectGuard();
    TvTest::setProgramIdentity();
    TestTilemerge test;
    return TvTest::execGuarded(&test, argc, argv);
}
#include "tst_tilemerge.moc"
