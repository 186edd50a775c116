/*
 * Runs the GigE stream engine over the loopback interface and checks what it delivers, requests,
 * counts and logs. Packets come from one of two sources: ScriptedStream sends hand-made datagrams,
 * so a test decides exactly which packet is lost, doubled or malformed, while the simulator
 * streams whole pictures under configurable loss. Frames come back through Recorder, which is
 * filled on the engine thread and read by the test under a mutex. A scripted test has to hear the
 * engine's 'S' before it can send, because that datagram carries the engine's address. The
 * setsockopt switch and the Pkt settings are process-wide, so tests put them back after use.
 */
#include "gcamfixture.h"
#include "gige_engine.h"
#include "gigelogcapture.h"
#include "pktlane.h"

#include <QProcess>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

// The receive-buffer option refused on demand; every other option as the C library sets it.
static std::atomic<bool> g_refuseReceiveBuffer{false};
// Defined in the executable with C linkage, so the dynamic linker binds setsockopt calls here
// ahead of the C library. Calls not refused are passed on with their arguments unchanged, which
// leaves the other sockets in the process working as usual.
extern "C" int setsockopt(int fd, int level, int name, const void *value, socklen_t length)
{
    using Real = int (*)(int, int, int, const void *, socklen_t);
    // RTLD_NEXT finds the next definition after this one; a plain lookup could return this very
    // function and recurse. The static is initialised once, even when several threads arrive
    // together.
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "setsockopt"));
    // Both names are refused, so code that tries one and falls back to the other still gets no
    // buffer.
    if (g_refuseReceiveBuffer && level == SOL_SOCKET && (name == SO_RCVBUF || name == SO_RCVBUFFORCE)) {
        errno = ENOBUFS;
        return -1;
    }
    return real(fd, level, name, value, length);
}

Q_DECLARE_METATYPE(simgige::Knobs)
using PacketList = std::vector<std::array<std::uint32_t, 2>>; // {number, count}
// Lets a packet list travel through a QVariant, which addColumn and QFETCH use to carry a row's
// values.
Q_DECLARE_METATYPE(PacketList)

namespace {

// Image bytes per packet unless a test chooses otherwise; image() puts a 16-byte header in front,
// so a default datagram has 1424 bytes.
constexpr std::uint32_t kPayload = 1408;

// The camera's stream port played by the test: it learns the engine's stream
// address from the first 'S' and sends crafted datagrams there.
class ScriptedStream
{
public:
    // Binds to port 0 so that the kernel picks a free port, then reads the number back with
    // getsockname. The port is therefore known before an engine exists, which ScriptedFixture
    // needs to build its Fixture.
    ScriptedStream()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &n);
        m_port = ntohs(a.sin_port);
    }
    ~ScriptedStream() { ::close(m_fd); }
    std::uint16_t port() const { return m_port; }

    // Everything received within ms (the last datagram extends the wait by 5 ms).
    std::vector<Bytes> receive(int ms)
    {
        // Doubles as the tests' delay: with a quiet engine it returns after ms, and that time also
        // lets the engine work through what was sent before. Datagrams already queued are returned
        // too, so a test that counts exactly drains the socket first.
        std::vector<Bytes> out;
        pollfd fd{m_fd, POLLIN, 0};
        while (::poll(&fd, 1, ms) > 0) {
            std::uint8_t buffer[2048];
            sockaddr_in from{};
            socklen_t n = sizeof from;
            const ssize_t got = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &n);
            if (got <= 0)
                break;
            out.emplace_back(buffer, buffer + got);
            // Only the first 'S' sets the address; repeats of it leave m_engine alone. The size
            // check keeps byte 3 from being read out of a shorter datagram.
            if (got >= 4 && buffer[3] == 'S' && !m_known) {
                m_engine = from;
                m_known = true;
            }
            // After the first datagram the wait shrinks to 5 ms of silence, so a burst is
            // collected whole without spending the full ms again for each datagram.
            ms = 5;
        }
        m_log.insert(m_log.end(), out.begin(), out.end());
        return out;
    }
    bool awaitStart()
    {
        // At most 100 rounds of 10 ms of silence, about a second, before the start counts as
        // failed. What arrives meanwhile is not handed to the caller.
        for (int i = 0; i < 100 && !m_known; ++i)
            receive(10);
        return m_known;
    }
    // Needs awaitStart() to have succeeded, since until then m_engine is all zeros and names no
    // destination.
    void send(const Bytes &datagram)
    {
        ::sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr *>(&m_engine),
                 sizeof m_engine);
    }
    void image(std::uint32_t frame, std::uint32_t number, std::uint32_t count, std::size_t payload = kPayload)
    {
        // The payload is filled with the low byte of the packet number. Scripted packets all have
        // the same length, the last of a frame included, and carry no real picture, so
        // Recorder::model stays null for them.
        Bytes p(16 + payload, std::uint8_t(number));
        p[0] = 'X';
        p[1] = 'W';
        // A zero in byte 3 marks an image packet; control() puts its kind letter in the same
        // place.
        p[3] = 0;
        gige::writeU32(&p[4], frame);
        gige::writeU32(&p[8], number);
        gige::writeU32(&p[12], count);
        send(p);
    }
    // Sends a 30-byte control datagram with the kind letter in byte 3 and the frame number at
    // offset 4; the remaining bytes stay zero.
    void control(char kind, std::uint32_t frame)
    {
        Bytes p(30, 0);
        p[0] = 'X';
        p[1] = 'W';
        p[3] = std::uint8_t(kind);
        gige::writeU32(&p[4], frame);
        send(p);
    }
    // Received datagrams of one kind letter; each as {frame, first, last}.
    static std::vector<std::array<std::uint32_t, 3>> of(const std::vector<Bytes> &all, char kind)
    {
        std::vector<std::array<std::uint32_t, 3>> out;
        for (const Bytes &b : all)
            if (b.size() >= 16 && b[3] == std::uint8_t(kind))
                out.push_back({gige::readU32(&b[4]), gige::readU32(&b[8]), gige::readU32(&b[12])});
        return out;
    }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
    sockaddr_in m_engine{};
    // Set by the first 'S' and not cleared again, so one ScriptedStream keeps talking to the first
    // engine address it learned.
    bool m_known = false;
    std::vector<Bytes> m_log;
};

