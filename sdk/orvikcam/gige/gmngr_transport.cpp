/*
 * Finds GigE cameras by broadcast and serves them from one manager thread, while a second thread
 * reports address changes. Each turn polls the wake, adapter and camera sockets: discovery replies
 * become map entries, other valid replies can complete the broadcast command in flight, and turns
 * without readable sockets do the timed work. Other threads hand in work by changing shared state
 * and then calling wake(). m_mutex guards the adapter list, the camera map and the broadcast
 * queue; the command in flight and its retry state belong to the manager thread. The Gige
 * functions at the end reach one process-wide manager, published once GigeEnable succeeds.
 */
#include "gmngr_transport.h"

#include "gige_ipconfig.h"
#include "gige_checks.h"
#include "gige_modelrecord.h"
#include "modelregistry.h"
#include "orvikcamlog.h"
#include "winclock.h"
#include "winversion.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace gige {

namespace {

#define GM_TRACE(...) ORVIKCAM_LOG_IF(::orvikcam::kLogNormalMask, __VA_ARGS__)
#define GM_WARN(...) ORVIKCAM_LOG_IF(::orvikcam::kLogErrorMask, __VA_ARGS__)

// Leaves the socket to the caller. The IPv4 values are stored as they come, so they must already
// be in network byte order; only the port is converted, with 0 standing for kDiscoveryPort.
std::shared_ptr<GigeAdapter> fromIpAdapter(const Win::IpAdapter &a)
{
    auto out = std::make_shared<GigeAdapter>();
    out->local.sin_family = AF_INET;
    out->local.sin_addr.s_addr = a.ipv4;
    out->mac = a.mac;
    out->ifindex = a.index;
    out->mtu = a.mtu;
    out->name = a.name;
    out->broadcast.sin_family = AF_INET;
    out->broadcast.sin_addr.s_addr = a.broadcastIpv4;
    out->broadcast.sin_port = htons(a.broadcastPort ? a.broadcastPort : kDiscoveryPort);
    out->bindToDevice = a.name != Win::kLoopbackTestAdapter;
    return out;
}

// The broadcast address is not compared. A change of MTU or local address alone makes the adapter
// a different one, so notifyproc closes its socket.
bool sameAdapter(const GigeAdapter &a, const GigeAdapter &b)
{
    return a.ifindex == b.ifindex && a.mtu == b.mtu && a.mac == b.mac && a.name == b.name
        && a.local.sin_addr.s_addr == b.local.sin_addr.s_addr;
}

// Picks the largest of three payloads that fits one packet; the extra 28 bytes equal an IPv4
// header without options (20) plus a UDP header (8). With a 36-byte header, MTU 9000 passes 8064
// and gives 8000, while MTU 1500 fails both 8064 and 4064 and gives 1408.
std::uint32_t payloadForMtu(std::uint32_t mtu, std::size_t headerSize)
{
    if (mtu >= headerSize + 8028)
        return 8000;
    if (mtu >= headerSize + 4028)
        return 4000;
    return 1408;
}

// Makes a UDP socket connected to itself, so a byte sent on it makes it readable and ends the poll
// in turn(). Non-blocking mode lets turn() drain it until recv fails. Answers -1 on failure, which
// wake() and the poll list both tolerate.
int makeWakeSocket()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof self;
    // The order matters: bind to port 0 lets the kernel choose a port, getsockname writes that
    // port into self, and connect then needs it as the destination.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&self), sizeof self) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&self), &length) != 0
        || ::connect(fd, reinterpret_cast<sockaddr *>(&self), sizeof self) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

GMngr::GMngr(ListChanged listChanged, AdapterSource adapters)
    : m_listChanged(std::move(listChanged)), m_adapterSource(std::move(adapters))
{
    m_wakeSocket = makeWakeSocket();
    openAdapters();
}

// The threads must be joined before the sockets close, since the manager thread polls and reads
// them.
GMngr::~GMngr()
{
    shutdown();
    for (auto &a : m_adapters)
        sockclose(a->socket);
    if (m_wakeSocket >= 0)
        ::close(m_wakeSocket);
}

void GMngr::openAdapters()
{
    std::vector<Win::IpAdapter> list = m_adapterSource();
    GM_TRACE("%s: %u", "enum_adapter", unsigned(list.size()));
    for (const Win::IpAdapter &ip : list) {
        auto adapter = fromIpAdapter(ip);
        // An adapter without a socket is left out of the list, so it does not block a later
        // attempt in notifyproc.
        adapter->socket = socknew(*adapter, true);
        if (adapter->socket < 0)
            continue;
        GM_TRACE("%s: %s, mtu = %d, ifindex = %d", "GMngr", GigeIpText(adapter->local).c_str(), int(adapter->mtu),
                 int(adapter->ifindex));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_adapters.push_back(adapter);
    }
}

bool GMngr::start()
{
    GM_TRACE("%s", "init");
    // Must be set before the threads start, or their loops could see false and end at once.
    m_running = true;
    try {
        m_loopThread = std::thread([this] { loop(); });
        m_notifyThread = std::thread([this] { notifyloop(); });
    } catch (const std::system_error &) {
        // If the second thread fails to start, the first is already running and must be joined;
        // shutdown() skips whichever thread is not joinable.
        shutdown();
        return false;
    }
    return true;
}

// Clears the running flag before waking, so the manager thread leaves its poll and sees the flag.
// The address waiter is stopped before the notify thread is joined, because that thread may be
// blocked in wait(). A later call finds nothing joinable and returns.
void GMngr::shutdown()
{
    if (!m_loopThread.joinable() && !m_notifyThread.joinable())
        return;
    GM_TRACE("%s", "gige_fini");
    GM_TRACE("%s", "fini");
    m_running = false;
    wake();
    if (m_loopThread.joinable())
        m_loopThread.join();
    m_addressWaiter.stop();
    if (m_notifyThread.joinable())
        m_notifyThread.join();
}

void GMngr::wake()
{
    if (m_wakeSocket >= 0) {
        const char t = 't';
        // The result can be ignored: if the byte does not fit because others are queued, the
        // socket is already readable.
        [[maybe_unused]] const ssize_t n = ::send(m_wakeSocket, &t, 1, MSG_NOSIGNAL);
    }
}

// Counts 1 to 255 and back to 1, so 0 is not handed out: 254 gives 255, then 1. A failed exchange
// reloads current, so callers on several threads each take their own step of the counter.
std::uint8_t GMngr::nextSessionId()
{
    std::uint8_t current = m_sessionCounter.load();
    std::uint8_t next;
    do {
        next = current == 255 ? 1 : std::uint8_t(current + 1);
    } while (!m_sessionCounter.compare_exchange_weak(current, next));
    return next;
}

// The 32-bit value wraps after about 49.7 days. Elapsed times are therefore taken as unsigned
// differences: from 0xFFFFFFFB to 5 is 10.
std::uint32_t GMngr::tick()
{
    return std::uint32_t(Win::Clock::nowMs());
}

// Queues the command for the manager thread and, with wait, blocks until the reply or the timeout.
// Do not wait on the manager thread itself: it is the one that reads replies and answers the
// waiter.
HRESULT GMngr::enqueueBroadcast(const std::shared_ptr<BCmd> &command, const GCam &camera, bool wait)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (std::find(m_adapters.begin(), m_adapters.end(), camera.adapter()) == m_adapters.end())
            return E_INVALIDARG;
        // The addresses and the waiter must be in place before the push, as the manager thread may
        // take the command as soon as the lock is released.
        command->cameraMac = camera.info().mac;
        command->adapterMac = camera.adapter()->mac;
        if (wait)
            command->waiter = std::make_shared<GRes>();
        m_broadcastQueue.push_back(command);
    }
    wake();
    if (!wait)
        return S_OK;
    // On timeout the command is not withdrawn; it may still be queued or in flight, kept alive by
    // its shared pointer.
    if (!command->waiter->wait(command->timeout))
        return kHrTimeout;
    std::lock_guard<std::mutex> lock(command->waiter->mutex);
    command->data = command->waiter->data;
    return S_OK;
}

