/*
 * Plays real media through the MediaPlayer dialog and checks what the user would see: title, time,
 * slider, histogram and meters. The recording is made once in initTestCase and its path is shared
 * through m_recording, which the truncated-file row and the main window test both need. The tests
 * that play go through playRow, which activates a playlist row, runs the event loop until the
 * media ends or fails, and returns which of the two it was. Dialog answers are queued in
 * ScriptedDialogs before the step that opens the dialog.
 */
#include "fakepattern.h"
#include "histogramwidget.h"
#include "mainwindow.h"
#include "mainwindowfixture.h"
#include "mediaplayer.h"
#include "recordthread.h"
#include "scripteddialogs.h"
#include "testkit.h"
#include "ui_mainwindow.h"
#include "winclock.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

using ORVIK::UTILS::RecordThread;

// Plays generated media in the dialog: a recording of the fake camera's
// pattern made by the program's recorder, an H.264 + AAC clip from ffmpeg
// and a text file named .mp4. Audio goes to a fake sink.
class TestMediaPlayback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // First: after other media played in the process, GStreamer at times
    // never reports on the truncated file.
    void badFileShowsErrorInTitle_data();
    void badFileShowsErrorInTitle();
    void mainWindowPlaysRecording();
    void audioTrackGetsOneMeter();
    void loadThatNeverEndsShowsError();

private:
    QString m_recording;
};

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 25;
constexpr int kFrames = 63; // 2.52 s
constexpr int kPlayBoundMs = 60000;

// Feeds kFrames generated frames to the recorder and returns false as soon as it stops or refuses
// one, or isn't ready for the next within 10 seconds.
bool record(const QString &path)
{
    RecordThread recorder(kWidth, kHeight, path);
    recorder.setFrameRate(kFps);
    recorder.setEncoderCandidates({});
    // Each reading of this clock is 40 later than the last, starting at 1000: fetch_add returns
    // 960 the first time and the step is added again. Time thus depends on the number of readings
    // and not on how fast the machine encodes. The shared pointer keeps the counter alive for as
    // long as the recorder holds the function.
    auto now = std::make_shared<std::atomic<int64_t>>(1000 - 1000 / kFps);
    recorder.setClock([now]() { return now->fetch_add(1000 / kFps) + 1000 / kFps; });
    if (!recorder.startRecording())
        return false;
    std::vector<unsigned char> rgb(size_t(kWidth) * kHeight * 3);
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb[(size_t(y) * kWidth + x) * 3 + c] = FakeCam::pattern8(x, y, c, frame, 1);
        QElapsedTimer wait;
        wait.start();
        // Feeding waits until the recorder has room. The check of isRunning ends the wait early if
        // its thread has died.
        while (!recorder.canTakeFrame()) {
            if (wait.elapsed() > 10000 || !recorder.isRunning())
                return false;
            QThread::msleep(1);
        }
        if (!recorder.feedFrame(rgb.data(), kWidth, kHeight))
            return false;
    }
    // The order matters: framesEncoded is read only after the recorder was stopped successfully.
    return recorder.stopRecording() && recorder.framesEncoded() > 0;
}

QMediaPlayer *playerOf(MediaPlayer *dialog)
{
    return dialog->findChild<QMediaPlayer *>();
}

