#include "testkit.h"

#include "autolineshape.h"
#include "brokenline.h"
#include "measurelabel.h"
#include "measuresettingssource.h"
#include "recordingpaintdevice.h"
#include "testoverlaymanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace ORVIK::MEASURE;
using namespace ORVIK::MEASURE::SHAPE;

namespace {

class ConstraintSource : public MeasureSettingsSource
{
public:
    explicit ConstraintSource(int constraint) : m_constraint(constraint) {}
    int lineConstraint() const override { return m_constraint; }

private:
    int m_constraint;
};

class OpenAutoLine : public AutoLineShape
{
public:
    using AutoLineShape::AutoLineShape;
    using AutoLineShape::m_center;
    using AutoLineShape::m_labelPoint;
};

class OpenBrokenLine : public BrokenLine
{
public:
    using BrokenLine::BrokenLine;
    using BrokenLine::m_center;
    using BrokenLine::m_labelPoint;
    using BrokenLine::m_creating;
};

float paintedLength(BaseShape *shape)
{
    TvTest::RecordingDevice device;
    QPainter painter(&device);
    shape->Paint(&painter, true, true);
    return shape->GetValues().value(QStringLiteral("Length"), -1.0f);
}

OpenBrokenLine *finishedBrokenLine(TestOverlayManager *manager, const QList<QPoint> &vertices)
{
    auto *line = new OpenBrokenLine(vertices.first(), manager, true);
    for (const QPoint &p : vertices) {
        line->OnMouseMove(p);
        line->OnMouseRelease(p);
    }
    line->OnMouseDoubleClick(vertices.last());
    return line;
}

} // namespace

class TstOverlayShapes : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { MeasureSettingsSource::install(nullptr); }

    void autoLineLength_data();
    void autoLineLength();
    void autoLineLock_data();
    void autoLineLock();
    void ticksWhileNotComplete_data();
    void ticksWhileNotComplete();
    void autoLineText();
    void brokenLineLengthAndRow();
    void brokenLineFinish();
    void polylineArea_data();
    void polylineArea();
    void historyMove();
};

void TstOverlayShapes::autoLineLength_data()
{
    QTest::addColumn<QPoint>("end");
    QTest::addColumn<float>("length");
    QTest::addColumn<QPoint>("reference");
    QTest::newRow("3-4-5") << QPoint(3, 4) << 5.0f << QPoint(1, 2);
    QTest::newRow("root 2 truncated") << QPoint(1, 1) << 1.0f << QPoint(0, 0);
    QTest::newRow("negative midpoint truncates toward zero") << QPoint(-3, 0) << 3.0f << QPoint(-1, 0);
    QTest::newRow("far ends") << QPoint(2000000000, 0) << 2e9f << QPoint(1000000000, 0);
}

void TstOverlayShapes::autoLineLength()
{
    QFETCH(QPoint, end);
    QFETCH(float, length);
    QFETCH(QPoint, reference);
    TestOverlayManager manager(2.0);
    auto *line = new OpenAutoLine(QPoint(0, 0), &manager, true, Qt::NoModifier);
    QCOMPARE(line->GetType(), 4);
    line->OnMouseRelease(end);
    QVERIFY(line->IsLineComplete());
    QCOMPARE(line->GetAnchors(), (QList<QPoint>{QPoint(0, 0), end})); // the trace answers nothing
    QCOMPARE(line->m_center, reference);
    QCOMPARE(line->m_labelPoint, reference + QPoint(20, 0)); // ten view pixels at zoom 2
    QCOMPARE(paintedLength(line), length);
}

void TstOverlayShapes::autoLineLock_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QPoint>("expected"); // second end for the pointer at (30, 40)
    QTest::newRow("free") << 0 << int(Qt::NoModifier) << QPoint(30, 40);
    QTest::newRow("shift horizontal") << 0 << int(Qt::ShiftModifier) << QPoint(30, 10);
    QTest::newRow("control vertical") << 0 << int(Qt::ControlModifier) << QPoint(10, 40);
    QTest::newRow("shift and control free") << 0 << int(Qt::ShiftModifier | Qt::ControlModifier) << QPoint(30, 40);
    QTest::newRow("setting 2 wins over shift") << 2 << int(Qt::ShiftModifier) << QPoint(10, 40);
    QTest::newRow("setting 1") << 1 << int(Qt::NoModifier) << QPoint(30, 10);
    QTest::newRow("other setting reads keys") << 7 << int(Qt::ShiftModifier) << QPoint(30, 10);
}

void TstOverlayShapes::autoLineLock()
{
    QFETCH(int, setting);
    QFETCH(int, modifiers);
    QFETCH(QPoint, expected);
    MeasureSettingsSource::install(std::make_shared<ConstraintSource>(setting));
    TestOverlayManager manager;
    auto *line = new OpenAutoLine(QPoint(10, 10), &manager, true, Qt::KeyboardModifiers(modifiers));
    line->OnMouseMove(QPoint(30, 40));
    QCOMPARE(line->GetAnchors().at(1), expected);
    line->OnMousePress(QPoint(30, 40));
    QCOMPARE(line->GetAnchors().at(1), expected);
    QVERIFY(!line->IsLineComplete());
    // Pressing ends creation: later moves change nothing.
    line->OnMouseMove(QPoint(90, 90));
    QCOMPARE(line->GetAnchors().at(1), expected);
}

void TstOverlayShapes::ticksWhileNotComplete_data()
{
    QTest::addColumn<QPoint>("end");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("lines");
    QTest::newRow("drawing") << QPoint(100, 0) << false << 3;
    QTest::newRow("coincident ends") << QPoint(0, 0) << false << 1;
    QTest::newRow("complete") << QPoint(100, 0) << true << 1;
}

