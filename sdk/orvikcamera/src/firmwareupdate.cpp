/*
 * Updates the camera's two firmware images. The FX3 path reads a whole file, sends it as numbered
 * 512-byte blocks and waits for a status after each, all on the caller's thread. The FPGA path
 * turns a text file into bytes and writes them as 256-byte flash pages on a worker thread, so its
 * start call returns before the outcome is known. One process-wide slot admits a single FPGA
 * update at a time.
 */
#include "firmwareupdate.h"

#include "ispparam.h"
#include "orvikcam_packet.h"
#include "orvikcamdevice.h"
#include "orvikcaminstance.h"

#include "winclock.h"

#include <glog/logging.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace Orvikcamera {

namespace {

constexpr size_t kStatusBytes = 16;
constexpr int64_t kFlashSettleMs = 20000;
constexpr int kPageAttempts = 100;
constexpr size_t kPageBytes = 256;

void report(OrvikcamDevice &device, int stage, double percent)
{
    const OrvikcamDevice::Callbacks cb = device.callbacks();
    if (cb.upgrade)
        cb.upgrade(stage, float(percent), cb.context);
}

// Sends one firmware frame and reads its status: 0 with the status length
// and byte 7, 4 a failed send.
int exchange(OrvikcamDevice &device, const std::vector<uint8_t> &frame, long &statusLength, uint8_t &status)
{
    long len = long(frame.size());
    if (!device.auxOut->xferData(const_cast<uint8_t *>(frame.data()), len))
        return ORVIK_TRANSFER_FAILED;
    uint8_t reply[kStatusBytes] = {};
    // The length goes in as the room in the buffer and comes back as the bytes received. A failed
    // read becomes 0 and still returns ORVIK_OK, so callers must check statusLength before using
    // status.
    statusLength = long(kStatusBytes);
    if (!device.auxIn->xferData(reply, statusLength))
        statusLength = 0;
    status = reply[7];
    return ORVIK_OK;
}

// Puts the block index before the data, high byte first, so block 300 starts with 1 and 44.
std::vector<uint8_t> blockFrame(size_t index, const uint8_t *data, size_t length)
{
    std::vector<uint8_t> payload{uint8_t(index >> 8), uint8_t(index)};
    payload.insert(payload.end(), data, data + length);
    return ispFrame(3, payload.data(), payload.size());
}

// Upper-case letters need 55 taken off: 'A' is 65 and gives 10, 'F' is 70 and gives 15.
int hexValue(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c - 55;
}

// The one FPGA update at a time, kept for the life of the process.
struct UpdateSlot
{
    std::mutex mutex;
    std::thread thread;
    bool running = false;
};

// The slot is never freed: destroying it at process exit with its thread still joinable would call
// std::terminate.
UpdateSlot &updateSlot()
{
    static UpdateSlot *slot = new UpdateSlot;
    return *slot;
}

} // namespace

int OrvikUpgradeFx3::Upgrade(const char *path)
{
    std::error_code error;
    if (!path || !std::filesystem::is_regular_file(path, error))
        return ORVIK_BAD_ARGUMENT;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return ORVIK_BAD_ARGUMENT;
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    // An empty file sends nothing; past 65536 blocks the 16-bit index would wrap.
    if (end <= 0 || uint64_t(end) > uint64_t(kMaxBlocks) * kBlockBytes)
        return ORVIK_BAD_ARGUMENT;
    const size_t size = size_t(end);
    std::vector<uint8_t> bytes(size);
    file.seekg(0);
    if (!file.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(size)))
        return ORVIK_BAD_ARGUMENT;
    file.close();
    if (const int missing = missingEndpoint(&m_device))
        return missing;

    // A 1300-byte file gives 2 blocks and a tail of 276 bytes, which goes out as block 2 without
    // padding.
    const size_t blocks = size / kBlockBytes;
    const size_t tail = size - blocks * kBlockBytes;
    report(m_device, kUpgradeStarted, 0.0);
    long statusLength = 0;
    uint8_t status = 0;
    for (size_t i = 0; i < blocks; ++i) {
        if (exchange(m_device, blockFrame(i, bytes.data() + kBlockBytes * i, kBlockBytes), statusLength, status))
            return ORVIK_TRANSFER_FAILED;
        if (statusLength <= 0)
            return 6;
        // The percent counts the bytes before this block: for 1300 bytes the two reports are 0 and
        // about 39.4.
        report(m_device, kUpgradeProgress, double(kBlockBytes * i) / double(size) * 100.0);
    }
    if (tail == 0)
        return ORVIK_OK;
    if (exchange(m_device, blockFrame(blocks, bytes.data() + kBlockBytes * blocks, tail), statusLength, status))
        return ORVIK_TRANSFER_FAILED;
    report(m_device, kUpgradeDone, 100.0);
    if (statusLength <= 0)
        return 6;
    return mappedStatus(status);
}

