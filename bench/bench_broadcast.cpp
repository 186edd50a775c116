// The live broadcast against references on the same data:
// - time to a new client's first decoded frame (ffmpeg, TCP) at 1280 × 720,
//   30 fps, against the GStreamer test server of the Plover tests (goal
//   300 ms), and the server's own share of it (connect to first RTP byte);
// - encode ticks per second (RGB24 to BGRA, scaling and x264) at
//   1920 × 1080 against the ffmpeg program with the same settings;
// - pushing to 4 TCP clients against 1.
//
//   bench_broadcast [rounds]
// Everything runs on 127.0.0.1.

#include "eventloop.h"
#include "h264encoder.h"
#include "kxdata.h"
#include "rtp_packet.h"
#include "rtspserver.h"
#include "screenlive.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using ORVIK::GENERAL::KxData;

namespace {

// Returns a heap frame that the caller owns; the callers here wrap it in a unique_ptr. Red and
// blue move with shift while green holds the row number, so frames with different shifts differ.
// Values wrap at 256: x = 300 with shift 0 stores 44.
KxData *pattern(int w, int h, int shift)
{
    auto *f = new KxData(w, h, ORVIK::GENERAL::IMAGE_RGB24);
    unsigned char *p = f->GetData();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, p += 3) {
            p[0] = static_cast<unsigned char>(x + shift);
            p[1] = static_cast<unsigned char>(y);
            p[2] = static_cast<unsigned char>((x ^ y) + shift);
        }
    return f;
}

// The encode thread's conversion: RGB24 display rows to BGRA.
void toBgra(const KxData &frame, std::vector<uint8_t> &bgra)
{
    // GetDisplayData is called on a local object, so the caller's const frame is not the one it
    // works on. The size is read from the same object as the rows.
    KxData copy(frame);
    const unsigned char *rgb = copy.GetDisplayData();
    const size_t pixels = size_t(copy.m_width) * size_t(copy.m_height);
    // Once the buffer has the right size this allocates nothing, so encodeTicks, which sizes it
    // beforehand, has no allocation here in its timed loop.
    bgra.resize(pixels * 4);
    for (size_t k = 0; k < pixels; ++k) {
        // Red and blue change places and alpha is opaque: RGB (10, 20, 30) becomes the bytes 30,
        // 20, 10, 255.
        bgra[k * 4] = rgb[k * 3 + 2];
        bgra[k * 4 + 1] = rgb[k * 3 + 1];
        bgra[k * 4 + 2] = rgb[k * 3];
        bgra[k * 4 + 3] = 255;
    }
}

// Takes its argument by value, so sorting leaves the caller's order alone. An even count gives the
// upper middle value (index 2 of 4), and an empty list gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Wall milliseconds of ffmpeg until its first decoded frame; -1 on failure.
double firstFrameMs(const QString &url)
{
    QProcess p;
    QElapsedTimer t;
    // The clock starts before the launch and is read after ffmpeg has exited, so process start and
    // shutdown are part of the result. "-frames:v 1" makes ffmpeg end after one frame.
    t.start();
    p.start("ffmpeg", {"-v", "error", "-rtsp_transport", "tcp", "-i", url, "-frames:v", "1",
                       "-f", "null", "-"});
    // False after 20 s and also when ffmpeg could not be started; both end as -1. The second wait
    // lets the killed process finish before its QProcess is destroyed.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    return p.exitCode() == 0 ? double(t.elapsed()) : -1;
}

// Serves a still 1280 × 720 picture at 30 fps on a free port; false when
// it cannot.
bool startBroadcast(const KxData &frame)
{
    ScreenLive &live = ScreenLive::Instance();
    // The lambda keeps a reference, so the caller's frame must outlive the broadcast. Each call
    // hands out a new heap copy.
    live.SetFrameSource([&frame]() -> KxData * { return new KxData(frame); });
    BroadcastVideoConfig video;
    video.bitRate = 4000000;
    video.frameRate = 30;
    video.width = 1280;
    video.height = 720;
    // Port 0 lets the system choose, so callers must ask serverPort() after this has succeeded.
    // StartLive is not tried when Init fails.
    if (live.Init(video) && live.StartLive({"127.0.0.1", 0, "live"}))
        return true;
    std::printf("broadcast does not start: %s\n", live.lastError().c_str());
    return false;
}

