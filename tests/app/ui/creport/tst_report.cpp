/*
 * Drives the Report dialog through its widgets and checks the automation calls it makes to a word
 * processor, with no real one needed. init() puts a RecordingOffice in place and builds a fresh
 * Report. A test then installs the control names that should work, picks a path, clicks pushButton
 * and compares the recorded steps. Message boxes and the file dialog are answered by
 * ScriptedDialogs, whose answers must be queued before the click that opens them.
 */
#include "report.h"

#include "recordingoffice.h"
#include "scripteddialogs.h"
#include "testkit.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

const QString kWord = QStringLiteral("word.Application");
const QString kWps = QStringLiteral("kwps.Application");

// Gives texts such as "call SaveAs(const QVariant&)", the form in which the expected lists below
// are written. Arguments are left out and checked separately on the log.
QString kindAndMember(const Office::RecordingOffice::Step &step)
{
    return step.kind + QLatin1Char(' ') + step.member;
}

} // namespace

class TestReport : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Report> m_report;
    std::shared_ptr<Office::RecordingOffice> m_office;

    QLineEdit *field(const char *name) { return m_report->findChild<QLineEdit *>(QLatin1String(name)); }
    QComboBox *templateBox() { return m_report->findChild<QComboBox *>(QStringLiteral("comboBox_modelname")); }
    void click(const char *name) { m_report->findChild<QPushButton *>(QLatin1String(name))->click(); }
    // Picks a save path as a user would. The dialog opens inside click(), so its answer is queued
    // first. The ScriptedDialogs here lives only until this helper returns, which is why tests
    // call it before they create their own.
    void choosePath(const QString &path)
    {
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerFile(path);
        click("pushButton_2");
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().first().title, QStringLiteral("Save path"));
        QCOMPARE(dialogs.shown().first().filter, QStringLiteral("*.docx;; *.xlsx"));
    }
    QStringList steps() const
    {
        QStringList out;
        for (const auto &step : m_office->steps())
            out << kindAndMember(step);
        return out;
    }

