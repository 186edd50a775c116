/*
 * Measures how loud each channel of an audio buffer gets and scales the result by the full-scale
 * value of its sample format. The buffer's format is checked first, then the full scale is looked
 * up, then one template instance per sample type scans the interleaved frames for the largest
 * magnitude of each channel. Scaling comes last, so the scan itself compares raw sample values. No
 * state is kept between calls.
 */
#include "audiolevels.h"

#include <QAudioBuffer>
#include <QAudioFormat>
#include <QtEndian>

#include <cmath>
#include <cstring>

qreal pcmPeakValue(const QAudioFormat &format)
{
    if (!format.isValid())
        return 0;
    switch (format.sampleType()) {
    case QAudioFormat::SignedInt:
        switch (format.sampleSize()) {
        case 8:
            return 127;
        case 16:
            return 32767;
        case 32:
            return 2147483647.0;
        default:
            return 0;
        }
    case QAudioFormat::UnSignedInt:
        switch (format.sampleSize()) {
        case 8:
            return 255;
        case 16:
            return 65535;
        case 32:
            return 4294967295.0;
        default:
            return 0;
        }
    case QAudioFormat::Float:
        return format.sampleSize() == 32 ? 1.00003 : 0;
    case QAudioFormat::Unknown:
        break;
    }
    return 0;
}

namespace {

// Absolute value of one sample as a double.
template <typename T>
double sampleAt(const uchar *p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    // Widening to double before taking the absolute value keeps the signed minimum exact: -32768
    // becomes 32768, which a qint16 cannot hold.
    return std::fabs(double(value));
}

template <typename T>
void channelMaxima(const uchar *data, qint64 frames, int channels, QVector<qreal> &values)
{
    for (qint64 f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const double v = sampleAt<T>(data + (f * channels + c) * qint64(sizeof(T)));
            // A NaN float sample fails this comparison and so leaves the maximum as it was.
            if (v > values[c])
                values[c] = v;
        }
    }
}

} // namespace

QVector<qreal> bufferPeakLevels(const QAudioBuffer &buffer)
{
    const QAudioFormat format = buffer.format();
    if (!buffer.isValid() || !format.isValid() ||
        format.byteOrder() != QAudioFormat::LittleEndian ||
        format.codec() != QLatin1String("audio/pcm"))
        return {};
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "samples are read in host order");

    const int channels = format.channelCount();
    QVector<qreal> values(channels, 0.0);
    const qreal peak = pcmPeakValue(format);
    // Must come before the division below: a nonzero peak proves a sample size of 8, 16 or 32
    // bits, so bytesPerSample cannot be 0.
    if (qFuzzyCompare(peak, qreal(0)) || channels <= 0)
        return values;

    const int bytesPerSample = format.sampleSize() / 8;
    // Rounds down to complete frames: 4098 bytes of 16-bit stereo at 4 bytes per frame give 1024
    // frames, and the last 2 bytes are not read.
    const qint64 wholeFrames = buffer.byteCount() / (qint64(bytesPerSample) * channels);
    const qint64 frames = qMin<qint64>(buffer.frameCount(), wholeFrames);
    const uchar *data = static_cast<const uchar *>(buffer.constData());
    if (!data || frames <= 0)
        return values;

    const bool isSigned = format.sampleType() == QAudioFormat::SignedInt;
    if (format.sampleType() == QAudioFormat::Float) {
        channelMaxima<float>(data, frames, channels, values);
    } else {
        switch (format.sampleSize()) {
        case 8:
            isSigned ? channelMaxima<qint8>(data, frames, channels, values)
                     : channelMaxima<quint8>(data, frames, channels, values);
            break;
        case 16:
            isSigned ? channelMaxima<qint16>(data, frames, channels, values)
                     : channelMaxima<quint16>(data, frames, channels, values);
            break;
        case 32:
            isSigned ? channelMaxima<qint32>(data, frames, channels, values)
                     : channelMaxima<quint32>(data, frames, channels, values);
            break;
        default:
            return values;
        }
    }

    for (qreal &value : values) {
        // Unsigned samples are measured from the middle of their range: an 8-bit maximum of 255
        // gives |255 - 127.5| / 127.5 = 1.0.
        if (format.sampleType() == QAudioFormat::UnSignedInt)
            value = std::fabs(value - peak / 2) / (peak / 2);
        else
            value /= peak;
    }
    return values;
}
