/*
 * Fills the records that stitching passes to the algorithm library, with channel counts,
 * parameters and either frame buffers or file paths.
 */
#include "stitchrequests.h"

#include "kxdata.h"

#include <QFile>

namespace ORVIK {
namespace PLUGIN {

using GENERAL::KxData;

namespace {

OrvikSignal rgbRecord(const KxData &sizeOf)
{
    OrvikSignal r;
    r.height = sizeOf.m_height;
    r.width = sizeOf.m_width;
    r.inChannels = 3;
    r.flag = 1;
    return r;
}

// Stores the frame's pointer, not its pixels, so the frame must outlive the record's use. inCount
// follows the list: two calls give 2.
void addInput(OrvikSignal &r, KxData &frame)
{
    r.inputs.push_back(frame.GetData());
    r.inputBytes.push_back(frame.m_len);
    r.inCount = int32_t(r.inputs.size());
}

} // namespace

OrvikSignal offsetRequest(KxData &reference, KxData &current)
{
    OrvikSignal r = rgbRecord(reference);
    addInput(r, reference);
    addInput(r, current);
    r.intParams = {1, 0, 0, 1};
    return r;
}

OrvikSignal sharpnessRequest(KxData &frame)
{
    OrvikSignal r = rgbRecord(frame);
    addInput(r, frame);
    r.intParams = {1, 1};
    return r;
}

OrvikSignal stitchFilesRequest(const QStringList &paths)
{
    OrvikSignal r;
    for (const QString &path : paths)
        r.filePaths.push_back(QFile::encodeName(path).toStdString());
    r.inCount = int32_t(paths.size());
    // One empty slot; StitchImages later reads the picture from outputs[0].
    r.outputs = {nullptr};
    r.outChannels = 3;
    r.outCount = 1;
    r.intParams = {1, 1};
    return r;
}

} // namespace PLUGIN
} // namespace ORVIK
