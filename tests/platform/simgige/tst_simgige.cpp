/*
 * Runs the simulated GigE camera against a plain UDP peer on the loopback interface and checks
 * what it returns on its stream, command and discovery ports. Peer sends encoded requests and
 * collects datagrams until a condition on the whole list holds. A stream test sends a start
 * request, after which frames arrive unasked, normally with an 'A' status that carries the frame
 * number. Tests wait for such statuses instead of sleeping for a guessed time. Received data is
 * often compared with the camera's own model, which the tests read directly.
 */
#include "testkit.h"

#include "gige_packet.h"
#include "simgigecamera.h"
#include "winclock.h"
#include "imagemeasure.h"
#include "simscope.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>

using gige::Bytes;

namespace {

// A host stand-in on 127.0.0.1: one socket that talks to any of the camera's ports.
class Peer
{
public:
    Peer()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // The port stays 0, so the system picks a free one, and the camera's answers come back to
        // it.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
        // Asks for 4 MiB, so that frames arriving while a test is busy elsewhere can queue instead
        // of being dropped.
        const int buffer = 4 << 20;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    }
    ~Peer() { ::close(m_fd); }

    void send(std::uint16_t port, const Bytes &datagram)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Padding is done on a copy. Shorter messages reach the camera as 30 bytes with zeros at
        // the end, so its parsing has to accept a tail.
        Bytes padded = datagram;
        if (padded.size() < 30)
            padded.resize(30, 0);
        ::sendto(m_fd, padded.data(), padded.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    // Datagrams until until() holds or about three seconds pass.
    std::vector<Bytes> receive(const std::function<bool(const std::vector<Bytes> &)> &until)
    {
        std::vector<Bytes> got;
        // Each round waits at most a millisecond and takes at most one datagram, so the loop also
        // ends after 3000 datagrams. The condition sees everything collected so far, not just the
        // newest. On a timeout the partial list is returned, and the caller has to notice.
        for (int i = 0; i < 3000 && !until(got); ++i) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 1) <= 0)
                continue;
            // Larger than any UDP payload, so no datagram is cut short.
            std::uint8_t buffer[65536];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0)
                got.emplace_back(buffer, buffer + n);
        }
        return got;
    }
    // Takes the first datagram that arrives as the answer and gives empty bytes if none does. It
    // suits a peer with no stream running, as a queued image packet would be taken for the reply.
    Bytes ask(std::uint16_t port, const gige::Command &c, std::uint32_t sequence)
    {
        send(port, gige::encodeCommand(c, sequence));
        const auto got = receive([](const std::vector<Bytes> &g) { return !g.empty(); });
        return got.empty() ? Bytes{} : got.back();
    }

private:
    int m_fd = -1;
};

// A status is exactly 8 bytes, with its letter at offset 3 and the frame number at offset 4. The
// tests use 'A' for a frame that has been sent and 'D' for one that has left the resend history.
bool isStatus(const Bytes &b, char kind, std::uint32_t frame)
{
    return b.size() == 8 && b[3] == std::uint8_t(kind) && gige::readU32(&b[4]) == frame;
}

// Holds each streamPackets row's knob function beside the test table, under the row's name.
// streamPackets_data() fills it and streamPackets() looks it up by the current tag, so row names
// must be unique: a second row of the same name would replace the first one's function.
std::map<QString, std::function<void(simgige::Knobs &)>> &knobRows()
{
    static std::map<QString, std::function<void(simgige::Knobs &)>> rows;
    return rows;
}

simgige::SimDescription streamDescription(std::uint8_t headerKind)
{
    simgige::SimDescription d;
    d.headerKind = headerKind;
    // 5120 + 32 trailer bytes: 4 packets of 1408; at 20 frames a second the
    // resend history holds 400 ms.
    d.resolutions = {{160, 32, 20, 1, 1}};
    return d;
}

} // namespace

class TstSimGige : public QObject
{
    Q_OBJECT

private slots:
    void specimenFrames();
    void streamPackets_data();
    void streamPackets();
    void dropNoticeLeavesTheHistory();
    void memoryAndTextsThroughCommands();
    void ipConfigurationByBroadcast();
    void defectsFromJson();
};

