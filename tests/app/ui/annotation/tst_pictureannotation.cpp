/*
 * Checks the tool that puts a picture into a frame between two pressed corners, and the item that
 * paints it. The second press creates the item and opens a file dialog, so a scripted answer has
 * to be waiting by then; a double click on the item asks again. Painting is checked by rendering
 * the scene onto white and reading pixels, or by a device that records drawing calls. Some tests
 * change the shared picture settings, which are reset before each test.
 */
#include "annotationtestsupport.h"

#include "annotation.h"
#include "annotationhosthooks.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "pictureannotation.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"
#include "testkit.h"

#include <QAction>
#include <QDataStream>
#include <QFile>
#include <QGraphicsRectItem>
#include <QGraphicsSceneHoverEvent>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using ORVIK::GLOBAL::SettingsManager;

namespace {

struct Fixture : AnnotationTest::ToolFixture<PictureAnnotationTool>
{
    Fixture() : ToolFixture(15) {}
    // Qt delivers a press before the double click event, so both are sent. The qualified call
    // reaches the base version instead of calling itself.
    void doubleClick(QPoint pos)
    {
        press(pos);
        ToolFixture::doubleClick(pos);
    }
    // Drawn with the tool (loaded pictures get no item), the dialog cancelled.
    PictureQtAnnotation *add(QPoint a, QPoint b, const QImage &image = QImage())
    {
        // Has to exist until the second press below, which opens the dialog.
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerCancel();
        press(a);
        press(b);
        // value(0) gives null for an empty list, and the cast passes that on. It is the first item
        // of the manager, so this helper fits the first picture of a fixture, not later ones.
        auto *item = qobject_cast<PictureQtAnnotation *>(manager->getItems().value(0));
        if (item)
            item->setImage(image);
        return item;
    }
    // The scene on white, one to one.
    QImage grab()
    {
        QImage image(640, 480, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // Equal source and target rectangles make pixel (x, y) the scene point (x, y).
        scene.render(&painter, QRectF(0, 0, 640, 480), QRectF(0, 0, 640, 480));
        return image;
    }
};

// RGB32 has no alpha channel, so any transparency seen in a test comes from the settings and not
// from the picture.
QImage solid(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

} // namespace

class TestPictureAnnotation : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // opacityZeroShowsNothing leaves the shared opacity at 0, so each test needs this fresh
        // start.
        AnnotationTest::resetToolTestState();
    }

    void action()
    {
        Fixture f;
        QCOMPARE(f.tool->name(), QStringLiteral("rectanglementannotation"));
        QAction *action = f.tool->getToolAction();
        QCOMPARE(action->text(), QStringLiteral("BrokenLineAnnotation"));
        QCOMPARE(action->toolTip(), QStringLiteral("BrokenLine"));
        QVERIFY(AnnotationItemFactory::instance().isRegistered(15));
    }

    void cancelledDialogLeavesADarkenedFrame()
    {
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerCancel();
        Fixture f;
        f.press({100, 100});
        f.move({300, 200});
        // While the frame is being drawn, the preview consists of two scene items.
        QCOMPARE(f.scene.items().size(), 2);
        f.press({300, 200});
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown()[0].title, QStringLiteral("Open Image File"));
        QCOMPARE(dialogs.shown()[0].filter, QStringLiteral("Images (*.png *.bmp *.jpg *.tiff *.tif *.ico)"));
        QCOMPARE(dialogs.shown()[0].directory, SettingsManager::instance()->dialogFolder());
        QVERIFY(!f.tool->isDrawing());
        auto *item = qobject_cast<PictureQtAnnotation *>(f.manager->getItems().value(0));
        QVERIFY(item);
        // Cancelling keeps the item but leaves it without a picture.
        QVERIFY(item->image().isNull());
        QCOMPARE(item->zValue(), 15.0);
        // Deselected so that the pixels read below do not depend on how a selected item is
        // painted.
        item->setSelected(false);
        const QImage shot = f.grab();
        // The frame spans (100, 100) to (300, 200). Its centre turns the white background grey,
        // while (50, 50) outside stays white.
        QCOMPARE(QColor(shot.pixel(200, 150)), QColor(180, 180, 180));
        QCOMPARE(QColor(shot.pixel(50, 50)), QColor(Qt::white));

