#pragma once

// The second 2448 x 2048 Sony CMOS model: the 2048 x 1536 model's clock,
// open, window and ISP rules with its own init and speed tables and a
// 1224-wide binned mode.

#include "plusb.h"
#include "sonywindowmodel.h"

namespace orvikcam {

class CTireeV2 : public CSonyWindowModel, public PlUsb<CTireeV2>
{
public:
    CTireeV2(const ModelRecord *record, Implcfg *store, const char16_t *devicePath);
};

} // namespace orvikcam