// The returned pointer keeps the camera alive even if idleTurn later drops it from the map.
std::shared_ptr<GCam> GMngr::FindCamera(const std::string &id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return findLocked(id);
}

// Copies the name while holding the lock under which discovery() renames cameras, so the text
// cannot change during the copy.
std::optional<std::string> GMngr::CameraName(const std::string &id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::shared_ptr<GCam> cam = findLocked(id);
    return cam ? std::optional<std::string>(cam->name()) : std::nullopt;
}

// The caller must hold m_mutex, which is not recursive. An empty id, or one starting with neither
// '~' nor '#', finds nothing.
std::shared_ptr<GCam> GMngr::findLocked(const std::string &id) const
{
    if (id.empty())
        return {};
    if (id[0] == '~') {
        const auto it = m_cameras.find(id.substr(1));
        return it == m_cameras.end() ? nullptr : it->second;
    }
    if (id[0] == '#') {
        // The search does not stop at the first match, so with two cameras on one address the
        // later key wins.
        std::shared_ptr<GCam> found;
        for (const auto &[key, cam] : m_cameras)
            if (cam->info().ipText == id.substr(1))
                found = cam;
        return found;
    }
    return {};
}

void GMngr::listCameras(std::vector<orvikcam::DeviceEntry> &out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &[key, cam] : m_cameras) {
        orvikcam::DeviceEntry entry;
        // Kept in a local so that the pointer from c_str() stays valid through the call below.
        const std::u16string id = cam->id();
        orvikcam::FillDeviceEntry(entry, cam->displayName().c_str(), id.c_str(), cam->record());
        out.push_back(entry);
    }
}

