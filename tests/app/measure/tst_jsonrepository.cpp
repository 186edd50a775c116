/*
 * Checks how JsonRepository reads, writes and replaces the JSON file that holds an AnnotationList.
 * The reading cases use fixture files or objects built in place and look at the list, the parent
 * links and the global loadedAnnotationScale. The writing cases save into a temporary folder and
 * compare bytes, parsed values or a second list loaded from the result. Others cover what a save
 * does to an old file, how load treats the modified state, and who owns the list. Settings and the
 * installed MeasureSettingsSource are global, so init resets both before each case.
 */
#include "testkit.h"

#include "fixtures.h"

#include "annotation.h"
#include "annotationgroup.h"
#include "annotationlist.h"
#include "annotationsettings.h"
#include "jsonrepository.h"
#include "measuresettingssource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <csignal>
#include <limits>
#include <sys/resource.h>

using Points = QVector<QPointF>;
using ORVIK::MEASURE::MeasureSettingsSource;

namespace {

// Reports a fixed calibration, so that writtenScale can choose the value the repository finds when
// it saves.
class ScaleSource : public MeasureSettingsSource
{
public:
    explicit ScaleSource(float scale)
        : m_scale(scale)
    {
    }
    float calibrationScale() const override { return m_scale; }

private:
    float m_scale;
};

QString fixture(const QString &name)
{
    return TvTest::testSourceDir() + QStringLiteral("/app/measure/fixtures/") + name;
}

// Copies the coordinates into a QVector so that they can be compared with the Points columns of
// the tables in one step.
Points points(const Annotation &a)
{
    const std::vector<QPointF> p = a.getCoordinates();
    return Points(p.begin(), p.end());
}

// Climbs from each group through its parents and reports whether the climb returns to the start. A
// loop through the group has at most as many links as there are groups, so the bound cannot miss
// one. The bound also ends the climb when a group leads into a loop it is not part of, as with C
// under A while A and B point at each other.
bool anyGroupIsItsOwnAncestor(const AnnotationList &list)
{
    for (const auto &g : list.groups()) {
        int steps = 0;
        for (auto p = g->parentGroup(); p && steps <= int(list.groups().size()); p = p->parentGroup(), ++steps)
            if (p == g)
                return true;
    }
    return false;
}

std::shared_ptr<AnnotationGroup> addGroup(AnnotationList &list, const QString &name, const QColor &color,
                                          const std::shared_ptr<AnnotationGroup> &parent = nullptr)
{
    auto g = std::make_shared<AnnotationGroup>();
    g->setName(name);
    g->setColor(color);
    g->setParentGroup(parent);
    list.addGroup(g);
    return g;
}

std::shared_ptr<Annotation> addAnnotation(AnnotationList &list, int type, const QString &name, const Points &pts,
                                          const std::shared_ptr<AnnotationGroup> &group = nullptr)
{
    auto a = std::make_shared<Annotation>();
    a->setType(type);
    a->setName(name);
    a->setTypeString(QStringLiteral("type %1").arg(type));
    // The remainder keeps the red part within 0 to 255, outside which QColor would be invalid:
    // type 3 gives 30, and type 99 gives 990 % 256 = 222.
    a->setColor(QColor(10 * type % 256, 20, 30));
    a->setCoordinates(std::vector<QPointF>(pts.begin(), pts.end()));
    a->setParentGroup(group);
    list.addAnnotation(a);
    return a;
}

// A list with nesting, a text, and names that need escaping.
std::shared_ptr<AnnotationList> sampleList()
{
    auto list = std::make_shared<AnnotationList>();
    auto p = addGroup(*list, QStringLiteral("Parent"), QColor(0x11, 0x22, 0x33));
    auto g = addGroup(*list, QStringLiteral("G, \"quoted\""), QColor(255, 0, 0), p);
    addAnnotation(*list, 3, QStringLiteral("line"), {QPointF(10, 20), QPointF(110, 20)}, g);
    // Neither 0.1 nor 1/3 has an exact binary form, so these coordinates show whether enough
    // digits are written to get the same double back.
    auto text = addAnnotation(*list, 13, QStringLiteral("text"), {QPointF(0.1, 1.0 / 3)});
    text->setVariant(QStringLiteral("hi\nthere µm"));
    // Type 99 and the negative coordinates must pass through a save and a load like any others.
    // This annotation hangs on the outer group, while the line hangs on the nested one.
    addAnnotation(*list, 99, QStringLiteral("unknown type"), {QPointF(-1, -2), QPointF(3, 4), QPointF(5, 0)}, p);
    return list;
}

// Compares two lists entry by entry, in order. A failing QCOMPARE marks the running test as failed
// but returns only from this helper, so the caller goes on with its next line.
void compareLists(const AnnotationList &got, const AnnotationList &expected)
{
    const auto gotGroups = got.groups();
    const auto expectedGroups = expected.groups();
    // The sizes must agree before the loop, which indexes both lists by the expected count; on a
    // mismatch QCOMPARE returns before that.
    QCOMPARE(gotGroups.size(), expectedGroups.size());
    for (std::size_t i = 0; i < expectedGroups.size(); ++i) {
        const auto &g = gotGroups[i];
        const auto &e = expectedGroups[i];
        QCOMPARE(g->name(), e->name());
        QCOMPARE(g->storedColor(), e->storedColor());
        // The lists hold separate objects, so parents are matched by name rather than by pointer.
        // A top-level entry counts as having an empty parent name.
        QCOMPARE(g->parentGroup() ? g->parentGroup()->name() : QString(),
                 e->parentGroup() ? e->parentGroup()->name() : QString());
    }
    const auto gotAnnotations = got.annotations();
    const auto expectedAnnotations = expected.annotations();
    QCOMPARE(gotAnnotations.size(), expectedAnnotations.size());
    for (std::size_t i = 0; i < expectedAnnotations.size(); ++i) {
        const auto &a = gotAnnotations[i];
        const auto &e = expectedAnnotations[i];
        QCOMPARE(a->name(), e->name());
        QCOMPARE(a->storedColor(), e->storedColor());
        QCOMPARE(a->getType(), e->getType());
        QCOMPARE(a->typeString(), e->typeString());
        // QPointF compares with a small tolerance; the check for exact digits is the byte
        // comparison in roundTrip.
        QCOMPARE(points(*a), points(*e));
        QCOMPARE(a->variant().toString(), e->variant().toString());
        QCOMPARE(a->parentGroup() ? a->parentGroup()->name() : QString(),
                 e->parentGroup() ? e->parentGroup()->name() : QString());
    }
}

} // namespace