// What a test needs to know of one frame, worked out inside the callback so that nothing keeps
// pointing into the engine's packets afterwards.
struct Delivered {
    // Taken from the packets themselves; stays 0 if every slot of the table was empty.
    std::uint32_t frame = 0;
    std::size_t count = 0;
    bool whole = true;       // no empty slot, every packet in its place
    bool matches = true;     // payloads equal the simulator's picture
};

// Collects delivered frames on the engine thread.
struct Recorder {
    // Guards frames, which the engine thread appends to while the test thread polls it through
    // seen().
    std::mutex mutex;
    std::vector<Delivered> frames;
    // When set, payloads are compared with the simulator's picture; when null, matches stays true
    // and only the packet order is checked.
    const simgige::SimGigeModel *model = nullptr;
    // Has to equal the payload size the fixture was built with, because it turns a packet number
    // into an offset in the picture.
    std::uint32_t payload = kPayload;

    gige::GCam::FrameFunction function()
    {
        return [this](const void *packets, std::size_t count) {
            // The callback receives a table of packet pointers indexed by packet number, with null
            // where a packet is missing.
            const auto *table = static_cast<const gige::GPkt *const *>(packets);
            Delivered d;
            d.count = count;
            for (std::size_t i = 0; i < count; ++i) {
                const gige::GPkt *p = table[i];
                // Slot i has to hold packet i. A null or misplaced packet clears whole but the
                // loop goes on, so the remaining packets are still compared.
                if (!p || gige::readU32(p->header + 8) != i) {
                    d.whole = false;
                    continue;
                }
                d.frame = gige::readU32(p->header + 4);
                if (model) {
                    // The packet's own length is used because the last one is shorter: 320 x 240
                    // is 76800 bytes, so at 1408 per packet, packet 54 starts at 76032 and holds
                    // the remaining 768.
                    const Bytes expected = model->frameSlice(d.frame, i * payload, p->length);
                    d.matches = d.matches && std::memcmp(expected.data(), p->payload, p->length) == 0;
                }
            }
            std::lock_guard<std::mutex> lock(mutex);
            frames.push_back(d);
        };
    }
    std::vector<Delivered> seen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }
    bool awaitCount(std::size_t n, int ms = 2000)
    {
        // Polls every 5 ms, 400 times for the default 2000 ms, and stops early once n frames are
        // there. More than n may have arrived by then, so an exact count needs its own check.
        for (int i = 0; i < ms / 5 && seen().size() < n; ++i)
            QTest::qWait(5);
        return seen().size() >= n;
    }
};

simgige::SimDescription described(std::uint32_t width, std::uint32_t height, std::uint32_t fps = 30)
{
    simgige::SimDescription d;
    d.resolutions = {{width, height, fps, 1, 1}};
    // Without a trailer the number of packets follows from the picture size alone.
    d.trailerLength = 0;
    return d;
}

// A session open on the simulator's command port, the stream on the scripted port.
struct ScriptedFixture {
    // The defaults give a picture of 1408 x 1000 bytes, exactly 1000 packets, so in waitPercent()
    // one percent is ten packets. Scripted frames may use smaller counts.
    explicit ScriptedFixture(std::uint32_t width = kPayload, std::uint32_t height = 1000,
                             std::uint32_t payload = kPayload)
        : f(described(width, height), payload, peer.port())
    {
    }
    // The order matters: the session is opened first with the frame callback, then the engine
    // starts, and only its 'S' tells the peer where to send. A false return means that one of
    // these steps failed.
    bool start()
    {
        if (f.openSession(recorder.function()) != S_OK)
            return false;
        const auto &r = f.info.resolutions[0];
        return f.cam->neweng(0, false, {0, 0, r.width, r.height}) == 0 && peer.awaitStart();
    }
    gige::GEngStats stats()
    {
        std::uint8_t t[32] = {};
        gige::GEngStats s;
        // 'T' answers with a 32-byte block. Any other result, such as the error given while no
        // engine runs, yields a default-built record.
        if (f.cam->stat('T', t, sizeof t) != 32)
            return s;
        // The two 64-bit counters lie at offsets 0 and 8 in host byte order; the 32-bit ones
        // follow at 16, 20 and 24.
        std::memcpy(&s.received, t, 8);
        std::memcpy(&s.requested, t + 8, 8);
        s.delivered = gige::readU32(t + 16);
        s.discarded = gige::readU32(t + 20);
        s.control = gige::readU32(t + 24);
        return s;
    }

    // Declared before f because f's initialiser asks for peer.port(), and members are built in
    // order of declaration.
    ScriptedStream peer;
    Fixture f;
    Recorder recorder;
};

} // namespace

class TstGigeEngine : public QObject
{
    Q_OBJECT

private slots:
    void capacity_data();
    void capacity();
    void engineLogsItsSizesAndStats();
    void oversizeDescriptionFailsStart();
    void backwardAndForwardResends();
    void waitPercent_data();
    void waitPercent();
    void duplicatesLateAndFlush();
    void packetLinesHaveTheirClass_data();
    void packetLinesHaveTheirClass();
    void refusedReceiveBufferFailsStart();
    void hostilePackets_data();
    void hostilePackets();
    void pauseDiscardsImagePackets();
    void silentCameraIsAskedAgain();
    void oversizeIsFatalThenStall();
    void closeFromTheEventCallback();
    void simulatedStream_data();
    void simulatedStream();
    void driverAbsentOrRefused_data();
    void driverAbsentOrRefused();
    void driverStreams_data();
    void driverStreams();
    void bindRecordChecksum();
    // Qt Test calls this after each test function and each data row, also after a failed one, so
    // driver settings from one row do not reach the next.
    void cleanup() { Pkt::configure({}); }
};

