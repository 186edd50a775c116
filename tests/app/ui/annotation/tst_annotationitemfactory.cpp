/*
 * Exercises the ways an annotation item comes into being in a manager: drawn, added directly,
 * built from a loaded model, or created as a scale bar. A per-type table and the registered makers
 * decide whether an item appears and how it is set up, and the scale bar also follows the global
 * calibration, resizing by old scale over new. The tests share process-wide singletons for
 * settings, tools and the item registry, so init() resets them first and a test registers plain
 * items only where it needs them.
 */
#include "testkit.h"

#include "annotation.h"
#include "annotationgroup.h"
#include "annotationhosthooks.h"
#include "annotationitemfactory.h"
#include "annotationlist.h"
#include "annotationmanger.h"
#include "annotationservice.h"
#include "annotationsettings.h"
#include "annotationtestsupport.h"
#include "annotationtool.h"
#include "annotationtoolmanager.h"
#include "qtannotation.h"
#include "scaleqtannotation.h"
#include "settingsmanager.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QJsonArray>
#include <QJsonObject>
#include <QTreeWidgetItem>

#include <cmath>
#include <limits>

using AnnotationTest::PlainItem;
using ORVIK::GLOBAL::SettingsManager;

namespace {

// Members are destroyed in reverse order, so the manager goes before the view and the view before
// the scene it shows; keep the declaration order. The scene rectangle matters too: the scale bar
// tests expect y = 1400, which is 100 above the bottom edge at 1500.
struct Fixture
{
    Fixture()
    {
        scene.setSceneRect(0, 0, 2000, 1500);
        view.setScene(&scene);
        manager.init(&view);
    }
    QGraphicsScene scene;
    QGraphicsView view;
    AnnotationManger manager;
};

// Minimal tool named "pan"; its presence in the tool manager is what leaves a new scale bar
// without a tool tip.
class PanTool : public AnnotationTool
{
public:
    PanTool() : AnnotationTool(nullptr, ORVIK::MEASURE::SHAPE_NONE) {}
    QString name() const override { return QStringLiteral("pan"); }
};

// Builds a file with one bar from (100, 1400) to (400, 1400), so 300 long; the coordinates are
// flat x, y pairs. Without Scale, loading has nothing to rescale from.
QJsonObject barFile(double scale, bool withScale = true)
{
    QJsonObject bar{{"Color", "#ffffff"},   {"Coordinates", QJsonArray{100, 1400, 400, 1400}},
                    {"Name", "bar"},        {"PartOfGroup", "None"},
                    {"Type", 24},           {"TypeString", "Ruler"}};
    QJsonObject file{{"Shapes", QJsonArray{bar}}};
    if (withScale)
        file.insert("Scale", scale);
    return file;
}

// Null unless the manager holds exactly one item and that item is a scale bar, so a duplicate bar
// counts as a failure just as a missing one does.
ScaleQtAnnotation *onlyBar(const AnnotationManger &manager)
{
    return manager.getItems().size() == 1 ? qobject_cast<ScaleQtAnnotation *>(manager.getItems()[0])
                                          : nullptr;
}

} // namespace

