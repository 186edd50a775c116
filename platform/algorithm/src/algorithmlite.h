#pragma once

#include "algorithmstate.h"
#include "orvikalgorithm.h"

namespace ORVIK {
namespace ALGORITHM {

// The algorithm object OrvikLiteExport hands out: looks the id up in the
// operation table and runs the operation under the library's exception guard.
// Not thread-safe: one object per caller, calls on one object serialised.
class AlgorithmLite final : public COrvikAlgorithmDllLite
{
public:
    AlgorithmLite() = default;
    ~AlgorithmLite() override = default;
    AlgorithmLite(const AlgorithmLite &) = delete;
    AlgorithmLite &operator=(const AlgorithmLite &) = delete;

    int OrvikAlogrithmLiteProcess(OrvikSignal *signal, OrvikSignalID id) override;

private:
    AlgorithmState m_state;
};

} // namespace ALGORITHM
} // namespace ORVIK
