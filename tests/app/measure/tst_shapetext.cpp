/*
 * Checks the JSON text of a single shape in both directions, through ToString() and FromJson().
 * The writing tests look at the raw text, because member order, spacing and number format are lost
 * once it is parsed. The reading tests pass a parsed object to a second shape, or a deliberately
 * poor one to a shape that already holds data. ProbeShape lets them set and compare the fields
 * directly, without painting. Bad members do not stop the reading: they come out empty, zero or
 * false.
 */
#include "testkit.h"

#include "probeshape.h"
#include "testoverlaymanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <limits>

using namespace ORVIK::MEASURE;
using ShapeTest::ProbeShape;

namespace {

// The order is part of what is checked, and so is the spelling discribe, which the expected text
// in the first test repeats. A new member has to be added here at the place where ToString()
// writes it.
const QStringList kKeyOrder = {"type",         "discribe",          "select",          "removed",
                               "shape_id",     "visible",           "values",          "shape_line_size",
                               "shape_line_color", "shape_line_style", "radius",       "shape_text_color",
                               "show_measure_text", "font_size",     "keep_ratio",      "transparent",
                               "grid_width",   "scale_bar_width",   "center",          "anchors",
                               "control_points", "label_point"};

// On broken text this only warns and returns an empty object, so a caller then sees its members as
// missing.
QJsonObject parse(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << "not JSON:" << error.errorString() << text;
    return document.object();
}

// Member names of the outer object in written order (values left empty).
QStringList writtenKeys(const QString &text)
{
    // The raw text is scanned because QJsonObject does not keep the written order. The pattern
    // ignores depth: a lowercase name inside values would be listed too.
    QStringList keys;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("[{,]\"([a-z_]+)\":")).globalMatch(text);
    while (it.hasNext())
        keys << it.next().captured(1);
    return keys;
}

} // namespace

class TstShapeText : public QObject
{
    Q_OBJECT

private slots:
    void unpaintedShapeWritesTheTableInOrder();
    void colours_data();
    void colours();
    void values_data();
    void values();
    void roundTrip_data();
    void roundTrip();
    void badMembersReadEmpty_data();
    void badMembersReadEmpty();
};

void TstShapeText::unpaintedShapeWritesTheTableInOrder()
{
    TestOverlayManager manager;
    auto *shape = new ProbeShape(QPoint(5, 6), &manager);
    shape->m_anchors = {QPoint(1, 2), QPoint(3, 4)};
    const QString text = shape->ToString();
    QCOMPARE(writtenKeys(text), kKeyOrder);
    QVERIFY(text.contains(QLatin1String("\"values\":{},")));
    QVERIFY(text.startsWith(QLatin1String("{\"type\":3,\"discribe\":\"\",\"select\":true,\"removed\":false,")));
    // Points are flattened into x, y pairs, so two anchors give four numbers.
    QVERIFY(text.endsWith(QLatin1String("\"center\":[5,6],\"anchors\":[1,2,3,4],\"control_points\":[],"
                                        "\"label_point\":[0,0]}")));
    QVERIFY(!text.contains(QLatin1Char(' ')));
    // Catches names that the pattern of the scan can't match, such as ones with capitals or
    // digits.
    QCOMPARE(parse(text).keys().size(), kKeyOrder.size());
}

void TstShapeText::colours_data()
{
    QTest::addColumn<quint32>("argb");
    QTest::addColumn<int>("written");
    QTest::newRow("white") << quint32(0xffffffff) << -1;
    // The top bit is set, so the signed value is 4294901760 - 4294967296 = -65536. With alpha 0,
    // as in the row below, that bit is clear and the number stays positive.
    QTest::newRow("red") << quint32(0xffff0000) << -65536;
    QTest::newRow("transparent blue") << quint32(0x000000ff) << 255;
}

void TstShapeText::colours()
{
    QFETCH(quint32, argb);
    QFETCH(int, written);
    TestOverlayManager manager;
    auto *shape = new ProbeShape(QPoint(), &manager);
    shape->m_property.lineColor = argb;
    shape->m_property.textColor = argb;
    const QJsonObject object = parse(shape->ToString());
    QCOMPARE(object.value("shape_line_color").toInt(), written);
    QCOMPARE(object.value("shape_text_color").toInt(), written);
    auto *back = new ProbeShape(QPoint(), &manager);
    back->FromJson(object);
    QCOMPARE(back->m_property.lineColor, argb);
}

void TstShapeText::values_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("written");
    QTest::newRow("length") << QStringLiteral("Length") << 12.5f << QStringLiteral("{\"Length\":12.5}");
    // Six significant digits are kept: 1234567 becomes 1.23457e+06, so such a value can't be read
    // back exactly.
    QTest::newRow("six digits") << QStringLiteral("Area") << 1234567.0f << QStringLiteral("{\"Area\":1.23457e+06}");
    QTest::newRow("other name kept") << QStringLiteral("Umfang") << 2.0f << QStringLiteral("{\"Umfang\":2}");
    QTest::newRow("quote in name") << QStringLiteral("a\"b") << 1.0f << QStringLiteral("{\"a\\\"b\":1}");
    // JSON has no notation for infinity or NaN; written as such they would make the whole text
    // unreadable, so 0 takes their place.
    QTest::newRow("infinity") << QStringLiteral("Length") << std::numeric_limits<float>::infinity()
                              << QStringLiteral("{\"Length\":0}");
    QTest::newRow("nan") << QStringLiteral("Width") << std::numeric_limits<float>::quiet_NaN()
                         << QStringLiteral("{\"Width\":0}");
}

