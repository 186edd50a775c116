/*
 * Takes a measured picture through the main window's report dialog and checks the Word and Excel
 * files that come out. One test draws a rectangle with the mouse and inspects the XML inside both
 * packages, once for each language; the other adds a line in code and, where the tools are
 * installed, renders both files to text. Both register the file back ends and catch file URLs with
 * UrlSink before the dialog opens, so finished reports are recorded and no application is
 * launched. The dialog is worked by a scripted callback while it is open.
 */
#include "testkit.h"
#include "annotation.h"
#include "annotationmanger.h"
#include "axnode.h"
#include "kxdata.h"
#include "mainwindow.h"
#include "mainwindowfixture.h"
#include "pictureviewer.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"
#include "ui_mainwindow.h"
#include "uimanager.h"
#include "zippackage.h"

#include <QComboBox>
#include <QGraphicsView>
#include <QToolButton>
#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::SettingsManager;

namespace {

// Runs a program with a bound; its standard output, or a null string when it
// did not finish in time (then it is ended by its process id) or failed.
QString run(const QString &program, const QStringList &args, int timeoutMs)
{
    QProcess process;
    // A child that reads its standard input gets an end of file at once and does not wait for the
    // terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    // Also false when the program could not be started; killing then does nothing.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    // A crash and a non-zero exit code are treated alike, and whatever was printed until then is
    // dropped.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// The receiver for QDesktopServices::setUrlHandler(), which calls the slot by its name. The name
// "open" and the single QUrl parameter must therefore match the calls in the tests.
class UrlSink : public QObject
{
    Q_OBJECT
public:
    // Keeps the order of opening, which one test compares exactly.
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

class TestMainWindowReport : public QObject
{
    Q_OBJECT

private slots:
    // A rectangle drawn with the mouse on an image tab (the tool's two
    // clicks) goes into both reports; each report's labels are its own
    // language's; the picture keeps its aspect and leaves room on its page.
    void reportOfADrawnRectangle_data()
    {
        // Language 0 expects the Chinese labels and unit, language 1 the English ones.
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("nameHeader");
        QTest::addColumn<QString>("typeHeader");
        QTest::addColumn<QString>("unit");
        QTest::newRow("Chinese") << 0 << QStringLiteral("名称") << QStringLiteral("类型") << QStringLiteral("像素");
        QTest::newRow("English") << 1 << QStringLiteral("Name") << QStringLiteral("Type") << QStringLiteral("pixel");
    }
    void reportOfADrawnRectangle()
    {
        QFETCH(int, language);
        QFETCH(QString, nameHeader);
        QFETCH(QString, typeHeader);
        QFETCH(QString, unit);
        // The registration is shared by all tests and rows of the process, so it is emptied before
        // the back ends are added.
        Office::clearControls();
        Office::registerFileBackends();
        UrlSink sink;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &sink, "open");

        MainWindowFixture fixture;
        fixture.window()->resize(1400, 900);
        fixture.window()->show();
        // The mouse positions below are worked out from the view's real size, which is settled
        // only once the window is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(fixture.window()));
        // Together these two make the report count in unscaled pixels, the unit that each row
        // names.
        SettingsManager::instance()->length_unit = 0;
        SettingsManager::instance()->scale = 1.0f;
        SettingsManager::instance()->language = language;
        // The 4:3 shape of this frame is what the picture sizes in both reports are compared with.
        auto *frame = new KxData(640, 480, ORVIK::GENERAL::IMAGE_RGB24);
        std::memset(frame->GetData(), 90, size_t(frame->m_len));
        fixture.manager()->AddViewerTab(frame, QDir::current().absoluteFilePath("drawn.png"));
        ORVIK::UI::PictureViewer *viewer = fixture.manager()->GetCurrentViewer();
        QVERIFY(viewer);
        auto *view = viewer->findChild<QGraphicsView *>();
        QVERIFY(view);
        // Gives the new tab time to lay out its view before scene points are mapped to it.
        QTest::qWait(50);

        // The measure panel's Rectangle tool (its dock may be closed).
        auto *tool = fixture.window()->findChild<QToolButton *>(QStringLiteral("rectangle_button"));
        QVERIFY(tool);
        // click() works on a hidden button too, so a closed dock does not matter.
        tool->click();
        // Given in scene coordinates and mapped to the viewport, so the rectangle is 200 x 150 in
        // the scene whatever the zoom.
        const QPoint from = view->mapFromScene(QPointF(100, 80));
        const QPoint to = view->mapFromScene(QPointF(300, 230));
        QTest::mouseMove(view->viewport(), from);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, from);
        // Moves in quarters from the first corner to the second, so for i = 2 the pointer is
        // halfway. The last step ends exactly where the second click falls.
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(view->viewport(), from + (to - from) * i / 4);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, to);
        // Exactly one entry: the two clicks make one rectangle and leave no second one begun.
        QTRY_COMPARE(viewer->annotationManager()->measurementTable().size(), 1);

        QDir().mkpath(QStringLiteral("drawn"));
        const QString docx = QDir::current().absoluteFilePath(QStringLiteral("drawn/r.docx"));
        const QString xlsx = QDir::current().absoluteFilePath(QStringLiteral("drawn/r.xlsx"));
        TvTest::ScriptedDialogs dialogs;
        // The reports are written by the button inside the dialog, not by accepting it, so the
        // dialog can end as rejected. Despite its name, comboBox_filepath is a QLineEdit; looked
        // up as another class, findChild would return null.
        dialogs.answerDialogResult(QDialog::Rejected, [&](QDialog *dialog) {
            dialog->findChild<QLineEdit *>(QStringLiteral("comboBox_filepath"))->setText(docx);
            dialog->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
            // Index 1 switches to the Excel report. The path was typed only once, with .docx, so
            // the second click has to produce r.xlsx from it.
            dialog->findChild<QComboBox *>(QStringLiteral("comboBox_modelname"))->setCurrentIndex(1);
            dialog->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
        });
        fixture.form()->actionExport_report->trigger();
        TV_VERIFY_DIALOGS(dialogs);
        // Removed before the checks that follow, since a failing one leaves the function at once.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(sink.urls.size(), 2);

        Office::ZipPackage word;
        QVERIFY(word.load(docx));
        // A .docx is a zip package whose text body is this part.
        const QString document = QString::fromUtf8(word.part(QStringLiteral("word/document.xml")));
        QStringList texts;
        // Collects the text runs in document order. This local name hides the helper run() for the
        // rest of the test.
        const QRegularExpression run(QStringLiteral("<w:t[^>]*>([^<]*)</w:t>"));
        for (auto it = run.globalMatch(document); it.hasNext();)
            texts << it.next().captured(1);
        const int header = texts.indexOf(nameHeader);
        QVERIFY2(header >= 0, qPrintable(texts.join('|')));
        // The two headers must be neighbours. value() gives an empty string when the name is the
        // last text, so the comparison fails cleanly.
        QCOMPARE(texts.value(header + 1), typeHeader);
        // Searched from the header onwards, so the word has to be in the table or after it.
        QVERIFY2(texts.mid(header).contains(QStringLiteral("Rectangle")), qPrintable(texts.join('|')));
        QVERIFY2(texts.contains(unit), qPrintable(texts.join('|')));
        // English labels only in the English template, Chinese only in the Chinese one.
        const bool hasChinese = document.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]")));
        // The range is the block of common Chinese characters. A single one left over in the
        // English report is enough to fail.
        QCOMPARE(hasChinese, language == 0);
        // The first picture's size in EMU, of which an inch has 914400.
        const QRegularExpression extent(QStringLiteral("<wp:extent cx=\"(\\d+)\" cy=\"(\\d+)\""));
        const QRegularExpressionMatch size = extent.match(document);
        QVERIFY2(size.hasMatch(), qPrintable(document.left(2000)));
        const double cx = size.captured(1).toDouble();
        // A twip is 635 EMU, so the limit checked below is (11906 - 2880) x 635 / 2 = 2865755.
        const double cy = size.captured(2).toDouble();
        // 640 / 480 is about 1.333; the tolerance leaves room for rounding to whole units.
        QVERIFY2(qAbs(cx / cy - 640.0 / 480.0) < 0.01, qPrintable(size.captured(0)));
        // Half the landscape page's text height at most (11906 - 2 x 1440 twips).
        QVERIFY(cy <= (11906 - 2 * 1440) * 635 / 2);