std::size_t GMngr::cameraCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cameras.size();
}

std::vector<std::shared_ptr<GigeAdapter>> GMngr::adapters() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_adapters;
}

// Answers a snapshot, so the manager thread can work through the cameras without holding m_mutex.
// The copied pointers count as references until the snapshot goes.
std::vector<std::shared_ptr<GCam>> GMngr::cameras() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::shared_ptr<GCam>> out;
    for (const auto &[key, cam] : m_cameras)
        out.push_back(cam);
    return out;
}

// Runs on the thread that runs the turn. Callers release m_mutex first, so the callback may list
// cameras without deadlock.
void GMngr::notifyListChanged()
{
    if (m_listChanged)
        m_listChanged();
}

void GMngr::loop()
{
    GM_TRACE("%s: <--", "loop");
    // Starting from now puts the first discovery request one full kDiscoveryMs after the start.
    m_lastDiscovery = tick();
    while (m_running.load())
        turn();
    GM_TRACE("%s: -->", "loop");
}

// One pass: poll, start a queued broadcast, let cameras send trigger requests, then either do the
// timed work or read the sockets that are ready. It works on snapshots taken at the top.
void GMngr::turn()
{
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<GigeAdapter>> adapters = this->adapters();
    std::vector<std::shared_ptr<GCam>> cams = cameras();
    // Skips closed sockets and duplicates, and stops at kMaxSockets. The wake socket is added
    // first so that the limit cannot crowd it out.
    const auto add = [&](int fd) {
        if (fd < 0 || fds.size() >= kMaxSockets)
            return;
        if (std::none_of(fds.begin(), fds.end(), [fd](const pollfd &p) { return p.fd == fd; }))
            fds.push_back({fd, POLLIN, 0});
    };
    add(m_wakeSocket);
    for (const auto &a : adapters)
        add(a->socket);
    for (const auto &c : cams)
        add(c->commandSocket());
    const auto wait = Win::Clock::realDuration(kTurnMs);
    // The seconds are fixed at 0, so the wait must stay below one second for the nanosecond field
    // to be valid.
    const timespec timeout{0, long(std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count())};
    const int ready = ::ppoll(fds.data(), nfds_t(fds.size()), &timeout, nullptr);
    if (!m_running.load())
        return;
    const std::uint32_t now = tick();
    nextBroadcast();
    for (const auto &c : cams)
        c->triggerreq(now);
    if (ready == 0) {
        // Removed cameras must not be held here while their adapters are cleaned.
        cams.clear();
        // This snapshot counts in use_count() too, and cleanadapter erases an adapter only at a
        // count of 1.
        adapters.clear();
        idleTurn(now);
        return;
    }
    if (ready < 0)
        return;
    const auto readable = [&](int fd) {
        return fd >= 0 && std::any_of(fds.begin(), fds.end(), [fd](const pollfd &p) { return p.fd == fd && p.revents; });
    };
    if (readable(m_wakeSocket)) {
        // Takes all queued bytes, so many wake() calls cost one turn.
        char byte;
        while (::recv(m_wakeSocket, &byte, 1, 0) > 0) {
        }
    }
    // Taking the counter down to 0 in one step merges several address changes into one notifyproc,
    // and a change arriving meanwhile is kept for a later turn.
    if (m_adapterChanges.exchange(0) != 0)
        notifyproc();
    for (const auto &a : adapters)
        if (readable(a->socket))
            onAdapterRead(a);
    for (const auto &c : cams)
        if (readable(c->commandSocket()))
            c->onread(now);
}