void TstGigeEngine::capacity_data()
{
    QTest::addColumn<qulonglong>("bytes");
    QTest::addColumn<uint>("trailer");
    QTest::addColumn<uint>("payload");
    QTest::addColumn<uint>("expected");
    // 5013504 bytes need 627 packets of 8000, rounded up to a multiple of 32: 640.
    QTest::newRow("2448x2048 8000") << qulonglong(2448 * 2048) << 0u << 8000u << 640u;
    // 4147200 picture bytes plus the 32-byte trailer need 2946 packets, which round up to 93 x 32
    // = 2976.
    QTest::newRow("1920x1080x2 1408 trailer") << qulonglong(1920 * 1080 * 2) << 32u << 1408u << 2976u;
    // A single packet still gets a full step of 32.
    QTest::newRow("tiny frame") << qulonglong(64) << 0u << 1408u << 32u;
    // 7.2 billion bytes are refused, and the refusal is reported as capacity 0.
    QTest::newRow("past 1 GiB") << qulonglong(60000ull * 60000 * 2) << 0u << 1408u << 0u;
    // The low 32 bits of 1 << 50 are all zero, so a size cut to 32 bits would pass for an empty
    // picture.
    QTest::newRow("past 32 bits") << qulonglong(1ull << 50) << 0u << 8000u << 0u;
    // A zero payload has to give 0 and not end in a division by zero.
    QTest::newRow("no payload") << qulonglong(100) << 0u << 0u << 0u;
}

void TstGigeEngine::capacity()
{
    QFETCH(qulonglong, bytes);
    QFETCH(uint, trailer);
    QFETCH(uint, payload);
    QFETCH(uint, expected);
    // The last argument is the size of one packet slot: 16 header bytes, the payload and 64 spare
    // bytes.
    QCOMPARE(gige::GEng::basketCapacity(bytes, trailer, payload, 16 + payload + 64), expected);
}

void TstGigeEngine::engineLogsItsSizesAndStats()
{
    GigeLogCapture log;
    Fixture f(described(2448, 2048), 8000);
    Recorder recorder;
    QCOMPARE(f.openSession(recorder.function()), S_OK);
    std::uint8_t s[4] = {};
    // Without an engine there is no payload size to report.
    QCOMPARE(f.cam->stat('S', s, 4), int(E_UNEXPECTED));
    QCOMPARE(f.cam->neweng(0, false, {0, 0, 2448, 2048}), 0);
    // A second start while the engine runs returns 1, a success code distinct from 0.
    QCOMPARE(f.cam->neweng(0, false, {0, 0, 2448, 2048}), 1);
    // gsize is 16 + 8000 + 64 = 8080 and maxnum the capacity for this picture; mem is four times
    // 640 x 8080.
    QVERIFY(log.contains("GEng: gsize = 8080, maxnum = 640, mem = 20684800"));
    QVERIFY(log.contains("GEng: host = 127.0.0.1:"));
    QCOMPARE(f.cam->stat('S', s, 4), 4);
    QCOMPARE(gige::readU32(s), 8000u);
    // A buffer of 3 bytes cannot hold the 4-byte answer, which is reported as an error and not cut
    // short.
    QCOMPARE(f.cam->stat('S', s, 3), int(gige::kHrMoreData));
    // The first deleng() finds an engine and returns false; the second finds none and returns
    // true. Later tests use this result to see whether an engine was kept.
    QCOMPARE(f.cam->deleng(), false);
    QCOMPARE(f.cam->deleng(), true);
    QVERIFY(log.contains("~GEng: 127.0.0.1, totalframe = "));
}

void TstGigeEngine::oversizeDescriptionFailsStart()
{
    GigeLogCapture log;
    // 60000 x 60000 is 3.6 billion bytes, past the limit that capacity() checks, so the start
    // fails before any streaming.
    Fixture f(described(60000, 60000), kPayload);
    QCOMPARE(f.cam->neweng(0, true, {0, 0, 60000, 60000}), int(E_OUTOFMEMORY));
    QVERIFY(log.contains("GEng: out of memory"));
    std::uint8_t s[4] = {};
    QCOMPARE(f.cam->stat('S', s, 4), int(E_UNEXPECTED)); // no dead engine kept
    QCOMPARE(f.cam->deleng(), true);
}

