#include "liveframe.h"

#include "kxdata.h"

#include <QtGlobal>

#include <new>

namespace ORVIK {
namespace PLUGIN {

using ORVIK::GENERAL::KxData;

LiveFrame::~LiveFrame()
{
    delete m_replaced;
    delete m_frame;
}

KxData *LiveFrame::frameFor(int width, int height)
{
    if (m_frame && m_frame->m_width == width && m_frame->m_height == height)
        return m_frame;
    KxData *fresh = nullptr;
    try {
        fresh = new KxData(width, height, ORVIK::GENERAL::IMAGE_RGB24);
    } catch (const std::bad_alloc &) {
        qWarning("live frame of %d x %d cannot be allocated; frame dropped", width, height);
        return nullptr;
    }
    if (m_replaced) {
        // The current object was made but never delivered: the host still
        // holds the replaced one, which stays until a delivery.
        delete m_frame;
    } else {
        m_replaced = m_frame;
    }
    m_frame = fresh;
    return m_frame;
}

void LiveFrame::deliver(const FrameCallbackSlot &callback)
{
    if (m_frame)
        callback.call(m_frame);
    delete m_replaced;
    m_replaced = nullptr;
}

} // namespace PLUGIN
} // namespace ORVIK
