/*
 * Sends mouse and key events to a PictureViewer and checks the text, arrow text and delete tools,
 * then saves and loads what they made. The tools come from the AnnotationToolManager singleton and
 * act on whichever annotation manager is current, so each Tab makes its own current before it
 * picks a tool, and cleanup clears it. Events go straight to the viewport of a tab shown one to
 * one, which lets the tests use the same numbers for mouse positions and scene coordinates. Dialog
 * answers are queued before the event that opens the dialog. Many checks render first, because the
 * items take their font and text box from the zoom they are painted at.
 */
#include "testkit.h"

#include "annotation.h"
#include "annotationlist.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "arrowtextannotation.h"
#include "deleteannotationtool.h"
#include "kxdataviewer.h"
#include "pictureviewer.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"
#include "textannotation.h"
#include "viewermouse.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::DialogRequest;
using ORVIK::UI::PictureViewer;
using ViewerMouse::showOneToOne;

Q_DECLARE_METATYPE(QPoint)

namespace {

// Builds the event as Qt would deliver it: a move names no button, a press counts its own button
// as held, and a release no longer does. A drag must pass the held button with its moves.
// sendEvent returns after the handlers have run, so the result can be checked at once.
void send(PictureViewer &tab, QEvent::Type type, QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
          Qt::MouseButtons held = Qt::NoButton)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ? Qt::LeftButton : held;
    QMouseEvent event(type, QPointF(pos), button, buttons, modifiers);
    QApplication::sendEvent(tab.view()->viewport(), &event);
}

// Press and release where the cursor is, without a move.
void press(PictureViewer &tab, QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    send(tab, QEvent::MouseButtonPress, pos, modifiers);
    send(tab, QEvent::MouseButtonRelease, pos, modifiers);
}

// The move comes first, as with a real mouse. That move also counts as the movement between two
// presses, which is why tests about its absence use press() instead.
void click(PictureViewer &tab, QPoint pos)
{
    send(tab, QEvent::MouseMove, pos);
    press(tab, pos);
}

// The scene drawn at the given zoom onto black; the items take the zoom
// from the painter.
QImage render(PictureViewer &tab, double zoom = 1)
{
    // At zoom 2 the 640 x 480 scene is drawn into 1280 x 960 pixels, so the painter carries a
    // scale of 2.
    QImage image(int(640 * zoom), int(480 * zoom), QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    tab.view()->scene()->render(&painter, QRectF(image.rect()), QRectF(0, 0, 640, 480));
    return image;
}

// A tab showing its scene one to one, active, with its manager current.
struct Tab
{
    // The order matters: the tab is shown and active before any key is sent, and its manager is
    // current before the tool is chosen. The default of -1 chooses no tool.
    explicit Tab(int tool = -1)
    {
        showOneToOne(tab);
        tab.activateWindow();
        if (!QTest::qWaitForWindowActive(&tab))
            qWarning("the tab did not become active");
        AnnotationToolManager::instance().setAnnotationManager(tab.annotationManager());
        if (tool >= 0)
            tab.setAnnotationTool(tool);
    }
    AnnotationManger *manager() const { return tab.annotationManager(); }
    // Gives null both for an index past the end and for an item of another class, so one QVERIFY
    // covers both. The index must not be negative.
    template <typename Item>
    Item *item(int index) const
    {
        const QList<QtAnnotation *> items = manager()->getItems();
        return index < items.size() ? qobject_cast<Item *>(items[index]) : nullptr;
    }
    // Adds an annotation directly, without tool, mouse or dialog. A null variant, the default, is
    // left unset, while an empty but non-null string is set.
    QtAnnotation *add(int type, const std::vector<QPointF> &points, const QString &variant = QString())
    {
        auto annotation = std::make_shared<Annotation>();
        annotation->setType(type);
        annotation->setCoordinates(points);
        if (!variant.isNull())
            annotation->setVariant(variant);
        return manager()->addAnnotation(annotation);
    }
    PictureViewer tab;
};

// A missing item gives an empty list, so a comparison fails with a message instead of crashing.
std::vector<QPointF> coordinates(const QtAnnotation *item)
{
    return item && item->getAnnotation() ? item->getAnnotation()->getCoordinates() : std::vector<QPointF>();
}

// Reads a saved file with a separate program, so an error shared by the project's own saving and
// loading cannot hide. With -r a string is printed without quotes or escapes. A missing or slow jq
// returns a text that then appears in the failed comparison.
QString jq(const QString &filter, const QString &path)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("jq"));
    if (program.isEmpty())
        return QStringLiteral("(jq missing)");
    QProcess process;
    process.start(program, {QStringLiteral("-r"), filter, path});
    if (!process.waitForFinished(30000))
        return QStringLiteral("(jq timed out)");
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

