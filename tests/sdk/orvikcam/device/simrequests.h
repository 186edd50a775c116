#pragma once

// Helpers over the simulated orvikcam camera's request log.

#include "orvikcamlog.h"
#include "orvikcammodel.h"
#include "simusb.h"
#include "winclock.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

inline std::vector<Usb::OrvikcamSimCamera::Request> matching(const std::vector<Usb::OrvikcamSimCamera::Request> &all,
                                                             std::uint8_t code)
{
    std::vector<Usb::OrvikcamSimCamera::Request> out;
    for (const auto &r : all)
        if (r.code == code)
            out.push_back(r);
    return out;
}

// The {register, value} pairs of one 0xDA (bulk register) request.
inline std::vector<std::pair<std::uint16_t, std::uint16_t>> bulkPairs(const Usb::OrvikcamSimCamera::Request &r)
{
    std::vector<std::pair<std::uint16_t, std::uint16_t>> out;
    for (std::size_t i = 0; i + 3 < r.data.size(); i += 4)
        out.emplace_back(std::uint16_t(r.data[i] | r.data[i + 1] << 8),
                         std::uint16_t(r.data[i + 2] | r.data[i + 3] << 8));
    return out;
}

// d opened as a camera object opens it, with the camera's log cleared; null
// when the open fails.
template <typename T>
std::unique_ptr<T> openedOn(Usb::OrvikcamSimCamera &cam, std::unique_ptr<T> d)
{
    if (d->bOpenUSB(true, true) != S_OK)
        return nullptr;
    d->m_hrOpen = S_OK;
    cam.clearRequests();
    return d;
}

// One simulated camera plugged per test function: the clock at 1/100, the log
// discarded.
struct SimCameraPlug {
    std::shared_ptr<Usb::OrvikcamSimCamera> cam;

    static void initTestCase()
    {
        Win::Clock::setScale(0.01);
        orvikcam::setLogSink([](const char *) {});
    }
    void init(std::uint16_t productId = 0x3723)
    {
        cam = std::make_shared<Usb::OrvikcamSimCamera>(productId, 7);
        Usb::Sim::plug(cam);
    }
    void cleanup()
    {
        Usb::Sim::unplugAll();
        cam.reset();
    }
};