// A description's defects from JSON become the packed table at offset 0 of flash bank 1.
void TstSimGige::defectsFromJson()
{
    simgige::SimDescription d;
    std::string error;
    QVERIFY(d.loadJson(R"({"defects": [[3, 4], [400, 5]], "resolutions": [[640, 480, 30]]})", &error));
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> want{{3, 4}, {400, 5}};
    QCOMPARE(d.defects, want);
    // The table is in flash as soon as the model is built from the description; no command has to
    // write it.
    const simgige::SimGigeModel model(d);
    const Bytes table = simgige::SimGigeModel::encodeDefectTable(want, 1);
    QVERIFY(table.size() > 9);
    // The table opens with its own total length, followed by the character '2' rather than the
    // number 2.
    QCOMPARE(gige::readU32(table.data()), std::uint32_t(table.size()));
    QCOMPARE(table[4], std::uint8_t('2'));
    QCOMPARE(model.readFlash(1, 0, table.size()), table);
    QCOMPARE(simgige::SimGigeModel(simgige::SimDescription{}).readFlash(1, 0, 4), Bytes(4, 0xFF)); // none: erased
}

namespace {

// The first whole frame of the running stream made after this call, as 8-bit
// samples: every frame the camera has sent, and the one it may be sending,
// can show what was set before; their datagrams still queued are read past.
TvTest::GreyImage specimenFrame(Peer &host, const simgige::SimGigeCamera &sim)
{
    const int w = 640, h = 480;
    // Rounds up: 307200 bytes at 8000 a packet give 38.4, so 39 packets. The 8000 must match the
    // payload size in the caller's start request.
    const std::size_t packets = (std::size_t(w) * h + 7999) / 8000;
    // With 7 frames sent, frame 8 may be under way with the old settings, so frame 9 is the first
    // to trust.
    const std::uint32_t first = sim.framesSent() + 2;
    std::map<std::uint32_t, std::size_t> received; // packets by frame number
    std::uint32_t frame = 0;
    // Kept outside the lambda because receive() passes the whole list every time; each call goes
    // on from here, so no packet is counted twice.
    std::size_t read = 0;
    const auto got = host.receive([&](const std::vector<Bytes> &g) {
        for (; read < g.size(); ++read) {
            const Bytes &b = g[read];
            gige::ImageHeader head;
            if (b.size() == 8 && b[3] == std::uint8_t('A')) {
                const std::uint32_t number = gige::readU32(&b[4]);
                // A frame that lost a packet never reaches the count, so it is passed over and a
                // later one is used.
                if (number >= first && received[number] == packets) {
                    frame = number;
                    return true;
                }
            } else if (gige::parseImageHeader(b.data(), b.size(), 16, head) && head.frame >= first) {
                ++received[head.frame];
            }
        }
        return false;
    });
    // Stays all zero if no whole frame came in time; such a picture fails the brightness check in
    // specimenFrames().
    std::vector<std::uint8_t> image(size_t(w) * h, 0);
    if (!frame)
        return TvTest::GreyImage::fromSamples(image.data(), w, h, size_t(w), 1, 1);
    for (const Bytes &b : got) {
        gige::ImageHeader head;
        if (!gige::parseImageHeader(b.data(), b.size(), 16, head) || head.frame != frame)
            continue;
        const size_t at = size_t(head.packet) * 8000;
        // Copies from behind the 16-byte header. The last packet starts at 304000, where only 3200
        // image bytes remain, so the bound keeps what follows them out of the picture.
        for (size_t i = 16; i < b.size() && at + i - 16 < image.size(); ++i)
            image[at + i - 16] = b[i];
    }
    return TvTest::GreyImage::fromSamples(image.data(), w, h, size_t(w), 1, 1);
}

// The mean of four such frames: at the sweep's far steps the specimen's
// detail is blurred to about the sensor noise, whose share of one small
// frame's sharpness varies from frame to frame.
TvTest::GreyImage meanSpecimenFrame(Peer &host, const simgige::SimGigeCamera &sim)
{
    constexpr int kFrames = 4;
    TvTest::GreyImage mean = specimenFrame(host, sim);
    // Every call waits for a frame later than those already sent, so four different frames are
    // added up.
    for (int i = 1; i < kFrames; ++i) {
        const TvTest::GreyImage next = specimenFrame(host, sim);
        for (std::size_t j = 0; j < mean.v.size() && j < next.v.size(); ++j)
            mean.v[j] += next.v[j];
    }
    for (float &value : mean.v)
        value /= kFrames;
    return mean;
}

} // namespace

