/*
 * Checks the settings that the dialog writes while it is built or as soon as a control is clicked:
 * the plug-in thresholds, the stitching quality, the z-stack output and the image switches. A test
 * typically fills the store, builds the dialog, clicks and reads the store again without any save
 * in between. Where the cache matters, the singleton is released after the store is written, so
 * that it loads the new values.
 */
#include "settingsdialogfixture.h"
#include "testkit.h"

#include "settingsmanager.h"
#include "systemsettingsdlg.h"
#include "systemsettingsform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSettings>

using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::SystemsettingsDlg;

namespace {

// The plug-in keys of the store file.
QStringList pluginLines()
{
    // Reads the raw file instead of asking QSettings, so that the exact text and the order of the
    // lines can be compared. Group headers and other keys are dropped by their prefix.
    QStringList lines;
    for (const QByteArray &line : TvTest::readFileBytes(QSettings().fileName()).split('\n')) {
        if (line.startsWith("EDF_") || line.startsWith("Stitch_"))
            lines << QString::fromLatin1(line);
    }
    return lines;
}

} // namespace

class TestSettingsOther : public QObject
{
    Q_OBJECT

private slots:
    void init() { TvTest::freshPagesState(); }

    void constructionWritesBothThresholds()
    {
        TvTest::writeSettings({{"ganeral/EDF_sim_threshold", 80}, {"ganeral/Stitch_sim_threshold", 80}});
        // The second round shows that each construction writes the thresholds, not just the first
        // one.
        for (int i = 0; i < 2; ++i) {
            SystemsettingsDlg dialog;
            QCOMPARE(QSettings().value("ganeral/EDF_sim_threshold").toInt(), 95);
            QCOMPARE(QSettings().value("ganeral/Stitch_sim_threshold").toInt(), 95);
            // Puts one key back to 80, so the next dialog has something to correct to 95.
            TvTest::writeSettings({{"ganeral/Stitch_sim_threshold", 80}});
        }
    }

    void storedSharpnessShowsItsButton_data()
    {
        // 8 selects low and 70 selects high. The other values tried, 60, 33, a text and an invalid
        // QVariant, fall back to mid; 60 is not rounded to the nearer 70.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("checked");
        QTest::newRow("8") << QVariant(8) << "radioButton_low";
        QTest::newRow("70") << QVariant(70) << "radioButton_high";
        QTest::newRow("60") << QVariant(60) << "radioButton_mid";
        QTest::newRow("33") << QVariant(33) << "radioButton_mid";
        QTest::newRow("text") << QVariant("high") << "radioButton_mid";
        QTest::newRow("missing") << QVariant() << "radioButton_mid";
    }

    void storedSharpnessShowsItsButton()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, checked);
        TvTest::writeSettings({{"ganeral/Stitch_sharpness_threshold", stored}});
        SystemsettingsDlg dialog;
        QVERIFY(dialog.findChild<QRadioButton *>(checked)->isChecked());
    }

    void qualityWritesTheFourKeysInOrder()
    {
        // A stored 33 starts the page at mid, so the click on high below is a real change.
        TvTest::writeSettings({{"ganeral/Stitch_sharpness_threshold", 33}});
        SystemsettingsDlg dialog;
        // Cleared after the dialog is built, because construction writes keys of its own. What the
        // file holds after the click then comes from the click alone.
        TvTest::clearSettings();
        dialog.form()->radioButton_high->click();
        // The store file lists its keys sorted.
        QCOMPARE(pluginLines(), (QStringList{"EDF_enable_shift=true", "EDF_method=0",
                                             "Stitch_enable_merge=true",
                                             "Stitch_sharpness_threshold=70"}));
        dialog.form()->radioButton_low->click();
        QCOMPARE(QSettings().value("ganeral/Stitch_sharpness_threshold").toInt(), 8);
        dialog.form()->stitch_merge_checkBox->click();
        QCOMPARE(QSettings().value("ganeral/Stitch_enable_merge").toBool(), false);
    }

    void stackChoiceWritesAndStaysExclusive()
    {
        SystemsettingsDlg dialog;
        auto *ui = dialog.form();
        QVERIFY(ui->ckbTiff->isChecked());
        QCOMPARE(QSettings().value("ganeral/zstack_totiff").toString(), QString("true"));
        // Both boxes stand for one stored boolean: Tiff is true and Folder is false. Clicking one
        // therefore has to uncheck the other.
        ui->ckbFolder->click();
        QCOMPARE(QSettings().value("ganeral/zstack_totiff").toString(), QString("false"));
        QCOMPARE(SettingsManager::instance()->zstack_totiff, false);
        QVERIFY(!ui->ckbTiff->isChecked());
        ui->ckbFolder->click(); // the checked box stays checked
        QVERIFY(ui->ckbFolder->isChecked() && !ui->ckbTiff->isChecked());
        ui->ckbTiff->click();
        QCOMPARE(QSettings().value("ganeral/zstack_totiff").toString(), QString("true"));
        QVERIFY(!ui->ckbFolder->isChecked());
    }

    void imageSwitchesWriteNow_data()
    {
        // The calls column lists what the host must hear. Only the enhance switch reaches it; the
        // other two just write their key.
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("gray") << "gray_mode" << "camera/use_gray_scale_image" << QStringList();
        QTest::newRow("bit depth") << "high_bitdepth" << "camera/use_high_bitdepth" << QStringList();
        QTest::newRow("enhance") << "chx_enhance_mode" << "camera/use_enhance_image"
                                 << QStringList{"EnableEnhanceMode"};
    }

    void imageSwitchesWriteNow()
    {
        QFETCH(QString, box);
        QFETCH(QString, key);
        QFETCH(QStringList, calls);
        // The key is stored as true and the cache released, so the box starts checked and one
        // click must store false.
        TvTest::writeSettings({{key, true}});
        SettingsManager::release();
        TvTest::RecordingHost host;
        SystemsettingsDlg dialog;
        auto *check = dialog.findChild<QCheckBox *>(box);
        QVERIFY(check->isChecked());
        check->click();
        QCOMPARE(QSettings().value(key).toString(), QString("false"));
        QCOMPARE(host.calls, calls);
    }
};

TV_TEST_MAIN(TestSettingsOther)
#include "tst_settings_other.moc"
