/*
 * Feeds live frames to the two fusion workers and turns the host's start, finish and cancel
 * commands into flags that they poll. InputData keeps one copy of the newest frame under
 * m_frameMutex, converted where needed; a frame not yet taken is overwritten by the next. The
 * workers live as long as the plug-in and idle between runs, so starting a run means setting its
 * parameters first and m_enabled last. The window that fuses image files is created here too, and
 * its picture signal is passed on to the host.
 */
#include "realtimefuseplugin.h"

#include "fusethreads.h"
#include "kxdata.h"
#include "staticfusewidget.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFile>
#include <QSettings>
#include <QThread>

#include <cstring>

namespace ORVIK {
namespace PLUGIN {

using GENERAL::KxData;

namespace {

// Longest wait for a worker at unload; a worker inside a blocking emit is
// served meanwhile.
constexpr int kJoinTimeoutMs = 10000;

void joinThread(QThread *thread)
{
    const bool gui = QCoreApplication::instance()
                     && QThread::currentThread() == QCoreApplication::instance()->thread();
    QDeadlineTimer deadline(kJoinTimeoutMs);
    while (!thread->wait(10)) {
        // Queued calls run between the 10 ms waits; a worker blocked on a slot of the GUI thread
        // could otherwise not end before the deadline.
        if (gui)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        if (deadline.hasExpired()) {
            qWarning() << "depth of field: a worker did not end";
            return;
        }
    }
}

// An RGB24 copy of an RGB48 frame (high bytes).
KxData *rgb24FromRgb48(const KxData &frame)
{
    auto *out = new KxData(frame.m_width, frame.m_height, GENERAL::IMAGE_RGB24);
    const size_t samples = size_t(frame.m_width) * size_t(frame.m_height) * 3u;
    unsigned char *dst = out->GetData();
    // Samples are little-endian 16-bit values: 0xABCD lies as CD AB, and the byte at 2 * i + 1,
    // AB, is kept. The second test stops at the end of a buffer shorter than its size suggests.
    for (size_t i = 0; i < samples && 2 * i + 1 < frame.m_len; ++i)
        dst[i] = frame.m_data[2 * i + 1];
    return out;
}

} // namespace

RealTimeFusePlugin::RealTimeFusePlugin()
{
    m_realtime = new AutoRealtimeThread(this);
    m_merge = new MergeThread(this);
    // Linked both ways before either thread starts, as their loops use these pointers without a
    // null test.
    m_realtime->SetMergeThread(m_merge);
    m_merge->SetRealtimeThread(m_realtime);
    m_merge->start();
    m_realtime->start();
    m_static = new StaticFuseWidget;
    connect(m_static, &StaticFuseWidget::AutoSaveEvent, this, &RealTimeFusePlugin::onAutoSaveEvent);
}

RealTimeFusePlugin::~RealTimeFusePlugin()
{
    // Set before the workers are asked to end, so emitMerge reports nothing more and InputData
    // refuses new frames.
    m_exiting = true;
    m_realtime->m_enabled = false;
    m_realtime->RequestExit();
    m_merge->RequestExit();
    joinThread(m_realtime);
    joinThread(m_merge);
    // Each worker uses the other's members, so both are freed together or not at all; destroying a
    // QThread that still runs would abort the process.
    if (m_realtime->isFinished() && m_merge->isFinished()) {
        delete m_realtime;
        delete m_merge;
    }
    {
        QMutexLocker lock(&m_frameMutex);
        delete m_frameCopy;
        m_frameCopy = nullptr;
    }
    // Unloaded at process exit, after the application is gone, the window
    // cannot be destroyed any more: it goes with the process.
    if (QCoreApplication::instance())
        delete m_static;
}

QString RealTimeFusePlugin::GetName()
{
    return tr("Extended Depth of Focus");
}

void RealTimeFusePlugin::InputData(int, KxData *frame)
{
    if (!frame || !m_realtime->m_enabled || m_exiting)
        return;
    if (frame->m_type == GENERAL::IMAGE_JPEG || !frame->m_data || frame->m_width <= 0
        || frame->m_height <= 0)
        return;
    qDebug() << "Process";
    // Frames the library cannot read are kept as RGB24.
    KxData *converted = nullptr;
    if (frame->m_type == GENERAL::IMAGE_RGBA32)
        converted = frame->ToRGB24();
    else if (frame->m_type == GENERAL::IMAGE_RGB48)
        converted = rgb24FromRgb48(*frame);
    else if (frame->m_type != GENERAL::IMAGE_RGB24 && frame->m_type != GENERAL::IMAGE_GRAY8
             && frame->m_type != GENERAL::IMAGE_GRAY16)
        return;
    const KxData &source = converted ? *converted : *frame;
    {
        QMutexLocker lock(&m_frameMutex);
        if (m_frameCopy && sameFrameLayout(*m_frameCopy, source)) {
            std::memcpy(m_frameCopy->GetData(), source.m_data, source.m_len);
        } else if (converted) {
            delete m_frameCopy;
            // The converted frame itself becomes the stored one; its pointer is nulled so that the
            // delete at the end does not free it.
            m_frameCopy = converted;
            converted = nullptr;
        } else {
            delete m_frameCopy;
            m_frameCopy = nullptr;
            m_frameCopy = new KxData(source);
        }
    }
    delete converted;
}

QVector<INTERFACES::PluginMenuEntry> RealTimeFusePlugin::GetMenuEntries()
{
    const auto entry = [this](const QString &name, QWidget *widget, int kind) {
        INTERFACES::PluginMenuEntry e;
        e.name = name;
        e.father_name = tr("Extended Depth of Focus");
        e.widget = widget;
        e.kind = kind;
        e.level = 0;
        return e;
    };
    return {entry(tr("Static Extended Depth of Focus"), m_static, 3),
            entry(tr("Realtime Extended Depth of Focus"), nullptr, 2)};
}

void RealTimeFusePlugin::SetWindowStyle(int style)
{
    QString path;
    if (style == 0)
        path = QStringLiteral(":/resource/qss/fuse_flatwhite_a.css");
    else if (style == 1)
        path = QStringLiteral(":/resource/qss/fuse_psblack_a.css");
    else
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    if (m_static)
        m_static->setStyleSheet(QString::fromUtf8(file.readAll()));
    file.close();
}

void RealTimeFusePlugin::onAutoSaveEvent(QImage *img)
{
    emit AutoSaveEvent(img);
}

void RealTimeFusePlugin::startRun(bool fluorescence)
{
    // Requests left from an earlier run are cleared before the real-time thread is enabled, or it
    // would end the new run on its first pass.
    m_stopRequest = false;
    m_cancelRequest = false;
    m_merge->m_fluorescence = fluorescence;
    m_realtime->m_enabled = true;
}

void RealTimeFusePlugin::onEnableMergeThread(int enable)
{
    switch (enable) {
    case 0:
        m_cancelRequest = false;
        // m_enabled stays set here: the real-time thread looks at the request only while enabled,
        // then disables itself and passes the finish on to the merge thread.
        m_stopRequest = true;
        break;
    case 1:
        // Normal mode: shift from the settings, the threshold of a normal run.
        m_merge->m_shift = QSettings().value(QStringLiteral("ganeral/EDF_enable_shift"), true).toBool();
        m_merge->m_threshold = 98;
        m_merge->m_secondParameter = 0;
        startRun(false);
        break;
    case 2: {
        // Disabled first, so the real-time thread starts no new pass while the merge thread
        // reports status 3 and drops the run's buffers.
        m_realtime->m_enabled = false;
        m_cancelRequest = true;
        QMutexLocker lock(&m_frameMutex);
        delete m_frameCopy;
        m_frameCopy = nullptr;
        break;
    }
    case 3:
        startRun(true);
        break;
    default:
        break;
    }
}

} // namespace PLUGIN
} // namespace ORVIK
