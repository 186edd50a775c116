#pragma once

// ImplGam: the camera object of an opened GigE camera. It holds the GigE
// device as a member after its camera-object part; the device is also the
// object's pipeline and IO channel. Frames arrive through the stream engine
// into the camera object's front nodes (no grab thread).

#include "baseimpl.h"
#include "gige_camera.h"
#include "gige_device.h"

#include <string>

class Implcfg;

namespace gige {

class ImplGam final : public orvikcam::BaseImpl
{
public:
    // Takes the settings store over; parts.camera must be set.
    ImplGam(const GigeOpenParts &parts, Implcfg *store);
    ~ImplGam() override;

    HRESULT StartCamera(std::uint32_t resolution, HRESULT openResult) override;
    void StopCamera() override;
    void SwitchStill(std::uint32_t, bool, std::uint32_t) override {}
    orvikcam::GrabResult *GrabFrame(orvikcam::GrabResult *result, void *image, void *rawCopy, int outputBits,
                                    Win::ManualResetEvent *abortEvent, std::uint32_t resolution) override;

    GImpl &device() { return m_gige; }

private:
    GImpl m_gige;
};

// The camera object of a GigE id ('~' + key) with the text its settings store is built from;
// null when GigE is not enabled or no discovered camera has that key. The
// object is returned after its first open, also when the device open failed
// (its open result says so).
orvikcam::BaseImpl *OpenGigeCamera(const char16_t *id, const std::string &storeSpec);

} // namespace gige
