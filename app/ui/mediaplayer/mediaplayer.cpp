/*
 * Builds a media player dialog around a QMediaPlayer and its playlist, and keeps the widgets in
 * step with them. User actions go to the player or playlist, and their change signals come back to
 * update the slider, time label, selection, cursor and window title. The title is joined from a
 * track text and a status text that are stored separately. A timer watches each load and gives up
 * on one that takes too long. Probes feed decoded video frames and audio buffers to two histogram
 * widgets, which are cleared when playback stops or the track changes.
 */
#include "mediaplayer.h"

#include "histogramwidget.h"
#include "playercontrols.h"
#include "playlistmodel.h"
#include "videowidget.h"

#include "component/dialogseam.h"
#include "component/exmessagebox.h"
#include "winclock.h"

#include <QApplication>
#include <QAudioBuffer>
#include <QAudioProbe>
#include <QBoxLayout>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QListView>
#include <QLoggingCategory>
#include <QMediaMetaData>
#include <QMediaPlaylist>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTime>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoProbe>

namespace {
// Has the same category name as the histogram widget's logging, so one filter rule governs both.
Q_LOGGING_CATEGORY(lcMediaPlayer, "tessaview.mediaplayer")

// How often a load in progress is checked against its time-out (real ms).
constexpr int kLoadCheckMs = 100;

// A slider of -100..100 that drives one colour property of the video and
// follows its changes.
QSlider *colourSlider(QVideoWidget *video, int value, void (QVideoWidget::*set)(int),
                      void (QVideoWidget::*changed)(int))
{
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setRange(-100, 100);
    slider->setValue(value);
    // sliderMoved fires while the user drags and not on setValue, so the value coming back through
    // the changed signal does not set the property again.
    QObject::connect(slider, &QSlider::sliderMoved, video, set);
    QObject::connect(video, changed, slider, &QSlider::setValue);
    return slider;
}

} // namespace

