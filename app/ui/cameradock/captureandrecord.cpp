/*
 * Runs the page that takes stills, records video and switches the camera's resolutions. A size
 * picked in a list is parsed from the item text and sent to the camera manager; it is remembered,
 * and cameraParameterChange sent, after the camera reports it as its current size. Filling the
 * lists from the camera happens with their slots disconnected, so it sends nothing back. Recording
 * is started and stopped through the host, and the existence of m_recordTimer is what marks a
 * recording of this page as running. Its one-second tick drives both the time display and the
 * blinking button.
 */
#include "captureandrecord.h"

#include "cameradockhost.h"
#include "cameramanager.h"
#include "component/customtoolbar.h"
#include "component/dialogseam.h"
#include "component/extoolbutton.h"
#include "settingsmanager.h"

#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLCDNumber>
#include <QLabel>
#include <QSettings>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using ORVIK::GLOBAL::CameraManager;
using ORVIK::GLOBAL::CustomToolbar;
using ORVIK::GLOBAL::ExToolButton;
using ORVIK::GLOBAL::SettingsManager;

namespace {

const int kRecordCommand = 2; // the customisable tool bar's "Record"

QString iconFolder(int windowsStyle)
{
    return windowsStyle != 0 ? QStringLiteral("night_a_toolbar_icon")
                             : QStringLiteral("day_a_toolbar_icon");
}

} // namespace

CaptureAndRecord::CaptureAndRecord(QWidget *parent) : QWidget(parent)
{
    ExToolButton::initIconResources();
    buildForm();
    // Connects on_tb_capture_clicked and on_tb_record_clicked through the object names
    // "tb_capture" and "tb_record". It has to follow buildForm(), which creates the buttons, and
    // renaming a button or its slot breaks the connection.
    QMetaObject::connectSlotsByName(this);
    connectPreview(true);
    connectCapture(true);
    applyButtonLooks(windowsStyle());
    setEnabled(false);
    // Set last because changeEvent() checks it. Setting the page's style sheet in buildForm()
    // sends a StyleChange while the buttons are still null, and restyling them at that point would
    // crash.
    m_initialised = true;
}

CaptureAndRecord::~CaptureAndRecord() = default;

void CaptureAndRecord::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CaptureAndRecord"));
    resize(292, 388);
    setStyleSheet(QStringLiteral("font: 10pt \"微软雅黑\";"));
    setWindowTitle(QStringLiteral("Form"));

    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_4"));
    outer->setContentsMargins(0, 0, 0, 0);
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("widget_4"));
    outer->addWidget(body);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setObjectName(QStringLiteral("verticalLayout_3"));
    bodyLayout->setContentsMargins(9, 9, 9, 9);

    auto *buttons = new QWidget(body);
    buttons->setObjectName(QStringLiteral("widget"));
    auto *buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    m_capture = new QToolButton(buttons);
    m_capture->setObjectName(QStringLiteral("tb_capture"));
    m_capture->setMinimumSize(50, 50);
    m_capture->setToolTip(tr("Capture"));
    m_record = new QToolButton(buttons);
    m_record->setObjectName(QStringLiteral("tb_record"));
    m_record->setMinimumSize(50, 50);
    m_record->setCheckable(true);
    m_record->setToolTip(tr("Record"));
    buttonLayout->addWidget(m_capture);
    buttonLayout->addWidget(m_record);
    bodyLayout->addWidget(buttons);

    auto *time = new QWidget(body);
    time->setObjectName(QStringLiteral("widget_2"));
    auto *timeLayout = new QHBoxLayout(time);
    timeLayout->setObjectName(QStringLiteral("horizontalLayout"));
    timeLayout->setContentsMargins(0, 0, 0, 0);
    m_lcd = new QLCDNumber(time);
    m_lcd->setObjectName(QStringLiteral("lcdNumber"));
    m_lcd->setMinimumHeight(25);
    m_lcd->setStyleSheet(QStringLiteral("font: 12pt \"黑体\";"));
    m_lcd->setSegmentStyle(QLCDNumber::Flat);
    m_lcd->setDigitCount(8); // "hh:mm:ss"
    m_lcd->hide();
    timeLayout->addWidget(m_lcd);
    bodyLayout->addWidget(time);

    auto *lists = new QWidget(body);
    lists->setObjectName(QStringLiteral("widget_3"));
    auto *listLayout = new QVBoxLayout(lists);
    listLayout->setObjectName(QStringLiteral("verticalLayout"));
    listLayout->setContentsMargins(0, 0, 0, 0);
    m_previewLabel = new QLabel(tr("Preview Resolution"), lists);
    m_previewLabel->setObjectName(QStringLiteral("l_preview"));
    m_previewList = new QComboBox(lists);
    m_previewList->setObjectName(QStringLiteral("cbb_preview"));
    m_captureLabel = new QLabel(tr("Capture Resolution"), lists);
    m_captureLabel->setObjectName(QStringLiteral("l_capture"));
    m_captureList = new QComboBox(lists);
    m_captureList->setObjectName(QStringLiteral("cbb_capture"));
    listLayout->addWidget(m_previewLabel);
    listLayout->addWidget(m_previewList);
    listLayout->addWidget(m_captureLabel);
    listLayout->addWidget(m_captureList);
    bodyLayout->addWidget(lists);
}

