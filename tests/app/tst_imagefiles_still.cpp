/*
 * Posts hand-built stills to the camera viewer of a test main window and checks what comes of
 * each: a saved file, a new tab, the next file number, a dialog, an annotation file or a hand-over
 * to a back end. The window comes from MainWindowFixture, and ScriptedDialogs holds the dialog
 * answers, which are queued before the post that needs them. Settings live in the shared
 * SettingsManager instance, so tests that save automatically call autoSaveSettings once the window
 * exists and before they post. Back ends are declared ahead of the fixture, so they outlive the
 * window that holds pointers to them.
 */
#include "testkit.h"

#include "annotation.h"
#include "annotationlist.h"
#include "annotationmanger.h"
#include "cameraviewer.h"
#include "fixtures.h"
#include "kxdata.h"
#include "mainwindow.h"
#include "mainwindowfixture.h"
#include "scripteddialogs.h"
#include "pictureviewer.h"
#include "settingsmanager.h"
#include "stillimage.h"
#include "stubbackend.h"
#include "ui_mainwindow.h"
#include "uimanager.h"

#include <QDir>
#include <QTabWidget>

#include <cstring>
#include <memory>
#include <vector>

using ORVIK::GENERAL::KxData;
using ORVIK::GENERAL::image_type;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::PictureViewer;

namespace {

// A processing back end that keeps every still offered to it: it owns them
// from then on and frees them when it goes.
class TakingBackEnd : public StubBackEnd
{
public:
    using StubBackEnd::StubBackEnd;
    bool InputCapture(KxData *still) override
    {
        // The raw pointer goes straight into a unique_ptr, so from here on nobody else may delete
        // the still.
        taken.emplace_back(still);
        // True tells the caller that the still was taken; stillGoesToOneTaker relies on the
        // offering ending there.
        return true;
    }

    std::vector<std::unique_ptr<KxData>> taken;
};

// A polygon of the live view, in preview pixels.
std::shared_ptr<Annotation> liveTriangle()
{
    // The three points lie within 6 x 3 pixels, so they fit inside the 12 x 8 stills the
    // annotation tests post. The geometry is updated last because it depends on the coordinates
    // set before it.
    auto annotation = std::make_shared<Annotation>();
    annotation->setType(17);
    annotation->setCoordinates({QPointF(1, 1), QPointF(6, 1), QPointF(6, 3)});
    annotation->updateGeometry();
    return annotation;
}

// The point lists of a viewer's annotation model, in order.
QList<std::vector<QPointF>> pointsOf(PictureViewer *viewer)
{
    QList<std::vector<QPointF>> points;
    // A missing viewer or manager yields an empty list, so a caller's comparison fails instead of
    // crashing. The points are copied, which lets a list taken before a post show whether the post
    // changed the model.
    if (viewer && viewer->annotationManager())
        for (const std::shared_ptr<Annotation> &annotation :
             viewer->annotationManager()->annotationList()->annotations())
            points << annotation->getCoordinates();
    return points;
}

} // namespace

