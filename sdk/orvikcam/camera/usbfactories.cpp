// The registry rows' factories of the USB model classes: one line a class.

#include "implusb.h"
#include "islay.h"

#include <mutex>

namespace orvikcam {

std::uint32_t DefaultFrameBufferBytes(const ModelRecord *record)
{
    if (!record || !record->resTable)
        return 0;
    const ResolutionEntry &r = record->resTable[0];
    return (r.height + 1) * r.width * 2 + 1024;
}

int RegisterUsbFactory(ModelFactory factory, std::initializer_list<std::uint16_t> productIds)
{
    int n = 0;
    for (std::uint16_t id : productIds)
        n += SetModelFactory(id, factory);
    return n;
}

void RegisterUsbModelFactories()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterUsbModel<CIslay>({0x3723, 0x4723});
    });
}

} // namespace orvikcam