class TestViewerTextAnnotations : public QObject
{
    Q_OBJECT

private slots:
    // The settings are shared by the whole process, so a value changed in one test would otherwise
    // reach the next.
    void init()
    {
        resetAnnotationSettings();
        auto settings = SettingsManager::instance();
        settings->length_unit = 0;
        settings->scale = 1.0f;
        settings->adjustments_active = false;
        settings->histogram_visible = false;
        settings->keep_measure = true;
    }
    // Runs after a failed test too. The test's local Tab is destroyed by then, and the singleton
    // should not go on naming its manager.
    void cleanup() { AnnotationToolManager::instance().setAnnotationManager(nullptr); }

    void toolsOfTheRegistry_data();
    void toolsOfTheRegistry();
    void textInADraggedBox_data();
    void textInADraggedBox();
    void textNotCommitted_data();
    void textNotCommitted();
    void doubleClickEditsOnlyText();
    void textFontFollowsTheZoom();
    void textBoundsFollowTheText();
    void arrowDrawnAndTyped();
    void arrowHitsAndBox();
    void arrowWithoutMove();
    void deleteByBandAndClick();
    void deleteAfterFirstTabClosed();
    void typedTextsSavedAndLoaded();
    void loadedTextStaysPlain();
};

void TestViewerTextAnnotations::toolsOfTheRegistry_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tip");
    // These numbers are the annotation types as well as the keys of the tools; the tests below use
    // 13, 39 and 40 directly.
    QTest::newRow("text") << 13 << "textannotation" << "TextAnnotation" << "Text";
    QTest::newRow("arrow") << 39 << "arrowtextannotation" << "ArrowTextAnnotation" << "ArrowText";
    QTest::newRow("delete") << 40 << "deleteannotation" << "DeleteAnnotation" << "Delete";
}

void TestViewerTextAnnotations::toolsOfTheRegistry()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, tip);
    const std::shared_ptr<AnnotationTool> tool = AnnotationToolManager::instance().tool(type);
    QVERIFY(tool);
    // Each type is cast to its own tool class. A new row needs its own branch here, since every
    // type other than 13 and 39 is taken for the delete tool.
    const bool ofItsClass = type == 13 ? bool(dynamic_cast<TextAnnotationTool *>(tool.get()))
                            : type == 39 ? bool(dynamic_cast<ArrowCommitTool *>(tool.get()))
                                         : bool(dynamic_cast<DeleteAnnotationTool *>(tool.get()));
    QVERIFY(ofItsClass);
    QCOMPARE(tool->name(), name);
    QAction *action = tool->getToolAction();
    QVERIFY(action);
    // A second call must return the same action, not build another one.
    QCOMPARE(tool->getToolAction(), action);
    QCOMPARE(action->text(), text);
    QCOMPARE(action->toolTip(), tip);
    QCOMPARE(action->objectName(), name);
}

void TestViewerTextAnnotations::textInADraggedBox_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::newRow("down right") << QPoint(10, 10) << QPoint(110, 60);
    // Drawn from the opposite corner, the box must still be stored as (10, 10), (110, 60), the
    // same as in the first row.
    QTest::newRow("up left") << QPoint(110, 60) << QPoint(10, 10);
}