// Creates the player and playlist first, then the widgets that read their initial state, then the
// layouts. The signal handlers use widgets made further down, so nothing that starts playback
// belongs before those exist.
MediaPlayer::MediaPlayer(QWidget *parent)
    : QDialog(parent)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(tr("Media Player"));

    m_player = new QMediaPlayer(this);
    m_player->setAudioRole(QAudio::VideoRole);
    qCInfo(lcMediaPlayer) << "Supported audio roles:";
    for (QAudio::Role role : m_player->supportedAudioRoles())
        qCInfo(lcMediaPlayer).nospace() << "    " << role;

    m_playlist = new QMediaPlaylist;
    m_player->setPlaylist(m_playlist);

    connect(m_player, &QMediaPlayer::durationChanged, this, &MediaPlayer::durationChanged);
    connect(m_player, &QMediaPlayer::positionChanged, this, &MediaPlayer::positionChanged);
    // metaDataChanged has two overloads; this picks the one without arguments, as the handler
    // reads all the metadata it needs from the player.
    connect(m_player, QOverload<>::of(&QMediaObject::metaDataChanged), this,
            &MediaPlayer::metaDataChanged);
    connect(m_playlist, &QMediaPlaylist::currentIndexChanged, this,
            &MediaPlayer::playlistPositionChanged);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &MediaPlayer::statusChanged);
    connect(m_player, &QMediaPlayer::bufferStatusChanged, this, &MediaPlayer::bufferingProgress);
    connect(m_player, &QMediaPlayer::videoAvailableChanged, this,
            &MediaPlayer::videoAvailableChanged);
    // QMediaPlayer::error is both a getter and a signal, hence the explicit overload. The slot
    // takes no argument and reads the error text from the player instead.
    connect(m_player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), this,
            &MediaPlayer::displayErrorMessage);
    connect(m_player, &QMediaPlayer::stateChanged, this, &MediaPlayer::stateChanged);

    // The backend may keep a media loading for good (a demuxer's error lost
    // against a play() during the load, a server that never answers).
    m_loadWatch = new QTimer(this);
    // The timer just polls; the elapsed time comes from the clock, so a late tick delays the
    // time-out but does not miscount it.
    m_loadWatch->setInterval(kLoadCheckMs);
    connect(m_loadWatch, &QTimer::timeout, this, &MediaPlayer::checkLoading);

    m_videoWidget = new VideoWidget(this);
    m_videoWidget->setObjectName(QStringLiteral("videoWidget"));
    m_player->setVideoOutput(m_videoWidget);

    m_playlistModel = new PlaylistModel(this);
    m_playlistModel->bindPlaylist(m_playlist);
    m_playlistView = new QListView(this);
    m_playlistView->setObjectName(QStringLiteral("playlistView"));
    m_playlistView->setModel(m_playlistModel);
    m_playlistView->setCurrentIndex(m_playlistModel->index(m_playlist->currentIndex(), 0));
    connect(m_playlistView, &QAbstractItemView::activated, this, &MediaPlayer::jump);

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("positionSlider"));
    // The slider works in whole seconds while the player uses milliseconds, so a duration of 90500
    // ms gives a maximum of 90.
    m_slider->setRange(0, int(m_player->duration() / 1000));
    m_labelDuration = new QLabel(this);
    m_labelDuration->setObjectName(QStringLiteral("timeLabel"));
    connect(m_slider, &QSlider::sliderMoved, this, &MediaPlayer::seek);

    m_labelHistogram = new QLabel(this);
    m_labelHistogram->setObjectName(QStringLiteral("histogramCaption"));
    m_labelHistogram->setText(tr("Histogram:"));
    m_videoHistogram = new HistogramWidget(this);
    m_videoHistogram->setObjectName(QStringLiteral("videoHistogram"));
    m_audioHistogram = new HistogramWidget(this);
    m_audioHistogram->setObjectName(QStringLiteral("audioHistogram"));
    auto *histogramLayout = new QHBoxLayout;
    histogramLayout->addWidget(m_labelHistogram);
    histogramLayout->addWidget(m_videoHistogram, 1);
    histogramLayout->addWidget(m_audioHistogram, 2);

    m_videoProbe = new QVideoProbe(this);
    connect(m_videoProbe, &QVideoProbe::videoFrameProbed, m_videoHistogram,
            &HistogramWidget::processFrame);
    m_videoProbe->setSource(m_player);
    m_audioProbe = new QAudioProbe(this);
    connect(m_audioProbe, &QAudioProbe::audioBufferProbed, m_audioHistogram,
            &HistogramWidget::processBuffer);
    m_audioProbe->setSource(m_player);

    auto *openButton = new QPushButton(tr("Open"), this);
    openButton->setObjectName(QStringLiteral("openButton"));
    connect(openButton, &QPushButton::clicked, this, &MediaPlayer::open);

    auto *controls = new PlayerControls(this);
    controls->setObjectName(QStringLiteral("playerControls"));
    // The player's signals report changes only, so the controls take over its present state here
    // before they are linked.
    controls->setState(m_player->state());
    controls->setVolume(m_player->volume());
    controls->setMuted(m_player->isMuted());
    connect(controls, &PlayerControls::play, m_player, &QMediaPlayer::play);
    connect(controls, &PlayerControls::pause, m_player, &QMediaPlayer::pause);
    connect(controls, &PlayerControls::stop, m_player, &QMediaPlayer::stop);
    connect(controls, &PlayerControls::next, m_playlist, &QMediaPlaylist::next);
    // Unlike next, this goes through a slot of the dialog, because the button may restart the
    // current track instead of changing it.
    connect(controls, &PlayerControls::previous, this, &MediaPlayer::previousClicked);
    connect(controls, &PlayerControls::changeVolume, m_player, &QMediaPlayer::setVolume);
    connect(controls, &PlayerControls::changeMuting, m_player, &QMediaPlayer::setMuted);
    connect(controls, &PlayerControls::changeRate, m_player, &QMediaPlayer::setPlaybackRate);
    // A second link for stop: besides stopping the player, it repaints the video area.
    connect(controls, &PlayerControls::stop, m_videoWidget, QOverload<>::of(&QWidget::update));
    connect(m_player, &QMediaPlayer::stateChanged, controls, &PlayerControls::setState);
    connect(m_player, &QMediaPlayer::volumeChanged, controls, &PlayerControls::setVolume);
    connect(m_player, &QMediaPlayer::mutedChanged, controls, &PlayerControls::setMuted);

    m_fullScreenButton = new QPushButton(tr("FullScreen"), this);
    m_fullScreenButton->setObjectName(QStringLiteral("fullScreenButton"));
    // The checked state is kept by the button itself, so full screen can be chosen before any
    // video is available; videoAvailableChanged applies it later.
    m_fullScreenButton->setCheckable(true);
    m_colorButton = new QPushButton(tr("Color Options..."), this);
    m_colorButton->setObjectName(QStringLiteral("colorButton"));
    // Stays disabled until the player reports video.
    m_colorButton->setEnabled(false);
    connect(m_colorButton, &QPushButton::clicked, this, &MediaPlayer::showColorDialog);

    auto *displayLayout = new QHBoxLayout;
    displayLayout->addWidget(m_videoWidget, 2);
    displayLayout->addWidget(m_playlistView);

    auto *hLayout = new QHBoxLayout;
    hLayout->addWidget(m_slider);
    hLayout->addWidget(m_labelDuration);

    auto *controlLayout = new QHBoxLayout;
    controlLayout->setContentsMargins(0, 0, 0, 0);
    controlLayout->addWidget(openButton);
    controlLayout->addStretch(1);
    controlLayout->addWidget(controls);
    controlLayout->addStretch(1);
    controlLayout->addWidget(m_fullScreenButton);
    controlLayout->addWidget(m_colorButton);

    auto *layout = new QVBoxLayout;
    layout->addLayout(displayLayout);
    layout->addLayout(hLayout);
    layout->addLayout(controlLayout);
    layout->addLayout(histogramLayout);
    setLayout(layout);

    // Without a media backend the dialog is still built completely, but the controls that would
    // need the player are disabled.
    if (!m_player->isAvailable()) {
        ORVIK::GLOBAL::ExMessageBox::warningEx(
            nullptr, tr("Service not available"),
            tr("The QMediaPlayer object does not have a valid service.\n"
               "Please check the media service plugins are installed."));
        controls->setEnabled(false);
        m_playlistView->setEnabled(false);
        openButton->setEnabled(false);
        m_colorButton->setEnabled(false);
        m_fullScreenButton->setEnabled(false);
    }

    // Picks up metadata the player may already have; without any, the title set at the top stays.
    metaDataChanged();
    // Hidden explicitly, so showing the dialog does not reveal them. The probes stay connected,
    // and the hidden widgets go on receiving frames and buffers.
    m_labelHistogram->hide();
    m_videoHistogram->hide();
    m_audioHistogram->hide();
}

