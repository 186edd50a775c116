#include "fx3capture.h"

#include "cyusbdevice.h"
#include "debugoutput.h"
#include "fx3device.h"
#include "manualresetevent.h"
#include "winclock.h"

#include <chrono>
#include <cstring>

namespace Fx3 {

namespace {

constexpr std::size_t kDirectReadBytes = 131072;
constexpr std::uint32_t kEndpointTimeoutMs = 400;
constexpr std::size_t kTransferBytes = 524288;

void spinMicroseconds(int us)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    while (std::chrono::steady_clock::now() < end) {
    }
}

} // namespace

Capture::Capture() : m_readBuffer(kDirectReadBytes) {}

Capture::~Capture()
{
    close();
}

int Capture::open(int deviceIndex)
{
    close();
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    m_device = std::make_unique<Usb::CyUsbDevice>(Usb::kZrCameraClassGuid, true);
    if (m_device->deviceCount() == 0)
        return kNoDevice;
    openWithRetry(*m_device, deviceIndex);
    if (m_device->isOpen()) {
        const BulkPair eps = selectBulkSetting(*m_device, 10) ? bulkEndpoints(*m_device) : BulkPair{};
        if (eps.valid()) {
            m_device->setMaxPacketSize(1024);
            for (Usb::CyEndPoint *ep : {eps.in, eps.out}) {
                ep->setBurst(0);
                ep->setPacketSize(1024);
                ep->setTimeOut(kEndpointTimeoutMs);
            }
            eps.in->setXferSize(kTransferBytes);
            m_in = eps.in;
            m_out = eps.out;
        } else {
            OutputDebugStringA("_OrvikCam_Error: bulk point is Invalid");
            m_device->close();
        }
    }
    if (!m_device->isOpen()) {
        m_device.reset();
        m_in = m_out = nullptr;
        return kOpenFailed;
    }
    return kOk;
}

int Capture::close()
{
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    if (!m_device)
        return kOk;
    if (m_in)
        m_in->abort();
    if (m_out)
        m_out->abort();
    Win::Clock::sleepMs(2);
    m_device->close();
    Win::Clock::sleepMs(1);
    m_device.reset();
    m_in = m_out = nullptr;
    return kOk;
}

bool Capture::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    return m_device && m_device->isOpen();
}

int Capture::sendCommand(std::uint8_t *block)
{
    std::unique_lock<std::mutex> lock(m_deviceMutex);
    if (!m_device || !m_device->isOpen() || !m_out)
        return kNotOpen;
    sealBlock(block);
    if (!writeBlockTwice(*m_out, block, 20))
        return kWriteFailed;
    spinMicroseconds(260);
    return kOk;
}

int Capture::sendCommandRetry(std::uint8_t *block, int tries)
{
    int rc = kOk;
    for (int i = 0; i < tries; ++i) {
        rc = sendCommand(block);
        if (rc == kOk)
            break;
        Win::Clock::sleepMs(20);
    }
    return rc;
}

void Capture::unregister(std::uint8_t tag)
{
    for (auto it = m_waiters.rbegin(); it != m_waiters.rend(); ++it)
        if (it->tag == tag) {
            m_waiters.erase(std::next(it).base());
            break;
        }
}

int Capture::transact(std::uint8_t *block, std::uint8_t *answer, std::int64_t timeoutMs)
{
    if (!isOpen())
        return kNotOpen;
    Win::ManualResetEvent event;
    std::int32_t status = -1;
    std::unique_lock<std::mutex> deviceLock(m_deviceMutex);
    if (!m_device || !m_out || !m_in)
        return kNotOpen;
    sealBlock(block);
    const std::uint8_t high = block[1021], low = block[1022];
    const std::uint8_t tag = m_sequence++;
    bool stream;
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        stream = m_grabbing;
        m_waiters.push_back({high, low, tag, &event, answer, &status});
        if (stream)
            m_responseExpected = true;
    }
    const auto finish = [&](int rc) {
        std::lock_guard<std::mutex> state(m_stateMutex);
        unregister(tag);
        m_responseExpected = false;
        return rc;
    };
    if (!writeBlockTwice(*m_out, block, 20))
        return finish(kWriteFailed);

    const std::int64_t start = Win::Clock::nowMs();
    bool others = false, found = false;
    while (Win::Clock::nowMs() - start < timeoutMs) {
        if (stream) {
            deviceLock.unlock();
            if (!event.wait(timeoutMs))
                return finish(kNoAnswer);
            std::lock_guard<std::mutex> state(m_stateMutex);
            const int rc = status < 0 ? kNoAnswer : kOk;
            unregister(tag);
            m_responseExpected = false;
            return rc;
        }
        long n = long(kDirectReadBytes);
        if (!m_in->xferData(m_readBuffer.data(), n) || n <= 0) {
            m_out->abort();
            m_in->abort();
            m_device->reset();
            Win::Clock::sleepMs(20);
            return finish(kReadFailed);
        }
        const int rc = parseAnswer(m_readBuffer.data(), std::size_t(n), high, low, answer, &status);
        if (rc == kOk) {
            found = true;
            break;
        }
        others = others || rc == kOtherAnswers;
        std::lock_guard<std::mutex> state(m_stateMutex);
        if (m_grabbing) {
            m_responseExpected = true;
            stream = true;
        }
    }
    int rc = found ? kOk : kNoAnswer;
    if (rc == kNoAnswer && others)
        rc = kOtherAnswers;
    return finish(rc);
}

int Capture::transactRetry(std::uint8_t *block, std::uint8_t *answer, std::int64_t timeoutMs, int tries)
{
    std::lock_guard<std::mutex> lock(m_transactionMutex);
    int rc = kOk;
    for (int i = 0; i < tries; ++i) {
        rc = transact(block, answer, timeoutMs);
        if (rc != kNoAnswer && rc != kReadFailed)
            break;
    }
    return rc;
}

bool Capture::probeConnection()
{
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    if (!m_device || !m_out)
        return false;
    Block block{};
    block[1022] = m_sequence++;
    long len = long(kBlockBytes);
    return m_out->xferData(block.data(), len);
}

void Capture::deliverResponse(const std::uint8_t *packet)
{
    std::lock_guard<std::mutex> state(m_stateMutex);
    for (auto it = m_waiters.rbegin(); it != m_waiters.rend(); ++it) {
        if (it->high != packet[1022] || it->low != packet[1023])
            continue;
        std::memcpy(it->answer, packet + kAnswerOffset, kAnswerBytes);
        *it->status = std::int32_t(kAnswerBytes);
        it->event->set();
        m_waiters.erase(std::next(it).base());
        return;
    }
}

void Capture::failWaiters()
{
    std::lock_guard<std::mutex> state(m_stateMutex);
    for (Waiter &w : m_waiters) {
        *w.status = -100;
        w.event->set();
    }
    m_waiters.clear();
}

void Capture::setGrabbing(bool on)
{
    std::lock_guard<std::mutex> state(m_stateMutex);
    m_grabbing = on;
}

bool Capture::grabbing() const
{
    std::lock_guard<std::mutex> state(m_stateMutex);
    return m_grabbing;
}

bool Capture::responseExpected() const
{
    std::lock_guard<std::mutex> state(m_stateMutex);
    return m_responseExpected;
}

} // namespace Fx3
