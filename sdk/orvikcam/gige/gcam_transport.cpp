/*
 * Runs the command channel of one network camera: callers queue commands and may wait for the
 * answer, while a polling side sends them one at a time and handles what the camera sends back.
 * put, get and their variants append to m_queue under m_mutex and wake the host; triggerreq moves
 * one command to m_inFlight, req sends it, onread matches the reply and check resends or gives up.
 * m_inFlight and the retry times have no lock, so triggerreq, onread and check must not run at the
 * same time. The stream engine and the session's callbacks have a mutex each.
 */
#include "gcam_transport.h"

#include "gige_checks.h"
#include "gige_engine.h"
#include "orvikcamlog.h"
#include "winclock.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace gige {

namespace {

// The camera whose event call this thread is in, if any.
thread_local const GCam *t_inEvent = nullptr;

#define GCAM_TRACE(...) ORVIKCAM_LOG_IF(::orvikcam::kLogNormalMask, __VA_ARGS__)
#define GCAM_WARN(...) ORVIKCAM_LOG_IF(::orvikcam::kLogErrorMask, __VA_ARGS__)

std::array<std::uint32_t, 4> wordsOf(const std::uint8_t *params16)
{
    std::array<std::uint32_t, 4> words{};
    if (params16)
        for (int i = 0; i < 4; ++i)
            words[std::size_t(i)] = readU32(params16 + 4 * i);
    return words;
}

std::u16string widen(const std::string &text)
{
    std::u16string out;
    for (char c : text)
        out.push_back(char16_t(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

bool GRes::wait(std::uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    return Win::Clock::waitFor(cv, lock, timeoutMs, [this] { return done; });
}

// A null reply ends the wait without data, as for open and close replies. done is not reset, so
// each GRes serves one command.
void GRes::answer(const Bytes *reply)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (reply)
            data = *reply;
        done = true;
    }
    cv.notify_all();
}

// For these codes a newer command replaces an older one: enqueue, triggerreq and idempotent drop
// the older command of the same code if it has no waiter. A code whose data putData sends in
// chunks must stay out of the list, or a chunk would replace the one before it.
bool isIdempotentCode(std::uint32_t code)
{
    static constexpr std::uint32_t kCodes[] = {9,  10, 11, 12, 15, 4112, 4113, 18, 19, 20, 21, 22, 23,
                                               24, 25, 26, 27, 4124, 4125, 4126, 32, 33, 38, 43, 44, 45,
                                               46, 47, 48, 49, 50, 53,  54,  55, 56, 60, 63};
    return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

// Values the camera reports by itself: storeNotify keeps these codes, and getValue answers from
// the kept value before it asks the camera.
bool isNotifiedCode(std::uint32_t code)
{
    return code == 34 || code == 4131 || code == 4132 || code == 4133 || code == 4148 || code == 4127;
}

GCam::GCam(GCamHost &host, std::shared_ptr<GigeAdapter> adapter, std::size_t headerSize, std::uint32_t payloadSize,
           const GigeCameraInfo &info, const orvikcam::ModelRecord *record)
    : m_host(host), m_adapter(std::move(adapter)), m_headerSize(headerSize), m_payloadSize(payloadSize),
      m_record(record), m_info(info)
{
    updateDisplayName();
    m_lastHeard = m_host.tick();
    GCAM_TRACE("%s: ip = %s, model = %s", "GCam", m_info.ipText.c_str(), m_info.model.c_str());
    sockaddr_in camera{};
    if (GigeSockaddrFromText(m_info.ipText, m_info.commandPort, camera)) {
        m_commandSocket = socknew(*m_adapter, false);
        if (m_commandSocket >= 0)
            sockconnect(m_commandSocket, camera);
        m_broadcastSocket = socknew(*m_adapter, true);
        if (m_broadcastSocket >= 0) {
            sockaddr_in broadcast = m_adapter->broadcast;
            broadcast.sin_port = htons(m_info.commandPort);
            sockconnect(m_broadcastSocket, broadcast);
        }
    }
    m_heartbeat = heartbeat(0);
}

GCam::~GCam()
{
    GCAM_TRACE("%s: ip = %s", "~GCam", m_info.ipText.c_str());
    // The engine was built on *this, so it has to end before the sockets and the members go.
    // deleng parks an engine in m_retired when it is called from that engine's own thread; the
    // reset covers that one.
    deleng();
    m_retired.reset();
    sockclose(m_commandSocket);
    sockclose(m_broadcastSocket);
}

void GCam::updateDisplayName()
{
    const std::string &shown = !m_info.name.empty() ? m_info.name : !m_info.oem.empty() ? m_info.oem : m_info.model;
    m_displayName = widen(printableText(shown.substr(0, 63)));
}

void GCam::rename(const std::string &name)
{
    m_info.name = name;
    updateDisplayName();
}

std::u16string GCam::id() const
{
    return u"~" + widen(m_info.key);
}

HRESULT GCam::open(FrameFunction frame, EventFunction event)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The id is claimed under the lock before the camera is asked, so a second open meanwhile
        // finds it set and gets kHrBusy. A failed open puts it back to 0.
        if (m_sessionId.load() != 0) {
            GCAM_TRACE("%s: busy, ip = %s", "open", m_info.ipText.c_str());
            return kHrBusy;
        }
        m_sessionId = m_host.nextSessionId();
    }
    Bytes reply;
    HRESULT hr = get(kCodeSessionOpen, nullptr, reply, kOpenTimeoutMs);
    if (hr >= 0 && !reply.empty() && reply[0] == 'B')
        hr = kHrBusy;
    if (hr < 0) {
        m_sessionId = 0;
        GCAM_WARN("%s: err, hr = 0x%08x, ip = %s", "open", unsigned(hr), m_info.ipText.c_str());
        return hr;
    }
    GCAM_TRACE("%s: ok, sid = %hhu, ip = %s", "open", m_sessionId.load(), m_info.ipText.c_str());
    {
        std::lock_guard<std::mutex> lock(m_functionsMutex);
        m_frame = std::move(frame);
        m_event = std::move(event);
    }
    // Set after the functions are stored, because raiseEvent calls nothing while the guard is 0.
    m_callbackGuard = 1;
    // The heartbeat carries the session id in byte 2. It is written before m_heartbeatSession
    // becomes non-zero, the value triggerreq tests before it sends the datagram.
    m_heartbeat[2] = m_sessionId.load();
    m_heartbeatSession = m_sessionId.load();
    m_lastHeartbeat = m_host.tick();
    return S_OK;
}

void GCam::closeSession()
{
    if (m_sessionId.load() == 0)
        return;
    // The engine stops first, then the close is queued without waiting. enqueue copies the session
    // id into the command, so clearing m_sessionId below does not spoil the close. The clear entry
    // behind it empties the queue when triggerreq gets there.
    deleng();
    put(kCodeSessionClose, 0, kOpenTimeoutMs, false);
    put(kCodeClearQueue, 0, 0, false);
    m_callbackGuard.fetch_sub(1);
    // Event calls in progress end within a bounded wait.
    // A thread inside an event call of this camera does not wait for that call.
    const std::int32_t own = t_inEvent == this ? 1 : 0;
    // At most 200 * 5 = 1000 ms. When an event function calls this, the guard still counts that
    // very call, so 1 is the value to reach instead of 0.
    for (int i = 0; i < 200 && m_callbackGuard.load() > own; ++i)
        Win::Clock::sleepMs(5);
    {
        // deliverFrame holds this mutex during the frame call, so a frame in delivery is finished
        // before the functions go.
        std::lock_guard<std::mutex> lock(m_functionsMutex);
        m_frame = nullptr;
        m_event = nullptr;
    }
    m_heartbeatSession = 0;
    m_sessionId = 0;
}

// Answers 0 when a new engine was started, 1 when one is already running, and otherwise the reason
// for the failure, with m_engine left empty.
int GCam::neweng(std::uint8_t resolution, bool highDepth, const std::array<std::uint32_t, 4> &region)
{
    GCAM_TRACE("%s", "neweng");
    std::lock_guard<std::mutex> lock(m_engineMutex);
    if (m_engine)
        return 1;
    if (m_retired && !m_retired->onEngineThread())
        m_retired.reset();
    std::shared_ptr<GEng> engine;
    try {
        engine = std::make_shared<GEng>(*this, resolution, highDepth, region);
    } catch (const std::exception &) {
        return E_OUTOFMEMORY;
    }
    // An engine whose construction ended early is not kept: the caller's failure path runs.
    if (engine->status() != 0)
        return engine->status();
    GCAM_TRACE("%s: eng", "init");
    // check starts its stall watch afresh for each engine; without this an earlier report would
    // keep a stall of the new one from being raised.
    m_streamSample = 0;
    m_streamSampleTick = m_host.tick();
    m_stallReported = false;
    m_engine = engine;
    m_engine->start();
    return 0;
}

// Answers true only when there was no engine to stop. The pointer is swapped out under the mutex,
// so of two calls at once just one stops the engine.
bool GCam::deleng()
{
    GCAM_TRACE("%s", "deleng");
    std::shared_ptr<GEng> engine;
    std::shared_ptr<GEng> retired;
    {
        std::lock_guard<std::mutex> lock(m_engineMutex);
        engine.swap(m_engine);
        if (engine && engine->onEngineThread()) {
            // Called from the engine's own thread: it ends when this call returns.
            engine->stop();
            m_retired = engine;
            engine.reset();
            GCAM_TRACE("%s: eng", "fini");
            return false;
        }
        if (m_retired && !m_retired->onEngineThread())
            retired.swap(m_retired);
    }
    // Done outside the mutex: a join under it would not end if the finishing thread still wanted
    // m_engineMutex.
    retired.reset(); // joins
    if (!engine)
        return true;
    GCAM_TRACE("%s: eng", "fini");
    engine->stop();
    return false;
}

void GCam::deliverFrame(const void *packets, std::size_t count)
{
    std::lock_guard<std::mutex> lock(m_functionsMutex);
    if (m_frame)
        m_frame(packets, count);
}

HRESULT GCam::put(std::uint32_t code, std::uint32_t value, std::uint16_t timeout, bool wait)
{
    // Codes from 0x40000000 up are engine settings and are not sent to the camera. Without an
    // engine they are dropped with S_OK, so a value set before neweng has no effect.
    if (code > 0x3FFFFFFF) {
        std::lock_guard<std::mutex> lock(m_engineMutex);
        if (!m_engine)
            return S_OK;
        if (code == 0x40000001) {
            GCAM_TRACE("%s: wait percent = %d", "put", int(value));
            m_engine->setWaitPercent(value);
        } else if (code == 0x40000002) {
            GCAM_TRACE("%s: flush", "put");
            m_engine->requestFlush();
        } else if (code == 0x40000003) {
            GCAM_TRACE("%s: pause = %d", "put", int(value != 0));
            m_engine->setPause(value != 0);
        }
        return S_OK;
    }
    auto command = std::make_shared<GCmd>();
    command->code = code;
    command->params[0] = value;
    command->timeout = timeout;
    return enqueue(command, wait);
}

HRESULT GCam::putRecord(std::uint32_t code, const std::uint8_t *params16, std::uint16_t timeout, bool wait)
{
    if (!params16)
        return E_POINTER;
    if (code == 1) {
        auto command = std::make_shared<BCmd>();
        command->code = code;
        std::copy_n(params16, 16, command->params.begin());
        command->timeout = timeout;
        return m_host.enqueueBroadcast(command, *this, wait);
    }
    auto command = std::make_shared<GCmd>();
    command->code = code;
    command->params = wordsOf(params16);
    command->timeout = timeout;
    return enqueue(command, wait);
}

HRESULT GCam::putData(std::uint32_t code, const std::uint8_t *data, std::size_t length, std::uint16_t timeout,
                      bool wait, const std::array<std::uint32_t, 4> *params)
{
    if (!data && length)
        return E_POINTER;
    if (code == 0) {
        auto command = std::make_shared<BCmd>();
        command->hasData = true;
        command->data.assign(data, data + length);
        command->timeout = timeout;
        return m_host.enqueueBroadcast(command, *this, wait);
    }
    // Longer data is cut into commands that carry their index and the total: 2 * kChunkSize + 1
    // bytes give 3 commands, numbered 0 to 2, the last with one byte. They are queued without a
    // waiter, so wait and params have no effect here and S_OK means queued, not received. Code
    // 0x4008 stays in one piece.
    if (length > kChunkSize && code != 0x4008) {
        const std::size_t chunks = (length + kChunkSize - 1) / kChunkSize;
        // The chunk count travels in one byte; every chunk must fit its form.
        if (chunks > kMaxChunks || !dataFitsForm(code, kKindPut, kChunkSize))
            return E_INVALIDARG;
        for (std::size_t i = 0; i < chunks; ++i) {
            auto command = std::make_shared<GCmd>();
            command->code = code;
            command->params[0] = std::uint32_t(i);
            command->params[1] = std::uint32_t(chunks);
            command->timeout = timeout;
            command->hasData = true;
            const std::size_t from = i * kChunkSize;
            command->data.assign(data + from, data + std::min(length, from + kChunkSize));
            const HRESULT hr = enqueue(command, false);
            if (hr < 0)
                return hr;
        }
        return S_OK;
    }
    if (!dataFitsForm(code, kKindPut, length))
        return E_INVALIDARG;
    auto command = std::make_shared<GCmd>();
    command->code = code;
    if (params)
        command->params = *params;
    command->timeout = timeout;
    command->hasData = true;
    command->data.assign(data, data + length);
    return enqueue(command, wait);
}

void GCam::keepDefects(Bytes table)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_defects = std::move(table);
}