// Call this before the frame given to startBroadcast is destroyed. The source is cleared last,
// once the broadcast that draws on it has been stopped and destroyed.
void stopBroadcast()
{
    ScreenLive &live = ScreenLive::Instance();
    live.StopLive();
    live.Destroy();
    live.SetFrameSource(nullptr);
}

void firstFrame(int rounds)
{
    std::unique_ptr<KxData> frame(pattern(1280, 720, 0));
    if (!startBroadcast(*frame))
        return;
    ScreenLive &live = ScreenLive::Instance();
    const uint16_t port = live.serverPort();
    std::vector<double> ours;
    for (int i = 0; i < rounds; ++i)
        ours.push_back(firstFrameMs(QString("rtsp://127.0.0.1:%1/live").arg(port)));
    // Our broadcast ends before the reference server starts, so the two never compete for the
    // processor while being timed.
    stopBroadcast();

    std::vector<double> reference;
    QProcess server;
    // The script needs the system interpreter, which has the GObject bindings.
    server.start("/usr/bin/python3", {QString(TV_SOURCE_DIR) +
                                 "/tests/plugins/camera/PloverWirelessCamera/rtsp_server.py",
                             "h264-720p", "0"});
    QByteArray line;
    QElapsedTimer t;
    t.start();
    // Output can arrive in pieces, so it is gathered until a whole line is there, for at most
    // about 10 s. A line "ready 40123" yields port 40123 below; without such a line the reference
    // list stays empty.
    while (!line.contains('\n') && t.elapsed() < 10000) {
        server.waitForReadyRead(200);
        line += server.readAllStandardOutput();
    }
    if (line.startsWith("ready ")) {
        const int refPort = line.mid(6).trimmed().toInt();
        for (int i = 0; i < rounds; ++i)
            reference.push_back(
                firstFrameMs(QString("rtsp://127.0.0.1:%1/0/main").arg(refPort)));
    }
    // The server first has its standard input closed and gets 5 s to exit; only then is it killed.
    server.closeWriteChannel();
    if (!server.waitForFinished(5000)) {
        server.kill();
        server.waitForFinished(5000);
    }
    // An empty list has median 0, and the ratio is then printed as 0 instead of dividing by it.
    const double a = median(ours);
    const double b = median(reference);
    std::printf("first frame 1280x720@30: ours %.0f ms, GStreamer server %.0f ms, ratio %.2f "
                "(goal 300 ms)\n",
                a, b, b > 0 ? a / b : 0.0);
}

void encodeTicks(int frames)
{
    const int w = 1920;
    const int h = 1080;
    std::vector<std::unique_ptr<KxData>> input;
    // Four pictures with shifts 0, 9, 18 and 27 are used in turn, so consecutive frames differ and
    // the encoder has changes to code.
    for (int i = 0; i < 4; ++i)
        input.emplace_back(pattern(w, h, i * 9));
    ffmpeg::H264Encoder encoder;
    // The values 4000000, 25 and 50 return in the ffmpeg command below as 4M, "-r 25" and "-g 50";
    // change them together or the comparison is no longer like for like.
    if (!encoder.Open(w, h, 4000000, 25, 50))
        return;
    std::vector<uint8_t> bgra(size_t(w) * h * 4);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < frames; ++i) {
        // The conversion is inside our timing, whereas ffmpeg gets ready-made BGRA and converts it
        // on its own.
        toBgra(*input[size_t(i) % input.size()], bgra);
        encoder.Encode(bgra.data(), w, h);
    }
    // At least 1 ms is assumed, which avoids a division by zero. 100 frames in 2000 ms give 50
    // ticks/s.
    const double ours = frames * 1000.0 / std::max<qint64>(1, t.elapsed());

    QTemporaryDir dir;
    QFile raw(dir.filePath("frames.bgra"));
    raw.open(QIODevice::WriteOnly);
    // One frame takes 1920 * 1080 * 4 = 8,294,400 bytes, so 100 frames need about 829 MB in the
    // temporary folder.
    for (int i = 0; i < frames; ++i) {
        toBgra(*input[size_t(i) % input.size()], bgra);
        raw.write(reinterpret_cast<const char *>(bgra.data()), qint64(bgra.size()));
    }
    // Closing flushes the buffered bytes, which ffmpeg must find in the file when it opens it.
    raw.close();
    QProcess ffmpeg;
    // Restarted after the file is written, so the reference time covers ffmpeg's launch, reading
    // and encoding but not the preparation.
    t.restart();
    ffmpeg.start("ffmpeg", {"-v", "error", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                            QString("%1x%2").arg(w).arg(h), "-r", "25", "-i", raw.fileName(),
                            "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency",
                            "-g", "50", "-bf", "0", "-b:v", "4M", "-f", "null", "-"});
    ffmpeg.waitForFinished(600000);
    const double reference = frames * 1000.0 / std::max<qint64>(1, t.elapsed());
    std::printf("encode 1920x1080: ours %.1f ticks/s, ffmpeg %.1f frames/s, ratio %.2f\n", ours,
                reference, ours / reference);
}

