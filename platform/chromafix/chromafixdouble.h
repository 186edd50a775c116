#pragma once

// The scriptable double of the balance library, for tests and test tools in
// the same process as its caller. Once enabled, the three entries check their
// input as always, record the call and what they were handed, and answer the
// scripted result instead of computing one. Thread-safe.

#include "chromafix.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Chromafix {

// What the last white or black balance call was handed, copied at the call.
struct SeenStats
{
    BalanceStats header{}; // pointers as they were, not to be followed
    uint32_t region[4] = {};
    bool workZeroed = false; // both work areas all zero
    uint16_t firstSamples[4] = {};
    uint16_t minSample = 0;
    uint16_t maxSample = 0;
    uint64_t sampleSum = 0; // over the whole frame
};

namespace Double {

CHROMAFIX_EXPORT void enable(bool on);
CHROMAFIX_EXPORT bool enabled();
// Answers (and results copied out on 0) of the next calls; defaults 0 and zeros.
CHROMAFIX_EXPORT void scriptWhite(int answer, const AwbResult &result);
CHROMAFIX_EXPORT void scriptBlack(int answer, const BbResult &result);
CHROMAFIX_EXPORT void scriptTemperature(int answer, int32_t red, int32_t blue);
// "white", "black", "temperature <kelvin>", in call order.
CHROMAFIX_EXPORT std::vector<std::string> calls();
CHROMAFIX_EXPORT SeenStats lastStats();
CHROMAFIX_EXPORT std::string lastCcmFile();
// Forgets calls, record and script.
CHROMAFIX_EXPORT void reset();

} // namespace Double

} // namespace Chromafix
