#pragma once

// The two updates: FX3 firmware blocks on the auxiliary endpoints, and the
// FPGA's flash image through flash messages on the command endpoint.
// Progress goes to the device's upgrade callback: stage 0 started, 1 a block
// or page written (percent so far), 2 finished (100), 3 the FPGA update
// failed at a page (the percent reached).

#include "orvikcamera.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Orvikcamera {

class OrvikcamDevice;
class OrvikcamInstance;

enum UpgradeStage { kUpgradeStarted = 0, kUpgradeProgress = 1, kUpgradeDone = 2, kUpgradeFailed = 3 };

class OrvikUpgradeFx3
{
public:
    explicit OrvikUpgradeFx3(OrvikcamDevice &device) : m_device(device) {}
    // 0 done; -1 no path, a file that cannot be read, is empty or holds more
    // than 65536 blocks of 512 bytes (nothing sent, no report); 13/14 a
    // missing auxiliary endpoint; 4 a send failed; 6 a status read returned
    // no bytes; 8..12 the final status 1..5.
    int Upgrade(const char *path);

    static constexpr size_t kBlockBytes = 512;
    static constexpr size_t kMaxBlocks = 65536;

private:
    OrvikcamDevice &m_device;
};

// The FPGA update's body: flashes the file's bytes, then closes the device
// (which frees h).
void fpgaUpdateThread(OrvikcamInstance &instance, OrvikcamHandle h, std::shared_ptr<OrvikcamDevice> device,
                      std::string path);

// The FPGA tokens of a text file: whitespace-separated, the first two
// characters of each give one byte (digits 0-9, any other character c - 55).
// False when the file cannot be read or a token has a single character.
bool readFpgaTokens(const std::string &path, std::string &bytes);

// Orvikcam_Update: handle checks, 7 while an earlier update runs, else the
// standby record when stopped and the update started on its own thread; 0.
int startFpgaUpdate(OrvikcamInstance &instance, OrvikcamHandle h, const char *path);
// Orvikcam_UpdateFX3: handle checks, then the upgrade's result.
int updateFx3(OrvikcamInstance &instance, OrvikcamHandle h, const char *path);

} // namespace Orvikcamera
