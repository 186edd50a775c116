#pragma once

// The AE core as orvikcamera-simrun sees it: the tool's own ISPAeProcess and
// ISPAeSetConfig take the SDK's calls (the executable's symbols come first),
// record what they got and either answer from a script or pass the call on to
// the real core.

#include "aecore.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ScriptedCore {

// What one ISPAeProcess call was given.
struct Call
{
    uint32_t cell0 = 0, cellLast = 0, cellMean = 0;
    bool cellsEqual = false;
    uint32_t histogramSum = 0;
    float overExposureSum = 0;
    int32_t bins = 0, cells = 0, mode = 0;
    double timeMs = 0; // the answer
    int32_t gain = 0;
};

// "time,gain;time,gain;..." answered in turn, the last one repeated; false
// for a malformed text.
bool useScript(const std::string &text);
std::vector<Call> calls();
std::vector<AeConfig> configs();

} // namespace ScriptedCore
