// Operation 600: position of the current frame relative to the reference.

#include "algorithmresult.h"
#include "fusionimage.h"
#include "operations.h"
#include "orvikalgorithm.h"
#include "stitchengine.h"

namespace ORVIK {
namespace ALGORITHM {

int stitchOffset(OrvikSignal &record, AlgorithmState &)
{
    record.outputRecords.clear();
    FrameLayout8or16 layout;
    if (!readFrameLayout(record, &layout) || !buffersFit(record, layout, 2, 0))
        return kBadArguments;
    const RegistrationImage ref = prepareRegistration(luminance(wrapFrame(layout, record.inputs[0])));
    const RegistrationImage cur =
        prepareRegistration(luminance(wrapFrame(layout, record.inputs[1])), ref.scale);
    PairOffset found = coarseOffset(ref, cur);
    if (confident(found))
        found = refineOffset(ref, cur, found);
    // values: x, y, the overlap's NCC, the overlap's share of the frame.
    OrvikRecord answer;
    answer.values[2] = found.ncc;
    answer.values[3] = found.overlap;
    if (!confident(found)) {
        record.outputRecords.assign(1, answer);
        return kFailed;
    }
    answer.values[0] = found.x;
    answer.values[1] = found.y;
    record.outputRecords.assign(1, answer);
    return kSuccess;
}

} // namespace ALGORITHM
} // namespace ORVIK
