#pragma once

// A small RTSP client for tests: one blocking connection to 127.0.0.1 with
// a bound on every wait, RTP depacketising (RFC 6184) and an H.264 decoder
// over libavcodec.

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace RtspTest {

struct Response {
    int status = 0; // 0: no answer in time, or closed
    QMap<QString, QString> headers; // lower-case names
    QByteArray body;
};

class Client
{
public:
    Client() = default;
    ~Client();
        // receiveBuffer > 0 sets a small socket receive buffer (a slow client).
    bool connectTo(uint16_t port, int timeoutMs = 2000, int receiveBuffer = 0);
    void close();
    bool sendRaw(const QByteArray &bytes);
    // Sends "METHOD url RTSP/1.0" with CSeq and the extra header lines.
    Response request(const QString &method, const QString &url,
                     const QStringList &headers = QStringList(), int timeoutMs = 2000);
    Response readResponse(int timeoutMs = 2000);
    // DESCRIBE, SETUP over TCP (interleaved 0-1) and PLAY of the stream at
    // url; the DESCRIBE answer, status 0 when a step failed.
    Response playTcp(const QString &url);
    // Next interleaved packet; false when none came in time.
    bool readInterleaved(int &channel, QByteArray &packet, int timeoutMs = 2000);
    // True when the server closed the connection within the time.
    bool waitClosed(int timeoutMs);

private:
    bool fill(int timeoutMs);
    int m_fd = -1;
    QByteArray m_input;
    int m_cseq = 0;
};

// Gathers RTP payloads into Annex B pictures (one per marker bit).
class Depacketizer
{
public:
    // Returns true when packet completed a picture (then in picture()).
    bool add(const QByteArray &rtp);
    QByteArray picture() const { return m_done; }
    uint32_t timestamp() const { return m_timestamp; }
    uint16_t sequence() const { return m_sequence; }

private:
    QByteArray m_current;
    QByteArray m_done;
    uint32_t m_timestamp = 0;
    uint16_t m_sequence = 0;
};

struct Picture {
    int width = 0;
    int height = 0;
    bool key = false;
    // Y, U, V of the top-left and bottom-left pixels.
    int top[3] = {};
    int bottom[3] = {};
};

class Decoder
{
public:
    Decoder();
    ~Decoder();
    // Parameter sets (Annex B) given to the decoder before the first picture.
    void setHeader(const QByteArray &annexB);
    bool decode(const QByteArray &annexB, Picture &out);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Annex B NAL unit types of a picture, in order.
std::vector<int> nalTypes(const QByteArray &annexB);
// The sprop-parameter-sets of an SDP as Annex B bytes.
QByteArray spropToAnnexB(const QByteArray &sdp);
// A TCP port on 127.0.0.1 that was free a moment ago.
uint16_t freePort();

} // namespace RtspTest
