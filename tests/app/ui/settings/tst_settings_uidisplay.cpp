/*
 * Checks the boxes that choose which camera pages are visible, stored under "UIDisplay" in
 * customconfig.ini. Building the dialog creates the group if it is missing and otherwise reads it
 * as it stands. A change of a box, by click or by setter, writes its key and asks the host to show
 * or hide the page; without a panel only the key is written. The tests compare the ini file with
 * the calls that a recording host collects.
 */
#include "settingsdialogfixture.h"
#include "testkit.h"

#include "component/checkbox.h"
#include "component/customconfig.h"
#include "systemsettingsdlg.h"
#include "systemsettingsform.h"

#include <QSettings>

using ORVIK::UI::SystemsettingsDlg;

namespace {

QVariant uiDisplay(const QString &key)
{
    return ORVIK::GLOBAL::openCustomConfig()->value(QStringLiteral("UIDisplay/") + key);
}

// These eight names must agree with the count of 8 "=true" lines that missingGroupIsCreatedAllTrue
// expects.
const char *const kKeys[] = {"CameraList",         "CameraParameter", "CaptureRecord",
                             "Exposure",           "ExtendedProperties", "WhiteBalance",
                             "BlackBalance",       "Flip"};

} // namespace

class TestSettingsUiDisplay : public QObject
{
    Q_OBJECT

private slots:
    void init() { TvTest::freshPagesState(); }

    void missingGroupIsCreatedAllTrue_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::newRow("no file") << QByteArray();
        QTest::newRow("other groups only") << QByteArray("[layouts]\nnames=a\n");
        QTest::newRow("garbage") << QByteArray("\x01\x02[[[\n=\n\xff\xfe", 9);
    }

    void missingGroupIsCreatedAllTrue()
    {
        QFETCH(QByteArray, before);
        // An empty value writes no file, so the "no file" row starts without one instead of with
        // an empty one.
        if (!before.isEmpty())
            QVERIFY(TvTest::writeTextFile(ORVIK::GLOBAL::customConfigPath(), before));
        {
            SystemsettingsDlg dialog;
            for (CheckBox *box : dialog.findChildren<CheckBox *>())
                QVERIFY2(box->isChecked(), qPrintable(box->iniKey()));
        }
        // Cuts out the text from the group's header to the next header or the end of the file, so
        // that "=true" in other groups is not counted.
        const QByteArray text = TvTest::readFileBytes(ORVIK::GLOBAL::customConfigPath());
        const QByteArray group = text.mid(text.indexOf("[UIDisplay]"));
        QCOMPARE(group.left(group.indexOf("\n[", 1) < 0 ? group.size() : group.indexOf("\n[", 1))
                     .count("=true"),
                 8);
        for (const char *key : kKeys)
            QCOMPARE(uiDisplay(QLatin1String(key)).toBool(), true);
        // The unrelated group of that row has to survive the creation of the new one.
        if (before.startsWith("[layouts]"))
            QCOMPARE(ORVIK::GLOBAL::openCustomConfig()->value("layouts/names").toString(),
                     QString("a"));
    }

    // A stored group is read as it is: false, a missing key false, a
    // non-boolean value as QVariant converts it.
    void storedGroupIsRead()
    {
        QVERIFY(TvTest::writeTextFile(ORVIK::GLOBAL::customConfigPath(),
                                      "[UIDisplay]\nWhiteBalance=false\nFlip=true\nExposure=abc\n"
                                      "CameraList=1\n"));
        // The group exists, so no defaults are filled in: CaptureRecord is missing and reads as
        // false, whereas a wholly missing group would make it true.
        SystemsettingsDlg dialog;
        auto *ui = dialog.form();
        QCOMPARE(ui->cb_whiteBalance->isChecked(), false);
        QCOMPARE(ui->cb_flip->isChecked(), true);
        QCOMPARE(ui->cb_exposure->isChecked(), true); // a non-empty text other than "false"
        QCOMPARE(ui->cb_cameraList->isChecked(), true);
        QCOMPARE(ui->cb_captureRecord->isChecked(), false);
        QVERIFY(ui->cb_extendedProperties->isHidden());
        QCOMPARE(dialog.ReadIni("CaptureRecord"), false);
    }

    void boxShowsOrHidesItsPageAndWrites()
    {
        TvTest::RecordingHost host;
        SystemsettingsDlg dialog;
        // Drops the calls made while the dialog was built, leaving only those caused by the
        // clicks.
        host.calls.clear();
        dialog.form()->cb_whiteBalance->click();
        QCOMPARE(host.calls, QStringList{"HideWhiteBalance"});
        // Compared as text because a missing key would also convert to false, but its text would
        // be empty.
        QCOMPARE(uiDisplay("WhiteBalance").toString(), QString("false"));
        // The raw file is read as well, to show that the change has reached the disk and not just
        // a settings object in memory.
        const QByteArray text = TvTest::readFileBytes(ORVIK::GLOBAL::customConfigPath());
        QVERIFY2(text.contains("WhiteBalance=false"), text.constData());
        dialog.form()->cb_whiteBalance->click();
        QCOMPARE(host.calls, (QStringList{"HideWhiteBalance", "ShowWhiteBalance"}));
        QCOMPARE(uiDisplay("WhiteBalance").toBool(), true);
    }

    void setCheckedActsOnlyOnAChange()
    {
        TvTest::RecordingHost host;
        SystemsettingsDlg dialog;
        host.calls.clear();
        // The newly created group has Flip at true, so setting true again is no change and the
        // host hears nothing.
        dialog.SetFlipChecked(true);
        QVERIFY(host.calls.isEmpty());
        dialog.SetFlipChecked(false);
        QCOMPARE(host.calls, QStringList{"HideFlip"});
        QCOMPARE(uiDisplay("Flip").toBool(), false);
        dialog.SetCameraParameterChecked(false);
        QCOMPARE(host.calls.last(), QString("HideCameraParameter"));
    }

    void withoutPanelTheKeyIsStillWritten()
    {
        TvTest::RecordingHost host;
        // Set before the dialog is built. The calls are not cleared afterwards, so construction
        // must not reach the panel either.
        host.panel = false;
        SystemsettingsDlg dialog;
        dialog.form()->cb_exposure->click();
        QVERIFY(host.calls.isEmpty());
        QCOMPARE(uiDisplay("Exposure").toBool(), false);
    }

    // The default host without a camera dock skips the panel.
    void defaultHostWithoutDockWrites()
    {
        SystemsettingsDlg dialog;
        dialog.SetCaptureRecordChecked(false);
        QCOMPARE(uiDisplay("CaptureRecord").toBool(), false);
    }
};

TV_TEST_MAIN(TestSettingsUiDisplay)
#include "tst_settings_uidisplay.moc"
