#pragma once

#include <QMediaPlayer>
#include <QWidget>

class QAbstractButton;
class QAbstractSlider;
class QComboBox;

// The transport bar of the media player: stop, previous, play/pause, next,
// mute, volume and rate. It knows no player: it emits requests and mirrors
// the state, volume and muting the player reports through its slots.
//
// Volume: the player's volume is linear 0..100, the slider logarithmic
// 0..100 (QAudio::convertVolume, rounded to whole steps).
class PlayerControls : public QWidget
{
    Q_OBJECT

public:
    explicit PlayerControls(QWidget *parent = nullptr);
    ~PlayerControls() override;

    QMediaPlayer::State state() const { return m_playerState; }
    bool isMuted() const { return m_playerMuted; }
    int volumeSliderValue() const;

public slots:
    void setState(QMediaPlayer::State state);
    // Moves the slider without emitting changeVolume: a volume the player
    // reports is never sent back rounded.
    void setVolume(int volume);
    void setMuted(bool muted);

signals:
    void play();
    void pause();
    void stop();
    void next();
    void previous();
    // Linear, 0..100.
    void changeVolume(int volume);
    void changeMuting(bool muting);
    void changeRate(double rate);

private slots:
    void playClicked();
    void muteClicked();
    void updateRate();
    void onVolumeSliderValueChanged();

private:
    QMediaPlayer::State m_playerState = QMediaPlayer::StoppedState;
    bool m_playerMuted = false;
    QAbstractButton *m_playButton = nullptr;
    QAbstractButton *m_stopButton = nullptr;
    QAbstractButton *m_nextButton = nullptr;
    QAbstractButton *m_previousButton = nullptr;
    QAbstractButton *m_muteButton = nullptr;
    QAbstractSlider *m_volumeSlider = nullptr;
    QComboBox *m_rateBox = nullptr;
};
