// Output size, mirror and AE window of OrvikcamInstance.

#include "orvikcaminstance.h"

#include "aecoreapi.h"
#include "winclock.h"
#include "commandsender.h"
#include "orvikcam_packet.h"
#include "orvikcamdevice.h"

#include <glog/logging.h>

#include <algorithm>

namespace Orvikcamera {

namespace {

// Register addresses of the AE window edges and of the grid weights are built on this base.
constexpr uint32_t kWindowSpace = 0x8000;
constexpr int kWeightEntries = 1024;
constexpr int kRecordsPerBatch = 32;

int sendAsync(OrvikcamDevice &device, RecordGroup group)
{
    return asynchSendData(&device, group.data(), group.size());
}

int sendSync(OrvikcamDevice &device, const RegisterRecord &r)
{
    return synchSendData(&device, r.data(), int(r.size()));
}

// One edge of the AE window: at least 20 wide, ending 10 before limit.
void fitEdge(int64_t &start, int64_t &length, int64_t limitSize)
{
    // Start 3700 and length 300 in 3840 give end 4000, past the limit of 3830; start moves back by
    // 170 to 3530 and the length stays 300.
    int64_t end = start + std::max<int64_t>(length, 20);
    const int64_t limit = limitSize - 10;
    if (end > limit) {
        start -= end - limit;
        end = limit;
    }
    // A window longer than the limit would start below 0, so it is shortened instead: start 0 and
    // length 3840 become 0 and 3830.
    start = std::max<int64_t>(start, 0);
    length = end - start;
}

} // namespace

// Stops the sensor and the stream, writes mode and size, then applies the AE window and the mirror
// again before the stream is turned on. A failed size transfer returns at once, with currentWidth
// and currentHeight still holding the old size.
int OrvikcamInstance::setSize(OrvikcamHandle h, uint32_t width, uint32_t height)
{
    return withDevice(h, [&](OrvikcamDevice &device) -> int {
        // While openComplete is false, both the equal-width shortcut and the stream stop are
        // skipped, so the size is written even if currentWidth already matches.
        if (openComplete) {
            if (width == currentWidth)
                return ORVIK_OK;
            if (sendAsync(device, RecordGroup().add(sensorRecord(kSensorStandby, 1))) != ORVIK_OK) {
                LOG(WARNING) << "OrvikcamInstance::Orvikcam_set_Size" << "stop stream fail";
                return ORVIK_TRANSFER_FAILED;
            }
            if (sendAsync(device, RecordGroup().add(fpgaRecord(kRegStream, 0))) != ORVIK_OK)
                return ORVIK_TRANSFER_FAILED;
            Win::Clock::sleepMs(250);
        }
        const bool small = width == 1920;
        if (sendAsync(device, RecordGroup().add(fpgaRecord(kRegSizeMode, small ? 1 : 0))) != ORVIK_OK)
            return ORVIK_TRANSFER_FAILED;
        if (small)
            Win::Clock::sleepMs(2);
        RecordGroup size;
        size.add(fpgaRecord(kRegWidth, small ? 1920 : 3840)).add(fpgaRecord(kRegHeight, small ? 1080 : 2160));
        if (sendAsync(device, size) != ORVIK_OK)
            return ORVIK_TRANSFER_FAILED;
        Win::Clock::sleepMs(150);
        // Each value is split into a high and a low byte for two sensor registers: 2826 is 0x0B0A,
        // so 0x0B goes to 0x3035 and 0x0A to 0x3034.
        if (usbVersion != 3) {
            // Line length 550 / 2826 and frame length 13500 / 7415.
            RecordGroup hmax, vmax;
            hmax.add(sensorRecord(0x3035, small ? 0x02 : 0x0B)).add(sensorRecord(0x3034, small ? 0x26 : 0x0A));
            vmax.add(sensorRecord(0x3031, small ? 0x34 : 0x1C)).add(sensorRecord(0x3030, small ? 0xBC : 0xF7));
            if (sendAsync(device, hmax) != ORVIK_OK || sendAsync(device, vmax) != ORVIK_OK)
                return ORVIK_TRANSFER_FAILED;
        }
        // Stored before areaExposure is called below, because that method clamps the window to
        // currentWidth and currentHeight.
        currentWidth = width;
        currentHeight = height;
        device.packetQueue.clear();
        device.frameQueue.clear();
        device.statsQueue.clear();
        device.setGeometry(width);
        std::array<int64_t, 4> window;
        {
            // Copied out so that the lock is released before areaExposure, which may take
            // m_windowMutex itself; holding it across the call would deadlock.
            std::lock_guard<std::mutex> lock(m_windowMutex);
            window = small ? m_aeWindow1080 : m_aeWindow4k;
        }
        areaExposure(h, uint32_t(window[0]), uint32_t(window[1]), uint32_t(window[2] - window[0]),
                     uint32_t(window[3] - window[1]));
        dropNextFrame = true;
        rotateImageHorizontal(h, horizontalMirror ? 1 : 0);
        if (sendAsync(device, RecordGroup().add(fpgaRecord(kRegStream, 1))) != ORVIK_OK)
            return ORVIK_TRANSFER_FAILED;
        return ORVIK_OK;
    });
}

int OrvikcamInstance::rotateImageHorizontal(OrvikcamHandle h, uint8_t on)
{
    // Answers 1 when the record was sent and 0 when it was not, while a failed lookup still gives
    // withDevice's code. The flag is stored before the transfer, so setSize sends the chosen
    // mirror again even if this transfer failed.
    return withDevice(h, [&](OrvikcamDevice &device) -> int {
        horizontalMirror = on != 0;
        return sendSync(device, sensorRecord(kSensorMirror, on ? 1 : 0)) == ORVIK_OK ? 1 : 0;
    });
}

std::array<int64_t, 4> OrvikcamInstance::storedWindow(bool size4k)
{
    std::lock_guard<std::mutex> lock(m_windowMutex);
    return size4k ? m_aeWindow4k : m_aeWindow1080;
}

// The flip is the host's (the frame thread's flipped demosaic); the stored
// window is applied again, mirrored while the flip is on, and stays as stored.
int OrvikcamInstance::rotateImageVertical(OrvikcamHandle h, uint8_t on)
{
    return withDevice(h, [&](OrvikcamDevice &) -> int {
        verticalFlip = on != 0;
        const uint32_t H = currentHeight;
        const std::array<int64_t, 4> w = storedWindow(H == 2160);
        const int64_t height = w[3] - w[1];
        const bool empty = w[0] == 0 && w[1] == 0 && w[2] == 0 && w[3] == 0;
        int64_t top = w[1] == 0 && w[3] == 0 ? 0 : w[1];
        // With H 2160 and a stored window from y 200 to 600, the height is 400 and top becomes
        // 2160 - 200 - 400 = 1560.
        if (verticalFlip && !empty) // no window stays no window
            top = int64_t(H) - w[1] - height;
        // While this is set, areaExposure neither stores the window nor mirrors it a second time.
        // Without it the mirrored edges would replace the stored ones, and switching the flip off
        // could not bring the original window back.
        aeWindowFrozen = true;
        areaExposure(h, uint32_t(w[0]), uint32_t(top), uint32_t(w[2] - w[0]), uint32_t(height));
        aeWindowFrozen = false;
        return ORVIK_OK;
    });
}

// Fits the caller's rectangle into the frame, stores it for both sizes, writes its edges to the
// camera and hands it to the AE core. Four zeros turn the window off: the edges and the stored
// windows stay as they are, but the core is still configured and the weights are still sent.
int OrvikcamInstance::areaExposure(OrvikcamHandle h, uint32_t ux, uint32_t uy, uint32_t uw, uint32_t uh)
{
    return withDevice(h, [&](OrvikcamDevice &device) -> int {
        // 64-bit edges: every u32 input fits.
        int64_t x = int32_t(ux), y = int32_t(uy), w = int32_t(uw), hh = int32_t(uh);
        const int64_t W = currentWidth, H = currentHeight;
        if (x == 0 && y == 0 && w == 0 && hh == 0) {
            aeWindowOn = false;
        } else {
            x = std::max<int64_t>(x, 0);
            y = std::max<int64_t>(y, 0);
            w = std::min(std::max<int64_t>(w, 0), W);
            hh = std::min(std::max<int64_t>(hh, 0), H);
            fitEdge(y, hh, H);
            fitEdge(x, w, W);
            aeWindowArea = w * hh > 0 ? w * hh : 1;
            LOG(WARNING) << "startX:" << x << "startY:" << y << "stopX:" << x + w << "stopY:" << y + hh;
            aeWindowOn = true;
            if (!aeWindowFrozen) {
                std::lock_guard<std::mutex> lock(m_windowMutex);
                const std::array<int64_t, 4> given{x, y, x + w, y + hh};
                std::array<int64_t, 4> other;
                // The other size keeps the same window at half or double scale: {100, 200, 900,
                // 800} set at 3840 is stored as {50, 100, 450, 400} for 1920.
                for (size_t i = 0; i < 4; ++i)
                    other[i] = W == 3840 ? given[i] / 2 : given[i] * 2;
                m_aeWindow4k = W == 3840 ? given : other;
                m_aeWindow1080 = W == 3840 ? other : given;
                // Mirrored only after storing, so the stored windows stay unflipped while the
                // registers and the core get the flipped position.
                if (verticalFlip)
                    y = H - y - hh;
            }
            const uint32_t values[4] = {uint32_t(x), uint32_t(y), uint32_t(x + w), uint32_t(y + hh)};
            for (uint32_t i = 0; i < 4; ++i) {
                // Edges x0, y0, x1 and y1 go to 0x9004, 0x9008, 0x900C and 0x9010, each rounded
                // down to a multiple of 4, so 1563 is sent as 1560. The core below gets the
                // unrounded values.
                const int sent = sendSync(device, fpgaRecord(kWindowSpace | (0x1004 + 4 * i), values[i] & ~3u));
                if (sent != ORVIK_OK) {
                    LOG(WARNING) << "set ROI fpgaStart failed";
                    return sent;
                }
            }
        }
        Win::Clock::sleepMs(50);
        const int32_t *weights = nullptr;
        {
            // Held for the core call and for reading the weights pointer, and released before the
            // weight transfers.
            std::lock_guard<std::mutex> lock(m_coreMutex);
            ae.resetRecords();
            AeConfig config{};
            config.iType = 5;
            config.iRoiX = int32_t(x);
            config.iRoiY = int32_t(y);
            config.iRoiWidth = int32_t(w);
            config.iRoiHeight = int32_t(hh);
            if (aeCore().setConfig(&m_aeHandle, &config) != 0)
                return ORVIK_BAD_ARGUMENT;
            weights = m_aeInit.centreWeights;
        }
        if (weights) {
            // The 1024 weights go out as 32 groups of 32 records. Weight k sits at 0x8004 + 4k, so
            // the last one is at 0x9000, just below the window edges.
            for (int batch = 0; batch < kWeightEntries / kRecordsPerBatch; ++batch) {
                RecordGroup group;
                for (int k = batch * kRecordsPerBatch; k < (batch + 1) * kRecordsPerBatch; ++k)
                    group.add(fpgaRecord(kWindowSpace + 4 + 4 * uint32_t(k), uint32_t(weights[k])));
                sendAsync(device, group);
            }
        }
        return ORVIK_OK;
    });
}

} // namespace Orvikcamera
