/*
 * Drives the curve editor with synthetic pointer events and button clicks, then checks its control
 * points, its 256-entry tables and the tables it sends. Tests build an editor with editor(), turn
 * plot units into pixels with at(), and collect emissions in a TableRecorder created once the
 * set-up edits are done. The curves come either from the real library, whose folder initTestCase()
 * sets before the other tests run, or from a FakeAlgorithm that can fail, fall short or overshoot.
 * Channel 0 is the RGB curve, and 1, 2 and 3 are red, green and blue.
 */
#include "testkit.h"

#include "algorithmlibrary.h"
#include "ccurveplot.h"
#include "ccurvewidget.h"
#include "orvikalgorithm.h"
#include "plotpointer.h"

#include <qcustomplot.h>

#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

using ORVIK::GENERAL::AlgorithmLibrary;

namespace {

// The table of an unedited channel: entry i holds i, so 0 maps to 0 and 255 to 255.
QVector<double> identity()
{
    QVector<double> v(256);
    for (int i = 0; i < 256; ++i)
        v[i] = i;
    return v;
}

// An algorithm object that answers a fixed result; with success it returns
// the curve y = offset + x (unclamped) of the given length.
class FakeAlgorithm : public COrvikAlgorithmDllLite
{
public:
    // 1 is the one value that fills in a curve; with 0 or -1 the signal is left as it came.
    int result = 0;
    // Number of points returned. A value under 256 makes a curve too short to fill a table.
    int length = 256;
    int offset = 0;
    // Counted before the arguments are checked, so refused requests are included.
    int calls = 0;

    int OrvikAlogrithmLiteProcess(OrvikSignal *signal, OrvikSignalID id) override
    {
        ++calls;
        // A wrong id or a null signal is refused whatever result says, so a fake set to succeed
        // still fails if the plot asks for something else.
        if (id != ORVIK_ALG_TONE_CURVE || !signal)
            return -2;
        if (result == 1) {
            std::vector<OrvikPoint> curve(static_cast<size_t>(length));
            for (int i = 0; i < length; ++i) {
                curve[size_t(i)].x = i;
                curve[size_t(i)].y = i + offset;
            }
            // Replaces the whole list, leaving exactly one curve.
            signal->pointLists = {curve};
        }
        return result;
    }
};

// The editor laid out at 400 x 300, as the panel opens it.
std::unique_ptr<CCurveWidget> editor(std::unique_ptr<COrvikAlgorithmDllLite> algorithm = nullptr,
                                     bool useLibrary = true)
{
    // The algorithm is used only when useLibrary is false; with the default it is ignored. False
    // with a null pointer gives an editor without an algorithm object.
    auto widget = useLibrary
                      ? std::make_unique<CCurveWidget>(nullptr, QColor(40, 40, 40),
                                                       QColor(240, 240, 240))
                      : std::make_unique<CCurveWidget>(nullptr, QColor(40, 40, 40),
                                                       QColor(240, 240, 240), std::move(algorithm));
    widget->show();
    // Layout and replot must both run before at() is used: they settle the plot area on which the
    // conversion from plot units to pixels depends.
    widget->layout()->activate();
    widget->curvePlot()->plot()->replot();
    return widget;
}

// One emission, with the tables copied so that they can be compared after the signal has returned.
struct Sent
{
    int channel;
    QVector<double> red, green, blue;
};

// Records colorTableChanged (its reference arguments do not go through a spy).
struct TableRecorder
{
    QList<Sent> sent;
    // Emissions made before construction are not seen, so create the recorder after the set-up
    // edits. The connection has no receiver object and lasts as long as the widget, while the
    // lambda holds this; the widget must therefore not emit after the recorder is gone.
    explicit TableRecorder(CCurveWidget *widget)
    {
        QObject::connect(widget, &CCurveWidget::colorTableChanged,
                         [this](int c, QVector<double> &r, QVector<double> &g, QVector<double> &b) {
                             sent.append({c, r, g, b});
                         });
    }
};

QWidget *canvas(CCurveWidget *w) { return w->curvePlot()->plot(); }

// The result is a whole pixel, so a point placed through it can miss (x, y) by a fraction of a
// unit. Compare with kPointerSlack, or read the real position back from the plot.
QPoint at(CCurveWidget *w, double x, double y) { return w->curvePlot()->toWidget(QPointF(x, y)); }

// Sends the sequence Qt produces for a real double click. Its first release counts as a bare one:
// on a fresh library editor it already sends the pending tables, before the double click arrives.
void doubleClick(CCurveWidget *w, double x, double y)
{
    const QPoint pos = at(w, x, y);
    TvTest::sendPointer(canvas(w), QEvent::MouseButtonPress, pos);
    TvTest::sendPointer(canvas(w), QEvent::MouseButtonRelease, pos);
    TvTest::sendPointer(canvas(w), QEvent::MouseButtonDblClick, pos);
    TvTest::sendPointer(canvas(w), QEvent::MouseButtonRelease, pos);
}

// Pass the position read back from the plot as from, not the one first asked for, so that the
// press lands on the point.
void dragPoint(CCurveWidget *w, QPointF from, QPointF to)
{
    TvTest::drag(canvas(w), at(w, from.x(), from.y()), at(w, to.x(), to.y()));
}

// One pixel is about 0.65 plot units at this size.
constexpr double kPointerSlack = 0.5;

} // namespace

