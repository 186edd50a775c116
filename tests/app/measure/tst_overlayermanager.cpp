/*
 * Tests the manager of layers and shapes, largely by feeding it JSON text and checking what it
 * reports, signals or paints. The helpers at the top build that text and strip the parts that
 * differ on every run. Tests then drive the manager with string ids and command numbers, through
 * SetShapeVisible() for a shape and LayerCommand() for a layer. A removed shape is only flagged
 * and stays in its layer, which lets Undo() bring it back, whereas RemoveAllShapes() and Reset()
 * drop the shapes. Signal spies are created after the set-up calls, so their counts leave those
 * out.
 */
#include "testkit.h"

#include "baseshape.h"
#include "overlayermanager.h"
#include "overlayitem.h"
#include "overlayshapeclasses.h"
#include "rectangle.h"
#include "testmeasuresettings.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace ORVIK::MEASURE;

namespace {

// Matches the whole text of an untouched manager, including the order of the keys. The id is
// different each time, so only its form is checked: 36 hex digits and dashes in braces. The shape
// list is empty because the fixed overlays of the first layer are not written out.
const QString kDefaultPattern =
    QStringLiteral("^\\[\\{\"layer_id\":\"\\{[0-9a-f-]{36}\\}\",\"layer_order\":\"0\",\"layer_name\":\"Layer 0\","
                   "\"shapes\":\\[\\]\\}\\]$");

// Corners are written as flat x, y pairs, clockwise from the top left. Colours are signed 32-bit
// ARGB: -65536 is 0xFFFF0000, opaque red, and the -16711936 used by some tests is 0xFF00FF00,
// opaque green.
QJsonObject rectangle(const QString &id, int left, int top, int right, int bottom, int color = -65536)
{
    return QJsonObject{{"type", 9},
                       {"shape_id", id},
                       {"visible", true},
                       {"anchors", QJsonArray{left, top, right, top, right, bottom, left, bottom}},
                       {"control_points", QJsonArray{}},
                       {"shape_line_size", 1},
                       {"shape_line_color", color},
                       {"shape_line_style", 1},
                       {"font_size", 10}};
}

// Every layer gets the same id here. That does no harm, because reading gives each layer a new
// one; tests must therefore take ids from Layers() and not from this text.
QString layers(const QList<QPair<QString, QJsonArray>> &content)
{
    QJsonArray array;
    for (const auto &layer : content)
        array << QJsonObject{{"layer_id", "{x}"}, {"layer_name", layer.first}, {"shapes", layer.second}};
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Blanks the ids so that two texts can be compared. The argument is a copy, so the caller's string
// stays as it was.
QString withoutLayerIds(QString text)
{
    return text.replace(QRegularExpression("\"layer_id\":\"\\{[0-9a-f-]{36}\\}\""), "\"layer_id\":\"\"");
}

// Keeps the order of the layer's list, so comparing the result also checks the order of the
// shapes.
QList<int> types(const OverlayLayer *layer)
{
    QList<int> out;
    for (const BaseShape *shape : layer->shapes)
        out << shape->GetType();
    return out;
}

// An outside item that records what the manager asks of it.
class RecordingItem : public OverlayItem
{
public:
    void Paint(QPainter *) override { ++painted; }
    bool IsSelected() const override { return selected; }
    // Only notes the request. The item lives on the test's stack and must not delete itself.
    void Remove() override { removed = true; }
    int painted = 0;
    bool selected = false;
    bool removed = false;
};

} // namespace

class TstOverlayerManager : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_settings = TestMeasureSettings::install(); }
    void cleanup() { MeasureSettingsSource::install(nullptr); }

    void newManagerText();
    void fixedOverlaysInTheFirstLayer();
    void roundTripChangesOnlyLayerIds();
    void removedLayerReadsBackEmpty();
    void badText_data();
    void badText();
    void malformedElementsAreSkipped();
    void readerTable();
    void undoRedoOfRemovals();
    void movesAreSummedIntoOneStep();
    void removeAllShapesKeepsFixedOverlays();
    void resetDropsTheMagnification();
    void everyLayerRemovedAfterReset();
    void layerCommandsRepaintOnce_data();
    void layerCommandsRepaintOnce();
    void layerCommands();
    void selectionAndProperty();
    void removeSelectedShapes();
    void paintStages();
    void textInputAndRegionSlots();

private:
    std::shared_ptr<TestMeasureSettings> m_settings;
};

