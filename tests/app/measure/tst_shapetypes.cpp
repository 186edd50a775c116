/*
 * Checks the lookup from shape type numbers to names and the registration of the enum with Qt's
 * type system. Each data row pairs a number with its name, empty where it has none, and typeNames
 * holds both lookup functions to it. The rows sample the range and step past both ends;
 * everyTypeNumberIsNamed walks the whole range and catches a name lost between samples.
 */
#include "testkit.h"

#include "shapetypes.h"

#include <QMetaType>

using namespace ORVIK::MEASURE;

class TstShapeTypes : public QObject
{
    Q_OBJECT

private slots:
    void typeNames_data();
    void typeNames();
    void everyTypeNumberIsNamed();
    void registeredForQueuedSignals();
};

void TstShapeTypes::typeNames_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("source");

    QTest::newRow("0 select") << 0 << QString();
    QTest::newRow("1 label") << 1 << QString();
    QTest::newRow("2 unused") << 2 << QString();
    QTest::newRow("3") << 3 << QStringLiteral("Line");
    QTest::newRow("8") << 8 << QStringLiteral("Point-Line Distance");
    QTest::newRow("10") << 10 << QStringLiteral("Polygon");
    QTest::newRow("12") << 12 << QStringLiteral("Bezier");
    QTest::newRow("17") << 17 << QStringLiteral("IrregularPolygon");
    QTest::newRow("20") << 20 << QStringLiteral("IrregularROI");
    QTest::newRow("21 unused") << 21 << QString();
    QTest::newRow("24") << 24 << QStringLiteral("Ruler");
    QTest::newRow("26 region tool") << 26 << QString();
    QTest::newRow("29 magnification") << 29 << QString();
    QTest::newRow("33") << 33 << QStringLiteral("ThreePointConcentricCircle");
    QTest::newRow("39") << 39 << QStringLiteral("ARROWText");
    QTest::newRow("40 delete tool") << 40 << QString();
    QTest::newRow("41 beyond") << 41 << QString();
    QTest::newRow("-1") << -1 << QString();
}

void TstShapeTypes::typeNames()
{
    QFETCH(int, type);
    QFETCH(QString, source);
    const char *text = shapeTypeSource(type);
    // A null pointer becomes an empty QString, which equals the empty expected name of an unnamed
    // number.
    QCOMPARE(text ? QString::fromLatin1(text) : QString(), source);
    // No translation is installed: the name is the source text.
    QCOMPARE(shapeTypeName(type), source);
}

void TstShapeTypes::everyTypeNumberIsNamed()
{
    // 29 numbers carry an annotation type name.
    int named = 0;
    for (int type = 0; type < kShapeTypeCount; ++type)
        named += shapeTypeSource(type) ? 1 : 0;
    QCOMPARE(named, 29);
    // Ties the count to the last enumerator: with the delete tool at 40 the count is 41, so row 41
    // is the first number past the end.
    QCOMPARE(int(SHAPE_DELETE_TOOL), kShapeTypeCount - 1);
}

void TstShapeTypes::registeredForQueuedSignals()
{
    registerShapeTypeMetaType();
    // This lookup by name gives UnknownType until the type is registered, so the registration has
    // to come first.
    const int id = QMetaType::type("ORVIK::MEASURE::SHAPE_TYPE");
    QVERIFY(id != QMetaType::UnknownType);
    QCOMPARE(id, qMetaTypeId<SHAPE_TYPE>());
}

TV_TEST_MAIN(TstShapeTypes)
#include "tst_shapetypes.moc"