class TestCCurvePlot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bareReleaseSendsStraightRgb();
    void doubleClickInserts_data();
    void doubleClickInserts();
    void doubleClickAtEdgeReachesLibraryClamped();
    void redDragSendsRedTable();
    void moveRules_data();
    void moveRules();
    void resetOnBlue();
    void failingLibrarySendsNothing_data();
    void failingLibrarySendsNothing();
    void tablesAreClamped();
    void buttons();
};

// QtTest skips the remaining test functions when this one fails, so an absent library shows up
// here once and not as a string of curve errors.
void TestCCurvePlot::initTestCase()
{
    AlgorithmLibrary::setFolder(TvTest::binDir());
    QVERIFY(AlgorithmLibrary::isAvailable());
}

// A fresh library editor starts with its changed flag set, so a click that edits nothing still
// sends the straight tables. The click at (128, 30) is far from the end points (0, 0) and (255,
// 255).
void TestCCurvePlot::bareReleaseSendsStraightRgb()
{
    const auto w = editor();
    TableRecorder rec(w.get());
    QVERIFY(w->curvePlot()->isChanged());
    TvTest::sendPointer(canvas(w.get()), QEvent::MouseButtonPress, at(w.get(), 128, 30));
    TvTest::sendPointer(canvas(w.get()), QEvent::MouseButtonRelease, at(w.get(), 128, 30));
    QCOMPARE(rec.sent.size(), 1);
    QCOMPARE(rec.sent[0].channel, 0);
    QCOMPARE(rec.sent[0].red, identity());
    QCOMPARE(rec.sent[0].green, identity());
    QCOMPARE(rec.sent[0].blue, identity());
    // The flag is cleared: a second bare release sends nothing.
    TvTest::sendPointer(canvas(w.get()), QEvent::MouseButtonRelease, at(w.get(), 128, 30));
    QCOMPARE(rec.sent.size(), 1);
}

// The points column is the total afterwards: 3 when the new point is accepted, 2 when just the end
// points remain. For example, x 254 is 1 away from the end point at 255 and is refused.
void TestCCurvePlot::doubleClickInserts_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("points");
    QTest::newRow("x 100 between the ends") << 100.0 << 3;
    QTest::newRow("within 2 of the first point") << 1.0 << 2;
    QTest::newRow("within 2 of the last point") << 254.0 << 2;
    QTest::newRow("left of the first point") << -0.6 << 2;
    QTest::newRow("right of the last point") << 255.6 << 2;
}

void TestCCurvePlot::doubleClickInserts()
{
    QFETCH(double, x);
    QFETCH(int, points);
    const auto w = editor();
    doubleClick(w.get(), x, 60);
    CCurvePlot *plot = w->curvePlot();
    QCOMPARE(plot->pointsX(0).size(), points);
    if (points == 3) {
        QVERIFY(std::fabs(plot->pointsX(0)[1] - x) < kPointerSlack);
        QVERIFY(std::fabs(plot->pointsY(0)[1] - 60) < kPointerSlack);
        // The library's curve passes through the new point.
        QCOMPARE(plot->table(0)[int(plot->pointsX(0)[1])], double(int(plot->pointsY(0)[1])));
    }
}

void TestCCurvePlot::doubleClickAtEdgeReachesLibraryClamped()
{
    const auto w = editor();
    TableRecorder rec(w.get());
    // Near the top edge: above 255, which the library takes truncated and clamps.
    const QPoint top = at(w.get(), 128, 256);
    // Sent without the leading press and release of doubleClick(), whose first release would add a
    // record of the straight tables and break the count of one below.
    TvTest::sendPointer(canvas(w.get()), QEvent::MouseButtonDblClick, top);
    TvTest::sendPointer(canvas(w.get()), QEvent::MouseButtonRelease, top);
    CCurvePlot *plot = w->curvePlot();
    QCOMPARE(plot->pointsX(0).size(), 3);
    // The point itself keeps its y above 255; the limit applies to the table made from it.
    QVERIFY(plot->pointsY(0)[1] > 255);
    QCOMPARE(rec.sent.size(), 1);
    QCOMPARE(rec.sent[0].red.size(), 256);
    QCOMPARE(rec.sent[0].red[128], 255.0);
    for (double v : rec.sent[0].red)
        QVERIFY(v >= 0 && v <= 255);
}

