#pragma once

// orvikcamera-simrun's scripts kept apart from its main file.

#include "avocetmodel.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace SimRunScripts {

struct Context
{
    int argc;
    char **argv;
    std::vector<std::shared_ptr<Usb::AvocetModel>> &models;
    std::vector<int> &ids;
};

// Options read by the scripts below (the main parser lets them pass).
bool isExposureOption(const std::string &key);
// stats, exptime, aewindow, colour, gamma; false for another script name.
bool runExposureScript(const std::string &script, Context &context);

// Waits (real time, bounded) until done() holds.
template <typename Done>
bool waitUntil(Done done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace SimRunScripts
