/*
 * Checks the frame around the settings pages: the fixed window size, the list that switches pages,
 * the order of the construction steps, what closing the dialog keeps, and a picture of each page.
 * Every test builds its own dialog on the stack, drives the widgets through dialog.form() and
 * reads the outcome from the widgets, the dialog's record, the SettingsManager singleton or the
 * settings store. Tests that look at visibility or at the shown size show the dialog and wait for
 * its exposure first.
 */
#include "settingsdialogfixture.h"
#include "testkit.h"

#include "systemsettingsdlg.h"
#include "systemsettingsform.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>

using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::SystemsettingsDlg;

class TestSystemSettingsFrame : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and before each data row, so a setting
    // changed by one row cannot reach the next.
    void init() { TvTest::freshSettingsState(); }

    void titleFixedSizeWithoutHelpButton()
    {
        SystemsettingsDlg dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("System Settings"));
        // Equal minimum and maximum sizes fix the size. The size is compared once more after the
        // show, when layout and window manager have had their say.
        QCOMPARE(dialog.minimumSize(), QSize(745, 600));
        QCOMPARE(dialog.maximumSize(), QSize(745, 600));
        QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.size(), QSize(745, 600));
    }

    void listRowSelectsPage_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("page");
        // The object names of the pages do not follow the rows: row 1 is "tab_2" and row 2 is
        // plain "tab". The test therefore compares names, not indexes.
        QTest::newRow("camera") << 0 << "Camera" << "tab_1";
        QTest::newRow("measure property") << 1 << "Measure Property" << "tab_2";
        QTest::newRow("measure settings") << 2 << "Measure Settings" << "tab";
        QTest::newRow("objective") << 3 << "Objective" << "tab_3";
        QTest::newRow("ui display") << 4 << "UI Display" << "tab_4";
        QTest::newRow("other") << 5 << "Other" << "tab_5";
    }

    void listRowSelectsPage()
    {
        QFETCH(int, row);
        QFETCH(QString, text);
        QFETCH(QString, page);
        SystemsettingsDlg dialog;
        ORVIK::UI::SystemsettingsForm *form = dialog.form();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(form->listWidget->count(), 6);
        // A new dialog starts on row 0, so the "camera" data row selects the row that is already
        // current and shows that the first page fits without any change of row.
        QCOMPARE(form->listWidget->currentRow(), 0);
        QCOMPARE(form->listWidget->item(row)->text(), text);
        form->listWidget->setCurrentRow(row);
        QCOMPARE(form->tabWidget->currentWidget()->objectName(), page);
        // isVisible() is also false for a child of a hidden window, so this check means something
        // only because the dialog was shown above.
        QVERIFY(!form->tabWidget->tabBar()->isVisible());
    }

    void constructionStepsInOrder()
    {
        SystemsettingsDlg dialog;
        // The whole list is compared, so a step that is added, dropped or moved in the dialog
        // needs the same change here. The camera page is built in two parts, and the measure
        // property is loaded after the page steps.
        const QStringList expected = {
            "dialog",          "form",
            "measure data boxes", "tab bar",
            "navigation",      "camera page, first part",
            "objective page",  "serial port",
            "ui display page", "measure property page",
            "camera page, second part", "other page",
            "load measure property", "finish"};
        QCOMPARE(dialog.constructionSteps(), expected);
    }

    // The close box rejects the dialog: nothing the user changed is undone,
    // and the next showing has the controls as they were left.
    void closeBoxKeepsChangesForTheNextShowing()
    {
        SystemsettingsDlg dialog;
        ORVIK::UI::SystemsettingsForm *form = dialog.form();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        form->listWidget->setCurrentRow(2);
        // click() toggles the box, which is checked in a fresh state, so the setting is expected
        // to be false afterwards.
        form->checkBox_ElsMajor->click();
        form->line_size->setValue(7);
        form->edit_custom_prefixes->setText(QStringLiteral("typed"));
        QVERIFY(dialog.close());
        QVERIFY(!dialog.isVisible());

        QCOMPARE(dialog.GetMeasureProperty().lineWidth, 7);
        QCOMPARE(SettingsManager::instance()->show_ellipse_majorAxis, false);
        // The store is read while the dialog still exists, so the value must have been written by
        // the click or the close, not by the destructor.
        QCOMPARE(TvTest::readSetting(QStringLiteral("measure/show_ellipse_majorAxis")).toBool(),
                 false);

        // The setting changes behind the closed dialog. After UpdateCustomPrefix() the text field
        // must follow it and lose "typed", while the row, the box and the line width stay as they
        // were left.
        SettingsManager::instance()->custom_prefixes = QStringLiteral("stored");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.UpdateCustomPrefix();
        QCOMPARE(form->listWidget->currentRow(), 2);
        QCOMPARE(form->tabWidget->currentWidget()->objectName(), QStringLiteral("tab"));
        QVERIFY(!form->checkBox_ElsMajor->isChecked());
        QCOMPARE(form->line_size->value(), 7);
        QCOMPARE(form->edit_custom_prefixes->text(), QStringLiteral("stored"));
    }

    // Pictures of every page for looking at (tests/artifacts/settings_*.png).
    void grabEveryPage()
    {
        SystemsettingsDlg dialog;
        ORVIK::UI::SystemsettingsForm *form = dialog.form();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // QPixmap::save() does not create folders; mkpath() also succeeds when the folder is
        // already there.
        QDir().mkpath(QStringLiteral(TV_ARTIFACT_DIR));
        for (int row = 0; row < form->listWidget->count(); ++row) {
            form->listWidget->setCurrentRow(row);
            const QPixmap picture = dialog.grab();
            // The size of a pixmap counts device pixels, so this holds at a device pixel ratio of
            // 1; at 2 the picture would be 1490 x 1200.
            QCOMPARE(picture.size(), QSize(745, 600));
            QVERIFY(picture.save(QStringLiteral(TV_ARTIFACT_DIR "/settings_page%1.png").arg(row)));
        }
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after the class.
TV_TEST_MAIN(TestSystemSettingsFrame)
#include "tst_systemsettings_frame.moc"
