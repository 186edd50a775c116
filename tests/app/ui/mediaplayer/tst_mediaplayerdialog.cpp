/*
 * Checks the MediaPlayer dialog without playing any media. Pure helpers such as timeText and
 * titleText are tested through tables, while the widgets are found by object name and driven by
 * calling the dialog's slots as the player's signals would. This allows a status, a duration or
 * the arrival of video to be played out in a fixed order. The last test fills a QMediaPlaylist
 * directly, with files written to the current directory.
 */
#include "histogramwidget.h"
#include "mediaplayer.h"
#include "testkit.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMediaPlaylist>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QVideoWidget>

class TestMediaPlayerDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startsEmpty();
    void timeText_data();
    void timeText();
    void previousRestartsOnlyAfterFiveSeconds_data();
    void previousRestartsOnlyAfterFiveSeconds();
    void titleTexts_data();
    void titleTexts();
    void statusShowsInTitleWithCursor();
    void sliderHeldKeepsItsPlace();
    void colourDialogIsBuiltOnce();
    void fullScreenLinksOnlyWithVideo();
    void playlistFilesAndUrls();
};

void TestMediaPlayerDialog::initTestCase()
{
    // Must come before any test creates a dialog, so that the media backend picks the silent audio
    // output.
    qputenv("QT_GSTREAMER_PLAYBIN_AUDIOSINK", "fakesink");
}

void TestMediaPlayerDialog::startsEmpty()
{
    MediaPlayer dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Media Player"));
    // The window flags can drop the help button that Qt 5 gives dialogs by default.
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    auto *slider = dialog.findChild<QSlider *>(QStringLiteral("positionSlider"));
    QCOMPARE(slider->minimum(), 0);
    QCOMPARE(slider->maximum(), 0);
    QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("timeLabel"))->text().isEmpty());
    QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("colorButton"))->isEnabled());
    QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("fullScreenButton"))->isCheckable());
    // Children of a hidden window always report that they are invisible, so the dialog has to be
    // on screen before the next three checks mean anything.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("histogramCaption"))->isVisible());
    QVERIFY(!dialog.findChild<HistogramWidget *>(QStringLiteral("videoHistogram"))->isVisible());
    QVERIFY(!dialog.findChild<HistogramWidget *>(QStringLiteral("audioHistogram"))->isVisible());
    QVERIFY(dialog.findChild<QListView *>(QStringLiteral("playlistView"))->isEnabled());
}

void TestMediaPlayerDialog::timeText_data()
{
    QTest::addColumn<qint64>("current");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QString>("text");
    // 65 s is 1:05 and 200 s is 3:20. The texts take whole seconds, not the milliseconds the
    // player reports.
    QTest::newRow("65 of 200") << qint64(65) << qint64(200) << "01:05 / 03:20";
    QTest::newRow("nothing") << qint64(0) << qint64(0) << "";
    QTest::newRow("start") << qint64(0) << qint64(2) << "00:00 / 00:02";
    // The duration picks the layout for both sides. Hours appear only above 3600 s: at exactly
    // 3600 the short form is still used and shows 00:00, while 3601 gives 01:00:01 and widens the
    // current time too.
    QTest::newRow("one hour exactly") << qint64(5) << qint64(3600) << "00:05 / 00:00";
    QTest::newRow("past one hour") << qint64(0) << qint64(3601) << "00:00:00 / 01:00:01";
    QTest::newRow("24 hours") << qint64(60) << qint64(24 * 3600) << "00:01:00 / ";
}

void TestMediaPlayerDialog::timeText()
{
    QFETCH(qint64, current);
    QFETCH(qint64, duration);
    QFETCH(QString, text);
    QCOMPARE(MediaPlayer::timeText(current, duration), text);
}

void TestMediaPlayerDialog::previousRestartsOnlyAfterFiveSeconds_data()
{
    QTest::addColumn<qint64>("positionMs");
    QTest::addColumn<bool>("restarts");
    QTest::newRow("0") << qint64(0) << false;
    // The limit itself doesn't count: at 5000 ms the previous button still goes to the track
    // before, and from 5001 ms on it starts the current one again.
    QTest::newRow("5000") << qint64(5000) << false;
    QTest::newRow("5001") << qint64(5001) << true;
}

void TestMediaPlayerDialog::previousRestartsOnlyAfterFiveSeconds()
{
    QFETCH(qint64, positionMs);
    QFETCH(bool, restarts);
    QCOMPARE(MediaPlayer::restartsTrack(positionMs), restarts);
}

void TestMediaPlayerDialog::titleTexts_data()
{
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("window");
    // The separator stays even without an artist, so the text starts with a space and a dash.
    QTest::newRow("title only") << "" << "Clip" << "" << " - Clip";
    QTest::newRow("both") << "Lab" << "Clip" << "" << "Lab - Clip";
    QTest::newRow("status") << "Lab" << "Clip" << "Loading..." << "Lab - Clip | Loading...";
    // Texts from media tags may contain place markers. Filled in one after the other, "%1 - %2"
    // would become "%2 - %2" and then "%1 - %1", so both values have to be put in at once.
    QTest::newRow("placeholders stay") << "%2" << "%1" << "" << "%2 - %1";
}

