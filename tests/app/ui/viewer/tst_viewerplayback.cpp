/*
 * Tests paging through multi-page TIFF stacks in KxDataViewer, together with its play bar and the
 * slots that PictureViewerToolbar forwards to a host. A playback test typically writes a stack
 * whose sample values encode the page number, loads it, which creates the KxdPlayThread, and then
 * issues commands on the viewer's slots. The thread answers through kxdPos with the page count and
 * a 1-based position, and the tests compare that report with the page number read back from the
 * displayed samples. Spies can only be attached after a load, because the thread does not exist
 * before it.
 */
#include "testkit.h"

#include "kxdata.h"
#include "kxdataviewer.h"
#include "kxdplaythread.h"
#include "kxdplaytoolbar.h"
#include <QLabel>
#include "pictureviewertoolbar.h"
#include "recordinguimanager.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"
#include "tifffile.h"
#include "viewerdoubles.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstring>
#include <memory>

using ORVIK::GENERAL::KxData;
using ORVIK::GENERAL::TiffFileWriter;
using ORVIK::UI::KxDataViewer;
using ORVIK::UI::KxdPlayThread;
using ORVIK::UI::KxdPlayToolBar;
using ORVIK::UI::PictureViewerToolbar;

namespace {

// Page i (0-based) of a gray16 stack: every sample 1000 * (i + 1).
uint16_t pageValue(int index)
{
    // The value fits 16 bits up to index 64, which gives 65000; index 65 would give 66000 and
    // wrap. The longest stack used here has 50 pages, so the top value is 50000.
    return uint16_t(1000 * (index + 1));
}

// Returns the path on success and an empty string as soon as one page fails to write. The writer
// is local, so it is destroyed before a caller can load the file.
QString writeStack(const QString &path, int pages, int width = 16, int height = 8)
{
    TiffFileWriter writer(path, 0);
    for (int i = 0; i < pages; ++i) {
        KxData page(width, height, ORVIK::GENERAL::IMAGE_GRAY16);
        auto *samples = reinterpret_cast<uint16_t *>(page.GetData());
        for (int s = 0; s < width * height; ++s)
            samples[s] = pageValue(i);
        if (!writer.WriteKxData(&page))
            return QString();
    }
    return path;
}

// The page the viewer shows (0-based), -1 for none or another picture.
// Called between commands, when no page is being replaced.
int shownPage(KxDataViewer &viewer)
{
    // Undoes pageValue from the first sample: 3000 / 1000 - 1 is page index 2. The type is checked
    // before the cast because the bytes are read as 16-bit samples, so a frame of another type
    // yields -1.
    const KxData *frame = viewer.currentData();
    if (frame && frame->m_type == ORVIK::GENERAL::IMAGE_GRAY16 && frame->m_data)
        return reinterpret_cast<const uint16_t *>(frame->m_data)[0] / 1000 - 1;
    return -1;
}

// Issues one command and waits for its position report.
QList<QVariant> runCommand(KxDataViewer &viewer, QSignalSpy &positions, void (KxDataViewer::*slot)())
{
    // The count is taken before the slot runs, so a report that arrives during the call still
    // counts. Waiting for an increase instead of a fixed number lets one spy serve many commands
    // in a row.
    const int before = positions.count();
    (viewer.*slot)();
    // On a timeout the empty list cannot equal a {count, position} pair, so the caller's
    // comparison fails at the very command that got no answer.
    if (!QTest::qWaitFor([&] { return positions.count() > before; }, 10000))
        return {};
    return positions.last();
}

// The thread reports its start to the play bar, which was connected before
// it started (a spy made after the start could miss it).
bool started(KxDataViewer &viewer)
{
    // The label is filled from the first position report, so text in it proves that the thread has
    // run. qWaitFor keeps the event loop turning, which a report queued to the GUI thread needs in
    // order to arrive.
    return QTest::qWaitFor([&] { return !viewer.playToolBar()->positionLabel()->text().isEmpty(); },
                           10000);
}

} // namespace

class TestViewerPlayback : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests, which use different file names so that stacks of different lengths do
    // not overwrite each other. The directory is removed with this object.
    QTemporaryDir m_dir;