bool readFpgaTokens(const std::string &path, std::string &bytes)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    std::ifstream file(path);
    if (!file)
        return false;
    bytes.clear();
    std::string token;
    while (file >> token) {
        if (token.size() < 2)
            return false; // its second character would be the terminator
        bytes.push_back(char(uint8_t(16 * hexValue(token[0]) + hexValue(token[1]))));
    }
    // Reaching the end of the file also sets the fail bit, so bad() is what singles out a read
    // error.
    return !file.bad();
}

void fpgaUpdateThread(OrvikcamInstance &instance, OrvikcamHandle h, std::shared_ptr<OrvikcamDevice> device,
                      std::string path)
{
    // Every return below has to clear this flag again; the catch in startFpgaUpdate does it for an
    // exception.
    device->readersPaused = true;
    std::string bytes;
    if (!readFpgaTokens(path, bytes)) {
        LOG(WARNING) << "file path is unvalid";
        device->readersPaused = false;
        return;
    }
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    const size_t count = bytes.size();
    instance.startFlash(h);
    Win::Clock::sleepMs(kFlashSettleMs);
    report(*device, kUpgradeStarted, 0.0);
    const size_t pages = count / kPageBytes;
    for (size_t p = 0; p < pages; ++p) {
        bool written = false;
        for (int attempt = 0; attempt < kPageAttempts && !written; ++attempt) {
            written = instance.putFlash(h, data + kPageBytes * p, int(kPageBytes)) == ORVIK_OK;
            if (!written) {
                LOG(WARNING) << attempt << ":Orvikcam_put_flash FAIL";
                Win::Clock::sleepMs(1);
            }
        }
        const double percent = double(kPageBytes * p) / double(count) * 100.0;
        if (!written) {
            // A page that never took: the image is incomplete, so say so and stop.
            instance.stopFlash(h);
            device->readersPaused = false;
            LOG(WARNING) << "upgrade fpga failed at page " << p;
            report(*device, kUpgradeFailed, percent);
            instance.close(h);
            return;
        }
        Win::Clock::sleepMs(2);
        report(*device, kUpgradeProgress, percent);
    }
    // The rest is filled up to a whole page with 0xFF: 600 bytes make 2 full pages and a last one
    // of 88 data bytes and 168 filler bytes. When the count divides evenly, a page of nothing but
    // 0xFF is still sent.
    unsigned char last[kPageBytes];
    std::fill(std::begin(last), std::end(last), 0xFF);
    std::copy_n(data + kPageBytes * pages, count % kPageBytes, last);
    instance.putFlash(h, last, int(kPageBytes));
    instance.stopFlash(h);
    report(*device, kUpgradeDone, 100.0);
    device->readersPaused = false;
    // This frees h, so it has to follow the last use of the handle; the shared_ptr keeps the
    // device object itself alive.
    instance.close(h);
    LOG(WARNING) << "upgrade fpga over";
}

int startFpgaUpdate(OrvikcamInstance &instance, OrvikcamHandle h, const char *path)
{
    std::shared_ptr<OrvikcamDevice> device;
    if (const int found = instance.devices.find(h, device))
        return found;
    UpdateSlot &slot = updateSlot();
    // Held until the function returns, so two callers cannot both start an update and the worker
    // cannot clear running before slot.thread is assigned.
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.running)
        return ORVIK_DEVICE_CLOSED;
    // The worker clears running under this mutex as its last step, so joining while holding the
    // mutex cannot deadlock.
    if (slot.thread.joinable())
        slot.thread.join(); // the earlier update has ended
    if (device->state == ORVIK_STATE_STOPPED && device->command) {
        RegisterRecord standby = sensorRecord(kSensorStandby, 1);
        long len = long(standby.size());
        if (device->command->xferData(standby.data(), len)) {
            LOG(WARNING) << "stop sensor finish";
            Win::Clock::sleepMs(1000);
        }
    }
    slot.running = true;
    std::string file = path ? path : "";
    // The instance is captured by reference and must outlive the thread; the device is shared and
    // the path copied.
    slot.thread = std::thread([&instance, h, device, file, &slot] {
        // An exception leaving a thread function calls std::terminate. Caught here, it still lets
        // running be cleared for the next update.
        try {
            fpgaUpdateThread(instance, h, device, file);
        } catch (...) {
            LOG(WARNING) << "upgrade fpga ended by an exception";
            device->readersPaused = false;
        }
        std::lock_guard<std::mutex> lock(slot.mutex);
        slot.running = false;
    });
    return ORVIK_OK;
}

int updateFx3(OrvikcamInstance &instance, OrvikcamHandle h, const char *path)
{
    return instance.withDevice(h, [&](OrvikcamDevice &device) {
        auto upgrade = std::make_shared<OrvikUpgradeFx3>(device);
        return upgrade->Upgrade(path);
    });
}

} // namespace Orvikcamera
