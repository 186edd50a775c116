/*
 * Runs the RTSP server in the test process and talks to it over loopback, checking the protocol
 * answers, the media that arrives, the limits and the shutdown. In the decoding tests a picture
 * goes from redOverBlue through the encoder, makeFrame and PushFrame to the server, then back over
 * TCP or UDP into a Depacketizer and a Decoder. The server tests build a Served of their own, so
 * ports, client counts and timestamps do not carry over between them. Served's notifications
 * arrive on the loop thread while the test thread reads their results, hence the mutex around
 * counts and the atomic plays. Its encoder has to be open before the parameter sets are read, and
 * the tests push pictures only after PLAY is answered.
 */
#include "eventloop.h"
#include "h264encoder.h"
#include "rtp_packet.h"
#include "rtspserver.h"
#include "rtsptestclient.h"
#include "testkit.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

using namespace RtspTest;

namespace {

// 640 × 480 BGRA: red top half over blue.
std::vector<uint8_t> redOverBlue(int width = 640, int height = 480)
{
    // The cast makes the product size_t arithmetic, so large sizes do not overflow int. The
    // default size gives 640 * 480 * 4 = 1228800 bytes.
    std::vector<uint8_t> p(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t *px = &p[(size_t(y) * width + x) * 4];
            // Integer division gives the middle row of an odd height to the blue half. At 480
            // rows, 0 to 239 are red and 240 to 479 are blue.
            const bool top = y < height / 2;
            // Byte order is blue, green, red, alpha, so index 0 carries the lower half's colour
            // and index 2 the upper half's.
            px[0] = top ? 0 : 255;
            px[1] = 0;
            px[2] = top ? 255 : 0;
            px[3] = 255;
        }
    return p;
}

QByteArray toBytes(const std::vector<uint8_t> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), int(v.size()));
}

// What the broadcast hands the server: key frames with the header ahead,
// without the first start code.
xop::AVFrame makeFrame(const std::vector<uint8_t> &header, const std::vector<uint8_t> &packet,
                       uint32_t timestamp)
{
    std::vector<uint8_t> all;
    // Byte 4 is the NAL header behind a four-byte start code: 0x65 is an IDR slice and 0x06 an
    // SEI. A packet that opens with an SEI is therefore treated as a key frame as well. The size
    // test comes first, so that a short packet is not read past its end.
    const bool key = packet.size() > 4 && (packet[4] == 0x65 || packet[4] == 0x06);
    if (key)
        all = header;
    all.insert(all.end(), packet.begin(), packet.end());
    xop::AVFrame f;
    // Needs at least four bytes in all, because the subtraction is unsigned. With a 30-byte header
    // and a 1000-byte key packet the frame is 1026 bytes: the header's first start code goes and
    // the later ones stay. For other frames it is the packet's own start code that goes.
    f.size = uint32_t(all.size() - 4);
    // The array deleter is given explicitly, because the memory comes from new[] and the pointer's
    // default deleter may be the one for a single object.
    f.buffer.reset(new uint8_t[f.size], std::default_delete<uint8_t[]>());
    memcpy(f.buffer.get(), all.data() + 4, f.size);
    f.type = key ? xop::kKeyFrame : xop::kOtherFrame;
    f.timestamp = timestamp;
    return f;
}

// Makes a picture of an exact size without the encoder, for tests that care about delivery and not
// about content. The size must be at least 1, since the first byte is overwritten with the NAL
// header. The 0x11 filling holds no zero bytes, so no start code can appear inside the payload.
xop::AVFrame rawFrame(uint8_t nalHeader, int size, uint8_t type, uint32_t timestamp)
{
    xop::AVFrame f;
    f.size = uint32_t(size);
    f.buffer.reset(new uint8_t[f.size], std::default_delete<uint8_t[]>());
    memset(f.buffer.get(), 0x11, f.size);
    f.buffer.get()[0] = nalHeader;
    f.type = type;
    f.timestamp = timestamp;
    return f;
}

// A running server with one session named "live", and the encoder that feeds it. The loop is
// declared ahead of the server, which is created with a pointer to it. Members are destroyed in
// reverse order, so the server's pointer is released while the loop still exists.
struct Served {
    xop::EventLoop loop;
    std::shared_ptr<xop::RtspServer> server = xop::RtspServer::Create(&loop);
    uint32_t session = 0;
    std::mutex lock;
    // The whole history of client counts in order of arrival, not just the latest one. A client
    // that came and went leaves {1, 0}.
    std::vector<uint32_t> counts;
    std::atomic<int> plays{0};
    ffmpeg::H264Encoder encoder;

