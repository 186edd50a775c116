#pragma once

#include "operations.h"

#include <cstdint>

namespace ORVIK {
namespace ALGORITHM {

struct OperationEntry
{
    int32_t id;
    Operation run;
    // The operation accepts a null record (it then sees an empty one).
    bool acceptsNullRecord;
};

// The entry serving id, or null when the library does not serve it.
const OperationEntry *findOperation(int32_t id);

} // namespace ALGORITHM
} // namespace ORVIK
