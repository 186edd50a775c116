/*
 * Hands out the stable numbers that the library's per-camera work hangs on and owns the stream
 * receivers. An address becomes a device index, an address with a port becomes a channel with a
 * running request id, and a camera's stream takes a slot. The methods here take one mutex that
 * cannot be locked twice by a thread, so they share work through deviceIndexLocked, which expects
 * it to be held already. What leaves the lock is a copy, a shared pointer or a pointer to a device
 * lock, so callers do their slow work without holding the tables.
 */
#include "orvikgigecameracontrolapp.h"

#include "gigestreamreceiver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace GigeControl {

// Adding 65535 before the modulo keeps the distance positive across the wrap. Awaiting 2, id 65535
// gives 2 and is earlier; awaiting 65535, id 1 gives 65534 and is not.
bool isEarlierId(std::uint16_t id, std::uint16_t awaited)
{
    if (id == awaited || id == 0 || awaited == 0)
        return false;
    // Distance back from awaited to id in the 1 .. 65535 cycle.
    const int behind = (int(awaited) - int(id) + 65535) % 65535;
    return behind > 0 && behind <= 32767;
}

// The caller holds m_mutex; locking it here would deadlock AcquireChannel and FindOrAddDevice. A
// known address is found even when the table is full, since the limit is tested after the search.
int COrvikGigeCameraControlApp::deviceIndexLocked(const std::uint8_t *ip)
{
    for (std::size_t i = 0; i < m_devices.size(); ++i)
        if (std::memcmp(m_devices[i].data(), ip, 4) == 0)
            return int(i);
    if (m_devices.size() >= std::size_t(kMaxDevices))
        return -1;
    m_devices.push_back({ip[0], ip[1], ip[2], ip[3]});
    return int(m_devices.size() - 1);
}

Channel COrvikGigeCameraControlApp::AcquireChannel(const std::uint8_t *ip, std::uint16_t port)
{
    // The longest key, four three-digit numbers and a five-digit port, takes 21 characters plus
    // the terminator.
    char key[32];
    std::snprintf(key, sizeof key, "%d.%d.%d.%d:%d", ip[0], ip[1], ip[2], ip[3], int(port));
    std::lock_guard<std::mutex> lock(m_mutex);
    Channel channel;
    channel.deviceIndex = deviceIndexLocked(ip);
    // Leaving before the key is looked up means a refused address adds no channel.
    if (channel.deviceIndex < 0)
        return channel;
    const auto it = std::find(m_channelKeys.begin(), m_channelKeys.end(), key);
    if (it == m_channelKeys.end()) {
        m_channelKeys.emplace_back(key);
        // The first caller gets id 1 at once, so the stored text is already the id for the second
        // call.
        m_nextIds.emplace_back("2");
        channel.index = int(m_channelKeys.size() - 1);
        channel.requestId = 1;
        return channel;
    }
    channel.index = int(it - m_channelKeys.begin());
    // Text without digits parses as 0 and falls to the range check below, which restarts the
    // channel at 1.
    long stored = std::strtol(m_nextIds[std::size_t(channel.index)].c_str(), nullptr, 10);
    if (stored < 1 || stored > 65535)
        stored = 1;
    channel.requestId = std::uint16_t(stored);
    // The id is advanced under the same lock that read it, so two threads cannot draw the same
    // one. After 65535 is handed out, 1 is stored.
    m_nextIds[std::size_t(channel.index)] = std::to_string(stored == 65535 ? 1 : stored + 1);
    return channel;
}

int COrvikGigeCameraControlApp::FindOrAddDevice(const std::uint8_t *ip)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return deviceIndexLocked(ip);
}

int COrvikGigeCameraControlApp::findDevice(const std::uint8_t *ip) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::size_t i = 0; i < m_devices.size(); ++i)
        if (std::memcmp(m_devices[i].data(), ip, 4) == 0)
            return int(i);
    return -1;
}

std::mutex *COrvikGigeCameraControlApp::deviceLock(int deviceIndex)
{
    if (deviceIndex < 0 || deviceIndex >= kMaxDevices)
        return nullptr;
    // The mutex is made under the global lock so that two first users get the same one. The
    // returned pointer outlives this lock because the slot is not reset afterwards.
    std::lock_guard<std::mutex> lock(m_mutex);
    auto &slot = m_deviceLocks[std::size_t(deviceIndex)];
    if (!slot)
        slot = std::make_unique<std::mutex>();
    return slot.get();
}