// Qt Test runs the private slots as cases, in the order declared. A slot ending in _data supplies
// the rows for the slot it is named after, and init and cleanup run around every row.
class TstJsonRepository : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readerFixtures_data();
    void readerFixtures();
    void readerBadInput_data();
    void readerBadInput();
    void readerColours_data();
    void readerColours();
    void unreadableOrOversizedFails();
    void smallFileReadsInSmallMemory();
    void readerScale_data();
    void readerScale();
    void duplicateGroupNames();
    void factorsScaleAndNonFiniteBecomesZero();

    void roundTrip();
    void factorsRoundTrip();
    void namesRoundTripByteForByte_data();
    void namesRoundTripByteForByte();
    void typedTextVariant_data();
    void typedTextVariant();
    void writtenForm();
    void writtenScale_data();
    void writtenScale();
    void toTextIsUnscaled();

    void saveIntoMissingFolder();
    void saveKeepsFileThatDoesNotLoad_data();
    void saveKeepsFileThatDoesNotLoad();
    void saveOverGoodFileKeepsNoCopy_data();
    void saveOverGoodFileKeepsNoCopy();
    void saveRefusedWhenCopyFails();
    void failedWriteKeepsOldFile();

    void withoutList();
    void loadClearsModified_data();
    void loadClearsModified();
    void loadWithoutListReadsNothing();
    void successAndFailureLeaveNothingModified_data();
    void successAndFailureLeaveNothingModified();
    void repositoryReleasesItsShare();
    void fileForImage_data();
    void fileForImage();

private:
    std::unique_ptr<QTemporaryDir> m_folder; // files of one case
};

// Runs before every row. Without the reset, a scale or calibration source left by an earlier case
// would change what this one reads or writes.
void TstJsonRepository::init()
{
    resetAnnotationSettings();
    MeasureSettingsSource::install(nullptr);
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

// Runs after a failed case too, so the temporary files go and no installed ScaleSource outlives
// its row.
void TstJsonRepository::cleanup()
{
    m_folder.reset();
    MeasureSettingsSource::install(nullptr);
}

void TstJsonRepository::readerFixtures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<int>("groups");
    QTest::addColumn<int>("annotations");
    QTest::addColumn<bool>("allTopLevel");
    // The value expected in loadedAnnotationScale after the read, where -1 stands for no usable
    // scale.
    QTest::addColumn<double>("scale");

    QTest::newRow("coordinates_odd") << "coordinates_odd.json" << true << 0 << 1 << true << 1.0;
    QTest::newRow("missing") << "missing.json" << true << 0 << 0 << true << -1.0;
    // A read can fail late: the list ends up empty, yet the scale from the file has already been
    // stored and stays.
    QTest::newRow("group_missing") << "group_missing.json" << false << 0 << 0 << true << 2.5;
    // The group and the annotation are both kept, but at top level.
    QTest::newRow("parent_missing") << "parent_missing.json" << true << 1 << 1 << true << 1.0;
    // Both groups survive and one parent link is kept, so not everything is at top level.
    QTest::newRow("cycle_pair") << "cycle_pair.json" << true << 2 << 1 << false << 1.0;
    // The group is kept and simply gets no parent.
    QTest::newRow("cycle_self") << "cycle_self.json" << true << 1 << 0 << true << 1.0;
    QTest::newRow("damaged") << "damaged.json" << false << 0 << 0 << true << -1.0;
    QTest::newRow("overlay_array") << "overlay_array.json" << false << 0 << 0 << true << -1.0;
    QTest::newRow("empty") << "empty.json" << false << 0 << 0 << true << -1.0;
}

void TstJsonRepository::readerFixtures()
{
    QFETCH(QString, name);
    QFETCH(bool, loads);
    QFETCH(int, groups);
    QFETCH(int, annotations);
    QFETCH(bool, allTopLevel);
    QFETCH(double, scale);

    // Starts from a filled list, so the expected counts also prove that a read discards the old
    // content, even when it fails.
    auto list = sampleList();
    JsonRepository repository(list);
    repository.setPath(fixture(name));
    // No row expects 123, so a read that left the setting alone would be caught.
    annotationSettings().loadedAnnotationScale = 123;
    QCOMPARE(repository.read(), loads);
    QCOMPARE(int(list->groups().size()), groups);
    QCOMPARE(int(list->annotations().size()), annotations);
    QCOMPARE(annotationSettings().loadedAnnotationScale, scale);
    QVERIFY(!anyGroupIsItsOwnAncestor(*list));
    if (allTopLevel) {
        for (const auto &g : list->groups())
            QVERIFY(!g->parentGroup());
        for (const auto &a : list->annotations())
            QVERIFY(!a->parentGroup());
    }
    if (name == QLatin1String("coordinates_odd.json"))
        QCOMPARE(points(*list->annotations().front()), Points{QPointF(1, 2)});
    if (name == QLatin1String("cycle_pair.json")) {
        // A joins B; B cannot then join A.
        QCOMPARE(list->groups()[0]->parentGroup(), list->groups()[1]);
        QVERIFY(!list->groups()[1]->parentGroup());
        // The annotation stays in its group although that group was part of the loop.
        QCOMPARE(list->annotations().front()->parentGroup(), list->groups()[0]);
    }
}

