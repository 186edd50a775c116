#pragma once

// The 2048 x 1536 Sony CMOS model behind the frame grabber: sensor through
// the bridge, camera-side ISP, hardware region, temperature; FPGA version
// kept at open.

#include "plusb.h"
#include "sonywindowmodel.h"

namespace orvikcam {

class CJura : public CSonyWindowModel, public PlUsb<CJura>
{
public:
    CJura(const ModelRecord *record, Implcfg *store, const char16_t *devicePath);
};

} // namespace orvikcam
