#pragma once

namespace ORVIK {
namespace ALGORITHM {

// State of one algorithm object that outlives a call: operations that span
// several calls (a fusion run up to its end, the stabiliser's reference frame)
// keep theirs here. The dispatcher hands every operation its object's state;
// calls on one object are serialised by its owner, so no locking is needed.
// No operation served today keeps state.
struct AlgorithmState
{
};

} // namespace ALGORITHM
} // namespace ORVIK