void TstJsonRepository::readerBadInput_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<int>("groups");
    // Here -1 means that no annotation is expected, so a row about a negative type has to use
    // another number.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typeString");
    QTest::addColumn<Points>("points");

    // Top-level members of the wrong type count as absent, and the load still succeeds with an
    // empty list.
    QTest::newRow("top-level members of other types")
        << QByteArray(R"({"Groups": {"Name": "G"}, "Shapes": "none", "Scale": [1]})") << true << 0 << -1 << QString()
        << QString() << Points{};
    // Each entry still becomes a group, so three unusable entries give three groups. A group may
    // lack PartOfGroup, unlike the annotation in the next row.
    QTest::newRow("entries that are not objects")
        << QByteArray(R"({"Groups": [1, "x", null]})") << true << 3 << -1 << QString() << QString() << Points{};
    // For an annotation, a missing PartOfGroup makes the whole load fail instead of skipping the
    // entry.
    QTest::newRow("annotation without PartOfGroup fails")
        << QByteArray(R"({"Shapes": [{"Type": 3}]})") << false << 0 << -1 << QString() << QString() << Points{};
    // Coordinates are taken in pairs and anything that is not a number counts as 0: (1, "x") gives
    // (1, 0), (null, true) gives (0, 0), and (3, 4) stays. The seventh entry has no partner and is
    // dropped. The quoted type reads as 0, and the wrongly typed names read as empty.
    QTest::newRow("members of other types")
        << QByteArray(R"({"Shapes": [{"PartOfGroup": "None", "Type": "3", "Name": 7, "TypeString": [],
                                      "Coordinates": [1, "x", null, true, 3, 4, {}]}]})")
        << true << 0 << 0 << QString() << QString() << Points{QPointF(1, 0), QPointF(0, 0), QPointF(3, 4)};
    // The type is not rounded: 3.5 is no whole number, so it falls back to 0 while the rest of the
    // entry is kept.
    QTest::newRow("fractional type reads 0")
        << QByteArray(R"({"Shapes": [{"PartOfGroup": "None", "Type": 3.5, "Name": "n", "TypeString": "Line"}]})")
        << true << 0 << 0 << QStringLiteral("n") << QStringLiteral("Line") << Points{};
    QTest::newRow("unknown type is kept")
        << QByteArray(R"({"Shapes": [{"PartOfGroup": "None", "Type": 77, "Coordinates": [1, 2, 3, 4]}]})") << true
        << 0 << 77 << QString() << QString() << Points{QPointF(1, 2), QPointF(3, 4)};
    QTest::newRow("negative type is kept")
        << QByteArray(R"({"Shapes": [{"PartOfGroup": "None", "Type": -4}]})") << true << 0 << -4 << QString()
        << QString() << Points{};
    QTest::newRow("Coordinates not an array")
        << QByteArray(R"({"Shapes": [{"PartOfGroup": "None", "Type": 3, "Coordinates": {"x": 1}}]})") << true << 0
        << 3 << QString() << QString() << Points{};
}

void TstJsonRepository::readerBadInput()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, loads);
    QFETCH(int, groups);
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(QString, typeString);
    QFETCH(Points, points);

    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(json, &error).object();
    // Makes sure that the row itself is valid JSON. A typing mistake would otherwise give an empty
    // object and look like a result of the repository.
    QCOMPARE(error.error, QJsonParseError::NoError);
    auto list = std::make_shared<AnnotationList>();
    JsonRepository repository(list);
    QCOMPARE(repository.load(object, 1, 1), loads);
    QCOMPARE(int(list->groups().size()), groups);
    QVERIFY(!anyGroupIsItsOwnAncestor(*list));
    // Nothing more can be checked without an annotation, and front() on an empty list would be
    // undefined.
    if (type == -1) {
        QVERIFY(list->annotations().empty());
        return;
    }
    QCOMPARE(list->annotations().size(), std::size_t(1));
    const Annotation &a = *list->annotations().front();
    QCOMPARE(a.getType(), type);
    QCOMPARE(a.name(), name);
    QCOMPARE(a.typeString(), typeString);
    // The fetched column hides the helper of the same name, hence the leading colons.
    QCOMPARE(::points(a), points);
    // No row has a Color member, and a missing colour must stay invalid rather than turn into a
    // default one.
    QVERIFY(!a.storedColor().isValid());

    // What was read is written back as it came.
    QJsonObject written;
    repository.toJson(written, 1, 1);
    QCOMPARE(written.value("Shapes").toArray().at(0).toObject().value("Type").toInt(), type);
}

void TstJsonRepository::readerColours_data()
{
    QTest::addColumn<QJsonValue>("color");
    QTest::addColumn<QColor>("expected");

    QTest::newRow("#rrggbb") << QJsonValue("#12abef") << QColor(0x12, 0xab, 0xef);
    QTest::newRow("#rgb") << QJsonValue("#f00") << QColor(255, 0, 0);
    // The alpha comes first in the text but last in the QColor constructor; 0x80 is 128.
    QTest::newRow("#aarrggbb") << QJsonValue("#80ff0000") << QColor(255, 0, 0, 128);
    QTest::newRow("name") << QJsonValue("blue") << QColor(Qt::blue);
    // QColor itself understands twelve digits, four for each channel, so the reader has to turn
    // this form down on its own. The nine-digit form in the next row is the same case.
    QTest::newRow("wider than 32 bits") << QJsonValue("#ffff00000000") << QColor();
    QTest::newRow("36 bits") << QJsonValue("#fff000000") << QColor();
    QTest::newRow("odd length") << QJsonValue("#12345") << QColor();
    QTest::newRow("not a colour") << QJsonValue("tomato soup") << QColor();
    // A number is not taken as a packed colour value.
    QTest::newRow("a number") << QJsonValue(-49088) << QColor();
    // Undefined tells the test to leave the member out altogether.
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QColor();
}