// Timed work, reached when the poll ran out with no socket ready: discovery requests, broadcast
// retries and the removal of cameras.
void GMngr::idleTurn(std::uint32_t now)
{
    if (std::uint32_t(now - m_lastDiscovery) >= kDiscoveryMs) {
        const Bytes request = discoveryRequest();
        for (const auto &a : adapters())
            if (a->socket >= 0)
                socksendto(a->socket, request, a->broadcast);
        m_lastDiscovery = now;
    }
    // Splits the timeout into three parts. With timeout 900 the command goes out at 0, 300 and
    // 600, and is given up at 900, when the retry count reaches 3. The waiter is not told;
    // enqueueBroadcast ends by its own timeout.
    if (m_broadcast && std::uint32_t(now - m_broadcastLastSend) >= std::uint32_t(m_broadcast->timeout / 3)) {
        ++m_broadcastRetries;
        const std::uint32_t delta = now - m_broadcastFirstSend;
        if (m_broadcastRetries < 3) {
            GM_TRACE("%s: retry = %u, para = %08x, delta = %u", "timeout", m_broadcastRetries, m_broadcast->code, delta);
            m_broadcastLastSend = now;
            sendBroadcast();
        } else {
            GM_TRACE("%s: give up, para = %08x, delta = %u", "timeout", m_broadcast->code, delta);
            m_broadcast.reset();
            nextBroadcast();
        }
    }
    bool removed = false;
    for (const auto &c : cameras()) {
        if (!c->check(now))
            continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_cameras.find(c->info().key);
        // Comparing the pointer as well as the key makes sure that the entry erased is the camera
        // that was checked.
        if (it != m_cameras.end() && it->second == c) {
            m_cameras.erase(it);
            removed = true;
        }
    }
    if (removed) {
        notifyListChanged();
        // The loop's snapshot is gone by now, so a removed camera with no other owner has let go
        // of its adapter.
        cleanadapter(true);
    }
}

// Reads one datagram; the poll reports the socket again next turn if more are waiting. At least 4
// bytes are required because byte 3 selects between discovery and broadcast replies.
void GMngr::onAdapterRead(const std::shared_ptr<GigeAdapter> &adapter)
{
    std::uint8_t buffer[kMaxReceive];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t received = ::recvfrom(adapter->socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
    if (received < 4 || !hasMagic(buffer, std::size_t(received)))
        return;
    const std::size_t n = std::size_t(received);
    if (buffer[3] == kKindDiscovery) {
        discovery(buffer + 4, n - 4, adapter, from);
        return;
    }
    BroadcastReply reply;
    if (!parseBroadcastReply(buffer, n, reply))
        return;
    // A late reply to an earlier command carries another sequence number and is dropped here, as
    // is one naming another adapter.
    if (m_broadcast && reply.sequence == m_broadcastSequence && reply.adapterMac == m_broadcast->adapterMac) {
        if (m_broadcast->waiter)
            m_broadcast->waiter->answer(&reply.data);
        GM_TRACE("%s: para = %08x, delta = %u", "res", m_broadcast->code, unsigned(tick() - m_broadcastFirstSend));
        m_broadcast.reset();
    }
    nextBroadcast();
}

// Parses just the head first, because a known camera answers every request: it needs only its time
// refreshed and perhaps its name. The full unpack is left for keys not yet in the map.
void GMngr::discovery(const std::uint8_t *data, std::size_t length, const std::shared_ptr<GigeAdapter> &adapter,
                      const sockaddr_in &from)
{
    const std::string ip = GigeIpText(from);
    GigeCameraInfo info;
    if (info.parseHead(data, length) < 0) {
        GM_TRACE("%s: bad head, ip = %s", "discovery", ip.c_str());
        return;
    }
    if (!fix_simple(info, ip))
        return;
    // Carries the result out of the locked block, so the callback runs without m_mutex.
    bool renamed = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_cameras.find(info.key);
        if (it != m_cameras.end()) {
            it->second->heard(tick());
            if (it->second->name() != info.name) {
                it->second->rename(info.name);
                renamed = true;
            } else {
                return;
            }
        }
    }
    if (renamed) {
        GM_TRACE("%s: update name", "discovery");
        notifyListChanged();
        return;
    }
    std::size_t headerSize = 0;
    if (!gige_unpack(info, headerSize, data, length, AF_INET) || !fix_camera(info, ip))
        return;
    if (cameraCount() >= kMaxCameras) {
        GM_WARN("%s: camera map full, ip = %s", "discovery", ip.c_str());
        return;
    }
    const orvikcam::ModelRecord *record = BuildGigeModelRecord(info);
    if (!record)
        return;
    auto cam = std::make_shared<GCam>(*this, adapter, headerSize, payloadForMtu(adapter->mtu, headerSize), info, record);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // If the key is already taken, the existing camera stays and no change is reported.
        if (!m_cameras.emplace(info.key, cam).second)
            return;
    }
    notifyListChanged();
}

