/*
 * Hands a received frame to the pending request under lock, cutting it to bufferSize and refusing
 * it while frameReady is still set.
 */
#include "gvspreceiver.h"

#include <algorithm>
#include <cstring>

bool GvspReceiver::deliver(const std::uint8_t *frame, std::uint32_t bytes, bool isIncomplete)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!requestPending || !targetBuffer || frameReady.isSet())
        return false;
    if (frame && bytes)
        std::memcpy(targetBuffer, frame, std::min(bytes, bufferSize));
    incomplete = isIncomplete ? 1 : 0;
    frameReady.set();
    return true;
}