Bytes GCam::defects() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_defects;
}

std::shared_ptr<GEng> GCam::engine() const
{
    std::lock_guard<std::mutex> lock(m_engineMutex);
    return m_engine;
}

HRESULT GCam::waitFor(const std::shared_ptr<GRes> &waiter, std::uint16_t timeout) const
{
    return waiter->wait(timeout) ? S_OK : kHrTimeout;
}

// Queues a query and blocks until onread hands over the reply, so the thread that runs onread gets
// no answer here and waits out the timeout; this includes event functions called from it. A
// timeout of 0 fails at once without sending.
HRESULT GCam::get(std::uint32_t code, const std::uint8_t *params16, Bytes &result, std::uint16_t timeout)
{
    result.clear();
    if (timeout == 0)
        return kHrTimeout;
    auto command = std::make_shared<GCmd>();
    command->code = code;
    command->kind = kKindGet;
    command->sessionId = m_sessionId.load();
    command->params = wordsOf(params16);
    command->timeout = timeout;
    // Shared by the command and this call: after a timeout the command may still be queued or in
    // flight, and a late answer needs a live object.
    command->waiter = std::make_shared<GRes>();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(command);
    }
    m_host.wake();
    const HRESULT hr = waitFor(command->waiter, timeout);
    if (hr < 0)
        return hr;
    std::lock_guard<std::mutex> lock(command->waiter->mutex);
    result = unpackQueryResult(code, command->params[0], command->waiter->data);
    return S_OK;
}

