/*
 * Drives AnnotationManger against a real graphics view and scene, and checks that its item list,
 * tree rows, annotation model and scene stay in step while shapes and groups are created, moved,
 * recoloured, deleted, saved and reloaded. A typical case builds a Fixture, commits shapes through
 * draw(), acts on the tree or the manager, and compares what the manager reports with the rows and
 * the model. The settings, the host hooks and the tool manager outlive a single case, so init()
 * resets them and a case installs its own tools or hooks afterwards. Modal dialogs are answered by
 * scripts that have to be queued before the call that opens them.
 */
#include "testkit.h"

#include "annotation.h"
#include "annotationgroup.h"
#include "annotationhosthooks.h"
#include "annotationlist.h"
#include "annotationmanger.h"
#include "annotationservice.h"
#include "annotationsettings.h"
#include "annotationtestsupport.h"
#include "annotationtool.h"
#include "annotationtoolmanager.h"
#include "annotationwidget.h"
#include "qtannotation.h"
#include "qtannotationgroup.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"

#include <QColorDialog>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTreeWidget>

using ORVIK::GLOBAL::SettingsManager;

namespace {

// A manager bound to a view with a 2000 x 1500 scene.
struct Fixture
{
    // The scene goes onto the view before init(), because the manager is given the view alone and
    // has to reach the scene through it.
    Fixture()
    {
        scene.setSceneRect(0, 0, 2000, 1500);
        view.setScene(&scene);
        manager.init(&view);
    }
    // The order of these members matters: they are destroyed in reverse, so the manager goes
    // first, while the view and the scene it works on still exist.
    // sceneDyingFirstLeavesNoDanglingItems() covers the opposite order.
    QGraphicsScene scene;
    QGraphicsView view;
    AnnotationManger manager;
};

// Takes a shape through its whole life without a tool or mouse events: the first point creates the
// generating item, the others are appended, and endGenerating(false) commits it. At least one
// point is needed, since points[0] is read at once. The result is nullptr if the manager made no
// item.
QtAnnotation *draw(AnnotationManger &manager, int type, std::vector<QPointF> points)
{
    manager.createQtAnnotation(float(points[0].x()), float(points[0].y()),
                               ORVIK::MEASURE::SHAPE_TYPE(type));
    // Fetched before endGenerating(), because afterwards the manager no longer reports the item as
    // the generating one.
    QtAnnotation *item = manager.generatingAnnotation();
    if (!item)
        return nullptr;
    for (size_t i = 1; i < points.size(); ++i)
        item->appendPoint(points[i]);
    manager.endGenerating(false);
    return item;
}

// Lists column 1, the name, of every row. The iterator walks depth first with a parent before its
// children, so a group holding one annotation, followed by a top-level annotation, gives group,
// member, other.
QStringList rowNames(QTreeWidget *tree)
{
    QStringList names;
    QTreeWidgetItemIterator it(tree);
    for (; *it; ++it)
        names << (*it)->text(1);
    return names;
}

// Builds one entry of the "Shapes" array that the service loads. The group is given by name and
// "None" means no group. TypeString stays "Line" for every type, so in the cases that pass another
// type it is the number that decides.
QJsonObject shapeEntry(const QString &name, int type, const QString &group = "None")
{
    return QJsonObject{{"Color", "#00ff00"},  {"Coordinates", QJsonArray{1, 2, 30, 40}},
                       {"Name", name},        {"PartOfGroup", group},
                       {"Type", type},        {"TypeString", "Line"}};
}

// Builds one entry of the "Groups" array. A shape joins the group by repeating this name in its
// own PartOfGroup; with the default parent the group stays at the top level.
QJsonObject groupEntry(const QString &name, const QString &parent = "None")
{
    return QJsonObject{{"Color", "#0000ff"}, {"Name", name}, {"PartOfGroup", parent}};
}

// Records what the white-balance end asks of the host.
struct HostRecord
{
    // Lists rather than last values, so that a comparison with a one-element list proves both the
    // argument and that the hook ran exactly once.
    QList<QRect> rects;
    QList<bool> autoWhiteBalance;
    QList<bool> buttons;
};

// A tool that counts its cancels, under a given type.
class CountingTool : public AnnotationTool
{
public:
    // The tool starts without a manager. A case that needs one hands it over through
    // AnnotationToolManager::setAnnotationManager().
    explicit CountingTool(int type) : AnnotationTool(nullptr, ORVIK::MEASURE::SHAPE_TYPE(type)) {}
    QString name() const override { return QStringLiteral("counting"); }
    // Counts and then forwards to the base, so a counted tool still cancels as the plain base
    // class would.
    void cancelAnnotation() override
    {
        ++cancels;
        AnnotationTool::cancelAnnotation();
    }
    int cancels = 0;
};

} // namespace

// Qt Test runs init() before every case, and a slot ending in _data supplies the rows for the case
// of the same name. A new case has to be a private slot to be found.
class TestAnnotationManager : public QObject
{
    Q_OBJECT

private slots:
    // The plain items are registered once for the whole run and taken out after the last case;
    // init() does not repeat this.
    void initTestCase() { AnnotationTest::registerPlainItems(); }
    void cleanupTestCase() { AnnotationTest::unregisterPlainItems(); }

