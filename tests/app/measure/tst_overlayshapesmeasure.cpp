#include "testkit.h"
#include "fixtures.h"

#include "angle.h"
#include "bessel.h"
#include "circleshape.h"
#include "penshape.h"
#include "polygon.h"
#include "flag.h"
#include "lineshape.h"
#include "measurelabel.h"
#include "overlayshapeclasses.h"
#include "overlayshapeobject.h"
#include "parallel.h"
#include "parallelgroup.h"
#include "picture.h"
#include "polyline.h"
#include "recordingpaintdevice.h"
#include "regularpolygon.h"
#include "shapegeometry.h"
#include "testmeasuresettings.h"
#include "testoverlaymanager.h"
#include "text.h"

#include <QFontMetrics>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <climits>
#include <memory>
#include <random>

using namespace ORVIK::MEASURE;
using namespace ORVIK::MEASURE::SHAPE;

using Values = QMap<QString, float>;
using Points = QList<QPoint>;

Q_DECLARE_METATYPE(Points)

namespace {

using OverlayShapeObject::flat;

QJsonObject shapeObject(int type, const Points &anchors, const Points &controls = {}, QPoint centre = QPoint())
{
    QJsonObject object = OverlayShapeObject::shapeObject(type, anchors, controls, 0, centre);
    object["select"] = false;
    return object;
}

// The shape the overlay reader makes for the object, filled from it.
std::unique_ptr<BaseShape> read(TestOverlayManager *manager, const QJsonObject &object, bool showHandles = false)
{
    std::unique_ptr<BaseShape> shape(
        OverlayShapeClasses::create(object.value("type").toInt(), QPoint(), manager, showHandles));
    if (shape)
        shape->FromJson(object);
    return shape;
}

void paintImage(BaseShape *shape, bool onView = false)
{
    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    shape->Paint(&painter, onView, true);
}

Values entriesOfTheLabel(TestOverlayManager &manager)
{
    const QList<MeasureLabel *> labels = manager.findChildren<MeasureLabel *>();
    return labels.size() == 1 ? labels.first()->GetConvertedValues() : Values();
}

void compareValues(const Values &values, const Values &expected)
{
    OverlayShapeObject::compareValues(values, expected, 0.001f);
}

} // namespace

class TstOverlayShapesMeasure : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_settings = TestMeasureSettings::install();
        m_settings->labels = false;
    }
    void cleanup() { MeasureSettingsSource::install(nullptr); }

    void labelEntries_data();
    void labelEntries();
    void circleModeShowsTheDiameter();
    void angleAndCurveKeepNoValues();
    void measureRows();
    void integerPerpendicularFoot_data();
    void integerPerpendicularFoot();
    void hexagon();
    void regularPolygonVertexCount_data();
    void regularPolygonVertexCount();
    void parallelDrawsTwoLinesAndTheMeasure();
    void flagPolygon();
    void pictureFitsItsFrame_data();
    void pictureFitsItsFrame();
    void pictureWithoutImageDrawsTheFrame();
    void textBoxHasOneLinePerLine();
    void textIsPlainAndRoundTrips();
    void textDoubleClickAsksForAText();
    void penShapeShowsNoHandles();
    void circleRadiusFromProperty();
    void craftedShapesPaintAndWriteBack_data();
    void craftedShapesPaintAndWriteBack();
    void coincidentLineEndsDrawNoTicks();
    void agreesWithShapelyAndNumpy();
    void shortRecordsAreLogged();

private:
    std::shared_ptr<TestMeasureSettings> m_settings;
};