void TstOverlayerManager::newManagerText()
{
    OverlayerManager manager;
    QVERIFY2(QRegularExpression(kDefaultPattern).match(manager.ToJson()).hasMatch(), qPrintable(manager.ToJson()));
    std::unique_ptr<OverlayerManager> read(OverlayerManager::FromJson(manager.ToJson(), true));
    // The texts must differ, which shows that new ids were made on reading; the next comparison
    // shows that nothing else changed.
    QVERIFY(read->ToJson() != manager.ToJson());
    QCOMPARE(withoutLayerIds(read->ToJson()), withoutLayerIds(manager.ToJson()));
}

void TstOverlayerManager::fixedOverlaysInTheFirstLayer()
{
    OverlayerManager manager;
    QCOMPARE(manager.Layers().size(), 1);
    // These five fixed overlays are shapes of the first layer in memory, although the written text
    // leaves them out.
    QCOMPARE(types(manager.Layers().first()), (QList<int>{22, 23, 24, 25, 29}));
    QVERIFY(!manager.Layers().first()->removable);
    QCOMPARE(manager.CurrentLayer(), manager.Layers().first());
    QCOMPARE(manager.Zoom(), 1.0);
    // Zero by zero is not the same as a default QSize(), which is -1 by -1, so the sizes have to
    // be set explicitly.
    QCOMPARE(manager.ImageSize(), QSize(0, 0));
    QCOMPARE(manager.ViewSize(), QSize(0, 0));
    QVERIFY(manager.RulerOverlay());
}

void TstOverlayerManager::roundTripChangesOnlyLayerIds()
{
    QJsonObject ellipse = rectangle("{e}", 0, 0, 40, 20);
    ellipse["type"] = 16;
    // Quotes, a backslash, a tab and characters outside ASCII each break the output if the writer
    // fails to escape or encode them. The layer name below adds a line break.
    ellipse["discribe"] = QString::fromUtf8("quote \" back \\ tab\t µ 测量");
    const QJsonObject circle{{"type", 6},
                             {"shape_id", "{c}"},
                             {"visible", true},
                             {"radius", 14},
                             {"control_points", QJsonArray{0, 0, 20, 0, 0, 20}}};
    const QString names = QString::fromUtf8("He said \"hi\"\nthen \\ left — ünïcødé");
    const QString source = layers({{"first", QJsonArray{rectangle("{r}", 10, 10, 110, 60)}},
                                   {names, QJsonArray{ellipse, circle}}});
    std::unique_ptr<OverlayerManager> first(OverlayerManager::FromJson(source, true));
    QCOMPARE(first->Layers().size(), 2);
    QCOMPARE(first->Layers().at(1)->name, names);
    // After reading, the last layer is the current one.
    QCOMPARE(first->CurrentLayer(), first->Layers().at(1));
    const QString text = first->ToJson();
    QJsonParseError error;
    QJsonDocument::fromJson(text.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    std::unique_ptr<OverlayerManager> second(OverlayerManager::FromJson(text, true));
    // The comparison is between two written texts and not with the source, which lacks fields that
    // the writer adds, such as the layer order.
    QCOMPARE(withoutLayerIds(second->ToJson()), withoutLayerIds(text));
    QCOMPARE(second->Layers().at(1)->name.toUtf8(), names.toUtf8());
    QCOMPARE(second->FindShape("{e}")->GetDescribe(), ellipse["discribe"].toString());
}

void TstOverlayerManager::removedLayerReadsBackEmpty()
{
    std::unique_ptr<OverlayerManager> manager(
        OverlayerManager::FromJson(layers({{"a", {}}, {"b", QJsonArray{rectangle("{r}", 0, 0, 5, 5)}}}), true));
    // Command 1 removes the layer. It is then written as an empty object, which holds its place in
    // the array but loses its name and shapes.
    manager->LayerCommand(manager->Layers().at(1)->id, 1);
    const QString text = manager->ToJson();
    QVERIFY2(text.endsWith(",{}]"), qPrintable(text));
    std::unique_ptr<OverlayerManager> read(OverlayerManager::FromJson(text, true));
    // The empty object still counts as a layer and comes back with defaults: visible, not removed
    // and without a name.
    QCOMPARE(read->Layers().size(), 2);
    const OverlayLayer *layer = read->Layers().at(1);
    QVERIFY(layer->shapes.isEmpty());
    QVERIFY(layer->visible);
    QVERIFY(!layer->removed);
    QCOMPARE(layer->name, QString());
}

void TstOverlayerManager::badText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("not JSON") << QString("[{\"layer_name\":");
    QTest::newRow("an object") << QString("{\"layer_name\":\"x\"}");
    QTest::newRow("a number") << QString("7");
    QTest::newRow("empty") << QString();
    // Valid JSON that is just over the limit: 67108864 spaces plus two brackets.
    QTest::newRow("larger than 64 MiB") << QString("[") + QString(64 * 1024 * 1024, QLatin1Char(' ')) + "]";
}

