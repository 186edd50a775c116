#pragma once

// Simulated USB cameras for the SDK camera plug-ins' tests, plugged as the
// environment knobs plug them: orvikcam's Islay (product 0x3723, on the
// kernel driver alone, so listed once) and the
// Avocet of orvikcamera. Answers the registry id.

#include "avocetmodel.h"
#include "orvikcamgeometry.h"
#include "orvikcammodel.h"
#include "orvikcampersonality.h"
#include "simframes.h"
#include "simusb.h"
#include "vyracam.h"

#include <memory>
#include <string>

namespace TvTest {

inline int plugIslay(const std::string &pattern = "seeded")
{
    auto cam = std::make_shared<Usb::OrvikcamSimCamera>(0x3723, 1);
    if (!Usb::applyOrvikcamPersonality(*cam))
        Usb::applySonySensorModel(*cam);
    cam->setIslayGeometry(true);
    cam->setBlockSize(245760);
    cam->setPattern(pattern);
    Usb::Vyra::setDriver(0x3723, "OC0001", Usb::Vyra::Driver::Kernel); // listed once
    return Usb::Sim::plug(cam);
}

inline int plugAvocet(int usbKind = 3, std::shared_ptr<Usb::AvocetModel> *model = nullptr,
                      const std::string &pattern = "seeded")
{
    auto cam = std::make_shared<Usb::AvocetModel>();
    cam->setUsbKind(usbKind);
    cam->setFrameSource(Usb::SimFrameSource::fromPattern(pattern, 1));
    if (model)
        *model = cam;
    return Usb::Sim::plug(cam);
}

} // namespace TvTest