// With the microscope's scene the stream's pictures follow the exposure
// parameter, the stage and the focus.
void TstSimGige::specimenFrames()
{
    SimScope::setSpecimenScene(true);
    SimScope::reset();
    // Turns the scene off on every way out, including the early return of a failed check. It is
    // declared before the camera, so it is destroyed after it and the scene stays on while the
    // camera exists.
    struct Restore
    {
        ~Restore() { SimScope::setSpecimenScene(false); }
    } restore;
    simgige::SimDescription d;
    d.resolutions = {{640, 480, 50, 1, 1}};
    simgige::SimGigeCamera sim(d, "127.0.0.1", 0, 7);
    QVERIFY(sim.isValid());
    Peer host;
    gige::StreamRequest start;
    start.sessionId = 3;
    start.payloadSize = 8000;
    host.send(sim.streamPort(), gige::encodeStreamRequest(start));
    // Doubling the exposure must double the mean level, within 0.2. The floor of 10 rules out a
    // black picture, for which the ratio would mean nothing.
    sim.setParameter(11, 6000);
    const double one = TvTest::meanLevel(specimenFrame(host, sim));
    sim.setParameter(11, 12000);
    const double two = TvTest::meanLevel(specimenFrame(host, sim));
    QVERIFY2(one > 10 && std::fabs(two / one - 2) < 0.2, qPrintable(QString("%1 -> %2").arg(one).arg(two)));

    SimScope::setMagnification(10);
    // The pixel width divided by the magnification is the distance on the specimen that one pixel
    // covers.
    const double p = double(d.pixelWidth) / 10;
    const TvTest::GreyImage a = specimenFrame(host, sim);
    SimScope::setStageXY(10, 0);
    const TvTest::GreyImage b = specimenFrame(host, sim);
    // The expected shift in whole pixels. The second crop is moved by it, so phaseShift() only has
    // to find the small remainder, and the two together must come within half a pixel of -10 / p.
    // If p were 0.5, ox would be -20 and the second crop would start at x 140.
    const int ox = int(std::lround(-10 / p));
    const TvTest::Shift s = TvTest::phaseShift(a.crop(160, 120, 320, 240), b.crop(160 + ox, 120, 320, 240));
    QVERIFY2(std::fabs(ox + s.dx + 10 / p) < 0.5 && std::fabs(s.dy) < 0.5,
             qPrintable(QString("%1, %2 for %3").arg(ox + s.dx).arg(s.dy).arg(-10 / p)));

    SimScope::setMagnification(10);
    // Scaled to the depth of field, so the sweep follows the optics instead of a fixed distance.
    const double step = SimScope::depthOfField(10) / 12;
    const std::string problem = TvTest::focusSweepProblem(
        [&](double z) {
            SimScope::setStageZ(z);
            return meanSpecimenFrame(host, sim);
        },
        0, step);
    // The stop goes out before the result is checked, so the stream is ended even if the sweep
    // found a problem.
    gige::StreamRequest stop = start;
    stop.start = false;
    host.send(sim.streamPort(), gige::encodeStreamRequest(stop));
    QVERIFY2(problem.empty(), problem.c_str());
}