void TstOverlayerManager::badText()
{
    QFETCH(QString, text);
    // Unusable text never yields a null manager here. The result is the same as a newly built one,
    // with one default layer and its five fixed overlays.
    std::unique_ptr<OverlayerManager> manager(OverlayerManager::FromJson(text, true));
    QVERIFY2(QRegularExpression(kDefaultPattern).match(manager->ToJson()).hasMatch(), qPrintable(manager->ToJson()));
    QCOMPARE(types(manager->Layers().first()).size(), 5);
}

void TstOverlayerManager::malformedElementsAreSkipped()
{
    QJsonObject fractional = rectangle("{f}", 0, 0, 10, 10);
    // Reading turns the coordinate 1.5 into 0, neither rounding it nor dropping the shape, so the
    // first anchor checked at the end is (0, 2).
    fractional["anchors"] = QJsonArray{1.5, 2, 10, 2, 10, 10, 1, 10};
    const QJsonArray document{5,
                              QJsonObject{{"layer_name", "A"}, {"shapes", 7}},
                              "text",
                              QJsonObject{{"layer_name", "B"},
                                          {"shapes", QJsonArray{fractional, QJsonObject{{"type", 2}},
                                                                QJsonObject{{"type", 21}}, QJsonObject{{"type", 28}},
                                                                QJsonObject{{"type", 9.5}}, 3, QJsonArray{}}}}};
    std::unique_ptr<OverlayerManager> manager(
        OverlayerManager::FromJson(QString::fromUtf8(QJsonDocument(document).toJson()), true));
    // Four entries go in and two layers come out, because 5 and "text" are not objects. Layer A
    // survives its unusable shape list and simply has no shapes beyond the fixed ones.
    QCOMPARE(manager->Layers().size(), 2);
    QCOMPARE(manager->Layers().at(0)->name, QString("A"));
    QCOMPARE(types(manager->Layers().at(0)), (QList<int>{22, 23, 24, 25, 29}));
    QCOMPARE(types(manager->Layers().at(1)), QList<int>{9});
    QCOMPARE(manager->Layers().at(1)->shapes.first()->GetAnchors().first(), QPoint(0, 2));
}

void TstOverlayerManager::readerTable()
{
    for (int type : {4, 6, 9, 16, 18, 19})
        QVERIFY2(OverlayShapeClasses::contains(type), qPrintable(QString::number(type)));
    // Fixed overlays such as 22, 25 and 29 are not readable types, so a text cannot add a second
    // copy of them.
    for (int type : {0, 1, 2, 21, 22, 25, 27, 28, 29, 41, -1})
        QVERIFY2(!OverlayShapeClasses::contains(type), qPrintable(QString::number(type)));
    // Registration reports refusal by returning false, here for a fixed overlay's type and for a
    // null factory.
    QVERIFY(!OverlayShapeClasses::registerClass(22, &makeOverlayShape<ORVIK::MEASURE::SHAPE::Rectangle>));
    QVERIFY(!OverlayShapeClasses::registerClass(5, nullptr));
}

void TstOverlayerManager::undoRedoOfRemovals()
{
    std::unique_ptr<OverlayerManager> manager(OverlayerManager::FromJson(
        layers({{"a", QJsonArray{rectangle("{1}", 0, 0, 5, 5), rectangle("{2}", 10, 10, 20, 20)}}}), true));
    BaseShape *first = manager->FindShape("{1}");
    BaseShape *second = manager->FindShape("{2}");
    // Command 2 removes a shape and records the step. The shape object is kept, so the two
    // pointers above remain usable throughout.
    manager->SetShapeVisible("{1}", 2);
    manager->SetShapeVisible("{2}", 2);
    QVERIFY(first->IsRemoved() && second->IsRemoved());
    QSignalSpy updates(manager.get(), &OverlayerManager::Update);
    manager->Undo();
    // Steps are undone newest first, so {2} returns before {1}. Redo further down goes the other
    // way and removes {1} first.
    QVERIFY(first->IsRemoved());
    QVERIFY(!second->IsRemoved());
    manager->Undo();
    QVERIFY(!first->IsRemoved());
    QCOMPARE(updates.count(), 2);
    // Nothing is left to undo, and such a call does not ask for a repaint.
    manager->Undo();
    QCOMPARE(updates.count(), 2);
    manager->Redo();
    QVERIFY(first->IsRemoved());
    QVERIFY(!second->IsRemoved());
    manager->Redo();
    QVERIFY(second->IsRemoved());
    // Removed shapes are still written, marked with a flag.
    QVERIFY(manager->ToJson().contains("\"removed\":true"));
}

