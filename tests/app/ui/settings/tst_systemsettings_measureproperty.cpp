/*
 * Follows measure properties between a JSON file, the page's controls, the MeasureProperty record
 * and SettingsManager. The dialog loads the file while it is constructed and saves it when it is
 * destroyed, so tests prepare the file or the settings first and close an inner block before they
 * read what was saved. The tests of single controls change one value and inspect the record sent
 * with OnMeasureChange. Message boxes and colour dialogs get their answers from ScriptedDialogs,
 * and these answers have to be queued before the action that opens the dialog.
 */
#include "scripteddialogs.h"
#include "settingsdialogfixture.h"
#include "testkit.h"

#include "component/valueslider.h"
#include "systemsettingsdlg.h"
#include "systemsettingsform.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QFontInfo>
#include <QJsonArray>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>

#include <memory>

using ORVIK::GENERAL::MeasureProperty;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::SystemsettingsDlg;
using ORVIK::UI::SystemsettingsForm;

namespace {

// Replaces the file with a root that holds this one member. A failing QVERIFY marks the test as
// failed but returns from this helper only; the calling test runs on.
void writeMember(const QJsonObject &member)
{
    QJsonObject root;
    root.insert(QStringLiteral("measure property"), member);
    QVERIFY(TvTest::writeJsonFile(TvTest::measureParameterPath(), root));
}

// Bytes that do not parse, or whose root is no object, give an empty object, so a broken file
// shows up in the callers as missing members.
QJsonObject objectOf(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Answers the colour dialog with colour.
std::function<void(QDialog *)> pick(const QColor &color)
{
    // The colour is captured by value because the handler runs later, when the temporary passed to
    // pick() is gone.
    return [color](QDialog *dialog) {
        auto *colors = qobject_cast<QColorDialog *>(dialog);
        QVERIFY(colors);
        // The dialog is expected to open at black and not at the colour in use: the line colour of
        // a fresh state is red.
        QCOMPARE(colors->currentColor(), QColor(0, 0, 0));
        QVERIFY(colors->testOption(QColorDialog::ShowAlphaChannel));
        colors->setCurrentColor(color);
    };
}

} // namespace

// File, controls and record number things differently. The line type in the record is the index in
// the box plus 1, so index 2 gives 3. Units are reordered: the file's 1 (Micron) becomes 3 in the
// record, 2 (Millimeter) stays 2 and 4 (Inch) stays 4, while index 3 of the unit box (cm) gives 1.
// Keep the two sides apart when adding rows.
class TestSystemSettingsMeasureProperty : public QObject
{
    Q_OBJECT

private slots:
    void init() { TvTest::freshSettingsState(); }

    void firstStartCreatesFileThenSavesElevenMembers()
    {
        // jq reads the saved file independently of Qt's JSON code, so an error shared by writer
        // and reader cannot hide. Without jq the test is skipped.
        const QString jq = QStandardPaths::findExecutable(QStringLiteral("jq"));
        if (jq.isEmpty())
            QSKIP("jq is not installed");
        {
            SystemsettingsDlg dialog;
            QVERIFY(QFileInfo(TvTest::measureParameterPath()).isFile());
            // At this point the file exists but is empty: the first start creates it, and the
            // members are written only when the block ends and the dialog is destroyed.
            QCOMPARE(QFileInfo(TvTest::measureParameterPath()).size(), qint64(0));
            const MeasureProperty record = dialog.GetMeasureProperty();
            QCOMPARE(record.gridSize, 100);
            QCOMPARE(record.lineColor, QColor(255, 0, 0));
            QCOMPARE(record.fontColor, QColor(255, 255, 255));
            QCOMPARE(record.lineType, 1);
            QCOMPARE(record.transparency, 255);
        }
        QProcess process;
        // QProcess passes the arguments without a shell, so the inner quotes reach jq, which needs
        // them because the member name contains a space.
        process.start(jq, {QStringLiteral("-S"), QStringLiteral(".\"measure property\""),
                           TvTest::measureParameterPath()});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        QJsonObject expected;
        // Arial may not be installed, so the expected name is the family that font matching picks
        // for it on this machine.
        expected.insert("font_family", QFontInfo(QFont(QStringLiteral("Arial"))).family());
        expected.insert("font_size", 10);
        // Colours are saved as signed 32-bit ARGB words: opaque white, 0xFFFFFFFF, is -1, and
        // opaque red, 0xFFFF0000, is -65536.
        expected.insert("font_color", -1);
        expected.insert("line_color", -65536);
        expected.insert("line_size", 1);
        expected.insert("line_type", 0);
        expected.insert("grid_size", 100);
        expected.insert("measure_unit", 0);
        expected.insert("show_label", true);
        expected.insert("transparent", 255);
        expected.insert("keep_ratio", true);
        // Comparing whole objects also rejects extra members: scalebar_size, for one, must not
        // appear when the file did not hold it before.
        QCOMPARE(objectOf(process.readAllStandardOutput()), expected);
    }