    // The notifications write counts and plays from the loop thread: the
    // server stops (its last clients counted out) before they are gone.
    ~Served() { server->Stop(); }

    // Returns false at the first step that fails, so callers must check it before they use session
    // or url(). The defaults are generous, so that the timeout and the limits only matter in tests
    // that lower them, such as start(400, 2).
    bool start(int timeoutMs = 60000, std::size_t maxConnections = 32,
               std::size_t sendLimit = 4u << 20)
    {
        if (!encoder.Open(640, 480, 4000000, 25, 50))
            return false;
        server->SetSessionTimeout(timeoutMs);
        server->SetMaxConnections(maxConnections);
        server->SetSendQueueLimit(sendLimit);
        // Short enough for tcpExchangeDecodes to see a sender report within its five-second loop.
        server->SetReportInterval(100);
        // Port 0 lets the system choose a free port, so tests do not collide with other listeners.
        // The chosen one is read back through server->port().
        if (!server->Start("127.0.0.1", 0))
            return false;
        auto media = xop::MediaSession::CreateNew("live");
        auto source = xop::H264Source::CreateNew();
        // The header exists only once the encoder is open. These are the bytes the DESCRIBE answer
        // must give back, which tcpExchangeDecodes compares.
        source->SetParameterSets(encoder.GetHeader().data(), encoder.GetHeader().size());
        media->AddSource(0, std::move(source));
        // Captures this, so the Served must stay at one address and outlive the callbacks. The
        // destructor's Stop sees to the second.
        media->SetClientNotification([this](uint32_t, uint32_t n) {
            std::lock_guard<std::mutex> l(lock);
            counts.push_back(n);
        });
        media->SetPlayNotification([this](uint32_t) { ++plays; });
        session = server->AddSession(std::move(media));
        // AddSession's zero is taken as failure. The media pointer was moved into the server and
        // is not usable here any more.
        return session != 0;
    }
    QString url() const { return QString("rtsp://127.0.0.1:%1/live").arg(server->port()); }
    std::vector<uint32_t> seen()
    {
        std::lock_guard<std::mutex> l(lock);
        return counts;
    }
    // Compares the complete history, so {1} no longer matches once a 0 has followed it. Callers
    // wait for each stage before they cause the next.
    bool waitCounts(const std::vector<uint32_t> &expected, int timeoutMs = 3000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (seen() == expected)
                return true;
            QTest::qWait(10);
        }
        // One last look, for a notification that arrived during the final wait.
        return seen() == expected;
    }
    // Pushes `count` encoded pictures of the synthetic source, 40 ms apart
    // in media time.
    void pushPictures(int count, bool forceFirst = false)
    {
        const std::vector<uint8_t> pixels = redOverBlue();
        for (int i = 0; i < count; ++i) {
            // Only the first picture of a call can be forced to be a key frame. The ones after it
            // follow the encoder's own group length.
            const std::vector<uint8_t> packet =
                encoder.Encode(pixels.data(), 640, 480, 0, forceFirst && i == 0);
            // 3600 ticks are 40 ms on the 90 kHz RTP clock, or one picture at 25 a second. The
            // counter moves only when a packet is really pushed, so an empty encoder result leaves
            // no gap in the timestamps.
            if (!packet.empty())
                server->PushFrame(session, 0, makeFrame(encoder.GetHeader(), packet,
                                                        uint32_t(m_pushed++) * 3600u));
        }
    }
    // Kept across calls, so that a second pushPictures continues the timestamps where the first
    // one ended.
    int m_pushed = 0;
};

// Binds a UDP socket on loopback. The port goes in as a wish and comes back as the real one: 0
// lets the system choose, another value must be free. On failure the result is -1 and port is
// unchanged. The caller owns the descriptor and closes it.
int udpSocket(uint16_t &port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length);
    port = ntohs(addr.sin_port);
    return fd;
}

} // namespace

