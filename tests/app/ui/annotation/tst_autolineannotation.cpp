/*
 * Draws lines with the AutoLineAnnotationTool over a synthetic bar image and checks where their
 * ends land. A fixture sends the mouse events and supplies the frame, and the tool gets the edge
 * positions from a library that AlgorithmLibrary looks up in a folder. By switching that folder
 * and an environment variable read by a stub library, the tests also cover failures, in which the
 * drawn ends must stay. Folder and variable belong to the whole process, so init() resets them
 * before each test.
 */
#include "annotationtestsupport.h"

#include "algorithmlibrary.h"
#include "annotation.h"
#include "annotationhosthooks.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "autolineannotation.h"
#include "kxdata.h"
#include "settingsmanager.h"
#include "testkit.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using ORVIK::GENERAL::AlgorithmLibrary;
using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::SettingsManager;

namespace {

// 200 x 100: 200 on 40 over x 60-139, y 35-65.
int barValue(int x, int y)
{
    // Both limits are inclusive, so the bar is 80 pixels wide. Its left border lies at x = 60 and
    // its right one at x = 140, the far side of pixel 139.
    return (x >= 60 && x <= 139 && y >= 35 && y <= 65) ? 200 : 40;
}

std::shared_ptr<KxData> barFrame(ORVIK::GENERAL::image_type type, const std::function<int(int, int)> &value)
{
    auto frame = std::make_shared<KxData>(200, 100, type);
    // The same loops serve one, three and four bytes a pixel. Colour channels get equal values, so
    // the grey level does not depend on the format, and the fourth byte of RGBA32 is set to 255 to
    // keep the pixels opaque.
    const int bpp = KxData::BytesPerPixel(type);
    unsigned char *data = frame->GetData();
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            for (int c = 0; c < bpp; ++c)
                data[(y * 200 + x) * bpp + c] = (type == ORVIK::GENERAL::IMAGE_RGBA32 && c == 3)
                                                    ? 255
                                                    : uchar(value(x, y));
    return frame;
}

// The library macros hold the path of a file, while setFolder wants the folder it lies in.
QString folderOf(const char *library)
{
    return QFileInfo(QString::fromUtf8(library)).absolutePath();
}

struct Fixture : AnnotationTest::ToolFixture<AutoLineAnnotationTool>
{
    Fixture() : ToolFixture(4) {}
    void showFrame(std::shared_ptr<KxData> frame)
    {
        // The lambda shares ownership of the frame, so it lives as long as the source does. Each
        // request gets its own copy as a raw pointer, and an empty pointer stands for a viewer
        // without a frame.
        manager->setFrameSource([frame]() { return frame ? new KxData(*frame) : nullptr; });
    }
    // Two clicks; the kept line's coordinates.
    std::vector<QPointF> draw(QPoint a, QPoint b)
    {
        press(a);
        move(b);
        press(b);
        return kept();
    }
};

} // namespace

