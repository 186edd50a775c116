#pragma once

// The conformance suite every camera plug-in passes: open/start/stop,
// callback order, an error ends the stream, unplug, size change. A subject
// says how to reach the plug-in and how to provoke the events; a check whose
// hook is missing is skipped with a reason.
//
// Frames are checked inside the live callback: type RGB24 with m_len =
// w x h x 3, one callback at a time, never on the caller's thread, the same
// object for frames of one size, none after Close. On a size change the
// replaced object must still be intact while the callback with the new one
// runs (under ASan a freed object is reported by the sanitizer itself).

#include "icamera.h"

#include <QList>
#include <QString>

#include <functional>

namespace TvTest {

struct CameraSubject
{
    QString label;
    ORVIK::INTERFACES::ICamera *camera = nullptr;
    QString deviceName;
    // Before each check: the device as new (registry reset and the like).
    std::function<void()> prepare;
    // Make the opened device vanish, or its stream fail; null: not provokable.
    std::function<bool()> unplug;
    std::function<bool()> failStream;
    // Change the live size while the device streams; null: not provokable.
    std::function<bool(ORVIK::INTERFACES::ICamera *, ORVIK::INTERFACES::DeviceHandle)> changeSize;
    // Open answers a handle for any name (a plug-in of one camera kind that
    // takes whatever name the host gives): the unknown-name check is skipped.
    bool opensAnyName = false;
    // Bound of every wait for frames, real milliseconds.
    int boundMs = 15000;
};

enum class ConformanceCheck { OpenStartStop, CallbackOrder, ErrorEndsStream, Unplug, SizeChange };

struct ConformanceResult
{
    bool skipped = false;
    QString reason; // why it was skipped
    QStringList failures;
    bool passed() const { return !skipped && failures.isEmpty(); }
};

class CameraConformance
{
public:
    static QList<ConformanceCheck> checks();
    static QString name(ConformanceCheck check);
    static ConformanceResult run(const CameraSubject &subject, ConformanceCheck check);
};

} // namespace TvTest