void TestCCurvePlot::redDragSendsRedTable()
{
    const auto w = editor();
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("pushButton_Red")),
                      Qt::LeftButton);
    QCOMPARE(w->curvePlot()->channel(), 1);
    // Inserted before the recorder exists, so the tables this sends are not counted with those of
    // the drag.
    doubleClick(w.get(), 128, 128);
    TableRecorder rec(w.get());
    const QPointF point(w->curvePlot()->pointsX(1)[1], w->curvePlot()->pointsY(1)[1]);
    dragPoint(w.get(), point, QPointF(128, 200));
    QCOMPARE(rec.sent.size(), 1);
    const Sent &s = rec.sent[0];
    QCOMPARE(s.channel, 1);
    // The tolerance of 1 covers the pixel error and the truncation together: a point dropped at
    // 199.8 may read 199.
    QVERIFY(std::fabs(s.red[128] - 200) <= 1);
    // The curve bends as a whole: lifting the middle to 200 also raises entry 64 above its
    // straight value.
    QVERIFY(s.red[64] > 64);
    QCOMPARE(s.green, identity());
    QCOMPARE(s.blue, identity());
    // The RGB curve is not touched.
    QCOMPARE(w->curvePlot()->table(0), identity());
    QCOMPARE(w->curvePlot()->pointsX(0).size(), 2);
}

void TestCCurvePlot::moveRules_data()
{
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<bool>("moves");
    // Points (0, 0), (100, 100), (150, 150), (255, 255); the one at 100 is dragged.
    QTest::newRow("free move") << QPointF(120, 40) << true;
    // 149 is 1 away from the neighbour at 150, so the whole move is refused, not shortened.
    QTest::newRow("within 2 of a neighbour") << QPointF(149, 150) << false;
    QTest::newRow("above 255") << QPointF(100, 255.8) << false;
    QTest::newRow("left of 0") << QPointF(-0.7, 100) << false;
    // Closeness to a neighbour blocks a move, but order does not: 200 is 50 past the neighbour at
    // 150. The list then runs 0, 200, 150, 255, so code reading it must not assume ascending x.
    QTest::newRow("jumps across a neighbour") << QPointF(200, 220) << true;
}

void TestCCurvePlot::moveRules()
{
    QFETCH(QPointF, to);
    QFETCH(bool, moves);
    const auto w = editor();
    doubleClick(w.get(), 100, 100);
    doubleClick(w.get(), 150, 150);
    CCurvePlot *plot = w->curvePlot();
    QCOMPARE(plot->pointsX(0).size(), 4);
    // The real position after pixel rounding. It aims the press, and it is what a refused move
    // must leave exactly unchanged.
    const QPointF from(plot->pointsX(0)[1], plot->pointsY(0)[1]);
    TvTest::sendPointer(canvas(w.get()), QEvent::MouseButtonPress, at(w.get(), from.x(), from.y()));
    QCOMPARE(plot->selectedPoint(), 1);
    TvTest::sendPointer(canvas(w.get()), QEvent::MouseMove, at(w.get(), to.x(), to.y()));
    const QPointF now(plot->pointsX(0)[1], plot->pointsY(0)[1]);
    if (moves) {
        QVERIFY(std::fabs(now.x() - to.x()) < kPointerSlack);
        QVERIFY(std::fabs(now.y() - to.y()) < kPointerSlack);
    } else {
        QCOMPARE(now, from);
    }
    // The point keeps its place in the list even past its neighbour.
    QCOMPARE(plot->pointsX(0).size(), 4);
    // The release ends the selection; -1 stands for no point.
    TvTest::sendPointer(canvas(w.get()), QEvent::MouseButtonRelease, at(w.get(), to.x(), to.y()));
    QCOMPARE(plot->selectedPoint(), -1);
    for (double v : plot->table(0))
        QVERIFY(v >= 0 && v <= 255);
}