// Activates a playlist row as the user does and waits (bounded) for the
// end of the media or its failure (the backend's, or the dialog's load
// time-out); atEnd runs at that moment (the playlist moves on right after it).
QMediaPlayer::MediaStatus playRow(MediaPlayer *dialog, int row,
                                  const std::function<void()> &atEnd = {})
{
    auto *view = dialog->findChild<QListView *>(QStringLiteral("playlistView"));
    QMediaPlayer *player = playerOf(dialog);
    // Unknown doubles as "nothing happened yet", so it is also what the caller gets when
    // kPlayBoundMs runs out.
    QMediaPlayer::MediaStatus end = QMediaPlayer::UnknownMediaStatus;
    // Several watches can report the same failure. The first report wins and later ones are
    // ignored, so atEnd runs at most once.
    const auto finish = [&](QMediaPlayer::MediaStatus status) {
        if (end == QMediaPlayer::UnknownMediaStatus &&
            (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)) {
            end = status;
            if (atEnd)
                atEnd();
        }
    };
    const QMetaObject::Connection statusWatch =
        QObject::connect(player, &QMediaPlayer::mediaStatusChanged, dialog, finish);
    // An error may come without the invalid status (the playlist moves on).
    const QMetaObject::Connection errorWatch =
        QObject::connect(player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), dialog,
                         [&] { finish(QMediaPlayer::InvalidMedia); });
    const QMetaObject::Connection timeoutWatch = QObject::connect(
        dialog, &MediaPlayer::loadTimedOut, dialog, [&] { finish(QMediaPlayer::InvalidMedia); });
    // The watches are connected before this line because activating the row may change the status
    // at once.
    emit view->activated(view->model()->index(row, 0));
    QElapsedTimer timer;
    timer.start();
    // A busy machine may finish loading a bad file before the watches were
    // made (the dialog loads what it opens): its status then stays invalid.
    while (timer.elapsed() < kPlayBoundMs && end == QMediaPlayer::UnknownMediaStatus) {
        // This poll catches a status that was already invalid when the watches were connected and
        // therefore sends no further signal.
        if (player->mediaStatus() == QMediaPlayer::InvalidMedia)
            finish(QMediaPlayer::InvalidMedia);
        QTest::qWait(20);
    }
    // The watches refer to local variables of this function, while the dialog lives on. Left
    // connected, a later signal would write to variables that are gone.
    QObject::disconnect(statusWatch);
    QObject::disconnect(errorWatch);
    QObject::disconnect(timeoutWatch);
    return end;
}

QString rowText(MediaPlayer *dialog, int row)
{
    auto *view = dialog->findChild<QListView *>(QStringLiteral("playlistView"));
    return view->model()->index(row, 0).data().toString();
}

} // namespace

void TestMediaPlayback::initTestCase()
{
    // Must be set before the first media player is created, since the backend reads it when it
    // builds its audio output. The test then needs no sound device.
    qputenv("QT_GSTREAMER_PLAYBIN_AUDIOSINK", "fakesink");
    m_recording = QDir::current().absoluteFilePath(QStringLiteral("rec.mp4"));
    QVERIFY(record(m_recording));
}

