/*
 * Checks how the settings dialog edits the objectives and zoom lenses kept in the calibration JSON
 * file: adding, removing, importing and reading a file that cannot be used. A click on an add
 * button opens entry dialogs that a script fills in, and the outcome is compared in the file, in
 * the list rows and in the notifications. The file is read back with the external jq tool, so
 * those checks do not rest on the program's own JSON code. Signals of the dialog and calls to the
 * host go into one list, which lets a test fix their order.
 */
#include "scripteddialogs.h"
#include "settingsdialogfixture.h"
#include "testkit.h"

#include "createobjectivedlg.h"
#include "settingsmanager.h"
#include "systemsettingsdlg.h"
#include "systemsettingsform.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSettings>

using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::CreateObjectiveDlg;
using ORVIK::UI::SystemsettingsDlg;

namespace {

// Returns a function that fills in the entry dialog once it is open. The values are captured by
// copy because it runs after this call has returned. A failing QVERIFY leaves only the lambda, but
// still marks the running test as failed. Zoom lenses have no hole, so their tests leave the
// default.
std::function<void(QDialog *)> entry(const QString &name, double magnification, int hole = 1)
{
    return [=](QDialog *dialog) {
        auto *entryDialog = qobject_cast<CreateObjectiveDlg *>(dialog);
        QVERIFY(entryDialog);
        entryDialog->nameEdit()->setText(name);
        entryDialog->magnificationBox()->setValue(magnification);
        entryDialog->holeIndexBox()->setValue(hole);
    };
}

// Runs one filter on the calibration file and returns what jq prints. The -c option puts the
// result on one line without extra spaces, so it can be compared with a literal. If jq cannot
// start, the result is empty and matches none of the expected texts.
QString jq(const QString &filter)
{
    QProcess process;
    process.start(QStringLiteral("jq"), {QStringLiteral("-c"), filter, TvTest::calibrationPath()});
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Lists the rows from top to bottom, so comparing the result checks their order as well as their
// text.
QStringList rows(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Records the dialog's list signals and the host's tab refresh in one order.
struct Emitted
{
    // Points into the host's list without owning it, so the host has to outlive this object.
    QStringList *calls;
    Emitted(SystemsettingsDlg *dialog, TvTest::RecordingHost *host) : calls(&host->calls)
    {
        // The lambdas capture this and are connected without a receiver object, so the connection
        // lasts as long as the dialog. The Emitted object must therefore still exist whenever the
        // dialog emits.
        QObject::connect(dialog, &SystemsettingsDlg::updateObjective,
                         [this] { *calls << "updateObjective"; });
        QObject::connect(dialog, &SystemsettingsDlg::updateZoomLens,
                         [this] { *calls << "updateZoomLens"; });
    }
};

} // namespace

class TestSettingsObjectives : public QObject
{
    Q_OBJECT

private slots:
    void init() { TvTest::freshPagesState(); }

    void addObjectiveKeepsOtherKeys()
    {
        // The file starts with two other sections and no "Objective Info". The add has to create
        // that section and leave the others as they are.
        QVERIFY(TvTest::writeTextFile(TvTest::calibrationPath(),
                                      R"({"Calibration Table":[{"id":"a"}],"Zoom Lens":{"z":2}})"));
        TvTest::RecordingHost host;
        SystemsettingsDlg dialog;
        Emitted emitted(&dialog, &host);
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerDialogResult(QDialog::Accepted, entry("10x", 10, 2));
        dialog.form()->btn_add->click();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(jq(R"(."Objective Info")"), QString(R"({"10x":{"holeindex":2,"magnification":10}})"));
        QCOMPARE(jq(R"(."Calibration Table")"), QString(R"([{"id":"a"}])"));
        QCOMPARE(jq(R"(."Zoom Lens")"), QString(R"({"z":2})"));
        // The row shows the magnification with two decimals, although the file holds the plain
        // number 10.
        QCOMPARE(rows(dialog.form()->listWidget_2),
                 QStringList{"10x  magnification:  10.00  holeindex:  2"});
        // The name is also kept as item data under Qt::UserRole + 1, apart from the visible text,
        // which lets a removal find its key whatever the row says.
        QCOMPARE(dialog.form()->listWidget_2->item(0)->data(Qt::UserRole + 1).toString(),
                 QString("10x"));
        // The signal goes out before the host refreshes its tab.
        QCOMPARE(host.calls, (QStringList{"updateObjective", "centralTabUpdate"}));
    }

    void conflictsWarnHoleFirstThenName()
    {
        QVERIFY(TvTest::writeTextFile(TvTest::calibrationPath(),
                                      R"({"Objective Info":{"10x":{"holeindex":2,"magnification":10}}})"));
        const QByteArray before = TvTest::readFileBytes(TvTest::calibrationPath());
        TvTest::RecordingHost host;
        SystemsettingsDlg dialog;
        Emitted emitted(&dialog, &host);
        TvTest::ScriptedDialogs dialogs;
        // One click leads through five dialogs. The first entry clashes in both hole 2 and name,
        // and only the hole is reported. The second takes the free hole 3, so now the name is
        // reported. The entry dialog returns after each warning until it is cancelled.
        dialogs.answerDialogResult(QDialog::Accepted, entry("10x", 20, 2))
            .answerButton(QMessageBox::Ok)
            .answerDialogResult(QDialog::Accepted, entry("10x", 20, 3))
            .answerButton(QMessageBox::Ok)
            .answerDialogResult(QDialog::Rejected);
        dialog.form()->btn_add->click();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().at(1).text, QString("Please select another hole!"));
        QCOMPARE(dialogs.shown().at(1).title, QString("Warning"));
        QCOMPARE(dialogs.shown().at(3).text, QString("Name can not repeat!"));
        // A cancel that follows a conflict notifies no one, unlike a cancel of the very first
        // dialog, which firstCancelStillEmits covers.
        QVERIFY(host.calls.isEmpty());
        QCOMPARE(TvTest::readFileBytes(TvTest::calibrationPath()), before);
        QCOMPARE(dialog.form()->listWidget_2->count(), 1);

        // Names differ by case: a new objective.
        TvTest::ScriptedDialogs again;
        again.answerDialogResult(QDialog::Accepted, entry("10X", 20, 3));
        dialog.form()->btn_add->click();
        TV_VERIFY_DIALOGS(again);
        // The keys filter of jq sorts by character code, so "10X" comes before "10x" whatever
        // their order in the file.
        QCOMPARE(jq(R"(."Objective Info"|keys)"), QString(R"(["10X","10x"])"));
    }

    void firstCancelStillEmits()
    {
        TvTest::RecordingHost host;
        SystemsettingsDlg dialog;
        Emitted emitted(&dialog, &host);
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerDialogResult(QDialog::Rejected);
        dialog.form()->btn_add->click();
        TV_VERIFY_DIALOGS(dialogs);
        // Cancelling at once still sends the signal and the refresh, although no objective was
        // added.
        QCOMPARE(host.calls, (QStringList{"updateObjective", "centralTabUpdate"}));
        // QFileInfo reports size 0 for a missing file as well as for an empty one, so either is
        // accepted.
        QVERIFY(!QFileInfo(TvTest::calibrationPath()).size());
    }

    void entryDialogForm()
    {
        CreateObjectiveDlg entryDialog;
        QCOMPARE(entryDialog.windowTitle(), QString("Dialog"));
        QCOMPARE(entryDialog.magnificationBox()->suffix(), QString("x"));
        QCOMPARE(entryDialog.magnificationBox()->maximum(), 999.99);
        QCOMPARE(entryDialog.holeIndexBox()->decimals(), 0);
        entryDialog.show();
        // save() does not create folders, so the target folder has to exist before the first
        // picture is written.
        QDir().mkpath(TV_ARTIFACT_DIR);
        QVERIFY(entryDialog.grab().save(TV_ARTIFACT_DIR "/settings_objective_entry.png"));
        // Turns the same dialog into the entry for zoom lenses, whose rows carry no hole index.
        entryDialog.setZoomBodyMode(false);
        QVERIFY(entryDialog.holeIndexBox()->isHidden());
        QVERIFY(entryDialog.grab().save(TV_ARTIFACT_DIR "/settings_zoomlens_entry.png"));
    }

    void emptyNameIsRefused()
    {
        CreateObjectiveDlg entryDialog;
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        // Called directly, without exec(). The warning keeps the dialog from being accepted, so
        // result() stays at Rejected, which is also its value before any answer.
        entryDialog.accept();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().first().text, QString("Lens Name Empty!"));
        QCOMPARE(entryDialog.result(), int(QDialog::Rejected));
    }

