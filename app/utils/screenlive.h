#pragma once

#include "h264encoder.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ORVIK {
namespace GENERAL {
class KxData;
}
}

namespace xop {
class EventLoop;
class RtspServer;
}

struct BroadcastVideoConfig {
    uint32_t bitRate = 0;   // bit/s
    uint32_t frameRate = 0; // frames per second; 0 counts as 1
    uint32_t width = 0;     // encoded size; odd values are rounded down to even
    uint32_t height = 0;
};

struct BroadcastServerConfig {
    std::string address; // IPv4, dotted; "0.0.0.0" listens on every interface
    uint16_t port = 0;
    std::string streamName; // the URL path
};

// The live broadcast: an encode thread takes a frame at the configured rate,
// encodes it to H.264 and pushes it to an RTSP server with one media session
// at rtsp://address:port/streamName. States: idle (after construction,
// Destroy, a failed Init), encoding (Init), serving (StartLive).
// Init, StartLive, StopLive and Destroy are called from one thread (the GUI
// thread); the network thread lives from the first Instance() to exit.
class ScreenLive
{
public:
    static ScreenLive &Instance();
    ~ScreenLive();
    ScreenLive(const ScreenLive &) = delete;
    ScreenLive &operator=(const ScreenLive &) = delete;

    // Ends a previous broadcast, opens the encoder and starts the encode
    // thread. False (lastError() says why) when the size is zero or the
    // encoder does not open.
    bool Init(const BroadcastVideoConfig &config);
    // Serves the stream; false when not encoding or the address and port
    // cannot be bound. Writes "RTSP Server start: …" on success.
    bool StartLive(const BroadcastServerConfig &config);
    // Ends serving and cuts the clients; writes "RTSP Server stop. ".
    void StopLive();
    // Stops serving and encoding; back to idle.
    void Destroy();

    // Where the encode thread takes its frames: a new copy the caller then
    // owns and deletes, or null when there is none. Called on the encode
    // thread. Unset: every tick is skipped.
    using FrameSource = std::function<ORVIK::GENERAL::KxData *()>;
    void SetFrameSource(FrameSource source);

    // Milliseconds between ticks: 1000 / frameRate (frameRate 0 counts as 1).
    static uint32_t FrameInterval(uint32_t frameRate);
    bool isInitialised() const { return m_initialised; }
    bool isServing() const;
    int clientCount() const { return m_clientCount; }
    // Cause of the last failed Init or StartLive.
    std::string lastError() const { return m_error; }
    // Bound port of the server (the configured one unless it was 0).
    uint16_t serverPort() const;

private:
    ScreenLive();
    void EncodeVideo();
    void PushVideo(const uint8_t *data, uint32_t size, uint32_t timestamp);
    // One tick's picture as BGRA rows in display order; false without one.
    bool takePicture(std::vector<uint8_t> &bgra, uint32_t &width, uint32_t &height);

    bool m_initialised = false;
    std::atomic<bool> m_encoding{false};
    BroadcastVideoConfig m_videoConfig;
    mutable std::mutex m_lock; // server, session id and every push
    ffmpeg::H264Encoder m_encoder;
    std::shared_ptr<std::thread> m_encodeThread;
    std::unique_ptr<xop::EventLoop> m_eventLoop;
    uint32_t m_sessionId = 0;
    std::shared_ptr<xop::RtspServer> m_server;
    std::atomic<int32_t> m_clientCount{0};

    // A client started playing: the next picture is an IDR picture.
    std::atomic<bool> m_keyFrameWanted{false};
    // The pacing wait, which Destroy cuts short.
    std::mutex m_waitLock;
    std::condition_variable m_wake;
    std::mutex m_sourceLock;
    FrameSource m_source;
    std::string m_error;
};
