#pragma once

// Runs an export's body; an exception never leaves the library: out of memory
// and any other exception answer failure (the export's own failure value).

#include "winexportguard.h"

namespace Orvikcamera {

using Win::guarded;

} // namespace Orvikcamera
