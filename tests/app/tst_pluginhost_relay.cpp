/*
 * Plays the part of a plug-in by calling the relay's slots directly with hand-built frames and
 * tile records, and watches the signals that come out. The relay and the settings are shared by
 * the whole process, so each test creates its spies just before the event and writes the settings
 * it depends on. Ownership runs through the cases: onPreviewEvent() takes the frame and the
 * record, while onMergeEvent() takes the frame for status 2 only. Further tests cover unit texts,
 * free file names and the points sent for a selected polygon.
 */
#include "testkit.h"

#include "annotation.h"
#include "annotationmanger.h"
#include "qtannotation.h"

#include "fixtures.h"
#include "ipluginevent.h"
#include "kxdata.h"
#include "mainwindowfixture.h"
#include "pictureviewer.h"
#include "pluginproxymanager.h"
#include "settingsmanager.h"
#include "uimanager.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>

#include <memory>
#include <thread>

using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::PluginProxyManager;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::GLOBAL::UIManager;
using ORVIK::INTERFACES::StitchTileInfo;
using ORVIK::UI::PictureViewer;

// Lets the enum travel through a QVariant, which the test table column and QFETCH need. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(ORVIK::GENERAL::image_type)

namespace {

// Returns a heap frame that the caller must hand over or delete. The pattern i * 13 is cut to one
// byte, so byte 19 holds 247 and byte 20 holds 260 - 256 = 4. A frame without a buffer is left
// unfilled.
KxData *frame(int width, int height, ORVIK::GENERAL::image_type type)
{
    auto *data = new KxData(width, height, type);
    const int bytes = width * height * KxData::BytesPerPixel(type);
    unsigned char *raw = data->GetData();
    for (int i = 0; raw && i < bytes; ++i)
        raw[i] = static_cast<unsigned char>(i * 13);
    return data;
}

// Allocated on the heap because onPreviewEvent() frees the record it is given; a tile on the stack
// must not be passed there.
StitchTileInfo *tile(int type, double x = 0, double y = 0)
{
    auto *info = new StitchTileInfo;
    info->type = type;
    info->x = x;
    info->y = y;
    return info;
}

} // namespace

// There is no init() or cleanup() here, so a value left in the shared settings is still there for
// the next test. That is why the auto-save tests switch auto_save off again at their end.
class TestPluginHostRelay : public QObject
{
    Q_OBJECT

private slots:
    void tileColours_data();
    void tileColours();
    void tileImageByType_data();
    void tileImageByType();
    void previewTilesWithAndWithoutViewer_data();
    void previewTilesWithAndWithoutViewer();
    void previewFinishAndCancel_data();
    void previewFinishAndCancel();
    void staleViewerIsIgnored();
    void previewFromWorkerBlocksUntilHandled();
    void mergeStatuses_data();
    void mergeStatuses();
    void autoSaveRuleOne_data();
    void autoSaveRuleOne();
    void autoSaveDropsPrefixWithSeparators_data();
    void autoSaveDropsPrefixWithSeparators();
    void autoSaveNullImage();
    void irxStatus_data();
    void irxStatus();
    void scaleUnits_data();
    void scaleUnits();
    void uniqueFileName();
    void fluoPointsOfTheCurrentPolygon_data();
    void fluoPointsOfTheCurrentPolygon();
};

// Types 1 to 4 each have a colour of their own, and 9 and 0 both expect gray. Type 3 is the only
// row that also sets the mark.
void TestPluginHostRelay::tileColours_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("mark");
    QTest::newRow("1 blue") << 1 << QColor(Qt::blue) << false;
    QTest::newRow("2 yellow") << 2 << QColor(Qt::yellow) << false;
    QTest::newRow("3 green marked") << 3 << QColor(Qt::green) << true;
    QTest::newRow("4 red") << 4 << QColor(Qt::red) << false;
    QTest::newRow("9 gray") << 9 << QColor(Qt::gray) << false;
    QTest::newRow("0 gray") << 0 << QColor(Qt::gray) << false;
}