void COrvikGigeCameraControlApp::setDevices(const std::vector<std::array<std::uint8_t, 4>> &devices)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Addresses past the first 64 are dropped. An index is a position, so the new list can give an
    // address a different index.
    m_devices.assign(devices.begin(), devices.begin() + std::ptrdiff_t(std::min<std::size_t>(devices.size(), kMaxDevices)));
}

std::vector<std::array<std::uint8_t, 4>> COrvikGigeCameraControlApp::devices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices;
}

bool COrvikGigeCameraControlApp::isInitialised() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_initialised;
}

void COrvikGigeCameraControlApp::setInitialised(bool initialised)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_initialised = initialised;
}

COrvikGigeCameraControlApp::Progress COrvikGigeCameraControlApp::progress(int deviceIndex) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An index out of range reads as all zeros, the same as a device with no progress set.
    return deviceIndex >= 0 && deviceIndex < kMaxDevices ? m_progress[std::size_t(deviceIndex)] : Progress{};
}

void COrvikGigeCameraControlApp::setProgress(int deviceIndex, const Progress &progress)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (deviceIndex >= 0 && deviceIndex < kMaxDevices)
        m_progress[std::size_t(deviceIndex)] = progress;
}

std::string COrvikGigeCameraControlApp::xmlPath(int deviceIndex) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return deviceIndex >= 0 && deviceIndex < kMaxDevices ? m_xmlPaths[std::size_t(deviceIndex)] : std::string();
}

void COrvikGigeCameraControlApp::setXmlPath(int deviceIndex, const std::string &path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (deviceIndex >= 0 && deviceIndex < kMaxDevices)
        m_xmlPaths[std::size_t(deviceIndex)] = path;
}

COrvikGigeCameraControlApp::OpenResult COrvikGigeCameraControlApp::openStream(const std::uint8_t *ip, int hostPort,
                                                                           StreamSource source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int free = -1;
    for (int i = 0; i < kMaxStreams; ++i) {
        const auto &slot = m_streams[std::size_t(i)];
        // The search goes on after a free slot is found, because the camera may sit in a later
        // one: with slot 0 free and slot 3 holding it, the answer is AlreadyOpen.
        if (slot && slot->isFor(ip))
            return OpenResult::AlreadyOpen;
        if (!slot && free < 0)
            free = i;
    }
    if (free < 0)
        return OpenResult::NoSlot;
    auto receiver = std::make_shared<GigeStreamReceiver>(ip, hostPort, free, std::move(source));
    // The slot is filled after a successful start, so a failed one leaves it free for the next
    // attempt.
    if (!receiver->start())
        return OpenResult::NotStarted;
    m_streams[std::size_t(free)] = std::move(receiver);
    return OpenResult::Opened;
}

std::shared_ptr<GigeStreamReceiver> COrvikGigeCameraControlApp::stream(const std::uint8_t *ip) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &slot : m_streams)
        if (slot && slot->isFor(ip))
            return slot;
    return nullptr;
}

bool COrvikGigeCameraControlApp::closeStream(const std::uint8_t *ip)
{
    std::shared_ptr<GigeStreamReceiver> receiver;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto &slot : m_streams)
            if (slot && slot->isFor(ip)) {
                // Swapping with an empty pointer frees the slot under the lock, while the stop
                // below waits outside it and does not hold up other table users.
                receiver.swap(slot);
                break;
            }
    }
    if (!receiver)
        return false;
    receiver->stop(); // joined here; a grab still holding it sees it stopped
    return true;
}

void COrvikGigeCameraControlApp::closeStreams()
{
    std::array<std::shared_ptr<GigeStreamReceiver>, kMaxStreams> all;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // All slots become empty in one step, so stream() finds nothing from here on while the
        // receivers are stopped one by one.
        all.swap(m_streams);
    }
    for (auto &receiver : all)
        if (receiver)
            receiver->stop();
}

} // namespace GigeControl
