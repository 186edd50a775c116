/*
 * Drives the calibration entry dialog and the calibration table dialog against a real file on disk
 * and the shared settings, then checks what was stored, shown or left alone. A test writes the
 * file before it makes the dialog, because both dialogs read their content when constructed.
 * Message boxes are answered from a script that has to be set up before the action that raises
 * them. Results are read back through the CalibrationManager and SettingsManager singletons, not
 * from the dialog alone. Since the file path and the settings are shared by the tests, each starts
 * from reset settings and leaves no file behind.
 */
#include "testkit.h"

#include "calibrationdialog.h"
#include "calibrationfile.h"
#include "calibrationtabledialog.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"

#include <QBrush>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTableView>

#include <limits>


using ORVIK::GLOBAL::SettingsManager;
using ORVIK::MEASURE::CalibrationDialog;
using ORVIK::MEASURE::CalibrationTableDialog;

namespace {

// The smallest content with an objective to choose. Its key equals the objective name that init()
// puts in the settings.
QJsonObject tenX()
{
    return QJsonObject{{"Objective Info", QJsonObject{{"10X", ScopedCalibrationFile::objective(10, 1)}}}};
}

// Asks the manager, not the dialog, so the checks see what was really stored.
QJsonArray table()
{
    return ORVIK::GLOBAL::CalibrationManager::instance()->GetCalibrationTable();
}

// Raw bytes rather than parsed JSON, so a test that expects no write also notices a rewrite that
// changes only the formatting. A file that can't be opened gives an empty array.
QByteArray fileBytes()
{
    QFile file(ScopedCalibrationFile::path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Resets first, because resetInputs() clears the name and would wipe anything entered before it.
// The pixel length goes through setPixelLength() since its field is disabled for the user. unit is
// the index in the combo box, not the unit number stored in a record: index 0 is micron, which is
// stored as 2.
void fill(CalibrationDialog &dialog, const QString &name, double length, int unit, double pixels)
{
    dialog.resetInputs();
    dialog.setPixelLength(pixels, 0);
    dialog.findChild<QLineEdit *>("name")->setText(name);
    dialog.findChild<QDoubleSpinBox *>("physical_size_value")->setValue(length);
    dialog.findChild<QComboBox *>("physical_size_unit_combo")->setCurrentIndex(unit);
}

// A record for objective 10X whose name comes from its id, so "{a}" is named "n{a}" and can be
// recognised in a message. The inserted unit replaces the one the shared helper sets.
QJsonObject record(const QString &id, double scale, int unit, double objective = 10)
{
    QJsonObject r = ScopedCalibrationFile::record(id, "10X", objective, scale);
    r.insert("unit", unit);
    r.insert("name", "n" + id);
    return r;
}

// The displayed text of a cell. The columns the tests rely on are 0 name, 1 objective, 2 zoom
// lens, 3 and 4 the two scales and 5 the unit.
QString cell(CalibrationTableDialog &dialog, int row, int column)
{
    return dialog.tableView()->model()->index(row, column).data().toString();
}

// Row headers count from 1 and carry a ">>" prefix on the current calibration, so row 1 reads "2"
// or ">>2".
QString rowHeader(CalibrationTableDialog &dialog, int row)
{
    return dialog.tableView()->model()->headerData(row, Qt::Vertical).toString();
}

// Sets both the selection and the current index, so the buttons find the row whichever of the two
// they look at.
void chooseRow(CalibrationTableDialog &dialog, int row)
{
    dialog.tableView()->selectRow(row);
    dialog.tableView()->setCurrentIndex(dialog.tableView()->model()->index(row, 0));
}

} // namespace

// Qt Test runs each private slot as a test, except init() and the slots ending in _data, which
// supply rows to the test of the same name. A failed check returns from its slot at once, so
// cleanup that must happen belongs in a destructor or before the checks.
class TestCalibrationDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test and every data row. The settings object outlives the tests, so
    // whatever one of them changes has to be put back here.
    void init()
    {
        auto s = SettingsManager::instance();
        s->enable_zoomLens = false;
        s->zoomLensName.clear();
        s->objective_name = QStringLiteral("10X");
        // An id that no record uses: a test that still finds it afterwards knows that no
        // calibration was made current.
        s->calibration_id = QStringLiteral("{old}");
        s->scale = 1.0f;
    }

    void form()
    {
        ScopedCalibrationFile file(tenX());
        CalibrationDialog dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("CalibrationDialog"));
        QCOMPARE(dialog.size(), QSize(446, 285));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Calibration Dialog"));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        auto *units = dialog.findChild<QComboBox *>("physical_size_unit_combo");
        QCOMPARE(units->count(), 3);
        QCOMPARE(units->itemText(0), QStringLiteral("micron"));
        // The item data holds the stored unit number, which runs opposite to the index: the third
        // entry, centimetre, is 0.
        QCOMPARE(units->itemData(2).toInt(), 0);
        QVERIFY(!dialog.findChild<QDoubleSpinBox *>("pixel_size_value")->isEnabled());
        // isHidden() instead of isVisible(), because the dialog was never shown and isVisible()
        // would be false for every child.
        QVERIFY(dialog.findChild<QLabel *>("labelZoomLens")->isHidden());
        dialog.setPixelLength(200, 0);
        QCOMPARE(dialog.findChild<QDoubleSpinBox *>("pixel_size_value")->text(), QStringLiteral("200.00"));
    }

