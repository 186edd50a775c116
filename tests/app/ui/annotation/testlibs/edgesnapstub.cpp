// A library named like the algorithm library whose 601 answer is chosen by
// TV_EDGESNAP_STUB: "zero" answers 0, "outside" answers 1 with ends outside
// any frame, "one point" answers 1 with a single end; with "export refuses"
// the entry itself answers 1.
#include "orvikalgorithm.h"

#include <cstdlib>
#include <cstring>

namespace {

class StubAlgorithm : public COrvikAlgorithmDllLite
{
public:
    int OrvikAlogrithmLiteProcess(OrvikSignal *signal, OrvikSignalID) override
    {
        const char *mode = std::getenv("TV_EDGESNAP_STUB");
        if (!signal || !mode || std::strcmp(mode, "zero") == 0)
            return 0;
        OrvikPoint p;
        p.x = -5;
        p.y = 3;
        signal->outputPoints = {p};
        if (std::strcmp(mode, "outside") == 0)
            signal->outputPoints.push_back(p);
        return 1;
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) int OrvikLiteExport(void **algorithm)
{
    const char *mode = std::getenv("TV_EDGESNAP_STUB");
    if (!algorithm || (mode && std::strcmp(mode, "export refuses") == 0))
        return 1;
    *algorithm = new StubAlgorithm;
    return 0;
}
