#pragma once

// The live frame a plug-in reuses for a device: one IMAGE_RGB24 KxData,
// refilled for every frame. On a size change the new object is made and
// handed to the host, and the old one is freed only after the callback with
// the new one has returned, since the host may still hold the old one until
// then. Used from one delivery thread at a time.

#include "framecallbackslot.h"

namespace ORVIK {
namespace PLUGIN {

class LiveFrame
{
public:
    LiveFrame() = default;
    ~LiveFrame();
    LiveFrame(const LiveFrame &) = delete;
    LiveFrame &operator=(const LiveFrame &) = delete;

    // The object to fill for a width x height frame: the current one when it
    // has that size, else a new one (the current one is kept until deliver).
    // Null when the frame cannot be allocated (logged).
    ORVIK::GENERAL::KxData *frameFor(int width, int height);
    // Hands the filled frame to the callback, then frees a replaced object.
    void deliver(const FrameCallbackSlot &callback);
    // The current object, null before the first frame.
    ORVIK::GENERAL::KxData *current() const { return m_frame; }

private:
    ORVIK::GENERAL::KxData *m_frame = nullptr;
    ORVIK::GENERAL::KxData *m_replaced = nullptr;
};

} // namespace PLUGIN
} // namespace ORVIK