void TestCCurvePlot::resetOnBlue()
{
    const auto w = editor();
    CCurvePlot *plot = w->curvePlot();
    // Edits two channels and leaves blue current, so the checks below show that the reset covers
    // all the channels while the signal names the current one.
    for (int channel : {0, 3}) {
        plot->setChannel(channel);
        doubleClick(w.get(), 90, 200);
    }
    QVERIFY(plot->table(3) != identity());
    QVERIFY(plot->table(0) != identity());
    TableRecorder rec(w.get());
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("pushButton_Reset")),
                      Qt::LeftButton);
    for (int c = 0; c < 4; ++c) {
        QCOMPARE(plot->table(c), identity());
        QCOMPARE(plot->pointsX(c), (QVector<double>{0, 255}));
    }
    QCOMPARE(rec.sent.size(), 1);
    QCOMPARE(rec.sent[0].channel, 3);
    QCOMPARE(rec.sent[0].red, identity());
    QCOMPARE(rec.sent[0].green, identity());
    QCOMPARE(rec.sent[0].blue, identity());
    // The reset has already sent its tables, so nothing is left pending for a later release.
    QVERIFY(!plot->isChanged());
}

void TestCCurvePlot::failingLibrarySendsNothing_data()
{
    QTest::addColumn<int>("result"); // of the fake; -100: no algorithm object at all
    QTest::addColumn<int>("length");
    QTest::newRow("result 0") << 0 << 256;
    QTest::newRow("result -1") << -1 << 256;
    // Reports success but delivers 200 points for 256 entries, so the curve must be turned down by
    // its length.
    QTest::newRow("short curve") << 1 << 200;
    QTest::newRow("no library") << -100 << 256;
}

void TestCCurvePlot::failingLibrarySendsNothing()
{
    QFETCH(int, result);
    QFETCH(int, length);
    std::unique_ptr<FakeAlgorithm> fake;
    // Watches the fake after its ownership has moved into the editor; valid while w lives, and
    // null in the row without an algorithm.
    FakeAlgorithm *raw = nullptr;
    if (result != -100) {
        fake = std::make_unique<FakeAlgorithm>();
        fake->result = result;
        fake->length = length;
        raw = fake.get();
    }
    const auto w = editor(std::move(fake), false);
    TableRecorder rec(w.get());
    CCurvePlot *plot = w->curvePlot();
    // Without a usable curve there is nothing to send, so the flag starts cleared, unlike in a
    // library editor.
    QVERIFY(!plot->isChanged());
    doubleClick(w.get(), 100, 180);
    QCOMPARE(plot->pointsX(0).size(), 3); // points still move
    dragPoint(w.get(), QPointF(plot->pointsX(0)[1], plot->pointsY(0)[1]), QPointF(120, 60));
    QVERIFY(std::fabs(plot->pointsX(0)[1] - 120) < kPointerSlack);
    plot->reset();
    QCOMPARE(rec.sent.size(), 0);
    // A failed request leaves the last good tables in place, here the straight ones from the
    // start.
    for (int c = 0; c < 4; ++c)
        QCOMPARE(plot->table(c), identity());
    // One failure does not stop the plot from asking again on later edits.
    if (raw)
        QVERIFY(raw->calls >= 4);
}

void TestCCurvePlot::tablesAreClamped()
{
    auto fake = std::make_unique<FakeAlgorithm>();
    fake->result = 1;
    fake->offset = 10; // y = x + 10 runs past 255
    const auto w = editor(std::move(fake), false);
    TableRecorder rec(w.get());
    // No press is needed: the tables made at construction are still pending, and the release sends
    // them.
    TvTest::sendPointer(canvas(w.get()), QEvent::MouseButtonRelease, at(w.get(), 10, 10));
    QCOMPARE(rec.sent.size(), 1);
    QCOMPARE(rec.sent[0].red.size(), 256);
    QCOMPARE(rec.sent[0].red[0], 10.0);
    // 250 + 10 = 260 is cut to 255, while entry 0 keeps the plain 0 + 10 = 10.
    QCOMPARE(rec.sent[0].red[250], 255.0);
    QCOMPARE(rec.sent[0].red[255], 255.0);
}

void TestCCurvePlot::buttons()
{
    const auto w = editor();
    const char *names[4] = {"pushButton_rgb", "pushButton_Red", "pushButton_Green",
                            "pushButton_Blue"};
    // The names are indexed by channel number. RGB, the starting channel, comes last so that each
    // click really changes the channel.
    for (int c : {2, 3, 1, 0}) {
        auto *button = w->findChild<QPushButton *>(QString::fromLatin1(names[c]));
        QCOMPARE(button->size(), QSize(20, 20));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(w->curvePlot()->channel(), c);
        QVERIFY(button->isChecked());
    }
    QCOMPARE(w->windowTitle(), QStringLiteral("Curve"));
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("pushButton_OK")), Qt::LeftButton);
    QCOMPARE(w->result(), int(QDialog::Accepted));
    // Accepting hides the dialog, so it is shown again before Cancel is clicked.
    w->show();
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("pushButton_Cancel")),
                      Qt::LeftButton);
    QCOMPARE(w->result(), int(QDialog::Rejected));
}

TV_TEST_MAIN(TestCCurvePlot)
#include "tst_ccurveplot.moc"
