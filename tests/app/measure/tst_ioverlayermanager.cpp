/*
 * Checks the signals that IOverlayerManager declares and the arithmetic that maps points and
 * lengths between image and view. Most slots feed table rows straight to the free mapping
 * functions, so zoom and offset are explicit in each row. The last slot sends the same numbers
 * through a TestOverlayManager, which shows that the manager gives the same results from the zoom
 * and offset it was built with. Throughout, fractions are cut toward zero.
 */
#include "testkit.h"

#include "testoverlaymanager.h"

#include <QMetaMethod>

#include <limits>

using namespace ORVIK::INTERFACES;
using ORVIK::MEASURE::SHAPE_TYPE;

class TstIOverlayerManager : public QObject
{
    Q_OBJECT

private slots:
    void queuedShapeSelectedCarriesItsType();
    void signalsInOrder();
    void imageToView_data();
    void imageToView();
    void viewToImage_data();
    void viewToImage();
    void lengths_data();
    void lengths();
    void unusableZoomCountsAsOne_data();
    void unusableZoomCountsAsOne();
    void managerMapsThroughTheRule();
};

void TstIOverlayerManager::queuedShapeSelectedCarriesItsType()
{
    TestOverlayManager manager;
    QObject receiver;
    QList<int> received;
    // The queued connection copies the argument into an event, which works only if Qt's meta-type
    // system can handle SHAPE_TYPE. Without that the call would be dropped and the list would stay
    // empty.
    connect(
        &manager, &IOverlayerManager::ShapeSelected, &receiver,
        [&received](SHAPE_TYPE type) { received.append(type); }, Qt::QueuedConnection);
    emit manager.ShapeSelected(static_cast<SHAPE_TYPE>(17));
    // Emitting must not call the lambda directly; an entry here would mean the connection was not
    // queued.
    QVERIFY(received.isEmpty());
    // No event loop runs in this test, so the posted call has to be delivered by hand.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(received, QList<int>{17});
}

void TstIOverlayerManager::signalsInOrder()
{
    const QMetaObject &meta = IOverlayerManager::staticMetaObject;
    QStringList signatures;
    // Starting at methodOffset leaves out what QObject itself declares, such as destroyed. The
    // full list is compared in order, so adding, renaming or moving a signal breaks this test.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        if (meta.method(i).methodType() == QMetaMethod::Signal)
            signatures << QString::fromLatin1(meta.method(i).methodSignature());
    QCOMPARE(signatures, (QStringList{QStringLiteral("ShapeCreated()"),
                                      QStringLiteral("ShapeSelected(ORVIK::MEASURE::SHAPE_TYPE)"),
                                      QStringLiteral("NotifyLayerChange()"), QStringLiteral("Update()"),
                                      QStringLiteral("ShowTextEditWindow(QPoint,QString)"),
                                      QStringLiteral("ShowCalibrationDialog(int,int)")}));
}

void TstIOverlayerManager::imageToView_data()
{
    QTest::addColumn<QPoint>("image");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<QPoint>("view");

    // 3 * 2 + 10 = 16 and 4 * 2 + 20 = 28.
    QTest::newRow("zoom 2 then offset") << QPoint(3, 4) << 2.0 << QPoint(10, 20) << QPoint(16, 28);
    // The product is truncated before the offset is added: 2.5 -> 2, not 2.5 + 0.7.
    QTest::newRow("truncated before offset") << QPoint(5, 1) << 0.5 << QPoint(1, 1) << QPoint(3, 1);
    // -1.5 becomes -1 and -2.5 becomes -2, where rounding down would give -2 and -3.
    QTest::newRow("toward zero, not down") << QPoint(-3, -5) << 0.5 << QPoint(0, 0) << QPoint(-1, -2);
    QTest::newRow("fractional zoom") << QPoint(10, 10) << 0.333 << QPoint(0, 0) << QPoint(3, 3);
    // Four times either limit does not fit an int, and converting such a double is undefined in
    // C++, so the result must be clamped to the nearest limit.
    QTest::newRow("saturates") << QPoint(std::numeric_limits<int>::max(), std::numeric_limits<int>::min()) << 4.0
                               << QPoint(0, 0)
                               << QPoint(std::numeric_limits<int>::max(), std::numeric_limits<int>::min());
}