void TstOverlayShapesMeasure::labelEntries_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Points>("anchors");
    QTest::addColumn<Points>("controls");
    QTest::addColumn<QPoint>("centre");
    QTest::addColumn<Values>("expected");

    const Points square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const Points triangle{{0, 0}, {3, 0}, {0, 3}};
    QTest::newRow("line 3-4-5") << 3 << Points{{0, 0}, {3, 4}} << Points{} << QPoint() << Values{{"Length", 5}};
    QTest::newRow("line truncated") << 3 << Points{{0, 0}, {1, 1}} << Points{} << QPoint() << Values{{"Length", 1}};
    QTest::newRow("parallel") << 7 << Points{{0, 0}, {100, 0}, {0, 30}, {100, 30}} << Points{{50, 0}, {50, 30}}
                              << QPoint() << Values{{"Distance", 30}};
    QTest::newRow("parallel group") << 8 << Points{{0, 0}, {100, 0}} << Points{{10, 5}, {20, -7}, {30, 12}}
                                    << QPoint() << Values{{"line_1", 5}, {"line_2", 7}, {"line_3", 12}};
    QTest::newRow("angle 90") << 11 << Points{{0, 0}, {10, 0}, {0, -10}} << Points{} << QPoint()
                              << Values{{"Angle", 90}};
    QTest::newRow("angle 270") << 11 << Points{{0, 0}, {0, -10}, {10, 0}} << Points{} << QPoint()
                               << Values{{"Angle", 270}};
    QTest::newRow("angle 180") << 11 << Points{{0, 0}, {10, 0}, {-10, 0}} << Points{} << QPoint()
                               << Values{{"Angle", 180}};
    QTest::newRow("angle 0") << 11 << Points{{0, 0}, {10, 0}, {20, 0}} << Points{} << QPoint()
                             << Values{{"Angle", 0}};
    QTest::newRow("angle 45") << 11 << Points{{0, 0}, {10, 0}, {10, -10}} << Points{} << QPoint()
                              << Values{{"Angle", 45}};
    QTest::newRow("angle 135") << 11 << Points{{0, 0}, {10, 0}, {-10, -10}} << Points{} << QPoint()
                               << Values{{"Angle", 135}};
    QTest::newRow("polygon square") << 10 << square << Points{} << QPoint()
                                    << Values{{"Perimeter", 40}, {"Area", 100}};
    QTest::newRow("pen square") << 20 << square << Points{} << QPoint() << Values{{"Perimeter", 40}, {"Area", 100}};
    QTest::newRow("polygon triangle") << 10 << triangle << Points{} << QPoint()
                                      << Values{{"Perimeter", float(6 + std::sqrt(18.0))}, {"Area", 4}};
    QTest::newRow("pen triangle") << 20 << triangle << Points{} << QPoint()
                                  << Values{{"Perimeter", float(6 + std::sqrt(18.0))}, {"Area", 4}};
    QTest::newRow("circle r 10") << 5 << Points{} << Points{{50, 40}, {60, 50}, {50, 60}, {40, 50}} << QPoint(50, 50)
                                 << Values{{"Radius", 10}, {"Area", 314.159f}, {"Perimeter", 62.8318f}};
    QTest::newRow("curve straight") << 12 << Points{{0, 0}, {30, 0}} << Points{{10, 0}, {20, 0}} << QPoint()
                                    << Values{{"Length", 30}};
    QTest::newRow("regular square") << 17 << square << Points{} << QPoint(5, 5)
                                    << Values{{"Perimeter", 40}, {"Area", 100}};
}

void TstOverlayShapesMeasure::labelEntries()
{
    QFETCH(int, type);
    QFETCH(Points, anchors);
    QFETCH(Points, controls);
    QFETCH(QPoint, centre);
    QFETCH(Values, expected);
    TestOverlayManager manager;
    const auto shape = read(&manager, shapeObject(type, anchors, controls, centre));
    QVERIFY(shape);
    QCOMPARE(shape->GetType(), type);
    paintImage(shape.get());
    compareValues(entriesOfTheLabel(manager), expected);
}

void TstOverlayShapesMeasure::circleModeShowsTheDiameter()
{
    m_settings->circle = 1;
    TestOverlayManager manager;
    const auto shape = read(&manager, shapeObject(5, {}, {{50, 40}, {60, 50}, {50, 60}, {40, 50}}, {50, 50}));
    paintImage(shape.get());
    compareValues(shape->GetValues(), {{"Diameter", 20}, {"Area", 314.159f}, {"Perimeter", 62.8318f}});
    QCOMPARE(shape->GetMeasureRow(), QString("circle,62.83,314.16,20.00,,,,,"));
}

void TstOverlayShapesMeasure::angleAndCurveKeepNoValues()
{
    TestOverlayManager manager;
    const auto angle = read(&manager, shapeObject(11, {{0, 0}, {10, 0}, {0, -10}}));
    const auto curve = read(&manager, shapeObject(12, {{0, 0}, {30, 0}}, {{10, 0}, {20, 0}}));
    paintImage(angle.get());
    paintImage(curve.get());
    QVERIFY(angle->GetValues().isEmpty());
    QVERIFY(curve->GetValues().isEmpty());
    QCOMPARE(static_cast<Angle *>(angle.get())->GetAngle(), 90.0f);
    QCOMPARE(static_cast<Bessel *>(curve.get())->GetLength(), 30.0f);
    QVERIFY(angle->ToString().contains("\"values\":{}"));
}