void TestViewerTextAnnotations::textInADraggedBox()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    Tab t(13);
    TvTest::ScriptedDialogs dialogs;
    // The dialog opens inside the second click below, so its answer has to be waiting already. The
    // blank line in it checks that empty lines are kept.
    dialogs.answerText(QStringLiteral("a\n\nb"));
    click(t.tab, from);
    // The box is drawn with two separate clicks and moves between them, not with the button held
    // down. The middle here is (60, 35) in both rows.
    send(t.tab, QEvent::MouseMove, (from + to) / 2);
    click(t.tab, to);
    TV_VERIFY_DIALOGS(dialogs);
    const DialogRequest request = dialogs.shown().first();
    QCOMPARE(request.kind, DialogRequest::MultiLineText);
    QCOMPARE(request.title, QStringLiteral("Input Dialog"));
    QCOMPARE(request.text, QStringLiteral("Please input your commit"));
    QVERIFY(request.value.isEmpty());
    QCOMPARE(request.flags, Qt::Dialog | Qt::WindowCloseButtonHint);

    QCOMPARE(t.manager()->getItems().size(), 1);
    auto *item = t.item<TextQtAnnotation>(0);
    QVERIFY(item);
    QCOMPARE(item->getAnnotation()->name(), QStringLiteral("Annotation 1"));
    QCOMPARE(item->getAnnotation()->typeString(), QStringLiteral("Text"));
    QCOMPARE(coordinates(item), (std::vector<QPointF>{QPointF(10, 10), QPointF(110, 60)}));
    QCOMPARE(item->text(), QStringLiteral("a\n\nb"));
    QCOMPARE(item->getAnnotation()->variant().toString(), QStringLiteral("a\n\nb"));
    // The box preview is gone.
    for (QGraphicsItem *aid : t.tab.view()->scene()->items())
        QVERIFY(!(dynamic_cast<QGraphicsRectItem *>(aid) && aid->zValue() > 1e30));

    // Painting measures the text, so the box is read only afterwards.
    render(t.tab);
    const QFontMetrics metrics(item->textFont());
    // Every line gets the height of the tallest one plus 5, the empty line included. With a
    // tallest line of 12 the three lines would make 3 * 17 = 51.
    int h = 0;
    for (const QString &line : {QStringLiteral("a"), QString(), QStringLiteral("b")})
        h = std::max(h, metrics.boundingRect(line).height());
    QVERIFY(h > 0);
    QCOMPARE(item->textBox().height(), 3.0 * (5 + h));
    QCOMPARE(item->mapToScene(item->textBox().topLeft()), QPointF(10, 10));
}

void TestViewerTextAnnotations::textNotCommitted_data()
{
    QTest::addColumn<bool>("moved");
    QTest::addColumn<bool>("escape");
    QTest::newRow("dialog cancelled") << true << false;
    QTest::newRow("no move between the presses") << false << false;
    QTest::newRow("escape while dragging") << true << true;
}

void TestViewerTextAnnotations::textNotCommitted()
{
    QFETCH(bool, moved);
    QFETCH(bool, escape);
    Tab t(13);
    TvTest::ScriptedDialogs dialogs;
    // Only the first row gets as far as the dialog, so only that row queues an answer.
    if (moved && !escape)
        dialogs.answerCancel();
    press(t.tab, {10, 10});
    if (moved)
        send(t.tab, QEvent::MouseMove, {60, 40});
    if (escape)
        QTest::keyClick(t.tab.view(), Qt::Key_Escape);
    // Sent without a move, so that the second row really has none between its two presses.
    press(t.tab, {110, 60});
    // The press after the first Escape can begin a new box, so a second Escape ends that one
    // before the state is checked.
    if (escape)
        QTest::keyClick(t.tab.view(), Qt::Key_Escape);
    TV_VERIFY_DIALOGS(dialogs);
    QCOMPARE(dialogs.shown().size(), moved && !escape ? 1 : 0);
    // The preview is told from other rectangles by its very high z value.
    for (QGraphicsItem *aid : t.tab.view()->scene()->items())
        QVERIFY(!(dynamic_cast<QGraphicsRectItem *>(aid) && aid->zValue() > 1e30));
    QVERIFY(t.manager()->getItems().isEmpty());
    // Besides the item list, the manager, the tool and the annotation list must all be back at
    // rest, or the next press would continue an abandoned box.
    QVERIFY(!t.manager()->generatingAnnotation());
    QVERIFY(!AnnotationToolManager::instance().tool(13)->isDrawing());
    QVERIFY(t.manager()->annotationList()->annotations().empty());
}