HRESULT GCam::getValue(std::uint32_t code, std::uint32_t &value, std::uint32_t parameter)
{
    value = 0;
    if (isNotifiedCode(code)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_notified.find(code);
        if (it != m_notified.end()) {
            value = it->second;
            return S_OK;
        }
    }
    std::uint8_t params[16] = {};
    writeU32(params, parameter);
    Bytes result;
    const HRESULT hr = get(code, params, result, 90);
    if (hr < 0)
        return hr;
    if (result.size() < 4)
        return E_INVALIDARG;
    value = readU32(result.data());
    return S_OK;
}

int GCam::stat(char letter, void *buffer, std::size_t size) const
{
    if (letter == 'S' || letter == 'T') {
        std::lock_guard<std::mutex> lock(m_engineMutex);
        if (!m_engine)
            return E_UNEXPECTED;
        const std::size_t need = letter == 'S' ? 4 : 32;
        if (!buffer || size < need)
            return kHrMoreData;
        std::uint8_t *out = static_cast<std::uint8_t *>(buffer);
        if (letter == 'S') {
            // 0x10000 marks an engine that uses the driver: a payload size of 1440 is then
            // reported as 1440 + 65536 = 66976.
            writeU32(out, m_payloadSize + (m_engine->usesDriver() ? 0x10000u : 0u));
            return 4;
        }
        const GEngStats s = m_engine->stats();
        std::memset(out, 0, 32);
        std::memcpy(out, &s.received, 8);
        std::memcpy(out + 8, &s.requested, 8);
        writeU32(out + 16, s.delivered);
        writeU32(out + 20, s.discarded);
        writeU32(out + 24, s.control);
        return 32;
    }
    if (letter != 'H')
        return E_UNEXPECTED;
    const std::string text = GigeIpText(m_adapter->local);
    if (!buffer || size < text.size() + 1)
        return kHrMoreData;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return int(text.size() + 1);
}

