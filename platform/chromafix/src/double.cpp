// The scriptable double: records calls and what they were handed, answers the script.

#include "balancecore.h"
#include "chromafixdouble.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace Chromafix {

namespace {

// Stands in for the balance computations by recording calls and handing back scripted results. One
// process-wide state, guarded by a single mutex, links the two sides: the Double functions set the
// script and read the record, while the intercept functions run inside the library entries. Those
// entries call them only after their own input checks, so rejected calls are never recorded. A
// script should be set before the call it is meant for, and stays in force for later calls until
// replaced or reset.
struct State
{
    std::mutex mutex;
    bool enabled = false;
    int whiteAnswer = 0;
    AwbResult white{};
    int blackAnswer = 0;
    BbResult black{};
    int temperatureAnswer = 0;
    int32_t red = 1023, blue = 1023;
    std::vector<std::string> calls;
    SeenStats seen;
    std::string file;
};

// Never deleted, so calls made during static destruction still find a live mutex. Callers must
// hold that mutex before touching the other fields.
State &state()
{
    static State *s = new State; // lives as long as the process
    return *s;
}

bool allZero(const void *p, size_t bytes)
{
    const auto *b = static_cast<const uint8_t *>(p);
    return std::all_of(b, b + bytes, [](uint8_t v) { return v == 0; });
}

// Relies on statsUsable having passed: both sides are at least 2, so the frame is not empty and
// the minmax iterators can be dereferenced. The region is copied because the header keeps only its
// pointer.
SeenStats record(const BalanceStats &s)
{
    SeenStats seen;
    seen.header = s;
    std::memcpy(seen.region, s.region, sizeof seen.region);
    const size_t n = size_t(s.width) * size_t(s.height);
    // 2304 bytes are four arrays of 144 four-byte counters; the frame work area has two bytes per
    // sample.
    seen.workZeroed = allZero(s.histogramWork, 2304) && allZero(s.frameWork, n * 2);
    std::copy_n(s.frame, std::min<size_t>(4, n), seen.firstSamples);
    const auto mm = std::minmax_element(s.frame, s.frame + n);
    seen.minSample = *mm.first;
    seen.maxSample = *mm.second;
    for (size_t i = 0; i < n; ++i)
        seen.sampleSum += s.frame[i];
    return seen;
}

} // namespace

namespace Impl {

bool interceptWhite(const BalanceStats &stats, AwbResult *out, const char *file, int &answer)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.enabled)
        return false;
    s.calls.push_back("white");
    s.seen = record(stats);
    // A std::string cannot be built from a null pointer, so a null name is stored as an empty one.
    s.file = file ? file : "";
    answer = s.whiteAnswer;
    // As with a real failure, any other scripted answer leaves out untouched, though the call is
    // still recorded.
    if (answer == CHROMAFIX_OK)
        *out = s.white;
    return true;
}

bool interceptBlack(const BalanceStats &stats, BbResult *out, int &answer)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.enabled)
        return false;
    s.calls.push_back("black");
    s.seen = record(stats);
    answer = s.blackAnswer;
    if (answer == CHROMAFIX_OK)
        *out = s.black;
    return true;
}

// Leaves seen alone, so lastStats keeps describing the latest white or black call.
bool interceptTemperature(int32_t kelvin, AwbResult *out, int &answer)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.enabled)
        return false;
    s.calls.push_back("temperature " + std::to_string(kelvin));
    answer = s.temperatureAnswer;
    if (answer == CHROMAFIX_OK) {
        out->iRgain = s.red;
        out->iBgain = s.blue;
    }
    return true;
}

} // namespace Impl

namespace Double {

// Changes only the switch; script and record survive turning the double off and on.
void enable(bool on)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().enabled = on;
}

bool enabled()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().enabled;
}

void scriptWhite(int answer, const AwbResult &result)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().whiteAnswer = answer;
    state().white = result;
}

void scriptBlack(int answer, const BbResult &result)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().blackAnswer = answer;
    state().black = result;
}

void scriptTemperature(int answer, int32_t red, int32_t blue)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().temperatureAnswer = answer;
    state().red = red;
    state().blue = blue;
}

// Returns a copy made under the lock, so later calls do not alter what the caller holds.
std::vector<std::string> calls()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().calls;
}

SeenStats lastStats()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().seen;
}

std::string lastCcmFile()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().file;
}

// Does everything under one lock, as the mutex is not recursive and the script functions would
// lock it again. The double stays enabled or disabled as it was.
void reset()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const bool on = s.enabled;
    s.whiteAnswer = s.blackAnswer = s.temperatureAnswer = 0;
    s.white = AwbResult{};
    s.black = BbResult{};
    s.red = s.blue = 1023;
    s.calls.clear();
    s.seen = SeenStats{};
    s.file.clear();
    s.enabled = on;
}

} // namespace Double

} // namespace Chromafix