void TestViewerTextAnnotations::doubleClickEditsOnlyText()
{
    Tab t(13);
    QtAnnotation *text = t.add(13, {QPointF(100, 100), QPointF(200, 150)}, QStringLiteral("old"));
    QtAnnotation *line = t.add(3, {QPointF(300, 300), QPointF(400, 300)});
    // Adding the two items may itself count as a change. Cleared here, the flag checked at the end
    // can only come from the edit.
    t.manager()->annotationList()->clearModified();

    TvTest::ScriptedDialogs dialogs;
    t.manager()->selectTreeItem(line);
    QCOMPARE(t.manager()->currentItem(), line);
    // The double click lands on the line, which is the current item and has no text to edit, so no
    // dialog may open.
    send(t.tab, QEvent::MouseButtonDblClick, {350, 300});
    QVERIFY(dialogs.shown().isEmpty());

    t.manager()->clearSelection();
    t.manager()->selectTreeItem(text);
    QCOMPARE(t.manager()->currentItem(), text);
    dialogs.answerText(QStringLiteral("new <b>text</b>"));
    // This point is far outside the text's box of (100, 100) to (200, 150): the edit goes to the
    // current item, not to what lies under the cursor.
    send(t.tab, QEvent::MouseButtonDblClick, {500, 400});
    TV_VERIFY_DIALOGS(dialogs);
    // The dialog starts with the present text, so accepting it unchanged loses nothing.
    QCOMPARE(dialogs.shown().last().value, QStringLiteral("old"));
    QCOMPARE(qobject_cast<TextQtAnnotation *>(text)->text(), QStringLiteral("new <b>text</b>"));
    QCOMPARE(text->getAnnotation()->variant().toString(), QStringLiteral("new <b>text</b>"));
    // Clear and Load now ask before dropping the edit.
    QVERIFY(t.manager()->annotationList()->isModified());
}

void TestViewerTextAnnotations::textFontFollowsTheZoom()
{
    Tab t(13);
    auto *item = qobject_cast<TextQtAnnotation *>(t.add(13, {QPointF(100, 100), QPointF(200, 150)}, "zoomed"));
    QVERIFY(item);
    const qreal style = annotationSettings().labelFont.pointSizeF();
    render(t.tab, 2);
    // The painter doubles everything at zoom 2, so half the point size looks the same on the
    // screen: a style of 12 would be set as 6.
    QCOMPARE(item->textFont().pointSizeF(), style / 2);
    // Kept as a copy, since the next render measures the box again. The ratio is checked against
    // 1.5 and not 2, because font measures do not scale exactly.
    const QRectF atTwo = item->textBox();
    render(t.tab, 1);
    QCOMPARE(item->textFont().pointSizeF(), style);
    // On the screen the box keeps its size: twice as large in the scene.
    QVERIFY(item->textBox().width() > 1.5 * atTwo.width());
}

void TestViewerTextAnnotations::textBoundsFollowTheText()
{
    Tab t(13);
    auto *item = qobject_cast<TextQtAnnotation *>(t.add(13, {QPointF(100, 100), QPointF(110, 105)}, "a"));
    QVERIFY(item);
    render(t.tab);
    QGraphicsScene *scene = t.tab.view()->scene();
    // Three text lines and 20 more below the top: outside the box of the single line "a", but
    // inside that of the six lines set below.
    const QPointF below(105, 100 + 3 * item->textBox().height() + 20);
    QVERIFY(!scene->items(below).contains(item));
    // The scene's index learns of the larger box at once.
    item->setText(QStringLiteral("a\nb\nc\nd\ne\nf"));
    QVERIFY(scene->items(below).contains(item));
    QVERIFY(item->contains(item->mapFromScene(below)));

    // Other than two points: nothing drawn, no hit.
    auto *one = qobject_cast<TextQtAnnotation *>(t.add(13, {QPointF(300, 300)}, "one"));
    QVERIFY(one);
    render(t.tab);
    QVERIFY(one->boundingRect().isEmpty());
    QVERIFY(!one->contains(QPointF(0, 0)));
}