void TstOverlayerManager::movesAreSummedIntoOneStep()
{
    std::unique_ptr<OverlayerManager> manager(
        OverlayerManager::FromJson(layers({{"a", QJsonArray{rectangle("{1}", 0, 0, 10, 10)}}}), true));
    BaseShape *shape = manager->FindShape("{1}");
    // Successive moves of the same shape add up: 3 + 2 = 5 across and 4 + 1 = 5 down. The third
    // record, with no distance, changes neither the sum nor the number of steps.
    manager->RecordHistory(shape, 4, 0, 0, 3, 4, true);
    manager->RecordHistory(shape, 4, 0, 0, 2, 1, true);
    manager->RecordHistory(shape, 4, 0, 0, 0, 0, true);
    QCOMPARE(manager->History().Size(), 1);
    // Recording does not move anything, so the shape is moved here by the recorded total. Without
    // this, Undo() would take it to (-5, -5) instead of back to (0, 0).
    shape->Move(5, 5, false);
    manager->Undo();
    QCOMPARE(shape->GetAnchors().first(), QPoint(0, 0));
    manager->Redo();
    QCOMPARE(shape->GetAnchors().first(), QPoint(5, 5));
    // A new record after an undo drops the records that could be redone.
    manager->Undo();
    manager->RecordHistory(shape, 6, 0, 0, 0, 0, true);
    // The undone move is gone and the new record takes its place, so there is one record at index
    // 0 and not two.
    QCOMPARE(manager->History().Size(), 1);
    QCOMPARE(manager->History().Current(), 0);
}

void TstOverlayerManager::removeAllShapesKeepsFixedOverlays()
{
    std::unique_ptr<OverlayerManager> manager(OverlayerManager::FromJson(
        layers({{"a", QJsonArray{rectangle("{1}", 0, 0, 5, 5)}}, {"b", QJsonArray{rectangle("{2}", 0, 0, 5, 5)}}}),
        true));
    // One shape is selected and the other already removed with a step in the history, so the call
    // has to clear the layers, the selection and the history together.
    manager->SetShapeVisible("{1}", 0);
    manager->SetShapeVisible("{2}", 2);
    QSignalSpy changes(manager.get(), &OverlayerManager::NotifyLayerChange);
    QSignalSpy updates(manager.get(), &OverlayerManager::Update);
    manager->RemoveAllShapes();
    QCOMPARE(changes.count(), 1);
    // Removing all shapes announces a layer change but leaves the repaint to others.
    QCOMPARE(updates.count(), 0);
    QCOMPARE(types(manager->Layers().at(0)), (QList<int>{22, 23, 24, 25, 29}));
    QVERIFY(manager->Layers().at(1)->shapes.isEmpty());
    QVERIFY(manager->GetSelectedShapes().isEmpty());
    QCOMPARE(manager->History().Size(), 0);
    manager->Undo();
    manager->Redo();
    // With an empty history, Undo() and Redo() together still ask for one repaint.
    QCOMPARE(updates.count(), 1);
}

void TstOverlayerManager::resetDropsTheMagnification()
{
    std::unique_ptr<OverlayerManager> manager(
        OverlayerManager::FromJson(layers({{"a", QJsonArray{rectangle("{1}", 0, 0, 5, 5)}}, {"b", {}}}), true));
    QSignalSpy updates(manager.get(), &OverlayerManager::Update);
    manager->Reset();
    QCOMPARE(updates.count(), 1);
    QCOMPARE(manager->Layers().size(), 1);
    // Reset() leaves one layer with four fixed overlays. Type 29, present in a new manager, is
    // missing.
    QCOMPARE(types(manager->Layers().first()), (QList<int>{22, 23, 24, 25}));
    const QString before = manager->ToJson();
    // Neither call may bring type 29 back or record a step. Both have to cope with the
    // magnification overlay being absent.
    manager->ShowMagnification(true);
    manager->SetDisplayMagnification(20);
    QCOMPARE(types(manager->Layers().first()), (QList<int>{22, 23, 24, 25}));
    QCOMPARE(manager->ToJson(), before);
    QVERIFY(manager->History().Size() == 0);
}

