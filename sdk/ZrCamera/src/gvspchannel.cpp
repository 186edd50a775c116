/*
 * Receives one camera's stream on its own thread and hands complete frames to a waiting caller,
 * asking the camera again for incomplete ones. placeRequest stores the caller's pointers, the
 * receive thread fills them in handleRecord and sets the frame event, and awaitRequest takes them
 * back. m_lock covers the request, the resend counter and the lost flags. There is room for one
 * request at a time, and the frame size has to be set before start().
 */
#include "gvspchannel.h"

#include "gvspconvert.h"
#include "packetservice.h"
#include "winclock.h"
#include "winthread.h"

#include <algorithm>
#include <cstring>

bool GvspIsImagePayload(std::uint16_t type)
{
    return type == 0x0001 || type == 0x4001;
}

namespace {

constexpr std::uint16_t kGvcpPort = 3956;
constexpr std::uint16_t kPacketResendCmd = 0x0040;

bool isRawType(std::uint16_t type) { return type == 0x0002 || type == 0x4002; }

std::uint32_t readLe32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

} // namespace

// Asks for a whole block: the first packet number stays 0 and the last is 0x00FFFFFF. The length
// 12 counts the bytes after the 8-byte header. Block 5 puts 00 05 into bytes 10 and 11.
std::array<std::uint8_t, kGvspResendBytes> GvspResendRequest(std::uint16_t blockId)
{
    std::array<std::uint8_t, kGvspResendBytes> bytes{};
    bytes[0] = 0x42;
    Gvcp::writeBe16(&bytes[2], kPacketResendCmd);
    Gvcp::writeBe16(&bytes[4], 12);
    Gvcp::writeBe16(&bytes[10], blockId);
    Gvcp::writeBe32(&bytes[16], 0x00FFFFFF);
    return bytes;
}

// payloadType must already be in host order because it selects the layout. The bytes go through a
// copy since source and target are the same memory; other types are left alone.
void GvspSwapLeader(GvspLeaderInfo *leader)
{
    if (!leader)
        return;
    if (GvspIsImagePayload(leader->payloadType)) {
        std::uint8_t wire[Gvsp::kLeaderBytes];
        std::memcpy(wire, &leader->image, sizeof wire);
        leader->image = Gvsp::swapLeader(wire);
    } else if (isRawType(leader->payloadType)) {
        std::uint8_t wire[Gvsp::kRawLeaderBytes];
        std::memcpy(wire, &leader->raw, sizeof wire);
        leader->raw = Gvsp::swapRawLeader(wire);
    }
}

GvspChannel::GvspChannel(PacketService *service, const Gvcp::Ip4 &device, unsigned slot, std::uint16_t hostPort)
    : m_service(service), m_device(device), m_slot(slot), m_hostPort(hostPort)
{
}

GvspChannel::~GvspChannel()
{
    stop();
}

// Does nothing while the thread runs and replaces one that has ended. The flags are set before the
// thread exists, so the loop cannot see values from an earlier run.
bool GvspChannel::start()
{
    if (m_thread && !m_ended.load())
        return true;
    m_thread.reset();
    m_run = true;
    m_ended = false;
    m_thread = Win::Thread::createSuspended([this] { receiveLoop(); });
    if (!m_thread) {
        m_ended = true;
        return false;
    }
    m_thread->resume();
    return true;
}

// Must not be called from the receive thread, which would wait for itself. A second call finds no
// thread and returns.
void GvspChannel::stop()
{
    m_run = false;
    if (m_thread) {
        m_thread->join(-1);
        m_thread.reset();
    }
}

void GvspChannel::receiveLoop()
{
    std::vector<std::uint8_t> buffer;
    try {
        buffer.resize(std::size_t(m_frameSize) + kGvspRecordSlack);
    } catch (const std::bad_alloc &) {
        // Marks the thread as ended so that a later start() creates a new one.
        m_ended = true;
        return;
    }
    const std::uint32_t capacity = std::uint32_t(std::min<std::size_t>(buffer.size(), 0xFFFFFFFFu));
    while (m_run.load()) {
        // The size is both input and output of the read, so it is set back to the full capacity
        // each time.
        std::uint32_t size = capacity;
        if (!m_service || m_service->readStreamFrame(m_device.data(), buffer.data(), &size) != 0 ||
            size > capacity) {
            // Keeps an idle stream from spinning while still noticing stop() soon.
            Win::Clock::sleepMs(1);
            continue;
        }
        handleRecord(buffer.data(), size);
    }
    m_ended = true;
}

void GvspChannel::setResend(std::uint32_t on)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_resend = on;
}

std::uint32_t GvspChannel::resend()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_resend;
}

int GvspChannel::sendResend(std::uint16_t blockId)
{
    if (!m_service)
        return -1;
    const auto bytes = GvspResendRequest(blockId);
    return m_service->sendData(m_device.data(), kGvcpPort, m_hostPort, std::uint32_t(bytes.size()), bytes.data()) == 0
               ? 0
               : -1;
}