void TstOverlayShapesMeasure::measureRows()
{
    TestOverlayManager manager;
    const Points triangle{{0, 0}, {3, 0}, {0, 3}};
    const auto polygon = read(&manager, shapeObject(10, triangle));
    const auto pen = read(&manager, shapeObject(20, triangle));
    QCOMPARE(polygon->GetMeasureRow(), QString("Polygon,10.24,4.50,,,,,,"));
    QCOMPARE(pen->GetMeasureRow(), QString("irregularPolygon,10.24,4.50,,,,,,"));
    const auto group = read(&manager, shapeObject(8, {{0, 0}, {100, 0}}, {{10, 5}, {20, -7}, {30, 12}}));
    QCOMPARE(group->GetMeasureRow(),
             QString("ParallelGroup,1,,,,,,5.00,\r\n2,,,,,,7.00,\r\n3,,,,,,12.00,"));
    const auto line = read(&manager, shapeObject(3, {{0, 0}, {3, 4}}));
    QCOMPARE(line->GetMeasureRow(), QString("Line,,,,,,5.00,,"));
    const auto parallel =
        read(&manager, shapeObject(7, {{0, 0}, {100, 0}, {0, 30}, {100, 30}}, {{50, 0}, {50, 30}}));
    QCOMPARE(parallel->GetMeasureRow(), QString("Parallel,,,,,,,30.00,"));
    const auto curve = read(&manager, shapeObject(12, {{0, 0}, {30, 0}}, {{10, 0}, {20, 0}}));
    paintImage(curve.get());
    QCOMPARE(curve->GetMeasureRow(), QString("Bessel,,,,,,30.00,,,,"));
}

void TstOverlayShapesMeasure::integerPerpendicularFoot_data()
{
    QTest::addColumn<QPoint>("a");
    QTest::addColumn<QPoint>("b");
    QTest::addColumn<QPoint>("c");
    QTest::addColumn<QPoint>("foot");
    QTest::newRow("vertical right") << QPoint(10, 5) << QPoint(0, 0) << QPoint(0, 10) << QPoint(0, 5);
    QTest::newRow("vertical left truncates") << QPoint(-10, 5) << QPoint(0, 0) << QPoint(0, 10) << QPoint(0, 4);
    QTest::newRow("horizontal") << QPoint(5, 5) << QPoint(0, 0) << QPoint(10, 0) << QPoint(5, 0);
    QTest::newRow("diagonal") << QPoint(10, 0) << QPoint(0, 0) << QPoint(10, 10) << QPoint(5, 5);
    QTest::newRow("beyond int") << QPoint(INT_MAX, INT_MAX) << QPoint(INT_MIN, 0) << QPoint(INT_MAX, 1)
                                << IntegerPerpendicularFoot(QPoint(INT_MAX, INT_MAX), QPoint(INT_MIN, 0),
                                                            QPoint(INT_MAX, 1));
}

void TstOverlayShapesMeasure::integerPerpendicularFoot()
{
    QFETCH(QPoint, a);
    QFETCH(QPoint, b);
    QFETCH(QPoint, c);
    QFETCH(QPoint, foot);
    QCOMPARE(IntegerPerpendicularFoot(a, b, c), foot);
}

void TstOverlayShapesMeasure::hexagon()
{
    m_settings->edges = 6;
    TestOverlayManager manager;
    RegularPolygon hexagon(QPoint(0, 0), &manager, true);
    QCOMPARE(hexagon.GetAnchors(), Points({{0, 249}, {-216, 125}, {-216, -124}, {0, -249}, {216, -125}, {216, 124}}));
    hexagon.OnMouseRelease(QPoint());
    paintImage(&hexagon);
    compareValues(hexagon.GetValues(), {{"Perimeter", 1494}, {"Area", 161352}});
    QCOMPARE(hexagon.GetMeasureRow(), QString("RegularPolygon,1494.00,161352.00,,,,,,"));
    RegularPolygon away(QPoint(1000, 1000), &manager, true);
    QCOMPARE(away.GetAnchors().first(), QPoint(1000, 1250));
}