void TestMediaPlayerDialog::titleTexts()
{
    QFETCH(QString, artist);
    QFETCH(QString, title);
    QFETCH(QString, status);
    QFETCH(QString, window);
    QCOMPARE(MediaPlayer::titleText(MediaPlayer::trackText(artist, title), status), window);
}

void TestMediaPlayerDialog::statusShowsInTitleWithCursor()
{
    MediaPlayer dialog;
    // Calling the slot by name works whatever its access level. The argument type must be spelled
    // as in the slot's signature, otherwise invokeMethod returns false, which is why the result is
    // checked. In the same thread the call is direct, so its effect can be tested on the next
    // line.
    QVERIFY(QMetaObject::invokeMethod(&dialog, "statusChanged",
                                      Q_ARG(QMediaPlayer::MediaStatus,
                                            QMediaPlayer::LoadingMedia)));
    // No track is known yet, so the part before the separator is empty.
    QCOMPARE(dialog.windowTitle(), QStringLiteral(" | Loading..."));
    QVERIFY(dialog.testAttribute(Qt::WA_SetCursor));
    QCOMPARE(dialog.cursor().shape(), Qt::BusyCursor);
    QVERIFY(QMetaObject::invokeMethod(&dialog, "statusChanged",
                                      Q_ARG(QMediaPlayer::MediaStatus,
                                            QMediaPlayer::LoadedMedia)));
    // Once loading is over the status part goes away together with its separator. With no track
    // text the title is empty and does not return to the initial one.
    QCOMPARE(dialog.windowTitle(), QString());
    QCOMPARE(dialog.cursor().shape(), Qt::ArrowCursor);
}

void TestMediaPlayerDialog::sliderHeldKeepsItsPlace()
{
    MediaPlayer dialog;
    auto *slider = dialog.findChild<QSlider *>(QStringLiteral("positionSlider"));
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("timeLabel"));
    // Milliseconds are cut to whole seconds and not rounded: 200999 gives 200 and 65999 gives 65.
    QVERIFY(QMetaObject::invokeMethod(&dialog, "durationChanged", Q_ARG(qint64, 200999)));
    QCOMPARE(slider->maximum(), 200);
    QVERIFY(QMetaObject::invokeMethod(&dialog, "positionChanged", Q_ARG(qint64, 65999)));
    QCOMPARE(slider->value(), 65);
    QCOMPARE(label->text(), QStringLiteral("01:05 / 03:20"));
    // While the user holds the slider, new positions must not pull it away. The label goes on:
    // 70000 ms shows as 01:10 with the slider still at 65.
    slider->setSliderDown(true);
    QVERIFY(QMetaObject::invokeMethod(&dialog, "positionChanged", Q_ARG(qint64, 70000)));
    QCOMPARE(slider->value(), 65);
    QCOMPARE(label->text(), QStringLiteral("01:10 / 03:20"));
}

void TestMediaPlayerDialog::colourDialogIsBuiltOnce()
{
    MediaPlayer dialog;
    auto *colour = dialog.findChild<QPushButton *>(QStringLiteral("colorButton"));
    // Stands in for the player finding video, which is what enables the colour button.
    QVERIFY(QMetaObject::invokeMethod(&dialog, "videoAvailableChanged", Q_ARG(bool, true)));
    QVERIFY(colour->isEnabled());
    colour->click();
    auto *built = dialog.findChild<QDialog *>(QStringLiteral("colorDialog"));
    QVERIFY(built);
    QCOMPARE(built->windowTitle(), QStringLiteral("Color Options"));
    QVERIFY(built->isVisible());
    // Closing must only hide the dialog. The second click shows the same object again, so the
    // pointer stays valid and the count of dialogs stays at 1.
    built->close();
    colour->click();
    QCOMPARE(dialog.findChildren<QDialog *>(QStringLiteral("colorDialog")).size(), 1);
    QVERIFY(built->isVisible());
    QCOMPARE(built->findChildren<QSlider *>().size(), 4);
    for (const QSlider *slider : built->findChildren<QSlider *>()) {
        QCOMPARE(slider->minimum(), -100);
        QCOMPARE(slider->maximum(), 100);
    }
    // Each slider drives its property and follows it (the form's order).
    auto *video = dialog.findChild<QVideoWidget *>(QStringLiteral("videoWidget"));
    const QList<QSlider *> sliders = built->findChildren<QSlider *>();
    video->setHue(30);
    QCOMPARE(sliders.at(2)->value(), 30);
    // The signal is emitted by hand because setValue on a slider that isn't held sends no
    // sliderMoved.
    emit sliders.at(3)->sliderMoved(-40);
    QCOMPARE(video->saturation(), -40);
    QVERIFY(QMetaObject::invokeMethod(&dialog, "videoAvailableChanged", Q_ARG(bool, false)));
    QVERIFY(!colour->isEnabled());
}

