#pragma once

// The auto-exposure core's entry points, named once. Every call goes through
// this table under the instance's core mutex (the core keeps no locks of its
// own and shares its frame counter between handles).

#include "aecore.h"

namespace Orvikcamera {

struct AeCoreApi
{
    int (*create)(void **, AeInit *);
    int (*setConfig)(void **, const AeConfig *);
    int (*getConfig)(void **, AeConfig *);
    int (*process)(void **, const AeStats *, AeResult *);
};

const AeCoreApi &aeCore();

} // namespace Orvikcamera