void TstOverlayShapesMeasure::regularPolygonVertexCount_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("vertices");
    QTest::newRow("2 gives 3") << 2 << 3;
    QTest::newRow("negative") << -7 << 3;
    QTest::newRow("5") << 5 << 5;
    QTest::newRow("hand-edited huge") << INT_MAX << 1000;
}

void TstOverlayShapesMeasure::regularPolygonVertexCount()
{
    QFETCH(int, setting);
    QFETCH(int, vertices);
    m_settings->edges = setting;
    TestOverlayManager manager;
    RegularPolygon polygon(QPoint(0, 0), &manager, true);
    QCOMPARE(polygon.GetAnchors().size(), vertices);
}

void TstOverlayShapesMeasure::parallelDrawsTwoLinesAndTheMeasure()
{
    for (const bool centreLine : {false, true}) {
        m_settings->centerline = centreLine;
        TestOverlayManager manager;
        const auto shape = read(&manager, shapeObject(7, {{0, 0}, {100, 0}, {0, 30}, {100, 30}}, {{50, 0}, {50, 30}}));
        TvTest::RecordingDevice device;
        {
            QPainter painter(&device);
            shape->Paint(&painter, false, false);
        }
        const auto solid = device.engine.linesOf(Qt::SolidLine);
        const auto dotted = device.engine.linesOf(Qt::DotLine);
        QCOMPARE(solid.size(), 2);
        QCOMPARE(solid.at(0), QLineF(0, 0, 100, 0));
        QCOMPARE(solid.at(1), QLineF(0, 30, 100, 30));
        QCOMPARE(dotted.size(), centreLine ? 2 : 1);
        QCOMPARE(dotted.last(), QLineF(50, 0, 50, 30));
        if (centreLine)
            QCOMPARE(dotted.first(), QLineF(0, 15, 100, 15));
    }
}

void TstOverlayShapesMeasure::flagPolygon()
{
    m_settings->pixelsPerCm = 38;
    TestOverlayManager manager;
    QJsonObject object = shapeObject(14, {}, {}, {100, 100});
    const auto flag = read(&manager, object);
    TvTest::RecordingDevice device;
    {
        QPainter painter(&device);
        flag->Paint(&painter, false, false);
    }
    QCOMPARE(device.engine.polygons.size(), 1);
    QCOMPARE(device.engine.polygons.first(),
             QPolygonF(QVector<QPointF>{{100, 100}, {100, 62}, {138, 62}, {103, 81}, {103, 100}}));
}

void TstOverlayShapesMeasure::pictureFitsItsFrame_data()
{
    QTest::addColumn<bool>("keepRatio");
    QTest::addColumn<QRectF>("drawn");
    QTest::addColumn<QString>("zoom");
    QTest::newRow("keep ratio") << true << QRectF(50, 0, 100, 100) << "100.0%";
    QTest::newRow("stretched") << false << QRectF(0, 0, 200, 100) << "200.0%";
}

void TstOverlayShapesMeasure::pictureFitsItsFrame()
{
    QFETCH(bool, keepRatio);
    QFETCH(QRectF, drawn);
    QFETCH(QString, zoom);
    TestOverlayManager manager;
    QJsonObject object = shapeObject(15, {{0, 0}, {200, 0}, {200, 100}, {0, 100}}, {{100, 0}, {200, 50}, {100, 100}, {0, 50}});
    object["keep_ratio"] = keepRatio;
    object["transparent"] = 255;
    const auto shape = read(&manager, object);
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::green);
    static_cast<Picture *>(shape.get())->OnImageSelected(image, QString());
    TvTest::RecordingDevice device;
    {
        QPainter painter(&device);
        shape->Paint(&painter, false, false);
    }
    QCOMPARE(device.engine.images, QVector<QRectF>{drawn});
    QCOMPARE(device.engine.texts, QStringList{zoom});
    QVERIFY(device.engine.rects.contains(QRectF(0, 0, 200, 100)));
}

