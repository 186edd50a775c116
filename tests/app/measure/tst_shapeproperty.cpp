/*
 * Checks how a set of drawing properties is filled with defaults, written as a fragment of JSON
 * text and read back from a JSON object. The default radius depends on a settings source shared by
 * the whole process, so each test starts and ends with none installed. Reading does not keep
 * earlier values: a member that is missing or of the wrong type becomes zero or false.
 */
#include "testkit.h"

#include "measuresettingssource.h"
#include "shapeproperty.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace ORVIK::MEASURE;

namespace {

// Stands for a screen of 52 pixels per centimetre, which differs from the radius of 37 seen with
// no source installed.
class FixedSource : public MeasureSettingsSource
{
public:
    int screenPixelsPerCm() const override { return 52; }
};

} // namespace

class TstShapeProperty : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void managerDefaults();
    void overlayMembersAsWritten();
    void overlayMembersRoundTrip();
    void missingOrWrongMembersReadAsZero_data();
    void missingOrWrongMembersReadAsZero();
};

void TstShapeProperty::init()
{
    MeasureSettingsSource::install(nullptr);
}

void TstShapeProperty::cleanup()
{
    // Also runs after a failed check, which leaves the test function early and would otherwise
    // leave the source of managerDefaults() installed.
    MeasureSettingsSource::install(nullptr);
}

void TstShapeProperty::managerDefaults()
{
    ShapeProperty p = ShapeProperty::managerDefaults();
    QCOMPARE(p.lineSize, 1);
    QCOMPARE(p.lineColor, 0xFFFF4040u);
    QCOMPARE(p.lineStyle, 1);
    QCOMPARE(p.radius, 37);
    QCOMPARE(p.textColor, 0xFFFF4040u);
    QCOMPARE(p.showMeasureText, false);
    QCOMPARE(p.font, QFont());
    QCOMPARE(p.fontSize, 10);
    QCOMPARE(p.keepRatio, true);
    QCOMPARE(p.transparent, 255);
    QCOMPARE(p.gridWidth, 100);
    QCOMPARE(p.scaleBarWidth, 100);

    // The radius follows the screen of the installed settings.
    MeasureSettingsSource::install(std::make_shared<FixedSource>());
    QCOMPARE(ShapeProperty::managerDefaults().radius, 52);
}

void TstShapeProperty::overlayMembersAsWritten()
{
    // Colours are written as signed 32-bit numbers: 0xFFFF4040 is 4294918208, and less 2^32 that
    // is -49088. The text has no outer braces, so it can be placed among other members.
    QCOMPARE(ShapeProperty::managerDefaults().toOverlayMembers(),
             QStringLiteral("\"shape_line_size\":1,\"shape_line_color\":-49088,\"shape_line_style\":1,\"radius\":37,"
                            "\"shape_text_color\":-49088,\"show_measure_text\":false,\"font_size\":10,"
                            "\"keep_ratio\":true,\"transparent\":255,\"grid_width\":100,\"scale_bar_width\":100"));
}

void TstShapeProperty::overlayMembersRoundTrip()
{
    // The numbers differ from each other, so two exchanged members would show.
    ShapeProperty written;
    written.lineSize = 4;
    written.lineColor = 0xFFFF0000u;
    written.lineStyle = 3;
    written.radius = 21;
    written.textColor = 0x80FFFFFFu;
    written.showMeasureText = true;
    written.fontSize = 14;
    written.keepRatio = false;
    written.transparent = 7;
    written.gridWidth = 50;
    written.scaleBarWidth = 250;

    const QByteArray text = ("{" + written.toOverlayMembers() + "}").toUtf8();
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(text, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);

    ShapeProperty read;
    // Size 31 here against 14 in the text shows that fontSize is read without altering the font.
    read.font = QFont(QStringLiteral("DejaVu Sans"), 31);
    read.readOverlayMembers(object);
    QCOMPARE(read.lineSize, written.lineSize);
    QCOMPARE(read.lineColor, written.lineColor);
    QCOMPARE(read.lineStyle, written.lineStyle);
    QCOMPARE(read.radius, written.radius);
    QCOMPARE(read.textColor, written.textColor);
    QCOMPARE(read.showMeasureText, written.showMeasureText);
    QCOMPARE(read.fontSize, written.fontSize);
    QCOMPARE(read.keepRatio, written.keepRatio);
    QCOMPARE(read.transparent, written.transparent);
    QCOMPARE(read.gridWidth, written.gridWidth);
    QCOMPARE(read.scaleBarWidth, written.scaleBarWidth);
    // The font is not part of the text.
    QCOMPARE(read.font, QFont(QStringLiteral("DejaVu Sans"), 31));
}

void TstShapeProperty::missingOrWrongMembersReadAsZero_data()
{
    QTest::addColumn<QByteArray>("shape");

    QTest::newRow("only a type") << QByteArray("{\"type\":3}");
    // 1e12 is a whole number but too large for an int, so it reads as 0 just like the fractions
    // 2.5 and -0.5. The number 1 and the string "true" are not accepted as booleans.
    QTest::newRow("fractions and wrong types")
        << QByteArray("{\"shape_line_size\":2.5,\"shape_line_color\":\"red\",\"shape_line_style\":null,"
                      "\"radius\":[1],\"shape_text_color\":1e12,\"show_measure_text\":1,\"font_size\":\"10\","
                      "\"keep_ratio\":\"true\",\"transparent\":{},\"grid_width\":-0.5,\"scale_bar_width\":false}");
}

void TstShapeProperty::missingOrWrongMembersReadAsZero()
{
    QFETCH(QByteArray, shape);
    // All but one of the fields checked below start non-zero or true, so their zeros come from
    // reading.
    ShapeProperty p = ShapeProperty::managerDefaults();
    p.readOverlayMembers(QJsonDocument::fromJson(shape).object());
    QCOMPARE(p.lineSize, 0);
    QCOMPARE(p.lineColor, 0u);
    QCOMPARE(p.lineStyle, 0);
    QCOMPARE(p.radius, 0);
    QCOMPARE(p.textColor, 0u);
    QCOMPARE(p.showMeasureText, false);
    QCOMPARE(p.fontSize, 0);
    QCOMPARE(p.keepRatio, false);
    QCOMPARE(p.transparent, 0);
    QCOMPARE(p.gridWidth, 0);
    QCOMPARE(p.scaleBarWidth, 0);
}

TV_TEST_MAIN(TstShapeProperty)
#include "tst_shapeproperty.moc"