class TestAnnotationItemFactory : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again for each data row. A failed QCOMPARE
    // or QVERIFY returns from the test at once and skips its closing cleanup, so plain items are
    // unregistered here as well.
    void init()
    {
        resetAnnotationSettings();
        AnnotationToolManager::instance().clear();
        SettingsManager::instance()->scale = 1.0f;
        SettingsManager::instance()->length_unit = 0;
        AnnotationTest::unregisterPlainItems();
    }

    // Registered by its own source, linked through the generated anchors.
    void selfRegisteredTypesSurviveLinking()
    {
        const std::vector<int> types = AnnotationItemFactory::instance().registeredTypes();
        // The whole list is compared, so plain items left registered, or another self-registering
        // type linked in, would fail this.
        QCOMPARE(types, std::vector<int>{24});
    }

    void tableTraits_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("known");
        QTest::addColumn<double>("z");
        QTest::addColumn<bool>("keepTool");
        QTest::addColumn<bool>("loadable");
        // Where known is false, tableTraits() returns early and the remaining columns are only
        // fillers.
        QTest::newRow("pan") << 0 << false << 0.0 << true << false;
        QTest::newRow("line") << 3 << true << 20.0 << true << true;
        QTest::newRow("picture") << 15 << true << 15.0 << true << false;
        QTest::newRow("unused 21") << 21 << false << 0.0 << true << false;
        QTest::newRow("ruler") << 24 << true << 20.0 << true << true;
        QTest::newRow("region rectangle") << 26 << false << 0.0 << true << false;
        QTest::newRow("cd hor") << 34 << true << 20.0 << false << true;
        QTest::newRow("cd both") << 36 << true << 20.0 << false << true;
        QTest::newRow("offset") << 37 << true << 20.0 << false << true;
        QTest::newRow("ebr") << 38 << true << 20.0 << true << true;
        QTest::newRow("arrow text") << 39 << true << 20.0 << true << true;
        QTest::newRow("delete tool") << 40 << false << 0.0 << true << false;
    }

    void tableTraits()
    {
        QFETCH(int, type);
        QFETCH(bool, known);
        QFETCH(double, z);
        QFETCH(bool, keepTool);
        QFETCH(bool, loadable);
        const AnnotationItemFactory::TypeTraits *t = AnnotationItemFactory::traits(type);
        QCOMPARE(bool(t), known);
        if (!t)
            return;
        QCOMPARE(t->zValue, z);
        QCOMPARE(t->keepToolAfterCommit, keepTool);
        QCOMPARE(t->loadable, loadable);
        QCOMPARE(t->takesLineColour, type == 8);
        QCOMPARE(t->labelOffWhileSegmenting, type == 17 || type == 19);
    }

    void registrationRefusesTypesWithoutItems()
    {
        auto make = [](const std::shared_ptr<Annotation> &a, AnnotationManger *m) {
            return new PlainItem(a, m);
        };
        QVERIFY(!AnnotationItemFactory::instance().registerItem(26, make));
        // Type 3 is in the table, so the null maker is the reason for this refusal; 26 above has a
        // maker but no table entry.
        QVERIFY(!AnnotationItemFactory::instance().registerItem(3, nullptr));
        QVERIFY(!AnnotationItemFactory::instance().isRegistered(26));
    }

    // Drawing has no fallback: without a maker nothing starts, unlike addAnnotation() and
    // buildFromModel(), which use a plain item for an unregistered type.
    void aTypeWithNothingRegisteredMakesNothing()
    {
        Fixture f;
        f.manager.createQtAnnotation(1, 2, ORVIK::MEASURE::SHAPE_LINE);
        QVERIFY(!f.manager.generatingAnnotation());
        QVERIFY(f.scene.items().isEmpty());
    }

    void perTypeSteps_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("segmenting");
        QTest::addColumn<double>("z");
        QTest::addColumn<bool>("label");
        QTest::addColumn<int>("dragCalls");
        QTest::newRow("line") << 3 << false << 20.0 << true << 0;
        QTest::newRow("picture") << 15 << false << 15.0 << true << 0;
        // While segmenting, 17 and 19 lose their label but 12 and 20 keep it, so the rule depends
        // on the type as well as the flag.
        QTest::newRow("polygon 17, segmenting") << 17 << true << 20.0 << false << 0;
        QTest::newRow("free line, segmenting") << 19 << true << 20.0 << false << 0;
        QTest::newRow("free line") << 19 << false << 20.0 << true << 0;
        QTest::newRow("bezier, segmenting") << 12 << true << 20.0 << true << 0;
        QTest::newRow("free region, segmenting") << 20 << true << 20.0 << true << 0;
        QTest::newRow("cd hor") << 34 << false << 20.0 << true << 1;
        QTest::newRow("cd ver") << 35 << false << 20.0 << true << 1;
        QTest::newRow("cd both") << 36 << false << 20.0 << true << 1;
        QTest::newRow("offset") << 37 << false << 20.0 << true << 1;
    }

    void perTypeSteps()
    {
        QFETCH(int, type);
        QFETCH(bool, segmenting);
        QFETCH(double, z);
        QFETCH(bool, label);
        QFETCH(int, dragCalls);
        AnnotationTest::registerPlainItems();
        int drags = 0;
        AnnotationHostHooks hooks;
        hooks.dragShape = [&drags] { ++drags; };
        AnnotationHostHooks::install(hooks);
        Fixture f;
        f.manager.setPaintingFlag(segmenting);
        f.manager.createQtAnnotation(10, 20, ORVIK::MEASURE::SHAPE_TYPE(type));
        // static_cast does not check the type; it relies on registerPlainItems() having supplied
        // the maker. The stepTag comparison then ties the item to the requested type.
        auto *item = static_cast<PlainItem *>(f.manager.generatingAnnotation());
        QVERIFY(item);
        QCOMPARE(item->stepTag, QStringLiteral("steps %1").arg(type));
        QCOMPARE(item->zValue(), z);
        QCOMPARE(item->isLabelEnabled(), label);
        QCOMPARE(item->getAnnotation()->typeString(), ORVIK::MEASURE::shapeTypeName(type));
        QCOMPARE(item->getAnnotation()->getType(), type);
        QCOMPARE(item->getAnnotation()->point(0), QPointF(10, 20));
        item->appendPoint(QPointF(30, 40));
        f.manager.endGenerating(false);
        // Types 34 to 37 do not keep the tool: committing one calls dragShape once instead. The
        // other rows keep the tool and leave the hook uncalled.
        QCOMPARE(f.manager.keepToolAfterCommit(), dragCalls == 0);
        QCOMPARE(drags, dragCalls);
        AnnotationHostHooks::install({});
        AnnotationTest::unregisterPlainItems();
    }

    void pointLineDistanceTakesTheLineColour()
    {
        AnnotationTest::registerPlainItems();
        // Set before creation, because the annotation is expected to hold this colour as soon as
        // it exists.
        annotationSettings().lineColor = QColor(1, 2, 3);
        Fixture f;
        f.manager.createQtAnnotation(0, 0, ORVIK::MEASURE::SHAPE_POINT_LINE_DISTANCE);
        QCOMPARE(f.manager.generatingAnnotation()->getAnnotation()->storedColor(), QColor(1, 2, 3));
        f.manager.endGenerating(true);
        AnnotationTest::unregisterPlainItems();
    }

    // Type 15 can be drawn but is not loadable. Plain items stay registered throughout, so the
    // absent item after loading comes from that rule and not from a missing maker. The annotation
    // itself must stay in the model, or the next save would drop the picture from the file.
    void aDrawnPictureStaysInTheFileWithoutItem()
    {
        AnnotationTest::registerPlainItems();
        TvTest::TempAppFolder folder;
        const QString path = folder.filePath(QStringLiteral("p.json"));
        {
            // The inner scope destroys this manager, so the second one can learn of the picture
            // only from the file.
            Fixture f;
            f.manager.createQtAnnotation(5, 5, ORVIK::MEASURE::SHAPE_PICTURE);
            f.manager.generatingAnnotation()->appendPoint(QPointF(50, 50));
            f.manager.endGenerating(false);
            QVERIFY(f.manager.service()->save(path, 1, 1));
        }
        Fixture g;
        QVERIFY(g.manager.service()->loadFile(path));
        g.manager.buildFromModel();
        QVERIFY(g.manager.getItems().isEmpty());
        QCOMPARE(int(g.manager.annotationList()->annotations().size()), 1);
        const QString other = folder.filePath(QStringLiteral("q.json"));
        QVERIFY(g.manager.service()->save(other, 1, 1));
        QVERIFY(g.manager.service()->loadFile(other));
        QCOMPARE(g.manager.annotationList()->annotations()[0]->getType(), 15);
        AnnotationTest::unregisterPlainItems();
    }

    void scaleBarPlacement()
    {
        Fixture f;
        SettingsManager::instance()->scale = 0.5f;
        // The length is in scene units and is not divided by the scale: 300 from x = 100 ends at
        // 400 even at scale 0.5.
        f.manager.onCreateScaleItem(300);
        ScaleQtAnnotation *bar = onlyBar(f.manager);
        QVERIFY(bar);
        QCOMPARE(bar->getAnnotation()->getCoordinates(),
                 (std::vector<QPointF>{QPointF(100, 1400), QPointF(400, 1400)}));
        QCOMPARE(bar->savedScale(), 0.5);
        QCOMPARE(bar->zValue(), 20.0);
        QCOMPARE(bar->getAnnotation()->name(), QStringLiteral("Annotation 1"));
        QCOMPARE(bar->getAnnotation()->typeString(), QStringLiteral("Ruler"));
        QVERIFY(!f.manager.generatingAnnotation());
        QVERIFY(f.manager.rowOf(bar));
        QCOMPARE(bar->toolTip(), QStringLiteral("Alt to label")); // no pan tool

        // The bar keeps its measured length: 300 * 0.5 / 1.0 = 150, so the end moves to 250 while
        // the start stays. The saved scale becomes 1.0, the base for the next change.
        SettingsManager::instance()->scale = 1.0f;
        f.manager.updateAnnotationData();
        QCOMPARE(bar->getAnnotation()->point(1), QPointF(250, 1400));
        QCOMPARE(bar->getAnnotation()->point(0), QPointF(100, 1400));
        QCOMPARE(bar->savedScale(), 1.0);
    }

    void scaleBarToolTipUnderPan()
    {
        AnnotationToolManager::instance().addTool(std::make_shared<PanTool>());
        Fixture f;
        f.manager.onCreateScaleItem(50);
        QVERIFY(onlyBar(f.manager)->toolTip().isEmpty());
    }

    void refusedScaleLengths_data()
    {
        QTest::addColumn<double>("length");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -10.0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
    }

    void refusedScaleLengths()
    {
        QFETCH(double, length);
        Fixture f;
        f.manager.onCreateScaleItem(length);
        QVERIFY(f.manager.getItems().isEmpty());
        // This manager was never given a view through init(), so even the valid length 100 creates
        // nothing.
        AnnotationManger withoutView;
        withoutView.onCreateScaleItem(100);
        QVERIFY(withoutView.getItems().isEmpty());
    }

    // A new scale of zero or NaN, and an old one of -1, count as 1 in the ratio. From 0.5 to 0
    // gives 300 * 0.5 / 1 = 150, so the end is 250; from -1 to 2 gives 300 * 1 / 2 = 150, again
    // 250.
    void badCalibrationNeverEntersTheRatio_data()
    {
        QTest::addColumn<float>("created");
        QTest::addColumn<float>("changed");
        QTest::addColumn<double>("end");
        QTest::newRow("to zero: counts as 1") << 0.5f << 0.0f << 250.0;
        QTest::newRow("to NaN: counts as 1") << 0.5f << std::numeric_limits<float>::quiet_NaN()
                                             << 250.0;
        QTest::newRow("from none to 2") << -1.0f << 2.0f << 250.0;
        QTest::newRow("unchanged") << 2.0f << 2.0f << 400.0;
    }

    void badCalibrationNeverEntersTheRatio()
    {
        QFETCH(float, created);
        QFETCH(float, changed);
        QFETCH(double, end);
        Fixture f;
        SettingsManager::instance()->scale = created;
        f.manager.onCreateScaleItem(300);
        SettingsManager::instance()->scale = changed;
        f.manager.updateAnnotationData();
        const QPointF p = onlyBar(f.manager)->getAnnotation()->point(1);
        QVERIFY(std::isfinite(p.x()));
        QCOMPARE(p, QPointF(end, 1400));
    }

    // Loading stretches the bar by the file's Scale over the current one: 300 * 2.0 / 1.0 = 600,
    // so the end lands at 700. A missing or zero Scale gives no usable ratio, and the coordinates
    // stay as read.
    void loadedBarRescales_data()
    {
        QTest::addColumn<bool>("withScale");
        QTest::addColumn<double>("fileScale");
        QTest::addColumn<float>("current");
        QTest::addColumn<double>("end");
        QTest::newRow("2.0 read at 1.0 doubles") << true << 2.0 << 1.0f << 700.0;
        QTest::newRow("same scale") << true << 1.0 << 1.0f << 400.0;
        QTest::newRow("no Scale: as read") << false << 0.0 << 1.0f << 400.0;
        QTest::newRow("zero Scale: as read") << true << 0.0 << 1.0f << 400.0;
    }

    void loadedBarRescales()
    {
        QFETCH(bool, withScale);
        QFETCH(double, fileScale);
        QFETCH(float, current);
        QFETCH(double, end);
        TvTest::TempAppFolder folder;
        const QString path = folder.filePath(QStringLiteral("bar.json"));
        {
            // Leaving this scope closes the file and flushes it, before loadFile() reads the same
            // path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(barFile(fileScale, withScale)).toJson());
        }
        SettingsManager::instance()->scale = current;
        Fixture f;
        QVERIFY(f.manager.service()->loadFile(path));
        f.manager.buildFromModel();
        ScaleQtAnnotation *bar = onlyBar(f.manager);
        QVERIFY(bar);
        QCOMPARE(bar->getAnnotation()->point(1), QPointF(end, 1400));
        // Even when the file had no usable Scale, the bar takes on the current one, so later
        // changes are measured from it.
        QCOMPARE(bar->savedScale(), double(current));
        // Rescaling is not an edit.
        QVERIFY(!f.manager.annotationList()->isModified());
    }

    // A line does not follow the calibration as the bar does: tripling the scale leaves its points
    // where they were drawn.
    void updateAnnotationDataKeepsOtherAnnotations()
    {
        AnnotationTest::registerPlainItems();
        Fixture f;
        f.manager.createQtAnnotation(1, 1, ORVIK::MEASURE::SHAPE_LINE);
        f.manager.generatingAnnotation()->appendPoint(QPointF(9, 9));
        f.manager.endGenerating(false);
        SettingsManager::instance()->scale = 3.0f;
        f.manager.updateAnnotationData();
        QCOMPARE(f.manager.getItems()[0]->getAnnotation()->getCoordinates(),
                 (std::vector<QPointF>{QPointF(1, 1), QPointF(9, 9)}));
        AnnotationTest::unregisterPlainItems();
    }

    // No maker is registered for type 17 here, yet the annotation gets an item that is both in the
    // manager's list and in the scene. A null annotation yields null.
    void addAnnotationUsesAPlainItemForUnregisteredTypes()
    {
        Fixture f;
        auto a = std::make_shared<Annotation>();
        a->setType(17);
        a->setCoordinates({QPointF(0, 0), QPointF(4, 0), QPointF(4, 4)});
        QtAnnotation *item = f.manager.addAnnotation(a);
        QVERIFY(item);
        QCOMPARE(f.manager.getItems(), QList<QtAnnotation *>{item});
        QCOMPARE(item->scene(), &f.scene);
        QVERIFY(!f.manager.addAnnotation(nullptr));
    }

    // A loaded file's annotations of such types show the same way, under
    // their group's row.
    void loadingUsesAPlainItemForUnregisteredTypes()
    {
        Fixture f;
        auto group = std::make_shared<AnnotationGroup>();
        f.manager.annotationList()->addGroup(group);
        auto a = std::make_shared<Annotation>();
        a->setType(17);
        a->setCoordinates({QPointF(0, 0), QPointF(4, 0), QPointF(4, 4)});
        // The link is set before buildFromModel(), which creates the rows and has to place the
        // item's row under its group's.
        a->setParentGroup(group);
        f.manager.annotationList()->addAnnotation(a);
        f.manager.buildFromModel();
        QCOMPARE(f.manager.getItems().size(), 1);
        QtAnnotation *item = f.manager.getItems().first();
        // Compares pointers: the item must refer to the very annotation in the model, not to a
        // copy.
        QCOMPARE(item->getAnnotation(), a);
        QCOMPARE(item->scene(), &f.scene);
        QCOMPARE(f.manager.groups().size(), 1);
        QCOMPARE(f.manager.rowOf(item)->parent(), f.manager.rowOf(f.manager.groups().first()));
    }
};

TV_TEST_MAIN(TestAnnotationItemFactory)
#include "tst_annotationitemfactory.moc"