void TstOverlayShapesMeasure::pictureWithoutImageDrawsTheFrame()
{
    TestOverlayManager manager;
    const auto shape = read(&manager, shapeObject(15, {{0, 0}, {200, 0}, {200, 100}, {0, 100}}));
    auto *picture = static_cast<Picture *>(shape.get());
    const QString cancelled;
    Picture::SetFileChooser([&](const QString &title, const QString &folder, const QString &filter) {
        [&] {
            QCOMPARE(title, QString("Open Image File"));
            QCOMPARE(folder, QString("./"));
            QCOMPARE(filter, QString("Images (*.png *.bmp *.jpg *.tiff *.tif *.ico)"));
        }();
        return cancelled;
    });
    const QImage before = picture->Image();
    picture->OnMouseDoubleClick(QPoint(10, 10));
    QCOMPARE(picture->Image(), before);
    QTemporaryDir dir;
    const QString broken = dir.filePath("broken.png");
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    Picture::SetFileChooser([&](const QString &, const QString &, const QString &) { return broken; });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("picture shape: cannot read"));
    picture->OnMouseDoubleClick(QPoint(10, 10));
    Picture::SetFileChooser(nullptr);
    QVERIFY(picture->Image().isNull());
    for (const QImage &empty : {QImage(), QImage(0, 10, QImage::Format_RGB32)}) {
        picture->OnImageSelected(empty, QString());
        TvTest::RecordingDevice device;
        {
            QPainter painter(&device);
            shape->Paint(&painter, false, false);
        }
        QVERIFY(device.engine.images.isEmpty());
        QVERIFY(device.engine.texts.isEmpty());
        QCOMPARE(device.engine.rects, QVector<QRectF>{QRectF(0, 0, 200, 100)});
    }
}

void TstOverlayShapesMeasure::textBoxHasOneLinePerLine()
{
    TestOverlayManager manager;
    QJsonObject object = shapeObject(13, {}, {}, {20, 20});
    object["describe"] = "first\nsecond";
    const auto shape = read(&manager, object);
    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QFont font = shape->GetProperty()->font;
    font.setPointSize(11);
    const QFontMetrics metrics(font, &image);
    {
        QPainter painter(&image);
        shape->Paint(&painter, false, false);
    }
    const QRect box = static_cast<Text *>(shape.get())->TextBox();
    QCOMPARE(box.topLeft(), QPoint(20, 20));
    QCOMPARE(box.height(), 2 * (metrics.height() + 2));
    QVERIFY(box.width() > 0);
}

void TstOverlayShapesMeasure::textIsPlainAndRoundTrips()
{
    TestOverlayManager manager;
    const QString text = QString::fromUtf8("<b>bold?</b> \"quoted\" \\ Größe µm\nline two ") + QString(3000, 'x');
    QJsonObject object = shapeObject(13, {}, {}, {20, 20});
    object["describe"] = text;
    object["select"] = true;
    const auto shape = read(&manager, object);
    TvTest::RecordingDevice device;
    {
        QPainter painter(&device);
        shape->Paint(&painter, false, false);
    }
    QVERIFY(!device.engine.texts.isEmpty());
    QVERIFY(device.engine.texts.join(QString()).contains("<b>bold?</b>"));
    QCOMPARE(device.engine.linesOf(Qt::SolidLine).size(), 1); // the underline
    QCOMPARE(shape->GetDescribe(), text);
}

void TstOverlayShapesMeasure::textDoubleClickAsksForAText()
{
    TestOverlayManager manager(2.0, QPoint(5, 5));
    QJsonObject object = shapeObject(13, {}, {}, {20, 20});
    object["describe"] = "note";
    const auto shape = read(&manager, object);
    QSignalSpy spy(&manager, &ORVIK::INTERFACES::IOverlayerManager::ShowTextEditWindow);
    shape->OnMouseDoubleClick(QPoint(10, 10));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(0).toPoint(), manager.ImageToView(QPoint(10, 10), true));
    QCOMPARE(spy.first().at(1).toString(), QString("note"));
}

