/*
 * Checks the links between annotations and groups and the values a group computes from its
 * members. The cases build objects with group and square, join them through setParentGroup, then
 * read the link from both ends: parentGroup on the member, children on the group. A group holds
 * its children as weak pointers and a member does not keep its group alive, so the shared pointers
 * local to a case decide how long each object lives. The settings are shared between cases, which
 * is why init resets them before each one.
 */
#include "testkit.h"

#include "annotation.h"
#include "annotationgroup.h"
#include "annotationsettings.h"

#include <cfloat>

namespace {

std::shared_ptr<AnnotationGroup> group(const QString &name)
{
    auto g = std::make_shared<AnnotationGroup>();
    g->setName(name);
    return g;
}

// Corners run around the square, so four points describe a closed outline: side 2 gives area 4 and
// length 8, not the 6 of an open path.
std::shared_ptr<Annotation> square(QPointF topLeft, double side)
{
    auto a = std::make_shared<Annotation>();
    a->setType(17);
    a->setCoordinates({topLeft, topLeft + QPointF(side, 0), topLeft + QPointF(side, side), topLeft + QPointF(0, side)});
    return a;
}

// Counts matches instead of stopping at the first, so a member entered twice shows up as 2. An
// expired entry locks to null and never matches a live member.
int childCount(const AnnotationGroup &g, const AnnotationBase *member)
{
    int n = 0;
    for (const auto &w : g.children())
        n += (w.lock().get() == member) ? 1 : 0;
    return n;
}

// True when climbing from g reaches g again.
bool isOwnAncestor(const std::shared_ptr<AnnotationGroup> &g)
{
    // The cap ends the climb when it runs into a ring that does not contain g, which would
    // otherwise loop forever.
    int steps = 0;
    for (auto p = g->parentGroup(); p && steps < 1000; p = p->parentGroup(), ++steps)
        if (p == g)
            return true;
    return false;
}

} // namespace

class TstAnnotationGroup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void sameGroupDoesNothing();
    void moveMarksOnlyTheTwoGroups();
    void leavingForTopLevel();
    void cyclesAreRefused();
    void parentGoneMeansTopLevel();
    void selfReferenceNeedsASharedOwner();
    void sumsOverTheSubtree();
    void expiredMembersAreSkipped();
    void emptyGroupBox();
    void deepNestingNeedsNoStack();
    void fileEntry();
};

void TstAnnotationGroup::init()
{
    resetAnnotationSettings();
}

void TstAnnotationGroup::sameGroupDoesNothing()
{
    auto g = group("A");
    auto a = square(QPointF(), 1);
    QVERIFY(a->setParentGroup(g));
    // Joining marked the group, so the flag is cleared to leave the repeated join as the only
    // possible cause of a mark.
    g->setModified(false);
    QVERIFY(a->setParentGroup(g));
    QVERIFY(!g->isModified());
    QCOMPARE(childCount(*g, a.get()), 1);
    QVERIFY(a->setParentGroup(nullptr));
    g->setModified(false);
    QVERIFY(a->setParentGroup(nullptr));
    QVERIFY(!g->isModified());
}

void TstAnnotationGroup::moveMarksOnlyTheTwoGroups()
{
    auto a = group("A");
    auto b = group("B");
    auto c = group("C");
    auto member = square(QPointF(), 1);
    // Stays in A throughout, to show that the move takes out one entry and not the whole list.
    auto other = square(QPointF(), 1);
    QVERIFY(member->setParentGroup(a));
    QVERIFY(other->setParentGroup(a));
    // The joins above have already marked A. Clearing all five flags ties the marks checked below
    // to the move alone; C takes no part and serves as the control.
    for (AnnotationBase *o : std::initializer_list<AnnotationBase *>{a.get(), b.get(), c.get(), member.get(), other.get()})
        o->setModified(false);

    QVERIFY(member->setParentGroup(b));
    QCOMPARE(member->parentGroup(), b);
    QCOMPARE(childCount(*a, member.get()), 0);
    QCOMPARE(childCount(*a, other.get()), 1);
    QCOMPARE(childCount(*b, member.get()), 1);
    QVERIFY(a->isModified());
    QVERIFY(b->isModified());
    QVERIFY(!c->isModified());
    // Membership counts as a change to the groups, so the moved annotation itself stays unmarked.
    QVERIFY(!member->isModified());
    QVERIFY(!other->isModified());
}