void TstGigeEngine::backwardAndForwardResends()
{
    ScriptedFixture s;
    QVERIFY(s.start());
    // Frame 7 as 0, 1, 3, 4: packet 3 asks for [2, 2], packet 4 for nothing.
    for (std::uint32_t p : {0u, 1u, 3u, 4u})
        s.peer.image(7, p, 5);
    auto got = s.peer.receive(50);
    const auto resends = ScriptedStream::of(got, 'L');
    // A gap is asked for once, when the packet after it arrives. Packet 4 follows 3 directly and
    // opens no new gap, although 2 is still missing.
    QCOMPARE(int(resends.size()), 1);
    QCOMPARE(resends[0], (std::array<std::uint32_t, 3>{7, 2, 2}));
    for (const Bytes &b : got)
        if (b[3] == 'L')
            QCOMPARE(int(b.size()), 30);
    QVERIFY(s.recorder.seen().empty());
    s.peer.image(7, 2, 5);
    QVERIFY(s.recorder.awaitCount(1));
    QCOMPARE(s.recorder.seen()[0].frame, 7u);
    QCOMPARE(int(s.recorder.seen()[0].count), 5);
    QVERIFY(s.recorder.seen()[0].whole);
    got = s.peer.receive(30);
    QVERIFY(!ScriptedStream::of(got, 'A').empty());
    // The acknowledgement carries the number of the frame last delivered.
    QCOMPARE(ScriptedStream::of(got, 'A').back()[0], 7u);

    // Frame 9: 0 and 1 lost, 2 first: nothing asked until the status 'A' 9, then [0, 1] and [4, 5].
    s.peer.image(9, 2, 7);
    s.peer.image(9, 3, 7);
    s.peer.image(9, 6, 7);
    got = s.peer.receive(50);
    QCOMPARE(ScriptedStream::of(got, 'L').size(), std::size_t(1)); // 6 after missing 4, 5
    QCOMPARE(ScriptedStream::of(got, 'L')[0], (std::array<std::uint32_t, 3>{9, 4, 5}));
    // The status makes the engine go through the whole frame up to the highest packet received, so
    // it finds the missing start and asks for [4, 5] a second time.
    s.peer.control('A', 9);
    got = s.peer.receive(50);
    const auto forward = ScriptedStream::of(got, 'L');
    QCOMPARE(int(forward.size()), 2);
    QCOMPARE(forward[0], (std::array<std::uint32_t, 3>{9, 0, 1}));
    QCOMPARE(forward[1], (std::array<std::uint32_t, 3>{9, 4, 5}));
    // A status for an older frame asks for nothing.
    s.peer.control('A', 8);
    QVERIFY(ScriptedStream::of(s.peer.receive(50), 'L').empty());
    for (std::uint32_t p : {0u, 1u, 4u, 5u})
        s.peer.image(9, p, 7);
    QVERIFY(s.recorder.awaitCount(2));
    QCOMPARE(s.recorder.seen()[1].frame, 9u);
    QVERIFY(s.recorder.seen()[1].whole);
    const auto st = s.stats();
    QCOMPARE(st.delivered, 2u);
    // Requested packets are counted, not requests, and repeats count again: 1 for frame 7, then
    // [4, 5], [0, 1] and [4, 5] once more, 7 in all.
    QCOMPARE(st.requested, std::uint64_t(1 + 2 + 2 + 2));
    // The statuses for frames 9 and 8; the older one is counted although it led to no request.
    QCOMPARE(st.control, 2u);
}

void TstGigeEngine::waitPercent_data()
{
    QTest::addColumn<uint>("missing");
    QTest::addColumn<uint>("percent");
    QTest::addColumn<bool>("eightDelivered");
    // Frame 7 has 1000 packets, so at 1 percent up to 10 may be missing while the finished frame 8
    // is held back for it. The eleventh tips the decision and frame 8 goes out alone.
    QTest::newRow("5 missing waits") << 5u << 1u << false;
    QTest::newRow("10 missing waits") << 10u << 1u << false;
    QTest::newRow("11 missing delivers") << 11u << 1u << true;
    // With percent 0 even one missing packet is too many, so a finished newer frame goes out at
    // once.
    QTest::newRow("percent 0 never waits") << 1u << 0u << true;
}

void TstGigeEngine::waitPercent()
{
    QFETCH(uint, missing);
    QFETCH(uint, percent);
    QFETCH(bool, eightDelivered);
    ScriptedFixture s;
    QVERIFY(s.start());
    QCOMPARE(s.f.cam->put(0x40000001, percent, 0, false), S_OK);
    for (std::uint32_t p = 0; p < 1000; ++p) {
        if (p >= 100 && p < 100 + missing)
            continue;
        s.peer.image(7, p, 1000);
        // A short pause every 64 packets lets the engine empty its socket buffer; a packet lost
        // there would add to the missing count the row depends on.
        if (p % 64 == 0)
            QTest::qWait(1);
    }
    for (std::uint32_t p = 0; p < 10; ++p)
        s.peer.image(8, p, 10);
    if (eightDelivered) {
        QVERIFY(s.recorder.awaitCount(1));
        QCOMPARE(s.recorder.seen()[0].frame, 8u);
        // Frame 7 was dropped: its missing packets no longer complete anything.
        for (std::uint32_t p = 100; p < 100 + missing; ++p)
            s.peer.image(7, p, 1000);
        s.peer.receive(100);
        QCOMPARE(int(s.recorder.seen().size()), 1);
    } else {
        // Long enough for a premature delivery of frame 8 to show up.
        s.peer.receive(150);
        QVERIFY(s.recorder.seen().empty());
        for (std::uint32_t p = 100; p < 100 + missing; ++p)
            s.peer.image(7, p, 1000);
        QVERIFY(s.recorder.awaitCount(2));
        QCOMPARE(s.recorder.seen()[0].frame, 7u);
        // Frame 8 was already complete but is handed over only after 7, so the order of frames is
        // kept.
        QCOMPARE(s.recorder.seen()[1].frame, 8u);
        QVERIFY(s.recorder.seen()[0].whole);
    }
}

