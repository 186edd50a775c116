/*
 * Paces a picture source, encodes its pictures to H.264 and hands the packets to an RTSP session.
 * Init opens the encoder and starts the encode thread; StartLive must follow it, because the
 * session is given the open encoder's header. The thread keeps encoding whether or not a server
 * exists, and PushVideo drops what nobody watches. m_lock ties the server to its session id,
 * m_waitLock covers the pacing wait and m_sourceLock the source callback. Session callbacks only
 * set atomics, which the encode thread reads.
 */
#include "screenlive.h"

#include "eventloop.h"
#include "h264source.h"
#include "kxdata.h"
#include "mediasession.h"
#include "rtspserver.h"

#include <chrono>
#include <cstdio>
#include <cstring>

using ORVIK::GENERAL::KxData;

namespace {

// 1920 × 1080 × 4: the output buffer of one encoded frame; a larger frame
// grows it.
constexpr std::size_t kOutputBufferSize = 8294400;

// Byte 4 is the first one after a four-byte start code: 0x67 is a sequence parameter set, 0x65 an
// IDR slice and 0x06 an SEI message. The size test must come first, since shorter data has no byte
// 4.
bool startsKeyFrame(const uint8_t *data, std::size_t size)
{
    return size > 4 && (data[4] == 0x67 || data[4] == 0x65 || data[4] == 0x06);
}

} // namespace

ScreenLive &ScreenLive::Instance()
{
    static ScreenLive instance;
    return instance;
}

ScreenLive::ScreenLive() : m_eventLoop(new xop::EventLoop(1)) {}

ScreenLive::~ScreenLive()
{
    // The encode thread and the server go before the event loop, because the server was created on
    // a raw pointer to that loop.
    Destroy();
    m_eventLoop.reset();
}

uint32_t ScreenLive::FrameInterval(uint32_t frameRate)
{
    // Whole milliseconds, rounded down: 30 frames per second give 33 ms, and rates above 1000 give
    // 0, which means no wait.
    return 1000 / (frameRate ? frameRate : 1);
}

bool ScreenLive::isServing() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_server != nullptr;
}

uint16_t ScreenLive::serverPort() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_server ? m_server->port() : 0;
}

void ScreenLive::SetFrameSource(FrameSource source)
{
    // takePicture calls the source under this same lock, so once this returns the old source is
    // neither running nor called again. A source must not call SetFrameSource itself, or it would
    // block on its own lock.
    std::lock_guard<std::mutex> lock(m_sourceLock);
    m_source = std::move(source);
}

bool ScreenLive::Init(const BroadcastVideoConfig &config)
{
    // The old encode thread has to be joined first: it uses m_videoConfig and m_encoder without a
    // lock.
    if (m_initialised)
        Destroy();
    m_error.clear();
    m_videoConfig = config;
    if (m_videoConfig.frameRate == 0)
        m_videoConfig.frameRate = 1;
    // YUV 4:2:0 needs even sizes.
    m_videoConfig.width &= ~1u;
    m_videoConfig.height &= ~1u;
    // Tested after the rounding, so a width or height of 1, which has become 0, is refused too.
    if (m_videoConfig.width == 0 || m_videoConfig.height == 0) {
        m_error = "the picture size is zero";
        return false;
    }
    if (!m_encoder.Open(m_videoConfig.width, m_videoConfig.height, m_videoConfig.bitRate,
                        m_videoConfig.frameRate, 2 * m_videoConfig.frameRate,
                        ffmpeg::H264Encoder::BGRA)) {
        m_error = m_encoder.error();
        return false;
    }
    m_keyFrameWanted = false;
    // Set before the thread starts, as its loop ends at once when it finds the flag false.
    m_encoding = true;
    m_encodeThread = std::make_shared<std::thread>([this] { EncodeVideo(); });
    m_initialised = true;
    return true;
}

bool ScreenLive::StartLive(const BroadcastServerConfig &config)
{
    m_error.clear();
    if (!m_encoding) {
        m_error = "the broadcast is not initialised";
        return false;
    }
    std::shared_ptr<xop::RtspServer> server = xop::RtspServer::Create(m_eventLoop.get());
    if (!server->Start(config.address, config.port)) {
        m_error = server->lastError();
        return false;
    }
    std::unique_ptr<xop::MediaSession> session = xop::MediaSession::CreateNew(config.streamName);
    std::unique_ptr<xop::H264Source> source = xop::H264Source::CreateNew();
    const std::vector<uint8_t> &header = m_encoder.GetHeader();
    source->SetParameterSets(header.data(), header.size());
    source->SetFrameRate(m_videoConfig.frameRate);
    session->AddSource(0, std::move(source));
    // The count gates PushVideo: at zero, packets are encoded but not pushed.
    session->SetClientNotification([this](uint32_t, uint32_t clients) {
        std::printf("RTSP Client: %u\n", clients);
        std::fflush(stdout);
        m_clientCount = static_cast<int32_t>(clients);
    });
    // A decoder can only start at an IDR picture, so a new player asks for one instead of waiting
    // for the next regular one.
    session->SetPlayNotification([this](uint32_t) { m_keyFrameWanted = true; });
    const uint32_t sessionId = server->AddSession(std::move(session));
    std::printf("RTSP Server start: rtsp://%s:%hu/%s \n", config.address.c_str(), config.port,
                config.streamName.c_str());
    std::fflush(stdout);
    std::shared_ptr<xop::RtspServer> previous;
    {
        // Server and session id change in one locked step, so PushVideo cannot pair the new server
        // with the old id.
        std::lock_guard<std::mutex> lock(m_lock);
        previous = std::move(m_server);
        m_server = std::move(server);
        m_sessionId = sessionId;
    }
    // The replaced server's clients are cut outside the lock.
    previous.reset();
    return true;
}