void TestPluginHostRelay::tileColours()
{
    QFETCH(int, type);
    QFETCH(QColor, colour);
    QFETCH(bool, mark);
    // Starts as the opposite of the expected value, so a call that never wrote to the flag would
    // fail in every row.
    bool marked = !mark;
    QCOMPARE(PluginProxyManager::tileColour(type, &marked), colour);
    QCOMPARE(marked, mark);
}

void TestPluginHostRelay::tileImageByType_data()
{
    QTest::addColumn<ORVIK::GENERAL::image_type>("type");
    QTest::addColumn<bool>("image");
    QTest::newRow("RGB24") << ORVIK::GENERAL::IMAGE_RGB24 << true;
    QTest::newRow("GRAY8") << ORVIK::GENERAL::IMAGE_GRAY8 << true;
    QTest::newRow("GRAY16") << ORVIK::GENERAL::IMAGE_GRAY16 << true;
    QTest::newRow("RGBA32") << ORVIK::GENERAL::IMAGE_RGBA32 << true;
    QTest::newRow("RGB48 unconvertible") << ORVIK::GENERAL::IMAGE_RGB48 << false;
}

void TestPluginHostRelay::tileImageByType()
{
    QFETCH(ORVIK::GENERAL::image_type, type);
    QFETCH(bool, image);
    // tileImage() only reads the frame, so the test keeps ownership and frees it itself.
    std::unique_ptr<KxData> data(frame(5, 3, type));
    const QImage tileImage = PluginProxyManager::tileImage(data.get());
    QCOMPARE(!tileImage.isNull(), image);
    // The unconvertible row ends here, since a null image has no size, format or pixels to
    // compare.
    if (!image)
        return;
    QCOMPARE(tileImage.size(), QSize(5, 3));
    QCOMPARE(tileImage.format(), QImage::Format_RGB888);
    // A deep copy: the frame can go while the image stays.
    const QImage kept = tileImage;
    data.reset();
    QCOMPARE(kept.width(), 5);
    // Pixel (1, 0) takes bytes 3, 4 and 5 of the pattern: 3 * 13 = 39, 4 * 13 = 52, 5 * 13 = 65.
    // The other formats are converted first, so these raw values hold for RGB24 alone.
    if (type == ORVIK::GENERAL::IMAGE_RGB24)
        QCOMPARE(kept.pixelColor(1, 0), QColor(39, 52, 65));
    QVERIFY(PluginProxyManager::tileImage(nullptr).isNull());
    // A frame of no size must give a null image just like a null pointer, not an image of 0x0
    // pixels in some format.
    KxData empty(0, 0, ORVIK::GENERAL::IMAGE_RGB24);
    QVERIFY(PluginProxyManager::tileImage(&empty).isNull());
}

void TestPluginHostRelay::previewTilesWithAndWithoutViewer_data()
{
    QTest::addColumn<bool>("withViewer");
    QTest::newRow("viewer") << true;
    QTest::newRow("no viewer") << false;
}

void TestPluginHostRelay::previewTilesWithAndWithoutViewer()
{
    QFETCH(bool, withViewer);
    PluginProxyManager *relay = PluginProxyManager::instance();
    PictureViewer viewer;
    viewer.SetSceneRect(QRectF(0, 0, 60, 60));
    QSignalSpy finished(relay, &PluginProxyManager::pluginFinished);
    void *target = withViewer ? &viewer : nullptr;
    const int types[] = {1, 2, 3, 4, 9};
    // i % 5 picks each of the five types 20 times. None of them ends a run, so no finish may be
    // announced before the type 5 record further down.
    for (int i = 0; i < 100; ++i)
        relay->onPreviewEvent(frame(8, 6, ORVIK::GENERAL::IMAGE_RGB24), tile(types[i % 5], 2, 1),
                              target);
    // Null frames and records are skipped, their parts still freed (LSan).
    relay->onPreviewEvent(nullptr, tile(1), target);
    relay->onPreviewEvent(frame(8, 6, ORVIK::GENERAL::IMAGE_GRAY8), nullptr, target);
    QCOMPARE(finished.count(), 0);
    if (withViewer) {
        // 20 type-3 tiles moved the running offset by (2, 1) each.
        QCOMPARE(viewer.stitchOffset(), QPointF(40, 20));
    }
    // Type 5 closes the run and must announce success exactly once, with or without a viewer.
    relay->onPreviewEvent(frame(8, 6, ORVIK::GENERAL::IMAGE_RGB24), tile(5), target);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
}

