/*
 * Drives the settings dialog through its widgets and compares the control on the page, the cached
 * SettingsManager singleton and the QSettings store after a change. Tests that start from stored
 * values write the store first, release the singleton and then build the dialog, so that the cache
 * is loaded from what was just written. Tests that start from a cached value set the singleton's
 * fields directly before they build the dialog. Store, singleton and host outlive a single dialog,
 * which is why the state is reset before each test.
 */
#include "scripteddialogs.h"
#include "settingsdialogfixture.h"
#include "testkit.h"

#include "settingsmanager.h"
#include "systemsettingsdlg.h"
#include "systemsettingsform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::SystemsettingsDlg;

// Qt Test runs the private slots as tests; a slot whose name ends in _data supplies the rows for
// the slot of the same name and is not a test itself.
class TestSettingsCamera : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so the rows of
    // storedValues do not build on one another.
    void init() { TvTest::freshPagesState(); }

    void autoSaveEnablesTheRules()
    {
        SystemsettingsDlg dialog;
        auto *ui = dialog.form();
        QVERIFY(!ui->save_rules_widgets->isEnabled());
        // click() acts like a user's press and emits clicked as well as toggled, while
        // setChecked() would emit toggled only.
        ui->check_box_auto_save_picture->click();
        QVERIFY(ui->save_rules_widgets->isEnabled());
        // The store is compared as text because toBool() would also accept other spellings, such
        // as 1.
        QCOMPARE(QSettings().value("camera/auto_save").toString(), QString("true"));
        QCOMPARE(SettingsManager::instance()->auto_save, true);
    }

    void customRuleEnablesThePrefix()
    {
        SystemsettingsDlg dialog;
        auto *ui = dialog.form();
        QVERIFY(!ui->edit_custom_prefixes->isEnabled());
        ui->check_box_auto_save_picture->click();
        // Auto save alone does not open the prefix field. It needs rule index 2 as well, and index
        // 1 closes it again although auto save is still on.
        QVERIFY(!ui->edit_custom_prefixes->isEnabled());
        ui->combo_box_name_rules->setCurrentIndex(2);
        QVERIFY(ui->edit_custom_prefixes->isEnabled() && ui->label_custom_prefixes->isEnabled());
        QCOMPARE(QSettings().value("camera/name_rules").toInt(), 2);
        ui->combo_box_name_rules->setCurrentIndex(1);
        QVERIFY(!ui->edit_custom_prefixes->isEnabled());
        QCOMPARE(ui->label_custom_prefixes->styleSheet(),
                 QString("background-color:rgba(255,255,255,0);"));
        QCOMPARE(SettingsManager::instance()->name_rules, 1);
        // The format is stored as the text of the entry, here TIFF for index 3, whereas the naming
        // rule above is stored as its index.
        ui->combo_box_file_format->setCurrentIndex(3);
        QCOMPARE(QSettings().value("camera/image_file_format").toString(), QString("TIFF"));
    }

    // Stored values: what the page shows, what the cache holds, and whether
    // building the dialog wrote the key back.
    void storedValues_data()
    {
        // The control column is an object name for findChild. Shown and cached values are texts,
        // so that numbers and strings can share one column.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("cached");
        QTest::addColumn<bool>("writtenBack");
        // The match ignores case for the page only: the combo box shows BMP while the cache keeps
        // "bmp" as it was stored.
        QTest::newRow("format bmp") << "camera/image_file_format" << QVariant("bmp")
                                    << "combo_box_file_format" << "BMP" << "bmp" << false;
        QTest::newRow("format png") << "camera/image_file_format" << QVariant("PNG")
                                    << "combo_box_file_format" << "PNG" << "PNG" << false;
        // A rule of 5, or -1 in the next row, is shown as "by time", but the cache keeps the raw
        // number.
        QTest::newRow("rule 5") << "camera/name_rules" << QVariant(5) << "combo_box_name_rules"
                                << "by time" << "5" << false;
        QTest::newRow("rule -1") << "camera/name_rules" << QVariant(-1) << "combo_box_name_rules"
                                 << "by time" << "-1" << false;
        // Text that is not a number ends as 1000 on the page and in the cache alike, unlike the
        // naming rules, where the two differ.
        QTest::newRow("bitrate abc") << "video/bitrate" << QVariant("abc") << "bitrate" << "1000"
                                     << "1000" << false;
        // 2000000000 still fits a signed 32-bit integer, whose maximum is 2147483647, while
        // 4000000000 in the next row fits only an unsigned one. Both must be limited to 10000000
        // and not turn negative on the way.
        QTest::newRow("bitrate 2e9") << "video/bitrate" << QVariant(2000000000u) << "bitrate"
                                     << "10000000" << "10000000" << false;
        QTest::newRow("bitrate 4e9") << "video/bitrate" << QVariant(4000000000u) << "bitrate"
                                     << "10000000" << "10000000" << false;
        // The control limits the days to 1 to 180, so 0 is shown as 1 and 500 as 180. The cache
        // keeps the stored number, so opening the dialog does not change the clean-up limit.
        QTest::newRow("0 days") << "ganeral/clean_data_items" << QVariant(0) << "slider_interval"
                                << "1" << "0" << false;
        QTest::newRow("500 days") << "ganeral/clean_data_items" << QVariant(500)
                                  << "slider_interval" << "180" << "500" << false;
        QTest::newRow("prefix") << "camera/custom_prefixes" << QVariant("lab a")
                                << "edit_custom_prefixes" << "lab a" << "lab a" << true;
    }

    void storedValues()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, control);
        QFETCH(QString, shown);
        QFETCH(QString, cached);
        QFETCH(bool, writtenBack);
        // The order matters: the store is filled, then the old singleton is released, so that the
        // next instance() starts from this row's value and not from an earlier cache.
        TvTest::writeSettings({{key, stored}});
        SettingsManager::release();
        TvTest::RecordingHost host;
        // Taken before the dialog exists; a row without write-back must find the same number of
        // lines for its key afterwards.
        const QByteArray before = TvTest::readFileBytes(QSettings().fileName());
        SystemsettingsDlg dialog;
        QWidget *widget = dialog.findChild<QWidget *>(control);
        QVERIFY(widget);
        // Stays empty if the control is none of the three types below. No row expects an empty
        // text, so such a control fails the comparison.
        QString text;
        if (auto *combo = qobject_cast<QComboBox *>(widget))
            text = combo->currentText();
        else if (auto *spin = qobject_cast<QSpinBox *>(widget))
            text = QString::number(spin->value());
        else if (auto *edit = qobject_cast<QLineEdit *>(widget))
            text = edit->text();
        QCOMPARE(text, shown);
        auto settings = SettingsManager::instance();
        // The last branch takes each key that is not named before it. A new row with another key
        // needs its own branch, or it would be compared with custom_prefixes.
        const QString inCache = key == "camera/image_file_format" ? settings->image_file_format
                                : key == "camera/name_rules"      ? QString::number(settings->name_rules)
                                : key == "video/bitrate"          ? QString::number(settings->bitrate)
                                : key == "ganeral/clean_data_items"
                                    ? QString::number(settings->clean_data_items)
                                    : settings->custom_prefixes;
        QCOMPARE(inCache, cached);
        // Takes the key without its group, as the file lists it below a group header:
        // "camera/name_rules" becomes "name_rules=".
        const QString line = key.section('/', 1) + "=";
        QCOMPARE(TvTest::readFileBytes(QSettings().fileName()).count(line.toLatin1()),
                 writtenBack ? 1 : before.count(line.toLatin1()));
    }

    void emptyGalleryPathShowsTheApplicationFolder()
    {
        // Only the cache is emptied here. The dialog fills the field from the cache and puts the
        // application folder in place of an empty path.
        SettingsManager::instance()->gallery_path.clear();
        SystemsettingsDlg dialog;
        QCOMPARE(dialog.form()->edit_gallery_path->text(), QCoreApplication::applicationDirPath());
    }

    // Every typed character switches the clean-up off before its path is
    // stored and refreshes the gallery once.
    void typedGalleryPathSwitchesCleanUpOffFirst()
    {
        // These fields must be set before the dialog is built, because its controls take their
        // first state from the cache.
        auto settings = SettingsManager::instance();
        settings->enable_auto_clean_data = true;
        settings->clean_data_items = 7;
        settings->auto_save = true;
        QStringList seen;
        SystemsettingsDlg *shown = nullptr;
        SystemsettingsDlg::Host host;
        // Records the stored path, the stored sub path, the cached clean-up flag and the box at
        // the moment of the refresh. "shown" is captured by reference and must point to the dialog
        // before the first refresh arrives.
        host.updateGalleryPath = [&] {
            seen << QString("%1 %2 %3 %4")
                        .arg(QSettings().value("ganeral/gallery_path").toString())
                        .arg(QSettings().value("ganeral/gallery_sub_path", "unset").toString())
                        .arg(settings->enable_auto_clean_data)
                        .arg(shown->form()->check_box_auto_clean_data->isChecked());
        };
        SystemsettingsDlg::setHost(host);
        SystemsettingsDlg dialog;
        shown = &dialog;
        QVERIFY(dialog.form()->check_box_auto_clean_data->isChecked());
        // Clearing the field is an edit too, so whatever it recorded is dropped before the typing
        // starts.
        dialog.form()->edit_gallery_path->clear();
        seen.clear();
        QTest::keyClicks(dialog.form()->edit_gallery_path, "/t");
        // The lambda refers to locals of this test, so the default host goes back before they
        // leave scope.
        SystemsettingsDlg::setHost(SystemsettingsDlg::defaultHost());
        // Two keys give two refreshes, with the path stored as "/" and then as "/t". The double
        // space is an empty sub path; a key missing from the store would read "unset". The two
        // zeros are the cached flag and the box, both off by then.
        QCOMPARE(seen, (QStringList{"/  0 0", "/t  0 0"}));
        QCOMPARE(settings->gallery_path, QString("/t"));
        QCOMPARE(settings->gallery_sub_path, QString());
        // Switching the clean-up off leaves the number of days as it was.
        QCOMPARE(settings->clean_data_items, 7);
        QVERIFY(!dialog.form()->slider_interval->isEnabled());
    }

    void cleanUpWarnsOnlyWhenSwitchedOn()
    {
        SettingsManager::instance()->clean_data_items = 0;
        SystemsettingsDlg dialog;
        auto *ui = dialog.form();
        TvTest::ScriptedDialogs dialogs;
        // The answer is queued before the click because the message box opens inside click().
        dialogs.answerButton(QMessageBox::Ok);
        ui->check_box_auto_clean_data->click();
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().first().title, QString("Clean Data"));
        QCOMPARE(dialogs.shown().first().text,
                 QString("Data will be deleted after the expiration date!"));
        auto settings = SettingsManager::instance();
        QVERIFY(settings->enable_auto_clean_data);
        // The spin box's value: never a zero-day limit.
        QCOMPARE(settings->clean_data_items, 1);
        QVERIFY(ui->slider_interval->isEnabled());
        ui->check_box_auto_clean_data->click();
        // Still one dialog: switching off asks nothing.
        QCOMPARE(dialogs.shown().size(), 1);
        TV_VERIFY_DIALOGS(dialogs);
        QVERIFY(!settings->enable_auto_clean_data);
        QVERIFY(!ui->slider_interval->isEnabled());
    }

    void bitrateReachesTheStoreAtEnd()
    {
        SystemsettingsDlg dialog;
        // A new bitrate reaches the cache at once but the store only through SaveAll(), unlike the
        // auto save box and the combo boxes, which write immediately.
        dialog.form()->bitrate->setValue(123456);
        QCOMPARE(SettingsManager::instance()->bitrate, 123456u);
        QVERIFY(!QSettings().contains("video/bitrate"));
        SettingsManager::instance()->SaveAll();
        QCOMPARE(QSettings().value("video/bitrate").toUInt(), 123456u);
    }

    void logSwitchIsAlwaysOff()
    {
        // Both switches are stored as true, so the unchecked log box and the false in the cache
        // cannot come from an empty store.
        TvTest::writeSettings({{"ganeral/enable_avocet_log", true}, {"ganeral/auto_open_camera", true}});
        SettingsManager::release();
        SystemsettingsDlg dialog;
        QVERIFY(!dialog.form()->check_box_enable_avocet_log->isChecked());
        QVERIFY(dialog.form()->check_box_enable_avocet_log->isHidden());
        QVERIFY(dialog.form()->check_box_auto_open_camera->isHidden());
        QVERIFY(dialog.form()->fps->isHidden());
        QCOMPARE(SettingsManager::instance()->enable_avocet_log, false);
    }

    void refusedWifiRemovalStaysChecked()
    {
        SettingsManager::instance()->enable_hdWifi_camera = true;
        TvTest::RecordingHost host;
        // With the removal refused, the click that unchecks the box must end with it checked
        // again. The last number in the recorded calls follows the requested state: 0 for the
        // removal, 1 when the other camera is switched on.
        host.refuseWifiRemoval = true;
        SystemsettingsDlg dialog;
        dialog.form()->hdWifiCamera->click();
        QVERIFY(dialog.form()->hdWifiCamera->isChecked());
        QCOMPARE(host.calls, QStringList{"EnableWifi 0 0"});
        dialog.form()->heronWifiCamera->click();
        QCOMPARE(host.calls.last(), QString("EnableWifi 2 1"));
        QVERIFY(SettingsManager::instance()->enable_dunlincam_wifi_camera);
        dialog.form()->propertyBtn->click();
        QCOMPARE(host.calls.last(), QString("ShowSelectedPropertyDlg"));
    }
};

// The class is defined in a .cpp file, so its moc output has to be included below it; without that
// the meta-object behind the test slots would be undefined.
TV_TEST_MAIN(TestSettingsCamera)
#include "tst_settings_camera.moc"
