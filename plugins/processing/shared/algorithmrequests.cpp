/*
 * Fills OrvikSignal records that describe one library call each; nothing here runs the library.
 * Live builders take the layout of one frame through frameRecord, then attach buffers with
 * addInput and addOutput, which keep pointers, byte lengths and counts in step. File builders
 * start from filesRecord, which names the images by path and attaches an RGB output buffer. The
 * builders allocate no pixel memory, so the caller keeps the frames and buffers alive until the
 * library is done with the record.
 */
#include "algorithmrequests.h"

#include "kxdata.h"

#include <QFile>

namespace ORVIK {
namespace PLUGIN {

using GENERAL::KxData;

// On false, channels and bits are left untouched, so a caller must set them first or check the
// result.
bool libraryLayout(const KxData &frame, int *channels, int *bits)
{
    switch (frame.m_type) {
    case GENERAL::IMAGE_GRAY8: *channels = 1; *bits = 8; return true;
    case GENERAL::IMAGE_GRAY16: *channels = 1; *bits = 16; return true;
    case GENERAL::IMAGE_RGB24: *channels = 3; *bits = 8; return true;
    default: return false;
    }
}

namespace {

// h, w, channels and bits of frame, both counts and one byte length per
// buffer. A frame the library cannot read gets channels 0 (the library refuses).
OrvikSignal frameRecord(KxData &frame)
{
    OrvikSignal r;
    // These defaults survive when libraryLayout fails, which is how an unreadable frame ends up
    // with 0 channels.
    int channels = 0, bits = 8;
    libraryLayout(frame, &channels, &bits);
    r.height = frame.m_height;
    r.width = frame.m_width;
    r.inChannels = channels;
    r.outChannels = channels;
    r.bitsPerSample = bits;
    return r;
}

void addInput(OrvikSignal &r, KxData &frame)
{
    r.inputs.push_back(frame.GetData());
    r.inputBytes.push_back(frame.m_len);
    r.inCount = int32_t(r.inputs.size());
}

void addOutput(OrvikSignal &r, KxData &frame)
{
    r.outputs.push_back(frame.GetData());
    r.outputBytes.push_back(frame.m_len);
    r.outCount = int32_t(r.outputs.size());
}

// Input goes in as paths, so inputs and inputBytes stay unfilled and inCount counts the paths
// instead.
OrvikSignal filesRecord(const QStringList &paths, unsigned char *out, int width, int height)
{
    OrvikSignal r;
    for (const QString &path : paths)
        r.filePaths.push_back(QFile::encodeName(path).toStdString());
    r.inCount = int32_t(paths.size());
    r.outputs = {out};
    // Widening before multiplying keeps large sizes exact: 40000 x 30000 x 3 is 3,600,000,000, too
    // much for a 32-bit int.
    r.outputBytes = {uint64_t(width) * uint64_t(height) * 3u};
    r.outCount = 1;
    r.inChannels = 3;
    r.outChannels = 3;
    r.height = height;
    r.width = width;
    return r;
}

} // namespace

// The layout is read from frame alone, so kept must already match it. No output buffer is
// attached, hence outChannels goes back to 0.
OrvikSignal similarityRequest(KxData &frame, KxData &kept)
{
    OrvikSignal r = frameRecord(frame);
    addInput(r, frame);
    addInput(r, kept);
    r.outChannels = 0;
    r.flag = 1;
    r.intParams = {1, 0};
    return r;
}

// The result buffer is both first input and output, so the fused picture replaces the previous
// one. The layout comes from candidate, and result must share it.
OrvikSignal liveFusionRequest(KxData &result, KxData &candidate, bool shift, int second)
{
    OrvikSignal r = frameRecord(candidate);
    addInput(r, result);
    addInput(r, candidate);
    addOutput(r, result);
    r.flag = 0;
    r.intParams = {shift ? 1 : 0, second, 0};
    return r;
}

// Unlike liveFusionRequest, result is passed only as output and is not listed among the inputs.
OrvikSignal liveFluorescenceRequest(KxData &result, KxData &candidate, bool firstStep)
{
    OrvikSignal r = frameRecord(candidate);
    addInput(r, candidate);
    addOutput(r, result);
    r.intParams = {10, firstStep ? 1 : 0, 0, 0};
    return r;
}

OrvikSignal sharpenFrameRequest(KxData &frame, int amount)
{
    OrvikSignal r = frameRecord(frame);
    addInput(r, frame);
    addOutput(r, frame);
    r.intParams = {11, amount};
    return r;
}

OrvikSignal sharpenBufferRequest(unsigned char *rgb, int width, int height, int amount)
{
    OrvikSignal r;
    r.inputs = {rgb};
    r.outputs = {rgb};
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 3u;
    r.inputBytes = {bytes};
    r.outputBytes = {bytes};
    r.inCount = r.outCount = 1;
    r.inChannels = r.outChannels = 3;
    r.height = height;
    r.width = width;
    r.intParams = {11, amount};
    return r;
}

OrvikSignal filesFusionRequest(const QStringList &paths, unsigned char *out, int width, int height,
                               bool shift, int method)
{
    OrvikSignal r = filesRecord(paths, out, width, height);
    // method is scaled by 4, so method 2 sends 8. The last value is 1 here and 0 in the live
    // request.
    r.intParams = {shift ? 1 : 0, method * 4, 1};
    return r;
}

OrvikSignal filesFluorescenceRequest(const QStringList &paths, unsigned char *out, int width,
                                     int height)
{
    OrvikSignal r = filesRecord(paths, out, width, height);
    r.intParams = {10, 1, 0, 1};
    return r;
}

} // namespace PLUGIN
} // namespace ORVIK
