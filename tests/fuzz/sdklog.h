#pragma once

// The camera SDK's log in the fuzz targets: every level written, each line
// handed to the target's sink (which counts what it looks for).

#include "processstate.h"

namespace TvFuzz {

inline void routeSdkLog(orvikcam::LogSink sink)
{
    orvikcam::ProcessStateOverride o;
    o.flags |= 0x48300;
    orvikcam::overrideProcessState(o);
    orvikcam::setLogSink(sink);
}

} // namespace TvFuzz
