#pragma once

#include <QDialog>
#include <QList>
#include <QMediaPlayer>
#include <QString>
#include <QUrl>

class HistogramWidget;
class PlaylistModel;
class QAbstractButton;
class QAudioProbe;
class QLabel;
class QListView;
class QMediaPlaylist;
class QModelIndex;
class QPushButton;
class QSlider;
class QTimer;
class QVideoProbe;
class VideoWidget;

// Modal dialog that plays audio and video files from a playlist. Status,
// buffering, errors and the track's metadata show in the window title; the
// position slider and time label count whole seconds. The histogram and level
// meters are built and fed but stay hidden. GUI thread.
class MediaPlayer : public QDialog
{
    Q_OBJECT

public:
    // Above this position (ms) "previous" restarts the track.
    static constexpr qint64 kRestartAfterMs = 5000;
    // A media still loading after this long (ms of Win::Clock) is given up:
    // the player stops and the title shows loadTimeoutText().
    static constexpr qint64 kLoadTimeoutMs = 30000;

    explicit MediaPlayer(QWidget *parent = nullptr);
    ~MediaPlayer() override;

    // Adds urls in order: an existing local file with the suffix m3u (any
    // case) is loaded as a playlist, everything else becomes one item.
    static void addToPlaylist(QMediaPlaylist *playlist, const QList<QUrl> &urls);
    // "current / total" in "mm:ss", or "hh:mm:ss" when the duration exceeds
    // one hour; empty when both are 0. Seconds.
    static QString timeText(qint64 current, qint64 duration);
    static QString trackText(const QString &albumArtist, const QString &title);
    static QString titleText(const QString &track, const QString &status);
    static bool restartsTrack(qint64 positionMs) { return positionMs > kRestartAfterMs; }
    static QString loadTimeoutText();

signals:
    // The current media did not finish loading within kLoadTimeoutMs.
    void loadTimedOut();

public slots:
    // Chooses files ("Open Files") and adds them to the playlist.
    void open() override;

private slots:
    void durationChanged(qint64 duration);
    void positionChanged(qint64 progress);
    void metaDataChanged();
    void previousClicked();
    void seek(int seconds);
    void jump(const QModelIndex &index);
    void playlistPositionChanged(int currentItem);
    void statusChanged(QMediaPlayer::MediaStatus status);
    void stateChanged(QMediaPlayer::State state);
    void bufferingProgress(int progress);
    void videoAvailableChanged(bool available);
    void displayErrorMessage();
    void showColorDialog();
    void checkLoading();

private:
    void setTrackText(const QString &text);
    void setStatusText(const QString &text);
    void updateWindowTitle();
    void updateTimeLabel(qint64 currentInfo);
    void resetHistograms();

    QMediaPlayer *m_player = nullptr;
    QMediaPlaylist *m_playlist = nullptr; // owned by m_playlistModel
    VideoWidget *m_videoWidget = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_labelDuration = nullptr;
    QPushButton *m_fullScreenButton = nullptr;
    QPushButton *m_colorButton = nullptr;
    QDialog *m_colorDialog = nullptr;
    QLabel *m_labelHistogram = nullptr;
    HistogramWidget *m_videoHistogram = nullptr;
    HistogramWidget *m_audioHistogram = nullptr;
    QVideoProbe *m_videoProbe = nullptr;
    QAudioProbe *m_audioProbe = nullptr;
    PlaylistModel *m_playlistModel = nullptr;
    QListView *m_playlistView = nullptr;
    QString m_trackInfo;
    QString m_statusInfo;
    QTimer *m_loadWatch = nullptr;
    qint64 m_loadStartMs = 0;  // Win::Clock
    bool m_loadFailed = false; // the title keeps the time-out until the next load
    qint64 m_duration = 0; // seconds
};
