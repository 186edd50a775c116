#include "testkit.h"

#include "annotationmanger.h"
#include "annotationtool.h"
#include "annotationtoolmanager.h"
#include "pantool.h"

#include <QGraphicsScene>
#include <QGraphicsView>

#include <memory>
#include <vector>

namespace {

// Filled by the RecordedTool constructor and not cleared between slots, so a second build of the
// registry's tools would show as extra entries.
std::vector<int> s_built; // types the test class was built with, in order

class RecordedTool : public AnnotationTool
{
public:
    // Takes a plain int because makeRecorded is handed one; the cast gives the base class its enum
    // value.
    RecordedTool(AnnotationManger *manager, int type) : AnnotationTool(manager, ORVIK::MEASURE::SHAPE_TYPE(type))
    {
        s_built.push_back(type);
        // Notes whether a manager was passed at construction. One attached later does not change
        // it, so it tells how the registry called the factory.
        seenManager = manager != nullptr;
    }
    QString name() const override { return QStringLiteral("recorded"); }
    bool seenManager = false;
};

std::vector<int> s_selfBuilt; // types SelfRegisteredTool was built with

// Registered as a tool class registers itself; no row names it.
class SelfRegisteredTool : public AnnotationTool
{
public:
    SelfRegisteredTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type) : AnnotationTool(manager, type)
    {
        s_selfBuilt.push_back(int(type));
    }
    QString name() const override { return QStringLiteral("self"); }
};

// The factory given to registerToolClass. It passes the requested type on, so one function can
// serve several class names and types.
std::shared_ptr<AnnotationTool> makeRecorded(AnnotationManger *manager, int type)
{
    return std::make_shared<RecordedTool>(manager, type);
}

// Registered before the registry is first used, after the library's own
// registrations of these classes (which it replaces).
bool s_registered = false;

} // namespace

// Stands outside the unnamed namespace and defines tvAnnotationItemRegistered_SelfRegisteredTool,
// the flag that builtOnceInRowOrder reads.
TV_ANNOTATION_TOOL_REGISTRATION(SelfRegisteredTool);

class TstToolRegistry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The four names lead to seven recorded tools, so a class name can serve more than one
        // type. The && chain stops at the first refusal; nothing is checked here, and
        // builtOnceInRowOrder reports a false result.
        s_registered = AnnotationToolManager::registerToolClass(QStringLiteral("CircleAnnotationTool"), makeRecorded)
                       && AnnotationToolManager::registerToolClass(QStringLiteral("TextAnnotationTool"), makeRecorded)
                       && AnnotationToolManager::registerToolClass(QStringLiteral("CDAnnotationTool"), makeRecorded)
                       && AnnotationToolManager::registerToolClass(QStringLiteral("DeleteAnnotationTool"),
                                                                   makeRecorded);
    }
    void holdsOneToolPerRow_data();
    void holdsOneToolPerRow();
    void builtOnceInRowOrder();
    void typesWithoutToolGivePan_data();
    void typesWithoutToolGivePan();
    void toolsFollowTheCurrentManager();
};

void TstToolRegistry::holdsOneToolPerRow_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("idText");
    const std::vector<std::pair<int, const char *>> rows = {
        {0, "pan"},
        {3, "linementannotation"},
        {4, "linementannotation"},
        {5, "recorded"},
        {6, "threepointannotation"},
        {7, "linementannotation"},
        {8, "rectanglementannotation"},
        {9, "rectanglementannotation"},
        {10, "regularpolygonannotation"},
        {11, "rectanglementannotation"},
        {12, "polyannotation"},
        {13, "recorded"},
        {14, "flagannotation"},
        {15, "rectanglementannotation"},
        {16, "recorded"},
        {17, "polyannotation"},
        {18, "rectanglementannotation"},
        {19, "linementannotation"},
        {20, "linementannotation"},
        {26, "rectanglementannotation"},
        {30, "centerDistancannotation"},
        {31, "ThreePointCenterDistanceAnnotation"},
        {32, "ConcentricCircleAnnotation"},
        {33, "threepointconcentriccircles"},
        {34, "recorded"},
        {35, "recorded"},
        {36, "recorded"},
        {37, "Offsetmentannotation"},
        {38, "EBRmentannotation"},
        {39, "arrowtextannotation"},
        {40, "recorded"},
    };
    for (const auto &row : rows)
        QTest::newRow(qPrintable(QString::number(row.first))) << row.first << QString::fromLatin1(row.second);
}