// Qt Test runs the private slots, and each function with a _data partner runs once per row.
// autoSaveSettings is a plain private method, so it is not run as a test.
class TestImageFilesStill : public QObject
{
    Q_OBJECT

private:
    void autoSaveSettings()
    {
        auto settings = SettingsManager::instance();
        // The folder is emptied first because each run starts again at number 7: a leftover 7.BMP
        // or 7.json would make a later check pass or fail wrongly.
        QDir("gallery").removeRecursively();
        QDir().mkpath("gallery");
        settings->auto_save = true;
        settings->name_rules = 1;
        // With this number and the format below, the next still is expected as gallery/7.BMP, and
        // the counter then stands at 8.
        settings->name_number = 7;
        settings->image_file_format = "BMP";
        settings->gallery_path = QDir::current().absoluteFilePath("gallery");
        settings->gallery_sub_path = "/";
        // savedStillPixels compares exact pixel values, so nothing may be drawn over the picture.
        settings->draw_overlay_on_picture = false;
        // savedStillPixels expects tab 0 to stay in front after the new tab is added.
        settings->keep_in_preview = true;
    }

private slots:
    void savedStillPixels_data()
    {
        // The pixel type travels as an int and is cast back with image_type(type) in the test.
        QTest::addColumn<int>("type");
        QTest::newRow("RGB24") << int(ORVIK::GENERAL::IMAGE_RGB24);
        QTest::newRow("GRAY8") << int(ORVIK::GENERAL::IMAGE_GRAY8);
        QTest::newRow("RGBA32") << int(ORVIK::GENERAL::IMAGE_RGBA32);
        QTest::newRow("RGB48") << int(ORVIK::GENERAL::IMAGE_RGB48);
    }
    void savedStillPixels()
    {
        QFETCH(int, type);
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        autoSaveSettings();
        // Nine pixels is not a multiple of 4, so a still cut or padded on its way to the file
        // would show up in the size or in row 1.
        auto *still = new KxData(9, 3, image_type(type));
        const int bpp = KxData::BytesPerPixel(image_type(type));
        // Pixel x: channel c has the 8-bit value 10 * x + 60 * c + 1.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 9; ++x)
                for (int c = 0; c < bpp; ++c) {
                    // Rows are packed without padding. In RGB24, pixel x = 2 of row 1 starts at
                    // byte (9 + 2) * 3 = 33.
                    uchar *p = still->GetData() + (y * 9 + x) * bpp + c;
                    // A 16-bit channel is stored low byte first. For x = 2 and channel 1, byte 2
                    // is 0x5a and byte 3 is 81, so the saved green must be 81 and the low byte
                    // must not leak in. In RGBA32 the fourth byte wraps at x = 8 (261 becomes 5),
                    // which does no harm because alpha is not compared.
                    if (type == ORVIK::GENERAL::IMAGE_RGB48) {
                        const int channel = c / 2;
                        *p = (c % 2) ? uchar(10 * x + 60 * channel + 1) : uchar(0x5a);
                    } else {
                        *p = uchar(10 * x + 60 * c + 1);
                    }
                }
        const int tabs = fixture.form()->central_tab->count();
        fixture.manager()->GetCameraViewer()->onPostImage(still, false);
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(fixture.form()->central_tab->count(), tabs + 1);
        QCOMPARE(fixture.form()->central_tab->currentIndex(), 0);
        QCOMPARE(SettingsManager::instance()->name_number, 8);
        // Converting to RGB888 gives the formats the same channel access. If the file is missing
        // the image is null, and the size check below ends the test before any pixel is read.
        const QImage saved = QImage("gallery/7.BMP").convertToFormat(QImage::Format_RGB888);
        QCOMPARE(saved.size(), QSize(9, 3));
        for (int x = 0; x < 9; ++x) {
            // Row 1 is read rather than row 0 because a wrong row length shifts the later rows but
            // leaves the first one intact.
            const QRgb pixel = saved.pixel(x, 1);
            // The largest value compared is 81 + 120 = 201, so none of the expected values wraps.
            const int gray = 10 * x + 1;
            // A gray still has one byte per pixel, so red and blue must both repeat it.
            if (type == ORVIK::GENERAL::IMAGE_GRAY8) {
                QCOMPARE(qRed(pixel), gray);
                QCOMPARE(qBlue(pixel), gray);
            } else {
                QCOMPARE(qRed(pixel), gray);
                QCOMPARE(qGreen(pixel), gray + 60);
                QCOMPARE(qBlue(pixel), gray + 120);
            }
        }
    }

    // A still offered to the processing plug-ins is an RGB24 copy cut to a
    // multiple of 4 pixels; the taker owns it and nothing else happens.
    void takenStillIsCutToFour_data()
    {
        // One source already has three channels; the other must have its single channel spread
        // over three.
        QTest::addColumn<int>("type");
        QTest::newRow("RGB24") << int(ORVIK::GENERAL::IMAGE_RGB24);
        QTest::newRow("GRAY8") << int(ORVIK::GENERAL::IMAGE_GRAY8);
    }
    void takenStillIsCutToFour()
    {
        QFETCH(int, type);
        TakingBackEnd taker;
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        autoSaveSettings();
        fixture.manager()->AddBackEnd(&taker);
        // 1023 leaves a remainder of 3 when divided by 4, so the offered copy must be 1020 wide
        // and lose the last three columns.
        auto *still = new KxData(1023, 3, image_type(type));
        const int bpp = KxData::BytesPerPixel(image_type(type));
        for (int i = 0; i < 1023 * 3 * bpp; ++i)
            still->GetData()[i] = uchar(i * 7 + 3);
        // The bytes are copied before the post, which hands the still over. Afterwards the test
        // uses the still's address only, never its contents.
        std::vector<uchar> source(still->GetData(), still->GetData() + 1023 * 3 * bpp);
        const int tabs = fixture.form()->central_tab->count();

        fixture.manager()->GetCameraViewer()->onPostImage(still, false);
        fixture.manager()->RemoveBackEnd(&taker);

        TV_VERIFY_DIALOGS(dialogs);
        // The count is checked before front(), which is undefined on an empty vector.
        QCOMPARE(int(taker.taken.size()), 1);
        const KxData *offered = taker.taken.front().get();
        QVERIFY(offered != still);
        QCOMPARE(int(offered->m_type), int(ORVIK::GENERAL::IMAGE_RGB24));
        QCOMPARE(offered->m_width, 1020);
        QCOMPARE(offered->m_height, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 1020; ++x)
                for (int c = 0; c < 3; ++c) {
                    // The two images have different row lengths. For y = 1 and x = 0 the gray
                    // source index is 1023 and the RGB one 3069, while the offered copy starts
                    // that row at 3060. A gray value must appear in each of the three channels.
                    const uchar want = bpp == 1 ? source[size_t(y * 1023 + x)]
                                                : source[size_t((y * 1023 + x) * 3 + c)];
                    QCOMPARE(offered->m_data[(y * 1020 + x) * 3 + c], want);
                }
        // A taken still opens no tab, writes no file and does not use up number 7.
        QCOMPARE(fixture.form()->central_tab->count(), tabs);
        QVERIFY(QDir("gallery").entryList(QDir::Files).isEmpty());
        QCOMPARE(SettingsManager::instance()->name_number, 7);
    }