MediaPlayer::~MediaPlayer() = default;

// Appends the URLs in order. An existing local file ending in m3u, in upper or lower case, is
// loaded as a playlist, so its entries are added instead of the file; everything else, including a
// remote or missing m3u, is added as a single medium. A null playlist is ignored.
void MediaPlayer::addToPlaylist(QMediaPlaylist *playlist, const QList<QUrl> &urls)
{
    if (!playlist)
        return;
    for (const QUrl &url : urls) {
        const QFileInfo file(url.toLocalFile());
        if (url.isLocalFile() && file.exists() &&
            file.suffix().compare(QLatin1String("m3u"), Qt::CaseInsensitive) == 0)
            playlist->load(url);
        else
            playlist->addMedia(url);
    }
}

// Collects files from the user, or from the dialog seam when a script is set, and appends them to
// the playlist without starting playback. Cancelling the dialog leaves the playlist unchanged.
void MediaPlayer::open()
{
    const QStringList movies = QStandardPaths::standardLocations(QStandardPaths::MoviesLocation);
    // The first movies folder of the platform, or the home directory if it names none.
    const QString directory = movies.value(0, QDir::homePath());
    QList<QUrl> urls;
    if (ORVIK::UI::DialogSeam::script()) {
        const QStringList paths =
            ORVIK::UI::DialogSeam::getOpenFileNames(this, tr("Open Files"), directory);
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
    } else {
        QFileDialog fileDialog(this);
        fileDialog.setAcceptMode(QFileDialog::AcceptOpen);
        fileDialog.setWindowTitle(tr("Open Files"));
        QStringList supportedMimeTypes = QMediaPlayer::supportedMimeTypes();
        // The playlist type is added just to a list that already has entries; alone it would
        // become the sole filter and hide all ordinary media files.
        if (!supportedMimeTypes.isEmpty()) {
            supportedMimeTypes.append(QStringLiteral("audio/x-m3u"));
            fileDialog.setMimeTypeFilters(supportedMimeTypes);
        }
        fileDialog.setDirectory(directory);
        if (fileDialog.exec() != QDialog::Accepted)
            return;
        urls = fileDialog.selectedUrls();
    }
    addToPlaylist(m_playlist, urls);
}