// A TCP client that plays the stream and counts the bytes it reads.
struct Reader {
    // -1 means there is no socket for the destructor to close.
    int fd = -1;
    // Written by the reader thread and polled by the measuring thread, hence atomic.
    std::atomic<uint64_t> bytes{0};
    std::thread thread;
    std::atomic<bool> stop{false};

    // Runs the handshake on the calling thread and then leaves reading to the new thread. False
    // means the TCP connection failed, and no thread was started.
    bool open(uint16_t port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            return false;
        const QString url = QString("rtsp://127.0.0.1:%1/live").arg(port);
        // Sends one request and blocks for one read of the reply; a closed or failed connection
        // gives an empty array. MSG_NOSIGNAL keeps a closed peer from ending the process with
        // SIGPIPE.
        auto ask = [&](const QString &text) {
            const QByteArray b = text.toUtf8();
            ::send(fd, b.constData(), size_t(b.size()), MSG_NOSIGNAL);
            char reply[4096];
            const ssize_t n = ::recv(fd, reply, sizeof reply - 1, 0);
            return n > 0 ? QByteArray(reply, int(n)) : QByteArray();
        };
        ask("DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\n\r\n");
        // Interleaved transport puts RTP on this same TCP connection, so the one descriptor is
        // enough for counting.
        const QByteArray setup = ask("SETUP " + url +
                                     "/track0 RTSP/1.0\r\nCSeq: 2\r\nTransport: "
                                     "RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n");
        // "Session: " is 9 characters long, so the id is taken from at + 9. PLAY has to name the
        // session that SETUP opened.
        const int at = setup.indexOf("Session: ");
        const QByteArray session = setup.mid(at + 9, 16);
        ask("PLAY " + url + " RTSP/1.0\r\nCSeq: 3\r\nSession: " + QString(session) + "\r\n\r\n");
        thread = std::thread([this] {
            char buffer[65536];
            while (!stop) {
                pollfd p{fd, POLLIN, 0};
                // The 100 ms limit lets the loop notice stop even when the stream is silent; a
                // bare recv could block the join in the destructor.
                if (::poll(&p, 1, 100) == 1) {
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0)
                        break;
                    bytes += uint64_t(n);
                }
            }
        });
        return true;
    }
    ~Reader()
    {
        // The thread must be joined before the descriptor is closed, because it polls and reads it
        // until it ends.
        stop = true;
        if (thread.joinable())
            thread.join();
        if (fd >= 0)
            ::close(fd);
    }
};