    // Saving has to update the object that was read, not replace it: the unknown "note" and the
    // sibling "extra" must both survive.
    void saveKeepsOtherMembers()
    {
        QJsonObject member;
        member.insert("scalebar_size", 55);
        member.insert("grid_size", 200);
        member.insert("note", "hand-written");
        QJsonObject root;
        root.insert("measure property", member);
        root.insert("extra", QJsonArray{1, 2});
        QVERIFY(TvTest::writeJsonFile(TvTest::measureParameterPath(), root));
        {
            SystemsettingsDlg dialog;
            QCOMPARE(dialog.GetMeasureProperty().scaleBarSize, 55);
        }
        const QJsonObject saved = objectOf(TvTest::readFileBytes(TvTest::measureParameterPath()));
        QCOMPARE(saved.value("extra").toArray(), (QJsonArray{1, 2}));
        const QJsonObject savedMember = saved.value("measure property").toObject();
        QCOMPARE(savedMember.value("scalebar_size").toInt(), 55);
        QCOMPARE(savedMember.value("note").toString(), QStringLiteral("hand-written"));
        QCOMPARE(savedMember.value("grid_size").toInt(), 200);
        // The eleven members of a first save, grid_size among them, plus scalebar_size and note
        // make 13.
        QCOMPARE(savedMember.size(), 13);
    }

    void unusableFileIsKeptAsBackup_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The first row is cut off and fails to parse; the next two are valid JSON of the wrong
        // shape and must be treated the same way.
        QTest::newRow("not json") << QByteArray("{\"measure property\": {\"grid_size\": 2");
        QTest::newRow("array root") << QByteArray("[1, 2, 3]");
        QTest::newRow("member not an object") << QByteArray("{\"measure property\": 5}");
        // The length is given because the data starts with a zero byte, where QByteArray would
        // otherwise stop. 12 covers the three leading bytes, the eight characters of the text and
        // the literal's closing zero.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe garbage", 12);
    }