void TstOverlayShapes::ticksWhileNotComplete()
{
    QFETCH(QPoint, end);
    QFETCH(bool, complete);
    QFETCH(int, lines);
    TestOverlayManager manager;
    auto *line = new OpenAutoLine(QPoint(0, 0), &manager, true, Qt::NoModifier);
    line->SetSelected(false);
    if (complete)
        line->OnMouseRelease(end);
    else
        line->OnMouseMove(end);
    TvTest::RecordingDevice device;
    {
        QPainter painter(&device);
        line->Paint(&painter, true, false);
    }
    QCOMPARE(device.engine.lines.size(), lines);
    if (lines == 3) {
        // 40 view pixels across each end.
        QCOMPARE(device.engine.lines.at(1), QLineF(0, 20, 0, -20));
        QCOMPARE(device.engine.lines.at(2), QLineF(100, 20, 100, -20));
    }
}

void TstOverlayShapes::autoLineText()
{
    TestOverlayManager manager;
    auto *line = new OpenAutoLine(QPoint(0, 0), &manager, true, Qt::NoModifier);
    line->OnMouseRelease(QPoint(3, 4));
    const QString text = line->ToString();
    QVERIFY2(text.startsWith(QLatin1String("{\"type\":4,\"line_complete\":true,\"discribe\":")), qPrintable(text));
    auto *back = new OpenAutoLine(QPoint(0, 0), &manager, true, Qt::NoModifier);
    back->FromJson(QJsonDocument::fromJson(text.toUtf8()).object());
    QVERIFY(back->IsLineComplete());
    QCOMPARE(back->GetAnchors(), line->GetAnchors());
    QCOMPARE(back->ToString(), text);

    auto *broken = new BrokenLine(QPoint(0, 0), &manager, true);
    QVERIFY(broken->ToString().startsWith(QLatin1String("{\"type\":18,\"discribe\":")));
    // Read without anchors: nothing of its own is drawn and nothing measured.
    auto *empty = new OpenAutoLine(QPoint(0, 0), &manager, true, Qt::NoModifier);
    empty->FromJson(QJsonDocument::fromJson(R"({"type":4,"visible":true})").object());
    QCOMPARE(paintedLength(empty), -1.0f);
}

void TstOverlayShapes::brokenLineLengthAndRow()
{
    TestOverlayManager manager;
    auto *line = finishedBrokenLine(&manager, {QPoint(0, 0), QPoint(3, 4), QPoint(3, 10)});
    QCOMPARE(line->GetAnchors().size(), 3);
    QCOMPARE(line->GetMeasureRow(), QStringLiteral("Brokenline,,,,,,11.00,,"));
    QCOMPARE(paintedLength(line), 11.0f);
    auto *single = finishedBrokenLine(&manager, {QPoint(4, 4)});
    QCOMPARE(single->GetMeasureRow(), QStringLiteral("Brokenline,,,,,,0.00,,"));
    QCOMPARE(paintedLength(single), -1.0f);
}

void TstOverlayShapes::brokenLineFinish()
{
    TestOverlayManager manager;
    auto *line = finishedBrokenLine(&manager, {QPoint(0, 0), QPoint(10, 0), QPoint(10, 10)});
    QVERIFY(!line->m_creating);
    QCOMPARE(line->m_center, QPoint(5, 5));
    QCOMPARE(line->m_labelPoint, QPoint(10, 5));
    // A finish without vertices changes nothing.
    auto *empty = new OpenBrokenLine(QPoint(7, 7), &manager, true);
    empty->OnMouseDoubleClick(QPoint(7, 7));
    QVERIFY(empty->m_creating);
    QCOMPARE(empty->m_center, QPoint(7, 7));
}

void TstOverlayShapes::polylineArea_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("inside");
    QTest::newRow("inside") << QPoint(2, 2) << true;
    QTest::newRow("beyond the hypotenuse") << QPoint(8, 8) << false;
    QTest::newRow("outside left") << QPoint(-1, 2) << false;
    QTest::newRow("far away") << QPoint(2000000000, -2000000000) << false;
}

void TstOverlayShapes::polylineArea()
{
    QFETCH(QPoint, point);
    QFETCH(bool, inside);
    TestOverlayManager manager;
    auto *line = finishedBrokenLine(&manager, {QPoint(0, 0), QPoint(10, 0), QPoint(0, 10)});
    QCOMPARE(line->InRange(point), inside);
    auto *drawing = new OpenBrokenLine(QPoint(0, 0), &manager, true);
    QVERIFY(drawing->InRange(point)); // while creating, everywhere
}

void TstOverlayShapes::historyMove()
{
    TestOverlayManager manager;
    auto *broken = finishedBrokenLine(&manager, {QPoint(0, 0), QPoint(10, 0), QPoint(10, 10)});
    broken->Move(5, -5, true);
    QCOMPARE(broken->GetAnchors(), (QList<QPoint>{QPoint(5, -5), QPoint(15, -5), QPoint(15, 5)}));
    QCOMPARE(broken->m_labelPoint, QPoint(15, 0));
    QCOMPARE(manager.history.size(), 1);

    auto *line = new OpenAutoLine(QPoint(0, 0), &manager, true, Qt::NoModifier);
    line->OnMouseRelease(QPoint(3, 4));
    line->Move(5, -5, true);
    QCOMPARE(line->GetAnchors(), (QList<QPoint>{QPoint(0, 0), QPoint(3, 4)}));
    QCOMPARE(manager.history.size(), 1);
}

TV_TEST_MAIN(TstOverlayShapes)
#include "tst_overlayshapes.moc"