// Keeps the duration in whole seconds, the unit shared by the slider and timeText; 59900 ms
// becomes 59.
void MediaPlayer::durationChanged(qint64 duration)
{
    m_duration = duration / 1000;
    m_slider->setMaximum(int(m_duration));
}

// While the user holds the slider its handle is left alone, so playback does not pull it away, but
// the time label keeps following the player.
void MediaPlayer::positionChanged(qint64 progress)
{
    const qint64 seconds = progress / 1000;
    if (!m_slider->isSliderDown())
        m_slider->setValue(int(seconds));
    updateTimeLabel(seconds);
}

void MediaPlayer::metaDataChanged()
{
    // With no metadata available, the previous track text stays in place.
    if (m_player->isMetaDataAvailable())
        setTrackText(trackText(m_player->metaData(QMediaMetaData::AlbumArtist).toString(),
                               m_player->metaData(QMediaMetaData::Title).toString()));
}

void MediaPlayer::previousClicked()
{
    // restartsTrack decides from the position in milliseconds whether to rewind the current track
    // or go to the previous one.
    if (restartsTrack(m_player->position()))
        m_player->setPosition(0);
    else
        m_playlist->previous();
}

void MediaPlayer::seek(int seconds)
{
    // Widened before multiplying, because a large number of seconds times 1000 would overflow an
    // int.
    m_player->setPosition(qint64(seconds) * 1000);
}

void MediaPlayer::jump(const QModelIndex &index)
{
    if (index.isValid()) {
        // The row of the view is used directly as the playlist position, so the model must keep
        // the playlist's order.
        m_playlist->setCurrentIndex(index.row());
        m_player->play();
    }
}

void MediaPlayer::playlistPositionChanged(int currentItem)
{
    // Clears what the previous track left in the histograms; the view's selection then follows the
    // playlist, whether the change came from a click or from playback moving on.
    resetHistograms();
    m_playlistView->setCurrentIndex(m_playlistModel->index(currentItem, 0));
}

// Handles a status in three steps: the load watch, then the cursor, then the status text. The
// failure flag is updated in the first step because the last one reads it.
void MediaPlayer::statusChanged(QMediaPlayer::MediaStatus status)
{
    if (status == QMediaPlayer::LoadingMedia) {
        // A repeated loading report while the watch runs must not restart the clock, or the
        // time-out could be put off again and again.
        if (!m_loadWatch->isActive()) {
            m_loadStartMs = Win::Clock::nowMs();
            m_loadWatch->start();
        }
        // A new load forgets the earlier failure, so its own result may clear the message.
        m_loadFailed = false;
    } else {
        m_loadWatch->stop();
    }

    switch (status) {
    case QMediaPlayer::LoadingMedia:
    case QMediaPlayer::StalledMedia:
    case QMediaPlayer::BufferingMedia:
        setCursor(QCursor(Qt::BusyCursor));
        break;
    default:
        unsetCursor();
        break;
    }

    switch (status) {
    case QMediaPlayer::UnknownMediaStatus:
    case QMediaPlayer::NoMedia:
    case QMediaPlayer::LoadedMedia:
        // After a time-out, stopping the player can bring one of these statuses; the flag keeps it
        // from wiping the time-out message.
        if (!m_loadFailed)
            setStatusText(QString());
        break;
    case QMediaPlayer::LoadingMedia:
        setStatusText(tr("Loading..."));
        break;
    case QMediaPlayer::StalledMedia:
        setStatusText(tr("Stalled %1%").arg(m_player->bufferStatus()));
        break;
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
        setStatusText(tr("Buffering %1%").arg(m_player->bufferStatus()));
        break;
    case QMediaPlayer::EndOfMedia:
        // A duration of 0 keeps the alert going until the window is activated. The status text is
        // left as it was.
        QApplication::alert(this, 0);
        break;
    case QMediaPlayer::InvalidMedia:
        displayErrorMessage();
        break;
    }
}