void TstIOverlayerManager::imageToView()
{
    QFETCH(QPoint, image);
    QFETCH(double, zoom);
    QFETCH(QPoint, offset);
    QFETCH(QPoint, view);
    QCOMPARE(mapImageToView(image, zoom, offset), view);
}

void TstIOverlayerManager::viewToImage_data()
{
    QTest::addColumn<QPoint>("view");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<QPoint>("image");

    // The inverse of the first imageToView row: (16 - 10) / 2 = 3 and (28 - 20) / 2 = 4.
    QTest::newRow("offset off, then divided") << QPoint(16, 28) << 2.0 << QPoint(10, 20) << QPoint(3, 4);
    QTest::newRow("toward zero, not down") << QPoint(-3, 5) << 2.0 << QPoint(0, 0) << QPoint(-1, 2);
    // (7 - 10) / 2 = -1.5 is cut to -1, so view points left of the offset map to negative image
    // coordinates.
    QTest::newRow("left of the offset") << QPoint(7, 20) << 2.0 << QPoint(10, 20) << QPoint(-1, 0);
}

void TstIOverlayerManager::viewToImage()
{
    QFETCH(QPoint, view);
    QFETCH(double, zoom);
    QFETCH(QPoint, offset);
    QFETCH(QPoint, image);
    QCOMPARE(mapViewToImage(view, zoom, offset), image);
}

void TstIOverlayerManager::lengths_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("view");
    QTest::addColumn<int>("image");

    // The hit tolerance of five view pixels at zoom 2 and 0.5.
    QTest::newRow("zoom 2") << 5 << 2.0 << 10 << 2;
    // To the view, 5 * 0.5 = 2.5 is cut to 2; to the image, 5 / 0.5 = 10.
    QTest::newRow("zoom 0.5") << 5 << 0.5 << 2 << 10;
    // The sign survives and the cut is still toward zero: -5 / 2 = -2.5 gives -2.
    QTest::newRow("negative") << -5 << 2.0 << -10 << -2;
}

void TstIOverlayerManager::lengths()
{
    QFETCH(int, length);
    QFETCH(double, zoom);
    QFETCH(int, view);
    QFETCH(int, image);
    QCOMPARE(mapImageToViewLength(length, zoom), view);
    QCOMPARE(mapViewToImageLength(length, zoom), image);
}

void TstIOverlayerManager::unusableZoomCountsAsOne_data()
{
    QTest::addColumn<double>("zoom");
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative") << -2.0;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
    // NaN makes every ordered comparison false, so a bare test for zoom <= 0 would let it through.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
}

void TstIOverlayerManager::unusableZoomCountsAsOne()
{
    QFETCH(double, zoom);
    QCOMPARE(mapViewToImageLength(7, zoom), 7);
    QCOMPARE(mapImageToViewLength(7, zoom), 7);
    // With the zoom taken as 1 only the offset is left: 9 - 1 = 8 and 9 - 2 = 7. The next check
    // goes back the same way.
    QCOMPARE(mapViewToImage(QPoint(9, 9), zoom, QPoint(1, 2)), QPoint(8, 7));
    QCOMPARE(mapImageToView(QPoint(8, 7), zoom, QPoint(1, 2)), QPoint(9, 9));
}

void TstIOverlayerManager::managerMapsThroughTheRule()
{
    const TestOverlayManager manager(2.0, QPoint(10, 20));
    QCOMPARE(manager.ImageToView(QPoint(3, 4), true), QPoint(16, 28));
    // With false as the second argument the point comes back unchanged, despite zoom 2 and a
    // nonzero offset.
    QCOMPARE(manager.ImageToView(QPoint(3, 4), false), QPoint(3, 4));
    QCOMPARE(manager.ImageToViewLength(3, false), 3);
    // The way back is exact here because zoom 2 gives whole products; a zoom that leaves fractions
    // could lose a pixel.
    QCOMPARE(manager.ViewToImage(manager.ImageToView(QPoint(3, 4), true)), QPoint(3, 4));
}

TV_TEST_MAIN(TstIOverlayerManager)
#include "tst_ioverlayermanager.moc"