void CaptureAndRecord::setHost(std::shared_ptr<const CameraDockHost> host)
{
    m_host = std::move(host);
}

QString CaptureAndRecord::sizeText(const QSize &size)
{
    return QString::asprintf("%dX%d", size.width(), size.height());
}

// "1920X1080" gives 1920 x 1080. The separator is a capital X, so "1920x1080" stays one part and
// gives 0 x 0. Empty parts are kept so that the height stays in second place: "X480" gives 0 x
// 480. A part that is no number counts as 0, and parts after the second are ignored.
QSize CaptureAndRecord::parseSizeText(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('X'), Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return QSize(0, 0);
    return QSize(parts.at(0).toInt(nullptr, 10), parts.at(1).toInt(nullptr, 10));
}

QString CaptureAndRecord::recordStyleSheet(int windowsStyle)
{
    const QString base =
        QStringLiteral(":/new/icon_files/resource/hi_dpi/%1/").arg(iconFolder(windowsStyle));
    return QStringLiteral("QToolButton{border-image: url(%1record_normal.png);}"
                          "QToolButton:hover,checked{border-image: url(%1record_hover.png);}"
                          "QToolButton:disabled{border-image: url(%1record_disabled.png);}")
        .arg(base);
}

// Phase 0 picks the first picture, any other value the second; timerUpDate() alternates between 0
// and 1.
QString CaptureAndRecord::recordBlinkStyleSheet(int windowsStyle, int blinkPhase)
{
    const QString picture = blinkPhase == 0 ? QStringLiteral("record_checked_1.png")
                                            : QStringLiteral("record_checked_2.png");
    return QStringLiteral("QToolButton{border-image: url(:/new/icon_files/resource/hi_dpi/%1/%2);}")
        .arg(iconFolder(windowsStyle), picture);
}

QString CaptureAndRecord::captureStyleSheet(int windowsStyle)
{
    const QString base =
        QStringLiteral(":/new/icon_files/resource/hi_dpi/%1/").arg(iconFolder(windowsStyle));
    return QStringLiteral("QToolButton{border-image: url(%1camera_normal.png);}"
                          "QToolButton:hover{border-image: url(%1camera_hover.png);}"
                          "QToolButton:pressed{border-image: url(%1camera_press.png);}"
                          "QToolButton:disabled{border-image: url(%1camera_disabled.png);}")
        .arg(base);
}

void CaptureAndRecord::applyButtonLooks(int windowsStyle)
{
    ExToolButton::applyLook(m_record, recordStyleSheet(windowsStyle), m_record->toolTip());
    ExToolButton::applyLook(m_capture, captureStyleSheet(windowsStyle), m_capture->toolTip());
}

// With nothing stored this returns 1, which selects the night pictures.
int CaptureAndRecord::windowsStyle()
{
    return QSettings().value(QStringLiteral("ganeral/windows_style"), 1).toInt();
}

int CaptureAndRecord::previewWidth() const { return parseSizeText(m_previewList->currentText()).width(); }
int CaptureAndRecord::previewHeight() const { return parseSizeText(m_previewList->currentText()).height(); }
int CaptureAndRecord::captureWidth() const { return parseSizeText(m_captureList->currentText()).width(); }
int CaptureAndRecord::captureHeight() const { return parseSizeText(m_captureList->currentText()).height(); }