void TstSimGige::streamPackets_data()
{
    QTest::addColumn<int>("headerKind");
    QTest::addColumn<QString>("order"); // packet numbers of frame 1 as sent, 'A' for the status
    QTest::addColumn<int>("oversized");  // packet sent 64 bytes long, or -1
    QTest::addColumn<QString>("resent"); // packets a resend request for 0..3 brings back

    // Registers the knobs and the table row under one name, which keeps the two in step.
    const auto row = [](const char *name, int kind, const char *order, int oversized, const char *resent,
                        std::function<void(simgige::Knobs &)> knobs) {
        knobRows()[name] = std::move(knobs);
        QTest::newRow(name) << kind << QString(order) << oversized << QString(resent);
    };
    row("plain, kind 0", 0, "0123A", -1, "0123", [](simgige::Knobs &) {});
    row("plain, kind 1", 1, "0123A", -1, "0123", [](simgige::Knobs &) {});
    // Packets count from 0, so the third one sent is number 2 and "013" remains. With a burst of 1
    // in the next row, packet 3 is lost as well. The resend still brings all four, so a resend is
    // not subject to the loss.
    row("every 3rd lost", 0, "013A", -1, "0123", [](simgige::Knobs &k) { k.streamDropEvery = 3; });
    row("lost, burst 1", 0, "01A", -1, "0123", [](simgige::Knobs &k) {
        k.streamDropEvery = 3;
        k.streamBurst = 1;
    });
    // The middle of four packets is number 2, so a burst of two takes 2 and 3.
    row("burst from the middle packet", 0, "01A", -1, "0123", [](simgige::Knobs &k) {
        k.burstEveryFrames = 1;
        k.burstPackets = 2;
    });
    row("lost, no resend", 0, "013A", -1, "", [](simgige::Knobs &k) {
        k.streamDropEvery = 3;
        k.noResend = true;
    });
    // The second and fourth packets, numbers 1 and 3, each go out twice.
    row("every 2nd twice", 0, "011233A", -1, "0123", [](simgige::Knobs &k) { k.duplicateEvery = 2; });
    // Packet 1 changes places with packet 2. Packet 3 is due as well but has no follower in the
    // frame, so it stays where it is.
    row("every 2nd reordered", 0, "0213A", -1, "0123", [](simgige::Knobs &k) { k.reorderEvery = 2; });
    // Packets 1 and 3 are held back until after the frame's status.
    row("every 2nd late", 0, "02A13", -1, "0123", [](simgige::Knobs &k) { k.lateEvery = 2; });
    row("every 4th oversize", 0, "0123A", 3, "0123", [](simgige::Knobs &k) { k.oversizeEvery = 4; });
    // Not even statuses are sent, so the receive in streamPackets() runs to its time limit.
    row("silent stream", 0, "", -1, "", [](simgige::Knobs &k) { k.silentStream = true; });
}

