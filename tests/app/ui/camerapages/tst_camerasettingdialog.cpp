/*
 * Checks that the camera settings dialog shows the values cached in SettingsManager and passes
 * edits on. Check boxes and combo boxes write to the cache and the settings store at once, whereas
 * the video spin boxes change just the cache until SaveAll() runs. A test puts values into the
 * cache or the store first and then builds the dialog, since the widgets are filled during
 * construction. The property button is checked through the fake camera's call log.
 */
#include "testkit.h"

#include "camerapagesfixture.h"
#include "camerasettingdialog.h"
#include "cameramanager.h"
#include "fixtures.h"
#include "settingsmanager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <memory>

using CameraPagesTest::LogMark;
using ORVIK::GLOBAL::CameraManager;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::CameraSettingDialog;

class TestCameraSettingDialog : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CameraSettingDialog> m_dialog;

    template <class T> T *child(const char *name) { return m_dialog->findChild<T *>(QLatin1String(name)); }
    // A default QSettings object names the application's own settings file, which is compared byte
    // by byte below.
    QString storeFile() const
    {
        return QSettings().fileName();
    }

private slots:
    void init()
    {
        // The store is emptied before the manager is released, so the next instance() starts from
        // an empty store and not from an earlier test's values.
        TvTest::clearSettings();
        SettingsManager::release();
        QVERIFY(CameraPagesTest::installFakecam({}));
    }

    void cleanup()
    {
        // The dialog is destroyed before the two managers it uses.
        m_dialog.reset();
        CameraManager::release();
        SettingsManager::release();
    }

    void form()
    {
        m_dialog.reset(new CameraSettingDialog());
        QCOMPARE(m_dialog->objectName(), QString("CameraSettingDialog"));
        QCOMPARE(m_dialog->windowTitle(), QString("Camera Settings Dialog"));
        QVERIFY(!(m_dialog->windowFlags() & Qt::WindowContextHelpButtonHint));
        auto *tabs = child<QTabWidget>("tabWidget");
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->tabText(0), QString("Capture"));
        QCOMPARE(tabs->tabText(1), QString("Video"));
        QCOMPARE(tabs->tabText(2), QString("Other"));
        auto *rules = child<QComboBox>("combo_box_name_rules");
        QCOMPARE(rules->count(), 2);
        QCOMPARE(rules->itemText(0), QString("by time"));
        // The item data, not the text, is what name_rules holds: 0 for time, 1 for serial number.
        QCOMPARE(rules->itemData(0).toInt(), 0);
        QCOMPARE(rules->itemText(1), QString("by serial number"));
        QCOMPARE(rules->itemData(1).toInt(), 1);
        auto *formats = child<QComboBox>("combo_box_file_format");
        QStringList texts;
        for (int i = 0; i < formats->count(); ++i)
            texts << formats->itemText(i);
        QCOMPARE(texts, (QStringList{"BMP", "PNG", "JPG", "TIFF"}));
        // The two maxima are also the limits that videoValuesAreClamped expects in the cache.
        QCOMPARE(child<QSpinBox>("bitrate")->maximum(), 100000000);
        QCOMPARE(child<QSpinBox>("fps")->maximum(), 300);
        QCOMPARE(child<QDialogButtonBox>("buttonBox")->standardButtons(), QDialogButtonBox::Close);
    }

    void showsTheCache()
    {
        auto settings = SettingsManager::instance();
        // The values go into the cache without being saved, so the dialog can show them just by
        // reading the cache.
        settings->auto_save = true;
        settings->draw_overlay_on_picture = false;
        settings->enable_save_camera_param = false;
        settings->name_rules = 1;
        settings->image_file_format = "TIFF";
        settings->use_high_bitdepth = true;
        settings->use_gray_scale_image = true;
        settings->bitrate = 8000000;
        settings->fps = 25;
        m_dialog.reset(new CameraSettingDialog());
        QVERIFY(child<QCheckBox>("check_box_auto_save_picture")->isChecked());
        // isEnabledTo() looks at the widgets below the dialog and leaves the dialog's own state
        // out of the answer.
        QVERIFY(child<QWidget>("save_rules_widgets")->isEnabledTo(m_dialog.get()));
        QVERIFY(!child<QCheckBox>("check_box_draw_overlayer")->isChecked());
        QVERIFY(!child<QCheckBox>("auto_save_camera_param_check")->isChecked());
        QCOMPARE(child<QComboBox>("combo_box_name_rules")->currentText(), QString("by serial number"));
        QCOMPARE(child<QComboBox>("combo_box_file_format")->currentText(), QString("TIFF"));
        QVERIFY(child<QCheckBox>("high_bitdepth")->isChecked());
        QVERIFY(child<QCheckBox>("gray_mode")->isChecked());
        QCOMPARE(child<QSpinBox>("bitrate")->value(), 8000000);
        QCOMPARE(child<QSpinBox>("fps")->value(), 25);
    }

    // Values no item matches are shown as the first item, and kept.
    void unmatchedCacheValuesStay_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("rule");
        QTest::addColumn<QString>("shownFormat");
        QTest::addColumn<QString>("shownRule");
        QTest::newRow("lower-case bmp") << "bmp" << 0 << "BMP" << "by time";
        // Shows that formats are matched with case: "png" falls back to the first item, BMP, and
        // not to PNG. The "bmp" row alone couldn't tell a match from the fallback.
        QTest::newRow("lower-case png") << "png" << 0 << "BMP" << "by time";
        // No item carries the data 2 or -1, so the rule box falls back to "by time" in this row
        // and the next.
        QTest::newRow("prefix rule 2") << "PNG" << 2 << "PNG" << "by time";
        QTest::newRow("negative rule") << "JPG" << -1 << "JPG" << "by time";
    }

    void unmatchedCacheValuesStay()
    {
        QFETCH(QString, format);
        QFETCH(int, rule);
        QFETCH(QString, shownFormat);
        QFETCH(QString, shownRule);
        auto settings = SettingsManager::instance();
        settings->image_file_format = format;
        settings->name_rules = rule;
        m_dialog.reset(new CameraSettingDialog());
        QCOMPARE(child<QComboBox>("combo_box_file_format")->currentText(), shownFormat);
        QCOMPARE(child<QComboBox>("combo_box_name_rules")->currentText(), shownRule);
        // Showing the fallback must not count as a choice: the cache keeps the odd value, and the
        // store has no such key until an item is picked.
        QCOMPARE(settings->image_file_format, format);
        QCOMPARE(settings->name_rules, rule);
        QVERIFY(!TvTest::readSetting("camera/image_file_format").isValid());
        QVERIFY(!TvTest::readSetting("camera/name_rules").isValid());
        // Picking an item writes it.
        child<QComboBox>("combo_box_file_format")->setCurrentIndex(3);
        // Index 3 is TIFF. The box stood on index 0 or on the matched format, so this is a real
        // change and triggers the write.
        QCOMPARE(settings->image_file_format, QString("TIFF"));
        QCOMPARE(TvTest::readSetting("camera/image_file_format").toString(), QString("TIFF"));
        child<QComboBox>("combo_box_name_rules")->setCurrentIndex(1);
        QCOMPARE(settings->name_rules, 1);
        QCOMPARE(TvTest::readSetting("camera/name_rules").toInt(), 1);
    }

    void videoValuesAreClamped_data()
    {
        QTest::addColumn<uint>("bitrate");
        QTest::addColumn<uint>("fps");
        QTest::addColumn<uint>("cachedBitrate");
        QTest::addColumn<uint>("cachedFps");
        QTest::newRow("too high") << 200000000u << 500u << 100000000u << 300u;
        // Both numbers exceed a signed 32-bit int: converted too early, 3000000000 would turn into
        // -1294967296 and 4294967295 into -1, and the clamp would end at the lower limit instead
        // of the upper one.
        QTest::newRow("beyond int") << 3000000000u << 4294967295u << 100000000u << 300u;
        QTest::newRow("in range") << 4000000u << 30u << 4000000u << 30u;
    }

    void videoValuesAreClamped()
    {
        QFETCH(uint, bitrate);
        QFETCH(uint, fps);
        QFETCH(uint, cachedBitrate);
        QFETCH(uint, cachedFps);
        auto settings = SettingsManager::instance();
        settings->bitrate = bitrate;
        settings->fps = fps;
        m_dialog.reset(new CameraSettingDialog());
        // Unlike an unmatched combo value, a video value above the limit is corrected in the cache
        // as soon as the dialog is built.
        QCOMPARE(settings->bitrate, cachedBitrate);
        QCOMPARE(settings->fps, cachedFps);
        QCOMPARE(uint(child<QSpinBox>("bitrate")->value()), cachedBitrate);
    }

    void autoSaveUncheckDisablesRules()
    {
        SettingsManager::instance()->auto_save = true;
        m_dialog.reset(new CameraSettingDialog());
        m_dialog->show();
        auto *box = child<QCheckBox>("check_box_auto_save_picture");
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(!box->isChecked());
        // Unchecking auto save disables the container, and both rule boxes are disabled with it;
        // the second click brings them back.
        QVERIFY(!child<QWidget>("save_rules_widgets")->isEnabled());
        QVERIFY(!child<QComboBox>("combo_box_name_rules")->isEnabled());
        QVERIFY(!child<QComboBox>("combo_box_file_format")->isEnabled());
        QCOMPARE(SettingsManager::instance()->auto_save, false);
        QCOMPARE(TvTest::readSetting("camera/auto_save").toBool(), false);
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(child<QComboBox>("combo_box_file_format")->isEnabled());
        QCOMPARE(TvTest::readSetting("camera/auto_save").toBool(), true);
    }

    void checkBoxesWriteCacheAndStore_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("key");
        QTest::newRow("overlay") << "check_box_draw_overlayer" << "camera/draw_overlay_on_picture";
        // The key is spelled the way the store holds it, here and in the cache map below.
        QTest::newRow("camera param") << "auto_save_camera_param_check" << "ganeral/enable_save_camera_param";
        QTest::newRow("gray") << "gray_mode" << "camera/use_gray_scale_image";
        QTest::newRow("high bit depth") << "high_bitdepth" << "camera/use_high_bitdepth";
    }

    void checkBoxesWriteCacheAndStore()
    {
        QFETCH(QString, box);
        QFETCH(QString, key);
        m_dialog.reset(new CameraSettingDialog());
        m_dialog->show();
        auto *check = m_dialog->findChild<QCheckBox *>(box);
        // Starting from whatever state the box has keeps this test independent of the default
        // values.
        const bool before = check->isChecked();
        check->click();
        QCOMPARE(check->isChecked(), !before);
        QCOMPARE(TvTest::readSetting(key).toBool(), !before);
        auto settings = SettingsManager::instance();
        // Built after the click, because the map copies the flags as they are at this moment.
        const QMap<QString, bool> cache{
            {"camera/draw_overlay_on_picture", settings->draw_overlay_on_picture},
            {"ganeral/enable_save_camera_param", settings->enable_save_camera_param},
            {"camera/use_gray_scale_image", settings->use_gray_scale_image},
            {"camera/use_high_bitdepth", settings->use_high_bitdepth}};
        // A new data row needs an entry in the map as well, since value() returns false for an
        // unknown key.
        QCOMPARE(cache.value(key), !before);
    }

    void videoChangesReachTheStoreOnlyOnSaveAll()
    {
        QVERIFY(TvTest::writeSettings({{"video/bitrate", 5000000}, {"video/fps", 10}}));
        // Releasing the manager makes the next instance() load the values just written to the
        // store.
        SettingsManager::release();
        auto settings = SettingsManager::instance();
        m_dialog.reset(new CameraSettingDialog());
        // Taken once the dialog exists, so the comparison covers the two edits alone.
        const QByteArray before = TvTest::readFileBytes(storeFile());
        // Guards against two failed reads comparing equal.
        QVERIFY(!before.isEmpty());
        child<QSpinBox>("bitrate")->setValue(7000000);
        child<QSpinBox>("fps")->setValue(15);
        QCOMPARE(settings->bitrate, 7000000u);
        QCOMPARE(settings->fps, 15u);
        QCOMPARE(TvTest::readFileBytes(storeFile()), before);
        settings->SaveAll();
        QCOMPARE(TvTest::readSetting("video/bitrate").toUInt(), 7000000u);
        QCOMPARE(TvTest::readSetting("video/fps").toUInt(), 15u);
    }

    void propertyOfTheSelectedCamera()
    {
        auto camera = CameraManager::instance();
        camera->SelectCamera("Fake A");
        // The camera is selected but not open; its property dialog must still be reachable.
        QVERIFY(camera->IsNull());
        m_dialog.reset(new CameraSettingDialog());
        m_dialog->show();
        // Brings the "Other" tab to the front before the button is clicked.
        child<QTabWidget>("tabWidget")->setCurrentIndex(2);
        LogMark mark;
        QTest::mouseClick(child<QPushButton>("propertyBtn"), Qt::LeftButton);
        QCOMPARE(mark.writes(), QStringList{"ShowPropertyDlg"});
    }

    void propertyWithoutSelectionDoesNothing()
    {
        CameraManager::instance();
        m_dialog.reset(new CameraSettingDialog());
        LogMark mark;
        m_dialog->onShowProperty();
        // With no camera selected there may be no call at all, not even a getter.
        QCOMPARE(mark.lines(), QStringList());
    }

    void closeRejects()
    {
        m_dialog.reset(new CameraSettingDialog());
        m_dialog->show();
        // The Close button has the reject role, so closing must end in rejected, once.
        QSignalSpy rejected(m_dialog.get(), &QDialog::rejected);
        child<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Close)->click();
        QCOMPARE(rejected.count(), 1);
    }
};

TV_TEST_MAIN(TestCameraSettingDialog)
#include "tst_camerasettingdialog.moc"