    // Makes the cases independent of their order. A tool left over from an earlier case would
    // otherwise still be found by getActivateTool() in the next one.
    void init()
    {
        resetAnnotationSettings();
        AnnotationToolManager::instance().clear();
        // whiteBalanceRectangleEnd() installs lambdas that refer to a local record. Replacing them
        // here keeps later cases from calling into a stack frame that is gone.
        AnnotationHostHooks::install({});
        SettingsManager::instance()->length_unit = 0;
        SettingsManager::instance()->scale = 1.0f;
    }

    // Checks a manager that was never given a view: menu, panel and tree must exist from
    // construction, with init() not called.
    void constructionBuildsMenuAndPanel()
    {
        AnnotationManger manager;
        QStringList texts;
        for (QAction *action : manager.contextMenu()->actions())
            texts << action->text();
        // Compares the texts and their order, so a new or moved menu entry has to be entered here
        // as well.
        QCOMPARE(texts, (QStringList{"Add Group", "Delete", "Option", "Save", "Load", "Clear"}));
        QVERIFY(manager.layerWidget());
        QCOMPARE(manager.layerWidget(), static_cast<QWidget *>(manager.panel()));
        QVERIFY(!manager.panel()->isVisible());
        QCOMPARE(manager.tree(), manager.panel()->treeWidget());
        QCOMPARE(manager.tree()->contextMenuPolicy(), Qt::CustomContextMenu);
        QVERIFY(!manager.tree()->expandsOnDoubleClick());
        // QMetaType::type() looks a type up by name and returns UnknownType until somebody has
        // registered it, so this shows that registration has happened by the time a manager
        // exists.
        QVERIFY(QMetaType::type("QtAnnotation*") != QMetaType::UnknownType);
        QVERIFY(QMetaType::type("QtAnnotationGroup*") != QMetaType::UnknownType);
        // Both counters hold the next number to try rather than the number of items, hence 1 on an
        // empty manager.
        QCOMPARE(manager.annotationCounter(), 1);
        QCOMPARE(manager.groupCounter(), 1);
        QVERIFY(manager.activeItemFlag());
    }

    void namesRunAndRestartAfterClear()
    {
        Fixture f;
        QtAnnotation *first = draw(f.manager, 3, {QPointF(1, 1), QPointF(10, 10)});
        QtAnnotation *second = draw(f.manager, 3, {QPointF(2, 2), QPointF(20, 20)});
        QVERIFY(first && second);
        QCOMPARE(first->getAnnotation()->name(), QStringLiteral("Annotation 1"));
        QCOMPARE(second->getAnnotation()->name(), QStringLiteral("Annotation 2"));
        // getItems() keeps the order of creation, which other cases use when they take the first
        // or last element.
        QCOMPARE(f.manager.getItems(), (QList<QtAnnotation *>{first, second}));
        QCOMPARE(int(f.manager.annotationList()->annotations().size()), 2);
        QCOMPARE(f.manager.rowOf(second)->text(2), QStringLiteral("Line"));
        // A committed item becomes the current one, so after two drawings it is the second.
        QCOMPARE(f.manager.currentItem(), second);
        // clear() has to empty the item list, the rows, the model and the scene together, and set
        // the naming back: the third drawing is "Annotation 1" again, not "Annotation 3".
        f.manager.clear();
        QVERIFY(f.manager.getItems().isEmpty());
        QCOMPARE(f.manager.tree()->topLevelItemCount(), 0);
        QVERIFY(f.manager.annotationList()->annotations().empty());
        QCOMPARE(f.scene.items().size(), 0);
        QtAnnotation *third = draw(f.manager, 3, {QPointF(1, 1), QPointF(3, 3)});
        QCOMPARE(third->getAnnotation()->name(), QStringLiteral("Annotation 1"));
    }

    // Pins down the state between the first point and the commit: the item is already in the scene
    // and selected, but it has no row and is missing from getItems().
    void generatingItemIsNotCommittedYet()
    {
        Fixture f;
        f.manager.createQtAnnotation(5, 6, ORVIK::MEASURE::SHAPE_LINE);
        QtAnnotation *item = f.manager.generatingAnnotation();
        QVERIFY(item);
        QCOMPARE(item->scene(), &f.scene);
        QVERIFY(item->isSelected());
        QCOMPARE(item->zValue(), 20.0);
        QVERIFY(f.manager.getItems().isEmpty());
        QVERIFY(!f.manager.rowOf(item));
        QVERIFY(!f.manager.activeItemFlag());
        // A second press while one is generating makes nothing.
        f.manager.createQtAnnotation(50, 60, ORVIK::MEASURE::SHAPE_CIRCLE);
        QCOMPARE(f.manager.generatingAnnotation(), item);
        // endGenerating(true) throws the drawing away but defers the deletion. The item can
        // therefore still be asked for its scene and finished state below, and the guard turns
        // null only once the deferred delete has been delivered.
        QPointer<QtAnnotation> guard(item);
        f.manager.endGenerating(true);
        QVERIFY(!f.manager.generatingAnnotation());
        QVERIFY(!item->scene());
        QVERIFY(item->isFinished());
        // No event loop turns inside a test function, so the deferred delete has to be sent by
        // hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!guard);
        // A discarded drawing uses up no number; the next committed one would still be "Annotation
        // 1".
        QCOMPARE(f.manager.annotationCounter(), 1);
    }

