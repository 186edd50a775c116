/*
 * Checks how ThumbnailLoader paints a picture file into a 100x80 thumbnail and how it hands
 * finished items over by signal. Test files are written to the working directory under names that
 * differ between tests, then painted and sampled at a few chosen pixels: corner for the frame,
 * margin for the grey ground, centre for the picture. TIFF files come from the program's own
 * writer, because their source value decides which badge is drawn. The last test covers the
 * shortening of item labels.
 */
#include "testkit.h"

#include "pictureitem.h"
#include "thumbnailloader.h"
#include "tifffile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtConcurrent>

namespace {

const QRgb kGrey = qRgb(200, 200, 200);
const QRgb kBlack = qRgb(0, 0, 0);
const QColor kRed(250, 10, 10);

// Compares channel by channel with an inclusive limit, since scaling and lossy formats shift
// colours slightly. Alpha is ignored.
bool near(QRgb a, QRgb b, int tolerance = 12)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
           && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

QString writeTiff(const QString &path, int source, const QColor &colour, QSize size = {100, 80})
{
    QImage image(size, QImage::Format_RGB888);
    image.fill(colour);
    ORVIK::GENERAL::TiffFileWriter writer(path, source);
    // An empty string reports a failed write, so callers check the path before they use it.
    return writer.WriteImage(image) ? path : QString();
}

} // namespace

