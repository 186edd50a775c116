/*
 * Gives the RTSP tests a client that talks to a server on the loopback address, and the tools to
 * check the video it sends. Everything received goes through one buffer, m_input, where RTSP
 * answers and interleaved RTP packets arrive mixed; each reader takes whole items off its front
 * and leaves the rest for the next call. A typical run plays a stream, passes each interleaved RTP
 * packet to the depacketizer, and hands each finished picture to the decoder. The parameter sets
 * from the DESCRIBE answer have to reach the decoder before its first picture.
 */
#include "rtsptestclient.h"

#include "rtp_packet.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace RtspTest {

Client::~Client()
{
    close();
}

// Starts a non-blocking connect and waits for its outcome, so that timeoutMs bounds the attempt.
// An earlier connection is closed first; the CSeq counter runs on.
bool Client::connectTo(uint16_t port, int timeoutMs, int receiveBuffer)
{
    close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Must come before connect(), because TCP settles its window scaling during the handshake.
    if (receiveBuffer > 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    pollfd p{m_fd, POLLOUT, 0};
    if (::poll(&p, 1, timeoutMs) != 1)
        return false;
    // Writable only means that the attempt has ended. SO_ERROR tells whether it succeeded, with 0
    // for a connection.
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length);
    return error == 0;
}

// Can be called repeatedly, since m_fd is -1 afterwards. Leftover input is dropped so that it
// cannot be taken for an answer on the next connection.
void Client::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_input.clear();
}

// Repeats partial sends until all bytes are out or about two seconds have passed. A full socket
// buffer (EAGAIN) is waited on in steps of 50 ms, so the time limit is looked at again between
// them.
bool Client::sendRaw(const QByteArray &bytes)
{
    qint64 sent = 0;
    QElapsedTimer timer;
    timer.start();
    while (sent < bytes.size() && timer.elapsed() < 2000) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the test process.
        const ssize_t n = ::send(m_fd, bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN)
            return false;
        pollfd p{m_fd, POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
    return sent == bytes.size();
}

// Appends what a single recv() delivers, which may be part of a message or several. Timeout, close
// and error all return false.
bool Client::fill(int timeoutMs)
{
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1)
        return false;
    char buffer[65536];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (n <= 0)
        return false;
    m_input.append(buffer, int(n));
    return true;
}

// The counter is raised before use, so the first request carries CSeq 1. The number in the answer
// is not compared: the next RTSP head in the buffer counts as the answer.
Response Client::request(const QString &method, const QString &url, const QStringList &headers,
                         int timeoutMs)
{
    QByteArray text = (method + " " + url + " RTSP/1.0\r\nCSeq: " + QString::number(++m_cseq) +
                       "\r\n")
                          .toUtf8();
    for (const QString &h : headers)
        text += h.toUtf8() + "\r\n";
    text += "\r\n";
    if (!sendRaw(text))
        return Response();
    return readResponse(timeoutMs);
}

Response Client::readResponse(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (true) {
        // Interleaved packets ahead of the answer are skipped.
        while (m_input.startsWith('$') && m_input.size() >= 4) {
            // The length is two bytes, high byte first: 0x05 0xDC gives 1500, so 1504 bytes leave
            // the buffer with the 4-byte prefix. Without the casts a signed char such as 0xDC
            // would turn negative and spoil the result.
            const int length = (uint8_t(m_input[2]) << 8) | uint8_t(m_input[3]);
            if (m_input.size() < 4 + length)
                break;
            m_input.remove(0, 4 + length);
        }
        const int end = m_input.indexOf("\r\n\r\n");
        // A '$' still in front means a packet that has only partly arrived. Its binary payload may
        // contain a blank line by chance, which must not be taken for the end of a head.
        if (end >= 0 && !m_input.startsWith('$')) {
            Response r;
            // Splitting at the line feed leaves a carriage return on each line, which trimmed()
            // removes. value() gives an empty item when a part is missing, so a broken status line
            // ends as status 0.
            const QList<QByteArray> lines = m_input.left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            r.status = first.value(1).toInt();
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines[i].indexOf(':');
                if (colon > 0)
                    r.headers[QString::fromUtf8(lines[i].left(colon)).trimmed().toLower()] =
                        QString::fromUtf8(lines[i].mid(colon + 1)).trimmed();
            }
            // A missing Content-Length converts to 0, meaning no body.
            const int length = r.headers.value("content-length").toInt();
            // fill() only appends, so end stays valid while the body arrives. Head and body share
            // the one time limit.
            while (m_input.size() < end + 4 + length) {
                const qint64 left = timeoutMs - timer.elapsed();
                if (left <= 0 || !fill(int(left)))
                    return Response();
            }
            r.body = m_input.mid(end + 4, length);
            m_input.remove(0, end + 4 + length);
            return r;
        }
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || !fill(int(left)))
            return Response();
    }
}

Response Client::playTcp(const QString &url)
{
    const Response describe = request("DESCRIBE", url, {"Accept: application/sdp"});
    if (describe.status != 200)
        return Response();
    const Response setup =
        request("SETUP", url + "/track0", {"Transport: RTP/AVP/TCP;unicast;interleaved=0-1"});
    if (setup.status != 200)
        return Response();
    // The header may carry parameters after the id: "1234;timeout=60" has to be sent back as
    // "1234".
    const QString session = setup.headers.value("session").section(';', 0, 0);
    if (request("PLAY", url, {"Session: " + session}).status != 200)
        return Response();
    return describe;
}