void TstGigeEngine::duplicatesLateAndFlush()
{
    GigeLogCapture log(0x8000);
    ScriptedFixture s;
    QVERIFY(s.start());
    s.peer.image(3, 0, 2);
    s.peer.image(3, 0, 2);
    s.peer.image(3, 1, 2);
    QVERIFY(s.recorder.awaitCount(1));
    QCOMPARE(int(s.recorder.seen()[0].count), 2);
    QVERIFY(s.recorder.seen()[0].whole);
    QVERIFY(log.contains("duplicated packet, fno = 3, pno = 0"));
    // Collects acknowledgements still on their way, so that the exact counts below start from an
    // empty socket and a settled baseline.
    s.peer.receive(30);
    const auto before = s.stats();
    // A late packet of the delivered frame: received, a control datagram, acknowledged.
    s.peer.image(3, 1, 2);
    auto got = s.peer.receive(50);
    QCOMPARE(ScriptedStream::of(got, 'A').size(), std::size_t(1));
    QCOMPARE(ScriptedStream::of(got, 'A')[0][0], 3u);
    QCOMPARE(s.stats().received, before.received + 1);
    QCOMPARE(s.stats().control, before.control + 1);
    // A non-"XW" datagram: discarded, acknowledged; one below 8 bytes: discarded only.
    s.peer.send(Bytes(20, 0x11));
    s.peer.send(Bytes(5, 0x11));
    got = s.peer.receive(50);
    // One acknowledgement for two datagrams: the 20-byte one is answered, the 5-byte one is not,
    // while discarded rises for both.
    QCOMPARE(ScriptedStream::of(got, 'A').size(), std::size_t(1));
    QCOMPARE(s.stats().discarded, before.discarded + 2);
    // Flush: the half frame goes, the acknowledgement carries 0.
    s.peer.image(4, 0, 3);
    // Gives the engine time to take in packet 0 of frame 4, so that the flush has a half frame to
    // drop.
    s.peer.receive(20);
    QCOMPARE(s.f.cam->put(0x40000002, 0, 0, false), S_OK);
    got = s.peer.receive(50);
    QVERIFY(!ScriptedStream::of(got, 'A').empty());
    QCOMPARE(ScriptedStream::of(got, 'A').back()[0], 0u);
    // Later acknowledgements carry 0 too, until a frame is delivered.
    s.peer.control('A', 2);
    got = s.peer.receive(50);
    QCOMPARE(ScriptedStream::of(got, 'A').size(), std::size_t(1));
    QCOMPARE(ScriptedStream::of(got, 'A')[0][0], 0u);
    s.peer.image(4, 1, 3);
    s.peer.image(4, 2, 3);
    s.peer.receive(50);
    // The flush took packet 0, so packets 1 and 2 alone do not complete frame 4.
    QCOMPARE(int(s.recorder.seen().size()), 1);
    s.peer.image(5, 0, 1);
    QVERIFY(s.recorder.awaitCount(2));
    got = s.peer.receive(50);
    QVERIFY(!ScriptedStream::of(got, 'A').empty());
    QCOMPARE(ScriptedStream::of(got, 'A').back()[0], 5u);
}

// Packet lines are written only under the packet class (0x8000); the frame
// lines under any bit of theirs (0x48000).
void TstGigeEngine::packetLinesHaveTheirClass_data()
{
    QTest::addColumn<uint>("flags");
    QTest::addColumn<bool>("packetLines");
    QTest::newRow("detail only") << 0x40000u << false;
    QTest::newRow("packet class") << 0x8000u << true;
}

void TstGigeEngine::packetLinesHaveTheirClass()
{
    QFETCH(uint, flags);
    QFETCH(bool, packetLines);
    GigeLogCapture log(flags);
    ScriptedFixture s;
    QVERIFY(s.start());
    s.peer.image(3, 0, 2);
    s.peer.image(3, 0, 2);
    s.peer.image(3, 1, 2);
    QVERIFY(s.recorder.awaitCount(1));
    s.peer.receive(30);
    // Expected in both rows; it also shows that logging was active when the packet lines are
    // absent.
    QVERIFY(log.contains("scan_frame: fno = 3, num = 2, total = 1"));
    QCOMPARE(log.contains("loopsock: first packet, fno = 3, pno = 0"), packetLines);
    QCOMPARE(log.contains("loopsock: duplicated packet, fno = 3, pno = 0"), packetLines);
    QCOMPARE(log.contains("check_frame: full, fno = 3"), packetLines);
}

// A stream socket that refuses its receive buffer ends the engine's start:
// logged, the socket closed, no engine kept.
void TstGigeEngine::refusedReceiveBufferFailsStart()
{
    GigeLogCapture log;
    Fixture f(described(320, 240), kPayload);
    Recorder recorder;
    QCOMPARE(f.openSession(recorder.function()), S_OK);
    // Raised only after the session is open, so that just the engine's start meets the refusal,
    // and lowered again before any check can leave the function.
    g_refuseReceiveBuffer = true;
    const int hr = f.cam->neweng(0, false, {0, 0, 320, 240});
    g_refuseReceiveBuffer = false;
    QCOMPARE(hr, int(HRESULT_FROM_WIN32(ENOBUFS)));
    // 105 is ENOBUFS on Linux, the value the setsockopt override put in errno.
    QVERIFY(log.contains("socksetopt: errno = 105, ret = -1"));
    std::uint8_t st[4] = {};
    QCOMPARE(f.cam->stat('S', st, 4), int(E_UNEXPECTED));
    QCOMPARE(f.cam->deleng(), true);
    // Accepted again, the engine starts.
    QCOMPARE(f.cam->neweng(0, false, {0, 0, 320, 240}), 0);
    QCOMPARE(f.cam->deleng(), false);
}

void TstGigeEngine::hostilePackets_data()
{
    // Packets of frame 5 as {number, count}; then the packets that complete a count-3 frame.
    QTest::addColumn<PacketList>("packets");
    QTest::addColumn<int>("discarded");
    // A count the engine has no room for is dropped without touching the discarded counter, as is
    // a number outside its own count in the next row.
    QTest::newRow("count above capacity") << PacketList{{0, 3}, {1, 5000}} << 0;
    QTest::newRow("number not below count") << PacketList{{0, 3}, {3, 3}} << 0;
    QTest::newRow("count changed mid-frame")
        << PacketList{{0, 3}, {5, 10}, {1, 3}} << 1;
    // Packets 0 and 1 with a count of 2 would look like a whole frame; the count of 3 set by the
    // first packet has to win.
    QTest::newRow("count shrunk mid-frame") << PacketList{{0, 3}, {1, 2}} << 1;
}