// Keeps one command in flight at a time and does nothing while one is pending, so it can be called
// freely after each event.
void GMngr::nextBroadcast()
{
    if (m_broadcast)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_broadcastQueue.empty())
            return;
        m_broadcast = m_broadcastQueue.front();
        m_broadcastQueue.pop_front();
        // The number is drawn once per command and reused by its retries, so a reply to any of the
        // sends matches.
        m_broadcastSequence = m_broadcastNext++;
    }
    m_broadcastRetries = 0;
    m_broadcastFirstSend = m_broadcastLastSend = tick();
    sendBroadcast();
}

// Looks the adapter up by MAC on every send. If it has no open socket, nothing goes out and the
// command runs through its retries until given up.
void GMngr::sendBroadcast()
{
    BroadcastCommand wire;
    wire.code = m_broadcast->code;
    wire.params = m_broadcast->params;
    wire.cameraMac = m_broadcast->cameraMac;
    wire.adapterMac = m_broadcast->adapterMac;
    wire.hasData = m_broadcast->hasData;
    wire.data = m_broadcast->data;
    for (const auto &a : adapters()) {
        if (a->mac == m_broadcast->adapterMac && a->socket >= 0) {
            socksendto(a->socket, encodeBroadcast(wire, m_broadcastSequence), a->broadcast);
            return;
        }
    }
}

// Compares the current system adapters with the list: sockets of adapters that vanished or changed
// are closed, then unknown ones are opened and added.
void GMngr::notifyproc()
{
    GM_TRACE("%s", "notifyproc");
    std::vector<std::shared_ptr<GigeAdapter>> fresh;
    for (const Win::IpAdapter &ip : m_adapterSource())
        fresh.push_back(fromIpAdapter(ip));
    bool closed = false;
    for (const auto &known : adapters()) {
        if (known->socket < 0)
            continue;
        if (std::none_of(fresh.begin(), fresh.end(), [&](const auto &f) { return sameAdapter(*known, *f); })) {
            GM_TRACE("%s: del, %s, ifindex = %d", "notifyproc", GigeIpText(known->local).c_str(), int(known->ifindex));
            std::lock_guard<std::mutex> lock(m_mutex);
            sockclose(known->socket);
            closed = true;
        }
    }
    if (closed)
        cleanadapter(false);
    for (const auto &f : fresh) {
        const auto known = adapters();
        // Matching any one of index, MAC or name counts as known, even if that entry's socket is
        // closed. A changed adapter is thus added only after its old entry has left the list.
        if (std::any_of(known.begin(), known.end(), [&](const auto &k) {
                return k->ifindex == f->ifindex || k->mac == f->mac || k->name == f->name;
            }))
            continue;
        f->socket = socknew(*f, true);
        if (f->socket < 0)
            continue;
        GM_TRACE("%s: add, %s, mtu = %d, ifindex = %d", "notifyproc", GigeIpText(f->local).c_str(), int(f->mtu),
                 int(f->ifindex));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_adapters.push_back(f);
    }
}

