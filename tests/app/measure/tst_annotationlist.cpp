/*
 * Checks the list that owns annotations and groups: what it accepts, how it removes by index, and
 * when it reports itself modified. Its modified state follows the flags of the objects in it, so
 * the cases keep their own pointers to an object, change it directly and ask the list. Membership
 * in a group is separate from the list and gives no ownership.
 */
#include "testkit.h"

#include "annotation.h"
#include "annotationgroup.h"
#include "annotationlist.h"
#include "annotationsettings.h"

namespace {

// Two points, so that the index 1 used in draggingIsNotAnEdit exists.
std::shared_ptr<Annotation> named(const QString &name)
{
    auto a = std::make_shared<Annotation>();
    a->setName(name);
    a->setType(3);
    a->setCoordinates({QPointF(0, 0), QPointF(1, 1)});
    return a;
}

QStringList names(const AnnotationList &list)
{
    QStringList out;
    for (const auto &a : list.annotations())
        out << a->name();
    return out;
}

} // namespace

class TstAnnotationList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void emptyPointersAreRefused();
    void removeAt_data();
    void removeAt();
    void modifiedState();
    void draggingIsNotAnEdit();
    void membersLeftByTheListExpire();
};

void TstAnnotationList::init()
{
    resetAnnotationSettings();
}

void TstAnnotationList::emptyPointersAreRefused()
{
    AnnotationList list;
    QVERIFY(!list.addAnnotation(nullptr));
    QVERIFY(!list.addGroup(nullptr));
    QVERIFY(list.annotations().empty() && list.groups().empty());
    QVERIFY(list.addAnnotation(named("a")));
    QVERIFY(list.addGroup(std::make_shared<AnnotationGroup>()));
    QCOMPARE(list.annotations().size(), std::size_t(1));
    QCOMPARE(list.groups().size(), std::size_t(1));
}

// Negative indexes count from the end: with three entries, -1 means 2 and -3 means 0, while -4
// falls before the start and is refused like 3.
void TstAnnotationList::removeAt_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QStringList>("left");

    QTest::newRow("first") << 0 << true << QStringList{"b", "c"};
    QTest::newRow("last by -1") << -1 << true << QStringList{"a", "b"};
    QTest::newRow("first by -3") << -3 << true << QStringList{"b", "c"};
    QTest::newRow("past the end") << 3 << false << QStringList{"a", "b", "c"};
    QTest::newRow("before the start") << -4 << false << QStringList{"a", "b", "c"};
}

void TstAnnotationList::removeAt()
{
    QFETCH(int, index);
    QFETCH(bool, removed);
    QFETCH(QStringList, left);
    AnnotationList list;
    for (const char *n : {"a", "b", "c"})
        list.addAnnotation(named(n));
    QCOMPARE(list.removeAnnotationAt(index), removed);
    QCOMPARE(names(list), left);

    // Groups go through the same table row, so both removal functions have to follow the same
    // index rule.
    for (const char *n : {"a", "b", "c"}) {
        auto g = std::make_shared<AnnotationGroup>();
        g->setName(n);
        list.addGroup(g);
    }
    QCOMPARE(list.removeGroupAt(index), removed);
    QStringList groupNames;
    for (const auto &g : list.groups())
        groupNames << g->name();
    QCOMPARE(groupNames, left);
}

void TstAnnotationList::modifiedState()
{
    AnnotationList list;
    QVERIFY(!list.isModified());
    auto a = named("a");
    auto g = std::make_shared<AnnotationGroup>();
    list.addAnnotation(a);
    list.addGroup(g);
    QVERIFY(list.isModified());
    list.clearModified();
    QVERIFY(!list.isModified());
    QVERIFY(!a->isModified() && !g->isModified());

    // A membership change marks the group.
    QVERIFY(a->setParentGroup(g));
    QVERIFY(list.isModified());
    // The annotation is unmarked, so the list's answer comes from the group alone.
    QVERIFY(!a->isModified());
    list.clearModified();
    a->appendPoint(QPointF(5, 5));
    QVERIFY(list.isModified());
}

void TstAnnotationList::draggingIsNotAnEdit()
{
    AnnotationList list;
    auto a = named("a");
    list.addAnnotation(a);
    list.clearModified();
    // None of these five setters marks the annotation, unlike appendPoint above. Code that relies
    // on isModified will not notice such changes.
    a->moveBy(QPointF(10, 0));
    a->movePoint(1, QPointF(0, 3));
    a->setPoint(0, QPointF(2, 2));
    a->setName(QStringLiteral("renamed"));
    a->setColor(Qt::green);
    QVERIFY(!list.isModified());
}

void TstAnnotationList::membersLeftByTheListExpire()
{
    AnnotationList list;
    auto g = std::make_shared<AnnotationGroup>();
    list.addGroup(g);
    list.addAnnotation(named("a"));
    // The list is the only owner of the annotation, since it was added as a temporary. Keeping a
    // copy of the pointer here would stop it from expiring below.
    QVERIFY(list.annotations().front()->setParentGroup(g));
    list.clearAnnotations();
    // Clearing the list does not tidy the group: its entry remains, expired, and adds no points.
    QCOMPARE(g->children().size(), std::size_t(1));
    QVERIFY(g->children().front().expired());
    QCOMPARE(g->pointCount(), 0);
}

TV_TEST_MAIN(TstAnnotationList)
#include "tst_annotationlist.moc"
