#include "testkit.h"

#include "cameraviewer.h"
#include "fixtures.h"
#include "kxdata.h"
#include "mainwindow.h"
#include "mainwindowfixture.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"
#include "ui_mainwindow.h"
#include "uimanager.h"

#include <QDir>
#include <QTabWidget>

using ORVIK::GENERAL::KxData;
using ORVIK::GENERAL::image_type;
using ORVIK::GLOBAL::SettingsManager;

class TestImageFilesStill : public QObject
{
    Q_OBJECT

private:
    void autoSaveSettings()
    {
        auto settings = SettingsManager::instance();
        QDir("gallery").removeRecursively();
        QDir().mkpath("gallery");
        settings->auto_save = true;
        settings->name_rules = 1;
        settings->name_number = 7;
        settings->image_file_format = "BMP";
        settings->gallery_path = QDir::current().absoluteFilePath("gallery");
        settings->gallery_sub_path = "/";
        settings->draw_overlay_on_picture = false;
        settings->keep_in_preview = true;
    }

private slots:
    void savedStillPixels_data()
    {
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
        auto *still = new KxData(9, 3, image_type(type));
        const int bpp = KxData::BytesPerPixel(image_type(type));
        // Pixel x: channel c has the 8-bit value 10 * x + 60 * c + 1.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 9; ++x)
                for (int c = 0; c < bpp; ++c) {
                    uchar *p = still->GetData() + (y * 9 + x) * bpp + c;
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
        const QImage saved = QImage("gallery/7.BMP").convertToFormat(QImage::Format_RGB888);
        QCOMPARE(saved.size(), QSize(9, 3));
        for (int x = 0; x < 9; ++x) {
            const QRgb pixel = saved.pixel(x, 1);
            const int gray = 10 * x + 1;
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
        dialogs.answerDialogResult(QDialog::Accepted).answerFile(path);
        const int tabs = fixture.form()->central_tab->count();
        fixture.manager()->GetCameraViewer()->onPostImage(
            new KxData(8, 2, ORVIK::GENERAL::IMAGE_GRAY16), false);
        TV_VERIFY_DIALOGS(dialogs);
        QVERIFY(QFile::exists(path));
        QCOMPARE(fixture.form()->central_tab->count(), tabs + 1);
        QCOMPARE(SettingsManager::instance()->last_folder, QDir::currentPath());
    }

    void undecodableJpegFails()
    {
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        auto *still = new KxData(8, 2, ORVIK::GENERAL::IMAGE_JPEG);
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
        SettingsManager::instance()->auto_save = false;
        const int tabs = fixture.form()->central_tab->count();
        fixture.manager()->GetCameraViewer()->onPostImage(
            new KxData(1023, 4, ORVIK::GENERAL::IMAGE_RGB24), false);
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(fixture.form()->central_tab->count(), tabs + 1);
        QCOMPARE(fixture.form()->central_tab->tabText(1), QString("*NoName"));
    }
};

TV_TEST_MAIN(TestImageFilesStill)
#include "tst_imagefiles_still.moc"
