/*
 * Checks the line tool (type 3) and the automatic line tool (type 4), together with the registry
 * that maps annotation types to tools. Drawing tests press and move through the tool, then compare
 * the temporary label and line with the item the manager receives. Other tests add items from
 * given points and check hover, picking, bounds and painting. The registry's class names are
 * copied once at the start, because later resets may empty it.
 */
#include "annotationtestsupport.h"

#include "algorithmlibrary.h"
#include "annotation.h"
#include "annotationhosthooks.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "autolineannotation.h"
#include "lineannotation.h"
#include "qgraphicstextitemwithbackground.h"
#include "settingsmanager.h"
#include "testkit.h"

#include <QAction>
#include <QGraphicsLineItem>
#include <QGraphicsSceneHoverEvent>
#include <QtTest>

#include <memory>

using ORVIK::GLOBAL::SettingsManager;

namespace {

struct Fixture : AnnotationTest::ToolFixture<LineAnnotationTool>
{
    // The base fixture is built for type 3 in either case; for type 4 its tool is then replaced by
    // the automatic one on the same manager.
    explicit Fixture(int type = 3) : ToolFixture(3)
    {
        if (type == 4)
            tool = std::make_unique<AutoLineAnnotationTool>(manager.get(), ORVIK::MEASURE::SHAPE_AUTO_LINE);
    }
    LineQtAnnotation *addLine(int type, std::vector<QPointF> points)
    {
        return add<LineQtAnnotation>(type, points);
    }
};

} // namespace

