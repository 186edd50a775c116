/*
 * Shows either a brightness histogram or a row of audio meters. Video frames are queued to a
 * processor on a worker thread, and its answer comes back through a signal to the GUI thread,
 * where it is stored and painted. A busy flag, set on sending and cleared on the answer, keeps
 * valid frames from piling up. Audio buffers are measured directly in the calling thread.
 */
#include "histogramwidget.h"

#include "audiolevels.h"
#include "qaudiolevel.h"

#include <QAudioBuffer>
#include <QBoxLayout>
#include <QLoggingCategory>
#include <QPainter>

namespace {
Q_LOGGING_CATEGORY(lcHistogram, "tessaview.mediaplayer")
}

HistogramWidget::HistogramWidget(QWidget *parent)
    : QWidget(parent)
{
    m_processor.moveToThread(&m_processorThread);
    // Queued calls copy their arguments by registered type name, so these must be registered
    // before the first frame or buffer is queued.
    qRegisterMetaType<QVector<qreal>>("QVector<qreal>");
    qRegisterMetaType<QVideoFrame>("QVideoFrame");
    qRegisterMetaType<QAudioBuffer>("QAudioBuffer");
    connect(&m_processor, &FrameProcessor::histogramReady, this,
            &HistogramWidget::setHistogram);
    m_processorThread.start(QThread::LowestPriority);
    setLayout(new QHBoxLayout);
}

HistogramWidget::~HistogramWidget()
{
    // Ends the event loop once the slot in progress returns; the wait must follow, because
    // destroying a running QThread aborts the program.
    m_processorThread.quit();
    if (!m_processorThread.wait(kStopWaitMs)) {
        qCWarning(lcHistogram) << "histogram thread still busy after" << kStopWaitMs
                               << "ms; waiting for it to finish";
        m_processorThread.wait();
    }
}

QVector<qreal> HistogramWidget::meterLevels() const
{
    QVector<qreal> levels;
    for (const QAudioLevel *meter : m_audioLevels)
        levels.append(meter->level());
    return levels;
}

void HistogramWidget::processFrame(QVideoFrame frame)
{
    if (m_isBusy && frame.isValid())
        return;
    m_isBusy = true;
    QMetaObject::invokeMethod(&m_processor, "processFrame", Qt::QueuedConnection,
                              Q_ARG(QVideoFrame, frame), Q_ARG(int, m_levels));
}

void HistogramWidget::setHistogram(QVector<qreal> histogram)
{
    m_isBusy = false;
    m_histogram = histogram;
    update();
    emit histogramChanged();
}

void HistogramWidget::processBuffer(QAudioBuffer buffer)
{
    const int channels = buffer.format().channelCount();
    if (m_audioLevels.size() != channels) {
        // Deleting a meter also takes it out of the layout. An invalid buffer has no positive
        // channel count, so the loop below then adds nothing.
        qDeleteAll(m_audioLevels);
        m_audioLevels.clear();
        for (int i = 0; i < channels; ++i) {
            auto *meter = new QAudioLevel(this);
            m_audioLevels.append(meter);
            layout()->addWidget(meter);
        }
    }

    const QVector<qreal> levels = bufferPeakLevels(buffer);
    // A buffer that is not little-endian PCM gives no levels, and the meters keep their last
    // reading.
    for (int i = 0; i < levels.size() && i < m_audioLevels.size(); ++i)
        m_audioLevels[i]->setLevel(levels[i]);
}

void HistogramWidget::paintEvent(QPaintEvent *)
{
    if (!m_audioLevels.isEmpty())
        return;

    QPainter painter(this);
    if (m_histogram.isEmpty()) {
        painter.fillRect(0, 0, width(), height(), QColor::fromRgb(0, 0, 0));
        return;
    }

    const qreal barWidth = width() / qreal(m_histogram.size());
    for (int i = 0; i < m_histogram.size(); ++i) {
        // Both edges are rounded from the exact position, so neighbours meet without gaps: at 200
        // pixels and 128 bins, bar 1 covers 1 to 3 and bar 2 starts at 3.
        const int left = int(barWidth * i);
        const int right = int(barWidth * (i + 1));
        const int top = int(height() - m_histogram[i] * height());
        painter.fillRect(left, 0, right - left, top, Qt::black);
        painter.fillRect(left, top, right - left, height() - top, Qt::red);
    }
}
