// RTSP requests and H.264 over RTP as the broadcast server meets them: a
// request is taken whole within its head and body bounds or refused, never
// read past its bytes; transports accepted are unicast to the peer only;
// packets stay within the payload bound and put together give the NAL units
// back.
//
// Input: the first byte picks the request stream (even) or a picture to
// packetise and an RTP packet to read (odd).

#include "fuzzkit.h"

#include "rtp_packet.h"
#include "rtsp_packet.h"

#include <cctype>
#include <string>
#include <vector>

void writeSeeds(const QDir &seeds)
{
    // The even first byte sends the rest to fuzzRequests; fuzzOne strips it before parsing.
    QByteArray stream("\x02");
    stream += "OPTIONS rtsp://127.0.0.1:8554/live RTSP/1.0\r\nCSeq: 1\r\n\r\n";
    stream += "DESCRIBE rtsp://127.0.0.1:8554/live RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\n\r\n";
    stream += "SETUP rtsp://127.0.0.1:8554/live/track0 RTSP/1.0\r\nCSeq: 3\r\n"
              "Transport: RTP/AVP;unicast;client_port=5000-5001\r\n\r\n";
    stream += "SETUP rtsp://127.0.0.1:8554/live/track0 RTSP/1.0\r\nCSeq: 4\r\n"
              "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n";
    // The four bytes after the blank line match Content-Length, so this seed also covers a request
    // with a body.
    stream += "SET_PARAMETER * RTSP/1.0\r\nCSeq: 5\r\nContent-Length: 4\r\n\r\nabcd";
    TvFuzz::writeSeed(seeds, QStringLiteral("requests"), stream);
    // The length is given because the zero bytes would otherwise end the string. After the odd
    // selector byte come 12 bytes, the size of a fixed RTP header.
    QByteArray picture("\x01\x80\x60\x00\x01\x00\x00\x00\x02\x00\x00\x00\x03", 13);
    // Holds both forms of start code, four bytes and three. The final 0x65 opens a unit that the
    // 3000 bytes below extend to 3001.
    picture += QByteArray("\x67\x42\xc0\x1e\x00\x00\x00\x01\x68\xce\x3c\x80\x00\x00\x01\x65", 16);
    picture += QByteArray(3000, '\x21');
    TvFuzz::writeSeed(seeds, QStringLiteral("picture"), picture);
}