// Types 5 and 6 both finish the run once, whether or not a frame comes along. Only type 6 asks for
// the viewer to be closed, and only when there is a viewer to name.
void TestPluginHostRelay::previewFinishAndCancel_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("withFrame");
    QTest::addColumn<bool>("withViewer");
    QTest::addColumn<int>("closeRequests");
    QTest::newRow("5 frame viewer") << 5 << true << true << 0;
    QTest::newRow("5 null frame") << 5 << false << true << 0;
    QTest::newRow("5 no viewer") << 5 << true << false << 0;
    QTest::newRow("6 viewer") << 6 << false << true << 1;
    QTest::newRow("6 frame no viewer") << 6 << true << false << 0;
}

void TestPluginHostRelay::previewFinishAndCancel()
{
    QFETCH(int, type);
    QFETCH(bool, withFrame);
    QFETCH(bool, withViewer);
    QFETCH(int, closeRequests);
    PluginProxyManager *relay = PluginProxyManager::instance();
    PictureViewer viewer;
    QSignalSpy finished(relay, &PluginProxyManager::pluginFinished);
    QSignalSpy close(relay, &PluginProxyManager::ClosePluginViewer);
    relay->onPreviewEvent(withFrame ? frame(4, 4, ORVIK::GENERAL::IMAGE_RGB24) : nullptr,
                          tile(type), withViewer ? &viewer : nullptr);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(close.count(), closeRequests);
    // Compares addresses: the request must carry the very viewer that was passed in as an untyped
    // pointer.
    if (closeRequests)
        QCOMPARE(close.first().first().value<PictureViewer *>(), &viewer);
}

// A plug-in may still hold the address of a viewer that has been deleted. The relay has to notice
// this before using the pointer, and yet it must still take the frames and records and report the
// end of the run.
void TestPluginHostRelay::staleViewerIsIgnored()
{
    PluginProxyManager *relay = PluginProxyManager::instance();
    auto *viewer = new PictureViewer;
    void *stale = viewer;
    delete viewer;
    QSignalSpy close(relay, &PluginProxyManager::ClosePluginViewer);
    QSignalSpy finished(relay, &PluginProxyManager::pluginFinished);
    relay->onPreviewEvent(frame(4, 4, ORVIK::GENERAL::IMAGE_RGB24), tile(1), stale);
    relay->onMergeEvent(frame(4, 4, ORVIK::GENERAL::IMAGE_RGB24), 2, stale);
    relay->onPreviewEvent(nullptr, tile(6), stale);
    QCOMPARE(close.count(), 0);
    // The merge with status 2 and the tile of type 6 each finish a run even though the viewer is
    // gone; the tile of type 1 does not.
    QCOMPARE(finished.count(), 2);
}

