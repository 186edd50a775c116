/*
 * Connects the host to both kinds of stitching: it owns the page for image files and the thread
 * for live frames. InputData copies a frame into a single slot while the thread waits for one, and
 * the thread takes it out under the same mutex. Start, stop and cancel reach the thread as flags
 * followed by a wake-up. The destructor asks the thread to end and waits for it before it frees
 * the slot and the page.
 */
#include "tilemerge.h"

#include "autostitchthread.h"
#include "kxdata.h"
#include "pluginthreads.h"
#include "staticimagestitchdlg.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QMutexLocker>
#include <QSettings>
#include <QTimer>

#include <cstring>

namespace ORVIK {
namespace PLUGIN {

using GENERAL::KxData;

namespace {

// Longest wait for the stitching thread at unload; its blocking reports are
// served meanwhile.
constexpr int kJoinTimeoutMs = 10000;

// An unknown style gives an empty path, on which SetWindowStyle leaves the sheet as it is.
QString styleSheetPath(int style)
{
    if (style == 0)
        return QStringLiteral(":/resource/qss/imagestitch_flatwhite_a.css");
    if (style == 1)
        return QStringLiteral(":/resource/qss/imagestitch_psblack_a.css");
    return QString();
}

} // namespace

Tilemerge::Tilemerge()
{
    m_static = new StaticImageStitchDlg;
    const int style = QSettings().value(QStringLiteral("ganeral/windows_style"), 1).toInt();
    SetWindowStyle(style);
    connect(m_static, &StaticImageStitchDlg::AutoSaveEvent, this, &Tilemerge::onAutoSaveEvent);
    m_thread = new AutoStitchThread(this);
    // Started before its signal is connected below; it idles until m_running is set, so no timer
    // request can be lost.
    m_thread->start(QThread::InheritPriority);
    m_firstCaptureTimer = new QTimer(this);
    m_firstCaptureTimer->setSingleShot(true);
    connect(m_firstCaptureTimer, &QTimer::timeout, this, &Tilemerge::onFirstCaptureTimeOut);
    connect(m_thread, &AutoStitchThread::EnableFirstCaptureTimer, this,
            &Tilemerge::onEnableFirstCaptureTimer);
}

Tilemerge::~Tilemerge()
{
    m_exiting = true;
    m_thread->m_running = false;
    m_thread->RequestExit();
    // A QThread must not be destroyed while it runs, so after a timeout the object is left
    // undeleted.
    if (joinServingQueued(m_thread, kJoinTimeoutMs))
        delete m_thread;
    else
        qWarning() << "Image Stitch: the stitching thread did not end";
    m_thread = nullptr;
    {
        QMutexLocker lock(&m_frameMutex);
        delete m_frameSlot;
        m_frameSlot = nullptr;
    }
    // Unloaded at process exit, after the application is gone, the window
    // cannot be destroyed any more: it goes with the process.
    if (QCoreApplication::instance())
        delete m_static;
    m_static = nullptr;
}

QString Tilemerge::GetName()
{
    return tr("Image Stitch");
}

// Offers one live frame to the thread; a frame that comes while the thread is not waiting is
// dropped, not queued.
void Tilemerge::InputData(int, KxData *frame)
{
    if (!frame || !m_thread || !m_thread->m_running || m_exiting)
        return;
    if (!m_thread->m_waiting)
        return;
    if (frame->m_type == GENERAL::IMAGE_JPEG || !frame->m_data || frame->m_width <= 0
        || frame->m_height <= 0)
        return;
    // Converted before the lock is taken, so the thread is not held up meanwhile.
    KxData *converted = frame->m_type == GENERAL::IMAGE_RGB24 ? nullptr : rgb24Copy(*frame);
    if (frame->m_type != GENERAL::IMAGE_RGB24 && !converted)
        return;
    const KxData &source = converted ? *converted : *frame;
    {
        QMutexLocker lock(&m_frameMutex);
        // Tested again under the lock, because the wait may have ended during the conversion.
        if (!m_thread->m_waiting) {
            delete converted;
            return;
        }
        if (m_frameSlot && m_frameSlot->m_width == source.m_width
            && m_frameSlot->m_height == source.m_height && m_frameSlot->m_type == source.m_type
            && m_frameSlot->m_len == source.m_len) {
            std::memcpy(m_frameSlot->GetData(), source.m_data, source.m_len);
        } else {
            delete m_frameSlot;
            m_frameSlot = nullptr;
            if (converted) {
                m_frameSlot = converted;
                // The slot owns the copy now; null turns the final delete into a no-op.
                converted = nullptr;
            } else {
                m_frameSlot = new KxData(source);
            }
        }
        m_frameFilled = true;
        // Cleared here, so one wait accepts one frame even before the thread has woken.
        m_thread->m_waiting = false;
        m_frameCondition.wakeOne();
    }
    delete converted;
}

QVector<INTERFACES::PluginMenuEntry> Tilemerge::GetMenuEntries()
{
    auto entry = [this](const QString &name, QWidget *widget, int kind) {
        INTERFACES::PluginMenuEntry e;
        e.name = name;
        e.father_name = tr("Image Stitch");
        e.widget = widget;
        e.kind = kind;
        e.level = 0;
        return e;
    };
    return {entry(tr("Static Stitch"), m_static, 3), entry(tr("Auto Stitch"), nullptr, 2),
            entry(tr("Manual Stitch"), nullptr, 2)};
}

void Tilemerge::SetWindowStyle(int style)
{
    const QString path = styleSheetPath(style);
    if (path.isEmpty())
        return;
    QFile file(path);
    // A file that cannot be opened gives an empty sheet, which removes the current one.
    const QString sheet = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    if (m_static)
        m_static->setStyleSheet(sheet);
}

void Tilemerge::onAutoSaveEvent(QImage *img)
{
    emit AutoSaveEvent(img);
}

void Tilemerge::onEnableStitchThread(int enable)
{
    qDebug() << "onEnableStitchThread" << enable;
    switch (enable) {
    case 0:
        // m_running stays set: the thread clears it when it handles the stop.
        m_stopRequest = true;
        m_cancelRequest = false;
        break;
    case 1: {
        m_cancelRequest = false;
        cleanData();
        QSettings settings;
        m_thread->m_simThreshold = settings.value(QStringLiteral("ganeral/Stitch_sim_threshold"), 80).toInt();
        m_thread->m_sharpThreshold =
            double(settings.value(QStringLiteral("ganeral/Stitch_sharpness_threshold"), 60).toInt());
        // Comes last, so the thread finds the thresholds and the reset request in place when it
        // starts.
        m_thread->m_running = true;
        break;
    }
    case 2:
        // Set before m_running drops, so the idle round that follows finds the cancel to report.
        m_cancelRequest = true;
        m_thread->m_running = false;
        break;
    default:
        break;
    }
    QMutexLocker lock(&m_frameMutex);
    m_frameCondition.wakeAll();
}

void Tilemerge::cleanData()
{
    // The thread owns its frames: it runs the reset before its next frame.
    m_thread->m_resetRequest = true;
}

void Tilemerge::onFirstCaptureTimeOut()
{
    m_thread->m_firstCaptureDue = true;
}

// Runs in the thread of this object, where the timer lives; a QTimer cannot be started from
// another thread.
void Tilemerge::onEnableFirstCaptureTimer(int time)
{
    m_firstCaptureTimer->start(time);
}

void Tilemerge::onAddStitchImage()
{
    // Ignored in automatic mode; in manual mode the flag stays set until the thread clears it.
    if (m_thread->m_manual)
        m_thread->m_addRequest = true;
}

void Tilemerge::onSetStitchMode(bool bmanual)
{
    qDebug() << "onSetStitchMode" << bmanual;
    m_thread->m_manual = bmanual;
}

void Tilemerge::onTestError()
{
    qDebug() << "onTestError";
}

} // namespace PLUGIN
} // namespace ORVIK