class TestThumbnailLoader : public QObject
{
    Q_OBJECT

private slots:
    void geometry_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("target");
        QTest::newRow("1000x800 png") << "png" << QSize(1000, 800) << QRect(0, 0, 100, 80);
        // The smaller scale wins: 100/2000 = 0.05 against 80/500 = 0.16 gives 100x25. Centred, the
        // top is (80 - 25) / 2 = 27.5, cut to 27.
        QTest::newRow("2000x500 png") << "png" << QSize(2000, 500) << QRect(0, 27, 100, 25);
        // Here the height limits: 80/1000 = 0.08 gives 40x80, and (100 - 40) / 2 puts the left
        // edge at 30.
        QTest::newRow("500x1000 png") << "png" << QSize(500, 1000) << QRect(30, 0, 40, 80);
        QTest::newRow("2000x500 jpg") << "jpg" << QSize(2000, 500) << QRect(0, 27, 100, 25);
        QTest::newRow("500x1000 tif") << "tif" << QSize(500, 1000) << QRect(30, 0, 40, 80);
    }
    void geometry()
    {
        QFETCH(QString, suffix);
        QFETCH(QSize, size);
        QFETCH(QRect, target);
        QCOMPARE(ThumbnailLoader::targetRect(size.width(), size.height()), target);

        const QString path = QDir::current().absoluteFilePath(
            QString("g%1x%2.%3").arg(size.width()).arg(size.height()).arg(suffix));
        if (suffix == "tif") {
            QVERIFY(!writeTiff(path, 0, kRed, size).isEmpty());
        } else {
            QImage image(size, QImage::Format_RGB32);
            image.fill(kRed);
            QVERIFY(image.save(path));
        }
        QImage thumb;
        QVERIFY(ThumbnailLoader::paintThumbnail(path, &thumb));
        QCOMPARE(thumb.size(), QSize(100, 80));
        // The outermost pixels belong to the black frame, even where the picture fills the whole
        // thumbnail.
        QCOMPARE(thumb.pixel(0, 0), kBlack);
        QCOMPARE(thumb.pixel(99, 79), kBlack);
        QVERIFY(near(thumb.pixel(target.center()), kRed.rgb(), 30));
        // Inside the frame but outside the image the grey stays.
        const QPoint outside = target.top() > 1 ? QPoint(50, target.top() - 2)
                               : target.left() > 1 ? QPoint(target.left() - 2, 40)
                                                   : QPoint(-1, -1);
        // A point of (-1, -1) means that the picture leaves no margin, as with 1000x800. Otherwise
        // the sample lies two pixels outside it: a top of 27 gives y = 25, a left of 30 gives x =
        // 28.
        if (outside.x() >= 0)
            QCOMPARE(thumb.pixel(outside), kGrey);
    }

    void damaged_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("framed");
        // A broken JPEG still counts as read and gets its frame around plain grey, while a broken
        // TIFF returns false and stays unframed. A true result therefore does not prove that the
        // picture could be decoded.
        QTest::newRow("jpeg") << "bad.jpg" << true << true;
        QTest::newRow("tiff") << "bad.tif" << false << false;
        QTest::newRow("upper-case tiff") << "BAD.TIFF" << false << false;
    }
    void damaged()
    {
        QFETCH(QString, name);
        QFETCH(bool, read);
        QFETCH(bool, framed);
        const QString path = QDir::current().absoluteFilePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The lengths are passed explicitly because the TIFF bytes contain zeros, at which a
        // length taken from the string would end.
        file.write(name.endsWith("jpg") ? QByteArray("\xff\xd8\xff\xe0 broken", 12)
                                        : QByteArray("II*\0\x08\0\0\0garbage", 15));
        // Writes out the buffered bytes before the loader opens the file by its path.
        file.close();
        QImage thumb;
        QCOMPARE(ThumbnailLoader::paintThumbnail(path, &thumb), read);
        QCOMPARE(thumb.pixel(50, 40), kGrey);
        QCOMPARE(thumb.pixel(0, 0), framed ? kBlack : kGrey);
    }

    void tiffName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("tiff");
        QTest::newRow("A.TIFF") << "A.TIFF" << true;
        QTest::newRow("a.tif") << "a.tif" << true;
        QTest::newRow("a.Tif") << "a.Tif" << true;
        QTest::newRow("a.jpg") << "a.jpg" << false;
        // Only the suffix decides, in any letter case; "tif" as the base name does not count.
        QTest::newRow("tif.png") << "tif.png" << false;
    }
    void tiffName()
    {
        QFETCH(QString, name);
        QFETCH(bool, tiff);
        QCOMPARE(ThumbnailLoader::isTiffName(name), tiff);
    }

    void badge_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("badge");
        QTest::newRow("z-stack") << 2 << ":/resource/zstackImageIcon.png";
        QTest::newRow("timed") << 1 << ":/resource/timeImageIcon.png";
        QTest::newRow("other") << 0 << "";
    }
    void badge()
    {
        QFETCH(int, source);
        QFETCH(QString, badge);
        const QString path =
            writeTiff(QDir::current().absoluteFilePath(QString("src%1.tif").arg(source)), source,
                      Qt::green);
        QVERIFY(!path.isEmpty());
        QProcess dump;
        dump.start("tiffdump", {path});
        // start() returns at once, so the output is complete only after this wait, which also
        // fails if tiffdump cannot be started.
        QVERIFY(dump.waitForFinished(10000));
        // The tag is expected for source 2 and must be absent for the other two.
        QCOMPARE(dump.readAllStandardOutput().contains("65011 (0xfdf3) SHORT (3) 1<2>"),
                 source == 2);

        QImage thumb;
        QVERIFY(ThumbnailLoader::paintThumbnail(path, &thumb));
        // The badge picture is loaded from a resource path below, so the resources are made
        // available first.
        ThumbnailLoader::ensureResources();
        const QPoint inBadge(5, 10);
        // The 20x20 badge starts at (75, 55), which leaves five pixels to the right and bottom
        // edges. The sampled pixel is (80, 65).
        const QRgb shown = thumb.pixel(QPoint(75, 55) + inBadge);
        if (badge.isEmpty()) {
            QVERIFY(near(shown, qRgb(0, 255, 0)));
            return;
        }
        const QImage art(badge);
        QCOMPARE(art.size(), QSize(20, 20));
        // The sampled pixel must be opaque, or the green below would mix into it and the colours
        // could not be compared.
        QCOMPARE(qAlpha(art.pixel(inBadge)), 255);
        QVERIFY(near(shown, art.pixel(inBadge), 2));
        // Shows that the badge differs from the bare picture here, without which the check above
        // would prove nothing.
        QVERIFY(!near(shown, qRgb(0, 255, 0)));
    }

    // Every job has its own reader: TIFFs read on several pool threads at once.
    void tiffsOnSeveralThreads()
    {
        QStringList paths;
        // The remainder cycles through sources 0, 1 and 2, so TIFFs with and without a badge are
        // read side by side.
        for (int i = 0; i < 24; ++i)
            paths << writeTiff(QDir::current().absoluteFilePath(QString("mt%1.tif").arg(i)),
                               i % 3, QColor(0, 0, 250), QSize(640, 480));
        QVERIFY(!paths.contains(QString()));
        // Returns a plain bool from the pool threads; the test macro runs on the test thread once
        // all results are in.
        std::function<bool(const QString &)> paint = [](const QString &path) {
            QImage thumb;
            return ThumbnailLoader::paintThumbnail(path, &thumb)
                   && near(thumb.pixel(40, 30), qRgb(0, 0, 250));
        };
        const QList<bool> results = QtConcurrent::blockingMapped(paths, paint);
        QCOMPARE(results.count(true), paths.size());
    }

    void insertThumbnail()
    {
        ThumbnailLoader loader;
        QImage image(50, 40, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QString path = QDir::current().absoluteFilePath("item.png");
        QVERIFY(image.save(path));
        QList<ORVIK::UI::PictureItem *> placed;
        QList<QImage> images;
        // Both signals are delivered directly, so the lists are filled when insertThumbnail()
        // returns. A failed comparison leaves only the lambda, before the item is recorded.
        connect(&loader, &ThumbnailLoader::requiresItemRefresh, this,
                [&](int index, ORVIK::UI::PictureItem *item) {
                    QCOMPARE(index, 3);
                    placed << item;
                });
        connect(&loader, &ThumbnailLoader::updateItemImage, this,
                [&](ORVIK::UI::PictureItem *, const QImage &img) { images << img; });
        QVERIFY(loader.insertThumbnail({3, QFileInfo(path)}, 9));
        QCOMPARE(placed.size(), 1);
        QCOMPARE(images.size(), 1);
        QCOMPARE(placed.first()->fileName(), QString("item.png"));
        QCOMPARE(placed.first()->toolTip(), path);
        QCOMPARE(placed.first()->generation(), quint64(9));
        QVERIFY(placed.first()->flags() & QGraphicsItem::ItemIsSelectable);
        // A folder gives nothing; the unreleased item goes with the loader.
        QVERIFY(!loader.insertThumbnail({4, QFileInfo(QDir::currentPath())}));
        QCOMPARE(placed.size(), 1);
    }

    void label_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::newRow("12 characters") << "abcdefgh.jpg" << "abcdefgh.jpg";
        // Names longer than 12 characters keep their first 12 and gain three dots, so the label
        // can be longer than the name it shortens.
        QTest::newRow("13 characters") << "abcdefghi.jpg" << "abcdefghi.jp...";
        QTest::newRow("short") << "a.png" << "a.png";
    }
    void label()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QCOMPARE(ORVIK::UI::PictureItem::labelText(name), label);
    }
};

TV_TEST_MAIN(TestThumbnailLoader)
#include "tst_thumbnailloader.moc"