void TestPluginHostRelay::previewFromWorkerBlocksUntilHandled()
{
    // What LoadPlugins makes: a worker's blocking-queued emit waits for the
    // GUI thread, which then owns and frees the frame and the record.
    class Emitter : public QObject
    {
    public:
        using QObject::QObject;
    };
    PluginProxyManager *relay = PluginProxyManager::instance();
    PictureViewer viewer;
    QSignalSpy finished(relay, &PluginProxyManager::pluginFinished);
    // Atomic because the worker increments it while the GUI thread polls it.
    std::atomic<int> sent{0};
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) {
            KxData *data = frame(6, 4, ORVIK::GENERAL::IMAGE_RGB24);
            // The first 19 records cycle through types 1 to 4 and the last one, i = 19, is type 5,
            // so the whole sequence finishes exactly once.
            StitchTileInfo *info = tile(i == 19 ? 5 : 1 + i % 4);
            void *target = &viewer;
            // A blocking queued call must come from a thread other than the receiver's, or it
            // would wait for itself. The argument types are matched by their written names, so
            // they need the same spelling as in the slot.
            QMetaObject::invokeMethod(relay, "onPreviewEvent", Qt::BlockingQueuedConnection,
                                      Q_ARG(ORVIK::GENERAL::KxData *, data),
                                      Q_ARG(void *, info), Q_ARG(void *, target));
            ++sent;
        }
    });
    // This wait runs the event loop that handles the worker's calls. Joining first would deadlock:
    // the worker would wait for the GUI thread and the GUI thread for the worker.
    QTRY_COMPARE(sent.load(), 20);
    worker.join();
    QCOMPARE(finished.count(), 1);
}

// viewerOwnsFrame decides who frees the frame: where it is true, the test must not delete it. That
// also holds for "2 final no viewer", where the relay has to dispose of the frame itself. Status 3
// asks for a close only if there is a viewer, and 7 has no effect.
void TestPluginHostRelay::mergeStatuses_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("withViewer");
    QTest::addColumn<int>("finishes");
    QTest::addColumn<int>("closeRequests");
    QTest::addColumn<bool>("viewerOwnsFrame");
    QTest::newRow("0 preview") << 0 << true << 0 << 0 << false;
    QTest::newRow("1 intermediate") << 1 << true << 0 << 0 << false;
    QTest::newRow("2 final") << 2 << true << 1 << 0 << true;
    QTest::newRow("2 final no viewer") << 2 << false << 1 << 0 << true;
    QTest::newRow("3 cancelled") << 3 << true << 1 << 1 << false;
    QTest::newRow("3 no viewer") << 3 << false << 1 << 0 << false;
    QTest::newRow("7 ignored") << 7 << true << 0 << 0 << false;
}

void TestPluginHostRelay::mergeStatuses()
{
    QFETCH(int, status);
    QFETCH(bool, withViewer);
    QFETCH(int, finishes);
    QFETCH(int, closeRequests);
    QFETCH(bool, viewerOwnsFrame);
    PluginProxyManager *relay = PluginProxyManager::instance();
    // Held by a smart pointer so that the viewer can be destroyed at a chosen moment, ahead of the
    // frame.
    auto viewer = std::make_unique<PictureViewer>();
    QSignalSpy finished(relay, &PluginProxyManager::pluginFinished);
    QSignalSpy close(relay, &PluginProxyManager::ClosePluginViewer);
    KxData *data = frame(8, 6, ORVIK::GENERAL::IMAGE_RGB24);
    relay->onMergeEvent(data, status, withViewer ? viewer.get() : nullptr);
    QCOMPARE(finished.count(), finishes);
    QCOMPARE(close.count(), closeRequests);
    // Compares pointers and not contents: the final frame must be handed on to the viewer, not
    // copied.
    if (withViewer && viewerOwnsFrame)
        QCOMPARE(viewer->currentData(), data);
    // The viewer shows frames 0 and 1 from our buffer: it goes first.
    viewer.reset();
    if (!viewerOwnsFrame)
        delete data; // statuses other than 2 leave the frame with its sender
}

