/*
 * Joins the generic camera object to the GigE device it contains: the base class reaches the
 * device through pointers set in the constructor, while start, stop and grab go to the Gige
 * functions. Opening looks the camera up first and creates the settings store and the object only
 * once it is found.
 */
#include "gige_implgam.h"

#include "implcfg.h"
#include "modelregistry.h"
#include "orvikcamlog.h"

namespace gige {

// The comma expression runs construction step 2 after the base class is built and just before the
// device member is.
ImplGam::ImplGam(const GigeOpenParts &parts, Implcfg *store)
    : BaseImpl(parts.frameBytes, parts.model, store)
    , m_gige((orvikcam::constructionStep(2), parts.camera), parts.model, store)
{
    orvikcam::constructionStep(8);
    // These pointers are views of the same member, so they own nothing. They and grabAbort are set
    // before FirstOpen, the constructor's last call.
    m_device = static_cast<orvikcam::ICam *>(&m_gige);
    m_usb = nullptr;
    m_pipeline = static_cast<orvikcam::PlBase *>(&m_gige);
    m_io = static_cast<orvikcam::CIo *>(&m_gige);
    m_accessory = nullptr;
    m_gige.grabAbort = &m_grabInterrupt;
    orvikcam::constructionStep(9);
    FirstOpen();
}

// The device goes first (it closes nothing itself: close did), then the camera-object part.
ImplGam::~ImplGam() = default;

HRESULT ImplGam::StartCamera(std::uint32_t resolution, HRESULT)
{
    return GigeStartCamera(m_gige, std::uint8_t(resolution));
}

void ImplGam::StopCamera() { GigeStopCamera(m_gige); }

orvikcam::GrabResult *ImplGam::GrabFrame(orvikcam::GrabResult *result, void *, void *, int, Win::ManualResetEvent *,
                                         std::uint32_t)
{
    if (result)
        GigeGrabFrame(*result);
    return result;
}

orvikcam::BaseImpl *OpenGigeCamera(const char16_t *id, const std::string &storeSpec)
{
    const GigeOpenParts parts = PrepareGigeOpen(id);
    if (!parts.camera)
        return nullptr;
    const char16_t *name = parts.model ? orvikcam::displayNameOf(*parts.model) : nullptr;
    ORVIKCAM_LOG_IF(orvikcam::kLogNormalMask, "%s: %s", "OpenGigeCamera", parts.camera->info().ipText.c_str());
    // Created after the camera check, so the early return has nothing to free. A missing model or
    // display name becomes an empty name.
    auto *store = new Implcfg(name ? name : u"", storeSpec);
    return new ImplGam(parts, store); // the store is the object's from here on
}

} // namespace gige
