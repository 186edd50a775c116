// Start, stop, trigger, the callback setters and the ISP register controls
// that start applies.

#include "orvikcaminstance.h"

#include "winclock.h"
#include "balance.h"
#include "commandsender.h"
#include "ispparam.h"
#include "orvikcam_packet.h"
#include "orvikcamdevice.h"
#include "saturate.h"

#include <glog/logging.h>

#include <cstring>
#include <thread>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <sstream>

namespace Orvikcamera {

namespace {

int sendGroupSync(OrvikcamDevice &device, RecordGroup group)
{
    return synchSendData(&device, group.data(), group.size());
}

// AeSender starts last and stops first. Frame, Reassembly and ImageReader start in the reverse of
// the order in which they stop.
constexpr Worker kRunOrder[] = {Worker::StatsReader, Worker::Frame, Worker::Reassembly, Worker::ImageReader,
                                Worker::AeSender};
constexpr Worker kStopOrder[] = {Worker::AeSender, Worker::StatsReader, Worker::ImageReader, Worker::Reassembly,
                                 Worker::Frame};

} // namespace

int OrvikcamInstance::putBlc(OrvikcamHandle h, uint32_t on)
{
    return withDevice(h, [&](OrvikcamDevice &device) -> int {
        LOG(WARNING) << "Orvikcam_put_BLC";
        RecordGroup g;
        g.add(fpgaRecord(0x100, on));
        // Covers four registers, 0x104, 0x108, 0x10C and 0x110, which all get the same value.
        for (uint32_t a = 0x104; a <= 0x110; a += 4)
            g.add(fpgaRecord(a, 48));
        return sendGroupSync(device, g);
    });
}

int OrvikcamInstance::putLscEnable(OrvikcamHandle h, uint8_t on)
{
    return withDevice(h, [&](OrvikcamDevice &device) {
        return sendGroupSync(device, RecordGroup().add(fpgaRecord(0x400000, on ? 0x01000000u : 0u)));
    });
}

int OrvikcamInstance::putContrast(OrvikcamHandle h, int32_t contrast, uint32_t threshold)
{
    return withDevice(h, [&](OrvikcamDevice &device) -> int {
        // Contrast 50 gives 511, then 511 / 1404 x 1023, sent as 372. Contrast -50 takes the other
        // divisor and gives -236, which goes out in two's complement. The zero case uses the
        // second divisor and stays 0.
        const float c1 = std::trunc(float(contrast) / 100.0f * 1023.0f);
        const float t = c1 > 0 ? c1 / 1404.0f : c1 / 2206.0f;
        const int32_t value = saturateTrunc<int32_t>(double(t) * 1023.0);
        // A failed enable write is not returned and does not stop the sequence; the threshold and
        // contrast writes below decide the result.
        if (sendGroupSync(device, RecordGroup().add(fpgaRecord(0xA0, 1))) == ORVIK_OK)
            LOG(WARNING) << "enable contrast";
        int r = sendGroupSync(device, RecordGroup().add(fpgaRecord(0xA4, threshold)));
        if (r != ORVIK_OK)
            return r;
        LOG(WARNING) << "set thre successfully";
        r = sendGroupSync(device, RecordGroup().add(fpgaRecord(0xA8, uint32_t(value))));
        if (r != ORVIK_OK)
            return r;
        LOG(WARNING) << "set contrast successfully";
        return ORVIK_OK;
    });
}

int OrvikcamInstance::putSharpen(OrvikcamHandle h, const OrvikcamSharpenParam &p)
{
    return withDevice(h, [&](OrvikcamDevice &device) {
        // Held to the int32 range: a huge strength never wraps.
        const int32_t strength = saturateTrunc<int32_t>(double(p.strength) / 100.0 * 1023.0);
        // Strength is scaled from 100 to 1023, so 50 gives 511.5 and is sent as 511. Enable and
        // strength travel in one group.
        RecordGroup g;
        g.add(fpgaRecord(0x1C0, p.enable));
        g.add(fpgaRecord(0x1EC, uint32_t(strength)));
        return sendGroupSync(device, g);
    });
}

int OrvikcamInstance::getSize(OrvikcamHandle h, uint32_t *width, uint32_t *height)
{
    return withDevice(h, [&](OrvikcamDevice &) -> int {
        // Checked inside the body, so a bad handle is reported ahead of a null pointer.
        if (!width || !height)
            return ORVIK_BAD_ARGUMENT;
        *width = currentWidth;
        *height = currentHeight;
        return ORVIK_OK;
    });
}

int OrvikcamInstance::putCcm(OrvikcamHandle h, uint32_t on, const int32_t *matrix)
{
    return withDevice(h, [&](OrvikcamDevice &device) -> int {
        if (!matrix)
            return ORVIK_BAD_ARGUMENT;
        return sendCcm(device, on, matrix);
    });
}

// Fills 0x140 to 0x17C with one group of sixteen records: the switch, three zeros, the nine matrix
// entries from 0x150 to 0x170, and three more zeros. matrix must hold nine values and is not
// checked here; putCcm does that for outside callers. Negative entries are sent in two's
// complement.
int OrvikcamInstance::sendCcm(OrvikcamDevice &device, uint32_t on, const int32_t *matrix)
{
    RecordGroup g;
    g.add(fpgaRecord(0x140, on));
    for (uint32_t a = 0x144; a <= 0x14C; a += 4)
        g.add(fpgaRecord(a, 0));
    for (uint32_t k = 0; k < 9; ++k)
        g.add(fpgaRecord(0x150 + 4 * k, uint32_t(matrix[k])));
    for (uint32_t a = 0x174; a <= 0x17C; a += 4)
        g.add(fpgaRecord(a, 0));
    return sendGroupSync(device, g);
}

int OrvikcamInstance::putWhiteBalanceGain(OrvikcamHandle h, uint32_t on, const int32_t *gains)
{
    return withDevice(h, [&](OrvikcamDevice &device) -> int {
        if (!gains)
            return ORVIK_BAD_ARGUMENT;
        return sendWhiteBalanceGain(device, on, gains);
    });
}

int OrvikcamInstance::sendWhiteBalanceGain(OrvikcamDevice &device, uint32_t on, const int32_t *gains)
{
    RecordGroup g; // gains = {green, red, blue}
    // Index 1 goes to 0x184, index 0 to 0x188 and index 2 to 0x18C, so the registers run red,
    // green, blue although the array begins with green.
    g.add(fpgaRecord(0x180, on))
        .add(fpgaRecord(0x184, uint32_t(gains[1])))
        .add(fpgaRecord(0x18C, uint32_t(gains[2])))
        .add(fpgaRecord(0x188, uint32_t(gains[0])));
    const int result = asynchSendData(&device, g.data(), g.size());
    LOG(WARNING) << "Orvikcam_put_WhiteBalanceGain:" << result;
    return result;
}

int OrvikcamInstance::putBlackBalance(OrvikcamHandle h, uint32_t red, uint32_t green, uint32_t blue)
{
    return withDevice(h, [&](OrvikcamDevice &device) { return sendBlackBalance(device, red, green, blue); });
}

int OrvikcamInstance::sendBlackBalance(OrvikcamDevice &device, uint32_t red, uint32_t green, uint32_t blue)
{
    RecordGroup g;
    // The single green value fills two registers, 0x118 and 0x11C, so three arguments set four
    // levels.
    g.add(fpgaRecord(0x114, red))
        .add(fpgaRecord(0x118, green))
        .add(fpgaRecord(0x11C, green))
        .add(fpgaRecord(0x120, blue))
        .add(fpgaRecord(0x124, 1));
    return sendGroupSync(device, g);
}

int OrvikcamInstance::putColourTempGains(OrvikcamDevice &device, uint32_t red, uint32_t green, uint32_t blue)
{
    // Sent one record at a time, unlike the grouped setters: the first failure ends the loop, and
    // records sent before it stay in effect.
    const RegisterRecord records[] = {fpgaRecord(0x200, 1), fpgaRecord(0x204, red), fpgaRecord(0x208, green),
                                      fpgaRecord(0x20C, blue)};
    for (const RegisterRecord &r : records) {
        const int sent = synchSendData(&device, r.data(), int(r.size()));
        if (sent != ORVIK_OK)
            return sent;
    }
    return ORVIK_OK;
}

int OrvikcamInstance::getIspParam(OrvikcamHandle h, OrvikISPParam *output, bool *accepted)
{
    return withDevice(h, [&](OrvikcamDevice &device) -> int {
        if (!output)
            return ORVIK_BAD_ARGUMENT;
        bool read = false;
        const int result = loadIspParam(&device, *output, read);
        // Filled in whenever loadIspParam has run, whatever its result; a failed lookup or a null
        // output leaves the caller's flag untouched.
        if (accepted)
            *accepted = read;
        return result;
    });
}

int OrvikcamInstance::saveIspParam(OrvikcamHandle h, const OrvikISPParam &block)
{
    // The qualified name reaches the free function; unqualified, the lookup would stop at this
    // member and the call would not compile.
    return withDevice(h, [&](OrvikcamDevice &device) { return Orvikcamera::saveIspParam(&device, block); });
}

namespace {

constexpr int kFlashPageBytes = 256;

int sendFlashCommand(OrvikcamDevice &device, uint8_t code)
{
    // A flash command is B9 B9 followed by its code twice, the same header layout that putFlash
    // puts before a page.
    const uint8_t command[4] = {0xB9, 0xB9, code, code};
    return synchSendData(&device, command, 4);
}

} // namespace

int OrvikcamInstance::startFlash(OrvikcamHandle h)
{
    return withDevice(h, [](OrvikcamDevice &device) { return sendFlashCommand(device, 0xA8); });
}

int OrvikcamInstance::stopFlash(OrvikcamHandle h)
{
    return withDevice(h, [](OrvikcamDevice &device) { return sendFlashCommand(device, 0xA9); });
}

// One page: B9 B9 A7 A7 and 256 bytes, a shorter page padded with 0xFF (as
// erased flash reads); a longer one is refused.
int OrvikcamInstance::putFlash(OrvikcamHandle h, const unsigned char *data, int length)
{
    return withDevice(h, [&](OrvikcamDevice &device) -> int {
        // Null data is accepted with length 0, which sends a page made up entirely of 0xFF.
        if (length < 0 || length > kFlashPageBytes || (!data && length > 0))
            return ORVIK_BAD_ARGUMENT;
        uint8_t page[4 + kFlashPageBytes] = {0xB9, 0xB9, 0xA7, 0xA7};
        std::memset(page + 4, 0xFF, kFlashPageBytes);
        if (length > 0)
            std::memcpy(page + 4, data, size_t(length));
        // The transfer is always 260 bytes, four of header and 256 of page, however short the
        // data.
        return synchSendData(&device, page, int(sizeof page));
    });
}

void OrvikcamInstance::fpsTick()
{
    cameraFps = frameCount.exchange(0);
    rgbFps = rgbFrameCount.exchange(0);
}

// Applies the camera's stored ISP values when a reload is pending, turns the AE window off, then
// starts the frame-rate timer and the workers. The state becomes streaming only at the end, so
// trigger refuses requests until all the workers have been started.
int OrvikcamInstance::start(OrvikcamHandle h)
{
    return withDevice(h, [&](OrvikcamDevice &device) -> int {
        if (device.state == ORVIK_STATE_CLOSED)
            return ORVIK_DEVICE_CLOSED;
        dropNextFrame = true;
        putBlc(h, 1);
        // Begins as the defaults because a failed transfer still goes on to use this block below.
        OrvikISPParam block = defaultIspParam();
        const int loaded = getIspParam(h, &block, nullptr);
        // A camera that does not answer gets the defaults.
        if ((loaded == ORVIK_OK || loaded == ORVIK_TRANSFER_FAILED) && ispReloadPending) {
            const uint32_t *w = block.words;
            LOG(WARNING) << "wbl rgb:" << w[8] << "," << w[7] << "," << w[9];
            // Words 7, 8 and 9 hold red, green and blue; they are reordered here to the {green,
            // red, blue} layout that sendWhiteBalanceGain expects.
            const int32_t gains[3] = {int32_t(w[8]), int32_t(w[7]), int32_t(w[9])};
            putWhiteBalanceGain(h, 1, gains);
            int32_t matrix[9];
            std::ostringstream ccm;
            for (int k = 0; k < 9; ++k) {
                matrix[k] = int32_t(w[15 + k]);
                ccm << " " << w[15 + k];
            }
            LOG(WARNING) << "CCM:" << ccm.str();
            // All ones is how erased flash reads, so three such words at the front are taken to
            // mean that no matrix was stored, and all nine entries are replaced by the defaults.
            if (w[15] == 0xFFFFFFFFu && w[16] == 0xFFFFFFFFu && w[17] == 0xFFFFFFFFu) {
                const OrvikISPParam defaults = defaultIspParam();
                for (int k = 0; k < 9; ++k)
                    matrix[k] = int32_t(defaults.words[15 + k]);
            }
            putCcm(h, 1, matrix);
            putBlackBalance(h, w[10], w[11], w[12]);
            putColourTempGains(device, 1023, 1023, 1023);
            // With this cleared, a later start leaves out the whole block above and keeps the
            // gains and matrix set in the meantime, unless the flag is raised again.
            ispReloadPending = false;
        }
        // Four zeros switch the window off without touching the stored windows, so a later size
        // change or vertical flip can bring a stored one back. The call also resets the AE records
        // and sends the grid weights.
        areaExposure(h, 0, 0, 0, 0);
        m_fpsTimer.start([this] { fpsTick(); });
        for (Worker w : kRunOrder) {
            device.runWorker(w);
            Win::Clock::sleepMs(20);
        }
        device.state = ORVIK_STATE_STREAMING;
        return ORVIK_OK;
    });
}

int OrvikcamInstance::stop(OrvikcamHandle h)
{
    return withDevice(h, [&](OrvikcamDevice &device) -> int {
        // A device that is already stopped, or opened and not started, answers success without
        // touching the workers, so a repeated stop does no harm. Other states fall through to the
        // shutdown.
        switch (device.state.load()) {
        case ORVIK_STATE_STOPPED:
            LOG(INFO) << "Orvikcam_Stop called but already stopped, return simply";
            return ORVIK_OK;
        case ORVIK_STATE_CLOSED:
            LOG(INFO) << "Orvikcam_Stop called but already closed, return ORVIK_DEVICE_CLOSED";
            return ORVIK_DEVICE_CLOSED;
        case ORVIK_STATE_OPENED:
            return ORVIK_OK;
        default:
            break;
        }
        // Stopping also cancels a pending reload, so the next start does not overwrite the current
        // ISP values with the stored ones.
        ispReloadPending = false;
        for (Worker w : kStopOrder)
            device.stopWorker(w);
        device.state = ORVIK_STATE_STOPPED;
        return ORVIK_OK;
    });
}

int OrvikcamInstance::trigger(OrvikcamHandle h)
{
    return withDevice(h, [&](OrvikcamDevice &device) -> int {
        if (device.state != ORVIK_STATE_STREAMING)
            return ORVIK_DEVICE_CLOSED;
        // Only raises a flag on the device; no command is sent to the camera from here.
        device.capturePending = true;
        return ORVIK_OK;
    });
}

int OrvikcamInstance::setTriggerMode(OrvikcamHandle h, uint32_t mode)
{
    return withDevice(h, [&](OrvikcamDevice &device) -> int {
        if (mode > 1)
            return ORVIK_BAD_ARGUMENT;
        // Read once, so both comparisons see the same state even if another thread changes it in
        // between. The mode cannot be changed while streaming, and that case answers with the same
        // code as a closed device.
        const uint32_t state = device.state;
        if (state == ORVIK_STATE_STREAMING || state == ORVIK_STATE_CLOSED)
            return ORVIK_DEVICE_CLOSED;
        device.triggerMode = mode;
        // Drops a request that is still waiting, so that it cannot carry over into a later switch
        // back to mode 1.
        if (mode == 0)
            device.capturePending = false;
        return ORVIK_OK;
    });
}

int OrvikcamInstance::balanceRequest(OrvikcamDevice &device, const uint8_t *frame, uint32_t length)
{
    if (m_settingsState == IniFile::NotOpened)
        return -1;
    // The buffer grows and does not shrink, so it may be longer than the present frame; length is
    // therefore passed on separately.
    if (m_balanceFrame.size() < length)
        m_balanceFrame.resize(length);
    std::memcpy(m_balanceFrame.data(), frame, length);
    std::thread worker([this, &device, length] { balanceWorker(device, length); });
    // The join blocks the calling thread until the balance work is done. It keeps the device
    // reference valid for the worker and stops the next request from overwriting m_balanceFrame
    // while it is being read.
    worker.join();
    return 0;
}

void OrvikcamInstance::balanceWorker(OrvikcamDevice &device, uint32_t length)
{
    runBalanceWorker(*this, device, m_balanceFrame.data(), length, m_rawFrame16);
}

int OrvikcamInstance::withDevice(OrvikcamHandle h, const std::function<int(OrvikcamDevice &)> &body)
{
    // This shared pointer keeps the device object alive until body returns, even if the table lets
    // go of it meanwhile. When the lookup fails, body does not run. Bodies may call other handle
    // methods, as start and setSize do, and each of those looks the device up again.
    std::shared_ptr<OrvikcamDevice> device;
    const int found = devices.find(h, device);
    return found != ORVIK_OK ? found : body(*device);
}

} // namespace Orvikcamera
