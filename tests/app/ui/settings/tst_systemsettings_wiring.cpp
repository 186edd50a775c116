/*
 * Checks that settings and menu commands take effect across the main window, its manager, the
 * viewers and the settings dialog. Each test builds a MainWindowFixture, changes a form control or
 * runs a command, and then looks at the far end: the grid step of a view, a signal count, list
 * rows or the dialogs that were shown. Files and scripted answers must be in place before the step
 * that reads them.
 */
#include "mainwindowfixture.h"
#include "scripteddialogs.h"
#include "settingsdialogfixture.h"
#include "testkit.h"

#include "calibrationmanager.h"
#include "cameraviewer.h"
#include "mainwindow.h"
#include "cgridlineitem.h"
#include "kxdata.h"
#include "kxdataviewer.h"
#include "systemsettingsdlg.h"
#include "systemsettingsform.h"
#include "ui_mainwindow.h"
#include "uimanager.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QSignalSpy>
#include <QSpinBox>

using ORVIK::GLOBAL::UIManager;

class TestSystemSettingsWiring : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, so settings stored by one test do not reach
    // the next.
    void init() { TvTest::freshSettingsState(); }

    void firstViewerTakesTheLoadedRecord()
    {
        QJsonObject member;
        member.insert(QStringLiteral("grid_size"), 250);
        QJsonObject root;
        root.insert(QStringLiteral("measure property"), member);
        QVERIFY(TvTest::writeJsonFile(TvTest::measureParameterPath(), root));
        // Built only after the file is written, since the record has to be on disk when the window
        // and its first viewer come up.
        MainWindowFixture fixture;
        QCOMPARE(fixture.manager()->GetCameraViewer()->view()->gridItem()->step(), 250);
    }

    void measureChangeReachesTheViewers()
    {
        MainWindowFixture fixture;
        UIManager *manager = fixture.manager();
        ORVIK::UI::SystemsettingsDlg *dialog = manager->GetSettingsDlg();
        QVERIFY(dialog);
        ORVIK::UI::KxDataViewer *view = manager->GetCameraViewer()->view();
        // Attached before the first edit, so its count runs through the whole test: 1 after the
        // grid size, then one more for each of the two clicks, which makes 3.
        QSignalSpy scales(manager, &UIManager::signal_sendScale);
        dialog->form()->grid_size->setValue(300);
        QCOMPARE(view->gridItem()->step(), 300);
        QCOMPARE(scales.size(), 1);
        // This viewer did not exist when the value changed, so its step of 300 shows that new
        // viewers take the current setting and not just later changes.
        const int tab = manager->AddViewerTab(new ORVIK::GENERAL::KxData(8, 8, ORVIK::GENERAL::IMAGE_RGB24), QString());
        QVERIFY(tab > 0);
        QVERIFY(manager->GetCurrentViewer() != manager->GetCameraViewer());
        QCOMPARE(manager->GetCurrentViewer()->view()->gridItem()->step(), 300);

        QVERIFY(dialog->form()->show_the_objective->isChecked());
        // A click toggles the box: the first hides the magnification, the second brings it back.
        dialog->form()->show_the_objective->click();
        QVERIFY(!view->isMagnificationVisible());
        dialog->form()->show_the_objective->click();
        QVERIFY(view->isMagnificationVisible());
        QCOMPARE(scales.size(), 3);
    }

    // The import command reloads both lists of the settings dialog.
    void calibrationImportReloadsTheDialogLists()
    {
        MainWindowFixture fixture;
        const QString store = ORVIK::GLOBAL::CalibrationManager::instance()->filePath();
        QFile::remove(store);
        auto *dialog = fixture.manager()->GetSettingsDlg();
        QVERIFY(dialog);
        // The list is empty before the import, so the row found afterwards can only come from the
        // chosen file.
        QCOMPARE(dialog->form()->listWidget_2->count(), 0);
        QVERIFY(TvTest::writeTextFile(
            "chosen.json",
            R"({"Objective Info":{"4x":{"holeindex":1,"magnification":4}},"Zoom Lens":{"z":2}})"));
        QSignalSpy objectives(dialog, &ORVIK::UI::SystemsettingsDlg::updateObjective);
        TvTest::ScriptedDialogs dialogs;
        // Queued before the command runs, because the file dialog is answered while
        // OnImportCalibration is still on the stack.
        dialogs.answerFile(QDir::current().absoluteFilePath("chosen.json"));
        fixture.window()->OnImportCalibration(false);
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(objectives.size(), 1);
        // The row joins the key and both values of the entry, with the magnification written to
        // two decimals, so 4 becomes 4.00.
        QCOMPARE(dialog->form()->listWidget_2->item(0)->text(),
                 QString("4x  magnification:  4.00  holeindex:  1"));
        QCOMPARE(dialog->form()->listWidget_zoomBody->count(), 1);
    }

    void aboutCommandRunsTheAboutBox()
    {
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        // One answer for each trigger below. The second trigger shows that the command still works
        // after the box has been closed once.
        dialogs.answerDialogResult(QDialog::Accepted).answerDialogResult(QDialog::Accepted);
        fixture.form()->action_about->trigger();
        fixture.form()->action_about->trigger();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().size(), 2);
        QCOMPARE(dialogs.shown().first().className, QStringLiteral("ORVIK::UI::AboutDialog"));
        QCOMPARE(dialogs.shown().first().objectName, QStringLiteral("AboutDialog"));
    }
};

TV_TEST_MAIN(TestSystemSettingsWiring)
#include "tst_systemsettings_wiring.moc"