// The caller holds m_lock and has checked m_leader. A record counts only if its length is exactly
// the frame size plus the extra bytes of its type; otherwise the request keeps waiting.
bool GvspChannel::deliverLocked(const std::uint8_t *record, std::uint32_t length, std::uint16_t type)
{
    const std::uint64_t n = m_frameSize;
    if (GvspIsImagePayload(type) && length == n + kGvspImageRecordExtra) {
        m_wanted = 0;
        m_leader->payloadType = type;
        std::memcpy(&m_leader->image, record + 106, Gvsp::kLeaderBytes);
        GvspSwapLeader(m_leader);
        if (!m_destination)
            return true;
        return GvspConvertFrame(m_mode, m_leader->image.pixelFormat, record + 150, m_frameSize, m_destination,
                                m_capacity);
    }
    if (isRawType(type) && length == n + kGvspRawRecordExtra) {
        m_wanted = 0;
        m_leader->payloadType = type;
        std::memcpy(&m_leader->raw, record + 106, Gvsp::kRawLeaderBytes);
        GvspSwapLeader(m_leader);
        if (!m_destination)
            return true;
        // Raw data is copied as it is, so a conversion mode cannot be met.
        if (m_mode != 0)
            return false;
        const std::uint64_t announced =
            std::uint64_t(m_leader->raw.payloadSizeHigh) << 32 | m_leader->raw.payloadSizeLow;
        // The smallest of three limits is copied: 5000 bytes announced, a 4096-byte frame and a
        // capacity of 2048 give 2048.
        const std::uint64_t bytes = std::min<std::uint64_t>({announced, n, m_capacity});
        std::memcpy(m_destination, record + 134, std::size_t(bytes));
        return true;
    }
    return false;
}

void GvspChannel::handleRecord(const std::uint8_t *record, std::uint32_t length)
{
    // Guards the fixed offsets read below.
    if (!record || length < kGvspMinRecordBytes)
        return;
    // Another camera's record is neither delivered nor asked for again.
    if (std::memcmp(record + 8, m_device.data(), 4) != 0)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    const std::uint16_t type = Gvcp::readBe16(record + 116);
    // This field is little-endian, while the leader fields at 108 and 116 are big-endian.
    const bool complete = readLe32(record + 12) == 1;
    // The frame is written under the lock, so awaitRequest cannot withdraw the caller's pointers
    // during the copy.
    if (complete && m_wanted && m_leader && deliverLocked(record, length, type)) {
        m_answerLost = 0;
        m_frameEvent.set();
    }
    // Returning here keeps the counter for the next attempt. With resend off, a first incomplete
    // record is dropped and the request waits for another.
    if (!complete && m_resendCount < kGvspMaxResends && m_resend) {
        ++m_resendCount;
        sendResend(Gvcp::readBe16(record + 108));
        return;
    }
    if (m_resendCount >= kGvspMaxResends) {
        m_lost = 1;
        if (m_wanted) {
            m_wanted = 0;
            // The waiting request ends with result 0 but the lost mark set, so callers have to
            // look at it before using the data.
            m_answerLost = 1;
        }
        m_frameEvent.set();
    } else {
        m_lost = 0;
    }
    m_resendCount = 0;
}

std::uint32_t GvspChannel::request(GvspLeaderInfo *leader, std::uint8_t *destination, std::uint32_t capacity,
                                   std::uint32_t mode, std::int64_t timeoutMs, std::uint8_t *lost)
{
    placeRequest(leader, destination, capacity, mode);
    return awaitRequest(timeoutMs, lost);
}

void GvspChannel::placeRequest(GvspLeaderInfo *leader, std::uint8_t *destination, std::uint32_t capacity,
                               std::uint32_t mode)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Clears an event left by an earlier frame, which would otherwise end the new wait at once.
    m_frameEvent.reset();
    m_leader = leader;
    m_destination = destination;
    m_capacity = destination ? capacity : 0;
    m_mode = mode;
    m_answerLost = 0;
    m_wanted = 1;
}

std::uint32_t GvspChannel::awaitRequest(std::int64_t timeoutMs, std::uint8_t *lost)
{
    // Waits without m_lock because the receive thread needs it to deliver.
    m_frameEvent.wait(timeoutMs);
    std::lock_guard<std::mutex> guard(m_lock);
    m_wanted = 0;
    // Once the pointers are cleared under the lock, the receive thread can no longer write into
    // the caller's memory.
    m_leader = nullptr;
    m_destination = nullptr;
    m_capacity = 0;
    // Asked again under the lock, so a frame delivered just after the wait ran out still counts.
    // lost is written only on success.
    if (!m_frameEvent.isSet())
        return 0x100005;
    if (lost)
        *lost = m_answerLost;
    return 0;
}

bool GvspChannel::requestWaiting()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_wanted != 0;
}

// Counts attempts for the frame in progress and returns to 0 when that frame is settled.
std::uint32_t GvspChannel::resendCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_resendCount;
}

// Describes the last settled record whether or not anyone was waiting, unlike m_answerLost, which
// belongs to one request.
bool GvspChannel::lostFlag()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lost != 0;
}
