/*
 * Runs Qt tests on reading, naming, saving and reopening still images and the annotation files
 * beside them. The parsing, naming and TIFF tests call UIManager, StillFileName and the TIFF
 * classes directly, while the tab tests build a MainWindowFixture and drive its manager or window.
 * Those window tests also create a ScriptedDialogs object, and where a message box is expected its
 * answer must be queued before the action that raises it. Settings, the plug-in folder and the
 * StillFileName clock are shared outside the test object, so a test sets what it depends on
 * itself. Files are written under the current directory, and the results are checked through tabs,
 * pixel bytes, points and file contents.
 */
#include "testkit.h"

#include "annotation.h"
#include "annotationlist.h"
#include "annotationmanger.h"
#include "fixtures.h"
#include "kxdata.h"
#include "mainwindow.h"
#include "mainwindowfixture.h"
#include "pictureviewer.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"
#include "stillfilename.h"
#include "tifffile.h"
#include "ui_mainwindow.h"
#include "uimanager.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTabWidget>

#include <cstring>
#include <memory>

using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::GLOBAL::UIManager;
using ORVIK::UI::PictureViewer;
using ORVIK::UI::StillFileName;

namespace {

// A "JUN-" raw frame file: header, padding, then bytes of pixels i * 3 + 1.
QByteArray rawFile(char letter, int bits, int width, int height, int padding, qint64 pixelBytes)
{
    // The fixed part is 4 + 1 + 4 + 2 + 8 + 256 = 275 bytes, so pixels start at 275 + padding. The
    // row names in rawFrames_data quote these offsets, for example 279 for a padding of 4; a
    // change to the header length must be carried over there.
    QByteArray bytes("JUN-");
    bytes.append(letter);
    bytes.append(4, '\0');
    bytes.append(TvTest::le16({bits}));
    // Width and height go out as four bytes each, lowest byte first. The cast to unsigned lets a
    // negative size through as a plain bit pattern: -1 becomes four 0xff bytes, which the "width
    // -1" row of notRaw needs.
    for (int value : {width, height})
        for (int i = 0; i < 4; ++i)
            bytes.append(char(uint32_t(value) >> (8 * i)));
    bytes.append(256, '\0');
    bytes.append(padding, '\x7f');
    // The ramp makes neighbouring bytes differ, so a reader that starts at the wrong offset fails
    // on the first byte compared. Padding is filled with 0x7f while the first pixel byte is 1.
    for (qint64 i = 0; i < pixelBytes; ++i)
        bytes.append(char(i * 3 + 1));
    return bytes;
}

QString tabPath(MainWindowFixture &fixture, int index)
{
    // QTabWidget::widget returns null for an index out of range and qobject_cast returns null for
    // another kind of widget, so both cases end as an empty path instead of a crash.
    auto *viewer = qobject_cast<PictureViewer *>(fixture.form()->central_tab->widget(index));
    return viewer ? viewer->filePath() : QString();
}

// A three-point polygon at (x, x + 1), (x + 5, x + 1), (x + 5, x + 4).
std::shared_ptr<Annotation> triangle(double x)
{
    auto annotation = std::make_shared<Annotation>();
    annotation->setType(17);
    annotation->setCoordinates({QPointF(x, x + 1), QPointF(x + 5, x + 1), QPointF(x + 5, x + 4)});
    // The geometry update comes after the coordinates are set, so it works on the final three
    // points.
    annotation->updateGeometry();
    return annotation;
}

// The point lists of the current viewer's annotation model, in order.
QList<QList<QPointF>> annotationPoints(UIManager *manager)
{
    // The list is empty both when there is no viewer and when the viewer has no annotations. A
    // test that expects no annotations must therefore prove separately that an image is open, as
    // badSideFilesLeftOut does with GetCurrentImage.
    QList<QList<QPointF>> points;
    PictureViewer *viewer = manager->GetCurrentViewer();
    AnnotationManger *annotations = viewer ? viewer->annotationManager() : nullptr;
    if (!annotations)
        return points;
    for (const std::shared_ptr<Annotation> &annotation : annotations->annotationList()->annotations()) {
        QList<QPointF> list;
        for (const QPointF &p : annotation->getCoordinates())
            list << p;
        points << list;
    }
    return points;
}

// Gives each data row of openImageInTabPosition its own folder (Plugins0, Plugins1), so a plug-in
// copied for one row is not found by another.
int g_pluginFolderNumber = 0;

} // namespace

