/*
 * Ties one video source and two optional callbacks to a stream name and writes the session
 * description from them. The track's lines appear only once a source is attached, and the notify
 * methods do nothing until a callback is set.
 */
#include "mediasession.h"

namespace xop {

std::unique_ptr<MediaSession> MediaSession::CreateNew(const std::string &name)
{
    return std::unique_ptr<MediaSession>(new MediaSession(name));
}

bool MediaSession::AddSource(int channel, std::unique_ptr<H264Source> source)
{
    // The slot is filled once; a refused source is destroyed, since the parameter owns it.
    if (channel != 0 || !source || m_source)
        return false;
    m_source = std::move(source);
    return true;
}

void MediaSession::SetClientNotification(ClientNotification fn)
{
    m_clients = std::move(fn);
}

void MediaSession::SetPlayNotification(PlayNotification fn)
{
    m_play = std::move(fn);
}

std::string MediaSession::GetSdp(const std::string &localAddress, uint64_t version) const
{
    std::string sdp = "v=0\r\n";
    // The version argument lands in the session id field; the version field after it stays 1.
    sdp += "o=- " + std::to_string(version) + " 1 IN IP4 " + localAddress + "\r\n";
    sdp += "s=" + m_name + "\r\n";
    sdp += "c=IN IP4 0.0.0.0\r\n";
    sdp += "t=0 0\r\n";
    sdp += "a=control:*\r\n";
    if (m_source) {
        sdp += m_source->GetMediaDescription() + "\r\n";
        sdp += m_source->GetAttribute();
        // Must match the "/track0" suffix the server looks for in request URLs.
        sdp += "a=control:track0\r\n";
    }
    return sdp;
}

void MediaSession::notifyClients(uint32_t sessionId, uint32_t count) const
{
    if (m_clients)
        m_clients(sessionId, count);
}

void MediaSession::notifyPlay(uint32_t sessionId) const
{
    if (m_play)
        m_play(sessionId);
}

} // namespace xop
