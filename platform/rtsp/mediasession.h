#pragma once

#include "h264source.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace xop {

// A stream that clients reach under its name (the URL path); one track on
// channel 0. The server owns it once added and calls its notifications on
// its event-loop thread.
class MediaSession
{
public:
    static std::unique_ptr<MediaSession> CreateNew(const std::string &name);

    // Only channel 0 exists; false for any other or a second source.
    bool AddSource(int channel, std::unique_ptr<H264Source> source);

    // (session id, client count) each time a client joins (asks for the
    // description or sets up) or leaves (its connection closes).
    using ClientNotification = std::function<void(uint32_t, uint32_t)>;
    void SetClientNotification(ClientNotification fn);
    // (session id) when a client starts playing: it needs a key frame.
    using PlayNotification = std::function<void(uint32_t)>;
    void SetPlayNotification(PlayNotification fn);

    const std::string &GetName() const { return m_name; }
    const H264Source *GetSource() const { return m_source.get(); }
    // The session description for a client that reached the server on
    // localAddress; its track's control is "track0".
    std::string GetSdp(const std::string &localAddress, uint64_t version) const;

    void notifyClients(uint32_t sessionId, uint32_t count) const;
    void notifyPlay(uint32_t sessionId) const;

private:
    explicit MediaSession(const std::string &name) : m_name(name) {}
    std::string m_name;
    std::unique_ptr<H264Source> m_source;
    ClientNotification m_clients;
    PlayNotification m_play;
};

} // namespace xop
