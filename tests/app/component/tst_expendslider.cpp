/*
 * Checks how ExpendSlider turns wheel and mouse input into signals. Wheel events give step signals
 * while the value stays put; a press sends EnableSetupValue(false) at once, and a release starts a
 * WorkThread whose delayed notice arrives as EnableSetupValue(true). Workers can outlive the
 * slider that started them, so init() and cleanup() wait until none is left, which keeps one
 * test's workers out of the next test's counts.
 */
#include "testkit.h"

#include "component/expendslider.h"
#include "component/workthread.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QWheelEvent>

namespace {

// Sends the event straight to the widget, which need not be shown. Delivery is synchronous, so
// signals the slider emits directly have arrived when this returns. Only the angle delta is set,
// where 120 is one notch of a common mouse wheel.
void sendWheel(QWidget *widget, int deltaY)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent wheel(at, widget->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, deltaY),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &wheel);
}

// Records EnableSetupValue notices with the thread they arrive on.
struct NoticeLog
{
    // The three lists grow together: entry i of each describes the same notice.
    QList<bool> values;
    QList<QThread *> threads;
    QList<qint64> elapsedMs;
    QElapsedTimer clock;
};

void logNotices(ExpendSlider *slider, NoticeLog *log)
{
    log->clock.start();
    // With the slider as context object, Qt runs the lambda in the slider's thread and drops the
    // connection when the slider is deleted. The log must live as long as notices can arrive.
    QObject::connect(slider, &ExpendSlider::EnableSetupValue, slider, [log](bool value) {
        log->values << value;
        log->threads << QThread::currentThread();
        log->elapsedMs << log->clock.elapsed();
    });
}

} // namespace

class TestExpendSlider : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void wheelEmitsStepsWithoutMoving_data();
    void wheelEmitsStepsWithoutMoving();
    void clickDisablesThenReenables();
    void everyReleaseGivesItsNotice_data();
    void everyReleaseGivesItsNotice();
    void sliderDeletedBeforeTheNotice();

private:
    ExpendSlider *makeSlider();
};

void TestExpendSlider::init() { QTRY_COMPARE(WorkThread::liveCount(), 0); }

void TestExpendSlider::cleanup() { QTRY_COMPARE(WorkThread::liveCount(), 0); }

ExpendSlider *TestExpendSlider::makeSlider()
{
    // Has no parent, so the caller must delete it. The value 40 leaves room to move both ways, and
    // the size puts the clicks at (100, 10) in the middle.
    auto *slider = new ExpendSlider(nullptr);
    slider->setOrientation(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(40);
    slider->resize(200, 20);
    return slider;
}

void TestExpendSlider::wheelEmitsStepsWithoutMoving_data()
{
    QTest::addColumn<QList<int>>("deltas");
    QTest::addColumn<int>("big");
    QTest::addColumn<int>("small");

    // Only the sign of the delta counts, not its size: 15, 120 and 240 each give one big step, a
    // negative delta gives one small step, and 0 gives none.
    QTest::newRow("one notch up") << QList<int>{120} << 1 << 0;
    QTest::newRow("one notch down") << QList<int>{-120} << 0 << 1;
    QTest::newRow("fine touchpad step up") << QList<int>{15} << 1 << 0;
    QTest::newRow("no vertical delta") << QList<int>{0} << 0 << 0;
    QTest::newRow("up, up, down") << QList<int>{120, 240, -120} << 2 << 1;
}

void TestExpendSlider::wheelEmitsStepsWithoutMoving()
{
    QFETCH(QList<int>, deltas);
    QFETCH(int, big);
    QFETCH(int, small);

    QScopedPointer<ExpendSlider> slider(makeSlider());
    QSignalSpy bigSteps(slider.data(), &ExpendSlider::wheelBigEvent);
    QSignalSpy smallSteps(slider.data(), &ExpendSlider::wheelSmallEvent);
    QSignalSpy moves(slider.data(), &QSlider::valueChanged);
    for (int delta : deltas)
        sendWheel(slider.data(), delta);

    QCOMPARE(bigSteps.size(), big);
    QCOMPARE(smallSteps.size(), small);
    // No change signal and an unchanged value together rule out a move that was later undone.
    QCOMPARE(moves.size(), 0);
    QCOMPARE(slider->value(), 40);
}

void TestExpendSlider::clickDisablesThenReenables()
{
    QScopedPointer<ExpendSlider> slider(makeSlider());
    NoticeLog log;
    logNotices(slider.data(), &log);

    QTest::mousePress(slider.data(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
    QCOMPARE(log.values, QList<bool>{false});
    // Started before the release, so the measured time includes the whole delay and cannot come
    // out too short.
    QElapsedTimer sinceRelease;
    sinceRelease.start();
    QTest::mouseRelease(slider.data(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
    // Not before the delay: the notice is queued from the worker.
    QCOMPARE(log.values.size(), 1);

    QTRY_COMPARE(log.values.size(), 2);
    QCOMPARE(log.values.at(1), true);
    QVERIFY(sinceRelease.elapsed() >= qint64(WorkThread::kDelayMs));
    // The worker runs in another thread, but its notice has to arrive in the slider's own, where
    // widgets may be used.
    QCOMPARE(log.threads.at(1), QThread::currentThread());
}

void TestExpendSlider::everyReleaseGivesItsNotice_data()
{
    QTest::addColumn<int>("releases");

    QTest::newRow("one") << 1;
    QTest::newRow("three in quick succession") << 3;
    QTest::newRow("five") << 5;
}

void TestExpendSlider::everyReleaseGivesItsNotice()
{
    QFETCH(int, releases);

    QScopedPointer<ExpendSlider> slider(makeSlider());
    NoticeLog log;
    logNotices(slider.data(), &log);
    for (int i = 0; i < releases; ++i) {
        QTest::mousePress(slider.data(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
        QTest::mouseRelease(slider.data(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
    }

    // The first wait ends as soon as enough notices have arrived. The counts are compared again
    // once the workers are gone and events are processed, to catch a surplus: three releases must
    // give exactly three true and three false.
    QTRY_COMPARE(int(log.values.count(true)), releases);
    // Every worker has finished and is gone; no notice beyond one per release.
    QTRY_COMPARE(WorkThread::liveCount(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(int(log.values.count(true)), releases);
    QCOMPARE(int(log.values.count(false)), releases);
}

void TestExpendSlider::sliderDeletedBeforeTheNotice()
{
    // A QPointer rather than a scoped one, because the test deletes the slider itself and then
    // checks that it is gone.
    QPointer<ExpendSlider> slider = makeSlider();
    int notices = 0;
    // Only true is counted, so the false sent by the press does not disturb the expected zero.
    QObject::connect(slider.data(), &ExpendSlider::EnableSetupValue, this,
                     [&notices](bool value) { notices += value ? 1 : 0; });
    QTest::mousePress(slider.data(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
    QTest::mouseRelease(slider.data(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
    QTest::qWait(50);
    delete slider.data();
    QVERIFY(!slider);

    // The worker still finishes and deletes itself; its notice goes nowhere.
    QTRY_COMPARE(WorkThread::liveCount(), 0);
    // Delivers whatever is still queued, so a late notice would be counted before the comparison.
    QCoreApplication::processEvents();
    QCOMPARE(notices, 0);
}

TV_TEST_MAIN(TestExpendSlider)
#include "tst_expendslider.moc"