void TstSimGige::streamPackets()
{
    QFETCH(int, headerKind);
    QFETCH(QString, order);
    QFETCH(int, oversized);
    QFETCH(QString, resent);

    simgige::SimGigeCamera sim(streamDescription(std::uint8_t(headerKind)), "127.0.0.1", 0, 7);
    QVERIFY(sim.isValid());
    simgige::Knobs k;
    // The knobs are set before the stream starts, so they already act on frame 1, the one
    // examined.
    knobRows().at(QString::fromUtf8(QTest::currentDataTag()))(k);
    sim.setKnobs(k);
    Peer host;
    gige::StreamRequest start;
    start.sessionId = 4;
    start.payloadSize = 1408;
    host.send(sim.streamPort(), gige::encodeStreamRequest(start));

    const std::size_t headerSize = headerKind ? 18 : 16;
    // Waits for the status of frame 2, not frame 1, so that packets of frame 1 sent after its own
    // status are collected too.
    const auto got = host.receive([](const std::vector<Bytes> &g) {
        return std::any_of(g.begin(), g.end(), [](const Bytes &b) { return isStatus(b, 'A', 2); });
    });
    QString seen;
    for (const Bytes &b : got) {
        gige::ImageHeader h;
        if (isStatus(b, 'A', 1)) {
            seen += 'A';
        } else if (gige::parseImageHeader(b.data(), b.size(), headerSize, h) && h.frame == 1) {
            seen += QString::number(h.packet);
            QCOMPARE(h.packetCount, 4u);
            // Offset 2 in the 16-byte header and 4 in the 18-byte one: the longer header has its
            // two extra bytes before the session id.
            QCOMPARE(b[headerSize - 14], std::uint8_t(4)); // session id
            // The first three packets carry 1408 bytes and the last 5152 - 4224 = 928. An
            // oversized last packet with a 16-byte header is therefore 16 + 928 + 64 = 1008 bytes.
            const std::size_t payload = std::min<std::size_t>(1408, 5152 - 1408 * h.packet);
            QCOMPARE(b.size(), headerSize + payload + (int(h.packet) == oversized ? 64 : 0));
            // The model can produce any part of a frame again from its number, so the content is
            // checked without keeping a copy. Only the payload is summed, which leaves the 64
            // extra bytes out.
            const Bytes expected = sim.model().frameSlice(1, 1408 * h.packet, payload);
            QCOMPARE(simgige::SimGigeModel::checksum(b.data() + headerSize, payload),
                     simgige::SimGigeModel::checksum(expected.data(), payload));
        }
    }
    if (order.isEmpty()) {
        QVERIFY(got.empty());
        return;
    }
    QCOMPARE(seen, order);

    // Every packet of frame 1 asked again: what the history gives back.
    host.send(sim.streamPort(), gige::encodeResendRequest(4, 1, 0, 3));
    // The status of frame 4 gives the resent packets time to arrive, while frame 1 is still within
    // the history at 20 frames a second.
    const auto again = host.receive([&](const std::vector<Bytes> &g) {
        return std::any_of(g.begin(), g.end(), [](const Bytes &b) { return isStatus(b, 'A', 4); });
    });
    QString back;
    for (const Bytes &b : again) {
        gige::ImageHeader h;
        if (gige::parseImageHeader(b.data(), b.size(), headerSize, h) && h.frame == 1)
            back += QString::number(h.packet);
    }
    QCOMPARE(back, resent);
}

void TstSimGige::dropNoticeLeavesTheHistory()
{
    simgige::SimGigeCamera sim(streamDescription(0), "127.0.0.1", 0);
    Peer host;
    gige::StreamRequest start;
    start.sessionId = 2;
    // 5152 bytes in payloads of 4000 make two packets, of 4000 and 1152 bytes.
    start.payloadSize = 4000;
    host.send(sim.streamPort(), gige::encodeStreamRequest(start));
    // Frame 1 has to leave once the history is full and one more frame has been sent.
    const std::size_t frames = simgige::SimGigeCamera::kResendHistory + 1;
    const auto got = host.receive([&](const std::vector<Bytes> &g) {
        return std::any_of(g.begin(), g.end(), [](const Bytes &b) { return isStatus(b, 'D', 1); });
    });
    // Collecting stopped at the drop notice, so finding this status in the list proves that the
    // later frame was complete before frame 1 was given up.
    QVERIFY(std::any_of(got.begin(), got.end(), [&](const Bytes &b) { return isStatus(b, 'A', std::uint32_t(frames)); }));
    int packetsOfFrame1 = 0;
    for (const Bytes &b : got) {
        gige::ImageHeader h;
        if (gige::parseImageHeader(b.data(), b.size(), 16, h) && h.frame == 1) {
            ++packetsOfFrame1;
            QCOMPARE(h.packetCount, 2u); // 4000-byte payloads
        }
    }
    QCOMPARE(packetsOfFrame1, 2);
    // Frame 1 has left the history: a resend brings nothing; stop ends the stream.
    host.send(sim.streamPort(), gige::encodeResendRequest(2, 1, 0, 1));
    gige::StreamRequest stop = start;
    stop.start = false;
    host.send(sim.streamPort(), gige::encodeStreamRequest(stop));
    // The camera handles the stop request in its own time, so the state is polled for up to a
    // second.
    QVERIFY(QTest::qWaitFor([&] { return !sim.isStreaming(); }, 1000));
}