void TstOverlayerManager::everyLayerRemovedAfterReset()
{
    OverlayerManager manager;
    manager.Reset();
    // The layer made by Reset() can be removed, unlike the first layer of a new manager. This is
    // how the test gets to a manager without a current layer.
    QVERIFY(manager.Layers().first()->removable);
    manager.LayerCommand(manager.Layers().first()->id, 1);
    QCOMPARE(manager.CurrentLayer(), nullptr);
    manager.ShowMagnification(true);
    manager.SetDisplayMagnification(4);
    // The removed layer still fills its place in the text. The calls around this line have no
    // result to compare; they must simply work with a null current layer.
    QCOMPARE(manager.ToJson(), QString("[{}]"));
    QImage image(50, 50, QImage::Format_ARGB32);
    QPainter painter(&image);
    manager.Paint(&painter, true, false, true);
}

void TstOverlayerManager::layerCommandsRepaintOnce_data()
{
    QTest::addColumn<int>("command");
    // Goes one past command 6, the highest that layerCommands() uses, so that a number without a
    // checked effect is covered too.
    for (int command = 0; command <= 7; ++command)
        QTest::newRow(qPrintable(QString("command %1").arg(command))) << command;
}

void TstOverlayerManager::layerCommandsRepaintOnce()
{
    QFETCH(int, command);
    std::unique_ptr<OverlayerManager> manager(OverlayerManager::FromJson(layers({{"a", {}}, {"b", {}}}), true));
    QSignalSpy updates(manager.get(), &OverlayerManager::Update);
    // Command 0 takes the name of the new layer in place of an id.
    manager->LayerCommand(command == 0 ? QString("new") : manager->Layers().at(1)->id, command);
    QCOMPARE(updates.count(), 1);
    // For command 0 the unknown id would just be another layer name, so 7 is sent instead. An id
    // that is not found still leads to exactly one repaint.
    manager->LayerCommand("no such id", command == 0 ? 7 : command);
    QCOMPARE(updates.count(), 2);
}

void TstOverlayerManager::layerCommands()
{
    // The commands, as the checks below show: 0 adds a layer, 1 removes, 2 shows, 3 hides, 4 moves
    // towards the start of the list, 5 towards its end, and 6 makes the layer current.
    std::unique_ptr<OverlayerManager> manager(OverlayerManager::FromJson(layers({{"a", {}}, {"b", {}}}), true));
    OverlayLayer *a = manager->Layers().at(0);
    OverlayLayer *b = manager->Layers().at(1);
    QSignalSpy changes(manager.get(), &OverlayerManager::NotifyLayerChange);
    manager->LayerCommand("C \"named\"", 0);
    OverlayLayer *c = manager->Layers().at(2);
    QCOMPARE(c->name, QString("C \"named\""));
    // The order starts at 0, so the third layer gets 2, and a new layer becomes the current one at
    // once.
    QCOMPARE(c->order, 2);
    QCOMPARE(manager->CurrentLayer(), c);
    QCOMPARE(changes.count(), 1);
    manager->LayerCommand(b->id, 3);
    QVERIFY(!b->visible);
    manager->LayerCommand(b->id, 2);
    QVERIFY(b->visible);
    // Moving the first layer towards the start, or the last one towards the end, leaves the list
    // as it is. Of the five moves here only two have an effect: a, b, c becomes b, a, c and later
    // a, b, c again.
    manager->LayerCommand(a->id, 4);
    QCOMPARE(manager->Layers().first(), a);
    manager->LayerCommand(a->id, 5);
    QCOMPARE(manager->Layers(), (QList<OverlayLayer *>{b, a, c}));
    manager->LayerCommand(c->id, 5);
    QCOMPARE(manager->Layers().last(), c);
    manager->LayerCommand(b->id, 4);
    QCOMPARE(manager->Layers().first(), b);
    manager->LayerCommand(a->id, 4);
    QCOMPARE(manager->Layers().first(), a);
    manager->LayerCommand(a->id, 1);
    QVERIFY(!a->removed); // the first layer of a new manager stays
    manager->LayerCommand(a->id, 6);
    QCOMPARE(manager->CurrentLayer(), a);
    // The current layer was changed to a beforehand, so removing c does not affect it. The layer
    // object remains readable after its removal.
    manager->LayerCommand(c->id, 1);
    QVERIFY(c->removed);
    QCOMPARE(manager->CurrentLayer(), a);
    // The ten commands after the first count add only two notifications, so not every layer
    // command sends one, although each asks for a repaint.
    QCOMPARE(changes.count(), 3);
}