void TstOverlayShapesMeasure::penShapeShowsNoHandles()
{
    TestOverlayManager manager;
    QJsonObject object = shapeObject(20, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    object["select"] = true;
    const auto pen = read(&manager, object, true);
    const auto polygon = read(&manager, QJsonObject(object) = [&] {
        QJsonObject o = object;
        o["type"] = 10;
        return o;
    }(), true);
    for (BaseShape *shape : {pen.get(), polygon.get()}) {
        TvTest::RecordingDevice device;
        {
            QPainter painter(&device);
            shape->Paint(&painter, false, true);
        }
        QCOMPARE(device.engine.rects.size(), shape == pen.get() ? 0 : 4);
    }
}

void TstOverlayShapesMeasure::circleRadiusFromProperty()
{
    TestOverlayManager manager;
    const auto shape = read(&manager, shapeObject(5, {}, {{50, 40}, {60, 50}, {50, 60}, {40, 50}}, {50, 50}));
    auto *circle = static_cast<CircleShape *>(shape.get());
    QCOMPARE(circle->Radius(), 10);
    QCOMPARE(circle->GetProperty()->radius, 10);
    circle->GetProperty()->radius = 20;
    paintImage(circle);
    QCOMPARE(circle->Radius(), 20);
    QCOMPARE(circle->GetAnchors().first(), QPoint(30, 30));
    QCOMPARE(circle->GetControlPoints().first(), QPoint(50, 30));
}

void TstOverlayShapesMeasure::craftedShapesPaintAndWriteBack_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Points>("anchors");
    QTest::addColumn<Points>("controls");
    constexpr int kFar = 2000000000;
    const Points far4{{-kFar, -kFar}, {kFar, -kFar}, {kFar, kFar}, {-kFar, kFar}};
    const Points none;
    for (const int type : {3, 5, 7, 8, 10, 11, 12, 13, 14, 15, 17, 20}) {
        QTest::addRow("type %d far", type) << type << far4 << far4;
        QTest::addRow("type %d empty", type) << type << none << none;
        QTest::addRow("type %d one point", type) << type << Points{{5, 5}} << Points{{7, 7}};
    }
    QTest::newRow("parallel without controls") << 7 << Points{{0, 0}, {100, 0}, {0, 30}, {100, 30}} << none;
    QTest::newRow("curve missing a control") << 12 << Points{{0, 0}, {30, 0}, {60, 0}} << Points{{10, 0}, {20, 0}, {40, 0}};
    QTest::newRow("angle with two anchors") << 11 << Points{{0, 0}, {10, 0}} << none;
    QTest::newRow("picture with three corners") << 15 << Points{{0, 0}, {20, 0}, {20, 20}} << Points{{10, 0}};
}

void TstOverlayShapesMeasure::craftedShapesPaintAndWriteBack()
{
    QFETCH(int, type);
    QFETCH(Points, anchors);
    QFETCH(Points, controls);
    m_settings->labels = true;
    TestOverlayManager manager;
    const QJsonObject object = shapeObject(type, anchors, controls, QPoint(anchors.value(0)));
    const auto shape = read(&manager, object, true);
    QVERIFY(shape);
    QImage image(300, 200, QImage::Format_ARGB32);
    QPainter painter(&image);
    shape->Paint(&painter, false, true);
    shape->Paint(&painter, true, true);
    painter.end();
    (void)shape->GetMeasureRow();
    const QJsonObject written = QJsonDocument::fromJson(shape->ToString().toUtf8()).object();
    QVERIFY(!written.isEmpty());
    QCOMPARE(written.value("type").toInt(), type);
    // The circle and the picture keep whatever they were given; every shape
    // writes back what it read.
    QCOMPARE(written.value("anchors").toArray(), object.value("anchors").toArray());
    QCOMPARE(written.value("control_points").toArray(), object.value("control_points").toArray());
}

void TstOverlayShapesMeasure::coincidentLineEndsDrawNoTicks()
{
    TestOverlayManager manager;
    const auto shape = read(&manager, shapeObject(3, {{7, 7}, {7, 7}}));
    TvTest::RecordingDevice device;
    {
        QPainter painter(&device);
        shape->Paint(&painter, false, false);
    }
    QVERIFY(device.engine.lines.size() <= 1);
    const auto line = read(&manager, shapeObject(3, {{0, 0}, {100, 0}}));
    TvTest::RecordingDevice ticks;
    {
        QPainter painter(&ticks);
        line->Paint(&painter, false, false);
    }
    QCOMPARE(ticks.engine.lines.size(), 3);
    QCOMPARE(ticks.engine.lines.at(1), QLineF(0, 20, 0, -20));
    QCOMPARE(ticks.engine.lines.at(2), QLineF(100, 20, 100, -20));
}