private slots:
    void init()
    {
        // Controls are cleared on both sides of a test, so nothing registered by one test reaches
        // the next.
        Office::clearControls();
        m_office = std::make_shared<Office::RecordingOffice>();
        m_report = std::make_unique<Report>();
        // One record of 11 fields: the name, the type, six empty fields, 12.50 at index 8 and two
        // more empty fields. Index 8 is the Length column of the table.
        m_report->setMeasureText(QStringLiteral("Annotation 1,Line,,,,,,,12.50,,"));
        m_report->setUnit(QStringLiteral("pixel"));
        m_report->setLanguage(1);
    }
    void cleanup()
    {
        // The dialog goes first, while the controls it may have used are still registered. The
        // last check makes sure the test left no wait cursor behind.
        m_report.reset();
        Office::clearControls();
        QVERIFY(!QApplication::overrideCursor());
    }

    void form()
    {
        QCOMPARE(m_report->windowTitle(), QStringLiteral("Form"));
        QCOMPARE(m_report->size(), QSize(335, 331));
        QVERIFY(!(m_report->windowFlags() & Qt::WindowContextHelpButtonHint));
        QVERIFY(field("comboBox_filepath")->isReadOnly());
        QVERIFY(!templateBox()->isEditable());
        QCOMPARE(templateBox()->count(), 2);
        QCOMPARE(templateBox()->currentText(), QStringLiteral("zavizo.docx"));
        QCOMPARE(templateBox()->itemText(1), QStringLiteral("zavizo.xlsx"));
        // isVisible() is true only once the window itself is shown, so the checks on hidden fields
        // mean something only after this call.
        m_report->show();
        QVERIFY(field("comboBox_Author")->isVisible());
        QVERIFY(!field("comboBox_Assistant")->isVisible());
        QVERIFY(!field("comboBox_Comments")->isVisible());
    }

    void pathAndTemplate_data()
    {
        QTest::addColumn<QString>("startTemplate");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("thenTemplate");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("templateText");
        const QString out = QDir::current().absoluteFilePath(QStringLiteral("out"));
        // Changing the template rewrites the path: the file name is cut at its first dot and gets
        // the new suffix, so my.report.docx becomes my.xlsx.
        QTest::newRow("docx then xlsx cuts at the first dot")
            << "zavizo.docx" << out + "/my.report.docx" << "zavizo.xlsx" << out + "/my.xlsx" << "zavizo.xlsx";
        // Here the chosen suffix switches the template from xlsx to docx. That switch runs the
        // same rewrite, so even the path just chosen is shortened to my.docx.
        QTest::newRow("docx chosen with xlsx current")
            << "zavizo.xlsx" << out + "/my.report.docx" << "" << out + "/my.docx" << "zavizo.docx";
        // The template already matches, so nothing changes in the box and the path keeps both of
        // its dots.
        QTest::newRow("docx chosen with docx current")
            << "zavizo.docx" << out + "/my.report.docx" << "" << out + "/my.report.docx" << "zavizo.docx";
        QTest::newRow("other suffix keeps the template")
            << "zavizo.xlsx" << out + "/r.pdf" << "" << out + "/r.pdf" << "zavizo.xlsx";
        QTest::newRow("template change without a path") << "zavizo.docx" << "" << "zavizo.xlsx" << "" << "zavizo.xlsx";
    }
    void pathAndTemplate()
    {
        QFETCH(QString, startTemplate);
        QFETCH(QString, chosen);
        QFETCH(QString, thenTemplate);
        // The start template is set while the path is still empty, so it can't alter the path
        // chosen next.
        templateBox()->setCurrentText(startTemplate);
        if (!chosen.isEmpty())
            choosePath(chosen);
        if (!thenTemplate.isEmpty())
            templateBox()->setCurrentText(thenTemplate);
        QTEST(field("comboBox_filepath")->text(), "path");
        QTEST(templateBox()->currentText(), "templateText");
    }

    void cancelledChoiceChangesNothing()
    {
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerCancel();
        click("pushButton_2");
        QVERIFY(field("comboBox_filepath")->text().isEmpty());
        TV_VERIFY_DIALOGS(dialogs);
    }

    void emptyPathWarns()
    {
        // Word is made available so that the empty step list proves the export stopped at the path
        // check and not for lack of a control.
        m_office->install({kWord});
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        click("pushButton");
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().first().title, QStringLiteral("Warnning"));
        QCOMPARE(dialogs.shown().first().text, QStringLiteral("Pleasr Select the storage path!"));
        QCOMPARE(dialogs.shown().first().icon, QMessageBox::Warning);
        QVERIFY(m_office->steps().isEmpty());
        TV_VERIFY_DIALOGS(dialogs);
    }

    void templateFolder_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("folder");
        // Only 0 selects the CH folder; every other value tested, -1 included, uses EN.
        QTest::newRow("0") << 0 << "/report/CH/";
        QTest::newRow("1") << 1 << "/report/EN/";
        QTest::newRow("2") << 2 << "/report/EN/";
        QTest::newRow("-1") << -1 << "/report/EN/";
    }
    void templateFolder()
    {
        QFETCH(int, language);
        QFETCH(QString, folder);
        m_report->setLanguage(language);
        QCOMPARE(m_report->templatePath(), QCoreApplication::applicationDirPath() + folder + "zavizo.docx");
        templateBox()->setCurrentIndex(1);
        QCOMPARE(m_report->templatePath(), QCoreApplication::applicationDirPath() + folder + "zavizo.xlsx");
    }

    void missingTemplateWarns()
    {
        m_office->install({kWord});
        m_report->setLanguage(0);
        choosePath(QDir::current().absoluteFilePath(QStringLiteral("r.docx")));
        const QString path = m_report->templatePath();
        // The template is hidden by renaming it and put back right after the click, ahead of the
        // comparisons. A failed comparison leaves the function at once and would otherwise leave
        // the template missing for later tests.
        QVERIFY(QFile::rename(path, path + ".hidden"));
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        click("pushButton");
        QVERIFY(QFile::rename(path + ".hidden", path));
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().first().title, QStringLiteral("Warnning"));
        QCOMPARE(dialogs.shown().first().text, QStringLiteral("Report template missing!"));
        QVERIFY(m_office->steps().isEmpty());
    }

    void wordCallsInOrder_data()
    {
        QTest::addColumn<bool>("hasWord");
        QTest::newRow("word") << true;
        QTest::newRow("wps in its place") << false;
    }
    void wordCallsInOrder()
    {
        // The second list passed to install() names controls that refuse to load. With Word
        // refused, the export must go on with kwps and make the same calls.
        QFETCH(bool, hasWord);
        if (hasWord)
            m_office->install({kWord, kWps});
        else
            m_office->install({kWps}, {kWord});
        m_report->setPicture(QPixmap(QSize(40, 30)));
        const QString out = QDir::current().absoluteFilePath(QStringLiteral("rec.docx"));
        choosePath(out);
        field("comboBox_Author")->setText(QStringLiteral("Ada"));
        field("comboBox_Title")->setText(QStringLiteral("T"));
        field("comboBox_Sample")->setText(QStringLiteral("S"));
        field("comboBox_Type")->setText(QStringLiteral("Y"));
        click("pushButton");

        QStringList expected;
        // The refused attempt is recorded too, so this row has one setControl step more.
        if (!hasWord)
            expected << "setControl word.Application";
        expected << (hasWord ? "setControl word.Application" : "setControl kwps.Application")
                 << "set Visible" << "query Documents" << "call Add(QString)" << "query ActiveDocument";
        // Six bookmarks take text, in the order Author, Title, Sample, Type, Date, Unit, with four
        // steps each, 24 in all.
        for (int i = 0; i < 6; ++i)
            expected << "query Bookmarks(QVariant)" << "call Select(void)" << "query Range" << "set Text";
        // The p1 bookmark takes the picture, then the Table bookmark takes the table. Unlike the
        // others, the table's bookmark is not selected first.
        expected << "query Bookmarks(QVariant)" << "call Select(void)" << "query Range" << "query InlineShapes"
                 << "call AddPicture(const QString&, QVariant, QVariant ,QVariant)"
                 << "query Bookmarks(QVariant)" << "query Range" << "query Tables"
                 << "query Add(QAxObject*, int, int, QVariant&, QVariant&)" << "set Style";
        const QStringList all = steps();
        QCOMPARE(all.mid(0, expected.size()), expected);
        // 12 headers and the two non-empty fields, each: cell, range, format, font, text.
        const int cellSteps = (12 + 3) * 7;
        QCOMPARE(all.size(), expected.size() + cellSteps + 2);
        QCOMPARE(all.mid(all.size() - 2), QStringList({"call SaveAs(const QVariant&)", "set Visible"}));

        const auto &log = m_office->steps();
        // Returns the index of the first step with this member at or after from, or -1. The loops
        // below walk the log by restarting one past the last hit. The single lookups pass the
        // result straight to at(), so they rely on the step order already checked above.
        auto find = [&](const QString &member, int from = 0) {
            for (int i = from; i < log.size(); ++i)
                if (log.at(i).member == member)
                    return i;
            return -1;
        };
        const int add = find("Add(QString)");
        QCOMPARE(log.at(add).args, QVariantList{m_report->templatePath()});
        QVariantList names;
        // Adding a list to a QVariantList appends its elements, so names ends up as a flat list of
        // bookmark names.
        for (int i = find("Bookmarks(QVariant)"); i >= 0; i = find("Bookmarks(QVariant)", i + 1))
            names << log.at(i).args;
        QCOMPARE(names, (QVariantList{"Author", "Title", "Sample", "Type", "Date", "Unit", "p1", "Table"}));
        const auto picture = log.at(find("AddPicture(const QString&, QVariant, QVariant ,QVariant)")).args;
        QCOMPARE(picture.size(), 4);
        QVERIFY(!QFile::exists(picture.at(0).toString())); // removed after the save
        // The picture is not linked but saved within the document, which is why its temporary file
        // can be deleted afterwards.
        QCOMPARE(picture.mid(1, 2), (QVariantList{false, true}));
        QVERIFY(picture.at(3).toString().endsWith(QLatin1String("Bookmarks(QVariant):p1.Range>")));
        const auto table = log.at(find("Add(QAxObject*, int, int, QVariant&, QVariant&)")).args;
        // Two rows are the header and one record. The twelve columns are the 11 fields plus a last
        // one for the unit. mid(1) skips the range, which is an object.
        QCOMPARE(table.mid(1), (QVariantList{2, 12}));
        QCOMPARE(log.at(find("Style")).args, QVariantList{QStringLiteral("网格型")});
        QCOMPARE(log.at(find("Alignment")).args, QVariantList{QStringLiteral("wdAlignParagraphCenter")});
        QCOMPARE(log.at(find("Size")).args, QVariantList{10});
        QVariantList texts;
        for (int i = find("SetText(QString)"); i >= 0; i = find("SetText(QString)", i + 1))
            texts << log.at(i).args;
        QCOMPARE(texts.size(), 15);
        QCOMPARE(texts.first().toString(), QStringLiteral("Name"));
        // The unit set in init() is "pixel", but the header of the last column shows "pix".
        QCOMPARE(texts.at(11).toString(), QStringLiteral("pix"));
        QCOMPARE(texts.mid(12), (QVariantList{"Annotation 1", "Line", "12.50"}));
        QCOMPARE(log.at(find("SaveAs(const QVariant&)")).args, (QVariantList{out, 16}));
    }

    void noWordProcessorWarns()
    {
        m_office->install({}, {kWord, kWps});
        choosePath(QDir::current().absoluteFilePath(QStringLiteral("none.docx")));
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        click("pushButton");
        // Both names are tried, Word first, and after the second refusal no further call may be
        // made.
        QCOMPARE(steps(), QStringList({"setControl word.Application", "setControl kwps.Application"}));
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().first().text, QStringLiteral("Failed to open template!"));
        QCOMPARE(dialogs.shown().first().title, QStringLiteral("Warnning"));
    }

    void cursorUntilTitleOrSave_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("waitAtSave");
        QTest::newRow("empty title: until the save") << "" << true;
        QTest::newRow("title: back after its bookmark") << "T" << false;
    }
    void cursorUntilTitleOrSave()
    {
        QFETCH(QString, title);
        QFETCH(bool, waitAtSave);
        m_office->install({kWord});
        bool waitAtStart = false;
        bool cursorAtSave = false;
        // The hook runs inside the click, on each recorded step, so it sees the cursor as it is in
        // the middle of the export. Looking after the click would be too late, as the cursor is
        // restored by then.
        m_office->onStep = [&](const Office::RecordingOffice::Step &step) {
            const bool wait = QApplication::overrideCursor()
                              && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            if (step.kind == QLatin1String("setControl"))
                waitAtStart = wait;
            if (step.member == QLatin1String("SaveAs(const QVariant&)"))
                cursorAtSave = wait;
        };
        choosePath(QDir::current().absoluteFilePath(QStringLiteral("c.docx")));
        // A title brings the normal cursor back early, so it is gone by SaveAs. With an empty
        // title the wait cursor lasts into the save.
        field("comboBox_Title")->setText(title);
        click("pushButton");
        QVERIFY(waitAtStart);
        QCOMPARE(cursorAtSave, waitAtSave);
    }

    void missingBookmarks_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("picture");
        // Date comes before p1 in the bookmark order, so an export that ends there has neither
        // picture nor save.
        QTest::newRow("Date ends the export, told") << "Date" << false << false;
        QTest::newRow("p1 drops the picture") << "p1" << true << false;
        QTest::newRow("Table drops the table") << "Table" << true << true;
        // Comments is not among the bookmarks the export looks up, so its absence changes nothing.
        QTest::newRow("Comments is never asked") << "Comments" << true << true;
    }
    void missingBookmarks()
    {
        QFETCH(QString, missing);
        QFETCH(bool, saved);
        QFETCH(bool, picture);
        m_office->install({kWord});
        m_office->missingBookmarks = {missing};
        m_report->setPicture(QPixmap(QSize(8, 8)));
        choosePath(QDir::current().absoluteFilePath(QStringLiteral("m.docx")));
        TvTest::ScriptedDialogs dialogs;
        // An answer is queued only for the row that must warn; the other rows must finish without
        // a dialog.
        if (!saved)
            dialogs.answerButton(QMessageBox::Ok);
        click("pushButton");
        const QStringList all = steps();
        QCOMPARE(all.contains("call SaveAs(const QVariant&)"), saved);
        QCOMPARE(all.contains("call AddPicture(const QString&, QVariant, QVariant ,QVariant)"), picture);
        if (!saved) {
            QCOMPARE(dialogs.shown().size(), 1);
            // The message has to name the missing bookmark in quotes, so the user can tell what
            // the template lacks.
            QVERIFY2(dialogs.shown().first().text.contains("\"Date\""), qPrintable(dialogs.shown().first().text));
        }
        TV_VERIFY_DIALOGS(dialogs);
    }
};

// The moc file is included because the Q_OBJECT class is defined in this .cpp and not in a header.
TV_TEST_MAIN(TestReport)
#include "tst_report.moc"