void TstGigeEngine::hostilePackets()
{
    QFETCH(PacketList, packets);
    QFETCH(int, discarded);
    ScriptedFixture s;
    QVERIFY(s.start());
    for (const auto &p : packets)
        s.peer.image(5, p[0], p[1]);
    s.peer.receive(50);
    QVERIFY(s.recorder.seen().empty());
    QCOMPARE(int(s.stats().discarded), discarded);
    // Sends the frame again in full. The packets already held arrive as duplicates, and the
    // missing ones complete it with its first count of 3.
    for (std::uint32_t p = 0; p < 3; ++p)
        s.peer.image(5, p, 3);
    QVERIFY(s.recorder.awaitCount(1));
    const Delivered d = s.recorder.seen()[0];
    QCOMPARE(d.frame, 5u);
    QCOMPARE(int(d.count), 3);
    QVERIFY(d.whole);
}

void TstGigeEngine::pauseDiscardsImagePackets()
{
    ScriptedFixture s;
    QVERIFY(s.start());
    s.peer.image(2, 0, 2);
    // Lets the engine store packet 0 before it is paused; otherwise that packet could be discarded
    // too and change the count below.
    s.peer.receive(20);
    QCOMPARE(s.f.cam->put(0x40000003, 1, 0, false), S_OK);
    s.peer.receive(20);
    s.peer.image(2, 1, 2);
    // A one-packet frame would be delivered at once if the pause did not hold.
    s.peer.image(3, 0, 1);
    s.peer.receive(50);
    QVERIFY(s.recorder.seen().empty());
    // Packet 1 of frame 2 and packet 0 of frame 3; packet 0 of frame 2 came before the pause.
    QCOMPARE(s.stats().discarded, 2u);
    QCOMPARE(s.f.cam->put(0x40000003, 0, 0, false), S_OK);
    s.peer.receive(20);
    s.peer.image(4, 0, 1);
    QVERIFY(s.recorder.awaitCount(1));
    QCOMPARE(s.recorder.seen()[0].frame, 4u);
}

void TstGigeEngine::silentCameraIsAskedAgain()
{
    ScriptedFixture s;
    QVERIFY(s.start());
    // Takes what is already queued without waiting, then some 200 ms follow in which the engine
    // has to repeat its 'S' while the peer stays silent.
    std::vector<Bytes> got = s.peer.receive(0);
    for (int i = 0; i < 20; ++i)
        for (const Bytes &b : s.peer.receive(10))
            got.push_back(b);
    QVERIFY(ScriptedStream::of(got, 'S').size() >= 3);
    // Any sign of life is enough here: a status for frame 0 ends the repeats. The drain after it
    // removes an 'S' sent just before.
    s.peer.control('A', 0);
    s.peer.receive(50);
    got.clear();
    for (int i = 0; i < 10; ++i)
        for (const Bytes &b : s.peer.receive(10))
            got.push_back(b);
    QVERIFY(ScriptedStream::of(got, 'S').empty());
    QCOMPARE(s.f.cam->deleng(), false);
    // Stopping the engine tells the camera so with a single 'T'.
    QCOMPARE(ScriptedStream::of(s.peer.receive(100), 'T').size(), std::size_t(1));
}

void TstGigeEngine::oversizeIsFatalThenStall()
{
    GigeLogCapture log;
    // Payload 4000 makes a packet slot 4080 bytes. The datagrams below are 16 + 4064 = 4080 bytes,
    // filling the slot completely where 4016 would be normal.
    ScriptedFixture s(1408, 1000, 4000);
    QVERIFY(s.start());
    for (std::uint32_t i = 0; i < 120; ++i)
        s.peer.image(1, i, 200, 4000 + 64);
    for (int i = 0; i < 100 && s.f.eventsSeen().empty(); ++i)
        s.peer.receive(10);
    const auto events = s.f.eventsSeen();
    // Many oversize datagrams are sent, but the fatal event is raised once.
    QCOMPARE(int(events.size()), 1);
    QCOMPARE(events[0].first, 0x80000002u);
    QVERIFY(log.contains("fatal: 2"));
    QVERIFY(log.contains("maybe jumbo frame, emsgsize = 1,"));
    // The stall watch: no stream control packet for 1500 ms of ticks.
    s.f.turn(s.f.host.now + 1000);
    QCOMPARE(int(s.f.eventsSeen().size()), 1);
    // Time is passed in as a clock value, not waited for: 1000 ms raised nothing, and 600 more
    // make 1600, past the 1500 ms limit.
    s.f.turn(s.f.host.now + 600);
    QCOMPARE(int(s.f.eventsSeen().size()), 2);
    QCOMPARE(s.f.eventsSeen()[1].first, 0x81u);
    s.f.turn(s.f.host.now + 2000);
    // The stall is reported once and does not repeat while the silence goes on.
    QCOMPARE(int(s.f.eventsSeen().size()), 2);
}

void TstGigeEngine::closeFromTheEventCallback()
{
    // The fatal event comes on the engine's thread, the stall event on the manager's.
    ScriptedFixture s(1408, 1000, 4000);
    // Atomic because the first callback runs on the engine's thread while the test polls it.
    std::atomic<int> closed{0};
    QCOMPARE(s.f.openSession(s.recorder.function(), [&](std::uint32_t, std::int32_t) {
        const auto started = std::chrono::steady_clock::now();
        s.f.cam->closeSession();
        // A close that waited for the engine thread from that same thread could not finish, so
        // only a quick return is counted.
        if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(500))
            ++closed;
    }), S_OK);
    QCOMPARE(s.f.cam->neweng(0, false, {0, 0, 1408, 1000}), 0);
    QVERIFY(s.peer.awaitStart());
    for (std::uint32_t i = 0; i < 120; ++i)
        s.peer.image(1, i, 200, 4000 + 64);
    for (int i = 0; i < 100 && closed.load() == 0; ++i)
        s.peer.receive(10);
    QCOMPARE(closed.load(), 1);
    QCOMPARE(s.f.cam->sessionId(), std::uint8_t(0));
    QCOMPARE(s.f.cam->deleng(), true); // the engine stopped itself
    for (int i = 0; i < 3; ++i)
        s.f.turn(s.f.host.now + 10); // the close goes out
    // A new session and engine; the stall event closes it from the manager's turn.
    QCOMPARE(s.f.openSession(nullptr, [&](std::uint32_t, std::int32_t) { s.f.cam->closeSession(); ++closed; }), S_OK);
    QCOMPARE(s.f.cam->neweng(0, false, {0, 0, 1408, 1000}), 0);
    const auto started = std::chrono::steady_clock::now();
    // The stall callback runs inside this call, so closed can be read straight after it without
    // polling.
    s.f.turn(s.f.host.now + 1600);
    QCOMPARE(closed.load(), 2);
    // The clock jumped 1600 ms, but closing from within the turn must not cost real time.
    QVERIFY(std::chrono::steady_clock::now() - started < std::chrono::milliseconds(800));
    QCOMPARE(s.f.cam->sessionId(), std::uint8_t(0));
}

