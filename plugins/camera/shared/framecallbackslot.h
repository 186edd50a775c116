#pragma once

// A host callback and its context, set on the GUI thread and read on a
// delivery thread. The pair is published as one immutable record through an
// atomic pointer, so a reader never sees one callback with another's
// context. Replaced records stay alive until the slot is destroyed (hosts
// set a callback a few times per device).

#include "icamera.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace ORVIK {
namespace PLUGIN {

class FrameCallbackSlot
{
public:
    struct Pair
    {
        ORVIK::INTERFACES::FrameCallback callback = nullptr;
        void *context = nullptr;
    };

    FrameCallbackSlot() = default;
    FrameCallbackSlot(const FrameCallbackSlot &) = delete;
    FrameCallbackSlot &operator=(const FrameCallbackSlot &) = delete;

    void set(void *context, ORVIK::INTERFACES::FrameCallback callback)
    {
        std::unique_ptr<Pair> pair(new Pair{callback, context});
        std::lock_guard<std::mutex> lock(m_writeMutex);
        m_current.store(pair.get(), std::memory_order_release);
        m_records.push_back(std::move(pair));
    }

    Pair get() const
    {
        const Pair *p = m_current.load(std::memory_order_acquire);
        return p ? *p : Pair();
    }

    bool isSet() const { return get().callback != nullptr; }

    // Calls the callback with frame when one is set; answers whether it was.
    bool call(ORVIK::GENERAL::KxData *frame) const
    {
        const Pair p = get();
        if (!p.callback)
            return false;
        p.callback(p.context, frame);
        return true;
    }

private:
    std::atomic<const Pair *> m_current{nullptr};
    std::mutex m_writeMutex;
    std::vector<std::unique_ptr<Pair>> m_records;
};

} // namespace PLUGIN
} // namespace ORVIK