void TstOverlayerManager::selectionAndProperty()
{
    std::unique_ptr<OverlayerManager> manager(OverlayerManager::FromJson(
        layers({{"a", QJsonArray{rectangle("{1}", 0, 0, 5, 5, -16711936), rectangle("{2}", 0, 0, 5, 5)}}}), true));
    BaseShape *first = manager->FindShape("{1}");
    BaseShape *second = manager->FindShape("{2}");
    // With nothing selected the current property is the manager's own object. Selecting one shape
    // makes it that shape's object, so edits through the pointer reach the shape directly.
    QCOMPARE(manager->CurrentProperty(), manager->ManagerProperty());
    manager->SetShapeVisible("{1}", 0);
    // Selecting a shape twice must not list it twice.
    manager->SetShapeVisible("{1}", 0);
    QCOMPARE(manager->GetSelectedShapes(), QList<BaseShape *>{first});
    QCOMPARE(manager->CurrentProperty(), first->GetProperty());
    first->GetProperty()->radius = 99;
    // With one shape selected the settings go from the shape to the manager. The green line colour
    // is copied, while the radius, which belongs to a single shape, is not.
    manager->ApplyProperty();
    QCOMPARE(manager->ManagerProperty()->lineColor, 0xff00ff00u);
    QVERIFY(manager->ManagerProperty()->radius != 99);
    manager->SetShapeVisible("{2}", 0);
    manager->ManagerProperty()->lineSize = 7;
    // With two shapes selected the copy runs the other way: the manager's line size 7 reaches {2},
    // and {1} keeps its own radius of 99.
    manager->ApplyProperty();
    QCOMPARE(second->GetProperty()->lineSize, 7);
    QCOMPARE(first->GetProperty()->radius, 99);
    QSignalSpy updates(manager.get(), &OverlayerManager::Update);
    manager->SetShapeVisible("{2}", 1);
    QCOMPARE(manager->GetSelectedShapes(), QList<BaseShape *>{first});
    // Deselecting one shape causes two repaints. The three calls below add one each, which makes
    // five, and that includes the one with an unknown id that changes nothing.
    QCOMPARE(updates.count(), 2);
    manager->SetShapeVisible("{2}", 4);
    QVERIFY(manager->ToJson().contains("\"visible\":false"));
    manager->SetShapeVisible("{2}", 3);
    QVERIFY(!manager->ToJson().contains("\"visible\":false"));
    manager->SetShapeVisible("{unknown}", 2);
    QCOMPARE(updates.count(), 5);
    QVERIFY(!manager->ToJson().contains("\"removed\":true"));
}

void TstOverlayerManager::removeSelectedShapes()
{
    std::unique_ptr<OverlayerManager> manager(
        OverlayerManager::FromJson(layers({{"a", QJsonArray{rectangle("{1}", 0, 0, 5, 5)}}}), true));
    RecordingItem item;
    item.selected = true;
    manager->AddItem(&item);
    manager->SetShapeVisible("{1}", 0);
    QSignalSpy selected(manager.get(), &OverlayerManager::ShapeSelected);
    QSignalSpy changes(manager.get(), &OverlayerManager::NotifyLayerChange);
    manager->RemoveSelectedShapes();
    // Outside items take part in the removal when they report themselves as selected; the manager
    // only asks them to go.
    QVERIFY(item.removed);
    QVERIFY(manager->FindShape("{1}")->IsRemoved());
    QVERIFY(manager->GetSelectedShapes().isEmpty());
    QCOMPARE(selected.count(), 1);
    // The selection is empty afterwards, and this is announced once with SHAPE_NONE as the type.
    QCOMPARE(selected.first().first().value<SHAPE_TYPE>(), SHAPE_NONE);
    QCOMPARE(changes.count(), 1);
    // The removal was recorded, so it can be undone like one made by id.
    manager->Undo();
    QVERIFY(!manager->FindShape("{1}")->IsRemoved());
}