// Runs on each tick of the load watch and gives up on the load once kLoadTimeoutMs has passed;
// reaching the limit exactly counts as passed.
void MediaPlayer::checkLoading()
{
    if (m_player->mediaStatus() != QMediaPlayer::LoadingMedia) {
        m_loadWatch->stop();
        return;
    }
    if (Win::Clock::nowMs() - m_loadStartMs < kLoadTimeoutMs)
        return;
    m_loadWatch->stop();
    qCWarning(lcMediaPlayer) << "media did not load:" << m_player->currentMedia().request().url();
    // Set before stop(), which may report a new status at once; statusChanged must already see the
    // failure then.
    m_loadFailed = true;
    m_player->stop();
    // The status may remain at loading after the stop, so the busy cursor is removed here and not
    // left to statusChanged.
    unsetCursor();
    // Written after stop(), so no status reported during that call can replace the message.
    setStatusText(loadTimeoutText());
    emit loadTimedOut();
}

QString MediaPlayer::loadTimeoutText()
{
    return tr("The media did not load within %1 s").arg(kLoadTimeoutMs / 1000);
}

void MediaPlayer::stateChanged(QMediaPlayer::State state)
{
    if (state == QMediaPlayer::StoppedState)
        resetHistograms();
}

// Follows the fill level between status changes; the player's current status decides whether the
// same percentage reads as stalled or buffering.
void MediaPlayer::bufferingProgress(int progress)
{
    if (m_player->mediaStatus() == QMediaPlayer::StalledMedia)
        setStatusText(tr("Stalled %1%").arg(progress));
    else
        setStatusText(tr("Buffering %1%").arg(progress));
}

void MediaPlayer::videoAvailableChanged(bool available)
{
    if (!available) {
        // The links are cut before leaving full screen, so the button is not unchecked by that
        // change. It thus remembers the choice, and the next available video returns to full
        // screen.
        disconnect(m_fullScreenButton, &QPushButton::clicked, m_videoWidget,
                   &QVideoWidget::setFullScreen);
        disconnect(m_videoWidget, &QVideoWidget::fullScreenChanged, m_fullScreenButton,
                   &QPushButton::setChecked);
        m_videoWidget->setFullScreen(false);
    } else {
        // Unique: a second report of available video must not link twice.
        connect(m_fullScreenButton, &QPushButton::clicked, m_videoWidget,
                &QVideoWidget::setFullScreen, Qt::UniqueConnection);
        connect(m_videoWidget, &QVideoWidget::fullScreenChanged, m_fullScreenButton,
                &QPushButton::setChecked, Qt::UniqueConnection);
        if (m_fullScreenButton->isChecked())
            m_videoWidget->setFullScreen(true);
    }
    m_colorButton->setEnabled(available);
}

// Shows the player's latest error text in the title; reached from the error signal and from the
// invalid media status.
void MediaPlayer::displayErrorMessage()
{
    setStatusText(m_player->errorString());
}