    void loadedAnnotationsCountAndGroupNames()
    {
        Fixture f;
        // The third shape names the second group, so a mix-up of group order or a lost group name
        // would show in the parent check below.
        QJsonObject file{{"Groups", QJsonArray{groupEntry("Annotation Group 1"),
                                              groupEntry("Annotation Group 2")}},
                         {"Shapes", QJsonArray{shapeEntry("x", 3), shapeEntry("y", 3),
                                               shapeEntry("z", 3, "Annotation Group 2")}}};
        QVERIFY(f.manager.service()->load(file, 1, 1));
        // Loading may leave the model marked as modified. Clearing the mark here makes the later
        // isModified() check speak for buildFromModel() alone.
        f.manager.annotationList()->clearModified();
        QSignalSpy changed(&f.manager, &AnnotationManger::annotaionMangerChanged);
        f.manager.buildFromModel();
        QCOMPARE(changed.count(), 1); // once, whatever the number of annotations
        QCOMPARE(f.manager.getItems().size(), 3);
        QCOMPARE(f.manager.groups().size(), 2);
        QtAnnotation *z = f.manager.getItems()[2];
        QCOMPARE(f.manager.rowOf(z)->parent(), f.manager.rowOf(f.manager.groups()[1]));
        QVERIFY(!f.manager.annotationList()->isModified());

        // Loaded annotations advance the counter whatever they are called: three were loaded, so
        // the counter went from 1 to 4 and the drawn one is "Annotation 4", although x, y and z
        // use none of the numbered names.
        QtAnnotation *drawn = draw(f.manager, 3, {QPointF(1, 1), QPointF(9, 9)});
        QCOMPARE(drawn->getAnnotation()->name(), QStringLiteral("Annotation 4"));
        // Without a selected group the new group goes to the top level.
        f.manager.tree()->clearSelection();
        f.manager.addAnnotationGroup();
        QCOMPARE(f.manager.groups().last()->getGroup()->name(),
                 QStringLiteral("Annotation Group 3"));
        // Unlike annotations, loaded groups do not advance their counter. It was still 1, the
        // names 1 and 2 were taken, so the new group became number 3 while the counter moved on by
        // one, to 2.
        QCOMPARE(f.manager.groupCounter(), 2);
    }

    void orphansGoToTheTopLevel()
    {
        Fixture f;
        // A group whose parent is not among the model's groups, and an
        // annotation in a group without a row.
        auto outside = std::make_shared<AnnotationGroup>();
        auto orphan = std::make_shared<AnnotationGroup>();
        orphan->setName(QStringLiteral("orphan"));
        QVERIFY(orphan->setParentGroup(outside));
        // Only the orphan enters the model. The group named outside is kept alive by the shared
        // pointer but never added, so it cannot get a row.
        f.manager.annotationList()->addGroup(orphan);
        auto annotation = std::make_shared<Annotation>();
        annotation->setType(3);
        annotation->setCoordinates({QPointF(0, 0), QPointF(4, 4)});
        QVERIFY(annotation->setParentGroup(outside));
        f.manager.annotationList()->addAnnotation(annotation);
        // The expected warning has to be announced before buildFromModel() emits it. Qt Test also
        // fails the case if the message never arrives, so this line checks the warning too.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("has no parent row"));
        f.manager.buildFromModel();
        // The two rows are the orphan group and the annotation. Neither is lost, and no row or
        // group item is made up for the missing parent.
        QCOMPARE(f.manager.tree()->topLevelItemCount(), 2);
        QCOMPARE(f.manager.groups().size(), 1);
        QVERIFY(!f.manager.rowOf(f.manager.getItems().first())->parent());
    }

    // Entries the manager builds no item for must survive a load and save. Of the types 15, 27 and
    // 3 only the last gets an item and a row, yet all three shapes are written out again.
    void unknownTypesAndPicturesStayInTheModel()
    {
        Fixture f;
        QJsonObject file{{"Shapes", QJsonArray{shapeEntry("pic", 15), shapeEntry("odd", 27),
                                               shapeEntry("line", 3)}}};
        QVERIFY(f.manager.service()->load(file, 1, 1));
        f.manager.buildFromModel();
        QCOMPARE(f.manager.getItems().size(), 1);
        QCOMPARE(f.manager.tree()->topLevelItemCount(), 1);
        const QJsonArray shapes = f.manager.service()->toJson().value("Shapes").toArray();
        QCOMPARE(shapes.size(), 3);
    }

    void newAnnotationLandsInTheCurrentGroup()
    {
        Fixture f;
        f.manager.addAnnotationGroup();
        QtAnnotationGroup *group = f.manager.groups().first();
        // The colour is set before drawing, because the new annotation takes over the colour its
        // group has at that moment.
        group->getGroup()->setColor(Qt::blue);
        QTreeWidgetItem *groupRow = f.manager.rowOf(group);
        f.manager.tree()->setCurrentItem(groupRow);
        QCOMPARE(f.manager.currentGroupItem(), groupRow);
        QtAnnotation *item = draw(f.manager, 3, {QPointF(0, 0), QPointF(5, 5)});
        QCOMPARE(f.manager.rowOf(item)->parent(), groupRow);
        // The row's parent and the model's parent are separate records of the same fact, so both
        // are checked.
        QCOMPARE(item->getAnnotation()->parentGroup(), group->getGroup());
        QCOMPARE(item->getAnnotation()->color(), QColor(Qt::blue));
        // Column 0 carries the colour under Qt::UserRole, and it has to match the model's colour.
        QCOMPARE(f.manager.rowOf(item)->data(0, Qt::UserRole).value<QColor>(), QColor(Qt::blue));
        // Annotation rows take no drops; group rows do.
        QVERIFY(!(f.manager.rowOf(item)->flags() & Qt::ItemIsDropEnabled));
        QVERIFY(groupRow->flags() & Qt::ItemIsDropEnabled);
        QVERIFY(groupRow->flags() & Qt::ItemIsEditable);
    }