HRESULT GCam::enqueue(const std::shared_ptr<GCmd> &command, bool wait)
{
    command->kind = kKindPut;
    command->sessionId = m_sessionId.load();
    if (wait)
        command->waiter = std::make_shared<GRes>();
    std::size_t removed = 0;
    std::size_t queued = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (isIdempotentCode(command->code)) {
            // Only the run at the end of the queue is replaced, so the order towards other codes
            // is kept. With code 9 value 5 at the end, a new code 9 value 7 takes its place; a
            // command with a waiter stops the removal because a caller depends on it.
            while (!m_queue.empty() && m_queue.back()->code == command->code && !m_queue.back()->waiter) {
                m_queue.pop_back();
                ++removed;
            }
        }
        m_queue.push_back(command);
        queued = m_queue.size();
    }
    GCAM_TRACE("%s: para = %08x, deq = %u, idempotent = %u", "put", command->code, unsigned(queued),
               unsigned(removed));
    m_host.wake();
    return wait ? waitFor(command->waiter, command->timeout) : S_OK;
}

void GCam::sendCommandSocket(const Bytes &datagram)
{
    if (m_commandSocket >= 0)
        socksend(m_commandSocket, datagram);
}

void GCam::triggerreq(std::uint32_t now)
{
    // Comes before the in-flight test, so heartbeats go on while a command waits for its reply.
    // The unsigned difference survives a tick wrap: now 10 and last 0xFFFFFFF0 give 26.
    if (m_sessionId.load() != 0 && m_heartbeatSession.load() != 0 && std::uint32_t(now - m_lastHeartbeat) > kHeartbeatMs) {
        m_lastHeartbeat = now;
        const int socket = m_broadcastSocket >= 0 ? m_broadcastSocket : m_commandSocket;
        if (socket >= 0)
            socksend(socket, m_heartbeat);
    }
    idempotent();
    if (m_inFlight)
        return;
    std::size_t dropped = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queue.empty())
            return;
        m_inFlight = m_queue.front();
        m_queue.pop_front();
        if (isIdempotentCode(m_inFlight->code) && !m_inFlight->waiter) {
            while (!m_queue.empty() && m_queue.front()->code == m_inFlight->code && !m_queue.front()->waiter) {
                m_inFlight = m_queue.front();
                m_queue.pop_front();
                ++dropped;
            }
        }
        // One number per command, not per send: a resend carries the same one, and a reply to an
        // earlier command fails the comparison in onread.
        m_sequence = m_nextSequence++;
    }
    if (dropped)
        GCAM_TRACE("%s: idempotent, %u", "triggerreq", unsigned(dropped));
    // Codes from kCodeLocalFirst up are handled here and not sent. They leave m_inFlight empty, so
    // the next queued command waits for another triggerreq.
    if (m_inFlight->code < kCodeLocalFirst) {
        m_retries = 0;
        m_lastSend = m_firstSend = now;
        req(now);
        return;
    }
    if (m_inFlight->code == kCodeClearQueue) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.clear();
    }
    m_retries = 0;
    m_lastSend = m_firstSend = 0;
    m_inFlight.reset();
}

