#pragma once

#include <QObject>
#include <QVector>
#include <QVideoFrame>

// Luminance histogram of a video frame, on the worker thread of a
// HistogramWidget. Bin of a sample value v (0..255): (v * levels) >> 8.
// Planar YUV 4:2:0 and NV12 count the luma plane; every other format with an
// image format is converted to RGB32 and counts gray = (11 R + 16 G + 5 B) >> 5.
// The result is scaled so the tallest bin is 1.0; frames that do not map, or
// whose format has no image format, give all zeros.
class FrameProcessor : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    static QVector<qreal> histogram(QVideoFrame frame, int levels);

public slots:
    void processFrame(QVideoFrame frame, int levels);

signals:
    void histogramReady(QVector<qreal> histogram);
};
