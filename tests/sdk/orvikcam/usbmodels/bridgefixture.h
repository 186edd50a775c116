#pragma once

// The two 2630 bridge models on a simulated bridge camera of their product
// id, with their registry records, and helpers over the decoded trace.

#include "eiggv4.h"
#include "implcfg.h"
#include "modelregistry.h"
#include "orvikcamgeometry.h"
#include "pipelinefixtures.h"
#include "sandav4.h"
#include "simrequests.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace BridgeTest {

using Request = Usb::OrvikcamSimCamera::Request;
using Writes = std::vector<std::pair<int, int>>;

// One bridge model object: the device part and its pipeline part.
struct Bridge {
    std::unique_ptr<orvikcam::C2630Model> dev;
    orvikcam::PlBase *pipeline = nullptr;
};

inline std::u16string devicePath(std::uint16_t pid)
{
    char text[16];
    std::snprintf(text, sizeof text, "0-%04x", pid);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

inline Bridge makeBridge(std::uint16_t pid, Implcfg *store)
{
    const orvikcam::ModelRecord *record = orvikcam::FindModelByProductId(pid);
    const std::u16string path = devicePath(pid);
    Bridge b;
    if (pid == 0x137B) {
        auto m = std::make_unique<orvikcam::CSandaV4>(record, store, path.c_str());
        b.pipeline = m.get();
        b.dev = std::move(m);
    } else {
        auto m = std::make_unique<orvikcam::CEiggV4>(record, store, path.c_str());
        b.pipeline = m.get();
        b.dev = std::move(m);
    }
    return b;
}

// The simulated camera as a bridge camera of pid with its model's geometry.
inline void makeBridgeCamera(Usb::OrvikcamSimCamera &cam, std::uint16_t pid)
{
    cam.setBridge2630(true);
    cam.setGeometryRule(pid == 0x137B ? Usb::sandaV4Geometry : Usb::eiggV4Geometry);
}

// {register, value} of the requests of one code.
inline Writes writesOf(const std::vector<Request> &all, std::uint8_t code)
{
    Writes out;
    for (const Request &r : matching(all, code))
        out.emplace_back(r.index, r.value);
    return out;
}

// The first request at or after from that matches; -1 when none.
inline int find(const std::vector<Request> &all, int from, const std::function<bool(const Request &)> &match)
{
    for (int i = from < 0 ? 0 : from; i < int(all.size()); ++i)
        if (match(all[std::size_t(i)]))
            return i;
    return -1;
}

inline std::function<bool(const Request &)> req(std::uint8_t code, int index = -1, int value = -1)
{
    return [=](const Request &r) {
        return r.code == code && (index < 0 || r.index == index) && (value < 0 || r.value == value);
    };
}

// The last register write of reg among all, -1 when none.
inline int lastValue(const std::vector<Request> &all, std::uint8_t code, int reg)
{
    int v = -1;
    for (const Request &r : all)
        if (r.code == code && r.index == reg)
            v = r.value;
    return v;
}

// The fixture: one bridge camera per test function.
struct BridgeCameraPlug : SimCameraPlug {
    void init(std::uint16_t pid)
    {
        SimCameraPlug::init(pid);
        makeBridgeCamera(*cam, pid);
    }
};

} // namespace BridgeTest