// Rule 1 names the file after the running number, here 7. If 7.BMP is already there, a counter
// goes in before the extension, giving 7(1).BMP.
void TestPluginHostRelay::autoSaveRuleOne_data()
{
    QTest::addColumn<QString>("subPath");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("expected");
    QTest::newRow("new") << QStringLiteral("/") << false << QStringLiteral("7.BMP");
    QTest::newRow("exists") << QStringLiteral("/") << true << QStringLiteral("7(1).BMP");
    QTest::newRow("sub folder slash") << QStringLiteral("sub/") << false
                                      << QStringLiteral("sub/7.BMP");
}

void TestPluginHostRelay::autoSaveRuleOne()
{
    QFETCH(QString, subPath);
    QFETCH(bool, existing);
    QFETCH(QString, expected);
    // Each row gets a gallery of its own, for example gallery_sub_folder_slash, so that a 7.BMP
    // saved by one row cannot make another row's name look taken.
    const QString gallery = QDir::current().filePath(QStringLiteral("gallery_%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    QVERIFY(QDir().mkpath(gallery + QLatin1Char('/') + subPath));
    auto settings = SettingsManager::instance();
    settings->auto_save = true;
    settings->name_rules = 1;
    settings->name_number = 7;
    settings->gallery_path = gallery;
    settings->gallery_sub_path = subPath;
    settings->image_file_format = QStringLiteral("BMP");
    // The doubled slash is harmless, as the file system treats repeated separators as one; this is
    // the same file as 7.BMP directly in the gallery.
    if (existing)
        QVERIFY(TvTest::writePatternImage(gallery + QStringLiteral("//7.BMP"), QSize(2, 2)));
    PluginProxyManager *relay = PluginProxyManager::instance();
    QSignalSpy saved(relay, &PluginProxyManager::imageAutoSaved);
    auto *image = new QImage(6, 4, QImage::Format_RGB888);
    image->fill(Qt::red);
    relay->onAutoSaveEvent(image);
    // The number moves on by one after a save, also in the row where the file name needed a
    // counter.
    QCOMPARE(settings->name_number, 8);
    QCOMPARE(saved.count(), 1);
    const QString path = saved.first().first().toString();
    // The slash in front of the expected name makes the whole file name count: a file called
    // 17.BMP would not pass for 7.BMP.
    QVERIFY2(path.endsWith(QLatin1Char('/') + expected), qPrintable(path));
    // Reading back 6x4 shows that the path leads to the new image and not to the 2x2 file put
    // there beforehand.
    QCOMPARE(QImage(path).size(), QSize(6, 4));
    settings->auto_save = false;
}

// Three prefixes that could lead out of the gallery or be taken for a path: a slash, two dots and
// a single backslash.
void TestPluginHostRelay::autoSaveDropsPrefixWithSeparators_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::newRow("slash") << QStringLiteral("../up_");
    QTest::newRow("dots") << QStringLiteral("..x");
    QTest::newRow("backslash") << QStringLiteral("a\\b");
}

void TestPluginHostRelay::autoSaveDropsPrefixWithSeparators()
{
    QFETCH(QString, prefix);
    auto settings = SettingsManager::instance();
    settings->auto_save = true;
    settings->name_rules = 2;
    settings->custom_prefixes = prefix;
    settings->gallery_path = QDir::current().filePath(QStringLiteral("refused"));
    settings->gallery_sub_path = QStringLiteral("/");
    QVERIFY(QDir().mkpath(settings->gallery_path));
    // The prefix is dropped: the name is the time alone, inside the gallery.
    QSignalSpy saved(PluginProxyManager::instance(), &PluginProxyManager::imageAutoSaved);
    PluginProxyManager::instance()->onAutoSaveEvent(new QImage(2, 2, QImage::Format_RGB888));
    QCOMPARE(saved.count(), 1);
    const QFileInfo file(saved.first().first().toString());
    // Fails if "../up_" were joined to the path as it stands, because the file would then land one
    // folder above the gallery.
    QCOMPARE(file.absolutePath(), QDir::cleanPath(settings->gallery_path));
    // Accepts four digits, five pairs and three digits joined by underscores, then an optional
    // counter such as (1) for a name already taken. The anchors at both ends leave no room for any
    // remainder of the prefix.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d{3}(\\(\\d+\\))?$"))
                 .match(file.completeBaseName())
                 .hasMatch(),
             qPrintable(file.fileName()));
    QVERIFY(file.exists());
    settings->auto_save = false;
    settings->name_rules = 0;
}