void TstShapeText::values()
{
    QFETCH(QString, name);
    QFETCH(float, value);
    QFETCH(QString, written);
    TestOverlayManager manager;
    auto *shape = new ProbeShape(QPoint(), &manager);
    shape->m_values.insert(name, value);
    const QString text = shape->ToString();
    QVERIFY2(text.contains("\"values\":" + written + ","), qPrintable(text));
    QVERIFY(!parse(text).isEmpty());
}

void TstShapeText::roundTrip_data()
{
    QTest::addColumn<QString>("describe");
    QTest::newRow("quote and backslash") << QStringLiteral("a\"b\\c");
    // JSON forbids raw control characters in strings, so these have to be escaped.
    QTest::newRow("control characters") << QStringLiteral("line\nnext\ttab\x01");
    QTest::newRow("non-ASCII") << QStringLiteral("Länge µm 长度 😀");
    QTest::newRow("empty") << QString();
}

void TstShapeText::roundTrip()
{
    QFETCH(QString, describe);
    TestOverlayManager manager;
    auto *shape = new ProbeShape(QPoint(7, -8), &manager);
    // Both shapes get their label before a description is set or read. badMembersReadEmpty() reads
    // without one and expects the description to be empty.
    shape->CreateLabel();
    shape->SetDescribe(describe);
    // A negative coordinate and one above 32767 show that signs and more than 16 bits survive.
    shape->m_anchors = {QPoint(1, 2), QPoint(-3, 40000)};
    shape->m_controlPoints = {QPoint(9, 9)};
    shape->m_labelPoint = QPoint(20, 21);
    // Both flags are the opposite of what a new shape writes, so they can match only if they were
    // read.
    shape->m_selected = false;
    shape->m_removed = true;
    ShapeProperty style = ShapeProperty::managerDefaults();
    style.lineSize = 4;
    style.fontSize = 17;
    style.keepRatio = false;
    shape->SetProperty(style);

    const QString text = shape->ToString();
    auto *back = new ProbeShape(QPoint(), &manager);
    back->CreateLabel();
    back->FromJson(parse(text));
    QCOMPARE(back->GetId(), shape->GetId());
    QCOMPARE(back->GetDescribe(), describe);
    QCOMPARE(back->m_selected, false);
    QCOMPARE(back->IsRemoved(), true);
    QCOMPARE(back->m_visible, true);
    // The text has no member for this state; a shape that has been read is expected not to be in
    // creation any more.
    QCOMPARE(back->m_creating, false);
    QCOMPARE(back->m_center, QPoint(7, -8));
    QCOMPARE(back->GetAnchors(), shape->GetAnchors());
    QCOMPARE(back->GetControlPoints(), shape->GetControlPoints());
    QCOMPARE(back->m_labelPoint, QPoint(20, 21));
    QCOMPARE(back->m_property.toOverlayMembers(), style.toOverlayMembers());
    // The text is written again unchanged.
    QCOMPARE(back->ToString(), text);
}

void TstShapeText::badMembersReadEmpty_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QList<QPoint>>("anchors");
    QTest::addColumn<QPoint>("center");
    QTest::addColumn<int>("lineSize");
    QTest::newRow("type alone") << QByteArray(R"({"type":3})") << QList<QPoint>() << QPoint() << 0;
    // The last 3 has no partner and still makes a point, (3, 0). A centre with one number is
    // filled up in the same way.
    QTest::newRow("odd anchor count") << QByteArray(R"({"anchors":[1,2,3],"center":[4,5]})")
                                      << QList<QPoint>{QPoint(1, 2), QPoint(3, 0)} << QPoint(4, 5) << 0;
    QTest::newRow("wrong types") << QByteArray(R"({"anchors":"1,2","center":{"x":1},"shape_line_size":"3",)"
                                               R"("visible":"true","shape_id":7})")
                                 << QList<QPoint>() << QPoint() << 0;
    QTest::newRow("fractions read 0") << QByteArray(R"({"anchors":[1.5,2],"center":[0.5,3],"shape_line_size":2.5})")
                                      << QList<QPoint>{QPoint(0, 2)} << QPoint(0, 3) << 0;
    QTest::newRow("short center") << QByteArray(R"({"center":[9],"shape_line_size":6})") << QList<QPoint>()
                                  << QPoint(9, 0) << 6;
}

void TstShapeText::badMembersReadEmpty()
{
    QFETCH(QByteArray, object);
    QFETCH(QList<QPoint>, anchors);
    QFETCH(QPoint, center);
    QFETCH(int, lineSize);
    TestOverlayManager manager;
    // The centre, the anchor and the selection of this shape are set before reading, so the checks
    // show that FromJson() replaces old state instead of merging into it.
    auto *shape = new ProbeShape(QPoint(50, 50), &manager);
    shape->m_anchors = {QPoint(8, 8)};
    shape->FromJson(QJsonDocument::fromJson(object).object());
    QCOMPARE(shape->GetAnchors(), anchors);
    QCOMPARE(shape->m_center, center);
    QCOMPARE(shape->m_property.lineSize, lineSize);
    QCOMPARE(shape->GetId(), QString());
    QCOMPARE(shape->GetDescribe(), QString());
    QVERIFY(!shape->m_visible);
    QVERIFY(!shape->m_selected);
    QVERIFY(!shape->IsRemoved());
    QCOMPARE(shape->m_labelPoint, QPoint());
    QVERIFY(shape->GetControlPoints().isEmpty());
}

TV_TEST_MAIN(TstShapeText)
#include "tst_shapetext.moc"