void TstJsonRepository::readerColours()
{
    QFETCH(QJsonValue, color);
    QFETCH(QColor, expected);
    // The same colour value goes into a group and an annotation, since both must read it by the
    // same rules.
    QJsonObject group{{"Name", "G"}, {"PartOfGroup", "None"}};
    QJsonObject shape{{"PartOfGroup", "None"}, {"Type", 3}};
    if (!color.isUndefined()) {
        group.insert("Color", color);
        shape.insert("Color", color);
    }
    auto list = std::make_shared<AnnotationList>();
    JsonRepository repository(list);
    QVERIFY(repository.load(QJsonObject{{"Groups", QJsonArray{group}}, {"Shapes", QJsonArray{shape}}}, 1, 1));
    QCOMPARE(list->groups().front()->storedColor(), expected);
    QCOMPARE(list->annotations().front()->storedColor(), expected);
}

void TstJsonRepository::smallFileReadsInSmallMemory()
{
    const QString path = m_folder->filePath("small.json");
    {
        // The writer lives in its own block, so nothing but the saved file is left for the reading
        // step.
        JsonRepository writer(sampleList());
        writer.setPath(path);
        QVERIFY(writer.save(1, 1));
    }
    // Keeps the case meaningful: the file must be tiny next to the 16 MiB allowed below.
    QVERIFY(QFileInfo(path).size() < 4096);
    // The file's bytes, not the largest file allowed, are set aside.
    const int outcome = TvTest::runWithinAddressSpace(16 * 1024 * 1024, [&path] {
        auto list = std::make_shared<AnnotationList>();
        JsonRepository reader(list);
        reader.setPath(path);
        // A successful read is not enough; the annotations must have arrived too.
        return reader.read() && !list->annotations().empty();
    });
    // A negative outcome says that the bounded child could not be set up, which tells nothing
    // about the reader, so the case is skipped rather than failed.
    if (outcome < 0)
        QSKIP("no child with a bounded address space could be made");
    QCOMPARE(outcome, 0);
}

void TstJsonRepository::unreadableOrOversizedFails()
{
    auto list = sampleList();
    JsonRepository repository(list);

    // A folder where the file should be: it exists but cannot be read.
    QVERIFY(QDir(m_folder->path()).mkdir("folder.json"));
    repository.setPath(m_folder->filePath("folder.json"));
    QVERIFY(!repository.read());
    // A file that cannot be read still empties the list, so no annotations from before remain on
    // show as if they were its content.
    QVERIFY(list->annotations().empty());

    // Larger than any annotation file: refused before it is read (sparse).
    const QString big = m_folder->filePath("big.json");
    {
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("{\"Groups\": []") > 0);
        // One byte above the limit is the smallest size that must be refused. Growing the file
        // this way needs no data to be written, and the end of the block closes it before the
        // read.
        QVERIFY(file.resize(JsonRepository::kMaxFileBytes + 1));
    }
    // The first read emptied the list, so it needs an entry again to show that this failure clears
    // it as well.
    list->addAnnotation(std::make_shared<Annotation>());
    repository.setPath(big);
    annotationSettings().loadedAnnotationScale = 5;
    QVERIFY(!repository.read());
    QVERIFY(list->annotations().empty());
    // The 5 set above is replaced by -1, so a scale from an earlier file cannot be taken for this
    // one's.
    QCOMPARE(annotationSettings().loadedAnnotationScale, -1.0);
}

// Only a positive number is accepted as a scale. Everything else gives -1, including a number
// written as text, and none of it makes the load fail.
void TstJsonRepository::readerScale_data()
{
    QTest::addColumn<QJsonValue>("scale");
    QTest::addColumn<double>("loaded");

    QTest::newRow("positive") << QJsonValue(0.25) << 0.25;
    QTest::newRow("zero") << QJsonValue(0) << -1.0;
    QTest::newRow("negative") << QJsonValue(-2) << -1.0;
    QTest::newRow("text") << QJsonValue("0.5") << -1.0;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << -1.0;
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << -1.0;
}

void TstJsonRepository::readerScale()
{
    QFETCH(QJsonValue, scale);
    QFETCH(double, loaded);
    QJsonObject object;
    if (!scale.isUndefined())
        object.insert("Scale", scale);
    JsonRepository repository(std::make_shared<AnnotationList>());
    QVERIFY(repository.load(object, 1, 1));
    QCOMPARE(annotationSettings().loadedAnnotationScale, loaded);
}

// Two groups may share a name and both are kept. Annotations refer to groups by name only, so the
// name leads to the later one: "a" lands in the group at index 1 and the first stays without
// children.
void TstJsonRepository::duplicateGroupNames()
{
    const QJsonObject object = QJsonDocument::fromJson(R"({"Groups": [
            {"Name": "G", "Color": "#010101", "PartOfGroup": "None"},
            {"Name": "G", "Color": "#020202", "PartOfGroup": "None"}],
        "Shapes": [{"Name": "a", "PartOfGroup": "G", "Type": 3}]})")
                                   .object();
    auto list = std::make_shared<AnnotationList>();
    JsonRepository repository(list);
    QVERIFY(repository.load(object, 1, 1));
    QCOMPARE(list->groups().size(), std::size_t(2));
    QCOMPARE(list->annotations().front()->parentGroup(), list->groups()[1]);
    QVERIFY(list->groups()[0]->children().empty());
}

