#pragma once

// The model record of a checked GigE camera description: shared by every
// camera whose description gives an equal record, else appended to the model
// registry (the one run-time append). Records live until the process ends.

#include "gigecamerainfo.h"
#include "modelrecord.h"

namespace gige {

// Null when the registry has no free slot (logged): the camera is refused.
const orvikcam::ModelRecord *BuildGigeModelRecord(const GigeCameraInfo &info);

} // namespace gige
