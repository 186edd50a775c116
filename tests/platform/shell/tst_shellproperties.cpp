/*
 * Tests the size and type wording of the file property dialog, then the whole
 * ShellProperties::show() path without a user. The wording tests call the dialog's static helpers
 * straight from data rows. For show(), the answer is queued in ScriptedDialogs before the call,
 * and the recorded request is examined after it. One row expects the property dialog itself and
 * the others a warning box.
 */
#include "testkit.h"

#include "component/dialogseam.h"
#include "filepropertydialog.h"
#include "fixtures.h"
#include "scripteddialogs.h"
#include "shellproperties.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>

using ORVIK::PLATFORM::FilePropertyDialog;
using ORVIK::PLATFORM::ShellProperties;
using ORVIK::UI::DialogRequest;

class TestShellProperties : public QObject
{
    Q_OBJECT

private slots:
    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << qint64(0) << "0 bytes";
        QTest::newRow("below a kilobyte") << qint64(1023) << "1023 bytes";
        QTest::newRow("one kilobyte") << qint64(1024) << "1.00 KB (1024 bytes)";
        // 5767168 bytes is 5.5 times 1048576, shown with two decimals.
        QTest::newRow("megabytes") << qint64(5 * 1024 * 1024 + 512 * 1024)
                                   << "5.50 MB (5767168 bytes)";
        QTest::newRow("terabytes stay terabytes")
            << qint64(3) * 1024 * 1024 * 1024 * 1024 * 1024
            << "3072.00 TB (3377699720527872 bytes)";
    }

    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(FilePropertyDialog::sizeText(bytes), text);
    }

    void typeText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::newRow("png") << "a.png" << "PNG File";
        QTest::newRow("last suffix") << "a.tar.gz" << "GZ File";
        QTest::newRow("no suffix") << "README" << "File";
    }

    // Only the name counts: none of these files is created, and the type still comes out.
    void typeText()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QCOMPARE(FilePropertyDialog::typeText(QFileInfo(name)), type);
    }

    void show_data()
    {
        // A kind is stored rather than a path because the path depends on the current directory
        // when the row runs. For "empty" no branch in show() sets it.
        QTest::addColumn<QString>("kind"); // file, missing, folder, empty
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("message");
        QTest::newRow("file") << "file" << true << QString();
        QTest::newRow("missing file") << "missing" << false << "The file %1 does not exist.";
        QTest::newRow("folder") << "folder" << false << "%1 is not a file.";
        QTest::newRow("no path") << "empty" << false
                                 << "This image has not been saved to a file yet.";
    }

    void show()
    {
        QFETCH(QString, kind);
        QFETCH(bool, shown);
        QFETCH(QString, message);
        QString path;
        if (kind == QLatin1String("file")) {
            path = QDir::current().filePath(QStringLiteral("shot.bmp"));
            // Five characters, which the Size label below must show as "5 bytes".
            QVERIFY(TvTest::writeTextFile(path, "12345"));
        } else if (kind == QLatin1String("missing")) {
            path = QDir::current().filePath(QStringLiteral("gone.bmp"));
        } else if (kind == QLatin1String("folder")) {
            path = QDir::currentPath();
        }
        TvTest::ScriptedDialogs dialogs;
        QStringList labels;
        if (shown) {
            // The label texts are copied while the dialog is up, so nothing later depends on it
            // still existing. It is closed as Rejected, yet show() must return true: the result
            // says that the dialog appeared, not that it was accepted.
            dialogs.answerDialogResult(QDialog::Rejected, [&labels](QDialog *dialog) {
                for (const QLabel *label : dialog->findChildren<QLabel *>())
                    labels << label->text();
            });
        } else {
            dialogs.answerButton(QMessageBox::Ok);
        }
        QCOMPARE(ShellProperties::show(nullptr, path), shown);
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().size(), 1);
        const DialogRequest &request = dialogs.shown().first();
        if (!shown) {
            QCOMPARE(request.kind, DialogRequest::MessageBox);
            QCOMPARE(request.icon, QMessageBox::Warning);
            QCOMPARE(request.title, QStringLiteral("File Property"));
            // The message for an empty path has no %1, and QString::arg() prints a warning when it
            // finds no place marker.
            QCOMPARE(request.text,
                     message.contains(QLatin1String("%1")) ? message.arg(path) : message);
            return;
        }
        QCOMPARE(request.kind, DialogRequest::Dialog);
        QCOMPARE(request.title, QStringLiteral("shot.bmp Properties"));
        // Read back from the file, since the time of writing cannot be known in advance.
        const QString modified =
            QFileInfo(path).lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        // Captions and values are compared as one list in child order, so moving or adding a label
        // in the dialog changes this result.
        QCOMPARE(labels, QStringList({"Name:", "shot.bmp", "Folder:", QDir::currentPath(), "Size:",
                                      "5 bytes", "Type:", "BMP File", "Modified:", modified}));
    }
};

TV_TEST_MAIN(TestShellProperties)
#include "tst_shellproperties.moc"