class TestLineAnnotation : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests and before the first init(). The class names are stored as
    // strings, so they stay usable after the tools themselves are gone.
    void initTestCase()
    {
        ORVIK::GENERAL::AlgorithmLibrary::setFolder(TvTest::binDir());
        // The registry as the program builds it, before any test clears it.
        for (const auto &entry : AnnotationToolManager::instance().tools())
            m_toolClasses[entry.first] = QString::fromLatin1(entry.second->metaObject()->className());
    }

    void init()
    {
        AnnotationTest::resetToolTestState();
    }

    void action_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("line") << 3;
        QTest::newRow("auto line") << 4;
    }
    // Both line types share the same name and action texts. Asking twice must return the same
    // QAction object, not a new one.
    void action()
    {
        QFETCH(int, type);
        Fixture f(type);
        QCOMPARE(f.tool->name(), QStringLiteral("linementannotation"));
        QAction *action = f.tool->getToolAction();
        QCOMPARE(action, f.tool->getToolAction());
        QCOMPARE(action->text(), QStringLiteral("LineAnnotation"));
        QCOMPARE(action->toolTip(), QStringLiteral("Line"));
        QCOMPARE(action->objectName(), QStringLiteral("linementannotation"));
    }

    void registryHoldsTheTools_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("className");
        QTest::newRow("3") << 3 << "LineAnnotationTool";
        QTest::newRow("4") << 4 << "AutoLineAnnotationTool";
        QTest::newRow("11") << 11 << "AngleAnnotationTool";
        QTest::newRow("14") << 14 << "FlagAnnotationTool";
        QTest::newRow("15") << 15 << "PictureAnnotationTool";
        QTest::newRow("18") << 18 << "BrokenLineAnnotationTool";
        QTest::newRow("19") << 19 << "PenAnnotationTool";
        QTest::newRow("20") << 20 << "PenAnnotationTool";
    }
    // Looks in the saved copy and not in the live registry. A type without a tool yields an empty
    // string there and fails the comparison.
    void registryHoldsTheTools()
    {
        QFETCH(int, type);
        QFETCH(QString, className);
        QCOMPARE(m_toolClasses.value(type), className);
    }

    // Type 4 must produce the automatic line item when added through the manager, not the plain
    // line.
    void registeredForBothTypes()
    {
        QVERIFY(AnnotationItemFactory::instance().isRegistered(3));
        QVERIFY(AnnotationItemFactory::instance().isRegistered(4));
        Fixture f;
        auto annotation = std::make_shared<Annotation>();
        annotation->setType(4);
        annotation->setCoordinates({QPointF(1, 1), QPointF(5, 5)});
        QVERIFY(qobject_cast<AutoLineQtAnnotation *>(f.manager->addAnnotation(annotation)));
    }

    // Follows a line from press to commit. During the drawing one label and one line act as aids,
    // and the second press must remove both.
    void hundredPixelLine()
    {
        Fixture f;
        f.press({100, 100});
        QVERIFY(f.tool->isDrawing());
        f.move({200, 100});
        const auto labels = f.aids<QGraphicsTextItemWithBackground>();
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels[0]->toPlainText(), QStringLiteral("Length:100.00 pixels"));
        // The label is offset by 20 pixels right and down from the cursor at (200, 100).
        QCOMPARE(labels[0]->pos(), QPointF(220, 120));
        QCOMPARE(f.aids<QGraphicsLineItem>().size(), 1);
        QCOMPARE(f.aids<QGraphicsLineItem>()[0]->line(), QLineF(100, 100, 200, 100));

        f.press({200, 100});
        QVERIFY(!f.tool->isDrawing());
        QCOMPARE(f.manager->getItems().size(), 1);
        auto *item = qobject_cast<LineQtAnnotation *>(f.manager->getItems()[0]);
        QVERIFY(item);
        // The committed item writes blanks around the colon, unlike the live label above.
        QCOMPARE(item->composeLabel(), QStringLiteral("Length : 100.00 pixels"));
        QVERIFY(f.aids<QGraphicsTextItemWithBackground>().isEmpty());
        QVERIFY(f.aids<QGraphicsLineItem>().isEmpty());
    }

    void calibratedLengthInMicrometres()
    {
        // 100 x 75 pixels at 0.1 um per pixel: 12.5 um.
        SettingsManager::instance()->length_unit = 3;
        SettingsManager::instance()->scale = 0.1f;
        Fixture f;
        f.press({10, 10});
        f.move({110, 85});
        QCOMPARE(f.aids<QGraphicsTextItemWithBackground>()[0]->toPlainText(),
                 QString::fromUtf8("Length:12.50 \u00b5m"));
        f.press({110, 85});
        // value(0) gives null for an empty list, so a missing item fails the check below instead
        // of reading out of range.
        auto *item = qobject_cast<LineQtAnnotation *>(f.manager->getItems().value(0));
        QVERIFY(item);
        QCOMPARE(item->composeLabel(), QString::fromUtf8("Length : 12.50 \u00b5m"));
    }

    // A zero-length line cannot be committed by pressing twice on one spot: the drawing stays open
    // with its single point until it is cancelled.
    void secondPressOnTheFirstPointIsIgnored()
    {
        Fixture f;
        f.press({100, 100});
        f.press({100, 100});
        QVERIFY(f.tool->isDrawing());
        QCOMPARE(f.manager->generatingAnnotation()->getAnnotation()->pointCount(), 1);
        f.tool->cancelAnnotation();
        QVERIFY(!f.manager->generatingAnnotation());
        QVERIFY(f.manager->getItems().isEmpty());
        QVERIFY(f.aids<QGraphicsLineItem>().isEmpty());
    }

    // Sends the order Qt uses for a real double click: press, release, double click, release. The
    // first press starts a line, so the double click on the same spot has to discard it.
    void doubleClickOnEmptySpaceCreatesNothing()
    {
        Fixture f;
        AnnotationTest::sendToTool(*f.tool, QEvent::MouseButtonPress, {300, 300});
        AnnotationTest::sendToTool(*f.tool, QEvent::MouseButtonRelease, {300, 300}, Qt::NoButton);
        AnnotationTest::sendToTool(*f.tool, QEvent::MouseButtonDblClick, {300, 300});
        AnnotationTest::sendToTool(*f.tool, QEvent::MouseButtonRelease, {300, 300}, Qt::NoButton);
        QVERIFY(!f.tool->isDrawing());
        QVERIFY(!f.manager->generatingAnnotation());
        QVERIFY(f.manager->getItems().isEmpty());
    }

    // Finishing away from the first point uses that position as the line's end. Finishing on the
    // first point discards the line, so the count stays at 1 from the first half.
    void finishKeepsANewPoint()
    {
        Fixture f;
        f.press({100, 100});
        f.tool->finishAnnotation(QPoint(150, 100));
        QCOMPARE(f.manager->getItems().size(), 1);
        f.press({300, 300});
        f.tool->finishAnnotation(QPoint(300, 300));
        QCOMPARE(f.manager->getItems().size(), 1);
        QVERIFY(!f.manager->generatingAnnotation());
    }

    // Within about 5 pixels of an end the hand cursor and that end's index are expected. Elsewhere
    // on the line the cursor shows a move, with index -1 for no handle.
    void hoverCursor_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<int>("hoverIndex");
        QTest::newRow("first end") << QPointF(103, 102) << int(Qt::PointingHandCursor) << 0;
        QTest::newRow("second end") << QPointF(295, 100) << int(Qt::PointingHandCursor) << 1;
        QTest::newRow("middle") << QPointF(200, 103) << int(Qt::SizeAllCursor) << -1;
    }
    void hoverCursor()
    {
        QFETCH(QPointF, at);
        QFETCH(int, cursor);
        QFETCH(int, hoverIndex);
        Fixture f;
        LineQtAnnotation *item = f.addLine(3, {{100, 100}, {300, 100}});
        QVERIFY(item);
        QCOMPARE(int(f.hoverAt(item, at)), cursor);
        QCOMPARE(item->hoverIndexes().first, hoverIndex);
        QCOMPARE(item->isHandleHovered(), hoverIndex >= 0);
    }

    // The line runs from x = 100 to 300. A distance of 10 pixels still picks it, while 30 does
    // not, whether sideways or beyond the end.
    void hitNearTheLineOnly_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<bool>("hit");
        QTest::newRow("on it") << QPoint(200, 100) << true;
        QTest::newRow("near it") << QPoint(200, 110) << true;
        QTest::newRow("off it") << QPoint(200, 130) << false;
        QTest::newRow("past the end") << QPoint(330, 100) << false;
    }
    void hitNearTheLineOnly()
    {
        QFETCH(QPoint, at);
        QFETCH(bool, hit);
        Fixture f;
        LineQtAnnotation *item = f.addLine(3, {{100, 100}, {300, 100}});
        QCOMPARE(f.tool->pickAnnotation(at) == item, hit);
    }

    // Horizontally the bounds start at 100 - 14.5 = 85.5 and span 200 + 29 = 229. Vertically the
    // ticks add 10 on each side, giving 100 - 10 - 14.5 = 75.5 and a height of 20 + 29 = 49.
    void boundsHoldTheTicks()
    {
        Fixture f;
        LineQtAnnotation *item = f.addLine(3, {{100, 100}, {300, 100}});
        // Ticks of 10 each side, grown by sensitivity 10 + outline 4.5.
        QCOMPARE(item->mapRectToScene(item->boundingRect()), QRectF(85.5, 75.5, 229, 49));
    }

    // A line needs exactly two points. With one or three the item is still created, but it must
    // have empty bounds, draw no lines and miss even on its first stored point.
    void wrongPointCount_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("points");
        QTest::newRow("line, one") << 3 << 1;
        QTest::newRow("line, three") << 3 << 3;
        QTest::newRow("auto line, one") << 4 << 1;
    }
    void wrongPointCount()
    {
        QFETCH(int, type);
        QFETCH(int, points);
        Fixture f;
        std::vector<QPointF> coordinates;
        for (int i = 0; i < points; ++i)
            coordinates.emplace_back(100 + 50 * i, 100);
        LineQtAnnotation *item = f.addLine(type, coordinates);
        QVERIFY(item);
        QVERIFY(item->boundingRect().isEmpty());
        QVERIFY(!item->contains(item->mapFromScene(QPointF(100, 100))));
        AnnotationTest::RecordingDevice device;
        AnnotationTest::paintItem(item, &device);
        QVERIFY(device.engine.lines.isEmpty());
    }

    // Painting uses item coordinates with the first point at the origin. Three lines are expected,
    // the measured one first and then the end ticks, each tick 20 long. The plain line also draws
    // one square, which the automatic line must not.
    void paintsLineTicksAndSquare()
    {
        Fixture f;
        LineQtAnnotation *item = f.addLine(3, {{100, 100}, {300, 100}});
        AnnotationTest::RecordingDevice device;
        AnnotationTest::paintItem(item, &device);
        QCOMPARE(device.engine.lines.size(), 3);
        QCOMPARE(device.engine.lines[0], QLineF(0, 0, 200, 0));
        QCOMPARE(QLineF(device.engine.lines[1]).length(), 20.0);
        QCOMPARE(device.engine.rects.size(), 1);
        // The label sits at the middle of the line: half of (200, 0) here, and half of (200, 40)
        // for the automatic line below.
        QCOMPARE(item->labelPos(), QPointF(100, 0));

        AutoLineQtAnnotation *autoItem = qobject_cast<AutoLineQtAnnotation *>(f.addLine(4, {{100, 200}, {300, 240}}));
        QVERIFY(autoItem);
        // A second device keeps the first item's recorded lines and square out of these counts.
        AnnotationTest::RecordingDevice autoDevice;
        AnnotationTest::paintItem(autoItem, &autoDevice);
        QCOMPARE(autoDevice.engine.lines.size(), 3);
        QVERIFY(autoDevice.engine.rects.isEmpty());
        QCOMPARE(autoItem->labelPos(), QPointF(100, 20));
    }

private:
    // Maps annotation type to tool class name. It is filled once in initTestCase() and only read
    // afterwards.
    QMap<int, QString> m_toolClasses;
};

TV_TEST_MAIN(TestLineAnnotation)
#include "tst_lineannotation.moc"
