#pragma once

// The guard of the handle-taking exports.

#include "baseimpl.h"
#include "camerahandles.h"
#include "winexportguard.h"

namespace orvikcam {

// The body with the handle's camera object, under the export guard;
// E_INVALIDARG for a handle not issued.
template <typename Body>
HRESULT withCamera(HOrvikcam h, Body body)
{
    return Win::guardedHr([&]() -> HRESULT {
        BaseImpl *camera = findHandle(h);
        if (!camera)
            return E_INVALIDARG;
        return body(*camera);
    });
}

} // namespace orvikcam