void GMngr::cleanadapter(bool reread)
{
    bool removed = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_adapters.begin(); it != m_adapters.end();) {
            // The list holds one reference; any other is a camera's.
            if ((*it)->socket < 0 && it->use_count() == 1) {
                GM_TRACE("%s: %s, ifindex = %d", "cleanadapter", GigeIpText((*it)->local).c_str(), int((*it)->ifindex));
                it = m_adapters.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
    }
    // The counter is read in a turn with readable sockets: the wake byte makes one.
    if (removed && reread) {
        // Asks for another notifyproc, which can now add the adapter that the erased entry was
        // blocking. The counter is raised before the wake so the woken turn sees it.
        m_adapterChanges.fetch_add(1);
        wake();
    }
}

// Only signals changes; the manager thread does the adapter work. A failed wait is retried after a
// pause while the waiter is valid, otherwise the thread ends.
void GMngr::notifyloop()
{
    GM_TRACE("%s: <--", "notifyloop");
    while (m_running.load()) {
        const auto result = m_addressWaiter.wait();
        if (result == Win::AddressChangeWaiter::Result::Stopped)
            break;
        if (result == Win::AddressChangeWaiter::Result::Failed) {
            if (!m_addressWaiter.isValid())
                break;
            Win::Clock::sleepMs(90);
            continue;
        }
        m_adapterChanges.fetch_add(1);
        wake();
    }
    GM_TRACE("%s: -->", "notifyloop");
}

namespace {

std::mutex g_enableMutex;
GMngr *g_manager = nullptr;

} // namespace

// Answers S_FALSE if a manager exists, and the new callback is then dropped. The pointer is
// published only after start() succeeds, so a failed manager can be deleted without anyone having
// seen it.
HRESULT GigeEnable(GMngr::ListChanged listChanged)
{
    if (Win::osVersion().major < 6)
        return E_NOTIMPL;
    std::lock_guard<std::mutex> lock(g_enableMutex);
    if (g_manager)
        return S_FALSE;
    // Never destroyed: cameras may outlive the library's last caller.
    auto *manager = new GMngr(std::move(listChanged));
    if (!manager->start()) {
        delete manager;
        return E_FAIL;
    }
    g_manager = manager;
    return S_OK;
}

// Joins outside the lock: the manager thread may be inside the list callback, calling a function
// that needs g_enableMutex, and would otherwise deadlock. The pointer stays set, so listing still
// works afterwards.
void GigeShutdown()
{
    GMngr *manager;
    {
        std::lock_guard<std::mutex> lock(g_enableMutex);
        manager = g_manager;
    }
    if (manager)
        manager->shutdown();
}

GMngr *GigeManager()
{
    std::lock_guard<std::mutex> lock(g_enableMutex);
    return g_manager;
}

// Leaves out unchanged when there is no manager.
void GigeListCameras(std::vector<orvikcam::DeviceEntry> &out)
{
    if (GMngr *manager = GigeManager())
        manager->listCameras(out);
}

HRESULT GigeGetCameraName(const char16_t *id, char *buffer, std::size_t size)
{
    GMngr *manager = GigeManager();
    if (!manager)
        return E_UNEXPECTED;
    if (!id || !buffer || size == 0)
        return E_POINTER;
    const std::optional<std::string> name = manager->CameraName(narrowId(id, 64));
    if (!name)
        return E_INVALIDARG;
    // size is at least 1 here, so size - 1 cannot wrap. A 10-byte name in an 8-byte buffer gives 7
    // bytes and the terminator.
    const std::size_t n = std::min(name->size(), size - 1);
    std::memcpy(buffer, name->data(), n);
    buffer[n] = '\0';
    return S_OK;
}

// Copies the camera's IP text. Unlike the name it is not cut: a 12-character text needs size 13,
// and anything smaller, 0 included, gives kHrMoreData with the buffer untouched.
HRESULT GigeGetCameraString(const char16_t *id, char *buffer, std::size_t size)
{
    GMngr *manager = GigeManager();
    if (!manager)
        return E_UNEXPECTED;
    if (!id || !buffer)
        return E_POINTER;
    const auto cam = manager->FindCamera(narrowId(id, 64));
    if (!cam)
        return E_INVALIDARG;
    const std::string &ip = cam->info().ipText;
    if (ip.size() + 1 > size)
        return kHrMoreData;
    std::memcpy(buffer, ip.c_str(), ip.size() + 1);
    return S_OK;
}

} // namespace gige
