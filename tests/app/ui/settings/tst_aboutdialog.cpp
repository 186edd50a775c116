/*
 * Checks the about dialog's form, texts and OK button, and the debug lines logged while it is
 * built. For the log, a message handler is installed around a single construction, and the
 * collected lines are compared with what the ffmpeg command lists.
 */
#include "testkit.h"

#include "aboutdialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextEdit>

using ORVIK::UI::AboutDialog;

namespace {

// Global because a Qt message handler is a plain function that cannot carry a pointer to its own
// data.
QStringList s_debugLines;

// Messages of other types that arrive while this handler is installed are dropped, not passed on.
void collectDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg)
        s_debugLines.append(message);
}

QStringList loggedWhileBuilding()
{
    // Clearing first means that each call returns the lines of one construction only. The previous
    // handler is put back afterwards, so later messages go where they went before.
    s_debugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectDebug);
    { AboutDialog dialog; }
    qInstallMessageHandler(previous);
    return s_debugLines;
}

} // namespace

class TestAboutDialog : public QObject
{
    Q_OBJECT

private slots:
    void form()
    {
        AboutDialog dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("AboutDialog"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("About"));
        QCOMPARE(dialog.size(), QSize(400, 200));
        QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
        auto *version = dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit"));
        QVERIFY(version);
        QVERIFY(version->isReadOnly());
        QCOMPARE(version->text(), QStringLiteral("Version: Release 3.2.1.20240108"));
        auto *revision = dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit_Revision"));
        QVERIFY(revision);
        // The dialog is not shown yet, so isVisible() would be false for all its children;
        // isHidden() tells that this field itself was hidden.
        QVERIFY(revision->isHidden());
        QVERIFY2(QRegularExpression(QStringLiteral("^From Revision:[0-9a-f]{40}$"))
                     .match(revision->text())
                     .hasMatch(),
                 qPrintable(revision->text()));
        auto *text = dialog.findChild<QTextEdit *>(QStringLiteral("textEdit"));
        QVERIFY(text);
        QVERIFY(text->toPlainText().contains(QStringLiteral("Veltaro")));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The folder has to exist first, because saving the picture does not create it.
        QDir().mkpath(QStringLiteral(TV_ARTIFACT_DIR));
        QVERIFY(dialog.grab().save(QStringLiteral(TV_ARTIFACT_DIR "/about.png")));
        auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        buttons->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }

    // One debug line per hardware device type of the linked FFmpeg, at every
    // construction; ffmpeg itself lists the same types.
    void logsHardwareDeviceTypesEachTime()
    {
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        QProcess process;
        process.start(ffmpeg, {QStringLiteral("-hide_banner"), QStringLiteral("-hwaccels")});
        QVERIFY(process.waitForFinished(30000));
        QStringList expected = QString::fromLocal8Bit(process.readAllStandardOutput())
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!expected.isEmpty());
        expected.removeFirst(); // "Hardware acceleration methods:"
        // The comparison is exact, so blanks or a carriage return around a name would make it
        // fail.
        for (QString &line : expected)
            line = line.trimmed();
        QCOMPARE(loggedWhileBuilding(), expected);
        // The second construction must log the full list again, in the same order; logging done
        // once per process would leave this list empty.
        QCOMPARE(loggedWhileBuilding(), expected);
    }
};

TV_TEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
