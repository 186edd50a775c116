/*
 * Checks that the boxes of the measure settings page take effect at once: a click writes the key
 * to the settings file, emits OnMeasureChange where the table says so, and decides how the next
 * dialog starts. A table pairs the object name of each box with its key, and one test body runs
 * for every row. SettingsManager is shared by the whole process, so it is released between the two
 * dialogs of a row.
 */
#include "settingsdialogfixture.h"
#include "testkit.h"

#include "systemsettingsdlg.h"
#include "systemsettingsform.h"

#include <QCheckBox>
#include <QSettings>
#include <QSignalSpy>

using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::SystemsettingsDlg;

class TestSystemSettingsMeasureSettings : public QObject
{
    Q_OBJECT

private slots:
    void init() { TvTest::freshSettingsState(); }

    void boxWritesItsKeyAtOnce_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("initially");
        QTest::addColumn<int>("emitted");
        QTest::newRow("keep measure") << "measure_select_opt" << "measure/keep_measure" << true << 1;
        QTest::newRow("objective") << "show_the_objective" << "measure/show_objective" << true << 1;
        // The exception in the table: this box starts unchecked and its click emits nothing.
        QTest::newRow("centre line")
            << "show_parallel_centerline" << "measure/show_centerline" << false << 0;
        // These boxes all start checked and emit once, so only name and key are listed. The keys
        // are searched for in the file as spelled here, so they must match the stored spelling
        // letter for letter.
        const char *data[][2] = {
            {"checkBox_ElsMajor", "measure/show_ellipse_majorAxis"},
            {"checkBox_ElsMinor", "measure/show_ellipse_minorAxis"},
            {"checkBox_ElsPer", "measure/show_ellipse_perimeter"},
            {"checkBox_ElsArea", "measure/show_ellipse_area"},
            {"checkBox_Rect_Wid", "measure/show_rectanle_wid"},
            {"checkBox_Rect_Hei", "measure/show_rectanle_hei"},
            {"checkBox_Rect_per", "measure/show_rectanle_perimeter"},
            {"checkBox_Rect_Area", "measure/show_rectanle_area"},
            {"checkBox_Cir_Rad", "measure/show_circle_rad"},
            {"checkBox_Cir_Dia", "measure/show_circle_diameter"},
            {"checkBox_Cir_Per", "measure/show_circle_permeter"},
            {"checkBox_Cir_Area", "measure/show_circle_area"},
            {"checkBox_Poly_Per", "measure/show_polygon_permeter"},
            {"checkBox_Poly_Area", "measure/show_polygon_area"},
        };
        for (const auto &row : data)
            QTest::newRow(row[0]) << row[0] << row[1] << true << 1;
    }

    // Each click writes the store while the dialog lives, emits the record
    // unchanged (but for the centre line), and a new dialog shows the state.
    void boxWritesItsKeyAtOnce()
    {
        QFETCH(QString, box);
        QFETCH(QString, key);
        QFETCH(bool, initially);
        QFETCH(int, emitted);
        const QString store = QSettings().fileName();
        {
            SystemsettingsDlg dialog;
            // Boxes are found by object name, so renaming one in the form makes this null and
            // fails the row by its name.
            auto *check = dialog.findChild<QCheckBox *>(box);
            QVERIFY(check);
            QCOMPARE(check->isChecked(), initially);
            const int gridSize = dialog.GetMeasureProperty().gridSize;
            QSignalSpy spy(&dialog, &SystemsettingsDlg::OnMeasureChange);
            check->click();
            QCOMPARE(spy.size(), emitted);
            // The box is no part of the record, so the grid size stands in as a sign that the
            // record was sent unchanged.
            if (emitted)
                QCOMPARE(spy.first().first().value<ORVIK::GENERAL::MeasureProperty>().gridSize,
                         gridSize);
            // The file itself is read, since QSettings objects in one process share a cache and
            // could return a value that has not reached the disk.
            const QByteArray text = TvTest::readFileBytes(store);
            // The INI format puts the group in a section heading, so the line holds only the part
            // after the slash: "measure/show_circle_rad" is looked up as "show_circle_rad=false".
            const QByteArray line =
                key.section('/', 1).toLatin1() + (initially ? "=false" : "=true");
            QVERIFY2(text.contains(line), text.constData());
        }
        // Released after the first dialog is gone, so that the second one takes its state from the
        // store and not from values left in memory.
        SettingsManager::release();
        SystemsettingsDlg again;
        QCOMPARE(again.findChild<QCheckBox *>(box)->isChecked(), !initially);
    }

    void autoSavePropertyWritesWithoutBroadcast()
    {
        SystemsettingsDlg dialog;
        QSignalSpy spy(&dialog, &SystemsettingsDlg::OnMeasureChange);
        // The slot is called directly. It must reach both the singleton and the store, but send no
        // record.
        dialog.onAutoSaveProperty(true);
        QCOMPARE(spy.size(), 0);
        QCOMPARE(SettingsManager::instance()->auto_save_property, true);
        QCOMPARE(TvTest::readSetting(QStringLiteral("measure/auto_save_property")).toBool(), true);
    }
};

TV_TEST_MAIN(TestSystemSettingsMeasureSettings)
#include "tst_systemsettings_measuresettings.moc"