void TstToolRegistry::holdsOneToolPerRow()
{
    QFETCH(int, key);
    QFETCH(QString, idText);
    const AnnotationToolManager::Tools &tools = AnnotationToolManager::instance().tools();
    // Equals the number of rows in the data table. A tool added to the registry needs a new row
    // there and a new count here.
    QCOMPARE(int(tools.size()), 31);
    const auto tool = AnnotationToolManager::instance().tool(key);
    QVERIFY(tool);
    QCOMPARE(int(tool->type()), key);
    QCOMPARE(tool->name(), idText);
    QCOMPARE(dynamic_cast<RecordedTool *>(tool.get()) != nullptr, idText == QLatin1String("recorded"));
    // Holds only while no manager has been set, which is so because Qt Test runs the slots in
    // declaration order and toolsFollowTheCurrentManager comes last.
    QVERIFY(!tool->annotationManager());
    QVERIFY(!tool->isDrawing());
}

void TstToolRegistry::builtOnceInRowOrder()
{
    QVERIFY(s_registered);
    QVERIFY(tvAnnotationItemRegistered_SelfRegisteredTool);
    // A registered class alone builds nothing: no row asks for this one, so its constructor must
    // not have run.
    QVERIFY(s_selfBuilt.empty());
    AnnotationToolManager &first = AnnotationToolManager::instance();
    QCOMPARE(&AnnotationToolManager::instance(), &first);
    // The order is that of the registry's own rows, not of the keys: 16 comes before 13. By now
    // the preceding slot has called instance() for 31 data rows, so exactly seven entries also
    // prove a single build.
    QCOMPARE(s_built, (std::vector<int>{5, 16, 13, 34, 35, 36, 40}));
    // Registered from the library's own source.
    QVERIFY(dynamic_cast<PanTool *>(first.tool(0).get()));
    for (const auto &entry : first.tools()) {
        if (auto *recorded = dynamic_cast<RecordedTool *>(entry.second.get()))
            QVERIFY(!recorded->seenManager);
    }
}

void TstToolRegistry::typesWithoutToolGivePan_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("expected");
    // Types 21, 24 and 1 have no tool of their own and must give tool 0; 3 and 26 have one and
    // must give it back.
    QTest::newRow("21") << 21 << 0;
    QTest::newRow("24 ruler") << 24 << 0;
    QTest::newRow("1") << 1 << 0;
    QTest::newRow("3 line") << 3 << 3;
    QTest::newRow("26 region") << 26 << 26;
}

void TstToolRegistry::typesWithoutToolGivePan()
{
    QFETCH(int, type);
    QFETCH(int, expected);
    AnnotationManger manager;
    manager.setCurrentType(ORVIK::MEASURE::SHAPE_TYPE(type));
    const auto tool = manager.getActivateTool();
    QVERIFY(tool);
    // Compares the shared pointers, so the manager must hand out the registry's own object and not
    // an equal copy.
    QCOMPARE(tool, AnnotationToolManager::instance().tool(expected));
    QCOMPARE(int(tool->type()), expected);
}

void TstToolRegistry::toolsFollowTheCurrentManager()
{
    AnnotationToolManager &registry = AnnotationToolManager::instance();
    QGraphicsScene scene;
    QGraphicsView viewA(&scene);
    QGraphicsView viewB(&scene);
    AnnotationManger managerA;
    QVERIFY(managerA.init(&viewA));
    // Held by pointer so that it can be destroyed midway while viewB lives on.
    auto managerB = std::make_unique<AnnotationManger>();
    QVERIFY(managerB->init(&viewB));

    registry.setAnnotationManager(&managerA);
    for (const auto &entry : registry.tools()) {
        QCOMPARE(entry.second->annotationManager(), &managerA);
        QCOMPARE(entry.second->view(), &viewA);
    }
    registry.setAnnotationManager(managerB.get());
    // The registry still has managerB set at this point. Its destruction must clear the manager in
    // the registry and in the tools, or they would keep a dangling pointer.
    managerB.reset();
    QVERIFY(!registry.annotationManager());
    for (const auto &entry : registry.tools()) {
        QVERIFY(!entry.second->annotationManager());
        QCOMPARE(entry.second->view(), &viewB);
        // Cancelling must work with a view but without a manager.
        entry.second->cancelAnnotation();
    }
    // Setting no manager leaves the view as it was: the tools still report viewB.
    registry.setAnnotationManager(nullptr);
    for (const auto &entry : registry.tools())
        QCOMPARE(entry.second->view(), &viewB);
    AnnotationManger user;
    user.setCurrentType(ORVIK::MEASURE::SHAPE_CIRCLE);
    // A manager on which init() was not called must still get a tool after the registry has been
    // left without one.
    QVERIFY(user.getActivateTool());
}

TV_TEST_MAIN(TstToolRegistry)
#include "tst_toolregistry.moc"