// Gives up an unanswered command when the next one in the queue has the same code and replaces it
// anyway. True tells check that the slot is free for triggerreq.
bool GCam::idempotent()
{
    if (!m_inFlight || m_inFlight->waiter || !isIdempotentCode(m_inFlight->code))
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queue.empty() || m_queue.front()->code != m_inFlight->code)
            return false;
    }
    GCAM_TRACE("%s: discard last req", "idempotent");
    m_inFlight.reset();
    return true;
}

void GCam::req(std::uint32_t)
{
    GCmd &c = *m_inFlight;
    int socket = m_broadcastSocket >= 0 ? m_broadcastSocket : m_commandSocket;
    Bytes datagram;
    // Open and close are bare headers whose kind says which; the open goes to the camera's own
    // address, not to the broadcast one.
    if (c.code == kCodeSessionOpen || c.code == kCodeSessionClose) {
        const bool isOpen = c.code == kCodeSessionOpen;
        GCAM_TRACE(isOpen ? "%s: open, ip = %s" : "%s: close, ip = %s", "req", m_info.ipText.c_str());
        datagram = header(c.sessionId, isOpen ? kKindOpen : kKindClose);
        if (isOpen)
            socket = m_commandSocket;
    } else {
        Command wire;
        wire.code = c.code;
        wire.params = c.params;
        wire.kind = c.kind;
        wire.sessionId = c.sessionId;
        wire.hasData = c.hasData;
        wire.data = c.data;
        datagram = encodeCommand(wire, m_sequence);
    }
    if (socket < 0 || datagram.empty() || socksend(socket, datagram) <= 0) {
        GCAM_WARN("%s: fatal", "req");
        raiseEvent(1, 0);
    }
}