    void removingRowsWritesOnceInHoleOrder()
    {
        QVERIFY(TvTest::writeTextFile(
            TvTest::calibrationPath(),
            R"({"Objective Info":{"a":{"holeindex":3,"magnification":4},"b":{"holeindex":1,"magnification":10},)"
            R"("c":{"holeindex":2,"magnification":20},"d":{"holeindex":"x","magnification":"y"}}})"));
        TvTest::RecordingHost host;
        SystemsettingsDlg dialog;
        Emitted emitted(&dialog, &host);
        QListWidget *list = dialog.form()->listWidget_2;
        // The file has a, b and c in holes 3, 1 and 2, while d holds texts instead of numbers. The
        // texts count as 0, so sorting by hole puts d first, followed by b, c and a.
        QCOMPARE(rows(list), (QStringList{"d  magnification:  0.00  holeindex:  0",
                                          "b  magnification:  10.00  holeindex:  1",
                                          "c  magnification:  20.00  holeindex:  2",
                                          "a  magnification:  4.00  holeindex:  3"}));
        // The row text is not the key: removal goes by the stored name.
        list->item(1)->setText("renamed");
        list->item(1)->setSelected(true);
        list->item(2)->setSelected(true);
        dialog.form()->btn_remove->click();
        QCOMPARE(jq(R"(."Objective Info"|keys)"), QString(R"(["a","d"])"));
        QCOMPARE(rows(list), (QStringList{"d  magnification:  0.00  holeindex:  0",
                                          "a  magnification:  4.00  holeindex:  3"}));
        // Two rows were removed by one click, yet there is a single signal and a single refresh.
        QCOMPARE(host.calls, (QStringList{"updateObjective", "centralTabUpdate"}));
        host.calls.clear();
        dialog.form()->btn_remove->click(); // nothing selected
        QVERIFY(host.calls.isEmpty());
    }

