// A scripted stand-in of the algorithm library for the stitching tests: the
// test sets each id's answer and reads how it was called. Built as
// libOrvikAlgorithmDllLite.so in a folder of its own.

#include "orvikalgorithm.h"
#include "scriptedalgorithm.h"

#include <mutex>

namespace {

// Guards g_answers and g_calls, since the test may set answers or read records while the library
// is being called on another thread.
std::mutex g_mutex;
ScriptedAnswer g_answers[4];
ScriptedCall g_calls[4];

// Index shared by g_answers and g_calls, or -1 for an unknown id, which callers must rule out
// before indexing.
int slotOf(int id)
{
    switch (id) {
    case ORVIK_ALG_SIMILARITY: return 0;
    case ORVIK_ALG_SHARPNESS: return 1;
    case ORVIK_ALG_STITCH_OFFSET: return 2;
    case ORVIK_ALG_STITCH_FILES: return 3;
    default: return -1;
    }
}

class Scripted : public COrvikAlgorithmDllLite
{
public:
    int OrvikAlogrithmLiteProcess(OrvikSignal *r, OrvikSignalID id) override
    {
        const int slot = slotOf(id);
        if (slot < 0 || !r)
            return -2;
        std::lock_guard<std::mutex> lock(g_mutex);
        ScriptedCall &call = g_calls[slot];
        ++call.count;
        call.height = r->height;
        call.width = r->width;
        call.inChannels = r->inChannels;
        call.inCount = r->inCount;
        call.outChannels = r->outChannels;
        call.outCount = r->outCount;
        call.flag = r->flag;
        call.paths = int(r->filePaths.size());
        // An int parameter that was not passed is recorded as -99, so a test can tell it from a
        // passed 0.
        for (int i = 0; i < 4; ++i)
            call.ints[i] = i < int(r->intParams.size()) ? r->intParams[size_t(i)] : -99;
        // The call is already recorded here, so a scripted failure still raises count. It returns
        // without writing outputs.
        const ScriptedAnswer &a = g_answers[slot];
        if (a.result != 1)
            return a.result;
        if (id == ORVIK_ALG_STITCH_OFFSET) {
            OrvikRecord rec;
            rec.values[0] = a.x;
            rec.values[1] = a.y;
            r->outputRecords.assign(1, rec);
        } else if (id == ORVIK_ALG_STITCH_FILES) {
            // 4 x 2 BGR, pixel (0, 0) red, the rest gray.
            auto *pixels = new unsigned char[4 * 2 * 3];
            for (int i = 0; i < 8 * 3; ++i)
                pixels[i] = 128;
            pixels[0] = 0;
            pixels[1] = 0;
            pixels[2] = 255;
            r->outputs.resize(1);
            r->outputs[0] = pixels;
            // Height, width, channels: 2 x 4 x 3 gives the 24 bytes allocated above.
            r->intResults = {2, 4, 3};
            // Owns the buffer and frees it, so it must run exactly once. It locks g_mutex itself,
            // which is not recursive, so the caller can run it only after
            // OrvikAlogrithmLiteProcess has returned and released the lock.
            r->completion = [pixels](int id) {
                std::lock_guard<std::mutex> inner(g_mutex);
                g_calls[3].completions += id == ORVIK_ALG_STITCH_FILES ? 1 : 0;
                // Scribbles first, so a reader after completion sees garbage.
                for (int i = 0; i < 8 * 3; ++i)
                    pixels[i] = 7;
                delete[] pixels;
            };
        } else {
            r->doubleResults.assign(1, a.value);
        }
        return 1;
    }
};

} // namespace

extern "C" {
__attribute__((visibility("default"))) int OrvikLiteExport(void **algorithm)
{
    if (!algorithm)
        return -1;
    *algorithm = static_cast<COrvikAlgorithmDllLite *>(new Scripted);
    return 0;
}

__attribute__((visibility("default"))) void tvScriptedSet(int id, ScriptedAnswer answer)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (slotOf(id) >= 0)
        g_answers[slotOf(id)] = answer;
}

__attribute__((visibility("default"))) ScriptedCall tvScriptedCall(int id)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Copies the record under the lock, so later calls do not change what the test holds. An
    // unknown id gives an empty record.
    return slotOf(id) >= 0 ? g_calls[slotOf(id)] : ScriptedCall{};
}

__attribute__((visibility("default"))) void tvScriptedReset()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // After this an id answers with result 1 and zero values until tvScriptedSet changes it.
    for (int i = 0; i < 4; ++i) {
        g_answers[i] = ScriptedAnswer{};
        g_calls[i] = ScriptedCall{};
    }
}
}
