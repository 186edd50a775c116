/*
 * Computes a white or black balance from one frame and writes the result to the camera and to its
 * stored ISP parameter block. The worker widens the frame to 16 bits, fills the statistics, calls
 * one of the two handlers and disarms the request. A handler runs the algorithm under the shared
 * mutex, copies the results out and sends them once the lock is released. The remaining functions
 * request a balance over nearly the whole frame, read the stored values back, or set a colour
 * temperature starting from the last shared result.
 */
#include "balance.h"

#include "colourcontrols.h"
#include "ispparam.h"
#include "orvikcamdevice.h"
#include "orvikcaminstance.h"
#include "sdksettings.h"

#include <glog/logging.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>

namespace Orvikcamera {

namespace {

constexpr char kCcmFile[] = "./AWB_CCM.xml";
constexpr int32_t kUnityGain = 1024;
// Colour-temperature gains rest at 1023, not at the 1024 of the white-balance gains, so the two
// constants are not interchangeable.
constexpr uint32_t kUnityTempGain = 1023;
constexpr int32_t kBlackLevel = 48;

// The instance's balance results, shared by the balance thread and callers.
struct BalanceShared
{
    // Guards the results below; dumpCounter is atomic because it is used without this lock.
    std::mutex mutex;
    AwbResult awb{};
    BbResult bb{};
    int32_t ccmValues[9] = {};
    int32_t colourTemperature = 4500;
    std::atomic<uint32_t> dumpCounter{0};
    BalanceShared()
    {
        // Starting point for a colour temperature set before the first balance, since the
        // adjustment is handed this record.
        awb.iBgain = 1023;
        awb.iRgain = 1023;
        awb.colourTemperature = 4500;
    }
};

BalanceShared &shared()
{
    static BalanceShared *s = new BalanceShared; // lives as long as the instance
    return *s;
}

void logMatrix(const int32_t *ccm)
{
    for (int k = 0; k < 9; ++k)
        LOG(WARNING) << "wbl ccm_value" << ccm[k];
}

// A refused balance: 10 raises the over-exposure callback.
int refused(OrvikcamDevice &device, int answer, int line, const char *function)
{
    if (answer == CHROMAFIX_EXPOSURE) {
        LOG(WARNING) << "white balance over expose";
        const OrvikcamDevice::Callbacks cb = device.callbacks();
        if (cb.overExpose)
            cb.overExpose(cb.context);
    }
    std::printf("orvikWhiteBalance failed %d %s\n", line, function);
    std::fflush(stdout);
    return answer;
}

void reportRegisters(OrvikcamRegisterUpdateCallback f, void *context, int r, int g, int b)
{
    if (f)
        f(&r, &g, &b, context);
}

void dumpRaw(const uint8_t *bytes, size_t length)
{
    // The counter starts at 0 in each process and the file is opened for appending, so a 0.raw
    // left by an earlier run grows instead of being replaced.
    char name[32];
    std::snprintf(name, sizeof name, "%u.raw", shared().dumpCounter.fetch_add(1));
    if (FILE *f = std::fopen(name, "ab+")) {
        if (std::fwrite(bytes, 1, length, f) != length)
            LOG(WARNING) << "raw dump short: " << name;
        std::fclose(f);
    } else {
        LOG(WARNING) << "raw dump not written: " << name;
    }
}

} // namespace

void runBalanceWorker(OrvikcamInstance &instance, OrvikcamDevice &device, const uint8_t *frame, size_t length,
                      std::vector<uint8_t> &rawFrame16)
{
    const uint32_t width = instance.currentWidth, height = instance.currentHeight;
    const uint64_t samples = uint64_t(width) * height;
    const bool white = instance.balance.whiteRequested(), black = instance.balance.blackRequested();
    // The frame holds one byte a sample and the raw buffer needs two: 1920 x 1080 is 2073600
    // samples and takes 4147200 bytes. The product is formed in 64 bits so that it cannot wrap
    // before these tests. A frame that does not fit also ends the request, rather than leaving it
    // armed for the next one.
    if (samples == 0 || samples > length || samples > kRawFrame16Samples || rawFrame16.size() < samples * 2) {
        LOG(WARNING) << "balance frame " << width << "x" << height << " does not fit the " << length
                     << "-byte balance frame or the raw buffer; no balance";
        instance.balance.disarm();
        return;
    }
    auto *raw = reinterpret_cast<uint16_t *>(rawFrame16.data());
    widenFrame(frame, raw, size_t(samples));
    if (settingInt(instance.settings(), "save_raw") != 0)
        dumpRaw(rawFrame16.data(), size_t(samples) * 2);

    // The statistics carry bare pointers to these work arrays, to region and to the caller's raw
    // buffer, so they hold only until this function returns and a handler must not keep them.
    std::vector<uint32_t> histogramWork(576, 0);
    std::vector<uint16_t> frameWork(samples, 0);
    const BalanceRegion r = instance.balance.region();
    const uint32_t region[4] = {r.x, r.y, r.width, r.height};
    BalanceStats stats{};
    stats.bitDepth = 10;
    stats.width = int32_t(width);
    stats.height = int32_t(height);
    stats.channels = 3;
    stats.reserved16 = 0;
    stats.sceneMode = int32_t(instance.ae.microscopeMode.load());
    stats.histogramWork = histogramWork.data();
    stats.frameWork = frameWork.data();
    stats.frame = raw;
    stats.exposureMs = instance.ae.lastExposureTime;
    stats.gain = float(instance.ae.currentGain.load());
    stats.region = region;
    for (int32_t &level : stats.blackLevels)
        level = kBlackLevel;
    LOG(WARNING) << "WBL dExpTime=" << stats.exposureMs;
    LOG(WARNING) << "WBL dGain=" << stats.gain;
    // A handler runs only when exactly one kind of balance is requested; otherwise the request is
    // just disarmed.
    if (white && !black)
        handleWblGain(instance, device, stats);
    else if (black && !white)
        handleBblGain(instance, device, stats);
    instance.balance.disarm();
}

// Sends a new white balance in a fixed sequence: black levels to 0, gains, matrix, then neutral
// colour-temperature gains. A refused balance returns before anything is sent, so the camera keeps
// its settings.
int handleWblGain(OrvikcamInstance &instance, OrvikcamDevice &device, const BalanceStats &stats)
{
    BalanceShared &s = shared();
    AwbResult awb;
    int32_t ccm[9];
    int32_t temperature;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        const int answer = orvikWhiteBalance(&stats, &s.awb, kCcmFile);
        if (answer != CHROMAFIX_OK)
            return refused(device, answer, __LINE__, "OrvikcamInstance::Orvikcam_HandleWblGain");
        awb = s.awb;
        // Matrix entries are kept with 128 added, so 0 becomes 128 and -20 becomes 108. The stored
        // block and sendCcm get this shifted form.
        for (int k = 0; k < 9; ++k)
            s.ccmValues[k] = awb.ccm[k] + 128;
        std::memcpy(ccm, s.ccmValues, sizeof ccm);
        s.colourTemperature = awb.colourTemperature;
        temperature = s.colourTemperature;
    }
    const OrvikcamDevice::Callbacks cb = device.callbacks();
    // Earlier black levels are cleared along with the new gains, and the callback is told the
    // zeros so that the application's values follow.
    instance.sendBlackBalance(device, 0, 0, 0);
    reportRegisters(cb.bbl, cb.context, 0, 0, 0);
    LOG(WARNING) << "pstAwbOut->iRgain=" << awb.iRgain;
    LOG(WARNING) << "pstAwbOut->iBgain=" << awb.iBgain;
    // The order here is the fixed 1024, then red, then blue, while block words 7 to 9 and the
    // callback use red, 1024, blue.
    const int32_t gains[3] = {kUnityGain, awb.iRgain, awb.iBgain};
    instance.sendWhiteBalanceGain(device, 1, gains);
    logMatrix(ccm);
    OrvikISPParam block = defaultIspParam();
    bool read = false;
    loadIspParam(&device, block, read);
    // Only a block that was really read is changed and saved; saving the defaults instead would
    // overwrite the camera's other stored words. The gain callback depends on the read as well,
    // though the gains have already been sent.
    if (read) {
        block.words[7] = uint32_t(awb.iRgain);
        block.words[8] = kUnityGain;
        block.words[9] = uint32_t(awb.iBgain);
        block.words[10] = block.words[11] = block.words[12] = 0;
        for (int k = 0; k < 9; ++k)
            block.words[15 + k] = uint32_t(ccm[k]);
        reportRegisters(cb.wbl, cb.context, awb.iRgain, kUnityGain, awb.iBgain);
    }
    instance.sendCcm(device, 1, ccm);
    if (read) {
        block.words[14] = uint32_t(temperature);
        saveIspParam(&device, block);
    }
    if (cb.colourTemp)
        cb.colourTemp(&temperature, cb.context);
    // Neutral gains remove an earlier colour-temperature setting, which would otherwise still act
    // on top of the new balance.
    instance.putColourTempGains(device, kUnityTempGain, kUnityTempGain, kUnityTempGain);
    return ORVIK_OK;
}

