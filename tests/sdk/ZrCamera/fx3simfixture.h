#pragma once

// Simulated FX3 cameras for the USB tests: the registry on, the clock at 1/100.

#include "simusb.h"
#include "winclock.h"
#include "zrfx3model.h"

#include <QtGlobal>

#include <memory>

inline void startFx3Simulation()
{
    qputenv("TV_SIMULATED_DEVICES", "1");
    Win::Clock::setScale(0.01);
}

inline std::shared_ptr<Usb::ZrFx3Model> plugFx3Camera(int *id = nullptr)
{
    auto model = std::make_shared<Usb::ZrFx3Model>();
    const int plugged = Usb::Sim::plug(model);
    if (id)
        *id = plugged;
    return model;
}
