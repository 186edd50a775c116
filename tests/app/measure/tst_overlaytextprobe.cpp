/*
 * Sends a layer of shapes through its text form and back. An auto line and a broken line are drawn
 * by mouse calls, painted and joined with an unpainted broken line into one JSON text. Where
 * python3 is found, a script checks that text first; then Qt parses it, two new shapes are
 * restored from it, and their state and rewritten text are compared with the originals.
 */
#include "testkit.h"

#include "autolineshape.h"
#include "brokenline.h"
#include "recordingpaintdevice.h"
#include "testoverlaymanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

using namespace ORVIK::MEASURE;
using namespace ORVIK::MEASURE::SHAPE;

namespace {


void paint(BaseShape *shape)
{
    // The device is declared before the painter so that it outlives it: locals are destroyed in
    // reverse order, and a QPainter must end before its device goes.
    TvTest::RecordingDevice device;
    QPainter painter(&device);
    shape->Paint(&painter, true, true);
}

} // namespace

class TstOverlayTextProbe : public QObject
{
    Q_OBJECT

private slots:
    void layerThroughTheText();
};

// The three shape texts go into the layer by a single arg call, so a percent sign inside one
// shape's text is not taken as the place marker of the next.
void TstOverlayTextProbe::layerThroughTheText()
{
    TestOverlayManager manager;
    ShapeProperty style = ShapeProperty::managerDefaults();
    style.lineColor = 0xffffffff;
    auto *autoLine = new AutoLineShape(QPoint(0, 0), &manager, true, Qt::NoModifier);
    autoLine->SetProperty(style);
    // Quotation mark and backslash both need escaping in JSON; left raw, they would spoil the
    // whole layer text, not just this shape.
    autoLine->SetDescribe(QStringLiteral("a\"b\\c"));
    autoLine->OnMouseRelease(QPoint(3, 4));
    paint(autoLine);

    style.lineColor = 0xffff0000;
    auto *broken = new BrokenLine(QPoint(0, 0), &manager, true);
    broken->SetProperty(style);
    // The points lie 5 and 6 pixels apart (3-4-5, then straight down from y 4 to y 10), 11 in
    // total. The double-click repeats the last position.
    for (const QPoint &p : {QPoint(0, 0), QPoint(3, 4), QPoint(3, 10)})
        broken->OnMouseRelease(p);
    broken->OnMouseDoubleClick(QPoint(3, 10));
    paint(broken);
    // Gets no mouse calls and no painting, so the layer also holds the text of a shape in its
    // initial state, which must still be valid JSON.
    auto *unpainted = new BrokenLine(QPoint(1, 1), &manager, true);

    // The layer object as the overlay's layer writer puts it together.
    const QString text = QStringLiteral("[{\"layer_id\":\"{0}\",\"layer_order\":\"1\",\"layer_name\":\"Layer 1\","
                                        "\"shapes\":[%1,%2,%3]}]")
                             .arg(autoLine->ToString(), broken->ToString(), unpainted->ToString());

    // Without python3 on the path this block is skipped and the test goes on with Qt's parser
    // alone.
    if (!QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty()) {
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral(TV_OVERLAY_TEXT_CHECK)});
        QVERIFY(python.waitForStarted(5000));
        python.write(text.toUtf8());
        // Signals end of input; a script that reads its input to the end would otherwise wait
        // until the 20 second limit below.
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished(20000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        QCOMPARE(python.readAllStandardOutput().trimmed(), QByteArray("ok"));
    }

    // Read back as the overlay reader does: built at (0, 0), then restored.
    const QJsonArray shapes =
        QJsonDocument::fromJson(text.toUtf8()).array().at(0).toObject().value("shapes").toArray();
    // Parsing failure gives an empty array, so this stops the test before shapes are restored from
    // empty objects.
    QCOMPARE(shapes.size(), 3);
    auto *autoBack = new AutoLineShape(QPoint(0, 0), &manager, true, Qt::NoModifier);
    autoBack->FromJson(shapes.at(0).toObject());
    auto *brokenBack = new BrokenLine(QPoint(0, 0), &manager, true);
    brokenBack->FromJson(shapes.at(1).toObject());
    QCOMPARE(autoBack->GetId(), autoLine->GetId());
    QCOMPARE(autoBack->GetDescribe(), autoLine->GetDescribe());
    QVERIFY(autoBack->IsLineComplete());
    // Whole point lists are compared, so restoring must replace whatever construction at (0, 0)
    // put in, not add to it.
    QCOMPARE(autoBack->GetAnchors(), autoLine->GetAnchors());
    QCOMPARE(brokenBack->GetAnchors(), broken->GetAnchors());
    QCOMPARE(brokenBack->GetProperty()->toOverlayMembers(), broken->GetProperty()->toOverlayMembers());
    // Painted again, each writes the same object (values included).
    paint(autoBack);
    paint(brokenBack);
    QCOMPARE(autoBack->ToString(), autoLine->ToString());
    QCOMPARE(brokenBack->ToString(), broken->ToString());
}

TV_TEST_MAIN(TstOverlayTextProbe)
#include "tst_overlaytextprobe.moc"