void TstJsonRepository::factorsScaleAndNonFiniteBecomesZero()
{
    const QJsonObject object = QJsonDocument::fromJson(R"({"Shapes": [
        {"PartOfGroup": "None", "Type": 3, "Coordinates": [1, 2, 1e300, 4]}]})")
                                   .object();
    auto list = std::make_shared<AnnotationList>();
    JsonRepository repository(list);
    // The first point becomes 1 * 1e10 and 2 * 0.5 = 1. For the second, 1e300 * 1e10 exceeds the
    // largest double and gives infinity, which is replaced by 0, while its y is still 4 * 0.5 = 2.
    QVERIFY(repository.load(object, 1e10, 0.5));
    QCOMPARE(points(*list->annotations().front()), (Points{QPointF(1e10, 1), QPointF(0, 2)}));
    // A NaN factor turns every x into NaN and so into 0, while y keeps its values. The load
    // replaces the list's content, so front() is the annotation from this second load.
    QVERIFY(repository.load(object, std::numeric_limits<double>::quiet_NaN(), 1));
    QCOMPARE(points(*list->annotations().front()), (Points{QPointF(0, 2), QPointF(0, 4)}));
}

void TstJsonRepository::roundTrip()
{
    const auto saved = sampleList();
    JsonRepository writer(saved);
    writer.setPath(m_folder->filePath("round.json"));
    QVERIFY(writer.save(1, 1));
    // There was no file at this path before, so there was nothing to set aside.
    QVERIFY(writer.backupPath().isEmpty());

    auto loaded = std::make_shared<AnnotationList>();
    JsonRepository reader(loaded);
    reader.setPath(writer.path());
    QVERIFY(reader.load());
    compareLists(*loaded, *saved);
    // A freshly loaded list counts as unmodified, although filling it added groups and
    // annotations.
    QVERIFY(!loaded->isModified());
    // Saved again, the file is the same bytes.
    const QByteArray first = TvTest::readFileBytes(writer.path());
    // Saving the loaded list must reproduce the file exactly, which covers the order of entries
    // and the digits of every number as well as the values.
    QVERIFY(reader.save(1, 1));
    QCOMPARE(TvTest::readFileBytes(writer.path()), first);
}

void TstJsonRepository::factorsRoundTrip()
{
    const auto saved = sampleList();
    JsonRepository writer(saved);
    writer.setPath(m_folder->filePath("scaled.json"));
    // Saving multiplies x by the first factor and y by the second: (10, 20) becomes (20, 60) and
    // (110, 20) becomes (220, 60).
    QVERIFY(writer.save(2, 3));
    const QJsonObject file = QJsonDocument::fromJson(TvTest::readFileBytes(writer.path())).object();
    QCOMPARE(file.value("Shapes").toArray().at(0).toObject().value("Coordinates").toArray(),
             (QJsonArray{20, 60, 220, 60}));

    auto loaded = std::make_shared<AnnotationList>();
    JsonRepository reader(loaded);
    // Undoes the factors of the save. A third is not exact in binary, so the results are compared
    // below within 1e-12 instead of for equality.
    QVERIFY(reader.load(file, 0.5, 1.0 / 3));
    for (std::size_t i = 0; i < saved->annotations().size(); ++i) {
        const Points expected = points(*saved->annotations()[i]);
        const Points got = points(*loaded->annotations()[i]);
        QCOMPARE(got.size(), expected.size());
        for (int k = 0; k < got.size(); ++k)
            QVERIFY(std::fabs(got[k].x() - expected[k].x()) < 1e-12 && std::fabs(got[k].y() - expected[k].y()) < 1e-12);
    }
}

void TstJsonRepository::namesRoundTripByteForByte_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("quotation marks") << QStringLiteral("say \"hi\"");
    QTest::newRow("commas") << QStringLiteral("a,b,,c,");
    QTest::newRow("line breaks") << QStringLiteral("one\ntwo\r\nthree\r");
    QTest::newRow("reverse solidus and tab") << QStringLiteral("C:\\x\t\\\\");
    // JSON does not allow a raw control character inside a string, so the writer has to escape
    // U+0001 and the reader has to restore it.
    QTest::newRow("control character") << QString::fromUtf16(u"a\u0001b");
    // The last character lies outside the 16-bit range and takes two UTF-16 units in a QString,
    // which must not be separated or replaced.
    QTest::newRow("non-ASCII") << QString::fromUtf8("Größe µm 細胞 \xF0\x9F\x94\xAC");
    QTest::newRow("empty") << QString();
}

// Uses one awkward text as group name, annotation name, type string and variant at once, so each
// place where text is written gets the same test.
void TstJsonRepository::namesRoundTripByteForByte()
{
    QFETCH(QString, name);
    auto list = std::make_shared<AnnotationList>();
    auto g = addGroup(*list, name, Qt::red);
    auto text = addAnnotation(*list, 13, name, {QPointF(1, 1)}, g);
    text->setTypeString(name);
    text->setVariant(name);
    // The arrow type carries text as well, so its variant is checked next to that of the text
    // annotation.
    addAnnotation(*list, 39, QStringLiteral("arrow"), {QPointF(1, 1), QPointF(2, 2)})->setVariant(name);
    JsonRepository repository(list);
    repository.setPath(m_folder->filePath("names.json"));
    QVERIFY(repository.save(1, 1));
    // Reading refills the same list with new objects, which is why the checks fetch the group and
    // annotations from the list again.
    QVERIFY(repository.read());
    QCOMPARE(list->groups().front()->name().toUtf8(), name.toUtf8());
    const auto &a = *list->annotations().front();
    QCOMPARE(a.name().toUtf8(), name.toUtf8());
    QCOMPARE(a.typeString().toUtf8(), name.toUtf8());
    QCOMPARE(a.variant().toString().toUtf8(), name.toUtf8());
    // The link is stored as the group's name, so it is found again only if both copies of that
    // name come back identical.
    QCOMPARE(a.parentGroup(), list->groups().front());
    QCOMPARE(list->annotations().back()->variant().toString().toUtf8(), name.toUtf8());
}

