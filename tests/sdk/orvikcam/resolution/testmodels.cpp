// Test model records of the library's test copy, appended at load after
// the registry's rows: product id 0x7E01, 640 x 480 and 1024 x 770 on the
// Islay model class.

#include "implusb.h"
#include "islay.h"
#include "modelregistry.h"

namespace {

const orvikcam::ResolutionEntry kTestTable[] = {{640, 480, 30, 1, 1}, {1024, 770, 15, 1, 1}};

__attribute__((constructor)) void appendTestModels()
{
    using namespace orvikcam;
    const ModelRecord *base = FindModelByProductId(0x3723);
    if (!base)
        return;
    ModelRecord r = *base;
    r.displayName = u"test 640";
    r.flags = MF_CMOS | MF_RAW12;
    r.productIds[0] = 0x7E01;
    r.productIds[1] = r.productIds[2] = 0;
    r.videoResCount = 2;
    r.stillResCount = 1;
    r.defaultResolution = 0;
    r.finalResTable = nullptr;
    AppendModelRecord(r, kTestTable, &ImplUsb<CIslay>::Create);
}

} // namespace