private slots:
    // Runs before each test function and each data row. Both objects are shared by the whole
    // process, so recorded calls or a visible histogram would otherwise carry over from one row to
    // the next.
    void init()
    {
        UiManagerRecord::instance().reset();
        ORVIK::GLOBAL::SettingsManager::instance()->histogram_visible = false;
    }

    // 5 pages: next from page 5 shows page 1, previous from page 1 page 5.
    void nextAndPreviousWrap()
    {
        const QString path = writeStack(m_dir.filePath("five.tif"), 5);
        QVERIFY(!path.isEmpty());
        KxDataViewer viewer;
        viewer.LoadMultiFrameTiff(path);
        KxdPlayThread *thread = viewer.playThread();
        QVERIFY(thread && viewer.playToolBar());
        QSignalSpy positions(thread, &KxdPlayThread::kxdPos);
        QVERIFY(started(viewer));
        QCOMPARE(viewer.playToolBar()->positionLabel()->text(), QStringLiteral("1/5"));
        QCOMPARE(thread->pageCount(), 5);

        // Positions are 1-based and shownPage is 0-based, so position 2 must come with index 1.
        // Four steps lead from page 1 to page 5, which leaves the thread on the last page for the
        // wrap checked next.
        for (int expected = 2; expected <= 5; ++expected) {
            QCOMPARE(runCommand(viewer, positions, &KxDataViewer::OnNextFrame),
                     (QList<QVariant>{5, expected}));
            QCOMPARE(shownPage(viewer), expected - 1);
        }
        QCOMPARE(runCommand(viewer, positions, &KxDataViewer::OnNextFrame), (QList<QVariant>{5, 1}));
        QCOMPARE(shownPage(viewer), 0);
        QCOMPARE(runCommand(viewer, positions, &KxDataViewer::OnPreFrame), (QList<QVariant>{5, 5}));
        QCOMPARE(shownPage(viewer), 4);
        QCOMPARE(runCommand(viewer, positions, &KxDataViewer::OnPreFrame), (QList<QVariant>{5, 4}));
        QCOMPARE(shownPage(viewer), 3);
        // The label may follow the spy with a delay when the report is queued to the GUI thread,
        // so it is polled rather than compared once.
        QTRY_COMPARE(viewer.playToolBar()->positionLabel()->text(), QStringLiteral("4/5"));
    }

    // A command issued before the thread first waits is not lost.
    void commandBeforeFirstWaitIsKept()
    {
        const QString path = writeStack(m_dir.filePath("early.tif"), 3);
        KxDataViewer viewer;
        viewer.LoadMultiFrameTiff(path);
        QSignalSpy positions(viewer.playThread(), &KxdPlayThread::kxdPos);
        viewer.OnNextFrame();
        // The spy may or may not have caught the start report {3, 1}, so the number of reports is
        // left open and only the last one must be {3, 2}. Calling started() first would let the
        // thread settle and remove the case under test.
        QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty() && positions.last() == (QList<QVariant>{3, 2}), 10000);
        QCOMPARE(shownPage(viewer), 1);
    }

    // A play reports every page, the first one included: three pages give {3, 1}, {3, 2} and {3,
    // 3}, then a single playFinished, and the last page stays on show.
    void playShowsEveryPageThenFinishes()
    {
        const QString path = writeStack(m_dir.filePath("three.tif"), 3);
        KxDataViewer viewer;
        viewer.LoadMultiFrameTiff(path);
        KxdPlayThread *thread = viewer.playThread();
        QSignalSpy positions(thread, &KxdPlayThread::kxdPos);
        QSignalSpy finished(thread, &KxdPlayThread::playFinished);
        QVERIFY(started(viewer));
        // Drops a start report that the spy may have caught; it would make the count below 4
        // instead of 3.
        positions.clear();
        viewer.OnPlayFrame();
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 10000);
        QCOMPARE(positions.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(positions[i], (QList<QVariant>{3, i + 1}));
        QCOMPARE(shownPage(viewer), 2);
        QCOMPARE(finished.count(), 1);
    }

    // Stop ends a play after the page being shown; commands issued during a
    // play are dropped.
    void stopEndsAfterCurrentPage()
    {
        // Forty pages leave room for the stop, which is sent after about three reports: the final
        // position has to be below 40 to show that the play was cut short.
        const QString path = writeStack(m_dir.filePath("long.tif"), 40);
        KxDataViewer viewer;
        viewer.LoadMultiFrameTiff(path);
        KxdPlayThread *thread = viewer.playThread();
        QSignalSpy positions(thread, &KxdPlayThread::kxdPos);
        QSignalSpy finished(thread, &KxdPlayThread::playFinished);
        QVERIFY(started(viewer));
        positions.clear();
        viewer.OnPlayFrame();
        QTRY_VERIFY_WITH_TIMEOUT(positions.count() >= 3, 10000);
        viewer.OnNextFrame(); // dropped: the play runs
        viewer.OnStopFrame();
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 10000);
        // The pause also lets late reports arrive before the last one is read, so the report, the
        // thread's own position and the shown page are compared in a settled state.
        QTest::qWait(100); // nothing else may follow
        // Index 1 of a report is the position: after {40, 5} the thread must stand at 5 and the
        // shown page must have index 4.
        const int last = positions.last()[1].toInt();
        QVERIFY2(last < 40, "stop did not end the play");
        QCOMPARE(thread->position(), last);
        QCOMPARE(shownPage(viewer), last - 1);
        QCOMPARE(finished.count(), 1);
    }

    // Destroys a viewer whose thread is idle after its start report. If the waiting thread were
    // not woken up to end, reset() would hang.
    void destructionWhileWaitingEnds()
    {
        const QString path = writeStack(m_dir.filePath("wait.tif"), 2);
        auto viewer = std::make_unique<KxDataViewer>();
        viewer->LoadMultiFrameTiff(path);
        QVERIFY(started(*viewer));
        // QPointer becomes null when the object it watches is deleted, so the check after the
        // reset can prove that the thread object is gone without touching freed memory.
        QPointer<KxdPlayThread> thread(viewer->playThread());
        viewer.reset(); // returns only once the thread has ended
        QVERIFY(!thread);
    }

    // Waiting for two reports out of 50 pages makes sure the play is running when the viewer is
    // destroyed. Nothing is compared after the reset: the test passes when the destructor returns
    // without a hang or a crash.
    void destructionDuringPlayEnds()
    {
        const QString path = writeStack(m_dir.filePath("busy.tif"), 50);
        auto viewer = std::make_unique<KxDataViewer>();
        viewer->LoadMultiFrameTiff(path);
        KxdPlayThread *thread = viewer->playThread();
        QSignalSpy positions(thread, &KxdPlayThread::kxdPos);
        QVERIFY(started(*viewer));
        viewer->OnPlayFrame();
        QTRY_VERIFY_WITH_TIMEOUT(positions.count() >= 2, 10000);
        viewer.reset();
    }

    // A second load ends and deletes the first thread before it returns, which is why the QPointer
    // is checked at once. Page count, label and commands must then belong to the four-page file.
    void loadReplacesEarlierThread()
    {
        const QString a = writeStack(m_dir.filePath("a.tif"), 2);
        const QString b = writeStack(m_dir.filePath("b.tif"), 4);
        KxDataViewer viewer;
        viewer.LoadMultiFrameTiff(a);
        QPointer<KxdPlayThread> first(viewer.playThread());
        viewer.LoadMultiFrameTiff(b);
        QVERIFY(!first);
        QCOMPARE(viewer.playThread()->pageCount(), 4);
        QTRY_VERIFY_WITH_TIMEOUT(viewer.playToolBar()->positionLabel()->text() == "1/4", 10000);
        // Attached after the label shows 1/4, so the start report is already past and runCommand
        // cannot take it for the answer to its command.
        QSignalSpy positions(viewer.playThread(), &KxdPlayThread::kxdPos);
        QCOMPARE(runCommand(viewer, positions, &KxDataViewer::OnNextFrame), (QList<QVariant>{4, 2}));
    }

    // Damaged and unusual files: no crash, no overread, a play still ends.
    void badFiles_data()
    {
        // The kind picks the branch in badFiles and also names the file. "missing" has no branch
        // there, so nothing is written and the load meets a path that does not exist.
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("empty") << "empty";
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("garbage") << "garbage";
        QTest::newRow("one page") << "one";
        QTest::newRow("rgba") << "rgba";
    }

    // Takes each kind of file through the same course: a start report, three commands that must
    // each be answered, and a play that must finish. The files are closed at the end of their
    // branch, before the viewer loads the path.
    void badFiles()
    {
        QFETCH(QString, kind);
        const QString path = m_dir.filePath(kind + ".tif");
        if (kind == "empty") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == "truncated") {
            // The whole stack goes to a file of its own, and its first half is copied under the
            // row's name. Each page holds 64 * 64 * 2 = 8192 bytes before any encoding, so the cut
            // is a sizeable one.
            const QString whole = writeStack(m_dir.filePath("whole.tif"), 3, 64, 64);
            QFile f(whole);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes.left(bytes.size() / 2));
        } else if (kind == "garbage") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The length is explicit because the bytes contain zeros; read as a C string they
            // would end after three characters. Eight header bytes and 14 letters make 22.
            f.write(QByteArray("II*\0\x08\0\0\0garbagegarbage", 22));
        } else if (kind == "one") {
            writeStack(path, 1);
        } else if (kind == "rgba") {
            TiffFileWriter writer(path, 0);
            for (int i = 0; i < 2; ++i) {
                KxData page(5, 3, ORVIK::GENERAL::IMAGE_RGBA32);
                std::memset(page.GetData(), 60 * (i + 1), size_t(page.m_len));
                writer.WriteKxData(&page);
            }
        }
        KxDataViewer viewer;
        viewer.LoadMultiFrameTiff(path);
        KxdPlayThread *thread = viewer.playThread();
        QSignalSpy positions(thread, &KxdPlayThread::kxdPos);
        QSignalSpy finished(thread, &KxdPlayThread::playFinished);
        QVERIFY(started(viewer));
        // Even with one page or none, each command must produce a report; without one runCommand
        // returns an empty list after its timeout.
        for (auto slot : {&KxDataViewer::OnNextFrame, &KxDataViewer::OnPreFrame, &KxDataViewer::OnNextFrame})
            QVERIFY(!runCommand(viewer, positions, slot).isEmpty());
        viewer.OnPlayFrame();
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 10000);
        const int count = thread->pageCount();
        QVERIFY(thread->position() >= 1);
        // The max covers a file with no readable page: a count of 0 allows only position 1, while
        // a count of 3 allows 1 to 3.
        QVERIFY(thread->position() <= std::max(count, 1));
    }

    void playBarForm()
    {
        KxdPlayToolBar bar;
        QCOMPARE(bar.objectName(), QStringLiteral("ORVIK__UI__KxdPlayToolBar"));
        QCOMPARE(bar.size(), QSize(280, 68));
        QCOMPARE(bar.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(bar.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        // One row per button, so the same five checks run for all three. Only the play button is
        // checkable, because its checked state stands for a running play.
        struct Row { QToolButton *button; const char *name; bool checkable; const char *tip; };
        const Row rows[] = {{bar.playButton(), "kxd_play_btn", true, "Play All Frame"},
                            {bar.previousButton(), "kxd_previous_btn", false, "Previous Frame"},
                            {bar.nextButton(), "kxd_next_btn", false, "Next Frame"}};
        for (const Row &row : rows) {
            QCOMPARE(row.button->objectName(), QString::fromLatin1(row.name));
            QCOMPARE(row.button->minimumSize(), QSize(64, 64));
            QCOMPARE(row.button->isCheckable(), row.checkable);
            QCOMPARE(row.button->toolTip(), QString::fromLatin1(row.tip));
            QVERIFY(row.button->text().isEmpty());
        }
        QCOMPARE(bar.positionLabel()->objectName(), QStringLiteral("label"));
        QCOMPARE(bar.positionLabel()->margin(), 3);
        // The arguments come in the order of kxdPos, count before position, while the text puts
        // the position first.
        bar.OnKxdPos(12, 3);
        QCOMPARE(bar.positionLabel()->text(), QStringLiteral("3/12"));
    }

    void playBarSignals()
    {
        KxdPlayToolBar bar;
        QSignalSpy play(&bar, &KxdPlayToolBar::playKxd);
        QSignalSpy stop(&bar, &KxdPlayToolBar::stopKxd);
        QSignalSpy next(&bar, &KxdPlayToolBar::nextKxd);
        QSignalSpy previous(&bar, &KxdPlayToolBar::previousKxd);
        bar.playButton()->click();
        QCOMPARE(play.count(), 1);
        QVERIFY(bar.playButton()->isChecked());
        bar.OnPlayFinished(); // the play ended by itself
        QVERIFY(!bar.playButton()->isChecked());
        QCOMPARE(stop.count(), 0);
        bar.playButton()->click();
        bar.playButton()->click(); // a click on the checked button stops
        // The first of the two clicks checks the button and asks for a play, the second unchecks
        // it. That makes one stop in total, since the unchecking by OnPlayFinished emitted none.
        QCOMPARE(stop.count(), 1);
        bar.nextButton()->click();
        bar.previousButton()->click();
        QCOMPARE(next.count(), 1);
        QCOMPARE(previous.count(), 1);

        // A cross cursor is set first so that the change to the arrow can be seen; the enter event
        // is sent directly, without moving the mouse.
        bar.setCursor(Qt::CrossCursor);
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(&bar, &enter);
        QCOMPARE(bar.cursor().shape(), Qt::ArrowCursor);
    }

    // The bar sits centred 20 pixels above the viewer's bottom edge.
    void playBarPlacement()
    {
        const QString path = writeStack(m_dir.filePath("place.tif"), 2);
        KxDataViewer viewer;
        viewer.resize(600, 400);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        viewer.LoadMultiFrameTiff(path);
        // x is (600 - 280) / 2 = 160 and y is 400 - 20 - 68 = 312. At 800 x 500 the same sums give
        // 260 and 412, so the bar has to follow a resize of the viewer.
        QCOMPARE(viewer.playToolBar()->geometry(), QRect(160, 312, 280, 68));
        viewer.resize(800, 500);
        QCOMPARE(viewer.playToolBar()->geometry(), QRect(260, 412, 280, 68));
    }

    void viewerToolbarForwards_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("call");
        QTest::newRow("OnFit2Window") << "OnFit2Window()" << "fit2Window(true)";
        QTest::newRow("OnFullScreen") << "OnFullScreen()" << "toggleFullScreen";
        QTest::newRow("OnOriginalSize") << "OnOriginalSize()" << "showOriginalSize";
        QTest::newRow("OnCrossBar") << "OnCrossBar(true)" << "setShowCrossBar(true)";
        QTest::newRow("OnGridLine") << "OnGridLine(false)" << "setShowGridLine(false)";
        QTest::newRow("OnMagnifier") << "OnMagnifier(true)" << "setShowMagnifier(true)";
        QTest::newRow("OnRuler") << "OnRuler(false)" << "setShowRuler(false)";
        QTest::newRow("OnROI") << "OnROI(true)" << "showRoi(true)";
    }

    void viewerToolbarForwards()
    {
        QFETCH(QString, slot);
        QFETCH(QString, call);
        ScopedViewerDoubles doubles;
        QWidget window;
        PictureViewerToolbar bar(&window);
        window.show();
        // A child is normally shown along with its parent, so isHidden() after window.show() means
        // that the bar was hidden explicitly.
        QVERIFY(bar.isHidden());
        // Splits the row's text: "OnCrossBar(true)" gives the name OnCrossBar and the argument
        // true, while "OnFullScreen()" leaves only ")", which chopped(1) turns into an empty
        // argument.
        const QString name = slot.left(slot.indexOf('('));
        const QString argument = slot.mid(slot.indexOf('(') + 1).chopped(1);
        // invokeMethod finds a slot by name and argument types and returns false when none
        // matches, so a renamed slot or a changed signature shows up here, at run time.
        if (argument.isEmpty())
            QVERIFY(QMetaObject::invokeMethod(&bar, qPrintable(name)));
        else
            QVERIFY(QMetaObject::invokeMethod(&bar, qPrintable(name), Q_ARG(bool, argument == "true")));
        QCOMPARE(doubles.host.m_calls, QStringList{call});

        // The viewer's own four slots do what the matching rows do.
        doubles.host.m_calls.clear();
        // Maps the toolbar's slot names to the viewer's, which differ for the cross and the grid.
        // The recorded calls have just been cleared, so the last comparison sees the viewer's call
        // alone.
        const QMap<QString, QString> viewerSlots{{"OnFit2Window", "OnFit2Window"},
                                                 {"OnCrossBar", "OnCross"},
                                                 {"OnGridLine", "OnGrid"},
                                                 {"OnROI", "OnROI"}};
        if (!viewerSlots.contains(name))
            return;
        KxDataViewer viewer;
        const QByteArray viewerSlot = viewerSlots.value(name).toLatin1();
        if (argument.isEmpty())
            QVERIFY(QMetaObject::invokeMethod(&viewer, viewerSlot.constData()));
        else
            QVERIFY(QMetaObject::invokeMethod(&viewer, viewerSlot.constData(),
                                              Q_ARG(bool, argument == "true")));
        QCOMPARE(doubles.host.m_calls, QStringList{call});
    }
};

TV_TEST_MAIN(TestViewerPlayback)
#include "tst_viewerplayback.moc"