    void objectiveOrder_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("expected");
        // QJsonObject keeps its keys in text order, which gives 100X, 10X, 40X, 4X, so the
        // expected order can only come from comparing the numbers.
        QTest::newRow("magnifications") << QStringList{"10X", "4X", "100X", "40X"}
                                        << QStringList{"4X", "10X", "40X", "100X"};
        // A name without a number sorts as 0 and therefore comes before 2X.
        QTest::newRow("no number counts 0") << QStringList{"10X", "Plan", "2X"}
                                            << QStringList{"Plan", "2X", "10X"};
    }
    void objectiveOrder()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, expected);
        QJsonObject info;
        // Every entry gets the same magnification, so the order has to come from the number in the
        // name.
        for (const QString &n : names)
            info.insert(n, ScopedCalibrationFile::objective(1, 1));
        ScopedCalibrationFile file(QJsonObject{{"Objective Info", info}});
        CalibrationDialog dialog;
        auto *list = dialog.findChild<QComboBox *>("objective_combo");
        QStringList shown;
        for (int i = 0; i < list->count(); ++i)
            shown << list->itemText(i);
        QCOMPARE(shown, expected);
    }

    // The three lengths are the same distance: 0.1 millimeter and 0.01 centimetre are both 100
    // micron. Over 200 pixels each gives 100 / 200 = 0.5, so the stored scale is in micron per
    // pixel whatever the unit, and the unit is only recorded beside it.
    void storesTheScale_data()
    {
        QTest::addColumn<double>("length");
        QTest::addColumn<int>("unitIndex");
        QTest::addColumn<int>("unit");
        QTest::newRow("micron") << 100.0 << 0 << 2;
        QTest::newRow("millimeter") << 0.1 << 1 << 1;
        QTest::newRow("centimetre") << 0.01 << 2 << 0;
    }
    void storesTheScale()
    {
        QFETCH(double, length);
        QFETCH(int, unitIndex);
        QFETCH(int, unit);
        ScopedCalibrationFile file(tenX());
        TvTest::ScriptedDialogs dialogs;
        CalibrationDialog dialog;
        fill(dialog, "c1", length, unitIndex, 200);
        dialog.accept();
        // Nothing was calibrated before, so there is no override question to answer.
        QVERIFY(dialogs.shown().isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(table().size(), 1);
        const QJsonObject r = table().at(0).toObject();
        QCOMPARE(r.value("scale_h").toDouble(), 0.5);
        QCOMPARE(r.value("scale_v").toDouble(), 0.5);
        QCOMPARE(r.value("unit").toInt(), unit);
        QCOMPARE(r.value("zoomLensName").toString(), QStringLiteral("default"));
        QCOMPARE(r.value("zoomLens").toDouble(), 1.0);
        QCOMPARE(r.value("objective").toDouble(), 10.0);
        QCOMPARE(r.value("name").toString(), QStringLiteral("c1"));
        // A UUID in braces: 32 lower-case hex digits and 4 hyphens make the 36 characters.
        QVERIFY(QRegularExpression("^\\{[0-9a-f-]{36}\\}$").match(r.value("id").toString()).hasMatch());
        auto s = SettingsManager::instance();
        // Accepting also makes the new record the current calibration, replacing the id and scale
        // set by init().
        QCOMPARE(s->calibration_id, r.value("id").toString());
        QCOMPARE(s->scale, 0.5f);
    }

    // With zoom lenses enabled but none defined there is nothing to choose: the record gets an
    // empty lens name, not "default", and the neutral factor 1.0.
    void zoomLensesWithoutEntries()
    {
        ScopedCalibrationFile file(tenX());
        SettingsManager::instance()->enable_zoomLens = true;
        TvTest::ScriptedDialogs dialogs;
        CalibrationDialog dialog;
        fill(dialog, "c1", 100, 0, 200);
        dialog.accept();
        const QJsonObject r = table().at(0).toObject();
        QCOMPARE(r.value("zoomLensName").toString(), QString(""));
        QCOMPARE(r.value("zoomLens").toDouble(), 1.0);
    }

    // The settings name the lens to preselect, here the one whose value is text. Its name is
    // stored as it is while the factor falls back to 1.0, so the scale isn't multiplied by 0.
    void zoomLensNotANumberReads1()
    {
        QJsonObject content = tenX();
        content.insert("Zoom Lens", QJsonObject{{"0.7X", "big"}, {"2X", 2}});
        ScopedCalibrationFile file(content);
        auto s = SettingsManager::instance();
        s->enable_zoomLens = true;
        s->zoomLensName = QStringLiteral("0.7X");
        TvTest::ScriptedDialogs dialogs;
        CalibrationDialog dialog;
        QVERIFY(!dialog.findChild<QComboBox *>("comboBoxZoomLens")->isHidden());
        fill(dialog, "c1", 100, 0, 200);
        dialog.accept();
        const QJsonObject r = table().at(0).toObject();
        QCOMPARE(r.value("zoomLensName").toString(), QStringLiteral("0.7X"));
        QCOMPARE(r.value("zoomLens").toDouble(), 1.0);
    }

    // Each row spoils one input and leaves the others valid, so the expected message can only come
    // from that input.
    void refusedInputs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("length");
        QTest::addColumn<double>("pixels");
        QTest::addColumn<QString>("text");
        QTest::newRow("no name") << "" << 100.0 << 200.0 << "Please input a calibration name!";
        QTest::newRow("no length") << "c1" << 0.0 << 200.0 << "Please enter the horizontal physical length!";
        QTest::newRow("ruler of no length") << "c1" << 100.0 << 0.0
                                            << "The calibration line has no length, please draw it again!";
        // NaN compares false with everything, so a plain test for zero or less would let it
        // through; it has to be refused like a length of 0.
        QTest::newRow("ruler not finite") << "c1" << 100.0 << std::numeric_limits<double>::quiet_NaN()
                                          << "The calibration line has no length, please draw it again!";
    }
    void refusedInputs()
    {
        QFETCH(QString, name);
        QFETCH(double, length);
        QFETCH(double, pixels);
        QFETCH(QString, text);
        ScopedCalibrationFile file(tenX());
        const QByteArray before = fileBytes();
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        CalibrationDialog dialog;
        // The dialog must be shown first, or isVisible() would be false below even when the
        // refusal kept it open.
        dialog.show();
        fill(dialog, name, length, 0, pixels);
        dialog.accept();
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().first().text, text);
        QVERIFY(dialog.isVisible());
        // A refusal leaves no trace: the file is unchanged byte for byte and the settings keep
        // their old id.
        QCOMPARE(fileBytes(), before);
        QCOMPARE(SettingsManager::instance()->calibration_id, QStringLiteral("{old}"));
    }

    // Each record of the same objective raises its own question, and nothing is written until all
    // are answered with Yes.
    void overrideQuestion()
    {
        QJsonObject content = tenX();
        QJsonArray records{record("{a}", 3, 2), record("{b}", 4, 2)};
        QJsonObject other = record("{c}", 5, 2);
        other.insert("objectiveName", "4X");
        // The order becomes {a}, {c}, {b}: the 4X record stands between the two matches, so the
        // test can tell replacing in place from removing and appending.
        records.insert(1, other);
        content.insert("Calibration Table", records);
        ScopedCalibrationFile file(content);
        const QByteArray before = fileBytes();
        {
            // No at the second match: the first, agreed replacement is not written either.
            TvTest::ScriptedDialogs dialogs;
            dialogs.answerButton(QMessageBox::Yes).answerButton(QMessageBox::No);
            CalibrationDialog dialog;
            dialog.show();
            fill(dialog, "c1", 100, 0, 200);
            dialog.accept();
            QCOMPARE(dialogs.shown().size(), 2);
            QCOMPARE(dialogs.shown().first().title, QStringLiteral("Warning"));
            QCOMPARE(dialogs.shown().first().text,
                     QStringLiteral("10X has been calibrated, do you want to override it?"));
            QVERIFY(dialog.isVisible());
            QCOMPARE(fileBytes(), before);
        }
        // The first script and dialog ended with the block above, so this run starts with its own
        // answers on the untouched file.
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Yes).answerButton(QMessageBox::Yes);
        CalibrationDialog dialog;
        fill(dialog, "c2", 100, 0, 200);
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const QJsonArray after = table();
        // Still three records: both 10X entries were replaced where they stood and the 4X one kept
        // its place.
        QCOMPARE(after.size(), 3);
        QCOMPARE(after.at(0).toObject().value("name").toString(), QStringLiteral("c2"));
        QCOMPARE(after.at(1).toObject().value("id").toString(), QStringLiteral("{c}"));
        QCOMPARE(after.at(2).toObject().value("name").toString(), QStringLiteral("c2"));
        const QString id = after.at(0).toObject().value("id").toString();
        // The replacement gets a new id instead of taking over the old one, and the settings
        // follow the id of the first replaced record.
        QVERIFY(id != QStringLiteral("{a}"));
        QCOMPARE(SettingsManager::instance()->calibration_id, id);
    }

    // A record made with no objective defined: the question names the
    // calibration, never an empty objective.
    void overrideQuestionWithoutObjective()
    {
        QJsonObject old = record("{a}", 3, 2, 0);
        old.insert("objectiveName", "");
        // The file has no objectives, so the dialog's list is empty and the new calibration has an
        // empty objective too. That is what makes it match the old record.
        ScopedCalibrationFile file(QJsonObject{{"Calibration Table", QJsonArray{old}}});
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::No);
        CalibrationDialog dialog;
        fill(dialog, "c1", 100, 0, 200);
        dialog.accept();
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().first().text,
                 QStringLiteral("\"n{a}\" has been calibrated, do you want to override it?"));
    }

    // Objectives added after the dialog was made are offered when it opens
    // again; the previous choice stays when it still exists.
    void objectivesAreReadAtEveryOpening()
    {
        ScopedCalibrationFile file(QJsonObject{});
        CalibrationDialog dialog;
        auto *objectives = dialog.findChild<QComboBox *>("objective_combo");
        QCOMPARE(objectives->count(), 0);
        ORVIK::GLOBAL::CalibrationManager::instance()->SetObjectiveInfo(
            QJsonObject{{"4X", ScopedCalibrationFile::objective(4, 1)},
                        {"10X", ScopedCalibrationFile::objective(10, 2)}});
        // resetInputs() is what reads the objectives again; the dialog was built while there were
        // none.
        dialog.resetInputs();
        QCOMPARE(objectives->count(), 2);
        // No earlier choice exists yet, so the settings decide, although 4X is first in the list.
        QCOMPARE(objectives->currentText(), QStringLiteral("10X")); // the settings' objective
        // Differs from the settings on purpose: the next reset must prefer the user's choice to
        // the settings' 10X.
        objectives->setCurrentIndex(objectives->findText("4X"));
        dialog.resetInputs();
        QCOMPARE(objectives->currentText(), QStringLiteral("4X"));
    }

    void unwritableFileKeepsTheDialog()
    {
        // A folder where the file should be: neither read nor written, also for root.
        const QString path = ScopedCalibrationFile::path();
        // mkpath() fails when a plain file already has that name, so any leftover goes first. No
        // ScopedCalibrationFile is used here, as its destructor can't remove a folder.
        QFile::remove(path);
        QVERIFY(QDir().mkpath(path));
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok).answerButton(QMessageBox::Ok);
        CalibrationDialog dialog;
        dialog.show();
        fill(dialog, "c1", 100, 0, 200);
        dialog.accept();
        // Keeps the state and removes the folder before checking it, because a failed check
        // returns at once and the folder would then block the file for the tests that follow.
        const bool visible = dialog.isVisible();
        QVERIFY(QDir(path).removeRecursively());
        QVERIFY(visible);
        // Rejected is also the result of a dialog that has not been finished, so this shows that
        // the failed write did not accept it.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(SettingsManager::instance()->calibration_id, QStringLiteral("{old}"));
    }

    // Cancelling stores nothing even when all inputs are valid. The same dialog object is used
    // again afterwards, and the reset before reuse is what clears the old name.
    void rejectOnlyHides()
    {
        ScopedCalibrationFile file(tenX());
        CalibrationDialog dialog;
        dialog.show();
        fill(dialog, "c1", 100, 0, 200);
        dialog.reject();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(table().size(), 0);
        dialog.resetInputs();
        QVERIFY(dialog.findChild<QLineEdit *>("name")->text().isEmpty());
    }

    // Stored scales are in micron and the table converts them to the record's unit with two
    // decimals: 0.5 micron is 0.0005 millimeter and shows as 0.00, while 5000 micron is 0.5
    // centimetre and shows as 0.50.
    void tableCells_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("objective");
        QTest::newRow("millimeter") << record("{a}", 0.5, 1) << "0.00" << "millimeter" << "10.00X";
        QTest::newRow("micron") << record("{a}", 0.5, 2) << "0.50" << "micron" << "10.00X";
        QTest::newRow("centimetre") << record("{a}", 5000, 0) << "0.50" << "centimetre" << "10.00X";
        // An unknown unit leaves the scale unconverted and the unit cell empty.
        QTest::newRow("unit 7") << record("{a}", 0.5, 7) << "0.50" << "" << "10.00X";
        QJsonObject text = record("{a}", 0.5, 2);
        text.insert("scale_h", "x");
        text.insert("objective", "ten");
        // Text in place of a number and a missing member both read as 0, and the row is still
        // shown.
        QTest::newRow("not numbers") << text << "0.00" << "micron" << "0.00X";
        QJsonObject missing = record("{a}", 0.5, 2);
        missing.remove("scale_h");
        missing.remove("objective");
        QTest::newRow("missing numbers") << missing << "0.00" << "micron" << "0.00X";
    }
    void tableCells()
    {
        QFETCH(QJsonObject, record);
        QFETCH(QString, scale);
        QFETCH(QString, unit);
        QFETCH(QString, objective);
        ScopedCalibrationFile file(QJsonObject{{"Calibration Table", QJsonArray{record}}});
        CalibrationTableDialog dialog;
        QCOMPARE(cell(dialog, 0, 1), objective);
        // Both scale columns show the same text, since the helper gives both axes one scale.
        QCOMPARE(cell(dialog, 0, 3), scale);
        QCOMPARE(cell(dialog, 0, 4), scale);
        QCOMPARE(cell(dialog, 0, 5), unit);
    }

    void tableForm()
    {
        ScopedCalibrationFile file(QJsonObject{{"Calibration Table", QJsonArray{record("{a}", 1, 2)}}});
        CalibrationTableDialog dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("CalibrationTableDialog"));
        QCOMPARE(dialog.size(), QSize(755, 300));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Calibration Setting Dialog"));
        QVERIFY(dialog.tableView()->isColumnHidden(2));
        QCOMPARE(dialog.tableView()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
        // The name cell carries the record's id under a user role, so a row can be traced to its
        // record without showing the id.
        QCOMPARE(dialog.tableView()->model()->index(0, 0).data(Qt::UserRole + 1).toString(), QStringLiteral("{a}"));
        QVERIFY(!(dialog.tableView()->model()->flags(dialog.tableView()->model()->index(0, 0)) & Qt::ItemIsEditable));
        // The setting is read when the table loads, so the zoom lens column appears only after
        // loadTable().
        SettingsManager::instance()->enable_zoomLens = true;
        dialog.loadTable();
        QVERIFY(!dialog.tableView()->isColumnHidden(2));
        // Close ends the run as accepted.
        dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Close)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void selectMarksTheRow()
    {
        ScopedCalibrationFile file(QJsonObject{
            {"Objective Info", tenX().value("Objective Info")},
            {"Calibration Table", QJsonArray{record("{a}", 1, 2), record("{b}", 2, 2)}}});
        SettingsManager::instance()->calibration_id = QStringLiteral("{a}");
        // A value that neither record holds, so any later change proves that the scale was
        // updated.
        SettingsManager::instance()->scale = 9.0f;
        CalibrationTableDialog dialog;
        QCOMPARE(rowHeader(dialog, 0), QStringLiteral(">>1"));
        dialog.findChild<QPushButton *>("select")->click(); // nothing selected
        QCOMPARE(SettingsManager::instance()->calibration_id, QStringLiteral("{a}"));
        chooseRow(dialog, 1);
        dialog.findChild<QPushButton *>("select")->click();
        QCOMPARE(SettingsManager::instance()->calibration_id, QStringLiteral("{b}"));
        // The mark moves: the old row loses its prefix as the new one gets it.
        QCOMPARE(rowHeader(dialog, 0), QStringLiteral("1"));
        QCOMPARE(rowHeader(dialog, 1), QStringLiteral(">>2"));
        const QModelIndex name = dialog.tableView()->model()->index(1, 0);
        // The current row is also coloured, white text on blue.
        QCOMPARE(name.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 0, 255));
        QCOMPARE(name.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::white));
        QVERIFY(SettingsManager::instance()->scale != 9.0f); // the panel re-read it
    }

    // Removing the current calibration makes the remaining record current, in the settings as well
    // as in the row mark.
    void removeCurrentRow()
    {
        ScopedCalibrationFile file(QJsonObject{
            {"Objective Info", tenX().value("Objective Info")},
            {"Calibration Table", QJsonArray{record("{a}", 1, 2), record("{b}", 2, 2)}}});
        auto s = SettingsManager::instance();
        s->calibration_id = QStringLiteral("{b}");
        CalibrationTableDialog dialog;
        QCOMPARE(rowHeader(dialog, 1), QStringLiteral(">>2"));
        QCOMPARE(dialog.tableView()->model()->index(1, 0).data(Qt::BackgroundRole).value<QBrush>().color(),
                 QColor(0, 0, 255));
        // Set after the dialog is made, so only the removal can account for a change.
        s->scale = 9.0f;
        chooseRow(dialog, 1);
        dialog.findChild<QPushButton *>("remove")->click();
        QCOMPARE(table().size(), 1);
        QCOMPARE(s->calibration_id, QStringLiteral("{a}"));
        QCOMPARE(rowHeader(dialog, 0), QStringLiteral(">>1"));
        QVERIFY(s->scale != 9.0f); // the panel re-read it

        // The last record: empty table, the id keeps naming it, no update.
        s->scale = 9.0f;
        chooseRow(dialog, 0);
        dialog.findChild<QPushButton *>("remove")->click();
        QCOMPARE(table().size(), 0);
        QCOMPARE(dialog.tableView()->model()->rowCount(), 0);
        // Without records the model drops its columns too, so code that uses the table can't count
        // on them being there.
        QCOMPARE(dialog.tableView()->model()->columnCount(), 0);
        QCOMPARE(s->calibration_id, QStringLiteral("{a}"));
        QCOMPARE(s->scale, 9.0f);
    }

    // Removing another row must not change which calibration is current. {b} moves up from row 1
    // to row 0, so its mark has to change from ">>2" to ">>1".
    void removeKeepsTheOtherCurrent()
    {
        ScopedCalibrationFile file(QJsonObject{
            {"Calibration Table", QJsonArray{record("{a}", 1, 2), record("{b}", 2, 2)}}});
        SettingsManager::instance()->calibration_id = QStringLiteral("{b}");
        CalibrationTableDialog dialog;
        chooseRow(dialog, 0);
        dialog.findChild<QPushButton *>("remove")->click();
        QCOMPARE(table().size(), 1);
        QCOMPARE(SettingsManager::instance()->calibration_id, QStringLiteral("{b}"));
        QCOMPARE(rowHeader(dialog, 0), QStringLiteral(">>1"));
    }
};

// The test class is declared in a source file, so the moc output has to be included after it, or
// the class would lack its meta-object code.
TV_TEST_MAIN(TestCalibrationDialogs)
#include "tst_calibrationdialogs.moc"