        Office::ZipPackage book;
        QVERIFY(book.load(xlsx));
        // The labels are looked for in the sheet itself, so they must be stored there as inline
        // text and not in the shared string table.
        const QString sheet = QString::fromUtf8(book.part(QStringLiteral("xl/worksheets/sheet1.xml")));
        QVERIFY2(sheet.contains(typeHeader) && sheet.contains(QStringLiteral("Rectangle")),
                 qPrintable(sheet.right(3000)));
        QCOMPARE(sheet.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))), language == 0);
        // Printed on one page wide, so the picture is never cut in two.
        QVERIFY(sheet.contains(QStringLiteral("fitToWidth=\"1\"")));
        QString drawing;
        for (const QString &name : book.names()) {
            // The number in the part's name is left open. The relationship file lies in a _rels
            // subfolder, so its name does not match the prefix.
            if (name.startsWith(QStringLiteral("xl/drawings/drawing")) && name.endsWith(QStringLiteral(".xml")))
                drawing = QString::fromUtf8(book.part(name));
        }
        const QRegularExpressionMatch ext =
            QRegularExpression(QStringLiteral("<xdr:ext cx=\"(\\d+)\" cy=\"(\\d+)\"")).match(drawing);
        QVERIFY2(ext.hasMatch(), qPrintable(drawing));
        QVERIFY(qAbs(ext.captured(1).toDouble() / ext.captured(2).toDouble() - 640.0 / 480.0) < 0.01);
    }

    void exportsWordAndExcelReports()
    {
        Office::clearControls();
        Office::registerFileBackends();
        UrlSink sink;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &sink, "open");

        MainWindowFixture fixture;
        auto *frame = new KxData(640, 480, ORVIK::GENERAL::IMAGE_RGB24);
        fixture.manager()->AddViewerTab(frame, QDir::current().absoluteFilePath("m.png"));
        ORVIK::UI::PictureViewer *viewer = fixture.manager()->GetCurrentViewer();
        QVERIFY(viewer);
        // Pixels, unscaled, and English labels: the words and the length checked in the rendered
        // text depend on these three.
        SettingsManager::instance()->length_unit = 0;
        SettingsManager::instance()->scale = 1.0f;
        SettingsManager::instance()->language = 1;
        auto line = std::make_shared<Annotation>();
        // Type 3 comes out as "Line" in the rendered Excel report.
        line->setType(3);
        line->setName(QStringLiteral("Annotation 1"));
        // From x = 10 to x = 22.5 at the same height: a length of 12.5, which the Word report
        // shows as "12.50".
        line->setCoordinates({QPointF(10, 10), QPointF(22.5, 10)});
        viewer->annotationManager()->addAnnotation(line);

        QDir().mkpath(QStringLiteral("out"));
        const QString docx = QDir::current().absoluteFilePath(QStringLiteral("out/r.docx"));
        const QString xlsx = QDir::current().absoluteFilePath(QStringLiteral("out/r.xlsx"));
        TvTest::ScriptedDialogs dialogs;
        // The author is typed once and must reach both reports, the second of which is written
        // after the switch to Excel.
        dialogs.answerDialogResult(QDialog::Rejected, [&](QDialog *dialog) {
            dialog->findChild<QLineEdit *>(QStringLiteral("comboBox_Author"))->setText(QStringLiteral("Ada"));
            dialog->findChild<QLineEdit *>(QStringLiteral("comboBox_filepath"))->setText(docx);
            dialog->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
            dialog->findChild<QComboBox *>(QStringLiteral("comboBox_modelname"))->setCurrentIndex(1);
            dialog->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
        });
        fixture.form()->actionExport_report->trigger();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().first().className, QStringLiteral("Report"));
        // A null pointer here means that no wait cursor set during the export is left behind.
        QVERIFY(!QApplication::overrideCursor());
        // Word first and then Excel, each opened exactly once.
        QCOMPARE(sink.urls, (QList<QUrl>{QUrl::fromLocalFile(docx), QUrl::fromLocalFile(xlsx)}));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        // What does not need the tools has been checked by now, so a skip loses only the
        // rendering.
        if (soffice.isEmpty() || pdftotext.isEmpty())
            QSKIP("soffice (libreoffice-writer-nogui, libreoffice-calc-nogui) and pdftotext (poppler-utils) "
                  "are needed to render the reports");
        // A separate profile keeps the conversion apart from the user's settings and from an
        // office program that is already running.
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        // Turns a report into text by way of a PDF beside it; an empty string means that a step
        // failed.
        auto render = [&](const QString &file) {
            const QString pdf = QFileInfo(file).absolutePath() + "/" + QFileInfo(file).completeBaseName() + ".pdf";
            // r.docx and r.xlsx both become r.pdf in the same folder. Without the removal, a
            // failed Excel conversion would leave the Word PDF to be read in its place.
            QFile::remove(pdf);
            const QString done = run(soffice,
                                     {QStringLiteral("--headless"),
                                      QStringLiteral("-env:UserInstallation=")
                                          + QUrl::fromLocalFile(profile.path()).toString(QUrl::FullyEncoded),
                                      QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                                      QStringLiteral("--outdir"), QFileInfo(file).absolutePath(), file},
                                     120000);
            // A successful exit alone does not prove that a file was written, so the PDF must
            // exist as well.
            if (done.isNull() || !QFile::exists(pdf))
                return QString();
            // The "-" sends the text to standard output, which is what run() returns.
            return run(pdftotext, {pdf, QStringLiteral("-")}, 60000);
        };
        const QString wordText = render(docx);
        QVERIFY2(!wordText.isEmpty(), "the Word report did not render");
        QVERIFY(wordText.contains(QStringLiteral("Ada")));
        // Only the form of the time stamp is checked, as its value changes with each run.
        QVERIFY(wordText.contains(QRegularExpression(QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"))));
        // A word may wrap inside its cell.
        const QString words = QString(wordText).remove(QRegularExpression(QStringLiteral("\\s")));
        // All white space has been removed, so "Annotation 1" is looked for as "Annotation1".
        for (const char *text : {"Name", "Perimeter", "Length", "pix", "Annotation1", "12.50"})
            QVERIFY2(words.contains(QLatin1String(text)), text);
        const QString excelText = render(xlsx);
        QVERIFY2(!excelText.isEmpty(), "the Excel report did not render");
        QVERIFY(excelText.contains(QStringLiteral("Line")));
        // Matches "12.50" as well, so the number of decimals in the sheet is left open.
        QVERIFY(excelText.contains(QStringLiteral("12.5")));
        QVERIFY(excelText.contains(QStringLiteral("Ada")));
    }
};

TV_TEST_MAIN(TestMainWindowReport)
#include "tst_mainwindow_report.moc"