// A packet that is only partly there stays in m_input until the rest comes. Input that starts with
// anything but '$' is an RTSP message; it returns false at once and is left for readResponse().
bool Client::readInterleaved(int &channel, QByteArray &packet, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (true) {
        if (m_input.size() >= 4 && m_input[0] == '$') {
            const int length = (uint8_t(m_input[2]) << 8) | uint8_t(m_input[3]);
            if (m_input.size() >= 4 + length) {
                channel = uint8_t(m_input[1]);
                packet = m_input.mid(4, length);
                m_input.remove(0, 4 + length);
                return true;
            }
        } else if (!m_input.isEmpty() && m_input[0] != '$') {
            return false;
        }
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || !fill(int(left)))
            return false;
    }
}

// Reads and throws away whatever still arrives, without passing it to m_input. An orderly end (0)
// and an error such as a reset both count as closed.
bool Client::waitClosed(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(timeoutMs - timer.elapsed())) != 1)
            return false;
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN))
            return true;
    }
    return false;
}

bool Depacketizer::add(const QByteArray &rtp)
{
    xop::RtpHeader h;
    std::size_t offset = 0;
    if (!xop::readRtpHeader(reinterpret_cast<const uint8_t *>(rtp.constData()), rtp.size(), h,
                            offset))
        return false;
    m_sequence = h.sequence;
    m_timestamp = h.timestamp;
    const QByteArray payload = rtp.mid(int(offset));
    if (payload.isEmpty())
        return false;
    const int type = payload[0] & 0x1F;
    // The length is given because the text begins with NUL bytes and would otherwise be taken as
    // empty.
    static const QByteArray startCode("\0\0\0\1", 4);
    if (type == 28 && payload.size() >= 2) {
        // The start bit marks the first fragment of a split unit (FU-A, type 28). The unit's own
        // header byte is not sent, so it is rebuilt from both fragment bytes: 0x7C and 0x85 give
        // 0x60 | 0x05 = 0x65. Later fragments add only their data.
        if (payload[1] & 0x80) {
            m_current += startCode;
            m_current += char((payload[0] & 0xE0) | (payload[1] & 0x1F));
        }
        m_current += payload.mid(2);
    } else {
        m_current += startCode + payload;
    }
    if (!h.marker)
        return false;
    m_done = m_current;
    m_current.clear();
    return true;
}

struct Decoder::Private {
    AVCodecContext *context = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    QByteArray header;
    bool headerSent = false;
};

Decoder::Decoder() : d(new Private)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    d->context = avcodec_alloc_context3(codec);
    avcodec_open2(d->context, codec, nullptr);
    d->packet = av_packet_alloc();
    d->frame = av_frame_alloc();
}

// Defined here because unique_ptr needs the complete Private type to delete it.
Decoder::~Decoder()
{
    av_frame_free(&d->frame);
    av_packet_free(&d->packet);
    avcodec_free_context(&d->context);
}

void Decoder::setHeader(const QByteArray &annexB)
{
    d->header = annexB;
}

// The header goes in front of the first picture only, so a later setHeader() has no effect. False
// can also mean that the decoder took the data but has no picture ready yet.
bool Decoder::decode(const QByteArray &annexB, Picture &out)
{
    QByteArray bytes = annexB;
    if (!d->headerSent) {
        bytes.prepend(d->header);
        d->headerSent = true;
    }
    // av_new_packet() adds the zeroed padding that libavcodec may read past the end, which the
    // QByteArray does not promise.
    if (av_new_packet(d->packet, bytes.size()) < 0)
        return false;
    memcpy(d->packet->data, bytes.constData(), size_t(bytes.size()));
    const int sent = avcodec_send_packet(d->context, d->packet);
    av_packet_unref(d->packet);
    if (sent < 0)
        return false;
    if (avcodec_receive_frame(d->context, d->frame) < 0)
        return false;
    out.width = d->frame->width;
    out.height = d->frame->height;
    out.key = d->frame->key_frame != 0;
    // Chroma planes have half the rows in 4:2:0. For a height of 480 the last luma row is 479 and
    // the last chroma row 239. Rows are linesize bytes apart, which can be more than the width.
    const int last = d->frame->height - 1;
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane ? 1 : 0;
        out.top[plane] = d->frame->data[plane][0];
        out.bottom[plane] = d->frame->data[plane][(last >> shift) * d->frame->linesize[plane]];
    }
    av_frame_unref(d->frame);
    return true;
}

std::vector<int> nalTypes(const QByteArray &annexB)
{
    std::vector<int> types;
    for (const xop::NalUnit &u : xop::splitNalUnits(
             reinterpret_cast<const uint8_t *>(annexB.constData()), std::size_t(annexB.size())))
        types.push_back(u.data[0] & 0x1F);
    return types;
}

QByteArray spropToAnnexB(const QByteArray &sdp)
{
    // The pattern leaves out ';' and so stops at the next fmtp parameter, but takes in the comma
    // that separates the sets.
    const QRegularExpression re("sprop-parameter-sets=([A-Za-z0-9+/=,]+)");
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(sdp));
    QByteArray out;
    if (!m.hasMatch())
        return out;
    for (const QString &set : m.captured(1).split(','))
        out += QByteArray("\0\0\0\1", 4) + QByteArray::fromBase64(set.toLatin1());
    return out;
}

// Binding to port 0 lets the kernel choose, and getsockname() reads the choice. The port is
// released again on return, so the caller should bind it soon.
uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length);
    ::close(fd);
    return ntohs(addr.sin_port);
}

} // namespace RtspTest
