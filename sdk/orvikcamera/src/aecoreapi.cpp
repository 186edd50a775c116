/*
 * Binds the auto-exposure core's four functions into one shared constant table.
 */
#include "aecoreapi.h"

namespace Orvikcamera {

const AeCoreApi &aeCore()
{
    static const AeCoreApi api{&ISPAeCreateHandle, &ISPAeSetConfig, &ISPAeGetConfig, &ISPAeProcess};
    return api;
}

} // namespace Orvikcamera
