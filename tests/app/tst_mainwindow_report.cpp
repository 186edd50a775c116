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

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::SettingsManager;

namespace {

// Runs a program with a bound; its standard output, or a null string when it
// did not finish in time (then it is ended by its process id) or failed.
QString run(const QString &program, const QStringList &args, int timeoutMs)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class UrlSink : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

class TestMainWindowReport : public QObject
{
    Q_OBJECT

private slots:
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
        SettingsManager::instance()->length_unit = 0;
        SettingsManager::instance()->scale = 1.0f;
        SettingsManager::instance()->language = 1;
        auto line = std::make_shared<Annotation>();
        line->setType(3);
        line->setName(QStringLiteral("Annotation 1"));
        line->setCoordinates({QPointF(10, 10), QPointF(22.5, 10)});
        viewer->annotationManager()->addAnnotation(line);

        QDir().mkpath(QStringLiteral("out"));
        const QString docx = QDir::current().absoluteFilePath(QStringLiteral("out/r.docx"));
        const QString xlsx = QDir::current().absoluteFilePath(QStringLiteral("out/r.xlsx"));
        TvTest::ScriptedDialogs dialogs;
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
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(sink.urls, (QList<QUrl>{QUrl::fromLocalFile(docx), QUrl::fromLocalFile(xlsx)}));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (soffice.isEmpty() || pdftotext.isEmpty())
            QSKIP("soffice (libreoffice-writer-nogui, libreoffice-calc-nogui) and pdftotext (poppler-utils) "
                  "are needed to render the reports");
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        auto render = [&](const QString &file) {
            const QString pdf = QFileInfo(file).absolutePath() + "/" + QFileInfo(file).completeBaseName() + ".pdf";
            QFile::remove(pdf);
            const QString done = run(soffice,
                                     {QStringLiteral("--headless"),
                                      QStringLiteral("-env:UserInstallation=")
                                          + QUrl::fromLocalFile(profile.path()).toString(QUrl::FullyEncoded),
                                      QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                                      QStringLiteral("--outdir"), QFileInfo(file).absolutePath(), file},
                                     120000);
            if (done.isNull() || !QFile::exists(pdf))
                return QString();
            return run(pdftotext, {pdf, QStringLiteral("-")}, 60000);
        };
        const QString wordText = render(docx);
        QVERIFY2(!wordText.isEmpty(), "the Word report did not render");
        QVERIFY(wordText.contains(QStringLiteral("Ada")));
        QVERIFY(wordText.contains(QRegularExpression(QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"))));
        // A word may wrap inside its cell.
        const QString words = QString(wordText).remove(QRegularExpression(QStringLiteral("\\s")));
        for (const char *text : {"Name", "Perimeter", "Length", "pix", "Annotation1", "12.50"})
            QVERIFY2(words.contains(QLatin1String(text)), text);
        const QString excelText = render(xlsx);
        QVERIFY2(!excelText.isEmpty(), "the Excel report did not render");
        QVERIFY(excelText.contains(QStringLiteral("Line")));
        QVERIFY(excelText.contains(QStringLiteral("12.5")));
        QVERIFY(excelText.contains(QStringLiteral("Ada")));
    }
};

TV_TEST_MAIN(TestMainWindowReport)
#include "tst_mainwindow_report.moc"