void TstAnnotationGroup::leavingForTopLevel()
{
    auto a = group("A");
    auto member = square(QPointF(), 1);
    QVERIFY(member->setParentGroup(a));
    QVERIFY(member->setParentGroup(nullptr));
    QVERIFY(!member->parentGroup());
    // Leaving removes the entry at once; it does not stay behind as an expired one would.
    QVERIFY(a->children().empty());
}

void TstAnnotationGroup::cyclesAreRefused()
{
    auto a = group("A");
    auto b = group("B");
    auto c = group("C");
    auto top = group("Top");

    QVERIFY(!a->setParentGroup(a));
    QVERIFY(!a->parentGroup());
    QVERIFY(a->children().empty());

    // Builds the chain Top > A > B > C.
    QVERIFY(a->setParentGroup(top));
    QVERIFY(b->setParentGroup(a));
    QVERIFY(c->setParentGroup(b));
    // A under its own descendant: refused, A stays under Top.
    top->setModified(false);
    // A refused join must leave both the current parent and the refused target unmarked.
    c->setModified(false);
    QVERIFY(!a->setParentGroup(c));
    QVERIFY(!a->setParentGroup(b));
    QCOMPARE(a->parentGroup(), top);
    QCOMPARE(childCount(*top, a.get()), 1);
    QVERIFY(c->children().empty());
    QVERIFY(!top->isModified() && !c->isModified());
    for (const auto &g : {a, b, c, top})
        QVERIFY(!isOwnAncestor(g));

    // Moving a descendant up is fine.
    QVERIFY(c->setParentGroup(top));
    QCOMPARE(c->parentGroup(), top);
}

void TstAnnotationGroup::parentGoneMeansTopLevel()
{
    auto member = square(QPointF(), 1);
    {
        auto g = group("G");
        // g is the sole owner, so the group dies at the closing brace while the member lives on
        // with a link to nothing.
        QVERIFY(member->setParentGroup(g));
    }
    QVERIFY(!member->parentGroup());
    QCOMPARE(member->toJson(1, 1).value("PartOfGroup").toString(), QStringLiteral("None"));
    // Joining another group after the old one is gone.
    auto h = group("H");
    // The join has to cope with an old parent that can no longer be told about the departure.
    QVERIFY(member->setParentGroup(h));
    QCOMPARE(childCount(*h, member.get()), 1);
}

void TstAnnotationGroup::selfReferenceNeedsASharedOwner()
{
    auto g = group("G");
    // Lives on the stack without a shared_ptr owner, so no pointer to it can be made for the group
    // to store. The throw has to come before either end of the link is changed.
    Annotation unowned;
    QVERIFY_EXCEPTION_THROWN(unowned.setParentGroup(g), std::bad_weak_ptr);
    QVERIFY(g->children().empty());
    QVERIFY(!unowned.parentGroup());
}

void TstAnnotationGroup::sumsOverTheSubtree()
{
    auto outer = group("outer");
    auto inner = group("inner");
    QVERIFY(inner->setParentGroup(outer));
    auto a = square(QPointF(0, 0), 2);     // area 4, length 8
    auto b = square(QPointF(10, -5), 3);   // area 9, length 12
    auto c = square(QPointF(-4, 1), 1);    // area 1, length 4
    QVERIFY(a->setParentGroup(outer));
    QVERIFY(b->setParentGroup(inner));
    QVERIFY(c->setParentGroup(inner));

    // Inner is 9 + 1; outer adds its own square of 4 to that. The 12 points are three squares of
    // four, so subgroups add none of their own.
    QCOMPARE(inner->area(), 10.0);
    QCOMPARE(outer->area(), 14.0);
    QCOMPARE(outer->length(), 24.0);
    QCOMPARE(outer->pointCount(), 12);
    // b spans (10, -5) to (13, -2) and c spans (-4, 1) to (-3, 2). The square a lies inside their
    // common box, so outer has the same box as inner, with its centre at x (-4 + 13) / 2 and y (-5
    // + 2) / 2.
    QCOMPARE(inner->boundingPoints(), std::make_pair(QPointF(-4, -5), QPointF(13, 2)));
    QCOMPARE(outer->boundingPoints(), std::make_pair(QPointF(-4, -5), QPointF(13, 2)));
    QCOMPARE(outer->boxCenter(), QPointF(4.5, -1.5));
}

