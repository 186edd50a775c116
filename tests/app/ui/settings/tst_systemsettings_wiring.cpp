#include "mainwindowfixture.h"
#include "scripteddialogs.h"
#include "settingsdialogfixture.h"
#include "testkit.h"

#include "cameraviewer.h"
#include "cgridlineitem.h"
#include "kxdata.h"
#include "kxdataviewer.h"
#include "systemsettingsdlg.h"
#include "systemsettingsform.h"
#include "ui_mainwindow.h"
#include "uimanager.h"

#include <QAction>
#include <QCheckBox>
#include <QSignalSpy>
#include <QSpinBox>

using ORVIK::GLOBAL::UIManager;

class TestSystemSettingsWiring : public QObject
{
    Q_OBJECT

private slots:
    void init() { TvTest::freshSettingsState(); }

    void firstViewerTakesTheLoadedRecord()
    {
        QJsonObject member;
        member.insert(QStringLiteral("grid_size"), 250);
        QJsonObject root;
        root.insert(QStringLiteral("measure property"), member);
        QVERIFY(TvTest::writeJsonFile(TvTest::measureParameterPath(), root));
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
        QSignalSpy scales(manager, &UIManager::signal_sendScale);
        dialog->form()->grid_size->setValue(300);
        QCOMPARE(view->gridItem()->step(), 300);
        QCOMPARE(scales.size(), 1);
        const int tab = manager->AddViewerTab(new ORVIK::GENERAL::KxData(8, 8, ORVIK::GENERAL::IMAGE_RGB24), QString());
        QVERIFY(tab > 0);
        QVERIFY(manager->GetCurrentViewer() != manager->GetCameraViewer());
        QCOMPARE(manager->GetCurrentViewer()->view()->gridItem()->step(), 300);

        QVERIFY(dialog->form()->show_the_objective->isChecked());
        dialog->form()->show_the_objective->click();
        QVERIFY(!view->isMagnificationVisible());
        dialog->form()->show_the_objective->click();
        QVERIFY(view->isMagnificationVisible());
        QCOMPARE(scales.size(), 3);
    }

    void aboutCommandRunsTheAboutBox()
    {
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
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
