#include "tireev2.h"

#include "tireev2tables.h"

namespace orvikcam {

namespace {

const SonyCmosConstants &constants() { return kSonyCmosModels[3]; }

const WindowModelProfile kProfile {
    49.078, 1070,
    regTable(tireev2::kPre), regTable(tireev2::kInit), regTable(tireev2::kPost),
    tireev2::kSpeed,
    {4, 12, 4, 12}, // grabber words, full-mode vertical start, binned offsets
    true, // readout register
    false, // 30 ms before the pre table
    false, // the fixed ISP start, its result the start's
};

} // namespace

CTireeV2::CTireeV2(const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CSonyWindowModel(constants(), kProfile, record, store, devicePath)
    , PlUsb<CTireeV2>(record, store, constants().bayer, SonyCmosResolutionCount(constants()), constants().eSize)
{
    attachPipeline(this);
    AttachModel();
}

} // namespace orvikcam