// Qt Test runs each private slot as a test and calls a slot with the same name plus _data first to
// get its rows. A failing QVERIFY or QCOMPARE returns from the slot at once, so the statements
// after it do not run.
class TestImageFiles : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, even when a check failed.
    // That keeps the fixed time installed by naming from reaching later tests that ask for a
    // date-based name.
    void cleanup() { StillFileName::setClock({}); }

    // Varies the letter, the depth and the padding together, since the reader has to find the
    // pixel start for each combination. The 15-bit row expects the 16-bit gray type, so its
    // samples take two bytes.
    void rawFrames_data()
    {
        QTest::addColumn<char>("letter");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("padding");
        QTest::addColumn<int>("type");
        QTest::newRow("A 8 bits at 275") << 'A' << 8 << 0 << int(ORVIK::GENERAL::IMAGE_GRAY8);
        QTest::newRow("C 16 bits at 279") << 'C' << 16 << 4 << int(ORVIK::GENERAL::IMAGE_GRAY16);
        QTest::newRow("F 24 bits at 283") << 'F' << 24 << 8 << int(ORVIK::GENERAL::IMAGE_RGB24);
        QTest::newRow("G 15 bits at 275") << 'G' << 15 << 0 << int(ORVIK::GENERAL::IMAGE_GRAY16);
        QTest::newRow("E 8 bits at 279") << 'E' << 8 << 4 << int(ORVIK::GENERAL::IMAGE_GRAY8);
    }
    void rawFrames()
    {
        QFETCH(char, letter);
        QFETCH(int, bits);
        QFETCH(int, padding);
        QFETCH(int, type);
        // The pixel byte count follows from the expected type: 6 x 3 pixels give 18 bytes at one
        // byte each, 36 at two and 54 at three. The last value of the longest ramp is 53 * 3 + 1 =
        // 160, so no value wraps.
        const int bpp = KxData::BytesPerPixel(ORVIK::GENERAL::image_type(type));
        QVERIFY(TvTest::writeTextFile("frame.sfc", rawFile(letter, bits, 6, 3, padding, 6 * 3 * bpp)));
        // The caller owns the returned frame; the unique_ptr frees it even when a later check
        // returns early.
        std::unique_ptr<KxData> frame(UIManager::ReadRawFile("frame.sfc"));
        QVERIFY(frame);
        QCOMPARE(int(frame->m_type), type);
        QCOMPARE(frame->m_width, 6);
        QCOMPARE(frame->m_height, 3);
        for (int i = 0; i < 6 * 3 * bpp; ++i)
            QCOMPARE(frame->m_data[i], uchar(i * 3 + 1));
    }

    // Each row breaks one thing in an otherwise plausible 4 x 2 file. At 8 bits such a file needs
    // 8 pixel bytes, so the "truncated" row with 7 is short by exactly one.
    void notRaw_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("letter H") << rawFile('H', 8, 4, 2, 0, 8);
        QTest::newRow("truncated") << rawFile('A', 8, 4, 2, 0, 7);
        QTest::newRow("width -1") << rawFile('A', 8, -1, 2, 0, 8);
        QTest::newRow("height 0") << rawFile('A', 8, 4, 0, 0, 8);
        QTest::newRow("0 bits") << rawFile('A', 0, 4, 2, 0, 8);
        QTest::newRow("12 bits") << rawFile('A', 12, 4, 2, 0, 8);
        // The product 0x7fffffff * 0x7fffffff * 3 is about 1.4e19, above the signed 64-bit limit
        // of about 9.2e18. The reader must refuse the size without being misled by an overflowed
        // product.
        QTest::newRow("huge") << rawFile('A', 24, 0x7fffffff, 0x7fffffff, 0, 8);
        QTest::newRow("short header") << QByteArray("JUN-A");
        // Replaces the first four bytes with four others, so the length and all later offsets stay
        // right and the magic is the sole difference.
        QTest::newRow("no magic") << rawFile('A', 8, 4, 2, 0, 8).replace(0, 4, "JUNK");
    }
    void notRaw()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(TvTest::writeTextFile("bad.sfc", bytes));
        // A refused file yields a null pointer rather than an empty frame.
        QVERIFY(!UIManager::ReadRawFile("bad.sfc"));
    }

    // Rule 1 names by counter, rule 2 puts the prefix before the timestamp, and rule 0 uses the
    // timestamp alone. Unknown rules such as 9 and -1 act like rule 0 and ignore the prefix, as
    // the "slide" in the last row shows. A prefix holding a path is dropped, and a format that is
    // empty or contains a slash, backslash or dot is replaced by BMP.
    void naming_data()
    {
        QTest::addColumn<int>("rule");
        QTest::addColumn<int>("counter");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("counterAfter");
        QTest::newRow("rule 0 jpg") << 0 << 1 << "" << "jpg" << "" << "2024_03_05_14_07_09_042.jpg" << 1;
        QTest::newRow("rule 2 slide") << 2 << 1 << "slide" << "png" << ""
                                      << "slide2024_03_05_14_07_09_042.png" << 1;
        QTest::newRow("rule 1 at 17") << 1 << 17 << "" << "BMP" << "" << "17.BMP" << 18;
        // A taken name gets a suffix but still uses up its number: 7.BMP exists, so the result is
        // 7(1).BMP and the counter moves to 8, not to the next free number.
        QTest::newRow("rule 1 taken") << 1 << 7 << "" << "BMP" << "7.BMP" << "7(1).BMP" << 8;
        QTest::newRow("rule 9") << 9 << 1 << "" << "jpg" << "" << "2024_03_05_14_07_09_042.jpg" << 1;
        QTest::newRow("prefix ../x refused") << 2 << 1 << "../x" << "jpg" << ""
                                             << "2024_03_05_14_07_09_042.jpg" << 1;
        QTest::newRow("format with slash") << 1 << 3 << "" << "x/../png" << "" << "3.BMP" << 4;
        QTest::newRow("format with backslash") << 1 << 3 << "" << "x\\png" << "" << "3.BMP" << 4;
        QTest::newRow("empty format") << 1 << 3 << "" << "" << "" << "3.BMP" << 4;
        QTest::newRow("dotted format") << 1 << 3 << "" << "tar.gz" << "" << "3.BMP" << 4;
        QTest::newRow("rule 0 taken") << 0 << 1 << "" << "jpg" << "2024_03_05_14_07_09_042.jpg"
                                      << "2024_03_05_14_07_09_042(1).jpg" << 1;
        QTest::newRow("negative rule") << -1 << 1 << "slide" << "jpg" << ""
                                       << "2024_03_05_14_07_09_042.jpg" << 1;
    }
    void naming()
    {
        QFETCH(int, rule);
        QFETCH(int, counter);
        QFETCH(QString, prefix);
        QFETCH(QString, format);
        QFETCH(QString, existing);
        QFETCH(QString, name);
        QFETCH(int, counterAfter);
        // A fixed time makes the timestamp predictable: 14:07:09 and 42 ms become 14_07_09_042,
        // with the milliseconds padded to three digits.
        StillFileName::setClock([] {
            return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 42));
        });
        // The row name becomes part of the folder, so files made for one row cannot occupy a name
        // in another. One row name contains a slash, which yields a nested folder; mkpath creates
        // both levels.
        const QString folder = QDir::current().absoluteFilePath(QString("names%1").arg(QTest::currentDataTag()).remove(' '));
        QDir().mkpath(folder);
        if (!existing.isEmpty())
            QVERIFY(TvTest::writeTextFile(folder + '/' + existing, "old"));
        // The counter is passed by address because autoPath advances it under rule 1. The
        // timestamp rows check that it stays at 1.
        const QString path = StillFileName::autoPath(folder, rule, &counter, prefix, format);
        QCOMPARE(path, folder + '/' + name);
        QCOMPARE(counter, counterAfter);
    }

    // Joining leaves exactly one slash between the parts, whether the inputs bring none, one or
    // several. A sub folder of "/" leaves a trailing slash, while an empty one adds nothing.
    void folders_data()
    {
        QTest::addColumn<QString>("gallery");
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("joined");
        QTest::newRow("sub slash") << "/g" << "/" << "/g/";
        QTest::newRow("both slashes") << "/g/" << "/s" << "/g/s";
        QTest::newRow("no slash") << "/g" << "s" << "/g/s";
        QTest::newRow("empty sub") << "/g" << "" << "/g";
        QTest::newRow("doubled slashes") << "/g//" << "//s" << "/g/s";
        QTest::newRow("root gallery") << "/" << "s" << "/s";
    }
    void folders()
    {
        QFETCH(QString, gallery);
        QFETCH(QString, sub);
        QFETCH(QString, joined);
        QCOMPARE(StillFileName::joinFolder(gallery, sub), joined);
        // The annotation path replaces just the last suffix, so a.b.png maps to a.b.json. The
        // unique-name helpers cut at the first dot instead.
        QCOMPARE(StillFileName::annotationPath("/d/a.b.png"), QString("/d/a.b.json"));
    }

    void uniqueNamesAgree()
    {
        const QString folder = QDir::current().absoluteFilePath("unique");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(TvTest::writeTextFile(folder + "/a.b.png", "a"));
        QVERIFY(TvTest::writeTextFile(folder + "/a.png", "a"));
        QVERIFY(TvTest::writeTextFile(folder + "/a(1).png", "a"));
        // The base name ends at the first dot, so a.b.png looks for a free name starting from "a".
        // Both a.png and a(1).png exist, which makes a(2).png the first free one. All three
        // helpers have to give this same answer.
        const QString expected = folder + "/a(2).png";
        QCOMPARE(UIManager::UniqueFileName(QFileInfo(folder + "/a.b.png")), expected);
        QCOMPARE(StillFileName::uniqueFileName(QFileInfo(folder + "/a.b.png")), expected);
        QCOMPARE(StillFileName::freePath(folder, "a", "png"), expected);
        QCOMPARE(StillFileName::freePath(folder, "c", "png"), folder + "/c.png");
    }

    // New image tabs go right after the camera tab, or last while a
    // processing plug-in keeps a plug-in viewer.
    void openImageInTabPosition_data()
    {
        QTest::addColumn<bool>("pluginViewer");
        QTest::newRow("no plug-in viewer") << false;
        QTest::newRow("plug-in viewer") << true;
    }
    void openImageInTabPosition()
    {
        QFETCH(bool, pluginViewer);
        const QString plugins =
            QDir::current().absoluteFilePath(QString("Plugins%1").arg(g_pluginFolderNumber++));
        QVERIFY(QDir().mkpath(plugins));
        if (pluginViewer) {
            QVERIFY(!TvTest::copyTestPlugin("libfakeproc.so", plugins, "libviewer.so").isEmpty());
            QVERIFY(TvTest::writeJsonFile(plugins + "/libviewer.json",
                                          QJsonObject{{"name", "Viewer Plugin"}, {"needViewer", true}}));
        }
        // The host does not free a plug-in viewer that never entered a tab;
        // the test does, unless the host did.
        QPointer<PictureViewer> hostViewer;
        {
            // The plug-in folder has to be set before the fixture is built, because the plug-in
            // viewer is expected to exist right after construction. It is cleared again at once so
            // that later fixtures do not load from it.
            UIManager::setPluginFolder(plugins);
            MainWindowFixture fixture;
            UIManager::setPluginFolder(QString());
            TvTest::ScriptedDialogs dialogs;
            SettingsManager::instance()->keep_in_preview = false;
            hostViewer = fixture.manager()->pluginViewer();
            QCOMPARE(!hostViewer.isNull(), pluginViewer);
            QTabWidget *tabs = fixture.form()->central_tab;
            // Two extra tabs keep the two expected positions apart; with the camera tab alone,
            // "right after the camera" and "last" would be the same index.
            fixture.manager()->AddViewerTab(new KxData(8, 4, ORVIK::GENERAL::IMAGE_RGB24), "first.png");
            fixture.manager()->AddViewerTab(new KxData(8, 4, ORVIK::GENERAL::IMAGE_RGB24), "second.png");
            const int before = tabs->count();
            QVERIFY(fixture.manager()->OpenImageInTab(TvTest::patternImage(QSize(8, 4)), "new.png",
                                                      true, false, false, QString()));
            QCOMPARE(tabs->count(), before + 1);
            // Before the insertion the tabs have indexes 0 to before - 1, so a tab added at the
            // end gets the index before.
            const int expected = pluginViewer ? before : 1;
            QCOMPARE(tabs->tabText(expected), QString("new.png"));
            QCOMPARE(tabs->currentIndex(), expected);
            TV_VERIFY_DIALOGS(dialogs);
        }
        // The delete waits until the fixture's scope has ended. QPointer turns null when the host
        // has destroyed the viewer, and deleting null does nothing, so the viewer is not freed
        // twice.
        delete hostViewer.data();
    }

    // Saved with the overlay off, a tab's annotations come back when its
    // file is opened again.
    void annotationsRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::newRow("png") << "round.png" << int(ORVIK::GENERAL::IMAGE_RGB24);
        QTest::newRow("gray16 tiff") << "round.tif" << int(ORVIK::GENERAL::IMAGE_GRAY16);
        QTest::newRow("dotted name") << "r.o.und.bmp" << int(ORVIK::GENERAL::IMAGE_RGB24);
    }
    void annotationsRoundTrip()
    {
        QFETCH(QString, name);
        QFETCH(int, type);
        const QString path = QDir::current().absoluteFilePath(name);
        // Declared outside the inner scope because the points must outlive the first window. That
        // window is gone before the second one opens, so the annotations compared at the end can
        // come only from disk.
        QList<QList<QPointF>> saved;
        {
            MainWindowFixture fixture;
            TvTest::ScriptedDialogs dialogs;
            SettingsManager::instance()->draw_overlay_on_picture = false;
            auto *frame = new KxData(16, 12, ORVIK::GENERAL::image_type(type));
            std::memset(frame->GetData(), 40, size_t(frame->m_len));
            fixture.manager()->AddViewerTab(frame, path);
            AnnotationManger *annotations = fixture.manager()->GetCurrentViewer()->annotationManager();
            // The half-pixel start gives (1.5, 2.5), (6.5, 2.5) and (6.5, 5.5), so rounding to
            // whole pixels on the way to the file or back would be noticed.
            annotations->addAnnotation(triangle(1.5));
            annotations->addAnnotation(triangle(4));
            saved = annotationPoints(fixture.manager());
            // Guards the final comparison: without it, two empty lists would count as a successful
            // round trip.
            QCOMPARE(saved.size(), 2);
            QVERIFY(fixture.manager()->SaveCurrentImage(false, -1));
            QVERIFY(QFile::exists(path));
            QVERIFY(QFile::exists(StillFileName::annotationPath(path)));
            TV_VERIFY_DIALOGS(dialogs);
        }
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        fixture.manager()->OpenImageFile(path);
        QCOMPARE(fixture.manager()->GetCurrentViewer()->filePath(), path);
        QCOMPARE(annotationPoints(fixture.manager()), saved);
        TV_VERIFY_DIALOGS(dialogs);
    }

    // Saving over an annotation file that does not load keeps it as .bak
    // and says so; the new file holds the tab's annotations.
    void unreadableAnnotationFileIsKept()
    {
        const QString path = QDir::current().absoluteFilePath("kept.png");
        // The name must match what annotationPath gives for kept.png, otherwise the save would not
        // meet the broken file.
        QVERIFY(TvTest::writeTextFile("kept.json", "{ not json"));
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        SettingsManager::instance()->draw_overlay_on_picture = false;
        fixture.manager()->AddViewerTab(new KxData(16, 12, ORVIK::GENERAL::IMAGE_RGB24), path);
        fixture.manager()->GetCurrentViewer()->annotationManager()->addAnnotation(triangle(3));
        QVERIFY(fixture.manager()->SaveCurrentImage(false, -1));
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().first().icon, QMessageBox::Warning);
        QCOMPARE(TvTest::readFileBytes("kept.json.bak"), QByteArray("{ not json"));
        const QList<QList<QPointF>> saved = annotationPoints(fixture.manager());
        // The tab is closed first because opening a path that already has a tab just switches to
        // it, as alreadyOpen shows. The points would then come from memory and not from the new
        // file.
        fixture.manager()->CloseViewerTab(fixture.form()->central_tab->currentIndex(), false);
        fixture.manager()->OpenImageFile(path);
        QCOMPARE(annotationPoints(fixture.manager()), saved);
    }

    // A bad file beside an image is left out: the image opens without it,
    // the file stays as it was, and an annotation file that does not parse
    // is reported.
    void badSideFilesLeftOut_data()
    {
        QTest::addColumn<QString>("sideFile");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("reported");
        QTest::newRow("malformed json") << "side.json" << QByteArray("{\"Shapes\": [ {") << true;
        // Valid JSON, but not an object at the top level, and still reported. The next row is an
        // object whose members have the wrong types; it is ignored without a message.
        QTest::newRow("json array") << "side.json" << QByteArray("[1, 2]") << true;
        QTest::newRow("wrong shapes") << "side.json" << QByteArray("{\"Shapes\": 7, \"Groups\": \"x\"}") << false;
        QTest::newRow("malformed ocam") << "side.png.ocam" << QByteArray("{\"gen\": ") << false;
        // The explicit length is needed because the data starts with a zero byte; a plain C string
        // would end there and give an empty array.
        QTest::newRow("binary ocam") << "side.png.ocam" << QByteArray("\x00\xff\x10", 3) << false;
    }
    void badSideFilesLeftOut()
    {
        QFETCH(QString, sideFile);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, reported);
        QVERIFY(TvTest::writePatternImage("side.png", QSize(8, 4)));
        QVERIFY(TvTest::writeTextFile(sideFile, bytes));
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        if (reported)
            dialogs.answerButton(QMessageBox::Ok);
        const int before = fixture.form()->central_tab->count();
        fixture.manager()->OpenImageFile(QDir::current().absoluteFilePath("side.png"));
        QCOMPARE(fixture.form()->central_tab->count(), before + 1);
        // Proves that the image itself opened, so the empty point list below means that no
        // annotation was taken from the side file.
        QVERIFY(fixture.manager()->GetCurrentImage());
        QVERIFY(annotationPoints(fixture.manager()).isEmpty());
        QCOMPARE(TvTest::readFileBytes(sideFile), bytes);
        TV_VERIFY_DIALOGS(dialogs);
        // first() requires a non-empty list, so it is read just for the rows in which a message
        // box was shown.
        if (reported)
            QCOMPARE(dialogs.shown().first().icon, QMessageBox::Warning);
    }

    // No shape history exists: undo and redo change nothing, with or
    // without a current viewer.
    void undoRedoWithoutHistory()
    {
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        // Passing null leaves the manager without a current viewer, so the first Undo and Redo
        // pair covers that case. The second pair runs with a viewer holding one annotation.
        fixture.manager()->UpdateViewerActions(nullptr);
        QVERIFY(!fixture.manager()->GetCurrentViewer());
        fixture.manager()->Undo();
        fixture.manager()->Redo();
        fixture.manager()->AddViewerTab(new KxData(16, 12, ORVIK::GENERAL::IMAGE_RGB24), "u.png");
        fixture.manager()->GetCurrentViewer()->annotationManager()->addAnnotation(triangle(2));
        const QList<QList<QPointF>> before = annotationPoints(fixture.manager());
        fixture.manager()->Undo();
        fixture.manager()->Redo();
        QCOMPARE(annotationPoints(fixture.manager()), before);
        TV_VERIFY_DIALOGS(dialogs);
    }

    void missingSubFolderFallsBack()
    {
        QDir().mkpath("gallery");
        const QString gallery = QDir::current().absoluteFilePath("gallery");
        // Must run before gallery/sub is created next; the order shows that a sub folder is used
        // once it exists, while a missing one falls back to the gallery itself.
        QCOMPARE(StillFileName::saveFolder(gallery, "missing"), gallery);
        QDir().mkpath("gallery/sub");
        QCOMPARE(StillFileName::saveFolder(gallery, "sub"), gallery + "/sub");
    }

    void gray16Tiff()
    {
        KxData frame(5, 3, ORVIK::GENERAL::IMAGE_GRAY16);
        // Samples run from 7 to 14007 and their high and low bytes differ, so swapped bytes or a
        // cut to 8 bits would show in the read-back.
        auto *samples = reinterpret_cast<uint16_t *>(frame.GetData());
        for (int i = 0; i < 15; ++i)
            samples[i] = uint16_t(1000 * i + 7);
        const QString path = QDir::current().absoluteFilePath("g16.tif");
        QVERIFY(UIManager::SaveGray16Tiff(&frame, path));

        const QString tiffinfo = QStandardPaths::findExecutable("tiffinfo");
        // QSKIP leaves the whole function, so the read-back further down also runs only where the
        // tool is installed. The save itself has been checked by then.
        if (tiffinfo.isEmpty())
            QSKIP("tiffinfo (libtiff-tools) is not installed");
        QProcess info;
        info.start(tiffinfo, {path});
        QVERIFY(info.waitForFinished(30000));
        const QString text = QString::fromUtf8(info.readAllStandardOutput());
        for (const char *want :
             {"Bits/Sample: 16", "Compression Scheme: None", "Photometric Interpretation: min-is-black",
              "Orientation: row 0 top, col 0 lhs", "ImageDescription: Talmer Microscop image",
              "Resolution: 96, 96 pixels/inch", "Image Width: 5 Image Length: 3"})
            QVERIFY2(text.contains(QLatin1String(want)), qPrintable(want + QString(" in ") + text));

        ORVIK::GENERAL::TiffFileReader reader(path);
        std::unique_ptr<KxData> back(reader.ReadFirst());
        QVERIFY(back);
        QCOMPARE(int(back->m_type), int(ORVIK::GENERAL::IMAGE_GRAY16));
        // 5 x 3 samples of two bytes are 30 bytes, the whole image.
        QCOMPARE(std::memcmp(back->m_data, frame.m_data, 30), 0);
    }

    void gray16TiffFailureKeepsOldFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing folder") << "nofolder/x.tif";
        QTest::newRow("empty") << "";
    }
    void gray16TiffFailureKeepsOldFile()
    {
        QFETCH(QString, path);
        KxData frame(5, 3, ORVIK::GENERAL::IMAGE_GRAY16);
        QVERIFY(!UIManager::SaveGray16Tiff(&frame, path));
        KxData rgb(5, 3, ORVIK::GENERAL::IMAGE_RGB24);
        QVERIFY(TvTest::writeTextFile("old.tif", "old"));
        // A frame that is not 16-bit gray is refused before the target is touched, so the old
        // contents are still there afterwards.
        QVERIFY(!UIManager::SaveGray16Tiff(&rgb, "old.tif"));
        QCOMPARE(TvTest::readFileBytes("old.tif"), QByteArray("old"));
    }

    void openPngCutsWidth()
    {
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        const QString path = QDir::current().absoluteFilePath("wide.png");
        QVERIFY(TvTest::writePatternImage(path, QSize(1001, 5)));
        const int before = fixture.form()->central_tab->count();
        fixture.manager()->OpenImageFile(path);
        QCOMPARE(fixture.form()->central_tab->count(), before + 1);
        KxData *frame = fixture.manager()->GetCurrentImage();
        QVERIFY(frame);
        // The surplus column is cut off, not scaled away: 1001 pixels become 1000 and the height
        // stays.
        QCOMPARE(frame->m_width, 1000);
        QCOMPARE(frame->m_height, 5);
        const QImage source = TvTest::patternImage(QSize(1001, 5));
        // Compares the first row, 1000 pixels of 3 bytes, with the uncut source image. Its rows
        // are longer than the frame's, so a single comparison over several rows would not line up.
        QCOMPARE(std::memcmp(frame->m_data, source.constScanLine(0), 3000), 0);
        // Opening an image also records its folder as the last one used.
        QCOMPARE(SettingsManager::instance()->last_folder, QDir::currentPath());
        TV_VERIFY_DIALOGS(dialogs);
    }

    void openNarrowImageWarns()
    {
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        QVERIFY(TvTest::writePatternImage("narrow.png", QSize(3, 5)));
        const int before = fixture.form()->central_tab->count();
        fixture.manager()->OpenImageFile(QDir::current().absoluteFilePath("narrow.png"));
        // A 3-pixel-wide image is readable but refused; the user gets the same message as for an
        // unreadable file and no tab is added.
        QCOMPARE(fixture.form()->central_tab->count(), before);
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().first().text, QString("Please Check the image is correct!"));
    }

    void openUnreadableWarns()
    {
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        QVERIFY(TvTest::writeTextFile("junk.png", "not an image at all"));
        const int before = fixture.form()->central_tab->count();
        fixture.manager()->OpenImageFile("junk.png");
        QCOMPARE(fixture.form()->central_tab->count(), before);
        QCOMPARE(dialogs.shown().first().text, QString("Please Check the image is correct!"));
    }

    void openTiffPages_data()
    {
        QTest::addColumn<int>("pages");
        QTest::newRow("one page") << 1;
        QTest::newRow("three pages") << 3;
    }
    void openTiffPages()
    {
        QFETCH(int, pages);
        const QString path = QDir::current().absoluteFilePath(QString("p%1.tif").arg(pages));
        {
            // The inner scope destroys the writer, and so finishes the file, before a reader opens
            // it.
            ORVIK::GENERAL::TiffFileWriter writer(path, 0);
            for (int i = 0; i < pages; ++i) {
                KxData page(8, 4, ORVIK::GENERAL::IMAGE_GRAY16);
                // Page i is filled with the value i + 1, so a first byte of 1 in the opened frame
                // shows that page one was loaded and not a later page.
                std::memset(page.GetData(), i + 1, size_t(page.m_len));
                QVERIFY(writer.WriteKxData(&page));
            }
        }
        QCOMPARE(ORVIK::GENERAL::TiffFileReader(path).GetPageCount(), pages);
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        fixture.manager()->OpenImageFile(path);
        KxData *frame = fixture.manager()->GetCurrentImage();
        QVERIFY(frame);
        QCOMPARE(int(frame->m_type), int(ORVIK::GENERAL::IMAGE_GRAY16));
        QCOMPARE(frame->m_data[0], uchar(1));
        TV_VERIFY_DIALOGS(dialogs);
    }

    void alreadyOpen()
    {
        QDir().mkpath("a");
        QDir().mkpath("ab");
        const QString dir = QDir::currentPath();
        // The names are near misses: a/bc.png and ab/c.png are equal once the slashes are removed,
        // and a/BC.png differs from the first just in case. All three must count as different
        // images.
        for (const QString &name : {QString("a/bc.png"), QString("ab/c.png"), QString("a/BC.png")})
            QVERIFY(TvTest::writePatternImage(dir + '/' + name, QSize(8, 4)));
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        QTabWidget *tabs = fixture.form()->central_tab;
        const int base = tabs->count();
        fixture.manager()->OpenImageFile(dir + "/a/bc.png");
        fixture.manager()->OpenImageFile(dir + "/ab/c.png");
        QCOMPARE(tabs->count(), base + 2);
        // Doubled slashes name the same file, so the path has to be normalised before it is
        // compared. No tab is added and the existing one at index base becomes current, which also
        // shows that opened files are appended at the end.
        fixture.manager()->OpenImageFile(dir + "//a//bc.png");
        QCOMPARE(tabs->count(), base + 2);
        QCOMPARE(tabs->currentIndex(), base);
        fixture.manager()->OpenImageFile(dir + "/a/BC.png");
        QCOMPARE(tabs->count(), base + 3);
        QCOMPARE(tabPath(fixture, base + 2), dir + "/a/BC.png");
        TV_VERIFY_DIALOGS(dialogs);
    }

    void saveGrayFrameAsPngWritesTiff()
    {
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        auto *frame = new KxData(5, 3, ORVIK::GENERAL::IMAGE_GRAY16);
        std::memset(frame->GetData(), 9, size_t(frame->m_len));
        const QString path = QDir::current().absoluteFilePath("g.png");
        fixture.manager()->AddViewerTab(frame, path);
        QVERIFY(fixture.manager()->SaveCurrentImage(false, -1));
        // "II" is the byte order mark of a little-endian TIFF. A 16-bit gray frame is written in
        // that format although the path ends in .png.
        QCOMPARE(TvTest::readFileBytes(path).left(2), QByteArray("II"));
        TV_VERIFY_DIALOGS(dialogs);
    }

    void autoSaveNamesByCounter()
    {
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        auto settings = SettingsManager::instance();
        QDir().mkpath("gallery");
        // The values are set after the fixture is built and before the save that reads them. Rule
        // 1 with the number 7 and the format "png" leads to 7.png.
        settings->auto_save = true;
        settings->name_rules = 1;
        settings->name_number = 7;
        settings->image_file_format = "png";
        settings->gallery_path = QDir::current().absoluteFilePath("gallery");
        settings->gallery_sub_path = "/";
        settings->draw_overlay_on_picture = false;
        auto *frame = new KxData(8, 4, ORVIK::GENERAL::IMAGE_RGB24);
        std::memset(frame->GetData(), 50, size_t(frame->m_len));
        // The empty path means that the tab has no file yet, so the name has to come from the
        // automatic naming settings.
        fixture.manager()->AddViewerTab(frame, QString());
        QVERIFY(fixture.manager()->SaveCurrentImage(false, -1));
        QVERIFY(QFile::exists("gallery/7.png"));
        // The annotation file is written even though the tab has no annotations, and it takes its
        // base name from the image.
        QVERIFY(QFile::exists("gallery/7.json"));
        QCOMPARE(settings->name_number, 8);
        QCOMPARE(QImage("gallery/7.png").size(), QSize(8, 4));
        TV_VERIFY_DIALOGS(dialogs);
    }

    void failedSaveWarnsAndKeepsFile()
    {
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        QVERIFY(TvTest::writeTextFile("old.xyz", "old"));
        auto *frame = new KxData(8, 4, ORVIK::GENERAL::IMAGE_RGB24);
        // The suffix xyz is no image format that can be written, which makes the save fail. Saving
        // goes through the window's OnSave because the warning is part of what is checked.
        fixture.manager()->AddViewerTab(frame, QDir::current().absoluteFilePath("old.xyz"));
        fixture.window()->OnSave();
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().first().icon, QMessageBox::Warning);
        QCOMPARE(TvTest::readFileBytes("old.xyz"), QByteArray("old"));
    }
};

// The moc output is included after the class because a Q_OBJECT class declared in a .cpp file
// needs its generated code in the same translation unit.
TV_TEST_MAIN(TestImageFiles)
#include "tst_imagefiles.moc"