class TestAutoLineAnnotation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AlgorithmLibrary::setFolder(TvTest::binDir()); }

    // A failed check returns from its test at once, before any clean-up at its end, so folder and
    // variable are reset here and not just where they were changed.
    void init()
    {
        AnnotationTest::resetToolTestState();
        AlgorithmLibrary::setFolder(TvTest::binDir());
        qunsetenv("TV_EDGESNAP_STUB");
    }
    void cleanupTestCase() { AlgorithmLibrary::setFolder(TvTest::binDir()); }

    void snapsOntoTheBarEnds_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("RGB24") << int(ORVIK::GENERAL::IMAGE_RGB24);
        QTest::newRow("RGBA32") << int(ORVIK::GENERAL::IMAGE_RGBA32);
        QTest::newRow("GRAY8") << int(ORVIK::GENERAL::IMAGE_GRAY8);
    }
    void snapsOntoTheBarEnds()
    {
        QFETCH(int, type);
        Fixture f;
        QVERIFY(f.tool->hasAlgorithm());
        f.showFrame(barFrame(ORVIK::GENERAL::image_type(type), barValue));
        // Both ends are drawn eight pixels outside the bar and should move inward to its borders,
        // within one pixel. The distance is taken in both directions, so a shift in y counts too.
        const std::vector<QPointF> ends = f.draw({52, 50}, {148, 50});
        QCOMPARE(int(ends.size()), 2);
        QVERIFY2(QLineF(ends[0], QPointF(60, 50)).length() <= 1, qPrintable(QString::number(ends[0].x())));
        QVERIFY2(QLineF(ends[1], QPointF(140, 50)).length() <= 1, qPrintable(QString::number(ends[1].x())));
        auto *item = qobject_cast<LineQtAnnotation *>(f.manager->getItems().last());
        QVERIFY(item);
        const double length = QLineF(ends[0], ends[1]).length();
        // Length and label must follow the snapped ends, about 80 pixels, and not the 96 pixels
        // that were drawn.
        QCOMPARE(item->getAnnotation()->length(), length);
        QCOMPARE(item->composeLabel(), QStringLiteral("Length : %1 pixels").arg(length, 0, 'f', 2));
    }

    // The edges cv2.Sobel finds on the same image, read back from a PNG.
    void edgesAgreeWithSobel()
    {
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
            QSKIP("python3 is not installed");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // PNG is lossless, so the script sees exactly the values of barValue.
        QImage png(200, 100, QImage::Format_Grayscale8);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                png.scanLine(y)[x] = uchar(barValue(x, y));
        const QString path = dir.filePath(QStringLiteral("bar.png"));
        QVERIFY(png.save(path));
        QProcess python;
        // The path travels as a separate argument, so it needs no quoting. The script takes row
        // 50, which crosses the bar, and prints the columns of the strongest rise and the
        // strongest fall.
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, cv2, numpy as np\n"
                                     "img = cv2.imread(sys.argv[1], cv2.IMREAD_GRAYSCALE)\n"
                                     "g = cv2.Sobel(img.astype(np.float64), cv2.CV_64F, 1, 0, ksize=3)[50]\n"
                                     "print(int(np.argmax(g)), int(np.argmin(g)))\n"),
                      path});
        QVERIFY(python.waitForFinished(30000));
        // Not ending within 30 seconds is a failure, but an error exit, such as a missing cv2,
        // skips the test because the reference is then unavailable.
        if (python.exitCode() != 0)
            QSKIP(qPrintable(QStringLiteral("cv2 unavailable: ") + QString::fromUtf8(python.readAllStandardError())));
        const QStringList edges = QString::fromUtf8(python.readAllStandardOutput()).split(' ');
        QCOMPARE(edges.size(), 2);
        // Sobel puts the rise on the last dark or first bright pixel.
        const double rise = edges[0].toDouble() + 0.5;
        const double fall = edges[1].toDouble() + 0.5;
        Fixture f;
        f.showFrame(barFrame(ORVIK::GENERAL::IMAGE_RGB24, barValue));
        const std::vector<QPointF> ends = f.draw({52, 50}, {148, 50});
        QCOMPARE(int(ends.size()), 2);
        QVERIFY2(std::abs(ends[0].x() - rise) <= 1, qPrintable(QStringLiteral("%1 vs %2").arg(ends[0].x()).arg(rise)));
        QVERIFY2(std::abs(ends[1].x() - fall) <= 1, qPrintable(QStringLiteral("%1 vs %2").arg(ends[1].x()).arg(fall)));
    }

    // The stub column is the value of TV_EDGESNAP_STUB, and the logged column is part of the
    // warning expected, empty where none is. The last two rows use the real library and are no
    // errors: there is no frame, or nothing in it to snap to.
    void drawnEndsStay_data()
    {
        QTest::addColumn<QString>("folder"); // empty: a fresh empty folder
        QTest::addColumn<QString>("stub");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<bool>("frame");
        QTest::newRow("missing library") << QString() << QString() << "algorithm library not found" << true;
        QTest::newRow("without the export") << folderOf(TV_ALG_NOENTRY_LIBRARY) << QString()
                                            << "load address fail" << true;
        QTest::newRow("export answering 1") << folderOf(TV_EDGESNAP_STUB_LIBRARY) << "export refuses"
                                            << "get dll address fail" << true;
        QTest::newRow("export refusing") << folderOf(TV_ALG_REFUSING_LIBRARY) << QString()
                                         << "get dll address fail" << true;
        QTest::newRow("processor answering 0") << folderOf(TV_EDGESNAP_STUB_LIBRARY) << "zero"
                                               << "call OrvikAlogrithmLiteProcess failed" << true;
        QTest::newRow("ends outside the frame") << folderOf(TV_EDGESNAP_STUB_LIBRARY) << "outside"
                                                << "call OrvikAlogrithmLiteProcess failed" << true;
        QTest::newRow("one end back") << folderOf(TV_EDGESNAP_STUB_LIBRARY) << "one point"
                                      << "call OrvikAlogrithmLiteProcess failed" << true;
        QTest::newRow("no frame") << TvTest::binDir() << QString() << QString() << false;
        QTest::newRow("flat image") << TvTest::binDir() << QString() << QString() << true;
    }
    void drawnEndsStay()
    {
        QFETCH(QString, folder);
        QFETCH(QString, stub);
        QFETCH(QString, logged);
        QFETCH(bool, frame);
        QTemporaryDir empty;
        // The temporary folder is removed when its object goes out of scope, so it is declared
        // here to last through the drawing.
        AlgorithmLibrary::setFolder(folder.isEmpty() ? empty.path() : folder);
        if (!stub.isEmpty())
            qputenv("TV_EDGESNAP_STUB", stub.toUtf8());
        // The expectation must be set before the drawing, and Qt Test fails the row if the message
        // never comes. Escaping makes the text match literally, anywhere in the warning.
        if (!logged.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(logged)));
        Fixture f;
        const bool flat = QString::fromUtf8(QTest::currentDataTag()) == QLatin1String("flat image");
        // The cast gives both branches of the conditional one type, as a lambda and a function
        // name have none in common here. A constant 90 leaves the image without any edge.
        if (frame)
            f.showFrame(barFrame(ORVIK::GENERAL::IMAGE_RGB24, flat ? [](int, int) { return 90; }
                                                                   : std::function<int(int, int)>(barValue)));
        const std::vector<QPointF> ends = f.draw({52, 50}, {148, 50});
        QCOMPARE(int(ends.size()), 2);
        QCOMPARE(ends[0], QPointF(52, 50));
        QCOMPARE(ends[1], QPointF(148, 50));
        qunsetenv("TV_EDGESNAP_STUB");
    }

    void algoCallWithoutAViewerKeepsThePoints()
    {
        Fixture f;
        const QList<QPointF> points = {QPointF(52.7, 50.2), QPointF(148, 50)};
        // Without a frame the points come back as given; the fractional 52.7 would reveal any
        // rounding. With a frame, a single point is still no line and is returned unchanged.
        QCOMPARE(f.tool->AlgoCall(points), points);
        f.showFrame(barFrame(ORVIK::GENERAL::IMAGE_RGB24, barValue));
        QCOMPARE(f.tool->AlgoCall({QPointF(1, 1)}), QList<QPointF>{QPointF(1, 1)});
    }

    void shiftSnapsTheFirstPressToo()
    {
        // With a current line, Shift holds the new line's first press on its
        // last point's horizontal.
        Fixture f;
        // This fixture has no frame, so the ends stay at (20, 20) and (40, 20) and give the next
        // press a known reference.
        f.draw({20, 20}, {40, 20});
        QCOMPARE(f.manager->getItems().size(), 1);
        f.manager->selectTreeItem(f.manager->getItems().first());
        AnnotationTest::sendToTool(*f.tool, QEvent::MouseButtonPress, {100, 24}, Qt::LeftButton, Qt::ShiftModifier);
        QVERIFY(f.manager->generatingAnnotation());
        // The press at (100, 24) keeps its x and takes y from the last point (40, 20), giving
        // (100, 20).
        QCOMPARE(f.manager->generatingAnnotation()->getAnnotation()->point(0), QPointF(100, 20));
        // The new line has one end so far, so it is dropped before the fixture goes away.
        f.tool->cancelAnnotation();
    }
};

TV_TEST_MAIN(TestAutoLineAnnotation)
#include "tst_autolineannotation.moc"