// Builds the dialog on first use and reuses it afterwards. Its sliders stay linked to the video
// widget, so they show current values each time it is opened.
void MediaPlayer::showColorDialog()
{
    if (!m_colorDialog) {
        auto *layout = new QFormLayout;
        layout->addRow(tr("Brightness"),
                       colourSlider(m_videoWidget, m_videoWidget->brightness(),
                                    &QVideoWidget::setBrightness,
                                    &QVideoWidget::brightnessChanged));
        layout->addRow(tr("Contrast"),
                       colourSlider(m_videoWidget, m_videoWidget->contrast(),
                                    &QVideoWidget::setContrast, &QVideoWidget::contrastChanged));
        layout->addRow(tr("Hue"), colourSlider(m_videoWidget, m_videoWidget->hue(),
                                               &QVideoWidget::setHue, &QVideoWidget::hueChanged));
        layout->addRow(tr("Saturation"),
                       colourSlider(m_videoWidget, m_videoWidget->saturation(),
                                    &QVideoWidget::setSaturation,
                                    &QVideoWidget::saturationChanged));

        auto *button = new QPushButton(tr("Close"));
        layout->addRow(button);

        m_colorDialog = new QDialog(this);
        m_colorDialog->setObjectName(QStringLiteral("colorDialog"));
        m_colorDialog->setWindowTitle(tr("Color Options"));
        // Setting the layout makes the dialog the parent of the sliders and the button, which were
        // created without one.
        m_colorDialog->setLayout(layout);
        // close() hides the dialog without deleting it, so m_colorDialog stays valid for the next
        // call.
        connect(button, &QPushButton::clicked, m_colorDialog, &QDialog::close);
    }
    // Changing the window flags hides a visible window, so show() has to come after this.
    m_colorDialog->setWindowFlags(m_colorDialog->windowFlags() &
                                  ~Qt::WindowContextHelpButtonHint);
    m_colorDialog->show();
}

QString MediaPlayer::trackText(const QString &albumArtist, const QString &title)
{
    // The two-argument arg() replaces both places in one pass, so a "%1" inside the artist's name
    // is not taken for a placeholder.
    return QStringLiteral("%1 - %2").arg(albumArtist, title);
}

// Joins the two parts of the title: "A - B" with "Loading..." gives "A - B | Loading...", and with
// an empty status just "A - B".
QString MediaPlayer::titleText(const QString &track, const QString &status)
{
    return status.isEmpty() ? track : QStringLiteral("%1 | %2").arg(track, status);
}

void MediaPlayer::setTrackText(const QString &text)
{
    // Stored apart from the status, so either part can change without losing the other.
    m_trackInfo = text;
    updateWindowTitle();
}

void MediaPlayer::setStatusText(const QString &text)
{
    m_statusInfo = text;
    updateWindowTitle();
}

void MediaPlayer::updateWindowTitle()
{
    setWindowTitle(titleText(m_trackInfo, m_statusInfo));
}

// Formats both times, given in seconds, as "current / total". The duration alone picks the format,
// so both sides look alike: 75 of 200 gives "01:15 / 03:20", and 75 of 3725 gives "00:01:15 /
// 01:02:05". Two zeros give an empty text, which blanks the label when nothing is loaded.
QString MediaPlayer::timeText(qint64 current, qint64 duration)
{
    if (current == 0 && duration == 0)
        return QString();
    // A value of 24 hours or more is no time of day and formats as empty.
    const QTime currentTime(int((current / 3600) % 60), int((current / 60) % 60),
                            int(current % 60), 0);
    const QTime totalTime(int((duration / 3600) % 60), int((duration / 60) % 60),
                          int(duration % 60), 0);
    const QString format =
        duration > 3600 ? QStringLiteral("hh:mm:ss") : QStringLiteral("mm:ss");
    return currentTime.toString(format) + QStringLiteral(" / ") + totalTime.toString(format);
}

void MediaPlayer::updateTimeLabel(qint64 currentInfo)
{
    m_labelDuration->setText(timeText(currentInfo, m_duration));
}

// Clears both displays by sending empty input through their normal slots: the invalid frame passes
// the busy check and yields an all-zero histogram, and the empty buffer removes the meters. The
// calls are queued, so they run after events already waiting for those widgets. The slots are
// found by name at run time, so renaming one there needs the same change here.
void MediaPlayer::resetHistograms()
{
    QMetaObject::invokeMethod(m_videoHistogram, "processFrame", Qt::QueuedConnection,
                              Q_ARG(QVideoFrame, QVideoFrame()));
    QMetaObject::invokeMethod(m_audioHistogram, "processBuffer", Qt::QueuedConnection,
                              Q_ARG(QAudioBuffer, QAudioBuffer()));
}