void TstJsonRepository::typedTextVariant_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QJsonValue>("variant"); // undefined: no member
    QTest::addColumn<QString>("text");
    // Whether toJson must write a Variant member for this type, whatever the input had.
    QTest::addColumn<bool>("written");

    const QString typed = QString::fromUtf8("a\n\"b\" <img src=\"x.png\"> µm");
    QTest::newRow("text") << 13 << QJsonValue(typed) << typed << true;
    QTest::newRow("arrow") << 39 << QJsonValue(typed) << typed << true;
    // Types 13 and 39 are written with a Variant even when none was read; it is then an empty
    // string.
    QTest::newRow("arrow without Variant") << 39 << QJsonValue(QJsonValue::Undefined) << QString() << true;
    QTest::newRow("arrow, Variant a number") << 39 << QJsonValue(5) << QString() << true;
    // A default QJsonValue is null, not undefined, so this row does put the member into the
    // object.
    QTest::newRow("text, Variant null") << 13 << QJsonValue() << QString() << true;
    QTest::newRow("text, Variant an object") << 13 << QJsonValue(QJsonObject{{"t", "x"}}) << QString() << true;
    // A type that carries no text drops the member on loading and does not write it back.
    QTest::newRow("line ignores it") << 3 << QJsonValue(typed) << QString() << false;
}

void TstJsonRepository::typedTextVariant()
{
    QFETCH(int, type);
    QFETCH(QJsonValue, variant);
    QFETCH(QString, text);
    QFETCH(bool, written);

    QJsonObject shape{{"PartOfGroup", "None"}, {"Type", type}, {"Coordinates", QJsonArray{1, 2, 3, 4}}};
    if (!variant.isUndefined())
        shape.insert("Variant", variant);
    auto list = std::make_shared<AnnotationList>();
    JsonRepository repository(list);
    QVERIFY(repository.load(QJsonObject{{"Shapes", QJsonArray{shape}}}, 1, 1));
    QCOMPARE(list->annotations().size(), std::size_t(1));
    QCOMPARE(list->annotations().front()->variant().toString().toUtf8(), text.toUtf8());

    QJsonObject out;
    repository.toJson(out, 1, 1);
    const QJsonObject entry = out.value("Shapes").toArray().at(0).toObject();
    QCOMPARE(entry.contains("Variant"), written);
    if (written) {
        // The member is written as a string even where the input held a number, null or an object.
        QVERIFY(entry.value("Variant").isString());
        QCOMPARE(entry.value("Variant").toString(), text);
    }
}

void TstJsonRepository::writtenForm()
{
    auto list = std::make_shared<AnnotationList>();
    // The second y is the last number in the array, so a comma follows each of the three numbers
    // that the byte checks below look for.
    auto text = addAnnotation(*list, 13, QStringLiteral("µ"), {QPointF(0.1, 20), QPointF(1.0 / 3, -0.0)});
    text->setVariant(QStringLiteral("v"));
    // An invalid colour has no text form of its own; the check for #000000 below relies on this
    // group.
    addGroup(*list, QStringLiteral("G"), QColor());
    JsonRepository repository(list);
    repository.setPath(m_folder->filePath("form.json"));
    QVERIFY(repository.save(1, 1));
    const QByteArray bytes = TvTest::readFileBytes(repository.path());

    // Keys ascending at both levels.
    const QList<QByteArray> order = {"\"Groups\"", "\"Scale\"", "\"Shapes\"", "\"Color\"", "\"Coordinates\"",
                                     "\"Name\"", "\"PartOfGroup\"", "\"Type\"", "\"TypeString\"", "\"Variant\""};
    // Groups come first and share the keys Color, Name and PartOfGroup. Starting the search at
    // Shapes makes sure that the annotation's keys are the ones found.
    int at = bytes.indexOf("\"Shapes\"");
    // Index 3 is the first key inside an annotation. The quotation marks are part of each search
    // text, so "Type" cannot match the start of "TypeString".
    for (int i = 3; i < order.size(); ++i) {
        const int next = bytes.indexOf(order[i], at);
        QVERIFY2(next > at, order[i].constData());
        at = next;
    }
    QVERIFY(bytes.indexOf("\"Groups\"") < bytes.indexOf("\"Scale\""));
    QVERIFY(bytes.indexOf("\"Scale\"") < bytes.indexOf("\"Shapes\""));
    // Indented, UTF-8, shortest numbers, invalid colour as black.
    QVERIFY(bytes.contains("\n    \"Groups\""));
    QVERIFY(bytes.contains("\"Name\": \"\xC2\xB5\""));
    QVERIFY(bytes.contains("0.1,"));
    QVERIFY(bytes.contains("20,"));
    // Sixteen digits are the fewest that bring back the same double for 1/3.
    QVERIFY(bytes.contains("0.3333333333333333,"));
    QVERIFY(bytes.contains("\"Color\": \"#000000\""));
    // init removed the calibration source, and without one the scale is written as 1.
    QVERIFY(bytes.contains("\"Scale\": 1,"));
}

void TstJsonRepository::writtenScale_data()
{
    QTest::addColumn<float>("calibration");
    QTest::addColumn<double>("written");

    QTest::newRow("calibrated") << 0.5f << 0.5;
    // The float is widened unchanged, so the file holds about 0.1000000015 and not 0.1.
    QTest::newRow("single precision widened") << 0.1f << double(0.1f);
    // A calibration that is not a positive finite number is written as 1. The reader differs: it
    // reports an unusable scale as -1.
    QTest::newRow("zero means none") << 0.0f << 1.0;
    QTest::newRow("negative means none") << -3.0f << 1.0;
    QTest::newRow("not a number means none") << std::numeric_limits<float>::quiet_NaN() << 1.0;
    QTest::newRow("infinite means none") << std::numeric_limits<float>::infinity() << 1.0;
}

void TstJsonRepository::writtenScale()
{
    QFETCH(float, calibration);
    QFETCH(double, written);
    // The source has to be installed before the save, which asks it for the calibration.
    MeasureSettingsSource::install(std::make_shared<ScaleSource>(calibration));
    JsonRepository repository(sampleList());
    repository.setPath(m_folder->filePath("scale.json"));
    QVERIFY(repository.save(1, 1));
    const QJsonValue scale = QJsonDocument::fromJson(TvTest::readFileBytes(repository.path())).object().value("Scale");
    QVERIFY(scale.isDouble());
    QCOMPARE(scale.toDouble(), written);
}

