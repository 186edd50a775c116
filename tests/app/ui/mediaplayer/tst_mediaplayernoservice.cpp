/*
 * Points Qt's plug-in search at an empty folder, runs the real MediaPlayer dialog there and checks
 * what a user would meet. The answers for the warning and for the player are queued first, then
 * the player is built and executed, and last the recorded requests are compared in order. The
 * control states are collected inside the scripted answer, while the dialog still exists.
 */
#include "component/dialogseam.h"
#include "mediaplayer.h"
#include "scripteddialogs.h"
#include "testkit.h"

#include <QAbstractButton>
#include <QListView>
#include <QPushButton>

// Without media service plug-ins (an empty plug-in folder) the dialog warns
// once before it shows and opens with its controls disabled.
class TestMediaPlayerNoService : public QObject
{
    Q_OBJECT

private slots:
    void warnsOnceThenOpensDisabled();
};

void TestMediaPlayerNoService::warnsOnceThenOpensDisabled()
{
    const QString empty = QDir::current().absoluteFilePath(QStringLiteral("no-plugins"));
    QVERIFY(QDir().mkpath(empty));
    // The library paths are process-wide and must be replaced before MediaPlayer is built, because
    // Qt looks for a media service when a QMediaPlayer is created.
    QCoreApplication::setLibraryPaths({empty});

    TvTest::ScriptedDialogs dialogs;
    dialogs.answerButton(QMessageBox::Ok);
    QStringList disabled;
    QStringList enabled;
    dialogs.answerDialogResult(QDialog::Rejected, [&](QDialog *dialog) {
        for (const char *name :
             {"playerControls", "playlistView", "openButton", "colorButton", "fullScreenButton"}) {
            // A widget that is not found goes to the enabled list, so a renamed control fails the
            // comparison below instead of dropping out unnoticed.
            auto *widget = dialog->findChild<QWidget *>(QLatin1String(name));
            (widget && !widget->isEnabled() ? disabled : enabled).append(QLatin1String(name));
        }
    });
    {
        MediaPlayer player;
        ORVIK::UI::DialogSeam::exec(&player);
    }
    TV_VERIFY_DIALOGS(dialogs);
    QCOMPARE(dialogs.shown().size(), 2);
    const ORVIK::UI::DialogRequest warning = dialogs.shown().at(0);
    QCOMPARE(warning.kind, ORVIK::UI::DialogRequest::MessageBox);
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QCOMPARE(warning.title, QStringLiteral("Service not available"));
    QCOMPARE(warning.text, QStringLiteral("The QMediaPlayer object does not have a valid "
                                          "service.\nPlease check the media service plugins "
                                          "are installed."));
    QCOMPARE(dialogs.shown().at(1).kind, ORVIK::UI::DialogRequest::Dialog);
    QCOMPARE(enabled, QStringList());
    QCOMPARE(disabled.size(), 5);
}

TV_TEST_MAIN(TestMediaPlayerNoService)
#include "tst_mediaplayernoservice.moc"