void GCam::raiseEvent(std::uint32_t code, std::int32_t value)
{
    // The guard is 1 while a session is open; an event call holds one more.
    std::int32_t guard = m_callbackGuard.load();
    // Adds a count only while the guard is above 0. A separate test and add could let a call start
    // after closeSession had seen 0 and gone on to clear the functions.
    do {
        if (guard <= 0)
            return;
    } while (!m_callbackGuard.compare_exchange_weak(guard, guard + 1));
    EventFunction event;
    {
        std::lock_guard<std::mutex> lock(m_functionsMutex);
        // A copy, called without the mutex, so the event function can itself call closeSession.
        event = m_event;
    }
    const GCam *outer = t_inEvent;
    t_inEvent = this;
    if (event)
        event(code, value);
    t_inEvent = outer;
    m_callbackGuard.fetch_sub(1);
}

void GCam::storeNotify(std::uint32_t code, std::uint32_t value)
{
    if (!isNotifiedCode(code))
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notified[code] = value;
}

void GCam::onResponse(const std::uint8_t *data, std::size_t length, std::uint32_t now)
{
    GCmd &c = *m_inFlight;
    if (c.waiter) {
        const Bytes reply(data + std::min<std::size_t>(12, length), data + length);
        c.waiter->answer(&reply);
    } else if (length > 27) {
        storeNotify(readU32(data + 8), readU32(data + 12));
    }
    GCAM_TRACE("%s: para = %08x, delta = %u", "res", c.code, unsigned(now - m_firstSend));
    m_inFlight.reset();
}

