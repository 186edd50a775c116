#pragma once

#include "frameprocessor.h"

#include <QAudioBuffer>
#include <QThread>
#include <QVector>
#include <QVideoFrame>
#include <QWidget>

class QAudioLevel;

// A live luminance histogram of video frames (red bars on black), or one
// level meter per audio channel; a widget with meters paints no histogram.
//
// Frames are counted by a FrameProcessor on this widget's own thread (lowest
// priority); while one frame is in work further valid frames are dropped. An
// invalid frame is never dropped (it resets the histogram to zeros). GUI
// thread, except the processor.
class HistogramWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kLevels = 128;
    static constexpr unsigned long kStopWaitMs = 10000;

    explicit HistogramWidget(QWidget *parent = nullptr);
    // Ends the worker thread; waits on past kStopWaitMs (its work is one
    // frame), so a running thread is never destroyed.
    ~HistogramWidget() override;

    QVector<qreal> histogram() const { return m_histogram; }
    bool isBusy() const { return m_isBusy; }
    int meterCount() const { return m_audioLevels.size(); }
    QVector<qreal> meterLevels() const;

public slots:
    void processFrame(QVideoFrame frame);
    void setHistogram(QVector<qreal> histogram);
    // Rebuilds the meters when the channel count changes (an empty buffer
    // removes them), then shows the buffer's peaks.
    void processBuffer(QAudioBuffer buffer);

signals:
    // After each histogram stored by setHistogram.
    void histogramChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVector<qreal> m_histogram;
    int m_levels = kLevels;
    FrameProcessor m_processor;
    QThread m_processorThread;
    bool m_isBusy = false;
    QVector<QAudioLevel *> m_audioLevels;
};
