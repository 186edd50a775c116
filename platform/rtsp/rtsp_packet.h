#pragma once

// RTSP 1.0 request parsing and reply building (RFC 2326): pure functions
// over bytes received from an untrusted peer; no I/O.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace xop {

constexpr std::size_t kMaxRequestHead = 8192;
constexpr std::size_t kMaxRequestBody = 4096;

struct RtspRequest {
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    // Value of the first header of that name (case-insensitive), or empty.
    std::string header(const std::string &name) const;
    bool hasHeader(const std::string &name) const;
};

enum class ParseStatus {
    Incomplete, // wait for more bytes
    Complete,   // one request in out, `consumed` bytes used (body included)
    Malformed,  // answer 400 and close
};

// Parses the first request in data[0, size). A head longer than
// kMaxRequestHead or a body longer than kMaxRequestBody is malformed.
ParseStatus parseRequest(const char *data, std::size_t size, RtspRequest &out,
                         std::size_t &consumed);

// Path of an RTSP URL without scheme, authority and query, without leading
// and trailing slashes: "rtsp://h:8554/live/track0?x" -> "live/track0".
// "*" stays "*". Empty when the URL is not rtsp:// or a bare path.
std::string urlPath(const std::string &url);

struct TransportRequest {
    enum Kind { Udp, Tcp } kind = Udp;
    uint16_t clientRtpPort = 0;
    uint16_t clientRtcpPort = 0;
    uint8_t rtpChannel = 0;
    uint8_t rtcpChannel = 1;
};

// Picks the first unicast RTP/AVP offer of a Transport header that the
// server supports. False when none is (multicast, another profile, a
// destination other than the peer, missing ports).
bool parseTransport(const std::string &value, TransportRequest &out);

const char *reasonPhrase(int status);

// "RTSP/1.0 <status> <reason>\r\nCSeq: <cseq>\r\n" + extra headers (each
// ending in CRLF) + Content-Length when body is not empty + CRLF + body.
std::string buildResponse(int status, const std::string &cseq, const std::string &extraHeaders,
                          const std::string &body = std::string());

} // namespace xop