void TestViewerTextAnnotations::arrowDrawnAndTyped()
{
    Tab t(39);
    click(t.tab, {100, 100});
    // With Shift the arrow snaps to an axis. The move is 80 across and 30 down, so it becomes
    // horizontal and the end is (180, 100), not (180, 130).
    send(t.tab, QEvent::MouseMove, {180, 130}, Qt::ShiftModifier);
    auto *drawing = qobject_cast<TextArrowQtAnnotation *>(t.manager()->generatingAnnotation());
    QVERIFY(drawing);
    QCOMPARE(coordinates(drawing), (std::vector<QPointF>{QPointF(100, 100), QPointF(180, 100)}));
    // Index 1 is the head, the point that follows the mouse while the arrow is drawn.
    QCOMPARE(drawing->activeHandle(), 1);
    send(t.tab, QEvent::MouseMove, {200, 130}, Qt::ShiftModifier);
    // Shift is held for the press as well; the press sets the end point itself and must snap like
    // the moves before it.
    press(t.tab, {200, 130}, Qt::ShiftModifier);

    auto *arrow = t.item<TextArrowQtAnnotation>(0);
    QVERIFY(arrow);
    QCOMPARE(arrow->getAnnotation()->typeString(), QStringLiteral("ARROWText"));
    QCOMPARE(coordinates(arrow), (std::vector<QPointF>{QPointF(100, 100), QPointF(200, 100)}));
    QGraphicsTextItem *box = arrow->textBox();
    QVERIFY(box);
    QCOMPARE(box->parentItem(), arrow);
    // The text wraps at the arrow's length, here from 100 to 200.
    QCOMPARE(box->textWidth(), 100.0);
    QCOMPARE(box->textInteractionFlags(), Qt::TextEditorInteraction);
    // The box takes the focus as soon as the arrow is finished, so typing needs no further click.
    QVERIFY(box->hasFocus());

    QTest::keyClicks(t.tab.view(), QStringLiteral("xy"));
    QTest::keyClick(t.tab.view(), Qt::Key_Left);
    // The cursor stands between x and y, so Delete removes the y. The item count checked next
    // shows that the key went to the text and did not delete the annotation.
    QTest::keyClick(t.tab.view(), Qt::Key_Delete);
    QCOMPARE(t.manager()->getItems().size(), 1);
    QCOMPARE(box->toPlainText(), QStringLiteral("x"));
    QCOMPARE(arrow->getAnnotation()->variant().toString(), QStringLiteral("x"));
    QVERIFY(t.manager()->annotationList()->isModified());

    // Deselected, the box gives up the focus and Delete is the tool's again.
    t.manager()->clearSelection();
    render(t.tab);
    QVERIFY(!box->hasFocus());
    // Selecting the arrow again does not give the focus back to its box, so this Delete removes
    // the whole annotation.
    t.manager()->selectTreeItem(arrow);
    QTest::keyClick(t.tab.view(), Qt::Key_Delete);
    QVERIFY(t.manager()->getItems().isEmpty());
}

