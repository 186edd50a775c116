/*
 * Builds the row of transport widgets and translates between them and a player that is driven
 * elsewhere. Clicks leave as signals: play and mute look at the last reported state to decide what
 * to ask for, but do not change it. Only setState and setMuted update that record, together with
 * the icons, so the bar shows what was reported and not what was requested. Volume passes through
 * two opposite scale conversions, one for each direction.
 */
#include "playercontrols.h"

#include <QAudio>
#include <QBoxLayout>
#include <QComboBox>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

namespace {

// The parent must not be null: its style supplies the icon, and it owns the button.
QToolButton *makeButton(QWidget *parent, QStyle::StandardPixmap icon)
{
    auto *button = new QToolButton(parent);
    button->setIcon(parent->style()->standardIcon(icon));
    return button;
}

} // namespace

PlayerControls::PlayerControls(QWidget *parent)
    : QWidget(parent)
{
    m_playButton = makeButton(this, QStyle::SP_MediaPlay);
    m_playButton->setObjectName(QStringLiteral("playButton"));
    m_stopButton = makeButton(this, QStyle::SP_MediaStop);
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    // The start values must match StoppedState, because setState returns early when the first
    // report is also "stopped" and would not correct them.
    m_stopButton->setEnabled(false);
    m_nextButton = makeButton(this, QStyle::SP_MediaSkipForward);
    m_nextButton->setObjectName(QStringLiteral("nextButton"));
    m_previousButton = makeButton(this, QStyle::SP_MediaSkipBackward);
    m_previousButton->setObjectName(QStringLiteral("previousButton"));
    m_muteButton = makeButton(this, QStyle::SP_MediaVolume);
    m_muteButton->setObjectName(QStringLiteral("muteButton"));

    auto *slider = new QSlider(Qt::Horizontal, this);
    slider->setObjectName(QStringLiteral("volumeSlider"));
    slider->setRange(0, 100);
    m_volumeSlider = slider;

    m_rateBox = new QComboBox(this);
    m_rateBox->setObjectName(QStringLiteral("rateBox"));
    m_rateBox->addItem(QStringLiteral("0.5x"), QVariant(0.5));
    m_rateBox->addItem(QStringLiteral("1.0x"), QVariant(1.0));
    m_rateBox->addItem(QStringLiteral("2.0x"), QVariant(2.0));
    // Index 1 is the 1.0x entry, so the box starts at normal speed.
    m_rateBox->setCurrentIndex(1);

    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stopButton);
    layout->addWidget(m_previousButton);
    layout->addWidget(m_playButton);
    layout->addWidget(m_nextButton);
    layout->addWidget(m_muteButton);
    layout->addWidget(m_volumeSlider);
    layout->addWidget(m_rateBox);
    setLayout(layout);

    connect(m_playButton, &QAbstractButton::clicked, this, &PlayerControls::playClicked);
    connect(m_stopButton, &QAbstractButton::clicked, this, &PlayerControls::stop);
    connect(m_nextButton, &QAbstractButton::clicked, this, &PlayerControls::next);
    connect(m_previousButton, &QAbstractButton::clicked, this, &PlayerControls::previous);
    connect(m_muteButton, &QAbstractButton::clicked, this, &PlayerControls::muteClicked);
    connect(m_volumeSlider, &QAbstractSlider::valueChanged, this,
            &PlayerControls::onVolumeSliderValueChanged);
    // QComboBox sends activated only for a user's choice, also when the same entry is chosen
    // again; selecting an entry from code requests no rate.
    connect(m_rateBox, QOverload<int>::of(&QComboBox::activated), this,
            &PlayerControls::updateRate);
}

PlayerControls::~PlayerControls() = default;

// Returns the raw logarithmic slider position, not the linear volume that changeVolume carries.
int PlayerControls::volumeSliderValue() const
{
    return m_volumeSlider->value();
}

void PlayerControls::setState(QMediaPlayer::State state)
{
    if (state == m_playerState)
        return;
    m_playerState = state;
    switch (state) {
    case QMediaPlayer::StoppedState:
        m_stopButton->setEnabled(false);
        m_playButton->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        break;
    case QMediaPlayer::PlayingState:
        m_stopButton->setEnabled(true);
        m_playButton->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
        break;
    case QMediaPlayer::PausedState:
        m_stopButton->setEnabled(true);
        m_playButton->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        break;
    }
}

// Linear 50 puts the slider at 90, since 1 - exp(-0.5 * ln 100) is 0.9.
void PlayerControls::setVolume(int volume)
{
    const qreal logarithmic = QAudio::convertVolume(volume / qreal(100), QAudio::LinearVolumeScale,
                                                    QAudio::LogarithmicVolumeScale);
    // Without the blocker the rounded position would be converted back and sent out: linear 80
    // lands on slider step 97, which reads back as 76.
    const QSignalBlocker blocker(m_volumeSlider);
    m_volumeSlider->setValue(qRound(logarithmic * 100));
}

void PlayerControls::setMuted(bool muted)
{
    if (muted == m_playerMuted)
        return;
    m_playerMuted = muted;
    m_muteButton->setIcon(
        style()->standardIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
}

// Chooses the request from the last reported state. The icon stays as it is until setState brings
// the player's answer.
void PlayerControls::playClicked()
{
    switch (m_playerState) {
    case QMediaPlayer::StoppedState:
    case QMediaPlayer::PausedState:
        emit play();
        break;
    case QMediaPlayer::PlayingState:
        emit pause();
        break;
    }
}

void PlayerControls::muteClicked()
{
    // Asks for the opposite of the last reported muting, so a second click before the report
    // arrives repeats the same request.
    emit changeMuting(!m_playerMuted);
}

void PlayerControls::updateRate()
{
    emit changeRate(m_rateBox->itemData(m_rateBox->currentIndex()).toDouble());
}

// Reverse of setVolume: slider 90 gives -ln(0.1) / ln 100 = 0.5 and is sent as 50. Dividing by
// qreal keeps the fraction that integer division would lose.
void PlayerControls::onVolumeSliderValueChanged()
{
    const qreal linear =
        QAudio::convertVolume(m_volumeSlider->value() / qreal(100),
                              QAudio::LogarithmicVolumeScale, QAudio::LinearVolumeScale);
    emit changeVolume(qRound(linear * 100));
}