    // The first back end that takes a still owns it; later ones are not
    // offered it (two owners would free it twice).
    void stillGoesToOneTaker()
    {
        TakingBackEnd first(QStringLiteral("First"));
        TakingBackEnd second(QStringLiteral("Second"));
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        autoSaveSettings();
        fixture.manager()->AddBackEnd(&first);
        fixture.manager()->AddBackEnd(&second);
        fixture.manager()->GetCameraViewer()->onPostImage(
            new KxData(8, 2, ORVIK::GENERAL::IMAGE_RGB24), false);
        fixture.manager()->RemoveBackEnd(&first);
        fixture.manager()->RemoveBackEnd(&second);
        TV_VERIFY_DIALOGS(dialogs);
        // Adding both counts keeps the test independent of which back end is asked first.
        QCOMPARE(int(first.taken.size() + second.taken.size()), 1);
    }

    // The live view's annotations go with a still: into the annotation file
    // beside a saved one, into the tab of an unsaved one.
    void stillCarriesLiveAnnotations_data()
    {
        QTest::addColumn<bool>("autoSave");
        QTest::newRow("auto save") << true;
        QTest::newRow("unsaved") << false;
    }
    void stillCarriesLiveAnnotations()
    {
        QFETCH(bool, autoSave);
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        autoSaveSettings();
        // This must follow autoSaveSettings, which switches saving on.
        SettingsManager::instance()->auto_save = autoSave;
        ORVIK::UI::CameraViewer *camera = fixture.manager()->GetCameraViewer();
        camera->annotationManager()->addAnnotation(liveTriangle());
        const QList<std::vector<QPointF>> live = pointsOf(camera);
        // Without this check, two empty lists would compare equal below and prove nothing.
        QCOMPARE(live.size(), 1);

        camera->onPostImage(new KxData(12, 8, ORVIK::GENERAL::IMAGE_RGB24), false);

        TV_VERIFY_DIALOGS(dialogs);
        // The camera view is tab 0, so the still's tab is number 1. If it is missing, widget()
        // returns null and the cast passes that on to the check.
        auto *tab = qobject_cast<PictureViewer *>(fixture.form()->central_tab->widget(1));
        QVERIFY(tab);
        QCOMPARE(pointsOf(tab), live);
        // The annotation file takes the picture's number and exists only when the still was saved.
        QCOMPARE(QFile::exists("gallery/7.json"), autoSave);
        // The live view keeps its annotations: the still gets copies, they are not moved.
        QCOMPARE(pointsOf(camera), live);
    }

    // A still whose image cannot be written leaves no annotation file of
    // its own behind; one that was there before stays.
    void failedStillLeavesNoAnnotationFile_data()
    {
        QTest::addColumn<bool>("existedBefore");
        QTest::newRow("new") << false;
        QTest::newRow("existed before") << true;
    }
    void failedStillLeavesNoAnnotationFile()
    {
        QFETCH(bool, existedBefore);
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        autoSaveSettings();
        // No image writer knows this format, so only the image write fails.
        SettingsManager::instance()->image_file_format = QStringLiteral("nosuchformat");
        if (existedBefore)
            TvTest::writeTextFile(QStringLiteral("gallery/7.json"), "{}");
        // This answers the failure message, whose text is checked below.
        dialogs.answerButton(QMessageBox::Ok);
        ORVIK::UI::CameraViewer *camera = fixture.manager()->GetCameraViewer();
        camera->annotationManager()->addAnnotation(liveTriangle());

        camera->onPostImage(new KxData(12, 8, ORVIK::GENERAL::IMAGE_RGB24), false);

        TV_VERIFY_DIALOGS(dialogs);
        QVERIFY(dialogs.shown().first().text.startsWith(QStringLiteral("Failed to save ")));
        QVERIFY(!QFile::exists(QStringLiteral("gallery/7.nosuchformat")));
        // The file must be there afterwards exactly when it was there before, so cleaning up may
        // remove only a file the failed save itself made.
        QCOMPARE(QFile::exists(QStringLiteral("gallery/7.json")), existedBefore);
    }

