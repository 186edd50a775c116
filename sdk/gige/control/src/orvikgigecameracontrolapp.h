#pragma once

// The GigE control library's state, from load to unload: the initialised
// flag, the global lock, the device table (64 IPv4 addresses, a device's
// index is its position), a lock per device made on first use, the channel
// table (keys "a.b.c.d:port" with each channel's next request id), flash
// progress and register-description paths by device index, and 64 stream
// receiver slots.
//
// Request ids of a channel run 1 .. 65535 and wrap to 1 (0 is never used; a
// stored 0 counts as 1). Channel k sends from local UDP port 55910 + k. The
// global lock guards the tables and the creation of device locks only, never
// a network wait.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace GigeControl {

class GigeStreamReceiver;
struct StreamSource;

constexpr int kMaxDevices = 64;
constexpr int kMaxStreams = 64;
constexpr std::uint16_t kGvcpPort = 3956;
constexpr std::uint16_t kChannelBasePort = 55910;

struct Channel {
    int index = -1;         // -1: the device table is full (a 65th distinct address)
    std::uint16_t requestId = 0;
    int deviceIndex = -1;
    std::uint16_t localPort() const { return std::uint16_t(kChannelBasePort + index); }
};

// Whether acknowledgement id `id` answers a command older than `awaited`,
// judged in the 1 .. 65535 cycle: up to 32767 behind is earlier.
bool isEarlierId(std::uint16_t id, std::uint16_t awaited);

class COrvikGigeCameraControlApp
{
public:
    COrvikGigeCameraControlApp() = default;
    COrvikGigeCameraControlApp(const COrvikGigeCameraControlApp &) = delete;
    COrvikGigeCameraControlApp &operator=(const COrvikGigeCameraControlApp &) = delete;

    // The channel of (address, port) with its next request id, the device
    // appended when new; index -1 when the device table is full.
    Channel AcquireChannel(const std::uint8_t *ip, std::uint16_t port);
    // The device index of the address, appended when new; -1 when the table is full.
    int FindOrAddDevice(const std::uint8_t *ip);
    // The device index of the address; -1 when it is not in the table.
    int findDevice(const std::uint8_t *ip) const;
    // The device's own lock (made on first use); null for an index outside the table.
    std::mutex *deviceLock(int deviceIndex);

    // Discovery rewrites the device table with the cameras that answered; channels stay.
    void setDevices(const std::vector<std::array<std::uint8_t, 4>> &devices);
    std::vector<std::array<std::uint8_t, 4>> devices() const;

    bool isInitialised() const;
    void setInitialised(bool initialised);

    // Flash progress (stage, total, done) and register-description paths by device index.
    struct Progress {
        int stage = 0, total = 0, done = 0;
    };
    Progress progress(int deviceIndex) const;
    void setProgress(int deviceIndex, const Progress &progress);
    std::string xmlPath(int deviceIndex) const;
    void setXmlPath(int deviceIndex, const std::string &path);

    // Stream slots, claimed and cleared under the global lock.
    enum class OpenResult { Opened, AlreadyOpen, NoSlot, NotStarted };
    // The camera's receiver: the open one, or a new one in the first free
    // slot with its thread started.
    OpenResult openStream(const std::uint8_t *ip, int hostPort, StreamSource source);
    // The camera's receiver, kept alive for the caller; null when none.
    std::shared_ptr<GigeStreamReceiver> stream(const std::uint8_t *ip) const;
    // Clears the camera's slot and stops its receiver (joined); false when none.
    bool closeStream(const std::uint8_t *ip);
    // Every receiver stopped and its slot cleared (unload).
    void closeStreams();

    // Held shared by every packet-service call, exclusively by discovery's
    // restart of the service (no restart under another call).
    std::shared_mutex &serviceLock() { return m_serviceLock; }

private:
    int deviceIndexLocked(const std::uint8_t *ip);

    mutable std::mutex m_mutex; // the global lock
    std::shared_mutex m_serviceLock;
    bool m_initialised = false;
    std::vector<std::array<std::uint8_t, 4>> m_devices;
    std::array<std::unique_ptr<std::mutex>, kMaxDevices> m_deviceLocks;
    std::vector<std::string> m_channelKeys;
    std::vector<std::string> m_nextIds; // decimal text, as stored
    std::array<Progress, kMaxDevices> m_progress{};
    std::array<std::string, kMaxDevices> m_xmlPaths;
    std::array<std::shared_ptr<GigeStreamReceiver>, kMaxStreams> m_streams;
};

} // namespace GigeControl
