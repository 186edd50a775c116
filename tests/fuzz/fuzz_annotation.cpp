// Annotation file and object: a file loads, or the read fails with a warning
// and leaves the list empty; no group ends up its own ancestor; reading
// writes nothing.

#include "fuzzkit.h"

#include "annotation.h"
#include "annotationgroup.h"
#include "annotationlist.h"
#include "jsonrepository.h"

#include <QColor>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>

#include <memory>
#include <vector>

namespace {

// Follows the parents of each group and reports whether the walk comes back to its start. With A
// under B and B under A, the walk from A meets B at step 0 and A at step 1, so the answer is true.
bool anyGroupIsItsOwnAncestor(const AnnotationList &list)
{
    const int groups = int(list.groups().size());
    for (const auto &g : list.groups()) {
        int steps = 0;
        // The step limit ends a walk that enters a loop its start is not part of, such as C under
        // A in the example above. Without it that walk would never finish; the loop itself is
        // found when the outer pass starts from A.
        for (auto p = g->parentGroup(); p && steps <= groups; p = p->parentGroup(), ++steps) {
            if (p == g)
                return true;
        }
    }
    return false;
}

void checkList(const AnnotationList &list)
{
    TV_FUZZ_CHECK(!anyGroupIsItsOwnAncestor(list));
    for (const auto &a : list.annotations())
        TV_FUZZ_CHECK(a != nullptr);
}

} // namespace

void writeSeeds(const QDir &seeds)
{
    auto list = std::make_shared<AnnotationList>();
    auto parent = std::make_shared<AnnotationGroup>();
    parent->setName(QStringLiteral("Parent"));
    parent->setColor(QColor(0x11, 0x22, 0x33));
    list->addGroup(parent);
    auto group = std::make_shared<AnnotationGroup>();
    // The comma and quotes make the writer escape the name, so the seed holds escaped text.
    group->setName(QStringLiteral("G, \"quoted\""));
    group->setColor(QColor(255, 0, 0));
    group->setParentGroup(parent);
    list->addGroup(group);
    // The shapes cover a group with a parent, a top-level group and no group, with one to three
    // points each. 1.0 / 3 has no exact decimal form, which gives the seed a long fraction.
    const struct {
        int type;
        std::vector<QPointF> points;
        std::shared_ptr<AnnotationGroup> group;
    } shapes[] = {
        {3, {QPointF(10, 20), QPointF(110, 20)}, group},
        {13, {QPointF(0.1, 1.0 / 3)}, nullptr},
        {16, {QPointF(5, 5), QPointF(25, 15), QPointF(5, 10)}, parent},
        {18, {QPointF(0, 0), QPointF(4, 0), QPointF(4, 3)}, nullptr},
    };
    for (const auto &shape : shapes) {
        auto a = std::make_shared<Annotation>();
        a->setType(shape.type);
        a->setName(QStringLiteral("shape %1").arg(shape.type));
        a->setTypeString(QStringLiteral("type %1").arg(shape.type));
        a->setColor(QColor(10 * shape.type % 256, 20, 30));
        a->setCoordinates(shape.points);
        a->setParentGroup(shape.group);
        // Only this shape carries a variant; its line break and non-ASCII letter reach the file
        // through the writer.
        if (shape.type == 13)
            a->setVariant(QStringLiteral("hi\nthere µm"));
        list->addAnnotation(a);
    }
    JsonRepository writer(list);
    writer.setPath(seeds.filePath(QStringLiteral("written.json")));
    TV_FUZZ_CHECK(writer.save(1, 1));
    // The same list is saved again with other arguments, so the two seeds differ only through what
    // save() does with them.
    JsonRepository scaled(list);
    scaled.setPath(seeds.filePath(QStringLiteral("scaled.json")));
    TV_FUZZ_CHECK(scaled.save(0.5, 2));

    // The reader's fixtures of odd files.
    QDirIterator fixtures(QStringLiteral(TV_SOURCE_DIR "/tests/app/measure/fixtures"), {"*.json"});
    while (fixtures.hasNext()) {
        const QString path = fixtures.next();
        TvFuzz::writeSeed(seeds, QStringLiteral("fixture_") + fixtures.fileName(), TvFuzz::readBytes(path));
    }
}

void fuzzOne(const uint8_t *data, size_t size)
{
    const QString path = TvFuzz::writeInput(QStringLiteral("input.json"), data, size);
    const QByteArray before = TvFuzz::readBytes(path);
    auto list = std::make_shared<AnnotationList>();
    // The list starts with one annotation, so the empty check after a failed read holds only if
    // read() removed it.
    list->addAnnotation(std::make_shared<Annotation>());
    JsonRepository repository(list);
    repository.setPath(path);
    TvFuzz::takeWarnings();
    if (repository.read()) {
        checkList(*list);
    } else {
        TV_FUZZ_CHECK(list->annotations().empty() && list->groups().empty());
    }

    // The same bytes as an object handed over directly, at an odd scale.
    const QJsonDocument document = QJsonDocument::fromJson(before);
    if (document.isObject()) {
        auto other = std::make_shared<AnnotationList>();
        JsonRepository direct(other);
        if (direct.load(document.object(), 0.25, 3))
            checkList(*other);
    }
    // Checked after both loads, so neither may have touched the input file, nor, by the next
    // check, left another file beside it.
    TV_FUZZ_CHECK(TvFuzz::readBytes(path) == before);
    TV_FUZZ_CHECK(TvFuzz::folderFiles() == QStringList{QStringLiteral("input.json")});
}

TV_FUZZ_TARGET