void TestViewerTextAnnotations::arrowHitsAndBox()
{
    Tab t(39);
    auto *right = qobject_cast<TextArrowQtAnnotation *>(t.add(39, {QPointF(100, 100), QPointF(200, 100)}));
    auto *left = qobject_cast<TextArrowQtAnnotation *>(t.add(39, {QPointF(400, 300), QPointF(300, 300)}));
    QVERIFY(right && left);
    render(t.tab);
    QCOMPARE(right->textBox()->rotation(), 0.0);
    // The box starts at the tail and turns with the arrow. For an arrow pointing left that puts
    // the text above the line and upside down, running from x = 400 towards 300.
    QCOMPARE(left->textBox()->rotation(), 180.0);
    QCOMPARE(left->textBox()->pos(), left->mapFromScene(QPointF(400, 300)));
    // A paint that changes nothing leaves the scene as it is: the box's
    // setters do not schedule paint after paint.
    QCoreApplication::processEvents();
    // The scene emits changed() from the event loop, not at once. The events before the spy clear
    // what earlier paints left, and those after the render deliver whatever it caused.
    QSignalSpy changed(t.tab.view()->scene(), &QGraphicsScene::changed);
    render(t.tab);
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 0);

    const qreal style = annotationSettings().labelFont.pointSizeF();
    render(t.tab, 2);
    QCOMPARE(right->textBox()->font().pointSizeF(), style / 2);
    render(t.tab, 1);
    QCOMPARE(right->textBox()->font().pointSizeF(), style);

    // The distance is measured to the segment between the two points, not to the endless line
    // through them: (220, 100) lies on that line and still misses. Distances of 3, 5 and 8 hit; 11
    // and 20 do not.
    const struct
    {
        QPointF at;
        bool hit;
    } cases[] = {
        {{150, 105}, true},  // 5 beside the middle
        {{150, 95}, true},
        {{150, 111}, false}, // beyond T
        {{203, 100}, true},  // within the slack beyond the head
        {{220, 100}, false}, // 20 beyond the head: measured to the head
        {{100, 108}, true},  // near the tail
    };
    // contains() takes item coordinates, so each scene point is mapped first. The message names
    // the point that failed.
    for (const auto &c : cases)
        QVERIFY2(right->contains(right->mapFromScene(c.at)) == c.hit,
                 qPrintable(QStringLiteral("%1,%2").arg(c.at.x()).arg(c.at.y())));

    // Where the left arrow's box lies (turned, above the line): black, then
    // white at half alpha once the arrow is selected with the box empty.
    const QPoint inBox(350, 292);
    // The point is 8 above the line, inside the turned box but clear of the arrow's own stroke, so
    // any brightness there comes from the box's background.
    QCOMPARE(qGray(render(t.tab).pixel(inBox)), 0);
    t.manager()->selectTreeItem(left);
    const int gray = qGray(render(t.tab).pixel(inBox));
    // White at half alpha over black gives about 127; the limits leave room for rounding.
    QVERIFY2(gray > 120 && gray < 136, qPrintable(QString::number(gray)));

    // Other than two points: no bounds, no hit.
    auto *one = qobject_cast<TextArrowQtAnnotation *>(t.add(39, {QPointF(500, 100)}));
    QVERIFY(one);
    render(t.tab);
    QVERIFY(one->boundingRect().isEmpty());
    QVERIFY(!one->contains(QPointF(0, 0)));
    // The text box is created only for an arrow with both points, so callers must expect null.
    QVERIFY(!one->textBox());
}

void TestViewerTextAnnotations::arrowWithoutMove()
{
    Tab t(39);
    press(t.tab, {100, 100});
    // A press on the tail itself is ignored.
    press(t.tab, {100, 100});
    QVERIFY(t.manager()->getItems().isEmpty());
    // The ignored press neither finished nor dropped the arrow: it is still being drawn, and the
    // next press elsewhere ends it.
    QVERIFY(t.manager()->generatingAnnotation());
    // The end point comes from the press itself, without any move before it. The text tool differs
    // here: without a move it commits nothing.
    press(t.tab, {150, 150});
    auto *arrow = t.item<TextArrowQtAnnotation>(0);
    QVERIFY(arrow);
    QCOMPARE(coordinates(arrow), (std::vector<QPointF>{QPointF(100, 100), QPointF(150, 150)}));
    QVERIFY(arrow->textBox());

    // A zero-length arrow measures hits to its point.
    auto *dot = qobject_cast<TextArrowQtAnnotation *>(t.add(39, {QPointF(300, 300), QPointF(300, 300)}));
    // With both points the same there is no direction to divide by, so the distance is taken to
    // the point: 5 hits, 12 misses.
    QVERIFY(dot);
    render(t.tab);
    QVERIFY(dot->contains(dot->mapFromScene(QPointF(305, 300))));
    QVERIFY(!dot->contains(dot->mapFromScene(QPointF(312, 300))));
}