void TstOverlayerManager::paintStages()
{
    m_settings->gridLine = true;
    std::unique_ptr<OverlayerManager> manager(OverlayerManager::FromJson(
        layers({{"shown", QJsonArray{rectangle("{1}", 10, 10, 110, 60)}},
                {"hidden", QJsonArray{rectangle("{2}", 150, 10, 190, 60, -16711936)}}}),
        true));
    // Hides the second layer, so its green rectangle must not appear: (150, 30) lies on that
    // rectangle's left edge.
    manager->LayerCommand(manager->Layers().at(1)->id, 3);
    manager->SetViewGeometry(1.0, QPoint(), QSize(200, 100), QSize(200, 100));
    // Grid lines fall on multiples of 50, so x = 150 is one of them. The pixel (150, 80) tested
    // below lies under both rectangles, so only the grid can colour it.
    manager->ManagerProperty()->gridWidth = 50;
    RecordingItem item;
    manager->AddItem(&item);
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        manager->Paint(&painter, false, false, true);
    }
    // Outside items are painted even when the fixed overlays are left out.
    QCOMPARE(item.painted, 1);
    QCOMPARE(image.pixel(10, 30), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(150, 30), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(150, 80), qRgb(255, 255, 255)); // no grid without drawFixed
    {
        QPainter painter(&image);
        manager->Paint(&painter, true, false, true);
    }
    QCOMPARE(image.pixel(150, 80), QColor(0xFFFF4040).rgb());
    manager->SetShapeVisible("{1}", 2);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        manager->Paint(&painter, false, false, true);
    }
    QCOMPARE(image.pixel(10, 30), qRgb(255, 255, 255));

    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::black);
    // One blue pixel in a black picture. Black is left out when the picture is drawn, so the
    // background shows through.
    picture.setPixel(1, 1, qRgb(0, 0, 255));
    manager->ImageLayer().images.append(picture);
    manager->SetViewGeometry(2.0, QPoint(20, 10), QSize(200, 100), QSize(200, 100));
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        manager->Paint(&painter, false, false, true);
    }
    // This is where the picture's black pixel (0, 0) lands, and it stays white.
    QCOMPARE(image.pixel(20, 10), qRgb(255, 255, 255));
    // With zoom 2 and offset (20, 10), picture pixel (1, 1) covers x from 20 + 2 = 22 to 23 and y
    // from 10 + 2 = 12 to 13.
    QCOMPARE(image.pixel(23, 13), qRgb(0, 0, 255));
}

void TstOverlayerManager::textInputAndRegionSlots()
{
    std::unique_ptr<OverlayerManager> manager(
        OverlayerManager::FromJson(layers({{"a", QJsonArray{rectangle("{1}", 0, 0, 5, 5)}}}), true));
    manager->SetShapeVisible("{1}", 0);
    // Typed text goes to the selected shape, so the selection above has to come first.
    manager->OnTextInput("typed \"text\"");
    QCOMPARE(manager->FindShape("{1}")->GetDescribe(), QString("typed \"text\""));
    QVERIFY(manager->GetAERect().isNull());
    QSignalSpy dialog(manager.get(), &OverlayerManager::ShowCalibrationDialog);
    // No region or calibration has been set up, so these three calls have nothing to work on and
    // no dialog is requested.
    manager->ShowCalibrationSetupDialog();
    manager->SetAWBAUXRect();
    manager->SetAEAUXRect();
    QCOMPARE(dialog.count(), 0);
    // Showing the region starts the creation of type 26 and switches the cursor mode. Hiding it
    // must put both back to 0, or the next mouse press would still create a region.
    manager->ShowAWBRect(true, QPoint(3, 4));
    QCOMPARE(manager->CreateType(), 26);
    QCOMPARE(manager->CursorMode(), 2);
    manager->ShowAWBRect(false, QPoint());
    QCOMPARE(manager->CreateType(), 0);
    QCOMPARE(manager->CursorMode(), 0);
    // Cancelling is allowed when nothing is being created.
    manager->CancelCreation();
    QObject owner;
    manager->SetViewer(&owner);
    QCOMPARE(manager->Viewer(), &owner);
}

TV_TEST_MAIN(TstOverlayerManager)
#include "tst_overlayermanager.moc"