void TstGigeEngine::simulatedStream_data()
{
    QTest::addColumn<simgige::Knobs>("knobs");
    QTest::addColumn<bool>("resends");
    simgige::Knobs k;
    QTest::newRow("clean") << k << false;
    // Knobs are reset before each row so that settings of earlier rows do not add up.
    k = {};
    k.streamDropEvery = 37;
    QTest::newRow("every 37th lost") << k << true;
    k = {};
    k.streamDropEvery = 50;
    k.streamBurst = 6;
    QTest::newRow("bursts") << k << true;
    k = {};
    k.reorderEvery = 7;
    // Nothing is lost here, but a packet overtaken by its successors looks like a gap when they
    // arrive, so requests are expected. Duplicates leave no gap and cause none.
    QTest::newRow("reordered") << k << true;
    k = {};
    k.duplicateEvery = 5;
    QTest::newRow("duplicated") << k << false;
    k = {};
    k.lateEvery = 30;
    QTest::newRow("late") << k << true;
    k = {};
    k.streamLossRate = 0.02;
    QTest::newRow("random loss") << k << true;
    // 5 % of the packets lost at random, each loss taking the next 3 with it,
    // and every 10th frame losing 8 packets in a row: frames still come whole.
    k = {};
    k.streamLossRate = 0.05;
    k.streamBurst = 3;
    k.burstEveryFrames = 10;
    k.burstPackets = 8;
    QTest::newRow("5 % loss with bursts") << k << true;
}

void TstGigeEngine::simulatedStream()
{
    QFETCH(simgige::Knobs, knobs);
    QFETCH(bool, resends);
    GigeLogCapture log(0x40000);
    Fixture f(described(320, 240, 100), kPayload);
    f.sim.setKnobs(knobs);
    Recorder recorder;
    recorder.model = &f.sim.model();
    QCOMPARE(f.openSession(recorder.function()), S_OK);
    QCOMPARE(f.cam->neweng(0, false, {0, 0, 320, 240}), 0);
    QVERIFY(recorder.awaitCount(20, 5000));
    std::uint8_t t[32] = {};
    // Read before deleng(), because the counters can only be asked for while an engine exists.
    QCOMPARE(f.cam->stat('T', t, sizeof t), 32);
    std::uint64_t requested = 0;
    std::memcpy(&requested, t + 8, 8);
    QCOMPARE(requested > 0, resends);
    QCOMPARE(f.cam->deleng(), false);
    const auto frames = recorder.seen();
    std::uint32_t last = 0;
    for (const Delivered &d : frames) {
        QVERIFY(d.frame > last);
        last = d.frame;
        // Rounds up: (76800 + 1407) / 1408 gives 55 packets.
        QCOMPARE(int(d.count), int((320 * 240 + kPayload - 1) / kPayload));
        QVERIFY(d.whole);
        QVERIFY(d.matches);
    }
    // Without loss no frame is skipped; with loss a frame may be given up when
    // the next one completes before its resends arrive (a loaded machine).
    if (!resends)
        QCOMPARE(frames.back().frame - frames.front().frame + 1, std::uint32_t(frames.size()));
}

namespace {

// Streams 320 x 240 from the simulator with payload 8000; the frames seen.
std::vector<Delivered> streamFrames(Fixture &f, std::size_t frames, std::uint32_t &statS)
{
    Recorder recorder;
    recorder.model = &f.sim.model();
    recorder.payload = 8000;
    if (f.openSession(recorder.function()) != S_OK || f.cam->neweng(0, false, {0, 0, 320, 240}) != 0)
        return {};
    std::uint8_t s[4] = {};
    // Has to come before deleng(), since without an engine there is no answer. Bits above the
    // payload tell the caller which receive path was taken.
    f.cam->stat('S', s, 4);
    statS = gige::readU32(s);
    // The result is not passed on, so callers have to judge the returned list themselves; an empty
    // one also stands for a failed start.
    recorder.awaitCount(frames, 5000);
    f.cam->deleng();
    return recorder.seen();
}

// Checks that frame numbers rise, gaps allowed, and that each frame is complete and equal to the
// picture. An empty list counts as failure, so a stream that delivered nothing does not pass.
bool allWhole(const std::vector<Delivered> &frames, std::uint32_t packets)
{
    std::uint32_t last = 0;
    for (const Delivered &d : frames) {
        if (d.frame <= last || !d.whole || !d.matches || d.count != packets)
            return false;
        last = d.frame;
    }
    return !frames.empty();
}

} // namespace

void TstGigeEngine::driverAbsentOrRefused_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("otherAdapter");
    QTest::addColumn<uint>("bindError");
    QTest::addColumn<QString>("line");
    QTest::newRow("absent") << false << false << 0u << "GEng: failed to open performance driver, errno = 2";
    QTest::newRow("adapter not served") << true << true << 0u
                                        << "GEng: performance driver found mac failed, maybe it is disabled for this NIC";
    // 1168 has a message of its own; other codes, such as 31 in the next row, are logged by
    // number.
    QTest::newRow("bind not found") << true << false << 1168u
                                    << "binddrv: performance driver bind failed, maybe it is disabled for this NIC";
    QTest::newRow("bind error") << true << false << 31u << "binddrv: performance driver bind failed, errno = 31";
}

