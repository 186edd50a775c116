#pragma once

// The algorithm-library records of stitching (631 comes from the shared
// requests).

#include "orvikalgorithm.h"

#include <QStringList>

namespace ORVIK {
namespace GENERAL {
class KxData;
}

namespace PLUGIN {

// 600: [reference, current] of the reference's size, channels 3, flag 1, {1, 0, 0, 1}.
OrvikSignal offsetRequest(GENERAL::KxData &reference, GENERAL::KxData &current);
// 632: [frame], channels 3, flag 1, {1, 1}.
OrvikSignal sharpnessRequest(GENERAL::KxData &frame);
// 633: paths (local 8-bit), one output slot for the library, channels 3, {1, 1}.
OrvikSignal stitchFilesRequest(const QStringList &paths);

} // namespace PLUGIN
} // namespace ORVIK