void TestViewerTextAnnotations::deleteByBandAndClick()
{
    Tab t(40);
    // a and b lie side by side at y = 100 and c far below them, so a band can take in one, two or
    // none of them.
    QtAnnotation *a = t.add(3, {QPointF(100, 100), QPointF(150, 100)});
    QtAnnotation *b = t.add(3, {QPointF(200, 100), QPointF(250, 100)});
    QtAnnotation *c = t.add(3, {QPointF(400, 300), QPointF(450, 300)});
    render(t.tab);
    auto tool = std::dynamic_pointer_cast<DeleteAnnotationTool>(AnnotationToolManager::instance().tool(40));
    QVERIFY(tool);

    // Over a and b, then back over a alone: both go.
    send(t.tab, QEvent::MouseButtonPress, {50, 50});
    send(t.tab, QEvent::MouseMove, {300, 200}, Qt::NoModifier, Qt::LeftButton);
    QVERIFY(tool->band() && tool->band()->isVisible());
    QCOMPARE(tool->band()->brush().color(), QColor(0, 0, 255, 120));
    // The band now ends at x = 180 and b starts at 200, so b is outside when the button is
    // released. It goes all the same, because the tool remembers what the band covered during the
    // drag.
    send(t.tab, QEvent::MouseMove, {180, 200}, Qt::NoModifier, Qt::LeftButton);
    // An expected message must be announced before the event that logs it, and the test fails if
    // it never comes. The size of 2 counts a and b.
    QTest::ignoreMessage(QtDebugMsg, "mouseReleaseEvent");
    QTest::ignoreMessage(QtDebugMsg, "size: 2");
    send(t.tab, QEvent::MouseButtonRelease, {180, 200});
    // From here on a and b are no longer in the manager, so their pointers must not be used.
    QCOMPARE(t.manager()->getItems(), QList<QtAnnotation *>{c});
    QVERIFY(!tool->band()->isVisible());
    Q_UNUSED(a)
    Q_UNUSED(b)

    // A band over part of c leaves it.
    send(t.tab, QEvent::MouseButtonPress, {380, 250});
    // The band spans x = 380 to 430 while c runs from 400 to 450: an annotation has to lie wholly
    // inside to be taken.
    send(t.tab, QEvent::MouseMove, {430, 350}, Qt::NoModifier, Qt::LeftButton);
    send(t.tab, QEvent::MouseButtonRelease, {430, 350});
    QCOMPARE(t.manager()->getItems().size(), 1);

    // A click on empty image removes nothing, even what was selected.
    t.manager()->selectTreeItem(c);
    press(t.tab, {600, 450});
    QCOMPARE(t.manager()->getItems().size(), 1);

    // A click on two annotations in one place removes the topmost.
    QtAnnotation *under = t.add(3, {QPointF(100, 200), QPointF(200, 200)});
    // Added last with the same points, this one lies on top. The list checked below keeps the
    // other, so a click removes one annotation and not the whole stack.
    QtAnnotation *top = t.add(3, {QPointF(100, 200), QPointF(200, 200)});
    render(t.tab);
    QTest::ignoreMessage(QtDebugMsg, "DeleteAnnotationTool press");
    press(t.tab, {150, 200});
    QCOMPARE(t.manager()->getItems(), (QList<QtAnnotation *>{c, under}));
    Q_UNUSED(top)
}

void TestViewerTextAnnotations::deleteAfterFirstTabClosed()
{
    // Held by pointer so that the tab can be closed in the middle of the test while the tool,
    // which belongs to the singleton, lives on.
    auto first = std::make_unique<Tab>(40);
    first->add(3, {QPointF(100, 100), QPointF(150, 100)});
    send(first->tab, QEvent::MouseButtonPress, {50, 50});
    // A short drag over empty image is enough to make the tool create its band in the first tab's
    // scene.
    send(first->tab, QEvent::MouseMove, {60, 60}, Qt::NoModifier, Qt::LeftButton);
    send(first->tab, QEvent::MouseButtonRelease, {60, 60});
    auto tool = std::dynamic_pointer_cast<DeleteAnnotationTool>(AnnotationToolManager::instance().tool(40));
    QVERIFY(tool && tool->band());
    first.reset();
    // A scene deletes its items when it goes, the band among them. The tool must notice, or its
    // next use would touch freed memory.
    QVERIFY(!tool->band());

    Tab second(40);
    QtAnnotation *line = second.add(3, {QPointF(100, 100), QPointF(150, 100)});
    render(second.tab);
    press(second.tab, {125, 100});
    QVERIFY(second.manager()->getItems().isEmpty());
    QVERIFY(tool->band());
    // The band was created anew in the scene now in use. One left in another scene would not be
    // visible here.
    QCOMPARE(tool->band()->scene(), second.tab.view()->scene());
    Q_UNUSED(line)
}