void TstGigeEngine::driverAbsentOrRefused()
{
    QFETCH(bool, present);
    QFETCH(bool, otherAdapter);
    QFETCH(uint, bindError);
    QFETCH(QString, line);
    Pkt::Settings settings;
    settings.present = present;
    if (otherAdapter)
        settings.adapters.push_back({{1, 2, 3, 4, 5, 6}});
    settings.bindError = bindError;
    Pkt::configure(settings);
    GigeLogCapture log;
    Fixture f(described(320, 240, 100), 8000);
    std::uint32_t statS = 0;
    const auto frames = streamFrames(f, 5, statS);
    QCOMPARE(statS, 8000u); // the socket path
    // The picture still has to arrive intact over the socket: 76800 bytes in packets of 8000 make
    // 9.6, so 10 per frame.
    QVERIFY(allWhole(frames, (320 * 240 + 7999) / 8000));
    QCOMPARE(log.count(line.toStdString()), 1);
    // One line per start.
    QCOMPARE(f.cam->neweng(0, false, {0, 0, 320, 240}), 0);
    QCOMPARE(f.cam->deleng(), false);
    QCOMPARE(log.count(line.toStdString()), 2);
}

void TstGigeEngine::driverStreams_data()
{
    QTest::addColumn<simgige::Knobs>("knobs");
    simgige::Knobs k;
    QTest::newRow("clean") << k;
    // With 10 packets to a frame, losing every 7th touches each frame, so frames come whole only
    // if the resends arrive through the driver as well.
    k.streamDropEvery = 7;
    QTest::newRow("every 7th lost") << k;
    k = {};
    k.reorderEvery = 3;
    k.duplicateEvery = 4;
    QTest::newRow("reordered and duplicated") << k;
}

void TstGigeEngine::driverStreams()
{
    QFETCH(simgige::Knobs, knobs);
    Pkt::Settings settings;
    settings.present = true;
    Pkt::configure(settings);
    GigeLogCapture log;
    Fixture f(described(320, 240, 100), 8000);
    f.sim.setKnobs(knobs);
    std::uint32_t statS = 0;
    const auto frames = streamFrames(f, 10, statS);
    // The payload size with 0x10000 added marks the driver path; the socket path reports a plain
    // 8000.
    QCOMPARE(statS, 8000u + 0x10000u);
    QVERIFY(log.contains("GEng: performance driver ok"));
    QVERIFY(log.contains("binddrv: ok"));
    // Checked here because streamFrames() also returns when its wait runs out with fewer frames.
    QVERIFY(frames.size() >= 10);
    QVERIFY(allWhole(frames, (320 * 240 + 7999) / 8000));
}

void TstGigeEngine::bindRecordChecksum()
{
    if (QStandardPaths::findExecutable("python3").isEmpty())
        QSKIP("python3 is not installed");
    Fixture f(described(320, 240, 100), 8000);
    // Built directly on the camera object, without a session, because only the record it prepares
    // is examined.
    gige::GEng engine(*f.cam, 0, false, {0, 0, 320, 240});
    QCOMPARE(engine.status(), 0);
    // The script finds an Ethernet header at offset 68, the IPv4 header at 82 and the UDP header
    // at 102. Length 58 is 20 + 8 + 30 and length 38 is 8 + 30, for a 30-byte datagram. The ports
    // at 102 are those stored at 64, swapped, and a UDP checksum of zero means none is used over
    // IPv4.
    const auto record = engine.bindRecord();
    QTemporaryDir dir;
    QFile file(dir.filePath("bind.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char *>(record.data()), qint64(record.size()));
    // Closing writes out the buffered bytes before the other process opens the file.
    file.close();
    // Checked apart from the code: the IPv4 header sums to 0xFFFF, lengths 58 and 38.
    const char *script = R"(
import struct, sys
r = open(sys.argv[1], 'rb').read()
assert len(r) == 120
ip = r[82:102]
s = sum(struct.unpack('!10H', ip))
while s >> 16: s = (s & 0xFFFF) + (s >> 16)
assert s == 0xFFFF, hex(s)
assert ip[0] == 0x45 and struct.unpack('!H', ip[2:4])[0] == 58 and ip[8] == 64 and ip[9] == 17
assert ip[12:16] == bytes([127, 0, 0, 1]) and ip[16:20] == b'\xff' * 4
assert r[68:74] == b'\xff' * 6 and r[80:82] == b'\x08\x00' and r[52:54] == b'\x08\x00'
assert struct.unpack('!H', r[106:108])[0] == 38 and r[108:110] == b'\x00\x00'
assert r[102:104] == r[66:68] and r[104:106] == r[64:66]
cap, kind, hsize, payload, total = struct.unpack('<5I', r[0:20])
assert (kind, hsize, payload, total) == (0, 16, 8000, 8016), (kind, hsize, payload, total)
print('ok')
)";
    QProcess python;
    python.start("python3", {"-c", script, file.fileName()});
    QVERIFY(python.waitForFinished(30000));
    // A failed assertion ends Python with a non-zero exit code and a trace on stderr, which
    // becomes the test's message.
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    QCOMPARE(python.readAllStandardOutput().trimmed(), QByteArray("ok"));
    // The script unpacks the capacity but does not check it, so the first field is compared with
    // the engine's own value here.
    QCOMPARE(gige::readU32(record.data()), engine.capacity());
}

// Runs on a QCoreApplication, so no display is needed, yet there is an event loop for qWait().
QTEST_GUILESS_MAIN(TstGigeEngine)
#include "tst_gige_engine.moc"