void TestMediaPlayback::mainWindowPlaysRecording()
{
    MainWindowFixture fixture;
    TvTest::ScriptedDialogs dialogs;
    bool sawDialog = false;
    bool histogramFilled = false;
    bool colourEnabled = false;
    QString timeLabel;
    int sliderMaximum = -1;
    QString row;
    QMediaPlayer::MediaStatus end = QMediaPlayer::UnknownMediaStatus;

    // The callback runs while the main window's action is still showing the dialog. It only stores
    // what it sees, because a failing QVERIFY inside a lambda would return from the lambda and let
    // the test go on.
    dialogs.answerDialogResult(QDialog::Rejected, [&](QDialog *shown) {
        auto *dialog = qobject_cast<MediaPlayer *>(shown);
        if (!dialog)
            return;
        sawDialog = true;
        dialog->show();
        auto *histogram = dialog->findChild<HistogramWidget *>(QStringLiteral("videoHistogram"));
        // The pointer is captured by copy since it is a local of the callback, which may have
        // returned when a late signal arrives. The flag stays set once a bin was above 0, so an
        // all-zero histogram at the end does no harm.
        connect(histogram, &HistogramWidget::histogramChanged, histogram, [&, histogram] {
            for (qreal bin : histogram->histogram())
                histogramFilled = histogramFilled || bin > 0;
        });
        dialog->findChild<QPushButton *>(QStringLiteral("openButton"))->click();
        row = rowText(dialog, 0);
        // These values are read at the moment the media ends, as they may change when the playlist
        // moves on.
        end = playRow(dialog, 0, [&] {
            colourEnabled =
                dialog->findChild<QPushButton *>(QStringLiteral("colorButton"))->isEnabled();
            sliderMaximum =
                dialog->findChild<QSlider *>(QStringLiteral("positionSlider"))->maximum();
            timeLabel = dialog->findChild<QLabel *>(QStringLiteral("timeLabel"))->text();
        });
    });
    dialogs.answerFiles({m_recording});

    fixture.form()->actionMedia_Player->trigger();
    TV_VERIFY_DIALOGS(dialogs);
    QVERIFY(sawDialog);
    // Entry 0 is the player dialog itself; the file dialog opened by its button comes second.
    QCOMPARE(dialogs.shown().at(1).title, QStringLiteral("Open Files"));
    QCOMPARE(row, QStringLiteral("rec.mp4"));
    QCOMPARE(end, QMediaPlayer::EndOfMedia);
    // 63 frames at 25 per second last 2.52 s. The slider counts whole seconds, so its maximum is 2
    // and the label ends in 00:02.
    QCOMPARE(sliderMaximum, 2);
    QVERIFY2(timeLabel.endsWith(QStringLiteral(" / 00:02")), qPrintable(timeLabel));
    QVERIFY(colourEnabled);
    QVERIFY(histogramFilled);
}

void TestMediaPlayback::audioTrackGetsOneMeter()
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        QSKIP("ffmpeg is not installed (scripts/deps)");
    const QString clip = QDir::current().absoluteFilePath(QStringLiteral("tone.mp4"));
    QProcess make;
    // The sine source gives a single channel, which is why one meter is expected below. The
    // explicit -t is needed because both generated inputs would run forever.
    make.start(ffmpeg, QStringList{"-v", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                                   "sine=f=440", "-t", "3", "-c:v", "libx264", "-pix_fmt",
                                   "yuv420p", "-c:a", "aac", clip});
    QVERIFY(make.waitForFinished(60000));
    QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());

    TvTest::ScriptedDialogs dialogs;
    dialogs.answerFiles({clip});
    MediaPlayer dialog;
    dialog.show();
    auto *levels = dialog.findChild<HistogramWidget *>(QStringLiteral("audioHistogram"));
    int mostMeters = 0;
    qreal loudest = 0;
    QTimer sample;
    // Meters come and go during playback and may be cleared at the end, so they are sampled every
    // 10 ms and the highest values kept. The timer fires inside playRow, which runs the event
    // loop.
    connect(&sample, &QTimer::timeout, this, [&] {
        mostMeters = qMax(mostMeters, levels->meterCount());
        for (qreal level : levels->meterLevels())
            loudest = qMax(loudest, level);
    });
    sample.start(10);
    dialog.open();
    QCOMPARE(playRow(&dialog, 0), QMediaPlayer::EndOfMedia);
    TV_VERIFY_DIALOGS(dialogs);
    QCOMPARE(mostMeters, 1);
    // The sine source plays at 1/8 of full scale, 0.125, so the bound is close below it and leaves
    // some room for AAC losses.
    QVERIFY(loudest > 0.1);
}

void TestMediaPlayback::badFileShowsErrorInTitle_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("text named mp4")
        << "bad.mp4" << QByteArray("This is no video, only a text file with the wrong name.\n");
    // The recording cut off in its middle: its index, written last, is missing.
    QFile whole(m_recording);
    QByteArray half;
    if (whole.open(QIODevice::ReadOnly))
        half = whole.read(whole.size() / 2);
    QTest::newRow("cut recording") << "cut.mp4" << half;
    QTest::newRow("empty") << "empty.mp4" << QByteArray();
}