// toText gives the list's own coordinates even after a save with factors 2 and 3. That also shows
// that save scales only what it writes and leaves the annotations as they were.
void TstJsonRepository::toTextIsUnscaled()
{
    JsonRepository repository(sampleList());
    repository.setPath(m_folder->filePath("text.json"));
    QVERIFY(repository.save(2, 3));
    const QJsonObject text = QJsonDocument::fromJson(repository.toText().toUtf8()).object();
    QCOMPARE(text.value("Shapes").toArray().at(0).toObject().value("Coordinates").toArray(),
             (QJsonArray{10, 20, 110, 20}));
    // Index 1 is the text annotation of sampleList; its line break and micro sign must survive the
    // trip through the text form.
    QCOMPARE(text.value("Shapes").toArray().at(1).toObject().value("Variant").toString(),
             QStringLiteral("hi\nthere µm"));
}

void TstJsonRepository::saveIntoMissingFolder()
{
    JsonRepository repository(sampleList());
    repository.setPath(m_folder->filePath("no/such/folder/a.json"));
    QVERIFY(!repository.save(1, 1));
    // The save must fail without creating any part of the missing path.
    QVERIFY(!QDir(m_folder->filePath("no")).exists());
}

// These are files that read refuses, each in its own row of readerFixtures_data.
void TstJsonRepository::saveKeepsFileThatDoesNotLoad_data()
{
    QTest::addColumn<QString>("fixtureName");
    QTest::newRow("damaged") << "damaged.json";
    QTest::newRow("overlay_array") << "overlay_array.json";
    QTest::newRow("group_missing") << "group_missing.json";
}

// Saving over a file that cannot be loaded must not destroy it. The old bytes go to a copy with
// .bak added to the full name, so img.json gives img.json.bak, and backupPath tells the caller
// where it is.
void TstJsonRepository::saveKeepsFileThatDoesNotLoad()
{
    QFETCH(QString, fixtureName);
    const QByteArray old = TvTest::readFileBytes(fixture(fixtureName));
    // An empty result would mean that the fixture was not found, and the later byte comparison
    // would then prove nothing.
    QVERIFY(!old.isEmpty());
    const QString path = m_folder->filePath("img.json");
    QVERIFY(TvTest::writeTextFile(path, old));

    const auto list = sampleList();
    JsonRepository repository(list);
    repository.setPath(path);
    QVERIFY(repository.save(1, 1));
    QCOMPARE(repository.backupPath(), path + ".bak");
    QCOMPARE(TvTest::readFileBytes(path + ".bak"), old);

    auto loaded = std::make_shared<AnnotationList>();
    JsonRepository reader(loaded);
    reader.setPath(path);
    // The new file must be complete and loadable in spite of what was there before.
    QVERIFY(reader.read());
    compareLists(*loaded, *list);
}

// The named fixtures load, though their groups or coordinates are not all taken over as written.
// Loading is what counts, so none of them is kept as a copy.
void TstJsonRepository::saveOverGoodFileKeepsNoCopy_data()
{
    QTest::addColumn<QString>("fixtureName");
    QTest::newRow("own file") << QString();
    QTest::newRow("parent_missing") << "parent_missing.json";
    QTest::newRow("cycle_pair") << "cycle_pair.json";
    QTest::newRow("coordinates_odd") << "coordinates_odd.json";
}

void TstJsonRepository::saveOverGoodFileKeepsNoCopy()
{
    QFETCH(QString, fixtureName);
    const QString path = m_folder->filePath("img.json");
    JsonRepository repository(sampleList());
    repository.setPath(path);
    // The row without a fixture puts a file from the repository itself in place first, so the save
    // below overwrites its own output.
    if (fixtureName.isEmpty())
        QVERIFY(repository.save(1, 1));
    else
        QVERIFY(TvTest::writeTextFile(path, TvTest::readFileBytes(fixture(fixtureName))));
    QVERIFY(repository.save(2, 2));
    // backupPath must be empty after a save that kept no copy.
    QVERIFY(repository.backupPath().isEmpty());
    QVERIFY(!QFile::exists(path + ".bak"));
}

void TstJsonRepository::saveRefusedWhenCopyFails()
{
    const QString path = m_folder->filePath("img.json");
    const QByteArray old = TvTest::readFileBytes(fixture("damaged.json"));
    QVERIFY(TvTest::writeTextFile(path, old));
    // A folder with the name of the copy makes it impossible to write that copy.
    QVERIFY(QDir(m_folder->path()).mkdir("img.json.bak"));
    JsonRepository repository(sampleList());
    repository.setPath(path);
    // Without the copy, writing would lose the only version of the old content, so the save has to
    // give up and leave the file alone.
    QVERIFY(!repository.save(1, 1));
    QCOMPARE(TvTest::readFileBytes(path), old);
}

void TstJsonRepository::failedWriteKeepsOldFile()
{
    const QString path = m_folder->filePath("img.json");
    // The old file is one that loads, so the second save needs no copy and its failure comes from
    // the write itself.
    JsonRepository small(std::make_shared<AnnotationList>());
    small.setPath(path);
    QVERIFY(small.save(1, 1));
    const QByteArray old = TvTest::readFileBytes(path);

    // A file-size limit makes the write of the larger set fail part way.
    auto big = std::make_shared<AnnotationList>();
    for (int i = 0; i < 200; ++i)
        addAnnotation(*big, 17, QStringLiteral("annotation %1").arg(i), {QPointF(i, i), QPointF(i + 1, i)});
    JsonRepository repository(big);
    repository.setPath(path);
    rlimit previous{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Passing the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write returns an error that save can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    limited.rlim_cur = 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is kept and checked later, because a failing QVERIFY returns at once and would
    // leave the limit and the signal handler changed for the cases that follow.
    const bool saved = repository.save(1, 1);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!saved);
    // The old bytes must still be in place, so a write that fails part way may never have touched
    // the file itself.
    QCOMPARE(TvTest::readFileBytes(path), old);
}

