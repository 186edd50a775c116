#pragma once

// GMngr: the process-wide owner of everything GigE. One broadcast socket per
// allowed adapter, discovery once a second, the camera map (keyed by key
// text, byte-wise order, at most kMaxCameras), broadcast commands, and two
// threads: the manager thread (10 ms turns, the only sender and receiver) and
// the notify thread (address changes). Nothing is sent before start().

#include "gcam_transport.h"
#include "gige_socket_transport.h"
#include "ipadapters.h"
#include "modelrecord.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace gige {

class GMngr : public GCamHost
{
public:
    using ListChanged = std::function<void()>;
    using AdapterSource = std::function<std::vector<Win::IpAdapter>()>;

    static constexpr std::size_t kMaxCameras = 256;
    static constexpr std::size_t kMaxSockets = 64;
    static constexpr std::uint32_t kTurnMs = 10;
    static constexpr std::uint32_t kDiscoveryMs = 1000;

    explicit GMngr(ListChanged listChanged, AdapterSource adapters = Win::listIpAdapters);
    ~GMngr() override;
    GMngr(const GMngr &) = delete;
    GMngr &operator=(const GMngr &) = delete;

    // Starts both threads; false when a thread cannot start.
    bool start();
    // Stops and joins both threads (bounded); the object stays usable for listing.
    void shutdown();

    // GCamHost
    void wake() override;
    std::uint8_t nextSessionId() override;
    HRESULT enqueueBroadcast(const std::shared_ptr<BCmd> &command, const GCam &camera, bool wait) override;
    std::uint32_t tick() override;

    // "~" + key, or "#" + IP text (the last in key order); empty otherwise.
    std::shared_ptr<GCam> FindCamera(const std::string &id) const;
    // The user name of FindCamera's camera, read under the list's lock.
    std::optional<std::string> CameraName(const std::string &id) const;
    // One entry per camera in key order.
    void listCameras(std::vector<orvikcam::DeviceEntry> &out) const;
    std::size_t cameraCount() const;
    std::vector<std::shared_ptr<GigeAdapter>> adapters() const;

    // One manager turn; the manager thread runs it every kTurnMs.
    void turn();

private:
    void loop();
    void notifyloop();
    void openAdapters();
    void notifyproc();
    void cleanadapter(bool reread);
    void onAdapterRead(const std::shared_ptr<GigeAdapter> &adapter);
    void discovery(const std::uint8_t *data, std::size_t length, const std::shared_ptr<GigeAdapter> &adapter,
                   const sockaddr_in &from);
    void nextBroadcast();
    void sendBroadcast();
    void idleTurn(std::uint32_t now);
    std::vector<std::shared_ptr<GCam>> cameras() const;
    std::shared_ptr<GCam> findLocked(const std::string &id) const;
    void notifyListChanged();

    ListChanged m_listChanged;
    AdapterSource m_adapterSource;
    std::atomic<bool> m_running{false};
    mutable std::mutex m_mutex;
    int m_wakeSocket = -1;
    std::vector<std::shared_ptr<GigeAdapter>> m_adapters;
    std::map<std::string, std::shared_ptr<GCam>> m_cameras;
    std::thread m_loopThread;
    std::thread m_notifyThread;
    std::atomic<std::int32_t> m_adapterChanges{0};
    Win::AddressChangeWaiter m_addressWaiter;
    std::atomic<std::uint8_t> m_sessionCounter{0};

    std::deque<std::shared_ptr<BCmd>> m_broadcastQueue;
    std::shared_ptr<BCmd> m_broadcast;
    std::uint32_t m_broadcastLastSend = 0;
    std::uint32_t m_broadcastFirstSend = 0;
    std::uint32_t m_broadcastSequence = 0;
    std::uint32_t m_broadcastNext = 0;
    std::uint32_t m_broadcastRetries = 0;
    std::uint32_t m_lastDiscovery = 0;
};

// Process-wide entry points of the exports.
HRESULT GigeEnable(GMngr::ListChanged listChanged);
void GigeShutdown();
void GigeListCameras(std::vector<orvikcam::DeviceEntry> &out);
HRESULT GigeGetCameraString(const char16_t *id, char *buffer, std::size_t size);
// The user name of the camera by id ('~' key or '#' address) into buffer, cut
// to size - 1 bytes: E_UNEXPECTED before GigeEnable, E_INVALIDARG for no such camera.
HRESULT GigeGetCameraName(const char16_t *id, char *buffer, std::size_t size);
GMngr *GigeManager();

} // namespace gige
