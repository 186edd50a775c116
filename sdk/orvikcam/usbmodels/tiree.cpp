#include "tiree.h"

#include "tireetables.h"

namespace orvikcam {

namespace {

const SonyCmosConstants &constants() { return kSonyCmosModels[2]; }

const WindowModelProfile kProfile {
    24.539, 1070,
    regTable(tiree::kPre), regTable(tiree::kInit), regTable(tiree::kPost),
    tiree::kSpeed,
    {8, 16, 16, 14}, // grabber words, full-mode vertical start, binned offsets
    false, // readout register
    true, // 30 ms before the pre table
    true, // the fixed ISP start, its result the start's
};

} // namespace

CTiree::CTiree(const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CSonyWindowModel(constants(), kProfile, record, store, devicePath)
    , PlUsb<CTiree>(record, store, constants().bayer, SonyCmosResolutionCount(constants()), constants().eSize)
{
    attachPipeline(this);
    AttachModel();
}

} // namespace orvikcam
