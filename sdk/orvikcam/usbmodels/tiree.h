#pragma once

// The 2448 x 2048 Sony CMOS model behind the frame grabber: sensor through
// the bridge, camera-side ISP, hardware region, temperature; FPGA version
// read when asked, 52-byte trailers.

#include "plusb.h"
#include "sonywindowmodel.h"

namespace orvikcam {

class CTiree : public CSonyWindowModel, public PlUsb<CTiree>
{
public:
    CTiree(const ModelRecord *record, Implcfg *store, const char16_t *devicePath);
};

} // namespace orvikcam