void TstOverlayShapesMeasure::agreesWithShapelyAndNumpy()
{
    const QString python = TvTest::pythonWith(QStringLiteral("numpy, shapely"));
    if (python.isEmpty())
        QSKIP("python3 with numpy and shapely is not installed");
    const QString script = TvTest::testSourceDir() + QStringLiteral("/app/measure/overlay_shapes_reference.py");
    std::mt19937 random(41);
    std::uniform_int_distribution<int> coordinate(-100000, 100000);
    std::uniform_int_distribution<int> count(3, 12);
    // Simple polygons: points sorted by angle round a centre.
    QList<Points> polygons;
    QJsonArray polygonCases;
    for (int i = 0; i < 500; ++i) {
        std::vector<std::pair<double, QPoint>> byAngle;
        const QPoint centre(coordinate(random), coordinate(random));
        for (int k = count(random); k > 0; --k) {
            const QPoint p(coordinate(random), coordinate(random));
            byAngle.emplace_back(std::atan2(double(p.y() - centre.y()), double(p.x() - centre.x())), p);
        }
        std::sort(byAngle.begin(), byAngle.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        Points points;
        QJsonArray flatPoints;
        for (const auto &entry : byAngle) {
            points << entry.second;
            flatPoints << entry.second.x() << entry.second.y();
        }
        polygons << points;
        polygonCases << flatPoints;
    }
    const QList<QVector<int>> regular{{0, 0, 6}, {1000, 1000, 6}, {-37, 52, 7}, {123456, -654321, 13}, {5, 5, 1000}};
    QJsonArray regularCases;
    for (const QVector<int> &r : regular)
        regularCases << QJsonArray{r[0], r[1], r[2]};
    QTemporaryDir dir;
    QFile input(dir.filePath("cases.json"));
    QVERIFY(input.open(QIODevice::WriteOnly));
    input.write(QJsonDocument(QJsonObject{{"polygons", polygonCases}, {"regular", regularCases}}).toJson());
    input.close();
    QProcess process;
    process.start(python, {script, input.fileName(), dir.filePath("reference.json")});
    QVERIFY(process.waitForFinished(120000));
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             process.readAllStandardError().constData());
    QFile output(dir.filePath("reference.json"));
    QVERIFY(output.open(QIODevice::ReadOnly));
    const QJsonObject reference = QJsonDocument::fromJson(output.readAll()).object();
    const QJsonArray areas = reference.value("areas").toArray();
    QCOMPARE(areas.size(), polygons.size());
    for (int i = 0; i < polygons.size(); ++i)
        QVERIFY2(Polyline::area(polygons.at(i)) == areas.at(i).toDouble(),
                 qPrintable(QString("polygon %1: %2, shapely %3")
                                .arg(i)
                                .arg(Polyline::area(polygons.at(i)), 0, 'f', 3)
                                .arg(areas.at(i).toDouble(), 0, 'f', 3)));
    const QJsonArray vertices = reference.value("regular").toArray();
    QCOMPARE(vertices.size(), regular.size());
    for (int i = 0; i < regular.size(); ++i) {
        m_settings->edges = regular[i][2];
        TestOverlayManager manager;
        RegularPolygon polygon(QPoint(regular[i][0], regular[i][1]), &manager, false);
        QJsonArray ours;
        for (const QPoint &p : polygon.GetAnchors())
            ours << p.x() << p.y();
        QCOMPARE(ours, vertices.at(i).toArray());
    }
}

void TstOverlayShapesMeasure::shortRecordsAreLogged()
{
    TestOverlayManager manager;
    const auto complete = read(&manager, shapeObject(12, {{0, 0}, {30, 0}}, {{10, 0}, {20, 0}}));
    QVERIFY(!OverlayShapeClasses::reportShortPoints(complete.get()));
    const auto curve = read(&manager, shapeObject(12, {{0, 0}, {30, 0}, {60, 0}}, {{10, 0}, {20, 0}}));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("overlay shape .* of type 12 has 3 anchors and 2 control "
                                                          "points, it needs 2 and 4: drawn as far as they go"));
    QVERIFY(OverlayShapeClasses::reportShortPoints(curve.get()));
    const auto circle = read(&manager, shapeObject(5, {}, {}));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("of type 5 has 0 anchors and 0 control points"));
    QVERIFY(OverlayShapeClasses::reportShortPoints(circle.get()));
    const auto text = read(&manager, shapeObject(13, {}, {}));
    QVERIFY(!OverlayShapeClasses::reportShortPoints(text.get()));
}

QTEST_MAIN(TstOverlayShapesMeasure)
#include "tst_overlayshapesmeasure.moc"