class TestRtspServer : public QObject
{
    Q_OBJECT

private slots:
    // The options "preset" and "tune" are those of x264, the encoder
    // Debian's libavcodec has for the H.264 id.
    void encoderIsX264WithHeaderAndGop()
    {
        ffmpeg::H264Encoder encoder;
        QCOMPARE(QString::fromStdString(encoder.codecName()), QString("libx264"));
        QVERIFY(!encoder.Open(0, 480, 4000000, 25, 50));
        QVERIFY(!encoder.error().empty());
        QVERIFY(encoder.Open(320, 240, 1000000, 25, 5));
        const QByteArray header = toBytes(encoder.GetHeader());
        // The length is passed because the literal starts with NUL bytes and would otherwise count
        // as empty. 0x67 is the header of a sequence parameter set, whose type is 0x67 & 0x1f = 7.
        QVERIFY(header.startsWith(QByteArray("\0\0\0\1\x67", 5)));
        QCOMPARE(nalTypes(header), std::vector<int>({7, 8}));
        const std::vector<uint8_t> pixels = redOverBlue(320, 240);
        QList<int> idr;
        for (int i = 0; i < 14; ++i) {
            // The encoder was opened with a group length of 5, so without the forced picture the
            // key frames would be 0, 5 and 10. Forcing number 7 moves the next one to 12.
            const std::vector<uint8_t> packet = encoder.Encode(pixels.data(), 320, 240, 0, i == 7);
            QVERIFY2(!packet.empty(), "zerolatency gives one packet a picture");
            QVERIFY(toBytes(packet).startsWith(QByteArray("\0\0\0\1", 4)));
            const std::vector<int> types = nalTypes(toBytes(packet));
            QVERIFY2(std::find(types.begin(), types.end(), 7) == types.end(),
                     "parameter sets stay out of the packets");
            if (std::find(types.begin(), types.end(), 5) != types.end())
                idr << i;
        }
        // The forced picture is an IDR and the group counts from it.
        QCOMPARE(idr, QList<int>({0, 5, 7, 12}));
        // Another input size is scaled to the encoded one.
        const std::vector<uint8_t> big = redOverBlue(400, 300);
        QVERIFY(!encoder.Encode(big.data(), 400, 300).empty());
        encoder.Close();
        // Close takes the header away too, and encoding afterwards yields an empty packet instead
        // of reusing the old state.
        QVERIFY(encoder.GetHeader().empty());
        QVERIFY(encoder.Encode(pixels.data(), 320, 240).empty());
    }