    void addGroupBelowASelectedCurrentGroupOnly_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::newRow("current and selected") << true;
        QTest::newRow("current, not selected") << false;
    }

    // Being current and being selected are separate states of a tree row. The new group is nested
    // only if the current group is selected as well; in both rows of the table it becomes the
    // current group itself.
    void addGroupBelowASelectedCurrentGroupOnly()
    {
        QFETCH(bool, selected);
        Fixture f;
        f.manager.addAnnotationGroup();
        QTreeWidgetItem *first = f.manager.rowOf(f.manager.groups().first());
        f.manager.tree()->setCurrentItem(first);
        // Comes after setCurrentItem(), which may select the row on its own. In the reverse order
        // the "not selected" row would not be testing what it says.
        first->setSelected(selected);
        f.manager.addAnnotationGroup();
        QTreeWidgetItem *second = f.manager.rowOf(f.manager.groups().last());
        QCOMPARE(second->parent(), selected ? first : nullptr);
        QCOMPARE(f.manager.currentGroupItem(), second);
        QCOMPARE(f.manager.groups().last()->getGroup()->name(),
                 QStringLiteral("Annotation Group 2"));
    }

    // Builds outer > inner > a, with b at the top level, to show that selecting a group reaches
    // annotations more than one level down and no others.
    void selectingAGroupSelectsItsSubtree()
    {
        Fixture f;
        f.manager.addAnnotationGroup();
        QTreeWidgetItem *outer = f.manager.rowOf(f.manager.groups().first());
        f.manager.tree()->setCurrentItem(outer);
        // The outer row must be selected as well as current, or the next group would land beside
        // it rather than below it.
        outer->setSelected(true);
        f.manager.addAnnotationGroup(); // inner, below outer
        QTreeWidgetItem *inner = f.manager.rowOf(f.manager.groups().last());
        f.manager.tree()->setCurrentItem(inner);
        QtAnnotation *a = draw(f.manager, 3, {QPointF(0, 0), QPointF(5, 5)});
        // With no current row there is no current group, so the next drawing goes to the top
        // level.
        f.manager.tree()->setCurrentItem(nullptr);
        QtAnnotation *b = draw(f.manager, 3, {QPointF(0, 0), QPointF(6, 6)});
        f.manager.tree()->clearSelection();
        outer->setSelected(true);
        QVERIFY(a->isSelected());
        QVERIFY(!b->isSelected());
        // The set holds annotations only; the selected group rows do not appear in it.
        QCOMPARE(f.manager.selectedAnnotations(), QSet<QtAnnotation *>{a});
        f.manager.clearSelection();
        QVERIFY(!a->isSelected());
        QVERIFY(f.manager.tree()->selectedItems().isEmpty());
        QVERIFY(f.manager.selectedAnnotations().isEmpty());
    }

    // The member can be reached twice, through its own selected row and through its selected
    // group. It must be taken out once, without the second path touching an item that has already
    // left.
    void deletingAGroupWithItsSelectedMemberRemovesEachOnce()
    {
        Fixture f;
        f.manager.addAnnotationGroup();
        QtAnnotationGroup *group = f.manager.groups().first();
        f.manager.tree()->setCurrentItem(f.manager.rowOf(group));
        QtAnnotation *member = draw(f.manager, 3, {QPointF(0, 0), QPointF(5, 5)});
        f.manager.tree()->setCurrentItem(nullptr);
        QtAnnotation *other = draw(f.manager, 3, {QPointF(0, 0), QPointF(7, 7)});
        f.manager.tree()->clearSelection();
        f.manager.rowOf(group)->setSelected(true);
        f.manager.rowOf(member)->setSelected(true);
        QSignalSpy changed(&f.manager, &AnnotationManger::annotaionMangerChanged);
        QPointer<QtAnnotation> memberGuard(member);
        f.manager.removeSelected();
        // One signal for the whole removal, however many rows it covers.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(f.manager.getItems(), QList<QtAnnotation *>{other});
        QVERIFY(f.manager.groups().isEmpty());
        QCOMPARE(int(f.manager.annotationList()->annotations().size()), 1);
        QVERIFY(f.manager.annotationList()->groups().empty());
        // The survivor keeps its name; removal does not renumber.
        QCOMPARE(rowNames(f.manager.tree()), QStringList{"Annotation 2"});
        // The current group has to be forgotten with its row, or the next annotation would be
        // placed below a row that no longer exists.
        QVERIFY(!f.manager.currentGroupItem());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!memberGuard);
    }

    void deleteKeyOnTheTreeRemovesTheSelection()
    {
        Fixture f;
        QtAnnotation *item = draw(f.manager, 3, {QPointF(0, 0), QPointF(5, 5)});
        // The key acts on the selection, so this makes sure that the commit left the new row
        // selected.
        QVERIFY(f.manager.rowOf(item)->isSelected());
        QTest::keyClick(f.manager.tree(), Qt::Key_Delete);
        QVERIFY(f.manager.getItems().isEmpty());
    }

    // One call has to take the item out of the item list, the selection, the current item, the
    // rows, the scene and the model.
    void removeAnnotationLeavesEveryList()
    {
        Fixture f;
        QtAnnotation *item = draw(f.manager, 3, {QPointF(0, 0), QPointF(5, 5)});
        QVERIFY(f.manager.selectedAnnotations().contains(item));
        f.manager.removeAnnotation(item);
        QVERIFY(f.manager.getItems().isEmpty());
        QVERIFY(f.manager.selectedAnnotations().isEmpty());
        QVERIFY(!f.manager.currentItem());
        QVERIFY(!f.manager.rowOf(item));
        // The item is still read here and passed in again below, which relies on it not being
        // deleted before pending deletes are delivered.
        QVERIFY(!item->scene());
        QVERIFY(f.manager.annotationList()->annotations().empty());
        f.manager.removeAnnotation(nullptr); // only the panel step
        f.manager.removeAnnotation(item);    // not held any more: nothing
    }

    // Builds outer > inner > deep and outer > shallow, so the click on the outer eye has to pass
    // through a nested group as well as reach a direct member.
    void theGroupEyeHidesEverythingBelow()
    {
        Fixture f;
        f.manager.addAnnotationGroup();
        QTreeWidgetItem *outer = f.manager.rowOf(f.manager.groups().first());
        f.manager.tree()->setCurrentItem(outer);
        outer->setSelected(true);
        f.manager.addAnnotationGroup();
        QTreeWidgetItem *inner = f.manager.rowOf(f.manager.groups().last());
        f.manager.tree()->setCurrentItem(inner);
        QtAnnotation *deep = draw(f.manager, 3, {QPointF(0, 0), QPointF(5, 5)});
        f.manager.tree()->setCurrentItem(outer);
        QtAnnotation *shallow = draw(f.manager, 3, {QPointF(0, 0), QPointF(6, 6)});
        f.manager.onTreeWidgetItemClicked(outer, 1); // not the eye column
        QVERIFY(deep->isVisible());
        // Column 2 is the eye, and each click on it flips the state held under Qt::UserRole.
        f.manager.onTreeWidgetItemClicked(outer, 2);
        QVERIFY(!deep->isVisible());
        QVERIFY(!shallow->isVisible());
        // The new state is written into the eye of the nested group too, rather than worked out
        // from its parent.
        QCOMPARE(inner->data(2, Qt::UserRole).toBool(), false);
        f.manager.onTreeWidgetItemClicked(outer, 2);
        QVERIFY(deep->isVisible());

        // The global toggle leaves the eyes alone.
        QMetaObject::invokeMethod(&f.manager, "updateAnnoVisable");
        QVERIFY(!deep->isVisible() && !shallow->isVisible());
        QCOMPARE(outer->data(2, Qt::UserRole).toBool(), true);
        // The slot is called by its name as a string, so renaming it breaks these calls at run
        // time and not when compiling.
        QMetaObject::invokeMethod(&f.manager, "updateAnnoVisable");
        QVERIFY(deep->isVisible());
    }

    // Save depends on the tree having rows, while Delete and the change submenu depend on the
    // selection.
    void contextMenuEntries_data()
    {
        QTest::addColumn<int>("rows");         // annotations drawn
        QTest::addColumn<bool>("selectRow");   // keep the last row selected
        QTest::addColumn<bool>("change");
        QTest::addColumn<bool>("deleteShown");
        QTest::addColumn<bool>("saveShown");
        QTest::newRow("empty tree") << 0 << false << false << false << false;
        QTest::newRow("rows, none selected") << 2 << false << false << false << true;
        QTest::newRow("a selected annotation") << 2 << true << true << true << true;
    }

    void contextMenuEntries()
    {
        QFETCH(int, rows);
        QFETCH(bool, selectRow);
        QFETCH(bool, change);
        QFETCH(bool, deleteShown);
        QFETCH(bool, saveShown);
        Fixture f;
        // The group gives the change submenu a target other than root. In the empty case clear()
        // takes it away again.
        f.manager.addAnnotationGroup();
        if (rows == 0)
            f.manager.clear();
        for (int i = 0; i < rows; ++i) {
            // Adding the group made it current. Without this line the annotations would be drawn
            // into it and the later move into the group would prove nothing.
            f.manager.tree()->setCurrentItem(nullptr);
            draw(f.manager, 3, {QPointF(0, 0), QPointF(5 + i, 5)});
        }
        if (!selectRow)
            f.manager.clearSelection();
        // The caller owns the submenu, and it is null if there is nothing to move. It has to stay
        // alive while its actions are triggered below.
        const std::unique_ptr<QMenu> sub = f.manager.prepareContextMenu();
        QCOMPARE(bool(sub), change);
        QStringList visible;
        for (QAction *action : f.manager.contextMenu()->actions())
            if (action->isVisible())
                visible << action->text();
        QCOMPARE(visible.contains("Delete"), deleteShown);
        QCOMPARE(visible.contains("Save"), saveShown);
        QCOMPARE(visible.contains("change"), change);
        if (sub) {
            QStringList entries;
            for (QAction *action : sub->actions())
                entries << action->text();
            QCOMPARE(entries, (QStringList{"Annotation Group 1", "root"}));
            // Moving into the group through the menu.
            QtAnnotation *last = f.manager.getItems().last();
            // Triggering an entry moves the selected rows. The selection must survive this first
            // move, because the last entry, root, is triggered next and has to move the same
            // annotation back out.
            sub->actions().first()->trigger();
            QCOMPARE(f.manager.rowOf(last)->parent(), f.manager.rowOf(f.manager.groups().first()));
            QCOMPARE(last->getAnnotation()->parentGroup(), f.manager.groups().first()->getGroup());
            sub->actions().last()->trigger();
            QVERIFY(!f.manager.rowOf(last)->parent());
            QVERIFY(!last->getAnnotation()->parentGroup());
        }
    }

    // Moving the outer group into its own child would form a cycle, and the target cannot go into
    // itself. Both rows are selected here, so both have to be skipped and the tree left as it was.
    void moveSkipsTheTargetAndItsAncestors()
    {
        Fixture f;
        f.manager.addAnnotationGroup();
        QtAnnotationGroup *outer = f.manager.groups().first();
        QTreeWidgetItem *outerRow = f.manager.rowOf(outer);
        f.manager.tree()->setCurrentItem(outerRow);
        outerRow->setSelected(true);
        f.manager.addAnnotationGroup();
        QtAnnotationGroup *inner = f.manager.groups().last();
        QTreeWidgetItem *innerRow = f.manager.rowOf(inner);
        f.manager.tree()->clearSelection();
        outerRow->setSelected(true);
        innerRow->setSelected(true);
        f.manager.moveSelectionToGroup(inner);
        // Nothing detached: the outer group still holds the inner one.
        QCOMPARE(innerRow->parent(), outerRow);
        QCOMPARE(f.manager.tree()->topLevelItemCount(), 1);
        QCOMPARE(inner->getGroup()->parentGroup(), outer->getGroup());
    }

    void recolouringATopLevelGroupRecoloursItsMembers()
    {
        Fixture f;
        f.manager.addAnnotationGroup();
        QtAnnotationGroup *group = f.manager.groups().first();
        QTreeWidgetItem *groupRow = f.manager.rowOf(group);
        f.manager.tree()->setCurrentItem(groupRow);
        QtAnnotation *member = draw(f.manager, 3, {QPointF(0, 0), QPointF(5, 5)});
        TvTest::ScriptedDialogs dialogs;
        // Queued before the double click, since a modal dialog keeps that call from returning
        // until it is answered.
        dialogs.answerDialogResult(QDialog::Accepted, [](QDialog *d) {
            static_cast<QColorDialog *>(d)->setCurrentColor(QColor(10, 200, 30));
        });
        f.manager.onTreeWidgetItemDoubleClicked(groupRow, 0);
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().first().title, QStringLiteral("Select a color"));
        QCOMPARE(group->getGroup()->color(), QColor(10, 200, 30));
        // The colour has to reach the member's model entry and also the colour its item paints
        // with.
        QCOMPARE(member->getAnnotation()->color(), QColor(10, 200, 30));
        QCOMPARE(member->paintColor(), QColor(10, 200, 30));

        // Inside a group: no dialog at all; a cancelled dialog changes nothing.
        f.manager.onTreeWidgetItemDoubleClicked(f.manager.rowOf(member), 0);
        // The cancel is queued only after the double click on the member row, so a dialog opened
        // by that row would have found no answer waiting. The count of two below stands for one
        // accepted and one cancelled dialog.
        dialogs.answerCancel();
        f.manager.onTreeWidgetItemDoubleClicked(groupRow, 0);
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().size(), 2);
        QCOMPARE(group->getGroup()->color(), QColor(10, 200, 30));
    }

    // Setting column 1 from code changes the row as an edit in the tree would, and the new name
    // must reach the model for annotations and groups alike.
    void renamingWritesTheModel()
    {
        Fixture f;
        QtAnnotation *item = draw(f.manager, 3, {QPointF(0, 0), QPointF(5, 5)});
        f.manager.rowOf(item)->setText(1, QStringLiteral("scratch"));
        QCOMPARE(item->getAnnotation()->name(), QStringLiteral("scratch"));
        f.manager.addAnnotationGroup();
        f.manager.rowOf(f.manager.groups().first())->setText(1, QStringLiteral("cells"));
        QCOMPARE(f.manager.groups().first()->getGroup()->name(), QStringLiteral("cells"));
    }

    void foreignDropsAreRefused()
    {
        Fixture f;
        draw(f.manager, 3, {QPointF(0, 0), QPointF(5, 5)});
        f.manager.addAnnotationGroup();
        QMimeData mime;
        mime.setText(QStringLiteral("x"));
        QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Sent to the viewport, because that is the widget on which an item view receives its
        // drops. The plain text in the mime data does not come from the tree, so both rows must
        // stay in place.
        QCoreApplication::sendEvent(f.manager.tree()->viewport(), &drop);
        QVERIFY(!drop.isAccepted());
        QCOMPARE(f.manager.tree()->topLevelItemCount(), 2);
    }

    void whiteBalanceRectangleEnd()
    {
        HostRecord record;
        // The lambdas write into the local record, which therefore has to be declared before them
        // and outlive every call into the manager below.
        AnnotationHostHooks::install(
            {[&](const QRect &r) { record.rects << r; },
             [&](bool on) { record.autoWhiteBalance << on; },
             [&](bool checked) { record.buttons << checked; }, {}});
        auto tool = std::make_shared<CountingTool>(26);
        AnnotationToolManager::instance().addTool(tool);
        Fixture f;
        // Line is chosen first so that there is an earlier type to return to once the rectangle is
        // finished.
        f.manager.setCurrentType(ORVIK::MEASURE::SHAPE_LINE);
        f.manager.setCurrentType(ORVIK::MEASURE::SHAPE_REGION_RECT);
        QCOMPARE(int(f.manager.previousType()), 3);
        QCOMPARE(f.manager.getActivateTool(), std::shared_ptr<AnnotationTool>(tool));
        // Ends the rectangle: the host gets the rectangle, automatic white balance is switched
        // off, the button is unchecked, and the manager goes back to the previous type, 3.
        f.manager.setAWBAUXRect(QRect(10, 20, 30, 40));
        // At least one rather than exactly one, because going back to the earlier type can cancel
        // the tool as well.
        QVERIFY(tool->cancels >= 1);
        QCOMPARE(int(f.manager.currentType()), 3);
        QCOMPARE(record.rects, QList<QRect>{QRect(10, 20, 30, 40)});
        QCOMPARE(record.autoWhiteBalance, QList<bool>{false});
        QCOMPARE(record.buttons, QList<bool>{false});
    }

    // No tool is registered for type 21, so the one of type 0 is returned. With an empty tool
    // manager there is nothing to fall back to and the result is null.
    void activeToolFallsBackToPan()
    {
        auto pan = std::make_shared<CountingTool>(0);
        AnnotationToolManager::instance().addTool(pan);
        Fixture f;
        f.manager.setCurrentType(ORVIK::MEASURE::SHAPE_TYPE(21));
        QCOMPARE(f.manager.getActivateTool(), std::shared_ptr<AnnotationTool>(pan));
        AnnotationToolManager::instance().clear();
        QVERIFY(!f.manager.getActivateTool());
    }

    void switchingTypeCancelsTheDrawing()
    {
        auto tool = std::make_shared<CountingTool>(3);
        AnnotationToolManager::instance().addTool(tool);
        AnnotationToolManager::instance().setAnnotationManager(nullptr);
        Fixture f;
        // Handed over after the fixture has called init(), so the tool receives a manager that
        // already has its view.
        AnnotationToolManager::instance().setAnnotationManager(&f.manager);
        QCOMPARE(tool->annotationManager(), &f.manager);
        QCOMPARE(tool->view(), &f.view);
        f.manager.setCurrentType(ORVIK::MEASURE::SHAPE_LINE);
        f.manager.getActivateTool();
        f.manager.createQtAnnotation(1, 1, ORVIK::MEASURE::SHAPE_LINE);
        QVERIFY(f.manager.generatingAnnotation());
        f.manager.setCurrentType(ORVIK::MEASURE::SHAPE_NONE);
        // Exactly one cancel: the drawing must not be cancelled twice on its way out.
        QCOMPARE(tool->cancels, 1);
        QVERIFY(!f.manager.generatingAnnotation());
        // A null manager keeps the tool's view.
        AnnotationToolManager::instance().setAnnotationManager(nullptr);
        QCOMPARE(tool->view(), &f.view);
    }

    void clearCancelsEveryToolWhileDrawing()
    {
        auto line = std::make_shared<CountingTool>(3);
        auto circle = std::make_shared<CountingTool>(5);
        AnnotationToolManager::instance().addTool(line);
        AnnotationToolManager::instance().addTool(circle);
        Fixture f;
        AnnotationToolManager::instance().setAnnotationManager(&f.manager);
        // Nothing is being drawn yet, so this clear() must leave the tools alone.
        f.manager.clear();
        QCOMPARE(line->cancels + circle->cancels, 0);
        f.manager.createQtAnnotation(1, 1, ORVIK::MEASURE::SHAPE_LINE);
        // With a drawing under way every registered tool is cancelled, including the circle tool,
        // which had no part in it.
        f.manager.clear();
        QCOMPARE(line->cancels, 1);
        QCOMPARE(circle->cancels, 1);
        QVERIFY(!f.manager.generatingAnnotation());
        // The tool manager outlives the fixture, so it is detached before the manager it points to
        // is destroyed.
        AnnotationToolManager::instance().setAnnotationManager(nullptr);
    }

    void sceneDyingFirstLeavesNoDanglingItems()
    {
        // On the heap so that it can be deleted while the view and the manager live; Fixture would
        // always destroy its scene last.
        auto *scene = new QGraphicsScene;
        QGraphicsView view(scene);
        AnnotationManger manager;
        manager.init(&view);
        draw(manager, 3, {QPointF(0, 0), QPointF(5, 5)});
        // A scene deletes its items when it dies. The manager has to drop its pointers and rows at
        // that point, and the clear() at the end must not touch the freed items.
        delete scene;
        QVERIFY(manager.getItems().isEmpty());
        QCOMPARE(manager.tree()->topLevelItemCount(), 0);
        manager.clear();
    }

    void endToEndSaveAndLoad()
    {
        TvTest::TempAppFolder folder;
        const QString path = folder.filePath(QStringLiteral("annotations.json"));
        {
            // The inner scope destroys the first manager before the file is read, so whatever the
            // second one shows came from the file.
            Fixture f;
            QtAnnotation *grouped = draw(f.manager, 3, {QPointF(1, 2), QPointF(30, 40)});
            draw(f.manager, 5, {QPointF(100, 100), QPointF(110, 100)});
            f.manager.tree()->clearSelection();
            f.manager.addAnnotationGroup();
            QtAnnotationGroup *group = f.manager.groups().first();
            // moveSelectionToGroup() works on the selected rows, so the selection is reduced to
            // the one annotation meant to move.
            f.manager.tree()->clearSelection();
            f.manager.rowOf(grouped)->setSelected(true);
            f.manager.moveSelectionToGroup(group);
            TvTest::ScriptedDialogs dialogs;
            dialogs.answerDialogResult(QDialog::Accepted, [](QDialog *d) {
                static_cast<QColorDialog *>(d)->setCurrentColor(QColor(0, 0, 255));
            });
            f.manager.onTreeWidgetItemDoubleClicked(f.manager.rowOf(group), 0);
            TV_VERIFY_DIALOGS(dialogs);
            QVERIFY(f.manager.service()->save(path, 1, 1));
        }
        Fixture g;
        // loadFile() fills the model only; the rows and items appear with buildFromModel().
        QVERIFY(g.manager.service()->loadFile(path));
        g.manager.buildFromModel();
        // Groups come first (the file keeps no row order between groups and
        // annotations).
        QCOMPARE(rowNames(g.manager.tree()),
                 (QStringList{"Annotation Group 1", "Annotation 1", "Annotation 2"}));
        QCOMPARE(g.manager.groups().size(), 1);
        QTreeWidgetItem *groupRow = g.manager.rowOf(g.manager.groups().first());
        QCOMPARE(groupRow->childCount(), 1);
        QCOMPARE(groupRow->child(0)->text(1), QStringLiteral("Annotation 1"));
        QCOMPARE(groupRow->data(0, Qt::UserRole).value<QColor>(), QColor(0, 0, 255));
        QCOMPARE(groupRow->child(0)->data(0, Qt::UserRole).value<QColor>(), QColor(0, 0, 255));
        QCOMPARE(groupRow->child(0)->text(2), QStringLiteral("Line"));
        const QList<QtAnnotation *> items = g.manager.getItems();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0]->paintColor(), QColor(0, 0, 255));
        // The second annotation belongs to no group and was never recoloured, so it carries the
        // line colour from the settings.
        QCOMPARE(items[1]->getAnnotation()->color(), annotationSettings().lineColor);
        QVERIFY(!g.manager.annotationList()->isModified());
        // Started at 1 and advanced by the two loaded annotations.
        QCOMPARE(g.manager.annotationCounter(), 3);
    }

    // The "Selected" list holds names. The annotation is in it without further steps because a
    // commit leaves the new item selected.
    void jsonTextListsTheSelection()
    {
        Fixture f;
        draw(f.manager, 3, {QPointF(0, 0), QPointF(5, 5)});
        const QJsonObject object = QJsonDocument::fromJson(f.manager.toJsonText().toUtf8()).object();
        QCOMPARE(object.value("Selected").toArray(), QJsonArray{"Annotation 1"});
        QCOMPARE(object.value("Shapes").toArray().size(), 1);
    }

    // The switch has to reach items that already exist, so the item is drawn before the hint is
    // turned off and on.
    void labelHintOnEveryItem()
    {
        Fixture f;
        QtAnnotation *item = draw(f.manager, 3, {QPointF(0, 0), QPointF(5, 5)});
        f.manager.setLabelHint(false);
        QVERIFY(item->toolTip().isEmpty());
        f.manager.setLabelHint(true);
        QCOMPARE(item->toolTip(), QStringLiteral("Alt to label"));
        QVERIFY(f.manager.labelHint());
    }

    // Without a drawing tool items take no hover; scale bars keep theirs.
    void labelHintSwitchesHoverButNotOnScaleBars()
    {
        Fixture f;
        QtAnnotation *item = draw(f.manager, 3, {QPointF(0, 0), QPointF(5, 5)});
        // The scale bar is appended to the item list, so it is the last element; the type check
        // below confirms that the right item was taken.
        f.manager.onCreateScaleItem(100);
        QtAnnotation *bar = f.manager.getItems().last();
        QCOMPARE(bar->getAnnotation()->getType(), 24);
        f.manager.setLabelHint(false);
        QVERIFY(!item->acceptHoverEvents());
        QVERIFY(bar->acceptHoverEvents());
        f.manager.setLabelHint(true);
        QVERIFY(item->acceptHoverEvents());
        QVERIFY(bar->acceptHoverEvents());
    }
};

// The moc output is included after this because the Q_OBJECT class is defined in a .cpp file;
// without it the class's meta-object code would be missing at link time.
TV_TEST_MAIN(TestAnnotationManager)
#include "tst_annotationmanager.moc"