void TestPluginHostRelay::autoSaveNullImage()
{
    QSignalSpy saved(PluginProxyManager::instance(), &PluginProxyManager::imageAutoSaved);
    PluginProxyManager::instance()->onAutoSaveEvent(nullptr);
    QCOMPARE(saved.count(), 0);
}

void TestPluginHostRelay::irxStatus_data()
{
    QTest::addColumn<bool>("state");
    QTest::addColumn<QString>("text");
    QTest::newRow("false") << false << QStringLiteral("Microscope connected failed!");
    QTest::newRow("true") << true << QStringLiteral("Microscope connected success!");
}

void TestPluginHostRelay::irxStatus()
{
    QFETCH(bool, state);
    QFETCH(QString, text);
    // The window has to exist before the event, because the status text is looked for in its
    // labels.
    MainWindowFixture fixture;
    PluginProxyManager *relay = PluginProxyManager::instance();
    QSignalSpy forwarded(relay, &PluginProxyManager::sendIRXStatus);
    relay->onIRXStatusEvent(state);
    QStringList texts;
    // Looks through all status labels instead of a fixed one, so their order may change without
    // breaking the test.
    for (QLabel *label : fixture.manager()->statusLabels())
        texts << label->text();
    QVERIFY2(texts.contains(text), qPrintable(texts.join(QLatin1Char('|'))));
    QCOMPARE(forwarded.count(), 1);
    QCOMPARE(forwarded.first().first().toBool(), state);
}

// 25400 µm is exactly one inch, which makes the rows easy to check: 2.54 for cm, 25.4 for mm,
// 25400 for µm and 1 for inch. Unit 0 and the unknown units 7 and -1 expect pixels with the value
// 1, whatever the scale.
void TestPluginHostRelay::scaleUnits_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("area");
    QTest::addColumn<float>("value");
    const float c = 25400.0f;
    QTest::newRow("0 px") << 0 << QStringLiteral("(px)") << QStringLiteral("(px²)") << 1.0f;
    QTest::newRow("1 cm") << 1 << QStringLiteral("(cm)") << QStringLiteral("(cm²)") << c / 10000.0f;
    QTest::newRow("2 mm") << 2 << QStringLiteral("(mm)") << QStringLiteral("(mm²)") << c / 1000.0f;
    QTest::newRow("3 um") << 3 << QStringLiteral("(µm)") << QStringLiteral("(µm²)") << c;
    QTest::newRow("4 inch") << 4 << QStringLiteral("(inch)") << QStringLiteral("(inch²)") << 1.0f;
    QTest::newRow("7 other") << 7 << QStringLiteral("(px)") << QStringLiteral("(px²)") << 1.0f;
    QTest::newRow("-1 other") << -1 << QStringLiteral("(px)") << QStringLiteral("(px²)") << 1.0f;
}

void TestPluginHostRelay::scaleUnits()
{
    QFETCH(int, unit);
    QFETCH(QString, length);
    QFETCH(QString, area);
    QFETCH(float, value);
    QString gotLength;
    QString gotArea;
    float gotValue = 0;
    UIManager::scaleTexts(unit, 25400.0f, &gotLength, &gotArea, &gotValue);
    QCOMPARE(gotLength, length);
    QCOMPARE(gotArea, area);
    QCOMPARE(gotValue, value);

    // on_send_Scale sends the same from the cached settings.
    auto settings = SettingsManager::instance();
    // on_send_Scale() takes no arguments, so unit and scale must be in the shared settings before
    // it is called.
    settings->length_unit = unit;
    settings->scale = 25400.0f;
    std::shared_ptr<UIManager> manager = UIManager::instance();
    QSignalSpy sent(manager.get(), &UIManager::signal_sendScale);
    manager->on_send_Scale();
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.first().at(0).toString(), length);
    QCOMPARE(sent.first().at(1).toString(), area);
    QCOMPARE(sent.first().at(2).toFloat(), value);
    // Pairs the instance() call above with a release in every row. The local shared pointer keeps
    // its own reference until the function returns, so the spy still has a live object to detach
    // from.
    UIManager::release();
}