        // A double click on it asks again; the chosen file becomes its image.
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("red.png"));
        QVERIFY(solid(20, 10, Qt::red).save(png));
        dialogs.answerFile(png);
        f.doubleClick({200, 150});
        QCOMPARE(dialogs.shown().size(), 2);
        // 20 x 10 is the size of the saved file, not of the 200 x 100 frame, so the picture is
        // stored unscaled.
        QCOMPARE(item->image().size(), QSize(20, 10));
        // The press that comes with the double click must not start a second picture.
        QCOMPARE(f.manager->getItems().size(), 1);
        TV_VERIFY_DIALOGS(dialogs);
    }

    void badFilesGiveANullImage()
    {
        QTemporaryDir dir;
        const QString garbage = dir.filePath(QStringLiteral("garbage.png"));
        QFile file(garbage);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not an image at all");
        // Closed before reading, so that the buffered bytes are in the file.
        file.close();
        // A BMP header claiming 20000 x 20000 pixels and nothing after it.
        const QString huge = dir.filePath(QStringLiteral("huge.bmp"));
        QFile bmp(huge);
        QVERIFY(bmp.open(QIODevice::WriteOnly));
        QDataStream out(&bmp);
        // BMP stores numbers with the low byte first, while QDataStream writes the high byte first
        // by default.
        out.setByteOrder(QDataStream::LittleEndian);
        // Writes the two bytes alone; the stream operator would put a length in front of them.
        out.writeRawData("BM", 2);
        // At 24 bits per pixel, 20000 x 20000 pixels would take about 1.2 GB, yet the file ends
        // after this header. Reading it must give a null image.
        out << quint32(54) << quint32(0) << quint32(54) << quint32(40) << qint32(20000) << qint32(20000)
            << quint16(1) << quint16(24) << quint32(0) << quint32(0) << qint32(2835) << qint32(2835)
            << quint32(0) << quint32(0);
        bmp.close();
        QVERIFY(PictureAnnotationTool::readPicture(garbage).isNull());
        QVERIFY(PictureAnnotationTool::readPicture(huge).isNull());
        QVERIFY(PictureAnnotationTool::readPicture(dir.filePath(QStringLiteral("missing.png"))).isNull());
    }

    void cornersKeepClickOrder()
    {
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerCancel();
        Fixture f;
        // The first press is the bottom right corner, and the points must stay in the order
        // pressed instead of being sorted into top left and bottom right.
        f.press({300, 300});
        f.press({100, 100});
        auto *item = qobject_cast<PictureQtAnnotation *>(f.manager->getItems().value(0));
        QVERIFY(item);
        QCOMPARE(item->getAnnotation()->getCoordinates(), (std::vector<QPointF>{{300, 300}, {100, 100}}));
        QGraphicsSceneHoverEvent hover(QEvent::GraphicsSceneHoverMove);
        // Within two pixels of the first pressed corner, so the zone is 0, the index of that
        // point.
        hover.setScenePos(QPointF(299, 298));
        f.scene.sendEvent(item, &hover);
        QCOMPARE(item->handleZone(), 0);
        // Index -1 stands for the handle under the pointer, so the hover has to come first. Here
        // it moves point 0.
        item->setCoordinate(-1, QPointF(320, 310));
        QCOMPARE(item->getAnnotation()->point(0), QPointF(320, 310));
    }

    void keepAspectFillsTheWidthFromTheTopLeft()
    {
        annotationSettings().keepPictureAspect = true;
        Fixture f;
        // The frame is 100 wide and 300 high. Fitted to the width, the 200 x 100 picture becomes
        // 100 x 50 and covers y from 100 to 150, so y = 120 is red and y = 200 is still white.
        PictureQtAnnotation *item = f.add({100, 100}, {200, 400}, solid(200, 100, Qt::red));
        item->setSelected(false);
        const QImage shot = f.grab();
        QCOMPARE(QColor(shot.pixel(150, 120)), QColor(Qt::red));
        QCOMPARE(QColor(shot.pixel(150, 200)), QColor(Qt::white));
        // Nothing is called on the item between the two grabs, so the setting must take effect at
        // painting time. Stretched, the picture reaches down to y = 400 and covers y = 300.
        annotationSettings().keepPictureAspect = false;
        const QImage stretched = f.grab();
        QCOMPARE(QColor(stretched.pixel(150, 300)), QColor(Qt::red));
    }

    void opacityZeroShowsNothing_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::newRow("selected") << true;
        QTest::newRow("not selected") << false;
    }
    void opacityZeroShowsNothing()
    {
        QFETCH(bool, selected);
        annotationSettings().pictureOpacity = 0;
        Fixture f;
        PictureQtAnnotation *item = f.add({100, 100}, {200, 200}, solid(10, 10, Qt::red));
        item->setSelected(selected);
        const QImage shot = f.grab();
        // QImage comparison includes size and format, so this matches what grab() returns.
        // Comparing every pixel also catches a frame or selection marks that are still drawn.
        QImage white(640, 480, QImage::Format_ARGB32);
        white.fill(Qt::white);
        QCOMPARE(shot, white);
    }

    void hitAnywhereInside()
    {
        Fixture f;
        // No picture is set, so the hit depends on the frame alone: (200, 200) is its centre and
        // (350, 200) lies 50 beyond the right edge.
        PictureQtAnnotation *item = f.add({100, 100}, {300, 300});
        QCOMPARE(f.tool->pickAnnotation(QPoint(200, 200)), item);
        QVERIFY(!f.tool->pickAnnotation(QPoint(350, 200)));
    }

    void wrongPointCountPaintsNothing()
    {
        Fixture f;
        auto annotation = std::make_shared<Annotation>();
        annotation->setType(15);
        annotation->setCoordinates({QPointF(10, 10), QPointF(20, 20), QPointF(30, 30)});
        // Built directly, because the tool makes its frame from two corners and would not produce
        // three points.
        PictureQtAnnotation item(annotation, f.manager.get());
        QVERIFY(item.boundingRect().isEmpty());
        QVERIFY(!item.contains(QPointF(5, 5)));
        AnnotationTest::RecordingDevice device;
        AnnotationTest::paintItem(&item, &device);
        // No rectangles and no other calls together mean that the item drew nothing at all, which
        // a white image could not prove.
        QVERIFY(device.engine.rects.isEmpty());
        QCOMPARE(device.engine.otherCalls, 0);
    }
};

TV_TEST_MAIN(TestPictureAnnotation)
#include "tst_pictureannotation.moc"