void TestViewerTextAnnotations::typedTextsSavedAndLoaded()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("typed.json"));
    {
        // The block closes the first tab before anything is loaded, so the second one can know the
        // texts only from the file.
        Tab t(13);
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerText(QStringLiteral("hello"));
        click(t.tab, {10, 10});
        // click() moves to the point before pressing, which is all the movement the text tool
        // needs to open its dialog.
        click(t.tab, {110, 60});
        TV_VERIFY_DIALOGS(dialogs);
        t.tab.setAnnotationTool(39);
        click(t.tab, {300, 300});
        click(t.tab, {400, 300});
        // Typed without selecting anything first, as the new arrow's box already has the focus.
        QTest::keyClicks(t.tab.view(), QStringLiteral("x"));
        QCOMPARE(t.manager()->getItems().size(), 2);
        QVERIFY(t.manager()->saveToFile(path, 1, 1));
    }
    QCOMPARE(jq(QStringLiteral(".Shapes[]|select(.Type==13).Variant"), path), QStringLiteral("hello"));
    QCOMPARE(jq(QStringLiteral(".Shapes[]|select(.Type==39).Variant"), path), QStringLiteral("x"));

    Tab loaded;
    loaded.manager()->onLoadButtonPressed(path);
    // The arrow's box is read after a paint, as in the other tests. The items come back in the
    // order they were drawn: the text first, then the arrow.
    render(loaded.tab);
    auto *text = loaded.item<TextQtAnnotation>(0);
    auto *arrow = loaded.item<TextArrowQtAnnotation>(1);
    QVERIFY(text && arrow && arrow->textBox());
    QCOMPARE(text->text(), QStringLiteral("hello"));
    QCOMPARE(arrow->textBox()->toPlainText(), QStringLiteral("x"));
    // What was just loaded counts as unchanged, and a loaded arrow takes no
    // keys from the tools.
    QVERIFY(!loaded.manager()->annotationList()->isModified());
    QVERIFY(!arrow->textBox()->hasFocus());
}

void TestViewerTextAnnotations::loadedTextStaysPlain()
{
    // Tags would be hidden if the text were read as rich text, while the line break, the quotes
    // and the non-ASCII letter test the escaping and encoding in the file.
    const QString markup = QStringLiteral("<img src=\"a.png\"><b>x</b>\n\"q\" µm");
    QJsonArray shapes;
    for (int type : {13, 39})
        shapes.append(QJsonObject{{"Color", "#ff0000"},
                                  {"Coordinates", QJsonArray{100, 100 + type, 200, 100 + type}},
                                  {"Name", QStringLiteral("t%1").arg(type)},
                                  {"PartOfGroup", "None"},
                                  {"Type", type},
                                  {"TypeString", "T"},
                                  {"Variant", markup}});
    // Not a string, and missing: empty texts.
    shapes.append(QJsonObject{{"Coordinates", QJsonArray{10, 10, 50, 50}}, {"Name", "n"}, {"Type", 13},
                              {"PartOfGroup", "None"}, {"Variant", 5}});
    // The index of each shape in this array is its index in the manager, which the checks below
    // rely on.
    shapes.append(QJsonObject{{"Coordinates", QJsonArray{10, 300, 50, 300}}, {"Name", "m"}, {"Type", 39},
                              {"PartOfGroup", "None"}});
    Tab t;
    QVERIFY(t.manager()->loadFromFile(QJsonObject{{"Groups", QJsonArray()}, {"Shapes", shapes}}, 1, 1));
    render(t.tab);
    QCOMPARE(t.item<TextQtAnnotation>(0)->text(), markup);
    QGraphicsTextItem *box = t.item<TextArrowQtAnnotation>(1)->textBox();
    QCOMPARE(box->toPlainText(), markup);
    // Text taken as plain is escaped in the HTML, as &lt;img, so a real tag would mean that the
    // markup had been interpreted.
    QVERIFY(!box->toHtml().contains(QStringLiteral("<img")));
    QVERIFY(t.item<TextQtAnnotation>(2)->text().isEmpty());
    QVERIFY(t.item<TextArrowQtAnnotation>(3)->textBox()->toPlainText().isEmpty());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("again.json"));
    QVERIFY(t.manager()->saveToFile(path, 1, 1));
    // The names leave out the two shapes without text. The markup has no blanks at its ends, so
    // the trimming in jq() does not alter it.
    QCOMPARE(jq(QStringLiteral("[.Shapes[]|select(.Name==\"t13\" or .Name==\"t39\").Variant]|unique|.[0]"), path),
             markup);
}

TV_TEST_MAIN(TestViewerTextAnnotations)
#include "tst_viewertextannotations.moc"