void TestMediaPlayerDialog::fullScreenLinksOnlyWithVideo()
{
    MediaPlayer dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *button = dialog.findChild<QPushButton *>(QStringLiteral("fullScreenButton"));
    auto *video = dialog.findChild<QVideoWidget *>(QStringLiteral("videoWidget"));

    // Without video the button changes nothing.
    button->click();
    QVERIFY(button->isChecked());
    QVERIFY(!video->isFullScreen());

    // The button was checked before there was any video, so the video goes to full screen as soon
    // as the two are linked.
    QVERIFY(QMetaObject::invokeMethod(&dialog, "videoAvailableChanged", Q_ARG(bool, true)));
    QVERIFY(video->isFullScreen());
    // Reported twice: still one link (one toggle per click).
    QVERIFY(QMetaObject::invokeMethod(&dialog, "videoAvailableChanged", Q_ARG(bool, true)));
    // A second link would toggle twice per click and leave the video in full screen.
    button->click();
    QVERIFY(!video->isFullScreen());
    QVERIFY(!button->isChecked());
    // Alt+Enter and Escape are handled by the video widget itself. The button has to follow, so
    // the link works in both directions.
    QTest::keyClick(video, Qt::Key_Enter, Qt::AltModifier);
    QVERIFY(video->isFullScreen());
    QVERIFY(button->isChecked());
    QTest::keyClick(video, Qt::Key_Escape);
    QVERIFY(!video->isFullScreen());
    QVERIFY(!button->isChecked());

    button->click();
    QVERIFY(video->isFullScreen());
    // Losing the video must end full screen, or an empty window would cover the desktop.
    QVERIFY(QMetaObject::invokeMethod(&dialog, "videoAvailableChanged", Q_ARG(bool, false)));
    QVERIFY(!video->isFullScreen());
    // Two clicks take the button through both of its states, and the video must still be in its
    // window afterwards.
    button->click();
    button->click();
    QVERIFY(!video->isFullScreen());
}

void TestMediaPlayerDialog::playlistFilesAndUrls()
{
    const QString dir = QDir::currentPath();
    // An empty file is enough, as entries are only listed here and not played. The other.mkv named
    // in the list doesn't even exist.
    QFile clip(dir + QStringLiteral("/clip.mp4"));
    QVERIFY(clip.open(QIODevice::WriteOnly));
    clip.close();
    QFile list(dir + QStringLiteral("/LIST.M3U"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    // One arg call replaces both %1 markers, so the two entries get the same absolute directory.
    list.write(QStringLiteral("#EXTM3U\n%1/clip.mp4\n%1/other.mkv\n").arg(dir).toUtf8());
    list.close();

    QMediaPlaylist playlist;
    // Both spies are set up before loading starts. The wait ends on either signal, so a failure
    // shows at once and not after 10 seconds.
    QSignalSpy loaded(&playlist, &QMediaPlaylist::loaded);
    QSignalSpy failed(&playlist, &QMediaPlaylist::loadFailed);
    MediaPlayer::addToPlaylist(&playlist,
                               {QUrl::fromLocalFile(dir + QStringLiteral("/LIST.M3U"))});
    QTRY_VERIFY_WITH_TIMEOUT(loaded.count() + failed.count() > 0, 10000);
    QCOMPARE(failed.count(), 0);
    // The capital M3U extension is recognised too: the list is replaced by its two entries and
    // doesn't appear as an item itself.
    QCOMPARE(playlist.mediaCount(), 2);
    QCOMPARE(playlist.media(0).request().url(), QUrl::fromLocalFile(dir + "/clip.mp4"));

    // None of these three is expanded: a remote list, a local list that doesn't exist and an
    // ordinary clip are each added as one item. The count goes from 2 to 5 without waiting, with
    // the new items at 2, 3 and 4.
    MediaPlayer::addToPlaylist(
        &playlist, {QUrl(QStringLiteral("http://example.invalid/live/list.m3u")),
                    QUrl::fromLocalFile(dir + QStringLiteral("/missing.m3u")),
                    QUrl::fromLocalFile(dir + QStringLiteral("/clip.mp4"))});
    QCOMPARE(playlist.mediaCount(), 5);
    QCOMPARE(playlist.media(2).request().url(),
             QUrl(QStringLiteral("http://example.invalid/live/list.m3u")));
    QCOMPARE(playlist.media(3).request().url().fileName(), QStringLiteral("missing.m3u"));
}

TV_TEST_MAIN(TestMediaPlayerDialog)
#include "tst_mediaplayerdialog.moc"
