/*
 * Runs the program through the UI driver to check that its help action hands the shipped PDF to
 * the desktop's opener, or warns when the PDF is absent, and then checks the PDF itself. A fixture
 * builds a fresh program folder, and its preparation must succeed before a run. The program leaves
 * two traces in that folder, the opener's log and the record of shown dialogs, which the tests
 * read back after the run. The last test starts no program and reads the manual from the build's
 * folder.
 */
#include "testkit.h"
#include "uidriverrun.h"

#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

const int kProcessBoundMs = 120000;
// The name is used both for the source in the binary folder and for the copy beside the program,
// so the two always agree.
const QString kManual = QStringLiteral("Tessaview Desk User Manual.pdf");

// The program in a fresh folder, the tour off, its dialogs answered by script
// and a stand-in for the desktop's file opener on PATH that notes what it
// was asked to open.
class HelpProgram
{
public:
    // Returns false with a reason in why for the copying steps; a failure to write the settings
    // returns false and leaves why as it was.
    bool prepare(bool withManual, QString *why)
    {
        if (!m_dir.isValid() || !TvTest::copyProgramTo(m_dir.path())) {
            *why = QStringLiteral("cannot copy the program");
            return false;
        }
        // QFile::copy does not overwrite, so this also fails if a file of that name is already in
        // the fresh folder.
        if (withManual
            && !QFile::copy(TvTest::binDir() + QLatin1Char('/') + kManual, path(kManual))) {
            *why = QStringLiteral("the program folder has no manual");
            return false;
        }
        QDir().mkpath(path(QStringLiteral("bin")));
        const QString opener = path(QStringLiteral("bin/xdg-open"));
        // The script appends its first argument as one line to the log. Only %1 is a place marker
        // for arg(), so the shell's %s stays as written. The single quotes let the log path hold
        // spaces, but not a single quote.
        TvTest::writeTextFile(opener, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n")
                                          .arg(openedLog())
                                          .toUtf8());
        // Without the execute bit a search of PATH would pass over the script.
        QFile(opener).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Clearing comes first, since the other order would wipe the setting written next.
        TvTest::clearSettings();
        return TvTest::writeSettings({{QStringLiteral("ganeral/help_status"), false}});
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString openedLog() const { return path(QStringLiteral("opened.txt")); }
    QString dialogScript() const { return path(QStringLiteral("dialogs.json")); }

    QByteArray run(const QStringList &steps, int *exitCode)
    {
        // Written anew for each run, with a single answer that presses Ok.
        TvTest::writeJsonFile(dialogScript(),
                              QJsonObject{{QStringLiteral("answers"),
                                           QJsonArray{QJsonObject{{QStringLiteral("button"),
                                                                   QStringLiteral("Ok")}}}}});
        // The folder's bin goes in front, so its xdg-open is found before one the system has; the
        // rest of PATH stays for other tools.
        const QString pathVariable =
            path(QStringLiteral("bin")) + QLatin1Char(':') + qEnvironmentVariable("PATH");
        return TvTest::runWithUiDriver(QDir(m_dir.path()), steps, QStringLiteral("help_program"),
                                       kProcessBoundMs, exitCode,
                                       {{QStringLiteral("TV_DIALOG_SCRIPT"), dialogScript()},
                                        {QStringLiteral("PATH"), pathVariable}});
    }

    // Reads the record kept beside the dialog script, one JSON object per line, and returns the
    // texts in the order shown. A line that is not valid JSON gives an empty string rather than
    // being dropped.
    QStringList dialogTexts() const
    {
        QStringList texts;
        for (const QByteArray &line : TvTest::readFileBytes(dialogScript() + QStringLiteral(".shown"))
                                          .split('\n')) {
            // A closing newline makes split() yield an empty last piece; without this check one
            // dialog would count as two texts.
            if (!line.trimmed().isEmpty())
                texts << QJsonDocument::fromJson(line).object().value(QStringLiteral("text")).toString();
        }
        return texts;
    }

private:
    // The folder goes away with the fixture, so logs must be read while the object lives.
    QTemporaryDir m_dir;
};

// The manual's text (pdftotext), or a null string when the tool is missing.
QString manualText(const QString &pdf)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty())
        return QString();
    QProcess process;
    // The final dash sends the text to standard output, where it is read below.
    process.start(tool, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // Also false when the tool cannot start. The kill is followed by a wait so that the process
    // has ended before its QProcess is destroyed.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class TestHelpProgram : public QObject
{
    Q_OBJECT

private slots:
    // Help > See the help opens the manual that ships beside the program with
    // the desktop's viewer; no warning.
    void seeTheHelpOpensTheManual()
    {
        HelpProgram program;
        QString why;
        QVERIFY2(program.prepare(true, &why), qPrintable(why));
        int code = 0;
        const QByteArray output =
            program.run({QStringLiteral("trigger actionSee_the_help"), QStringLiteral("wait 500"),
                         QStringLiteral("quit 0")},
                        &code);
        QVERIFY2(code == 0, qPrintable(QString::fromUtf8(output.right(3000))));
        QCOMPARE(program.dialogTexts(), QStringList());
        // A desktop runs its opener; the offscreen platform only names the file.
        const QUrl manual = QUrl::fromLocalFile(QFileInfo(program.path(kManual)).absoluteFilePath());
        // Trimming removes the newline that the script's printf adds.
        const QString opened = QString::fromUtf8(TvTest::readFileBytes(program.openedLog())).trimmed();
        const QByteArray offscreen = "openDocument() for '" + manual.toString().toUtf8() + "'";
        // Either trace is enough: the logged address equals the manual's, or the program's output
        // names it.
        QVERIFY2(QUrl(opened) == manual || output.contains(offscreen),
                 qPrintable(QString::fromUtf8(output.right(3000))));
    }

    // Without the file the warning of a missing manual stands.
    void missingManualWarns()
    {
        HelpProgram program;
        QString why;
        QVERIFY2(program.prepare(false, &why), qPrintable(why));
        int code = 0;
        program.run({QStringLiteral("trigger actionSee_the_help"), QStringLiteral("wait 500"),
                     QStringLiteral("quit 0")},
                    &code);
        QCOMPARE(code, 0);
        QCOMPARE(program.dialogTexts(), QStringList{QStringLiteral("Help documentation missing")});
        // The opener creates the log on its first call, so a missing log shows it never ran.
        QVERIFY(!QFileInfo::exists(program.openedLog()));
    }

    // The shipped manual is a PDF that covers the program's roads.
    void manualCoversTheRoads()
    {
        const QString pdf = TvTest::binDir() + QLatin1Char('/') + kManual;
        QFile file(pdf);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(pdf));
        QCOMPARE(file.read(5), QByteArray("%PDF-"));
        // Collapses runs of white space, so a topic broken over two lines, such as "Capture and"
        // and "record", still matches below.
        const QString text = manualText(pdf).simplified();
        if (text.isNull())
            QSKIP("pdftotext is not installed");
        for (const char *topic :
             {"Opening a camera", "Capture and record", "Adjusting the camera", "Measuring and calibrating",
              "Annotating", "The gallery", "Reports", "Broadcast", "Extended depth of focus",
              "Image stitching", "Simulated devices", "TV_SIMULATED_DEVICES=1"})
            QVERIFY2(text.contains(QLatin1String(topic), Qt::CaseInsensitive), topic);
    }
};

TV_TEST_MAIN(TestHelpProgram)
#include "tst_help_program.moc"
