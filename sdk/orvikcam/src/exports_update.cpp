/*
 * Starts an update of a camera that is named by its id text, not by an open handle. The arguments
 * are logged and checked, and the id is cleaned, before RunUpdate takes over.
 */
#include "orvikcam.h"

#include "callline.h"
#include "cameraid.h"
#include "update.h"
#include "winexportguard.h"

extern "C" {

ORVIKCAM_EXPORT HRESULT Orvikcam_Update(const char16_t *id, const char16_t *path, OrvikcamProgressCallback progress,
                                        void *context)
{
    return Win::guardedHr([&]() -> HRESULT {
        orvikcam::callLine("Vyracam_Update", "%ls, %ls, %p, %p", id, path, reinterpret_cast<void *>(progress), context);
        // Null has to be ruled out first, because the next test dereferences both pointers.
        if (!id || !path)
            return E_POINTER;
        if (!*id || !*path)
            return E_INVALIDARG;
        const std::u16string clean = orvikcam::cleanCameraId(id);
        if (clean.empty())
            return E_INVALIDARG;
        return orvikcam::RunUpdate(clean.c_str(), path, progress, context);
    });
}

} // extern "C"