    // Each axis has its own factor, still size over preview size: 1024 / 512 = 2 and 768 / 256 = 3
    // in the second row.
    void annotationScale_data()
    {
        QTest::addColumn<QSize>("still");
        QTest::addColumn<QSize>("preview");
        QTest::addColumn<QSizeF>("scale");
        QTest::newRow("twice the preview") << QSize(2000, 1000) << QSize(1000, 500) << QSizeF(2, 2);
        QTest::newRow("other aspect") << QSize(1024, 768) << QSize(512, 256) << QSizeF(2, 3);
        QTest::newRow("same size") << QSize(640, 480) << QSize(640, 480) << QSizeF(1, 1);
        // A default QSize is -1 x -1, so a check for zero alone would let it through and give a
        // negative factor.
        QTest::newRow("empty preview") << QSize(2000, 1000) << QSize() << QSizeF(1, 1);
        QTest::newRow("empty still") << QSize() << QSize(1000, 500) << QSizeF(1, 1);
        // Only the axis without a size falls back to 1, while the width still gives 2000 / 1000 =
        // 2.
        QTest::newRow("zero preview height") << QSize(2000, 1000) << QSize(1000, 0) << QSizeF(2, 1);
    }
    void annotationScale()
    {
        QFETCH(QSize, still);
        QFETCH(QSize, preview);
        QFETCH(QSizeF, scale);
        QCOMPARE(ORVIK::UI::StillImage::annotationScale(still, preview), scale);
    }

    // Even with automatic saving on, a GRAY16 still brings up a dialog. Rejecting it must leave
    // the gallery empty and the number at 7.
    void gray16IsPromptedNotSaved()
    {
        MainWindowFixture fixture;
        autoSaveSettings();
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerDialogResult(QDialog::Rejected);
        fixture.manager()->GetCameraViewer()->onPostImage(
            new KxData(8, 2, ORVIK::GENERAL::IMAGE_GRAY16), false);
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().first().kind, ORVIK::UI::DialogRequest::Dialog);
        QVERIFY(QDir("gallery").entryList(QDir::Files).isEmpty());
        QCOMPARE(SettingsManager::instance()->name_number, 7);
    }

    void gray16SavedAfterPrompt()
    {
        MainWindowFixture fixture;
        autoSaveSettings();
        TvTest::ScriptedDialogs dialogs;
        const QString path = QDir::current().absoluteFilePath("s16.tiff");
        // Two answers are queued in the order they are needed: first the prompt is accepted, then
        // the file is chosen.
        dialogs.answerDialogResult(QDialog::Accepted).answerFile(path);
        const int tabs = fixture.form()->central_tab->count();
        fixture.manager()->GetCameraViewer()->onPostImage(
            new KxData(8, 2, ORVIK::GENERAL::IMAGE_GRAY16), false);
        TV_VERIFY_DIALOGS(dialogs);
        QVERIFY(QFile::exists(path));
        QCOMPARE(fixture.form()->central_tab->count(), tabs + 1);
        // The folder of the chosen file is remembered; here it is the working folder, not the
        // gallery.
        QCOMPARE(SettingsManager::instance()->last_folder, QDir::currentPath());
    }

    void undecodableJpegFails()
    {
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        auto *still = new KxData(8, 2, ORVIK::GENERAL::IMAGE_JPEG);
        // The brackets at the end zero the buffer. A JPEG stream has to begin with FF D8, so
        // decoding must fail.
        still->m_data = new unsigned char[16]();
        still->m_len = still->m_capacity = 16;
        const int tabs = fixture.form()->central_tab->count();
        fixture.manager()->GetCameraViewer()->onPostImage(still, false);
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().first().text, QString("Capture image failed!"));
        QCOMPARE(fixture.form()->central_tab->count(), tabs);
    }

    void unsavedStillOpensTab()
    {
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        // Only automatic saving is switched off here; the checks below look at the tab alone and
        // need no gallery.
        SettingsManager::instance()->auto_save = false;
        const int tabs = fixture.form()->central_tab->count();
        fixture.manager()->GetCameraViewer()->onPostImage(
            new KxData(1023, 4, ORVIK::GENERAL::IMAGE_RGB24), false);
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(fixture.form()->central_tab->count(), tabs + 1);
        QCOMPARE(fixture.form()->central_tab->tabText(1), QString("*NoName"));
    }
};

// The test class with Q_OBJECT is defined in a source file, so the moc output has to be included
// after it.
TV_TEST_MAIN(TestImageFilesStill)
#include "tst_imagefiles_still.moc"
