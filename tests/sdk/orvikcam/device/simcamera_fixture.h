#pragma once

// A bare CUsb opened on a freshly plugged simulated camera, its request log
// cleared: the fixture of the tests of the services on top of the device.

#include "modelrecord.h"
#include "orvikcamlog.h"
#include "orvikcammodel.h"
#include "simusb.h"
#include "usb_device.h"
#include "winclock.h"

#include <memory>

struct SimCameraFixture {
    std::shared_ptr<Usb::OrvikcamSimCamera> m_cam;
    orvikcam::ModelRecord m_record {};
    std::unique_ptr<orvikcam::CUsbBare> m_dev;

    static void prepareProcess()
    {
        Win::Clock::setScale(0.01);
        orvikcam::setLogSink([](const char *) {});
    }
    // false when the camera does not open.
    bool plugAndOpen(uint64_t seed)
    {
        m_cam = std::make_shared<Usb::OrvikcamSimCamera>(0x3723, seed);
        Usb::Sim::plug(m_cam);
        m_dev = std::make_unique<orvikcam::CUsbBare>(u"0-3723", &m_record, 0x80000, 1, 4, 0);
        if (m_dev->bOpenUSB(true, true) != S_OK)
            return false;
        m_cam->clearRequests();
        return true;
    }
    void unplug()
    {
        m_dev.reset();
        Usb::Sim::unplugAll();
    }
};