    void zoomLensAddRemoveAndDuplicate()
    {
        TvTest::RecordingHost host;
        SystemsettingsDlg dialog;
        Emitted emitted(&dialog, &host);
        TvTest::ScriptedDialogs dialogs;
        // The second lens repeats the name of the first. No warning is scripted here, in contrast
        // to objectives with a repeated name.
        dialogs.answerDialogResult(QDialog::Accepted, entry("z1", 2.5))
            .answerDialogResult(QDialog::Accepted, entry("z1", 3));
        dialog.form()->btn_add_zoombody->click();
        dialog.form()->btn_add_zoombody->click();
        TV_VERIFY_DIALOGS(dialogs);
        // The file has one entry per name, so 3 replaces 2.5 under "z1", while the list shows a
        // row for each add.
        QCOMPARE(jq(R"(."Zoom Lens")"), QString(R"({"z1":3})"));
        QCOMPARE(rows(dialog.form()->listWidget_zoomBody),
                 (QStringList{"z1  magnification:  2.50", "z1  magnification:  3.00"}));
        QCOMPARE(host.calls, (QStringList{"updateZoomLens", "centralTabUpdate", "updateZoomLens",
                                          "centralTabUpdate"}));
        // Only the first of the two rows is selected, but they share the key "z1". Removing it
        // empties the section, and both rows leave the list.
        dialog.form()->listWidget_zoomBody->item(0)->setSelected(true);
        dialog.form()->btn_remove_zoombody->click();
        QCOMPARE(jq(R"(."Zoom Lens")"), QString("{}"));
        QCOMPARE(dialog.form()->listWidget_zoomBody->count(), 0);
    }

    void importReloadsBothLists()
    {
        TvTest::RecordingHost host;
        SystemsettingsDlg dialog;
        Emitted emitted(&dialog, &host);
        // The file changes while the dialog is open; its lists were filled from the earlier state
        // and need the import call to follow.
        QVERIFY(TvTest::writeTextFile(TvTest::calibrationPath(),
                                      R"({"Objective Info":{"5x":{"holeindex":1,"magnification":5}},"Zoom Lens":{"z":1.5}})"));
        dialog.onImportCalibration();
        // An import announces both lists but does not ask for the tab refresh that follows an add
        // or a remove.
        QCOMPARE(host.calls, (QStringList{"updateObjective", "updateZoomLens"}));
        QCOMPARE(rows(dialog.form()->listWidget_2),
                 QStringList{"5x  magnification:  5.00  holeindex:  1"});
        QCOMPARE(rows(dialog.form()->listWidget_zoomBody), QStringList{"z  magnification:  1.50"});
    }

    void badCalibrationFileShowsWhatTheStoreReturns_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The rows go from no bytes through broken JSON and an array at the top level to sections
        // of the wrong type. Each must leave both lists empty.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not json") << QByteArray("{not json");
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("wrong types") << QByteArray(R"({"Objective Info":[1],"Zoom Lens":"x"})");
    }

    void badCalibrationFileShowsWhatTheStoreReturns()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(TvTest::writeTextFile(TvTest::calibrationPath(), bytes));
        SystemsettingsDlg dialog;
        QCOMPARE(dialog.form()->listWidget_2->count(), 0);
        QCOMPARE(dialog.form()->listWidget_zoomBody->count(), 0);
    }

    void zoomLensSwitchOffResetsTheCache()
    {
        auto settings = SettingsManager::instance();
        // Set before the dialog is built, because the box takes its first state from the cache.
        settings->enable_zoomLens = true;
        settings->zoomLens = 2.0f;
        settings->zoomLensName = "z";
        TvTest::RecordingHost host;
        SystemsettingsDlg dialog;
        Emitted emitted(&dialog, &host);
        QVERIFY(dialog.form()->checkBoxZoomLens->isChecked());
        dialog.form()->checkBoxZoomLens->click();
        // Switching off puts the factor back to 1.0, which changes no magnification, and drops the
        // lens name.
        QCOMPARE(settings->zoomLens, 1.0f);
        QCOMPARE(settings->zoomLensName, QString());
        QCOMPARE(settings->enable_zoomLens, false);
        QCOMPARE(QSettings().value("ganeral/enable_zoomLens").toString(), QString("false"));
        QCOMPARE(host.calls, QStringList{"centralTabUpdate"});
        QVERIFY(dialog.form()->groupBox_ZoomBody->isHidden());
        dialog.form()->checkBoxZoomLens->click();
        // Switching on again does not bring back the earlier 2.0; only the group of zoom lens
        // controls returns.
        QCOMPARE(settings->zoomLens, 1.0f);
        QVERIFY(!dialog.form()->groupBox_ZoomBody->isHidden());
    }
};

TV_TEST_MAIN(TestSettingsObjectives)
#include "tst_settings_objectives.moc"