// The counterpart of handleWblGain: sends the measured black levels and puts the white gains and
// the matrix back to their starting values. The shared colour temperature is left as it was.
int handleBblGain(OrvikcamInstance &instance, OrvikcamDevice &device, const BalanceStats &stats)
{
    BalanceShared &s = shared();
    BbResult bb;
    int32_t ccm[9];
    const OrvikISPParam defaults = defaultIspParam();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        const int answer = orvikBlackBalance(&stats, &s.bb);
        if (answer != CHROMAFIX_OK)
            return refused(device, answer, __LINE__, "OrvikcamInstance::Orvikcam_HandleBblGain");
        bb = s.bb;
        // The shared record follows what is sent below, so a later colour-temperature change
        // starts from unity gains. The default words 15 to 23 are used as they stand, without the
        // 128 that the white balance adds.
        s.awb.iBgain = s.awb.iRgain = kUnityGain;
        for (int k = 0; k < 9; ++k)
            s.ccmValues[k] = int32_t(defaults.words[15 + k]);
        std::memcpy(ccm, s.ccmValues, sizeof ccm);
    }
    const OrvikcamDevice::Callbacks cb = device.callbacks();
    LOG(WARNING) << "pstMbbOut->iRgain=" << bb.red;
    LOG(WARNING) << "pstMbbOut->iBgain=" << bb.blue;
    instance.sendBlackBalance(device, bb.red, bb.green, bb.blue);
    reportRegisters(cb.bbl, cb.context, bb.red, bb.green, bb.blue);
    const int32_t gains[3] = {kUnityGain, kUnityGain, kUnityGain};
    instance.sendWhiteBalanceGain(device, 1, gains);
    logMatrix(ccm);
    OrvikISPParam block = defaults;
    bool read = false;
    loadIspParam(&device, block, read);
    if (read) {
        // Word 14, where the white balance stores its temperature, keeps the value read from the
        // camera.
        block.words[7] = block.words[8] = block.words[9] = kUnityGain;
        block.words[10] = bb.red;
        block.words[11] = bb.green;
        block.words[12] = bb.blue;
        for (int k = 0; k < 9; ++k)
            block.words[15 + k] = uint32_t(ccm[k]);
        saveIspParam(&device, block);
        reportRegisters(cb.wbl, cb.context, kUnityGain, kUnityGain, kUnityGain);
    }
    instance.sendCcm(device, 1, ccm);
    instance.putColourTempGains(device, kUnityTempGain, kUnityTempGain, kUnityTempGain);
    return ORVIK_OK;
}