    // OPTIONS, DESCRIBE, SETUP and PLAY over TCP; the interleaved RTP
    // decodes back to the picture, which starts with a key frame.
    void tcpExchangeDecodes()
    {
        Served s;
        QVERIFY(s.start());
        Client client;
        QVERIFY(client.connectTo(s.server->port()));
        const Response options = client.request("OPTIONS", s.url());
        QCOMPARE(options.status, 200);
        QVERIFY(options.headers.value("public").contains("DESCRIBE"));
        QVERIFY(options.headers.value("public").contains("GET_PARAMETER"));

        const Response describe = client.request("DESCRIBE", s.url());
        QCOMPARE(describe.status, 200);
        QCOMPARE(describe.headers.value("content-type"), QString("application/sdp"));
        QVERIFY(describe.body.contains("m=video 0 RTP/AVP 96\r\n"));
        QVERIFY(describe.body.contains("a=rtpmap:96 H264/90000\r\n"));
        QVERIFY(describe.body.contains("a=control:track0\r\n"));
        QVERIFY(describe.body.contains("packetization-mode=1;profile-level-id="));
        QCOMPARE(spropToAnnexB(describe.body), toBytes(s.encoder.GetHeader()));
        // DESCRIBE alone already counts the client, before any SETUP or PLAY.
        QVERIFY(s.waitCounts({1}));

        const Response setup = client.request(
            "SETUP", s.url() + "/track0", {"Transport: RTP/AVP/TCP;unicast;interleaved=0-1"});
        QCOMPARE(setup.status, 200);
        QVERIFY(setup.headers.value("transport").startsWith("RTP/AVP/TCP;unicast;interleaved=0-1"));
        QVERIFY(setup.headers.value("session").endsWith(";timeout=60"));
        // Cuts the parameter off: "abc;timeout=60" becomes "abc". The 60 is start()'s default of
        // 60000 ms in seconds.
        const QString session = setup.headers.value("session").section(';', 0, 0);
        QCOMPARE(client.request("GET_PARAMETER", s.url(), {"Session: " + session}).status, 200);
        // Another connection's session id is not this one's.
        QCOMPARE(client.request("PLAY", s.url(), {"Session: 0000"}).status, 454);
        QCOMPARE(client.request("PLAY", s.url(), {"Session: " + session}).status, 200);
        // The notification comes from the loop thread and may land after the answer to PLAY, so it
        // is polled for and not compared at once.
        QTRY_COMPARE_WITH_TIMEOUT(s.plays.load(), 1, 2000);

        // Pictures before a key frame reach nobody.
        s.server->PushFrame(s.session, 0, xop::AVFrame(rawFrame(0x41, 100, xop::kOtherFrame, 1)));
        s.pushPictures(3, true);
        Depacketizer depacketizer;
        Decoder decoder;
        QList<Picture> pictures;
        QList<uint32_t> stamps;
        int reports = 0;
        QElapsedTimer timer;
        timer.start();
        // Media and reports share the connection, so the loop goes on until it has both three
        // pictures and a report, or until five seconds are over.
        while ((pictures.size() < 3 || reports == 0) && timer.elapsed() < 5000) {
            int channel = -1;
            QByteArray packet;
            if (!client.readInterleaved(channel, packet, 2000))
                break;
            // Channel 1 is the RTCP half of the interleaved pair 0-1. A sender report has packet
            // type 200 and, without report blocks, 28 bytes: 8 of header and SSRC and 20 of sender
            // information.
            if (channel == 1 && packet.size() == 28 && uint8_t(packet[1]) == 200)
                ++reports;
            // After the third picture, media packets are read and dropped while the loop waits for
            // a report. Before that, add() returns true only when a packet completes a picture.
            if (pictures.size() == 3 || channel != 0 || !depacketizer.add(packet))
                continue;
            // makeFrame puts the header ahead of a key frame, so the stream must open with a
            // sequence parameter set, type 7.
            if (pictures.isEmpty())
                QCOMPARE(nalTypes(depacketizer.picture()).front(), 7);
            stamps << depacketizer.timestamp();
            Picture p;
            QVERIFY(decoder.decode(depacketizer.picture(), p));
            pictures << p;
        }
        QCOMPARE(pictures.size(), 3);
        QVERIFY2(reports > 0, "RTCP sender reports on channel 1");
        QCOMPARE(pictures[0].width, 640);
        QCOMPARE(pictures[0].height, 480);
        QVERIFY(pictures[0].key);
        QVERIFY2(pictures[0].top[2] > 200, "red at the top");
        QVERIFY2(pictures[0].bottom[1] > 200, "blue at the bottom");
        // Only differences are compared, so the check does not depend on the value the timestamps
        // start from.
        QCOMPARE(stamps[1] - stamps[0], 3600u);
        QCOMPARE(stamps[2] - stamps[1], 3600u);

        QCOMPARE(client.request("TEARDOWN", s.url(), {"Session: " + session}).status, 200);
        QVERIFY(client.waitClosed(2000));
        QVERIFY(s.waitCounts({1, 0}));
    }

    void udpExchangeDecodes()
    {
        Served s;
        QVERIFY(s.start());
        uint16_t rtpPort = 0;
        int rtp = -1;
        int rtcp = -1;
        // RTP wants an even port with RTCP on the next one. If the system offers 41001 the attempt
        // is dropped; with 41002 the second socket tries 41003, and if that is taken a new pair is
        // tried. The RTP socket of a failed attempt is closed at the start of the next.
        for (int attempt = 0; attempt < 20 && rtcp < 0; ++attempt) {
            if (rtp >= 0)
                ::close(rtp);
            rtpPort = 0;
            rtp = udpSocket(rtpPort);
            if (rtpPort % 2)
                continue;
            uint16_t rtcpPort = rtpPort + 1;
            rtcp = udpSocket(rtcpPort);
        }
        QVERIFY(rtcp >= 0);
        Client client;
        QVERIFY(client.connectTo(s.server->port()));
        QCOMPARE(client.request("DESCRIBE", s.url()).status, 200);
        const Response setup = client.request(
            "SETUP", s.url() + "/track0",
            {QString("Transport: RTP/AVP;unicast;client_port=%1-%2").arg(rtpPort).arg(rtpPort + 1)});
        QCOMPARE(setup.status, 200);
        QVERIFY(setup.headers.value("transport").contains("server_port="));
        const QString session = setup.headers.value("session").section(';', 0, 0);
        QCOMPARE(client.request("PLAY", s.url(), {"Session: " + session}).status, 200);
        s.pushPictures(2, true);
        Depacketizer depacketizer;
        Decoder decoder;
        Picture picture;
        bool decoded = false;
        QElapsedTimer timer;
        timer.start();
        while (!decoded && timer.elapsed() < 5000) {
            pollfd p{rtp, POLLIN, 0};
            // Polling first bounds the wait: if no datagram comes within two seconds the loop ends
            // and the check on decoded fails, where recv alone would block for good.
            if (::poll(&p, 1, 2000) != 1)
                break;
            char buffer[2048];
            // A recv on a UDP socket returns one whole datagram, so each read hands the
            // depacketizer one RTP packet with no framing to strip.
            const ssize_t n = ::recv(rtp, buffer, sizeof buffer, 0);
            if (n > 0 && depacketizer.add(QByteArray(buffer, int(n))))
                decoded = decoder.decode(depacketizer.picture(), picture);
        }
        ::close(rtp);
        ::close(rtcp);
        QVERIFY(decoded);
        QCOMPARE(picture.width, 640);
        QVERIFY(picture.top[2] > 200);
    }

