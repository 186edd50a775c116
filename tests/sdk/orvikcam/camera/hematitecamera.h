/*
 * Keeps the SDK's log lines and builds one camera object on a simulated device for tests that look
 * at its requests. initTestCase must run once first, since it registers the model factories and
 * the log sink; each test then pairs open with close. After open, the request list and the log are
 * empty, so a test sees only what its own calls cause.
 */
#pragma once

// The camera object of a simulated camera with four I/O lines (the Hematite
// row) and the SDK's log kept for the test.

#include "baseimpl.h"
#include "hematite.h"
#include "implcfg.h"
#include "implusb.h"
#include "modelregistry.h"
#include "orvikcamlog.h"
#include "orvikcammodel.h"
#include "orvikcampersonality.h"
#include "processstate.h"
#include "simusb.h"
#include "winclock.h"

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct KeptLog {
    // The mutex and the lines are function-local statics, so they exist at first use, even if a
    // line is logged early. Each access to the lines takes the lock because the sink may be called
    // from the SDK's threads.
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string> &lines()
    {
        static std::vector<std::string> l;
        return l;
    }
    static void keep(const char *line)
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().emplace_back(line);
    }
    static void clear()
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
    }
    // Lines holding text.
    static int count(const std::string &text)
    {
        std::lock_guard<std::mutex> lock(mutex());
        int n = 0;
        for (const auto &l : lines())
            n += l.find(text) != std::string::npos;
        return n;
    }
};

struct HematiteCamera {
    static constexpr std::uint16_t kPid = 0x1353;
    std::shared_ptr<Usb::OrvikcamSimCamera> cam;
    orvikcam::BaseImpl *camera = nullptr;
    Implcfg *store = nullptr; // the camera object's

    static void initTestCase()
    {
        // Test-clock time runs about a hundred times faster than real time, which shortens long
        // waits.
        Win::Clock::setScale(0.01);
        orvikcam::setLogSink(KeptLog::keep);
        orvikcam::putFlags(0x200, 0x48300);
        orvikcam::RegisterUsbModelFactories();
    }
    // Plugged and opened with a store of the options and a tree; the camera's
    // request log cleared.
    bool open(std::uint16_t fpga = 0x0200, const std::string &options = {})
    {
        cam = std::make_shared<Usb::OrvikcamSimCamera>(kPid, 5);
        Usb::applyOrvikcamPersonality(*cam);
        Usb::OrvikcamSimCamera::SonyScript s;
        s.readyWord = 0x541A;
        s.fpga = fpga;
        s.ticksPerFrame = 1000000;
        cam->setSonyScript(s);
        Usb::Sim::plug(cam);
        store = new Implcfg(u"OC Hematite 20MP", "");
        if (!options.empty())
            store->ParseSpec(options);
        store->setTree(std::make_unique<boost::property_tree::ptree>());
        camera = orvikcam::ImplUsb<orvikcam::CHematite>::Create(u"0-1353", store,
                                                                 orvikcam::FindModelByProductId(kPid));
        // Creating the object already talks to the camera; those requests are dropped here.
        cam->clearRequests();
        KeptLog::clear();
        return camera != nullptr;
    }
    void close()
    {
        // The object is closed while its device is still plugged. A null camera is skipped, so
        // close also works after a failed open.
        if (camera)
            camera->close();
        camera = nullptr;
        store = nullptr;
        Usb::Sim::unplugAll();
        cam.reset();
    }
};