namespace {

// Walks the stream one request at a time, moving on by what parseRequest consumed, and stops at
// the first request that is not complete.
void fuzzRequests(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    size_t at = 0;
    while (at < size) {
        xop::RtspRequest request;
        size_t consumed = 0;
        const xop::ParseStatus status = xop::parseRequest(bytes + at, size - at, request, consumed);
        if (status != xop::ParseStatus::Complete) {
            // An unfinished or refused request must leave the input untouched, so that a caller
            // can try again with more bytes.
            TV_FUZZ_CHECK(consumed == 0);
            // Waiting for more is allowed only below the largest possible request. With that many
            // bytes at hand the parser has to accept or refuse.
            if (status == xop::ParseStatus::Incomplete)
                TV_FUZZ_CHECK(size - at < xop::kMaxRequestHead + xop::kMaxRequestBody);
            return;
        }
        // The lower bound keeps this loop moving; the upper one keeps the offset from passing the
        // end.
        TV_FUZZ_CHECK(consumed > 0 && consumed <= size - at);
        TV_FUZZ_CHECK(consumed <= xop::kMaxRequestHead + xop::kMaxRequestBody);
        TV_FUZZ_CHECK(!request.method.empty() && !request.url.empty());
        for (const auto &header : request.headers)
            for (char c : header.first + header.second)
                TV_FUZZ_CHECK(c != '\r' && c != '\n');
        // An empty path is allowed and tested first, since front() and back() need at least one
        // character.
        const std::string path = xop::urlPath(request.url);
        TV_FUZZ_CHECK(path.empty() || (path.front() != '/' && path.back() != '/'));
        xop::TransportRequest transport;
        if (xop::parseTransport(request.header("Transport"), transport)) {
            std::string value = request.header("Transport");
            // Lower case makes the search below catch any spelling of the key. The unsigned cast
            // is needed because tolower is undefined for negative values.
            for (char &c : value)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // One offer: it has no destination parameter.
            if (value.find(',') == std::string::npos) {
                size_t p = 0;
                // Splits at semicolons. For "rtp/avp;unicast;client_port=5000-5001" p goes 0, 8,
                // 16, and then past the end. The <= still visits the empty piece after a trailing
                // semicolon.
                while (p <= value.size()) {
                    size_t q = value.find(';', p);
                    if (q == std::string::npos)
                        q = value.size();
                    // The sign found may belong to a later parameter, or be npos. The comparison
                    // with q then takes the whole piece as the key.
                    const size_t eq = value.find('=', p);
                    std::string key = value.substr(p, (eq < q ? eq : q) - p);
                    // A key of blanks only is emptied here. The next erase then starts at npos +
                    // 1, which is 0, and does nothing.
                    key.erase(0, key.find_first_not_of(" \t"));
                    key.erase(key.find_last_not_of(" \t") + 1);
                    TV_FUZZ_CHECK(key != "destination");
                    p = q + 1;
                }
            }
            if (transport.kind == xop::TransportRequest::Udp)
                TV_FUZZ_CHECK(transport.clientRtpPort != 0 && transport.clientRtcpPort != 0);
        }
        at += consumed;
    }
}

// Uses the same bytes twice, once as a received RTP packet and once as a picture to split and
// packetise.
void fuzzPicture(const uint8_t *data, size_t size)
{
    xop::RtpHeader header;
    size_t offset = 0;
    if (xop::readRtpHeader(data, size, header, offset))
        TV_FUZZ_CHECK(offset <= size);
    // The units point into data and are not copies, hence the check that each lies wholly inside
    // it.
    const std::vector<xop::NalUnit> units = xop::splitNalUnits(data, size);
    for (const xop::NalUnit &u : units)
        TV_FUZZ_CHECK(u.size > 0 && u.data >= data && u.data + u.size <= data + size);
    // Each unit is one packet up to the bound, else FU-A fragments that put
    // together give it back.
    const std::vector<xop::RtpPayload> payloads = xop::packetizeH264(data, size);
    // Runs on across all units, so the packets must come in unit order with none skipped or left
    // over.
    size_t next = 0;
    for (const xop::NalUnit &u : units) {
        std::vector<uint8_t> joined;
        if (u.size <= xop::kMaxRtpPayload) {
            TV_FUZZ_CHECK(next < payloads.size());
            joined = payloads[next++].bytes;
        } else {
            while (true) {
                TV_FUZZ_CHECK(next < payloads.size());
                const std::vector<uint8_t> &p = payloads[next++].bytes;
                // Two bytes of fragment headers and at least one byte of the unit.
                TV_FUZZ_CHECK(p.size() >= 3 && p.size() <= xop::kMaxRtpPayload);
                // Type 28 in the low five bits marks an FU-A fragment.
                TV_FUZZ_CHECK((p[0] & 0x1F) == 28);
                // Empty only at the first fragment, which must carry the start bit and from which
                // the unit's own header byte is rebuilt.
                if (joined.empty()) {
                    TV_FUZZ_CHECK(p[1] & 0x80);
                    // The top three bits come from the first byte and the type from the second. A
                    // unit starting with 0x65 travels as 0x7C 0x85, and 0x60 | 0x05 gives 0x65
                    // back.
                    joined.push_back(static_cast<uint8_t>((p[0] & 0xE0) | (p[1] & 0x1F)));
                }
                joined.insert(joined.end(), p.begin() + 2, p.end());
                // The end bit closes the unit. If it never comes, the index check at the top of
                // the loop fails.
                if (p[1] & 0x40)
                    break;
            }
        }
        TV_FUZZ_CHECK(joined == std::vector<uint8_t>(u.data, u.data + u.size));
    }
    TV_FUZZ_CHECK(next == payloads.size());
    // The flag marks the end of the picture, not of each unit, so exactly the final packet has it.
    for (size_t i = 0; i < payloads.size(); ++i)
        TV_FUZZ_CHECK(payloads[i].last == (i + 1 == payloads.size()));
}

} // namespace

void fuzzOne(const uint8_t *data, size_t size)
{
    // Without a first byte there is nothing to choose by. A single byte is fine and passes on an
    // empty input.
    if (size == 0)
        return;
    if (data[0] & 1)
        fuzzPicture(data + 1, size - 1);
    else
        fuzzRequests(data + 1, size - 1);
}

TV_FUZZ_TARGET