int awbInit(OrvikcamInstance &instance, OrvikcamHandle h, uint8_t on)
{
    // This empty call only tests the handle. Its status is returned before the switch matters, so
    // a bad handle is reported even when on is 0.
    const int found = instance.withDevice(h, [](OrvikcamDevice &) { return int(ORVIK_OK); });
    if (found != ORVIK_OK || !on)
        return found;
    const uint32_t w = instance.currentWidth, hh = instance.currentHeight;
    // Leaves a one-pixel border: at 1920 x 1080 the region is 1918 x 1078 from (1, 1). The size
    // comes before the origin in this call.
    setWhiteBalancePart(instance, h, w - 2, hh - 2, 1, 1);
    return ORVIK_OK;
}

int abbOnce(OrvikcamInstance &instance, OrvikcamHandle h, uint8_t on)
{
    const int found = instance.withDevice(h, [](OrvikcamDevice &) { return int(ORVIK_OK); });
    if (found != ORVIK_OK || !on)
        return found;
    const uint32_t w = instance.currentWidth, hh = instance.currentHeight;
    // Takes two corners instead of a size and an origin: (1, 1) to (1918, 1078) at 1920 x 1080.
    setBbl(instance, h, 1, 1, w - 2, hh - 2);
    return ORVIK_OK;
}

int getWhiteBalanceGain(OrvikcamInstance &instance, OrvikcamHandle h, uint32_t *gains)
{
    return instance.withDevice(h, [&](OrvikcamDevice &device) -> int {
        if (!gains)
            return ORVIK_BAD_ARGUMENT;
        // The defaults are filled in first and the status of the load is not passed on, so the
        // caller gets 0 even when the camera's block could not be read.
        OrvikISPParam block = defaultIspParam();
        bool read = false;
        loadIspParam(&device, block, read);
        gains[0] = block.words[7];
        gains[1] = block.words[8];
        gains[2] = block.words[9];
        return ORVIK_OK;
    });
}

// No handle test of its own: an unknown handle reads the defaults.
int getBlackBalance(OrvikcamInstance &instance, OrvikcamHandle h, uint32_t *values)
{
    if (!values)
        return ORVIK_BAD_ARGUMENT;
    OrvikISPParam block = defaultIspParam();
    instance.withDevice(h, [&](OrvikcamDevice &device) {
        bool read = false;
        return loadIspParam(&device, block, read);
    });
    values[0] = block.words[10];
    values[1] = block.words[11];
    values[2] = block.words[12];
    return ORVIK_OK;
}

int setColourTemperature(OrvikcamInstance &instance, OrvikcamHandle h, int32_t kelvin)
{
    return instance.withDevice(h, [&](OrvikcamDevice &device) -> int {
        // Both limits are accepted: 2000 and 15000 pass, 1999 and 15001 do not.
        if (kelvin < 2000 || kelvin > 15000) {
            LOG(WARNING) << "color temprature value error: " << kelvin;
            return ORVIK_BAD_ARGUMENT;
        }
        BalanceShared &s = shared();
        uint32_t red, blue;
        {
            // Red and blue are copied out under the lock, so the transfer below does not hold up a
            // balance that needs the shared record. Green stays at 1023.
            std::lock_guard<std::mutex> lock(s.mutex);
            if (orvikColorTempratureAdjsut(kelvin, &s.awb) != CHROMAFIX_OK)
                return ORVIK_BAD_ARGUMENT;
            red = uint32_t(s.awb.iRgain);
            blue = uint32_t(s.awb.iBgain);
        }
        return instance.putColourTempGains(device, red, kUnityTempGain, blue);
    });
}

} // namespace Orvikcamera