    // Each row gives the raw bytes to send, the status of the first answer and whether the server
    // then hangs up. The rows answered with 400 close the connection. Requests that parse but are
    // refused leave it open for the next one.
    void badRequests_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("closes");
        const QByteArray url = "rtsp://127.0.0.1/live";
        QTest::newRow("garbage") << QByteArray("GARBAGE\r\n\r\n") << 400 << true;
        QTest::newRow("binary") << QByteArray("\x01\x02\x03\r\n\r\n") << 400 << true;
        // The head has no blank line at its end, so the answer must come from the size alone and
        // not from a finished request.
        QTest::newRow("head over 8 KiB") << "OPTIONS * RTSP/1.0\r\nX: " + QByteArray(9000, 'a')
                                         << 400 << true;
        // Only the length is announced and no body follows, so the refusal must come as soon as
        // the head is read.
        QTest::newRow("body over 4 KiB")
            << QByteArray("SET_PARAMETER * RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 9999\r\n\r\n")
            << 400 << true;
        QTest::newRow("no CSeq") << QByteArray("OPTIONS * RTSP/1.0\r\n\r\n") << 400 << true;
        QTest::newRow("unknown method") << "RECORD " + url + " RTSP/1.0\r\nCSeq: 1\r\n\r\n" << 501
                                        << false;
        QTest::newRow("other path")
            << QByteArray("DESCRIBE rtsp://127.0.0.1/other RTSP/1.0\r\nCSeq: 1\r\n\r\n") << 404
            << false;
        QTest::newRow("path escape")
            << QByteArray("DESCRIBE rtsp://127.0.0.1/../live RTSP/1.0\r\nCSeq: 1\r\n\r\n") << 404
            << false;
        QTest::newRow("play before setup") << "PLAY " + url + " RTSP/1.0\r\nCSeq: 1\r\n\r\n"
                                           << 455 << false;
        QTest::newRow("destination")
            << "SETUP " + url +
                   "/track0 RTSP/1.0\r\nCSeq: 1\r\nTransport: "
                   "RTP/AVP;unicast;destination=192.0.2.1;client_port=5000-5001\r\n\r\n"
            << 461 << false;
        QTest::newRow("unknown transport")
            << "SETUP " + url + "/track0 RTSP/1.0\r\nCSeq: 1\r\nTransport: RAW/RAW\r\n\r\n" << 461
            << false;
        QTest::newRow("no transport") << "SETUP " + url + "/track0 RTSP/1.0\r\nCSeq: 1\r\n\r\n"
                                      << 461 << false;
        // An interleaved frame is a dollar sign, a channel, a two-byte length and the payload:
        // here channel 1 and 4 bytes, 8 in all. The server has to step over it and answer the
        // request behind it. The literal is split because "\x04abcd" would be read as one long hex
        // escape.
        QTest::newRow("interleaved data first")
            << QByteArray("$\x01\x00\x04" "abcd", 8) + "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n"
            << 200 << false;
    }

    // Each bad request gets its answer; the server goes on serving others.
    void badRequests()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QFETCH(bool, closes);
        Served s;
        QVERIFY(s.start());
        Client client;
        QVERIFY(client.connectTo(s.server->port()));
        QVERIFY(client.sendRaw(bytes));
        QCOMPARE(client.readResponse().status, status);
        if (closes)
            QVERIFY(client.waitClosed(2000));
        else
            QCOMPARE(client.request("OPTIONS", "*").status, 200);
        // A second connection shows that the bad request did not disturb the listener, whether or
        // not the first connection was closed.
        Client other;
        QVERIFY(other.connectTo(s.server->port()));
        QCOMPARE(other.request("OPTIONS", "*").status, 200);
    }

    void connectionLimitAndSilentTimeout()
    {
        Served s;
        // A silence limit of 400 ms and room for two connections.
        QVERIFY(s.start(400, 2));
        Client first;
        Client second;
        Client third;
        QVERIFY(first.connectTo(s.server->port()));
        QCOMPARE(first.request("DESCRIBE", s.url()).status, 200);
        QVERIFY(second.connectTo(s.server->port()));
        // The answer proves that the server has taken this connection, so the third one is certain
        // to be over the limit.
        QCOMPARE(second.request("OPTIONS", "*").status, 200);
        QVERIFY(third.connectTo(s.server->port()));
        // The refusal comes without any request being sent.
        QCOMPARE(third.readResponse().status, 503);
        QVERIFY(third.waitClosed(2000));
        // Silence ends both, and the described client is counted out.
        QVERIFY(first.waitClosed(4000));
        QVERIFY(second.waitClosed(4000));
        // Only the client that sent DESCRIBE appears in the counts. The one that sent only OPTIONS
        // leaves no entry.
        QVERIFY(s.waitCounts({1, 0}));
    }

    // A client that does not read loses pictures up to the next key frame;
    // its queue stays bounded and what it gets still decodes.
    void slowClientSkipsToKeyFrame()
    {
        Served s;
        // The send queue holds 65536 bytes and a picture below has 60000, so a second waiting
        // picture is already too much.
        QVERIFY(s.start(60000, 32, 64 * 1024));
        Client client;
        QVERIFY(client.connectTo(s.server->port(), 2000, 4096));
        QCOMPARE(client.playTcp(s.url()).status, 200);
        uint32_t stamp = 0;
        for (int i = 0; i < 400; ++i) {
            // Key frames are numbers 0, 50 and so on up to 350. The client reads nothing during
            // the whole loop, while about 24 MB are offered to it.
            const bool key = i % 50 == 0;
            const xop::AVFrame f =
                rawFrame(key ? 0x65 : 0x41, 60000, key ? xop::kKeyFrame : xop::kOtherFrame, stamp);
            stamp += 3600;
            // Queue one at a time so the push queue itself never drops.
            QVERIFY(s.server->PushFrame(s.session, 0, f));
            QTest::qWait(1);
        }
        Depacketizer depacketizer;
        QList<QPair<uint32_t, int>> pictures;
        int channel = 0;
        QByteArray packet;
        // Until the media stops (sender reports go on).
        QElapsedTimer sinceMedia;
        sinceMedia.start();
        while (sinceMedia.elapsed() < 500 && client.readInterleaved(channel, packet, 500)) {
            if (channel != 0)
                continue;
            // Only media restarts the clock. Sender reports keep the reads succeeding, so waiting
            // for a read to time out might never end the loop.
            sinceMedia.restart();
            if (depacketizer.add(packet))
                pictures << qMakePair(depacketizer.timestamp(),
                                      nalTypes(depacketizer.picture()).front());
        }
        QVERIFY(pictures.size() > 1);
        QVERIFY2(pictures.size() < 400, "some pictures were skipped");
        QCOMPARE(pictures[0].second, 5);
        // A step other than 3600 means pictures were skipped, and the first one after the gap must
        // be an IDR. If delivery stops after picture 2 (7200) and resumes at 50 (180000), the step
        // is 172800 and type 5 is required.
        for (int i = 1; i < pictures.size(); ++i)
            if (pictures[i].first - pictures[i - 1].first != 3600u)
                QCOMPARE(pictures[i].second, 5);
    }

    void stopClosesClientsAndFreesPort()
    {
        Served s;
        QVERIFY(s.start());
        const uint16_t port = s.server->port();
        Client client;
        QVERIFY(client.connectTo(port));
        QCOMPARE(client.request("DESCRIBE", s.url()).status, 200);
        s.server->Stop();
        QVERIFY(client.waitClosed(2000));
        QVERIFY(s.waitCounts({1, 0}));
        // Starting on the same port shows that Stop released it. This server stays alive below, so
        // that the next one finds the port taken. Both are destroyed before s, whose loop they
        // use.
        auto again = xop::RtspServer::Create(&s.loop);
        QVERIFY(again->Start("127.0.0.1", port));
        auto busy = xop::RtspServer::Create(&s.loop);
        QVERIFY(!busy->Start("127.0.0.1", port));
        QVERIFY(QString::fromStdString(busy->lastError()).contains("in use"));
        QVERIFY(!busy->Start("not-an-address", 0));
    }
};

TV_TEST_MAIN(TestRtspServer)
#include "tst_rtspserver.moc"