void TstJsonRepository::withoutList()
{
    JsonRepository repository(nullptr);
    repository.setPath(fixture("coordinates_odd.json"));
    annotationSettings().loadedAnnotationScale = 7;
    QVERIFY(!repository.load());
    QVERIFY(!repository.read());
    QVERIFY(!repository.load(QJsonObject{{"Scale", 2}}, 1, 1));
    // With no list to fill, nothing is read and the setting keeps its 7. A failed read with a list
    // sets it to -1 instead.
    QCOMPARE(annotationSettings().loadedAnnotationScale, 7.0);
    repository.setPath(m_folder->filePath("none.json"));
    QVERIFY(!repository.save(1, 1));
    QVERIFY(!QFile::exists(repository.path()));
    // toJson must replace the content of the object it is given, not add to it, so the stale
    // member has to be gone.
    QJsonObject out{{"stale", 1}};
    repository.toJson(out, 1, 1);
    QVERIFY(out.isEmpty());
}

void TstJsonRepository::loadClearsModified_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("loads");
    QTest::newRow("loads") << "cycle_pair.json" << true;
    QTest::newRow("damaged") << "damaged.json" << false;
    QTest::newRow("missing") << "missing.json" << true;
}

void TstJsonRepository::loadClearsModified()
{
    QFETCH(QString, name);
    QFETCH(bool, loads);
    auto list = sampleList();
    JsonRepository repository(list);
    repository.setPath(fixture(name));
    QCOMPARE(repository.load(), loads);
    // load clears the modified state whether it succeeds or not, because the list then holds only
    // what the load left there.
    QVERIFY(!list->isModified());
    // read alone leaves what it built modified.
    if (name == QLatin1String("cycle_pair.json")) {
        // read does the filling but not the clearing; whoever calls it directly gets a list that
        // counts as changed.
        QVERIFY(repository.read());
        QVERIFY(list->isModified());
    }
}

void TstJsonRepository::loadWithoutListReadsNothing()
{
    // Counts the reads load runs.
    class CountingRepository : public JsonRepository
    {
    public:
        using JsonRepository::JsonRepository;
        // load reaches this override because read is virtual, so the counter sees the call made
        // inside the base class.
        bool read() override
        {
            ++reads;
            return JsonRepository::read();
        }
        int reads = 0;
    };
    CountingRepository without(nullptr);
    without.setPath(fixture("cycle_pair.json"));
    QVERIFY(!without.load());
    // load has to notice the absent list before it calls read; returning false alone would not
    // prove that.
    QCOMPARE(without.reads, 0);
    CountingRepository with(std::make_shared<AnnotationList>());
    with.setPath(fixture("cycle_pair.json"));
    QVERIFY(with.load());
    QCOMPARE(with.reads, 1);
}

// Both orders are tried, so that neither result can depend on what the load before it left behind.
void TstJsonRepository::successAndFailureLeaveNothingModified_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QList<bool>>("results");
    QTest::newRow("loaded, then failed") << QStringList{"cycle_pair.json", "damaged.json"} << QList<bool>{true, false};
    QTest::newRow("failed, then loaded") << QStringList{"damaged.json", "cycle_pair.json"} << QList<bool>{false, true};
}

void TstJsonRepository::successAndFailureLeaveNothingModified()
{
    QFETCH(QStringList, files);
    QFETCH(QList<bool>, results);
    auto list = sampleList();
    JsonRepository repository(list);
    for (int i = 0; i < files.size(); ++i) {
        // Changed between the loads.
        addAnnotation(*list, 3, QStringLiteral("drawn"), {QPointF(1, 1), QPointF(2, 2)});
        // Guards the check at the end of the loop, which would prove nothing if the list had not
        // been modified before the load.
        QVERIFY(list->isModified());
        repository.setPath(fixture(files[i]));
        QCOMPARE(repository.load(), results[i]);
        QVERIFY(!list->isModified());
    }
}

// The repository shares ownership of its list: it keeps the list alive after the caller lets go,
// and frees it when it is destroyed itself.
void TstJsonRepository::repositoryReleasesItsShare()
{
    auto list = std::make_shared<AnnotationList>();
    const std::weak_ptr<AnnotationList> watch = list;
    auto repository = std::make_shared<JsonRepository>(list);
    // One share is held here and one by the repository; the weak pointer does not count.
    QCOMPARE(list.use_count(), 2L);
    list.reset();
    QVERIFY(!watch.expired());
    QCOMPARE(repository->list(), watch.lock());
    repository.reset();
    // A leftover share, for instance from a cycle or a stored copy, would keep the list alive
    // here.
    QVERIFY(watch.expired());
}

// Only the last extension is replaced, so a.b.png gives a.b.json, and a name without one gets
// .json added. The folder part stays as given, relative or not.
void TstJsonRepository::fileForImage_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("file");

    QTest::newRow("plain") << "/data/img.bmp" << "/data/img.json";
    QTest::newRow("dots in the name") << "/data/a.b.png" << "/data/a.b.json";
    // Images that differ only in extension share one annotation file, so img.bmp and img.jpg both
    // lead to img.json.
    QTest::newRow("another extension, the same file") << "/data/img.jpg" << "/data/img.json";
    QTest::newRow("no extension") << "/data/scan" << "/data/scan.json";
    QTest::newRow("relative") << "shots/x.tif" << "shots/x.json";
}

void TstJsonRepository::fileForImage()
{
    QFETCH(QString, image);
    QFETCH(QString, file);
    QCOMPARE(JsonRepository::fileForImage(image), file);
}

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included after it.
TV_TEST_MAIN(TstJsonRepository)
#include "tst_jsonrepository.moc"
