/*
 * Receives preview samples on the graph's streaming thread and turns them into live RGB frames.
 * setFormat publishes the connected format as one atomic word; SampleCB reads that word once,
 * checks the sample's length against it, converts the pixels into the reused frame and delivers it
 * to the live callback.
 */
#include "dshowcallback.h"

#include "dibconversion.h"
#include "kxdata.h"

#include <QtGlobal>

namespace ORVIK {
namespace PLUGIN {

HRESULT DShowCallback::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ISampleGrabberCB) {
        *object = static_cast<ISampleGrabberCB *>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

void DShowCallback::setFormat(int width, int biHeight)
{
    // One store carries both halves, so SampleCB never pairs an old width with a new height. 640 x
    // -480 becomes 0x00000280FFFFFE20; 0 means no format.
    m_format.store(width > 0 && biHeight != 0
                       ? (uint64_t(uint32_t(width)) << 32) | uint32_t(biHeight)
                       : 0);
}

HRESULT DShowCallback::SampleCB(double, IMediaSample *sample)
{
    const uint64_t format = m_format.load();
    if (!format || !m_live.isSet() || !sample)
        return 0;
    const int width = int(format >> 32);
    const int biHeight = int32_t(uint32_t(format));
    const int height = biHeight < 0 ? -biHeight : biHeight;
    BYTE *data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data)
        return 0;
    const LONG length = sample->GetActualDataLength();
    // Counting whole rows by division avoids an overflowing product.
    if (length < 0 || size_t(length) / dibStride(width) < size_t(height)) {
        if (m_dropped.fetch_add(1) == 0)
            qDebug("DShowCallback: dropping a sample of %d bytes for %dx%d", int(length), width,
                   height);
        return 0;
    }
    ORVIK::GENERAL::KxData *frame = m_frame.frameFor(width, height);
    if (!frame)
        return 0;
    dibToRgb(data, size_t(length), width, biHeight, frame->GetData());
    m_frame.deliver(m_live);
    return 0;
}

} // namespace PLUGIN
} // namespace ORVIK
