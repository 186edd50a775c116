/*
 * Turns the bytes a client sends into requests, picks apart their URL and Transport values, and
 * builds the text of replies. parseRequest starts from the front of the unread input on each call:
 * it finds the end of the head, checks the request line and headers, then waits for the body and
 * reports how many bytes the caller must drop. urlPath and parseTransport then read single values
 * of that request. The request and transport objects are written only on success, so a refusal
 * leaves the caller's copy as it was.
 */
#include "rtsp_packet.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace xop {

namespace {

bool equalsIgnoreCase(const std::string &a, const std::string &b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a plain char above 127 can be.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trim(const std::string &s)
{
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

bool isToken(const std::string &s)
{
    if (s.empty())
        return false;
    // Accepts visible ASCII only; a space, a control byte or anything from 127 up refuses the
    // string.
    for (unsigned char c : s)
        if (c <= 32 || c >= 127)
            return false;
    return true;
}

// Whole decimal number in [0, max]; false for anything else.
bool parseNumber(const std::string &s, unsigned long max, unsigned long &out)
{
    // Ten digits at most keep v under 10^10, within a 64-bit unsigned long, so comparing with max
    // once at the end is enough. Leading zeros count as digits.
    if (s.empty() || s.size() > 10)
        return false;
    unsigned long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    if (v > max)
        return false;
    out = v;
    return true;
}

// Reads "5000" or "5000-5001" without checking which number is larger. "5000-" fails because the
// part after the dash is empty, and first may already be written by then.
bool parseRange(const std::string &s, unsigned long max, unsigned long &first,
                unsigned long &second, bool &hasSecond)
{
    const std::size_t dash = s.find('-');
    hasSecond = dash != std::string::npos;
    if (!parseNumber(s.substr(0, dash), max, first))
        return false;
    if (hasSecond)
        return parseNumber(s.substr(dash + 1), max, second);
    return true;
}

} // namespace

// An empty result can mean an absent header or an empty one; hasHeader tells them apart.
std::string RtspRequest::header(const std::string &name) const
{
    for (const auto &h : headers)
        if (equalsIgnoreCase(h.first, name))
            return h.second;
    return std::string();
}

bool RtspRequest::hasHeader(const std::string &name) const
{
    for (const auto &h : headers)
        if (equalsIgnoreCase(h.first, name))
            return true;
    return false;
}

ParseStatus parseRequest(const char *data, std::size_t size, RtspRequest &out,
                         std::size_t &consumed)
{
    consumed = 0;
    const char *end = nullptr;
    const std::size_t limit = std::min(size, kMaxRequestHead);
    // Starts at 3 so that looking back three bytes stays inside the data. The blank line must end
    // within the first kMaxRequestHead bytes.
    for (std::size_t i = 3; i < limit; ++i) {
        if (data[i - 3] == '\r' && data[i - 2] == '\n' && data[i - 1] == '\r' && data[i] == '\n') {
            end = data + i + 1;
            break;
        }
    }
    // Below the limit the rest of the head may still come; at the limit it is too long, however
    // many bytes follow.
    if (!end)
        return size >= kMaxRequestHead ? ParseStatus::Malformed : ParseStatus::Incomplete;
    const std::size_t headLength = static_cast<std::size_t>(end - data);
    // Covers the head only; the body is not inspected.
    if (std::memchr(data, '\0', headLength))
        return ParseStatus::Malformed;
    // Drops the closing CRLF CRLF, so the last line ends at head.size() instead of at a line
    // break.
    const std::string head(data, headLength - 4);

    RtspRequest request;
    std::size_t lineStart = 0;
    bool first = true;
    // The <= lets an empty head through as one empty line, which then fails the request-line
    // check. After the last line lineStart is size + 2 and the loop ends.
    while (lineStart <= head.size()) {
        std::size_t lineEnd = head.find("\r\n", lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = head.size();
        const std::string line = head.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (first) {
            first = false;
            const std::size_t a = line.find(' ');
            const std::size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
            // Exactly two spaces are accepted, so a doubled space between method and URL is
            // malformed.
            if (b == std::string::npos || line.find(' ', b + 1) != std::string::npos)
                return ParseStatus::Malformed;
            request.method = line.substr(0, a);
            request.url = line.substr(a + 1, b - a - 1);
            if (!isToken(request.method) || !isToken(request.url) ||
                line.compare(b + 1, std::string::npos, "RTSP/1.0") != 0)
                return ParseStatus::Malformed;
            continue;
        }
        // A folded header line is not joined to the one before; it is read as a header of its own
        // and needs a colon.
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            return ParseStatus::Malformed;
        const std::string name = trim(line.substr(0, colon));
        // Blanks around the name are already gone, so "CSeq : 2" passes while a blank inside the
        // name does not.
        if (!isToken(name))
            return ParseStatus::Malformed;
        // Tabs and bytes from 128 up may stand in a value; other control bytes may not.
        for (unsigned char c : line)
            if ((c < 32 && c != '\t') || c == 127)
                return ParseStatus::Malformed;
        request.headers.emplace_back(name, trim(line.substr(colon + 1)));
        if (request.headers.size() > 64)
            return ParseStatus::Malformed;
    }

    std::size_t bodyLength = 0;
    if (request.hasHeader("Content-Length")) {
        unsigned long n = 0;
        // With repeated headers the first one counts. A bad or too large length is refused at
        // once, without waiting for the body.
        if (!parseNumber(request.header("Content-Length"), kMaxRequestBody, n))
            return ParseStatus::Malformed;
        bodyLength = n;
    }
    // headLength is at most size, so the subtraction cannot wrap.
    if (size - headLength < bodyLength)
        return ParseStatus::Incomplete;
    // The body is counted here so that the caller skips it, but it is not handed on.
    consumed = headLength + bodyLength;
    out = std::move(request);
    return ParseStatus::Complete;
}

std::string urlPath(const std::string &url)
{
    if (url == "*")
        return url;
    std::string rest;
    const std::string scheme = "rtsp://";
    if (url.size() >= scheme.size() && equalsIgnoreCase(url.substr(0, scheme.size()), scheme)) {
        const std::size_t slash = url.find('/', scheme.size());
        rest = slash == std::string::npos ? std::string() : url.substr(slash);
    } else if (!url.empty() && url[0] == '/') {
        rest = url;
    } else {
        return std::string();
    }
    // Without a '?' find gives npos and the whole string is kept.
    rest = rest.substr(0, rest.find('?'));
    std::size_t b = 0;
    std::size_t e = rest.size();
    while (b < e && rest[b] == '/')
        ++b;
    while (e > b && rest[e - 1] == '/')
        --e;
    return rest.substr(b, e - b);
}

bool parseTransport(const std::string &value, TransportRequest &out)
{
    // Offers are separated by commas, parameters by semicolons.
    std::size_t offerStart = 0;
    while (offerStart <= value.size()) {
        std::size_t offerEnd = value.find(',', offerStart);
        if (offerEnd == std::string::npos)
            offerEnd = value.size();
        const std::string offer = value.substr(offerStart, offerEnd - offerStart);
        // Moved on before the offer is judged, because the continues below go straight to the next
        // one.
        offerStart = offerEnd + 1;

        std::vector<std::string> params;
        std::size_t p = 0;
        while (p <= offer.size()) {
            std::size_t q = offer.find(';', p);
            if (q == std::string::npos)
                q = offer.size();
            params.push_back(trim(offer.substr(p, q - p)));
            p = q + 1;
        }
        TransportRequest t;
        // The loop above runs at least once, so params[0] exists even for an empty offer, which
        // then matches no profile.
        const std::string &profile = params[0];
        if (equalsIgnoreCase(profile, "RTP/AVP") || equalsIgnoreCase(profile, "RTP/AVP/UDP"))
            t.kind = TransportRequest::Udp;
        else if (equalsIgnoreCase(profile, "RTP/AVP/TCP"))
            t.kind = TransportRequest::Tcp;
        else
            continue;
        bool ok = true;
        bool unicast = true;
        bool havePorts = false;
        bool haveChannels = false;
        // Parameters not named here, such as mode or ttl, are ignored rather than refused.
        for (std::size_t i = 1; i < params.size() && ok; ++i) {
            const std::string &param = params[i];
            const std::size_t eq = param.find('=');
            const std::string key = param.substr(0, eq);
            const std::string arg = eq == std::string::npos ? std::string() : param.substr(eq + 1);
            unsigned long a = 0;
            unsigned long b = 0;
            bool hasSecond = false;
            if (equalsIgnoreCase(key, "multicast")) {
                unicast = false;
            } else if (equalsIgnoreCase(key, "destination") || equalsIgnoreCase(key, "source")) {
                // RTP goes only to the RTSP peer itself.
                ok = false;
            } else if (equalsIgnoreCase(key, "client_port")) {
                // "5000" gives ports 5000 and 5001, while "5000-5005" is taken as given. A lone
                // 65535 would put RTCP at 65536, which the cast turns into 0 and the check below
                // refuses.
                ok = parseRange(arg, 65535, a, b, hasSecond) && a != 0;
                t.clientRtpPort = static_cast<uint16_t>(a);
                t.clientRtcpPort = static_cast<uint16_t>(hasSecond ? b : a + 1);
                ok = ok && t.clientRtcpPort != 0;
                havePorts = ok;
            } else if (equalsIgnoreCase(key, "interleaved")) {
                ok = parseRange(arg, 255, a, b, hasSecond);
                t.rtpChannel = static_cast<uint8_t>(a);
                // Without a second number RTCP takes the next channel; after 255 that is 0.
                t.rtcpChannel = static_cast<uint8_t>(hasSecond ? b : (a + 1) & 0xff);
                haveChannels = ok;
            }
        }
        if (!ok || !unicast)
            continue;
        // UDP has no port to fall back on, so such an offer is passed over; TCP without channels
        // gets 0 and 1.
        if (t.kind == TransportRequest::Udp && !havePorts)
            continue;
        if (t.kind == TransportRequest::Tcp && !haveChannels) {
            t.rtpChannel = 0;
            t.rtcpChannel = 1;
        }
        out = t;
        return true;
    }
    return false;
}

const char *reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 454: return "Session Not Found";
    case 455: return "Method Not Valid in This State";
    case 459: return "Aggregate Operation Not Allowed";
    case 461: return "Unsupported Transport";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "RTSP Version Not Supported";
    default: return "Error";
    }
}

std::string buildResponse(int status, const std::string &cseq, const std::string &extraHeaders,
                          const std::string &body)
{
    std::string r = "RTSP/1.0 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    // Left out for replies sent before a CSeq is known, as for a malformed request.
    if (!cseq.empty())
        r += "CSeq: " + cseq + "\r\n";
    r += "Server: Tessaview\r\n";
    r += extraHeaders;
    if (!body.empty())
        r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    r += "\r\n";
    r += body;
    return r;
}

} // namespace xop