void GCam::onread(std::uint32_t now)
{
    std::uint8_t buffer[kMaxReceive];
    const ssize_t received = ::recv(m_commandSocket, buffer, sizeof buffer, 0);
    if (received < 4)
        return;
    const std::size_t n = std::size_t(received);
    m_lastHeard = now;
    if (!hasMagic(buffer, n))
        return;
    const std::uint8_t kind = buffer[3];
    if (kind == kKindOpen || kind == kKindClose) {
        GCAM_TRACE("%s: open or close res, ip = %s", "onread", m_info.ipText.c_str());
        if (m_inFlight && (m_inFlight->code == kCodeSessionOpen || m_inFlight->code == kCodeSessionClose)) {
            if (m_inFlight->waiter)
                m_inFlight->waiter->answer(nullptr);
            GCAM_TRACE("%s: para = %08x, delta = %u", "res", m_inFlight->code, unsigned(now - m_firstSend));
            m_inFlight.reset();
        }
        triggerreq(now);
        return;
    }
    if (n < 12)
        return;
    EventPacket event;
    NotifyPacket notify;
    std::uint32_t sequence = 0;
    Bytes unused;
    if (parseEvent(buffer, n, event)) {
        GCAM_TRACE("%s: ip = %s, evt = 0x%08x", "onread", m_info.ipText.c_str(), event.code);
        // The event function runs here, in the reading thread, and the acknowledgement goes out
        // after it returns.
        raiseEvent(event.code, event.value);
        sendCommandSocket(eventAck(buffer));
    } else if (parseNotify(buffer, n, notify)) {
        storeNotify(notify.code, notify.value);
        sendCommandSocket(notifyAck(buffer));
    } else if (parseResponse(buffer, n, sequence, unused)) {
        // A late reply to a dropped command has another number and is ignored; triggerreq runs
        // either way.
        if (m_inFlight && sequence == m_sequence)
            onResponse(buffer, n, now);
        triggerreq(now);
    }
}

// True means that the camera has been silent for more than kSilentMs with no session and no
// engine; the other paths handle stalls and resends and answer false.
bool GCam::check(std::uint32_t now)
{
    std::shared_ptr<GEng> engine;
    {
        std::lock_guard<std::mutex> lock(m_engineMutex);
        engine = m_engine;
    }
    if (m_sessionId.load() == 0 && !engine && std::uint32_t(now - m_lastHeard) > kSilentMs) {
        GCAM_WARN("%s: disconnect, ip = %s", "timeout", m_info.ipText.c_str());
        return true;
    }
    // Compares the engine's control count over more than kStallMs: unchanged means a stall,
    // reported once per engine; otherwise the new count becomes the next sample.
    if (!m_stallReported && engine && std::uint32_t(now - m_streamSampleTick) > kStallMs) {
        const std::uint32_t sample = engine->controlCount();
        if (sample == m_streamSample) {
            m_stallReported = true;
            raiseEvent(kStallEvent, 0);
        } else {
            m_streamSample = sample;
            m_streamSampleTick = now;
        }
    }
    if (!m_inFlight)
        return false;
    if (idempotent()) {
        triggerreq(now);
        return false;
    }
    // The timeout is shared by three sends. With 90 ms and prompt checks a command goes out at 0,
    // 30 and 60 ms and is given up at 90. With a timeout of 0 successive checks use up the sends.
    if (std::uint32_t(now - m_lastSend) < std::uint32_t(m_inFlight->timeout / 3))
        return false;
    ++m_retries;
    if (m_retries < 3) {
        GCAM_TRACE("%s: retry = %u, para = %08x, delta = %u", "timeout", m_retries, m_inFlight->code,
                   unsigned(now - m_firstSend));
        m_lastSend = now;
        req(now);
        return false;
    }
    GCAM_WARN("%s: give up, para = %08x, delta = %u", "timeout", m_inFlight->code, unsigned(now - m_firstSend));
    // The waiter is not answered; the caller's wait ends through its own timeout.
    m_inFlight.reset();
    triggerreq(now);
    return false;
}

} // namespace gige