    void unusableFileIsKeptAsBackup()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(TvTest::writeTextFile(TvTest::measureParameterPath(), bytes));
        // Declared outside the inner block and given its answer before the dialog is built,
        // because the message box appears during construction.
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        {
            SystemsettingsDlg dialog;
            QCOMPARE(dialog.GetMeasureProperty().gridSize, 100);
            // The backup is compared twice: here, while the dialog is open, and after the block,
            // to show that the save on destruction leaves it alone.
            QCOMPARE(TvTest::readFileBytes(TvTest::measureParameterPath() + ".bak"), bytes);
        }
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().size(), 1);
        QVERIFY(dialogs.shown().first().text.contains(QStringLiteral("measureparameter.bak")));
        // Only the eleven regular members are saved; nothing from the unusable file is carried
        // over.
        QCOMPARE(TvTest::measureMember().size(), 11);
        QCOMPARE(TvTest::readFileBytes(TvTest::measureParameterPath() + ".bak"), bytes);
    }

    // What a hand-written member loads as, in the page and in the record.
    void loadsIntoPageAndRecord_data()
    {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QString>("unitText");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("lineType");
        QTest::addColumn<int>("gridSize");
        QTest::addColumn<QColor>("lineColor");
        QTest::addColumn<int>("fontSize");
        QTest::addColumn<int>("transparency");
        QTest::addColumn<bool>("showLabel");
        // A member that holds some values does not get first-start defaults for the others. The
        // "micron" row sets unit and grid only and expects black, font size 1, transparency 0 and
        // no label. Only the empty member at the end of the table gives the defaults: red, 10,
        // 255, label on and grid 100.
        const QColor black(0, 0, 0);
        const QColor red(255, 0, 0);
        QTest::newRow("micron") << QByteArray(R"({"measure_unit": 1, "grid_size": 50})")
                                << "Micron" << QString::fromUtf8(" \u03bcm") << 3 << 1 << 50
                                << black << 1 << 0 << false;
        QTest::newRow("inch") << QByteArray(R"({"measure_unit": 4, "grid_size": 50})") << "Inch"
                              << " inch" << 4 << 1 << 50 << black << 1 << 0 << false;
        QTest::newRow("dash-dot-dot") << QByteArray(R"({"line_type": 4})") << "Pixel" << " pixel"
                                      << 0 << 5 << 10 << black << 1 << 0 << false;
        // An index outside its list is not moved to the nearest end: 9 and -2 both fall back to
        // the first entry, which is line type 1 and Pixel.
        QTest::newRow("index out of range")
            << QByteArray(R"({"line_type": 9, "measure_unit": -2})") << "Pixel" << " pixel" << 0
            << 1 << 10 << black << 1 << 0 << false;
        // Plain numbers, unlike indexes, are limited to the top of their range: 5000 becomes 1000,
        // 1000 becomes 100 and 300 becomes 255.
        QTest::newRow("values clamped")
            << QByteArray(R"({"grid_size": 5000, "font_size": 1000, "transparent": 300})")
            << "Pixel" << " pixel" << 0 << 1 << 1000 << black << 100 << 255 << false;
        // A value of the wrong JSON type counts as missing and is not converted: the string "50"
        // leaves the grid at 10, not 50.
        QTest::newRow("wrong types")
            << QByteArray(R"({"show_label": "yes", "grid_size": "50", "line_color": "red",
                              "font_size": [12]})")
            << "Pixel" << " pixel" << 0 << 1 << 10 << black << 1 << 0 << false;
        // Fractions are not rounded and huge numbers are not clamped; both count as missing. So
        // 50.5 gives 10, and 1e300 gives font size 1 instead of 100.
        QTest::newRow("not whole or huge")
            << QByteArray(R"({"grid_size": 50.5, "font_size": 1e300, "line_color": -65536.5})")
            << "Pixel" << " pixel" << 0 << 1 << 10 << black << 1 << 0 << false;
        // 4294901760 is 0xFFFF0000, opaque red written without a sign. It exceeds the largest
        // signed 32-bit value, 2147483647, so it counts as missing and the colour is black; the
        // accepted form of the same word is -65536. The label beside it still loads.
        QTest::newRow("colour word above 2^31")
            << QByteArray(R"({"line_color": 4294901760, "show_label": true})") << "Pixel"
            << " pixel" << 0 << 1 << 10 << black << 1 << 0 << true;
        // 1442775040 is 0x55FF0000, red with alpha 85. The colour is kept and the alpha is
        // replaced by 255.
        QTest::newRow("opaque red, alpha dropped")
            << QByteArray(R"({"line_color": 1442775040, "grid_size": 20})") << "Pixel" << " pixel"
            << 0 << 1 << 20 << red << 1 << 0 << false;
        QTest::newRow("unknown font")
            << QByteArray(R"({"font_family": "No Such Font 1234", "grid_size": 20})") << "Pixel"
            << " pixel" << 0 << 1 << 20 << black << 1 << 0 << false;
        QTest::newRow("empty member") << QByteArray("{}") << "Pixel" << " pixel" << 0 << 1 << 100
                                      << red << 10 << 255 << true;
    }

    void loadsIntoPageAndRecord()
    {
        QFETCH(QByteArray, member);
        QFETCH(QString, unitText);
        QFETCH(QString, suffix);
        QFETCH(int, unit);
        QFETCH(int, lineType);
        QFETCH(int, gridSize);
        QFETCH(QColor, lineColor);
        QFETCH(int, fontSize);
        QFETCH(int, transparency);
        QFETCH(bool, showLabel);
        // The file has to be in place before the dialog is built, since the constructor reads it.
        writeMember(objectOf(member));

        SystemsettingsDlg dialog;
        SystemsettingsForm *form = dialog.form();
        const MeasureProperty record = dialog.GetMeasureProperty();
        QCOMPARE(form->measure_unit->currentText(), unitText);
        QCOMPARE(form->grid_size->suffix(), suffix);
        QCOMPARE(record.unit, unit);
        QCOMPARE(SettingsManager::instance()->length_unit, unit);
        QCOMPARE(form->line_type->currentIndex() + 1, lineType);
        QCOMPARE(record.lineType, lineType);
        QCOMPARE(form->grid_size->value(), gridSize);
        QCOMPARE(record.gridSize, gridSize);
        QCOMPARE(record.lineColor, lineColor);
        QCOMPARE(record.lineColor.alpha(), 255);
        QCOMPARE(form->font_size_spin->value(), fontSize);
        QCOMPARE(record.fontSize, fontSize);
        QCOMPARE(form->slide_trans->value(), transparency);
        QCOMPARE(record.transparency, transparency);
        QCOMPARE(form->show_label->isChecked(), showLabel);
        QCOMPARE(record.showLabel, showLabel);
        // Which family replaces an unknown one depends on the machine, so the test asks only that
        // there is one and that page and record agree on it.
        QVERIFY(!form->fontComboBox->currentFont().family().isEmpty());
        QCOMPARE(record.font.family(), form->fontComboBox->currentFont().family());
    }

    // A unit chosen earlier ("measure/length_unit", micrometres here) stands
    // when the file holds none: a first start, a member without the unit or
    // with one out of range. A unit in the file still applies.
    void storedUnitStandsWithoutOneInTheFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("unitText");
        QTest::addColumn<int>("unit");
        // A null array stands for "write no file at all"; the test tells it from real content with
        // isNull().
        QTest::newRow("no file") << QByteArray() << "Micron" << 3;
        QTest::newRow("empty member") << QByteArray(R"({"measure property": {}})") << "Micron" << 3;
        QTest::newRow("member without the unit")
            << QByteArray(R"({"measure property": {"grid_size": 50}})") << "Micron" << 3;
        QTest::newRow("unit out of range")
            << QByteArray(R"({"measure property": {"measure_unit": 7}})") << "Micron" << 3;
        QTest::newRow("unit in the file")
            << QByteArray(R"({"measure property": {"measure_unit": 2}})") << "Millimeter" << 2;
    }

    void storedUnitStandsWithoutOneInTheFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, unitText);
        QFETCH(int, unit);
        if (!file.isNull())
            QVERIFY(TvTest::writeJsonFile(TvTest::measureParameterPath(), objectOf(file)));
        // Set before the dialog is built, because the constructor takes the earlier unit from
        // here.
        SettingsManager::instance()->length_unit = 3;
        SystemsettingsDlg dialog;
        QCOMPARE(dialog.form()->measure_unit->currentText(), unitText);
        QCOMPARE(dialog.GetMeasureProperty().unit, unit);
        // The setting must follow the result: it stays 3 in the rows without a usable unit, and
        // the file's 2 replaces it in the last row.
        QCOMPARE(SettingsManager::instance()->length_unit, unit);
    }

    void unopenableFileShowsTheErrorAndKeepsDefaults()
    {
        // A folder where the file should be: it can be neither opened nor
        // replaced, whoever runs the test.
        QVERIFY(QDir().mkpath(TvTest::measureParameterPath()));
        TvTest::ScriptedDialogs dialogs;
        // One answer is for the failed load in the constructor, the other for the failed save in
        // the destructor. That is why one box is counted inside the block and the script is
        // verified after it.
        dialogs.answerButton(QMessageBox::Ok).answerButton(QMessageBox::Ok);
        {
            SystemsettingsDlg dialog;
            QCOMPARE(dialog.GetMeasureProperty().gridSize, 100);
            QCOMPARE(dialogs.shown().size(), 1);
        }
        TV_VERIFY_DIALOGS(dialogs);
        // The message names the user data folder, not the file itself.
        const QString text = QStringLiteral("Open the measure property file failed!:")
                             + ORVIK::GLOBAL::userDataFolder();
        for (const ORVIK::UI::DialogRequest &shown : dialogs.shown()) {
            QCOMPARE(shown.title, QStringLiteral("Error"));
            QCOMPARE(shown.text, text);
            QCOMPARE(shown.icon, QMessageBox::Warning);
        }
        QVERIFY(QFileInfo(TvTest::measureParameterPath()).isDir());
    }

    void everySlotEmitsOnce_data()
    {
        QTest::addColumn<int>("action");
        const char *names[] = {"line type",  "line width", "line colour", "font",
                               "font size",  "font colour", "show label", "unit",
                               "keep ratio", "transparency", "grid",      "decimals",
                               "scale bar"};
        // The row number is the case number in the test's switch, so the names must stay in the
        // order of the cases: "scale bar", the 13th name, is case 12.
        for (int i = 0; i < int(sizeof names / sizeof names[0]); ++i)
            QTest::newRow(names[i]) << i;
    }

    void everySlotEmitsOnce()
    {
        QFETCH(int, action);
        SystemsettingsDlg dialog;
        SystemsettingsForm *form = dialog.form();
        TvTest::ScriptedDialogs dialogs;
        // Created after the dialog, so signals sent while it loads are not counted.
        QSignalSpy spy(&dialog, &SystemsettingsDlg::OnMeasureChange);
        // first() must not be called on an empty list, so each case checks the number of signals
        // before it uses record().
        auto record = [&spy]() { return spy.first().first().value<MeasureProperty>(); };
        switch (action) {
        case 0:
            form->line_type->setCurrentIndex(2);
            QCOMPARE(spy.size(), 1);
            QCOMPARE(record().lineType, 3);
            break;
        case 1:
            form->line_size->setValue(6);
            QCOMPARE(spy.size(), 1);
            QCOMPARE(record().lineWidth, 6);
            break;
        case 2:
            // The answer is queued before the click because the click does not return until the
            // colour dialog has closed.
            dialogs.answerDialogResult(QDialog::Accepted, pick(QColor(0, 255, 0)));
            form->line_color_button->click();
            QCOMPARE(spy.size(), 1);
            QCOMPARE(record().lineColor, QColor(0, 255, 0));
            QCOMPARE(dialogs.shown().first().title, QStringLiteral("Select Line Color"));
            break;
        case 3:
            form->fontComboBox->setCurrentFont(QFont(QStringLiteral("DejaVu Serif")));
            QCOMPARE(spy.size(), 1);
            // Compared with the family the box really shows, as font matching may settle on
            // another name than the one asked for.
            QCOMPARE(record().font.family(), form->fontComboBox->currentFont().family());
            break;
        case 4:
            form->font_size_spin->setValue(14);
            QCOMPARE(spy.size(), 1);
            QCOMPARE(record().fontSize, 14);
            break;
        case 5:
            dialogs.answerDialogResult(QDialog::Accepted, pick(QColor(1, 2, 3)));
            form->font_color_button->click();
            QCOMPARE(spy.size(), 1);
            QCOMPARE(record().fontColor, QColor(1, 2, 3));
            QCOMPARE(dialogs.shown().first().title, QStringLiteral("Select Font Color"));
            break;
        case 6:
            form->show_label->click();
            QCOMPARE(spy.size(), 1);
            QCOMPARE(record().showLabel, false);
            QCOMPARE(SettingsManager::instance()->show_measure_label, false);
            break;
        case 7:
            // Index 3 is centimetres, unit 1 in the record. The setting and the suffix of the grid
            // box have to change along with it.
            form->measure_unit->setCurrentIndex(3);
            QCOMPARE(spy.size(), 1);
            QCOMPARE(record().unit, 1);
            QCOMPARE(SettingsManager::instance()->length_unit, 1);
            QCOMPARE(form->grid_size->suffix(), QStringLiteral(" cm"));
            break;
        case 8:
            form->keep_ratio->click();
            QCOMPARE(spy.size(), 1);
            QCOMPARE(record().keepRatio, false);
            break;
        case 9:
            form->slide_trans->setValue(100);
            QCOMPARE(spy.size(), 1);
            QCOMPARE(record().transparency, 100);
            break;
        case 10:
            form->grid_size->setValue(250);
            QCOMPARE(spy.size(), 1);
            QCOMPARE(record().gridSize, 250);
            break;
        case 11:
            // The digits are held in three places that must agree: the emitted record, the
            // dialog's own record and the setting.
            form->cm_decimal->setCurrentText(QStringLiteral("3"));
            QCOMPARE(spy.size(), 1);
            QCOMPARE(record().decimalDigits, 3);
            QCOMPARE(dialog.GetMeasureProperty().decimalDigits, 3);
            QCOMPARE(SettingsManager::instance()->decimal_digits, 3);
            break;
        case 12:
            // The width is passed to the slot directly, not through a control; the record holds it
            // as a whole number and the setting as a float.
            dialog.OnScaleBarWidthChange(40);
            QCOMPARE(spy.size(), 1);
            QCOMPARE(record().scaleBarSize, 40);
            QCOMPARE(SettingsManager::instance()->scalebar_value, 40.0f);
            break;
        }
        TV_VERIFY_DIALOGS(dialogs);
    }

    void cancelledColourDialogChangesNothing()
    {
        SystemsettingsDlg dialog;
        SystemsettingsForm *form = dialog.form();
        // The button shows its colour through its style sheet, so an unchanged style means that
        // the cancelled dialog left the button alone.
        const QString style = form->line_color_button->styleSheet();
        TvTest::ScriptedDialogs dialogs;
        // Two answers, used up in the order of the clicks: line colour, then font colour.
        dialogs.answerCancel().answerCancel();
        QSignalSpy spy(&dialog, &SystemsettingsDlg::OnMeasureChange);
        form->line_color_button->click();
        form->font_color_button->click();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(spy.size(), 0);
        QCOMPARE(form->line_color_button->styleSheet(), style);
        QCOMPARE(dialog.GetMeasureProperty().lineColor, QColor(255, 0, 0));
    }

    void halfTransparentColourIsShownButStoredOpaque()
    {
        {
            SystemsettingsDlg dialog;
            SystemsettingsForm *form = dialog.form();
            TvTest::ScriptedDialogs dialogs;
            dialogs.answerDialogResult(QDialog::Accepted, pick(QColor(0, 128, 255, 128)));
            form->line_color_button->click();
            TV_VERIFY_DIALOGS(dialogs);
            // The button keeps the chosen alpha of 128. Only the start of the style is compared,
            // so other rules may follow the colour.
            QVERIFY2(form->line_color_button->styleSheet().startsWith(
                         QStringLiteral("background-color: rgba(0, 128, 255, 128);")),
                     qPrintable(form->line_color_button->styleSheet()));
            // QColor(0, 128, 255) has alpha 255 and QColor compares alpha too, so this also proves
            // that the stored colour is opaque.
            QCOMPARE(dialog.GetMeasureProperty().lineColor, QColor(0, 128, 255));
        }
        // Opaque 0, 128, 255 is the word 0xFF0080FF, which is -16744193 as a signed number. It is
        // read after the block because the file is written when the dialog is destroyed.
        QCOMPARE(TvTest::measureMember().value("line_color").toInt(), -16744193);
    }

    void storedDecimalsOutsideRangeShowTwo_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1") << 1 << "1";
        QTest::newRow("3") << 3 << "3";
        // A number that is not on offer gives 2, not the nearest choice: 7 shows as 2 although 3
        // is available.
        QTest::newRow("7") << 7 << "2";
        QTest::newRow("0") << 0 << "2";
    }

    void storedDecimalsOutsideRangeShowTwo()
    {
        QFETCH(int, stored);
        QFETCH(QString, shown);
        SettingsManager::instance()->decimal_digits = stored;
        SystemsettingsDlg dialog;
        QCOMPARE(dialog.form()->cm_decimal->currentText(), shown);
        // The record takes the digits shown, not those stored, so a stored 7 is used as 2.
        QCOMPARE(dialog.GetMeasureProperty().decimalDigits, shown.toInt());
    }
};

TV_TEST_MAIN(TestSystemSettingsMeasureProperty)
#include "tst_systemsettings_measureproperty.moc"