double pushRate(int clients, int frames)
{
    // Declared before the server that holds its address, so it is destroyed after the server.
    xop::EventLoop loop;
    auto server = xop::RtspServer::Create(&loop);
    server->SetSendQueueLimit(64u << 20);
    if (!server->Start("127.0.0.1", 0))
        return 0;
    auto session = xop::MediaSession::CreateNew("live");
    session->AddSource(0, xop::H264Source::CreateNew());
    const uint32_t id = server->AddSession(std::move(session));
    std::vector<std::unique_ptr<Reader>> readers;
    for (int i = 0; i < clients; ++i) {
        // Each Reader lives on the heap because its thread keeps the this pointer, which must stay
        // valid when the vector grows.
        readers.emplace_back(new Reader);
        readers.back()->open(server->port());
    }
    const uint32_t size = 20000;
    // Bytes a client reads for one picture: its RTP packets, interleaved.
    std::vector<uint8_t> sample(size, 0x11);
    // The low five bits of the first byte are the H.264 NAL type: 0x41 gives 1, an ordinary slice,
    // and 0x65 further down gives 5, a key picture.
    sample[0] = 0x41;
    uint64_t perPicture = 0;
    // The 4 extra bytes are the RTSP interleaving prefix in front of each RTP packet. Key pictures
    // have the same length, so one count serves both kinds.
    for (const xop::RtpPayload &p : xop::packetizeH264(sample.data(), sample.size()))
        perPicture += p.bytes.size() + xop::kRtpHeaderSize + 4;
    // Bursts below the server's push queue bound, each waited for until every
    // client has its bytes, so no picture is dropped.
    const int burst = 16;
    QElapsedTimer t;
    t.start();
    uint64_t expected = 0;
    // The inner loop advances i, so 2000 frames make 125 bursts of 16.
    for (int i = 0; i < frames && t.elapsed() < 60000;) {
        for (int k = 0; k < burst && i < frames; ++k, ++i) {
            xop::AVFrame f;
            f.size = size;
            // Memory from new[] must be released with delete[], hence the array deleter.
            f.buffer.reset(new uint8_t[size], std::default_delete<uint8_t[]>());
            std::fill(f.buffer.get(), f.buffer.get() + size, 0x11);
            f.buffer.get()[0] = i % 50 == 0 ? 0x65 : 0x41;
            f.type = i % 50 == 0 ? xop::kKeyFrame : xop::kOtherFrame;
            f.timestamp = uint32_t(i) * 3600;
            server->PushFrame(id, 0, f);
            expected += perPicture;
        }
        // Each client has to reach the full count by itself, so the slowest one sets the pace of
        // the next burst.
        for (auto &r : readers)
            while (r->bytes < expected && t.elapsed() < 60000)
                std::this_thread::yield();
    }
    const double rate = frames * 1000.0 / std::max<qint64>(1, t.elapsed());
    for (auto &r : readers)
        if (r->bytes < expected)
            std::printf("a client has %llu of %llu bytes\n",
                        static_cast<unsigned long long>(r->bytes.load()),
                        static_cast<unsigned long long>(expected));
    // The clients are joined and disconnected while the server is still running; only then is it
    // stopped.
    readers.clear();
    server->Stop();
    return rate;
}

} // namespace

// The server's own share: connecting, DESCRIBE, SETUP, PLAY and the first
// RTP byte (a key frame), at 1280 × 720 and 30 fps.
void serverShare(int rounds)
{
    std::unique_ptr<KxData> frame(pattern(1280, 720, 0));
    if (!startBroadcast(*frame))
        return;
    ScreenLive &live = ScreenLive::Instance();
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        // A new Reader each round means a new connection each round. Its destructor runs after the
        // time has been taken, so the join is not measured.
        Reader reader;
        if (!reader.open(live.serverPort()))
            continue;
        // The 200 µs sleep bounds how finely the first byte can be timed. Waiting ends after 5 s
        // at the latest.
        while (reader.bytes == 0 && t.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    stopBroadcast();
    std::printf("server share of the first frame (connect to first RTP byte): %.1f ms\n",
                median(times));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // An argument that atoi turns into 0, such as "abc", still gives one round.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    firstFrame(rounds);
    serverShare(rounds);
    encodeTicks(100);
    const double one = pushRate(1, 2000);
    // A ratio near 1 means that three more clients hardly slow the pushing; 0.25 would mean the
    // cost grows in step with the clients.
    const double four = pushRate(4, 2000);
    std::printf("push 20 KB frames: 1 client %.0f frames/s, 4 clients %.0f frames/s, "
                "ratio 4:1 %.2f\n",
                one, four, four / one);
    return 0;
}