// The unique connection keeps a repeated connectPreview(true) from adding a second link, which
// would send each chosen size to the camera twice.
void CaptureAndRecord::connectPreview(bool connectIt)
{
    if (connectIt)
        connect(m_previewList, &QComboBox::currentTextChanged, this,
                &CaptureAndRecord::OnResolutionChanged, Qt::UniqueConnection);
    else
        disconnect(m_previewList, &QComboBox::currentTextChanged, this,
                   &CaptureAndRecord::OnResolutionChanged);
}

void CaptureAndRecord::connectCapture(bool connectIt)
{
    if (connectIt)
        connect(m_captureList, &QComboBox::currentTextChanged, this,
                &CaptureAndRecord::OnCaptureSizeChanged, Qt::UniqueConnection);
    else
        disconnect(m_captureList, &QComboBox::currentTextChanged, this,
                   &CaptureAndRecord::OnCaptureSizeChanged);
}

// The caller disconnects the list's slot first. Clearing and refilling change the current text,
// and the empty text in between would otherwise reach the camera as 0 x 0. If current is not among
// the sizes, the first one stays selected, as a combo box selects the first item added to it when
// empty.
void CaptureAndRecord::fillList(QComboBox *combo, const QList<QSize> &sizes, const QSize &current)
{
    combo->clear();
    for (const QSize &size : sizes)
        combo->addItem(sizeText(size));
    const int index = sizes.indexOf(current);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

void CaptureAndRecord::UpdateResolutionLists(bool enable)
{
    if (!enable)
        return;
    setEnabled(true);
    const std::shared_ptr<CameraManager> camera = CameraManager::instance();

    connectPreview(false);
    fillList(m_previewList, camera->PreviewList(), camera->GetCurrentPreviewIndex());
    connectPreview(true);

    connectCapture(false);
    const QList<QSize> stills = camera->CaptureList();
    // Decided anew on each call, so a list disabled for one camera becomes usable again with the
    // next. A camera that offers no still sizes leaves it disabled.
    m_captureList->setEnabled(!stills.isEmpty() &&
                              !camera->GetDeviceName().contains(QLatin1String("Avocet")));
    fillList(m_captureList, stills, camera->GetCurrentCaptureIndex());
    connectCapture(true);
}

// Selects the first item that parses to size and reports the change. The blocker silences the
// combo box alone, so cameraParameterChange, which this page sends, still goes out. Without a
// matching item the selection stays and no signal is sent.
void CaptureAndRecord::selectItem(QComboBox *combo, const QSize &size)
{
    for (int i = 0; i < combo->count(); ++i) {
        if (parseSizeText(combo->itemText(i)) == size) {
            // The size is set already; selecting it must not set it again.
            const QSignalBlocker blocker(combo);
            combo->setCurrentIndex(i);
            emit cameraParameterChange();
            return;
        }
    }
}

// The new preview size is tried as still size first. Picking 1280X720 therefore also moves the
// still size to 1280 x 720 if the camera accepts it; otherwise the remembered still size stays and
// only the preview may change. cameraParameterChange can go out twice for one pick.
void CaptureAndRecord::OnResolutionChanged(QString text)
{
    OnCaptureSizeChanged(text);
    const QSize size = parseSizeText(text);
    const std::shared_ptr<CameraManager> camera = CameraManager::instance();
    camera->SetCurrentPreviewSize(size);
    // The host's forwarder answers nothing; the camera's current size tells
    // whether it took the new one.
    if (camera->IsNull() || camera->GetCurrentPreviewIndex() != size)
        return;
    m_previewSize = size;
    selectItem(m_previewList, m_previewSize);
}

void CaptureAndRecord::OnCaptureSizeChanged(QString text)
{
    const QSize size = parseSizeText(text);
    const std::shared_ptr<CameraManager> camera = CameraManager::instance();
    camera->SetCurrentCaptureSize(size);
    if (camera->IsNull() || camera->GetCurrentCaptureIndex() != size)
        return;
    m_captureSize = size;
    selectItem(m_captureList, m_captureSize);
}

// The slots are called directly because selecting index 0 sends no signal when it is selected
// already. The preview must come first: OnResolutionChanged() also tries its size as still size,
// and the capture step afterwards puts the first still size in its place.
void CaptureAndRecord::ResetResolutions()
{
    m_previewList->setCurrentIndex(0);
    OnResolutionChanged(m_previewList->currentText());
    m_captureList->setCurrentIndex(0);
    OnCaptureSizeChanged(m_captureList->currentText());
    emit cameraParameterChange();
}

void CaptureAndRecord::on_tb_capture_clicked()
{
    CustomToolbar::instance()->onCapture();
}

bool CaptureAndRecord::isRecordChecked() const { return m_record->isChecked(); }

// Changes the button's state alone. setChecked() does not emit clicked, so no recording starts or
// stops here, and the corrections inside on_tb_record_clicked() do not call that slot again.
void CaptureAndRecord::setRecordChecked(bool checked) { m_record->setChecked(checked); }

// Returns true when a recording was started or stopped. A cancelled dialog, a missing host or a
// refused start returns false before the timer exists, so isRecording() stays false and the tool
// bar's Record entry is not touched.
bool CaptureAndRecord::on_tb_record_clicked(bool checked)
{
    if (checked) {
        const QString folder = SettingsManager::instance()->dialogFolder();
        const QString file = ORVIK::UI::DialogSeam::getSaveFileName(
            this, tr("Save Video"), folder, QStringLiteral("MP4 File(*.mp4)"));
        // A recording that does not start is not shown as running.
        if (file.isEmpty() || !m_host || !m_host->startRecord || !m_host->startRecord(file)) {
            m_record->setChecked(false);
            return false;
        }
        m_recordTimer = new QTimer(this);
        connect(m_recordTimer, &QTimer::timeout, this, &CaptureAndRecord::timerUpDate);
        m_recordTimer->start(1000);
        m_lcd->show();
        // The preview size cannot be picked from the list while recording; the stop branch makes
        // the list usable again.
        m_previewList->setEnabled(false);
    } else {
        m_previewList->setEnabled(true);
        m_record->setChecked(false);
        // Without a timer this page has no recording of its own to end, so the host is not told to
        // stop.
        if (!m_recordTimer)
            return false;
        m_recordTimer->stop();
        delete m_recordTimer;
        // isRecording() and showOtherRecording() test this pointer, so it must not outlive the
        // timer. By the time the host's stopRecord runs, the page already counts as not recording.
        m_recordTimer = nullptr;
        m_blinkPhase = 0;
        m_recordSeconds = 0;
        m_record->setIcon(QIcon());
        m_lcd->hide();
        if (m_host && m_host->stopRecord)
            m_host->stopRecord();
        const int style = windowsStyle();
        qDebug() << "CaptureAndRecord stop record, windows style" << style;
        // Replaces the blink picture that the last tick left on the button.
        applyButtonLooks(style);
    }
    CustomToolbar::instance()->setChecked(kRecordCommand, checked);
    return true;
}

// The page's own recording has priority: while it runs, the text is dropped so that two times do
// not alternate in the display.
void CaptureAndRecord::showOtherRecording(const QString &text)
{
    if (m_recordTimer)
        return;
    m_lcd->display(text);
    m_lcd->setVisible(!text.isEmpty());
}

// The current phase is shown before it is flipped, so the first tick uses phase 0. Seconds are
// counted by ticks, not read from a clock: 3725 ticks show 01:02:05, from 3725 / 3600 = 1, 62 % 60
// = 2 and 3725 % 60 = 5.
void CaptureAndRecord::timerUpDate()
{
    ExToolButton::applyLook(m_record, recordBlinkStyleSheet(windowsStyle(), m_blinkPhase),
                            m_record->toolTip());
    m_blinkPhase = 1 - m_blinkPhase;
    ++m_recordSeconds;
    m_lcd->display(QString::asprintf("%02d:%02d:%02d", m_recordSeconds / 3600,
                                     (m_recordSeconds / 60) % 60, m_recordSeconds % 60));
}

// Reloads the button pictures when the window style changes; a stored style other than 0 or 1
// leaves them as they are. During a recording this shows the normal record picture until the next
// tick sets the blink picture again.
void CaptureAndRecord::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::StyleChange && m_initialised) {
        const int style = windowsStyle();
        if (style == 0 || style == 1)
            applyButtonLooks(style);
    }
    QWidget::changeEvent(event);
}