// Leaves the encode thread running, so StartLive can serve again without another Init.
void ScreenLive::StopLive()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_server)
        return;
    m_server->Stop();
    m_server.reset();
    m_clientCount = 0;
    std::printf("RTSP Server stop. \n");
    std::fflush(stdout);
}

void ScreenLive::Destroy()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_server) {
            m_server->RemoveSession(m_sessionId);
            m_server.reset();
            m_clientCount = 0;
        }
    }
    // m_lock is already released here: the encode thread takes it in PushVideo, and joining while
    // holding it could deadlock.
    if (m_encoding) {
        {
            // Changing the flag under the wait's mutex keeps the wake-up from falling between the
            // thread's check and its sleep, which would delay the join by up to one interval.
            std::lock_guard<std::mutex> lock(m_waitLock);
            m_encoding = false;
        }
        m_wake.notify_all();
        if (m_encodeThread && m_encodeThread->joinable())
            m_encodeThread->join();
        m_encodeThread.reset();
        // Closed only after the join, since the thread calls the encoder without a lock.
        m_encoder.Close();
    }
    m_initialised = false;
}

bool ScreenLive::takePicture(std::vector<uint8_t> &bgra, uint32_t &width, uint32_t &height)
{
    std::unique_ptr<KxData> frame;
    {
        std::lock_guard<std::mutex> lock(m_sourceLock);
        if (m_source)
            frame.reset(m_source());
    }
    if (!frame || frame->m_width <= 0 || frame->m_height <= 0)
        return false;
    const unsigned char *rgb = frame->GetDisplayData();
    std::unique_ptr<KxData> converted;
    if (!rgb) {
        // The four-byte type has no display buffer.
        converted.reset(frame->ToRGB24());
        if (!converted)
            return false;
        rgb = converted->GetDisplayData();
        if (!rgb)
            return false;
    }
    // The size must come from the picture that rgb points into, and that picture must live until
    // the copy is done.
    const KxData &shown = converted ? *converted : *frame;
    width = static_cast<uint32_t>(shown.m_width);
    height = static_cast<uint32_t>(shown.m_height);
    const std::size_t pixels = std::size_t(width) * height;
    // The display buffer is top-down like the live view: rows stay in order.
    bgra.resize(pixels * 4);
    uint8_t *out = bgra.data();
    // Swaps red and blue for the encoder, opened as BGRA: 10, 20, 30 becomes 30, 20, 10, 255. Rows
    // are read as tightly packed, three bytes a pixel.
    for (std::size_t i = 0; i < pixels; ++i, rgb += 3, out += 4) {
        out[0] = rgb[2];
        out[1] = rgb[1];
        out[2] = rgb[0];
        out[3] = 255;
    }
    return true;
}

void ScreenLive::EncodeVideo()
{
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::milliseconds(FrameInterval(m_videoConfig.frameRate));
    std::vector<uint8_t> output(kOutputBufferSize);
    std::vector<uint8_t> bgra;
    Clock::time_point wake = Clock::now();
    while (m_encoding) {
        // Measured from the last wake-up, so work counts towards the interval: at 25 frames per
        // second, 12 ms of work leaves a 28 ms wait. A tick that overran starts the next at once,
        // with no catching up.
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - wake);
        if (elapsed < interval) {
            std::unique_lock<std::mutex> lock(m_waitLock);
            m_wake.wait_for(lock, interval - elapsed, [this] { return !m_encoding; });
        }
        wake = Clock::now();
        if (!m_encoding)
            break;
        const uint32_t timestamp = xop::H264Source::GetTimestamp();
        uint32_t width = 0;
        uint32_t height = 0;
        if (!takePicture(bgra, width, height))
            continue;
        // Taken only once there is a picture, so a tick without one leaves the request pending.
        const bool key = m_keyFrameWanted.exchange(false);
        std::vector<uint8_t> packet = m_encoder.Encode(bgra.data(), width, height, 0, key);
        // Nothing beyond a start code came out, so a key frame request is put back for the next
        // tick.
        if (packet.size() <= 4) {
            if (key)
                m_keyFrameWanted = true;
            continue;
        }
        std::size_t length = 0;
        const std::vector<uint8_t> &header = m_encoder.GetHeader();
        const bool withHeader = startsKeyFrame(packet.data(), packet.size());
        // Key packets go out with the encoder's header in front, so the buffer must hold both.
        const std::size_t needed = packet.size() + (withHeader ? header.size() : 0);
        if (needed > output.size())
            output.resize(needed);
        if (withHeader) {
            std::memcpy(output.data(), header.data(), header.size());
            length = header.size();
        }
        std::memcpy(output.data() + length, packet.data(), packet.size());
        length += packet.size();
        PushVideo(output.data(), static_cast<uint32_t>(length), timestamp);
    }
}

void ScreenLive::PushVideo(const uint8_t *data, uint32_t size, uint32_t timestamp)
{
    if (size <= 4)
        return;
    xop::AVFrame frame;
    frame.type = startsKeyFrame(data, size) ? xop::kKeyFrame : xop::kOtherFrame;
    // Drops the leading four-byte start code, so 1000 bytes in become a 996-byte frame.
    frame.size = size - 4;
    frame.buffer.reset(new uint8_t[frame.size], std::default_delete<uint8_t[]>());
    std::memcpy(frame.buffer.get(), data + 4, frame.size);
    frame.timestamp = timestamp;
    // Held through the push, so StopLive and Destroy cannot take the server away in the middle of
    // it.
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_server && m_clientCount > 0)
        m_server->PushFrame(m_sessionId, 0, std::move(frame));
}
