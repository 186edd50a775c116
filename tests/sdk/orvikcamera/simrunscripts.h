#pragma once

// orvikcamera-simrun's update, information and balance scripts: fx3up,
// fpgaup, info, awb, abb, ct (colour-temperature presets) and denoise.

#include "avocetmodel.h"

#include <memory>
#include <string>
#include <vector>

namespace SimRunScripts {

// Takes an option of these scripts; false: not one of theirs.
bool option(const std::string &key, const char *value);
// Sets up a camera model of script before it is plugged in.
void prepare(const std::string &script, Usb::AvocetModel &model);
// Runs script; false: not one of these scripts.
bool run(const std::string &script, const std::vector<std::shared_ptr<Usb::AvocetModel>> &models,
         const std::vector<int> &ids);

} // namespace SimRunScripts