// The result always carries a number, even if the name asked for is free: neither a.b.png nor
// a.png exists here. The base is the text before the first dot and the extension the text after
// the last, so a.b.png becomes a(1).png. With a(1).png and a(2).png present, the search goes on to
// a(3).png.
void TestPluginHostRelay::uniqueFileName()
{
    const QString folder = QDir::current().filePath(QStringLiteral("unique"));
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(UIManager::UniqueFileName(QFileInfo(folder + QStringLiteral("/a.b.png"))),
             folder + QStringLiteral("/a(1).png"));
    QVERIFY(TvTest::writeTextFile(folder + QStringLiteral("/a(1).png"), "x"));
    QVERIFY(TvTest::writeTextFile(folder + QStringLiteral("/a(2).png"), "x"));
    QCOMPARE(UIManager::UniqueFileName(QFileInfo(folder + QStringLiteral("/a.png"))),
             folder + QStringLiteral("/a(3).png"));
}

// The test defined after this line runs as well, since QtTest finds the slots through the class
// declaration and not by their place in the file.
TV_TEST_MAIN(TestPluginHostRelay)
void TestPluginHostRelay::fluoPointsOfTheCurrentPolygon_data()
{
    // Type 0 is no annotation type in this table: it tells the test to add nothing, so that no
    // item is current. Only type 17 expects the points to be sent.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("emits");
    QTest::newRow("polygon") << 17 << 1;
    QTest::newRow("curve") << 12 << 0;
    QTest::newRow("rectangle") << 9 << 0;
    QTest::newRow("none current") << 0 << 0;
}

void TestPluginHostRelay::fluoPointsOfTheCurrentPolygon()
{
    QFETCH(int, type);
    QFETCH(int, emits);
    MainWindowFixture fixture;
    fixture.manager()->AddViewerTab(new KxData(640, 480, ORVIK::GENERAL::IMAGE_RGB24),
                                    QDir::current().absoluteFilePath("f.png"));
    PictureViewer *viewer = fixture.manager()->GetCurrentViewer();
    QVERIFY(viewer && viewer->annotationManager());
    const std::vector<QPointF> points{{100, 100}, {110, 100}, {110, 110}, {100, 110}};
    if (type != 0) {
        auto annotation = std::make_shared<Annotation>();
        annotation->setType(type);
        // A rectangle is given by two opposite corners, here (100, 100) and (110, 110); the other
        // types get all four points.
        annotation->setCoordinates(type == 9 ? std::vector<QPointF>{points[0], points[2]} : points);
        QtAnnotation *item = viewer->annotationManager()->addAnnotation(annotation);
        QVERIFY(item);
        // The relay works on the current item, so adding an annotation is not enough. The
        // comparison after this makes sure that a count of zero comes from the type and not from a
        // failed selection.
        viewer->annotationManager()->selectTreeItem(item);
        QCOMPARE(viewer->annotationManager()->currentItem(), item);
    }
    PluginProxyManager *relay = PluginProxyManager::instance();
    QSignalSpy sent(relay, &PluginProxyManager::sendFluoPoint);
    relay->on_sendFluoPoints();
    QCOMPARE(sent.count(), emits);
    // The points must come back unchanged and in the order in which they were set.
    if (emits)
        QCOMPARE(sent.first().first().value<std::vector<QPointF>>(), points);
}

#include "tst_pluginhost_relay.moc"