void TstSimGige::memoryAndTextsThroughCommands()
{
    simgige::SimGigeCamera sim({}, "127.0.0.1", 0);
    Peer host;
    std::uint32_t seq = 0;
    // Sends one command and checks that the reply has its 12 header bytes and repeats the sequence
    // number; seq has already moved on by then, hence seq - 1. A failed check returns from this
    // lambda only, and the test goes on but is marked as failed.
    const auto put = [&](std::uint32_t code, std::array<std::uint32_t, 4> p, const Bytes &data) {
        gige::Command c;
        c.code = code;
        c.params = p;
        c.hasData = !data.empty();
        c.data = data;
        const Bytes r = host.ask(sim.commandPort(), c, seq++);
        QCOMPARE(r.size() >= 12, true);
        QCOMPARE(gige::readU32(&r[4]), seq - 1);
    };
    // Kind 'G' makes the command a query. The reply's 12 header bytes are cut off before the rest
    // is unpacked.
    const auto get = [&](std::uint32_t code, std::uint32_t p0) {
        gige::Command c;
        c.code = code;
        c.kind = 'G';
        c.params[0] = p0;
        const Bytes r = host.ask(sim.commandPort(), c, seq++);
        return gige::unpackQueryResult(code, p0, Bytes(r.begin() + 12, r.end()));
    };
    Bytes block(1024);
    // Wraps at 256 and repeats every 256 bytes, so data read from a wrong offset shows unless it
    // is off by a multiple of 256.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = std::uint8_t(i * 3);
    // Whole-device flash: the second region starts after the first (65536 bytes).
    put(5, {65536 + 2048}, block);
    // Checked in the model as well as over the wire, so a write and a read that share the same
    // wrong address mapping would not pass.
    QCOMPARE(sim.model().readFlash(1, 2048, 1024), block);
    QCOMPARE(get(4, 65536 + 2048), block);
    // Banked flash: bank 2 at 1024.
    put(0x24005, {1024, 0}, block);
    QCOMPARE(get(0x24004, 1024), block);
    // EEPROM, 1280 bytes a block.
    Bytes eeprom(1280, 0x5A);
    put(0x4008, {256, 0}, eeprom);
    QCOMPARE(get(0x4009, 256), eeprom);
    // Name: later discovery replies carry it; read back as text.
    const std::string name = "bench camera";
    put(2, {}, Bytes(name.begin(), name.end()));
    QCOMPARE(get(2, 0), Bytes(name.begin(), name.end()));
    // The name sent as raw bytes must also have reached the description.
    QCOMPARE(sim.model().description().name, name);
    // A plain put stores a value that a query returns.
    put(11, {4321}, {});
    QCOMPARE(gige::readU32(get(11, 0).data()), 4321u);
}

void TstSimGige::ipConfigurationByBroadcast()
{
    simgige::SimGigeCamera sim({}, "127.0.0.1", 0);
    Peer host;
    gige::BroadcastCommand b;
    b.code = 1;
    b.cameraMac = sim.model().description().mac;
    b.adapterMac = {2, 0, 0, 0, 0, 9};
    // Sixteen different bytes, 10 to 25, so a swapped or shifted field would show in the
    // comparison with ipConfig().
    for (std::size_t i = 0; i < 16; ++i)
        b.params[i] = std::uint8_t(10 + i);
    host.send(sim.discoveryPort(), gige::encodeBroadcast(b, 77));
    const auto got = host.receive([](const std::vector<Bytes> &g) { return !g.empty(); });
    // receive() stops at the first datagram, so this proves an answer came, not that it was the
    // only one. A second would still be queued and would fail the last check.
    QCOMPARE(int(got.size()), 1);
    gige::BroadcastReply reply;
    QVERIFY(gige::parseBroadcastReply(got[0].data(), got[0].size(), reply));
    QCOMPARE(reply.sequence, 77u);
    QCOMPARE(reply.adapterMac, b.adapterMac);
    QCOMPARE(sim.model().ipConfig(), b.params);

    // Another camera's MAC: no answer.
    b.cameraMac[0] ^= 1;
    // One bit of the address has been flipped and the rest is unchanged, so only the MAC can be
    // the reason for silence. The check below waits the full three seconds or so.
    host.send(sim.discoveryPort(), gige::encodeBroadcast(b, 78));
    QVERIFY(host.receive([](const std::vector<Bytes> &g) { return !g.empty(); }).empty());
}

QTEST_GUILESS_MAIN(TstSimGige)
#include "tst_simgige.moc"
