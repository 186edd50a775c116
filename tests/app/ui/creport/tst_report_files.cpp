/*
 * Writes real report files with WordReport and ExcelReport and reads them back with python3 or
 * ZipPackage. content() builds the input, and fill() runs a filler and returns the texts of the
 * warnings shown, so an empty list means success. A finished report is opened through
 * QDesktopServices, where a UrlCatcher records the URL instead. All tests share one temporary
 * folder, while init() renews the backends and empties the URL list before each row.
 */
#include "excelreport.h"
#include "overridecursorguard.h"
#include "report.h"
#include "wordreport.h"

#include "axnode.h"
#include "scripteddialogs.h"
#include "testkit.h"
#include "zippackage.h"

#include "measure/measurecsv.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Splits into 11 fields, with 12.50 at index 8. Word shows all of them; the Excel sheet leaves out
// the name, so there field 8 lands in column 8, which is H.
const QString kLine = QStringLiteral("Annotation 1,Line,,,,,,,12.50,,");

// Runs python3 (Debian's, with python3-docx and python3-openpyxl) on script
// with path as argv[1]; the output, or a null string when it failed.
QString python(const QString &script, const QString &path)
{
    // A run that takes over a minute is killed and then waited for, so that the QProcess is not
    // destroyed while its child still runs. A python3 that can't start ends on the same path and
    // gives a null string.
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    if (process.exitCode() != 0) {
        qWarning("python3: %s", process.readAllStandardError().constData());
        return {};
    }
    // trimmed() removes the newline of the last print, so splitting the text gives exactly one
    // entry per printed line.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Importing is the whole test: a missing module makes python3 exit with a non-zero code, and a
// missing python3 makes waitForFinished() return false.
bool hasPythonModule(const char *module)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import ") + module});
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString templateOf(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/report/EN/") + name;
}

} // namespace

// QDesktopServices calls a handler by its slot name, so this has to be a QObject with a slot
// called open that takes a QUrl.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

class TestReportFiles : public QObject
{
    Q_OBJECT

private:
    // Files stay here from test to test. The tests that check that no output exists therefore use
    // names which no other test writes.
    QTemporaryDir m_dir;
    UrlCatcher m_catcher;

    QString out(const QString &name) const { return m_dir.filePath(name); }

    ReportContent content(const QString &path, const QString &text = kLine) const
    {
        ReportContent c;
        c.author = QStringLiteral("Ada");
        c.title = QStringLiteral("Cells");
        c.sample = QStringLiteral("S1");
        c.type = QStringLiteral("HeLa");
        c.date = QStringLiteral("2026-12-17 10:11:12");
        c.unit = QStringLiteral("pixel");
        c.measureText = text;
        c.outputPath = path;
        c.language = 1;
        return c;
    }

    // Runs a filler with the dialog seam answering warnings; the texts shown.
    template <typename Filler>
    QStringList fill(Filler filler, const QString &templatePath, const ReportContent &c)
    {
        // Three answers are more than any test here expects. A surplus warning is thus answered
        // and appears as an extra text in the result, where the caller's comparison catches it.
        TvTest::ScriptedDialogs dialogs;
        for (int i = 0; i < 3; ++i)
            dialogs.answerButton(QMessageBox::Ok);
        {
            // The filler gets the guard so that it can bring the cursor back itself. The inner
            // block ends the guard's life before the texts are collected.
            OverrideCursorGuard cursor(Qt::WaitCursor);
            filler(nullptr, templatePath, c, cursor);
        }
        QStringList texts;
        for (const auto &request : dialogs.shown())
            texts << request.text;
        return texts;
    }
    QStringList fillWord(const QString &templatePath, const ReportContent &c)
    {
        return fill(&WordReport::fill, templatePath, c);
    }
    QStringList fillExcel(const QString &templatePath, const ReportContent &c)
    {
        return fill(&ExcelReport::fill, templatePath, c);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A skip in initTestCase() skips the whole class, since nearly all reports are read back
        // through these two modules.
        if (!hasPythonModule("docx") || !hasPythonModule("openpyxl"))
            QSKIP("python3-docx and python3-openpyxl are needed to read the reports back");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_catcher, "open");
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    void init()
    {
        Office::clearControls();
        // This must follow clearControls(), which would drop the backends again. They let the
        // fillers run with no office program installed.
        Office::registerFileBackends();
        m_catcher.urls.clear();
    }

