#pragma once

#include <QVector>

class QAudioBuffer;
class QAudioFormat;

// Full-scale sample value of a PCM format: 127, 32767, 2147483647 for signed
// 8, 16, 32 bits; 255, 65535, 4294967295 unsigned; 1.00003 for 32-bit float;
// 0 for every other combination.
qreal pcmPeakValue(const QAudioFormat &format);

// Peak of each channel over the buffer, 1.0 at full scale (a signed minimum
// reads slightly above 1). Empty unless the buffer is little-endian PCM;
// zeros for a format without a peak value. Reads at most frameCount x
// channelCount samples and never past the buffer's bytes.
QVector<qreal> bufferPeakLevels(const QAudioBuffer &buffer);
