#include "jura.h"

#include "juratables.h"

namespace orvikcam {

namespace {

const SonyCmosConstants &constants() { return kSonyCmosModels[1]; }

const WindowModelProfile kProfile {
    49.078, 814,
    regTable(jura::kPre), regTable(jura::kInit), regTable(jura::kPost),
    jura::kSpeed,
    {4, 12, 4, 12}, // grabber words, full-mode vertical start, binned offsets
    true, // readout register
    false, // 30 ms before the pre table
    false, // the fixed ISP start, its result the start's
};

} // namespace

CJura::CJura(const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CSonyWindowModel(constants(), kProfile, record, store, devicePath)
    , PlUsb<CJura>(record, store, constants().bayer, SonyCmosResolutionCount(constants()), constants().eSize)
{
    attachPipeline(this);
    AttachModel();
}

} // namespace orvikcam