void TestMediaPlayback::badFileShowsErrorInTitle()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const QString path = QDir::current().absoluteFilePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    TvTest::ScriptedDialogs dialogs;
    dialogs.answerFiles({path});
    MediaPlayer dialog;
    dialog.show();
    QStringList titles;
    // The titles are collected because the error may stand there only briefly before the next
    // status replaces it.
    connect(&dialog, &QWidget::windowTitleChanged, this,
            [&](const QString &title) { titles.append(title); });
    dialog.open();
    TV_VERIFY_DIALOGS(dialogs);
    QCOMPARE(rowText(&dialog, 0), name);
    // The backend reports the demuxer's error on the cut recording, yet at
    // times (1 in 10 on a loaded machine) it keeps loading after it: the
    // dialog's load time-out then ends the wait with its own error.
    QSignalSpy timedOut(&dialog, &MediaPlayer::loadTimedOut);
    QCOMPARE(playRow(&dialog, 0), QMediaPlayer::InvalidMedia);
    // The dialog's own time-out leaves its text with MediaPlayer and not in the player's
    // errorString, so the expected text depends on which of the two ended the wait.
    const QString error = timedOut.isEmpty() ? playerOf(&dialog)->errorString()
                                             : MediaPlayer::loadTimeoutText();
    QVERIFY(!error.isEmpty());
    QVERIFY2(titles.contains(QStringLiteral(" | ") + error), qPrintable(titles.join('\n')));
    auto *view = dialog.findChild<QListView *>(QStringLiteral("playlistView"));
    // A file that can't be played stays in the list, so the user can see which one failed.
    QCOMPARE(view->model()->rowCount(), 1);
    QCOMPARE(rowText(&dialog, 0), name);
}

// A server on 127.0.0.1 that takes the request and never answers: the load
// ends with the dialog's error after its time-out of the clock (100 times
// fast here), the player stopped, the row kept.
void TestMediaPlayback::loadThatNeverEndsShowsError()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // Holding the sockets keeps the connections open, so the load isn't ended by a disconnect. The
    // vector is declared after the server and destroyed before it, which matters because the
    // sockets are also the server's children and would otherwise be deleted twice.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection())
            held.emplace_back(socket);
    });
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/never.mp4").arg(server.serverPort()));

    Win::Clock::setScale(0.01);
    // The clock scale is shared by the whole process. The guard resets it even when a failing
    // check returns early, so other tests don't run on the fast clock.
    const auto restore = qScopeGuard([] { Win::Clock::setScale(1); });
    MediaPlayer dialog;
    dialog.show();
    QStringList titles;
    connect(&dialog, &QWidget::windowTitleChanged, this,
            [&](const QString &title) { titles.append(title); });
    QSignalSpy timedOut(&dialog, &MediaPlayer::loadTimedOut);
    MediaPlayer::addToPlaylist(playerOf(&dialog)->playlist(), {url});
    QCOMPARE(playRow(&dialog, 0), QMediaPlayer::InvalidMedia);
    QCOMPARE(timedOut.count(), 1);
    // Shows that the request did reach the server, so the time-out came from the missing answer
    // and not from a refused connection.
    QVERIFY(!held.empty());
    QVERIFY2(titles.contains(QStringLiteral(" | ") + MediaPlayer::loadTimeoutText()),
             qPrintable(titles.join('\n')));
    // The player may need a moment to stop after the error was reported, hence the polling.
    QTRY_COMPARE(playerOf(&dialog)->state(), QMediaPlayer::StoppedState);
    QVERIFY2(dialog.windowTitle().endsWith(MediaPlayer::loadTimeoutText()),
             qPrintable(dialog.windowTitle()));
    auto *view = dialog.findChild<QListView *>(QStringLiteral("playlistView"));
    QCOMPARE(view->model()->rowCount(), 1);
}

TV_TEST_MAIN(TestMediaPlayback)
#include "tst_mediaplayback.moc"
