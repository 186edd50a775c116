#pragma once

// Helpers of the processing plug-ins' worker threads.

class QThread;

namespace ORVIK {
namespace GENERAL {
class KxData;
}

namespace PLUGIN {

// Waits up to timeoutMs for thread to end; on the GUI thread, queued calls
// (a worker's blocking emits) are served meanwhile. False when it did not end.
bool joinServingQueued(QThread *thread, int timeoutMs);

// A new RGB24 copy of a frame of another type (RGB48: the high bytes), or
// null for types without one (JPEG).
GENERAL::KxData *rgb24Copy(const GENERAL::KxData &frame);

} // namespace PLUGIN
} // namespace ORVIK