void TstAnnotationGroup::expiredMembersAreSkipped()
{
    auto g = group("G");
    auto kept = square(QPointF(1, 1), 2);
    QVERIFY(kept->setParentGroup(g));
    {
        auto gone = square(QPointF(100, 100), 50);
        QVERIFY(gone->setParentGroup(g));
    }
    // The dead entry is still listed, so the size is not the number of live members, and each
    // entry must be locked and checked before use. The sums skip it: the area is 4, not 2504.
    QCOMPARE(g->children().size(), std::size_t(2));
    QCOMPARE(g->area(), 4.0);
    QCOMPARE(g->pointCount(), 4);
    QCOMPARE(g->boundingPoints(), std::make_pair(QPointF(1, 1), QPointF(3, 3)));

    // Every member gone: the start values of the search come back.
    auto lonely = group("L");
    {
        auto gone = square(QPointF(), 1);
        QVERIFY(gone->setParentGroup(lonely));
    }
    // The list still has an entry, so this is not the zero box of a group without children. The
    // minimum is larger than the maximum here.
    QCOMPARE(lonely->boundingPoints(), std::make_pair(QPointF(FLT_MAX, FLT_MAX), QPointF(-FLT_MAX, -FLT_MAX)));
    QCOMPARE(lonely->area(), 0.0);
}

void TstAnnotationGroup::emptyGroupBox()
{
    auto outer = group("outer");
    auto empty = group("empty");
    QVERIFY(empty->setParentGroup(outer));
    QCOMPARE(empty->boundingPoints(), std::make_pair(QPointF(0, 0), QPointF(0, 0)));
    // An empty subgroup counts as the box (0, 0)-(0, 0).
    auto a = square(QPointF(5, 5), 1);
    QVERIFY(a->setParentGroup(outer));
    // The square alone would give (5, 5) to (6, 6); the zero box pulls the minimum down to the
    // origin.
    QCOMPARE(outer->boundingPoints(), std::make_pair(QPointF(0, 0), QPointF(6, 6)));
}

void TstAnnotationGroup::deepNestingNeedsNoStack()
{
    // A chain far deeper than a recursive walk survives; built from the
    // bottom so that each join climbs one step.
    const int depth = 200000;
    // Owns every group, as the links between them are weak. chain[0] becomes the root.
    std::vector<std::shared_ptr<AnnotationGroup>> chain;
    chain.reserve(depth);
    for (int i = 0; i < depth; ++i)
        chain.push_back(group(QString::number(i)));
    // Joined from the root down, a climb from the new parent would take i steps at join i, about
    // 20 billion in all.
    for (int i = depth - 2; i >= 0; --i)
        QVERIFY(chain[std::size_t(i + 1)]->setParentGroup(chain[std::size_t(i)]));
    auto leaf = square(QPointF(7, 7), 2);
    QVERIFY(leaf->setParentGroup(chain.back()));

    QCOMPARE(chain.front()->area(), 4.0);
    QCOMPARE(chain.front()->length(), 8.0);
    QCOMPARE(chain.front()->pointCount(), 4);
    QCOMPARE(chain.front()->boundingPoints(), std::make_pair(QPointF(7, 7), QPointF(9, 9)));
    // The root under the leaf's group would close the chain into a ring.
    QVERIFY(!chain.front()->setParentGroup(chain.back()));
}

void TstAnnotationGroup::fileEntry()
{
    auto parent = group("P");
    // Quotes, a comma and a non-ASCII letter must reach the entry unchanged; escaping belongs to
    // the JSON writer.
    auto g = group(QStringLiteral("Zellen \"A\", µm"));
    g->setColor(QColor(255, 0, 0));
    QVERIFY(g->setParentGroup(parent));
    const QJsonObject entry = g->toJson(2, 3);
    QCOMPARE(entry.keys(), (QStringList{"Color", "Name", "PartOfGroup"}));
    QCOMPARE(entry.value("Color").toString(), QStringLiteral("#ff0000"));
    QCOMPARE(entry.value("Name").toString(), QStringLiteral("Zellen \"A\", µm"));
    QCOMPARE(entry.value("PartOfGroup").toString(), QStringLiteral("P"));
    QCOMPARE(parent->toJson(1, 1).value("PartOfGroup").toString(), QStringLiteral("None"));
    // No colour was set on the parent, so the entry has black, while color() below answers with
    // red.
    QCOMPARE(parent->toJson(1, 1).value("Color").toString(), QStringLiteral("#000000"));
    // A new group reports the line colour once asked.
    QCOMPARE(parent->color(), QColor(Qt::red));
}

// The .moc include below is needed because the Q_OBJECT class is declared in a .cpp file; without
// it the meta-object is missing at link time.
TV_TEST_MAIN(TstAnnotationGroup)
#include "tst_annotationgroup.moc"