    void measureTextRecords_data()
    {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::newRow("plain") << QList<QStringList>{{"Annotation 1", "Line", "", "12.50", ""}, {"A 2", "Angle"}};
        // Fields with commas, quotes or line breaks must come back from body() and records()
        // unchanged, and a break inside a name must not start a new record.
        QTest::newRow("comma, quote and line breaks in a name")
            << QList<QStringList>{{"a, b", "Line"}, {"say \"hi\"", "x"}, {"two\r\nlines", "y"}, {"c\nd", ""}};
        // A last row with a single empty field must survive and not be taken for the end of the
        // text.
        QTest::newRow("empty last row") << QList<QStringList>{{"a", "b"}, {""}};
        QTest::newRow("inert name") << QList<QStringList>{{MeasureCsv::inertText("=1+1"), "Line"}};
    }
    void measureTextRecords()
    {
        QFETCH(QList<QStringList>, rows);
        QCOMPARE(MeasureCsv::records(MeasureCsv::body(rows)), rows);
    }

    void wordTable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one line") << kLine << "2 12 Annotation 1|Line|12.50";
        QTest::newRow("quoted name with a comma")
            << "\"a, b\",Line,,,,,,,12.50,," << "2 12 a, b|Line|12.50";
        // Even an empty text counts as one record, so the table has its header and one blank row.
        QTest::newRow("empty text") << "" << "2 12 ||";
        // The closing CR LF starts another, empty record, hence three rows instead of two.
        QTest::newRow("ends with CR LF") << kLine + "\r\n" << "3 12 Annotation 1|Line|12.50";
    }
    void wordTable()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QString path = out(QStringLiteral("t.docx"));
        QVERIFY(fillWord(templateOf("zavizo.docx"), content(path, text)).isEmpty());
        // Prints the row and column counts, then the name, type and length cells (0, 1 and 8) of
        // the first record.
        const QString got = python(QStringLiteral(
            "import sys, docx\n"
            "t = docx.Document(sys.argv[1]).tables[0]\n"
            "print(len(t.rows), len(t.columns), '|'.join([t.cell(1,0).text, t.cell(1,1).text, t.cell(1,8).text]))"),
            path);
        QCOMPARE(got, expected);
        // Exactly one URL shows that the report was opened once after the save.
        QCOMPARE(m_catcher.urls, QList<QUrl>{QUrl::fromLocalFile(path)});
    }

    void wordDocument()
    {
        const QString path = out(QStringLiteral("r.docx"));
        ReportContent c = content(path);
        // The markup characters must come back as typed, while the control characters, which XML
        // 1.0 can't hold, must be gone. The Author line below shows both.
        c.author = QStringLiteral("<Ada & \"Bob\">\x01\x02");
        QImage image(1200, 900, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        c.picture = QPixmap::fromImage(image);
        QVERIFY(fillWord(templateOf("zavizo.docx"), c).isEmpty());
        // Paragraph 0 is the heading, so the slice 1:7 takes the six lines from Author to Unit.
        const QString got = python(QStringLiteral(
            "import sys, docx\n"
            "d = docx.Document(sys.argv[1])\n"
            "t = d.tables[0]\n"
            "print('|'.join(c.text for c in t.rows[0].cells))\n"
            "print(t.style.name)\n"
            "print(t.rows[0].cells[0].paragraphs[0].alignment, t.rows[0].cells[0].paragraphs[0].runs[0].font.size.pt)\n"
            "print('|'.join(p.text for p in d.paragraphs[1:7]))\n"
            "s = d.inline_shapes[0]\n"
            "print(len(d.inline_shapes), s.width, s.height)"),
            path);
        const QStringList lines = got.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.at(0), QStringLiteral("Name|Type|Perimeter|Area|Radius|Diameter|Height|Width|Length|Distance|Angle|pix"));
        QCOMPARE(lines.at(1), QStringLiteral("Table Grid"));
        QCOMPARE(lines.at(2), QStringLiteral("CENTER (1) 10.0"));
        QCOMPARE(lines.at(3), QStringLiteral("Author: <Ada & \"Bob\">|Title: Cells|Sample: S1|Type: HeLa|"
                                             "Date: 2026-12-17 10:11:12|Unit: pixel"));
        // 96 dpi, shrunk to the text width (16838 - 2 x 1134 twips), then to
        // half the text height (11906 - 2 x 1440 twips), the ratio kept.
        const qint64 textWidth = (16838 - 2 * 1134) * 635;
        const qint64 height = (11906 - 2 * 1440) * 635 / 2;
        // The divisor is the height after the first shrink, cut to a whole number: 6938962. It
        // exceeds the limit of 2865755, so the width becomes 3821006. Keep the order of these
        // divisions, because simplifying them can change the last digit.
        const qint64 width = textWidth * height / (900 * textWidth / 1200);
        QCOMPARE(lines.at(4), QStringLiteral("1 %1 %2").arg(width).arg(height));
        Office::ZipPackage package;
        QVERIFY(package.load(path));
        // The image needs both its own part and a content type for its suffix; a package lacking
        // the second is not valid.
        QVERIFY(package.names().filter(QRegularExpression("^word/media/image1\\.jpeg$")).size() == 1);
        QVERIFY(package.part("[Content_Types].xml").contains("Extension=\"jpeg\""));
    }

    void badTemplates_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not a zip") << "text";
        QTest::newRow("no main part") << "empty";
        QTest::newRow("damaged main part") << "damaged";
        QTest::newRow("too many entries") << "many";
    }
    void badTemplates()
    {
        QFETCH(QString, kind);
        const QString bad = out(QStringLiteral("bad_template"));
        Office::ZipPackage package;
        // Starts with the letters of a zip signature, yet is no archive.
        if (kind == QLatin1String("text")) {
            QFile file(bad);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("PK not really");
        } else {
            package.setPart(QStringLiteral("[Content_Types].xml"), "<Types/>");
            // Both main parts break off in the middle, so the one file is damaged for the Word
            // filler and the Excel filler alike.
            if (kind == QLatin1String("damaged")) {
                package.setPart(QStringLiteral("word/document.xml"), "<w:document><w:body>");
                package.setPart(QStringLiteral("xl/workbook.xml"), "<workbook><sheets>");
            }
            // The loop adds kMaxEntries + 1 parts and the content types are one more, so the
            // package is over the limit by two.
            if (kind == QLatin1String("many"))
                for (int i = 0; i <= Office::ZipPackage::kMaxEntries; ++i)
                    package.setPart(QStringLiteral("e/%1").arg(i), "x");
            QVERIFY(package.save(bad));
        }
        const QString docx = out(QStringLiteral("bad.docx"));
        // The two fillers word the same trouble differently: Word names the template, while Excel
        // reports a failed save. In both cases there must be one warning, no output file and
        // nothing opened.
        QCOMPARE(fillWord(bad, content(docx)), QStringList{"Failed to open template!"});
        QVERIFY(!QFile::exists(docx));
        const QString xlsx = out(QStringLiteral("bad.xlsx"));
        const QStringList texts = fillExcel(bad, content(xlsx));
        QCOMPARE(texts.size(), 1);
        QVERIFY(texts.first().startsWith(QLatin1String("Failed to save the report")));
        QVERIFY(!QFile::exists(xlsx));
        QVERIFY(m_catcher.urls.isEmpty());
    }

    void unwritableFolder()
    {
        const QString docx = out(QStringLiteral("missing/r.docx"));
        QStringList texts = fillWord(templateOf("zavizo.docx"), content(docx));
        QCOMPARE(texts.size(), 1);
        QVERIFY(texts.first().startsWith(QLatin1String("Failed to save the report")));
        // The .docx path will do here, since the Excel filler derives its own .xlsx name from it.
        texts = fillExcel(templateOf("zavizo.xlsx"), content(docx));
        QCOMPARE(texts.size(), 1);
        QVERIFY(texts.first().startsWith(QLatin1String("Failed to save the report")));
        // A missing target folder is an error to report; the fillers must not create it.
        QVERIFY(!QDir(out(QStringLiteral("missing"))).exists());
        QVERIFY(m_catcher.urls.isEmpty());
    }

    void excelSheet()
    {
        const QString path = out(QStringLiteral("my.report.docx"));
        // Three lines go to rows 41 to 43, below the headers in row 40. The one without a comma is
        // no record but still uses up its row, so row 42 stays empty and Angle lands in row 43.
        // The quoted comma in "x, y" must not shift the fields, so 45.00, field 10, is found in
        // J43.
        ReportContent c = content(path, kLine + "\r\nNo comma\r\n\"x, y\",Angle,,,,,,,,,45.00");
        // Must be stored as text. The data type "s" read from C3 shows that it did not become a
        // formula.
        c.author = QStringLiteral("=1+1");
        c.title.clear();
        QImage image(2000, 1000, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        c.picture = QPixmap::fromImage(image);
        QVERIFY(fillExcel(templateOf("zavizo.xlsx"), c).isEmpty());
        const QString saved = out(QStringLiteral("my.xlsx"));
        QCOMPARE(m_catcher.urls, QList<QUrl>{QUrl::fromLocalFile(saved)});
        // repr() tells numbers from text: 12.5 without quotes means that H41 holds a number. The
        // borders are checked on all ten cells, as empty ones need them too.
        const QString got = python(QStringLiteral(
            "import sys, openpyxl\n"
            "w = openpyxl.load_workbook(sys.argv[1])\n"
            "s = w.worksheets[0]\n"
            "print(s['A40'].value, s['H40'].value, s['J40'].value, s['A41'].value, repr(s['H41'].value), s['H41'].border.left.style)\n"
            "print([s.cell(41, c).value for c in (2,3,4,5,6,7,9,10)], all(s.cell(41, c).border.top.style == 'thin' for c in range(1, 11)))\n"
            "print(s['C3'].value, s['C3'].data_type, repr(s['G3'].value), s['C4'].value, s['C5'].value, s['I39'].value)\n"
            "print([s.cell(42, c).value for c in range(1, 3)], s['A43'].value, repr(s['J43'].value), s['K41'].value)\n"
            "print(w.sheetnames, w.worksheets[1]['A1'].value, s['A1'].font.b, s['B3'].value)"),
            saved);
        const QStringList lines = got.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.at(0), QStringLiteral("Type Length Angle Line 12.5 thin"));
        QCOMPARE(lines.at(1), QStringLiteral("[None, None, None, None, None, None, None, None] True"));
        QCOMPARE(lines.at(2), QStringLiteral("=1+1 s None S1 2026-12-17 10:11:12 pixel"));
        QCOMPARE(lines.at(3), QStringLiteral("[None, None] Angle 45.0 None"));
        QCOMPARE(lines.at(4), QStringLiteral("['Report', 'Notes'] Notes True Author"));

        Office::ZipPackage package;
        QVERIFY(package.load(saved));
        const QByteArray drawing = package.part(QStringLiteral("xl/drawings/drawing1.xml"));
        // Drawing anchors count from zero, so column 2 and row 7 mean cell C8.
        QVERIFY2(drawing.contains("<xdr:col>2</xdr:col>") && drawing.contains("<xdr:row>7</xdr:row>"), drawing);
        // 2000 x 1000 is placed as 550 x 275 pixels, at 9525 EMU each: 550 x 9525 = 5238750 and
        // 275 x 9525 = 2619375.
        QVERIFY(drawing.contains("cx=\"5238750\" cy=\"2619375\""));
        QVERIFY(package.contains(QStringLiteral("xl/media/image1.png")));
    }

    void pictureSize_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("placed");
        QTest::newRow("tall") << QSize(1000, 2000) << QSize(275, 550);
        QTest::newRow("wide") << QSize(2000, 1000) << QSize(550, 275);
        QTest::newRow("square") << QSize(1000, 1000) << QSize(550, 550);
        // The longer side becomes 550 and the other follows the ratio, rounded down: 480 x 550 /
        // 640 = 412.5 gives 412.
        QTest::newRow("truncated") << QSize(640, 480) << QSize(550, 412);
    }
    void pictureSize()
    {
        QFETCH(QSize, picture);
        QTEST(ExcelReport::pictureSize(picture), "placed");
    }

    void savePath_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("saved");
        // The cut is at the first dot even when the suffix is already right, so "report" is lost
        // from the name.
        QTest::newRow("cut at the first dot") << "/o/my.report.xlsx" << "/o/my.xlsx";
        QTest::newRow("docx") << "/o/report.docx" << "/o/report.xlsx";
    }
    void savePath()
    {
        QFETCH(QString, output);
        QTEST(ExcelReport::savePath(output), "saved");
    }

    void dialogExportsBothKinds()
    {
        Report report;
        report.setMeasureText(kLine);
        report.setUnit(QStringLiteral("pixel"));
        report.setLanguage(0);
        TvTest::ScriptedDialogs dialogs;
        // Only the path is answered, and only once. Both exports must therefore run without a
        // warning, and the second must take its path, d.xlsx, from the template change.
        dialogs.answerFile(out(QStringLiteral("d.docx")));
        report.findChild<QLineEdit *>(QStringLiteral("comboBox_Author"))->setText(QStringLiteral("Ada"));
        report.findChild<QPushButton *>(QStringLiteral("pushButton_2"))->click();
        report.findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
        report.findChild<QComboBox *>(QStringLiteral("comboBox_modelname"))->setCurrentIndex(1);
        report.findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
        TV_VERIFY_DIALOGS(dialogs);
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(m_catcher.urls, (QList<QUrl>{QUrl::fromLocalFile(out("d.docx")), QUrl::fromLocalFile(out("d.xlsx"))}));
        // Language 0 picks the CH template, whose heading is in Chinese; this ties the dialog's
        // language to the file really used.
        QCOMPARE(python(QStringLiteral("import sys, docx\nprint(docx.Document(sys.argv[1]).paragraphs[0].text)"),
                        out("d.docx")),
                 QStringLiteral("测量报告"));
    }
};

TV_TEST_MAIN(TestReportFiles)
#include "tst_report_files.moc"
