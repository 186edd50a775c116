/*
 * Runs a GCam against a simulated camera on loopback and checks both the datagrams the camera
 * received and what the caller got back. Each test builds its own Fixture, and most open a session
 * through serve(), which plays the manager in real time. After that the tests mostly call turn()
 * with made-up ticks, so retries, heartbeats and timeouts fall on exact values. A call that blocks
 * for a reply runs on a second thread, and the test must see its wake before the first turn, or
 * the command would not be queued yet. clearReceived() separates the traffic under test from the
 * opening exchange.
 */
#include "testkit.h"

#include "gcam_transport.h"
#include "gige_checks.h"
#include "gcamfixture.h"
#include "gigelogcapture.h"
#include "simgigecamera.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <functional>
#include <future>

using gige::Bytes;

class TstGcamTransport : public QObject
{
    Q_OBJECT

private slots:
    void openIsPaddedAndSecondOpenIsBusy();
    void busyCameraRefusesOpen();
    void idempotentPutsCollapse();
    void silentGetIsRetriedThenGivenUp();
    void mismatchedRepliesAreIgnored_data();
    void mismatchedRepliesAreIgnored();
    void getReturnsValue();
    void longWritesAndChunks();
    void notifiedValueComesFromCache();
    void eventsReachTheSessionOnly();
    void heartbeatEvery500ms();
    void statHostAddress();
    void silentCameraWithoutSessionGoes();
    void addressHelpers();
};

void TstGcamTransport::openIsPaddedAndSecondOpenIsBusy()
{
    Fixture f;
    QVERIFY(f.sim.isValid());
    QCOMPARE(f.openSession(), S_OK);
    const auto opens = f.got('O');
    QCOMPARE(int(opens.size()), 1);
    // The open command is filled up with zeros to 30 bytes. Byte 2 carries the session id, which
    // is 1 because the host counts up from 0 before returning.
    QCOMPARE(opens[0].size(), std::size_t(30));
    QCOMPARE(opens[0][2], std::uint8_t(1));
    QVERIFY(std::all_of(opens[0].begin() + 4, opens[0].end(), [](std::uint8_t b) { return b == 0; }));
    QCOMPARE(f.sim.sessionId(), std::uint8_t(1));

    f.sim.clearReceived();
    // The refusal comes back on this thread with nobody serving the manager's part. The turn that
    // follows gives a wrongly queued command the chance to go out, so the empty list means
    // something.
    QCOMPARE(f.cam->open(nullptr, nullptr), gige::kHrBusy);
    f.turn(f.host.now + 10);
    QVERIFY(f.got('O').empty());
    QVERIFY(f.sim.received().empty());
}

void TstGcamTransport::busyCameraRefusesOpen()
{
    Fixture f;
    simgige::Knobs k;
    k.busy = true;
    f.sim.setKnobs(k);
    QCOMPARE(f.openSession(), gige::kHrBusy);
    // Session id 0 stands for no session: the id offered with the refused open is not kept.
    QCOMPARE(f.cam->sessionId(), std::uint8_t(0));
}

void TstGcamTransport::idempotentPutsCollapse()
{
    Fixture f;
    QCOMPARE(f.openSession(), S_OK);
    f.sim.clearReceived();
    // With false as the last argument put() returns without waiting for a reply. All three are
    // queued before any turn, so they can still merge, and only the value 3 goes out.
    for (std::uint32_t v : {1u, 2u, 3u})
        QCOMPARE(f.cam->put(11, v, 90, false), S_OK);
    for (std::uint32_t t = 0; t < 5; ++t)
        f.turn(2000 + t * 10);
    auto puts = f.got('P', 11);
    QCOMPARE(int(puts.size()), 1);
    QCOMPARE(gige::readU32(&puts[0][12]), 3u);
    QCOMPARE(f.sim.parameter(11), 3u);

    // A waiting put is never replaced, and does not replace earlier waiting ones.
    f.sim.clearReceived();
    // The wake count is read before the thread starts; read later, it could already include the
    // wake being waited for.
    const int before = f.host.wakes.load();
    auto first = std::async(std::launch::async, [&] { return f.cam->put(11, 7, 500, true); });
    // Waiting for each wake in turn fixes the queue order as 7, 8, 9, so the third datagram must
    // carry 9.
    QVERIFY(f.awaitWake(before));
    auto second = std::async(std::launch::async, [&] { return f.cam->put(11, 8, 500, true); });
    QVERIFY(f.awaitWake(before + 1));
    QCOMPARE(f.cam->put(11, 9, 90, false), S_OK);
    for (std::uint32_t t = 0; t < 10; ++t)
        f.turn(3000 + t * 10);
    QCOMPARE(first.get(), S_OK);
    QCOMPARE(second.get(), S_OK);
    puts = f.got('P', 11);
    QCOMPARE(int(puts.size()), 3);
    QCOMPARE(gige::readU32(&puts[2][12]), 9u);
}

// Follows one unanswered get through its retries to the timeout, using ticks alone. The caller
// sits in getValue() on its own thread until the turn at 90 gives the command up.
void TstGcamTransport::silentGetIsRetriedThenGivenUp()
{
    GigeLogCapture log;
    Fixture f;
    QCOMPARE(f.openSession(), S_OK);
    simgige::Knobs k;
    k.silentCommands = true;
    f.sim.setKnobs(k);
    f.sim.clearReceived();
    const int before = f.host.wakes.load();
    auto got = std::async(std::launch::async, [&] {
        std::uint32_t v = 0;
        return f.cam->getValue(12, v);
    });
    QVERIFY(f.awaitWake(before));
    // Virtual ticks: sent at 0, again at 30 and 60, given up at 90.
    const std::uint32_t t0 = 10000;
    // Each pair is a tick offset and the number of sends expected by then. 29, 59 and 89 lie one
    // tick before a deadline and show that nothing goes out early; at 90 the count stays 3 because
    // the command is dropped.
    const std::pair<std::uint32_t, int> steps[] = {{0, 1}, {29, 1}, {30, 2}, {59, 2}, {60, 3}, {89, 3}, {90, 3}};
    for (auto [at, sent] : steps) {
        f.turn(t0 + at, 2);
        // The camera takes datagrams on its own thread, so the count is first awaited; the second
        // look, 10 ms later, catches one send too many.
        QVERIFY(waitFor([&] { return int(f.got('G', 12, 0).size()) == sent; }));
        QCOMPARE(int(f.got('G', 12, 10).size()), sent);
    }
    QVERIFY(GigeLogCapture::contains("timeout: give up, para = 0000000c, delta = 90"));
    const auto gets = f.got('G', 12, 0);
    // A retry repeats the first send's sequence number, held in the four bytes at offset 4.
    QCOMPARE(gige::readU32(&gets[0][4]), gige::readU32(&gets[2][4]));
    QCOMPARE(got.get(), gige::kHrTimeout);
}

void TstGcamTransport::mismatchedRepliesAreIgnored_data()
{
    QTest::addColumn<int>("knob");
    QTest::newRow("wrong sequence") << 0;
    QTest::newRow("short reply") << 1;
}

void TstGcamTransport::mismatchedRepliesAreIgnored()
{
    QFETCH(int, knob);
    Fixture f;
    QCOMPARE(f.openSession(), S_OK);
    simgige::Knobs k;
    (knob == 0 ? k.wrongSequence : k.shortReplies) = true;
    f.sim.setKnobs(k);
    f.sim.setParameter(12, 450);
    const int before = f.host.wakes.load();
    auto got = std::async(std::launch::async, [&] {
        std::uint32_t v = 0;
        return f.cam->getValue(12, v);
    });
    QVERIFY(f.awaitWake(before));
    // The ticks run to 100, past the 90 at which a get is given up. Had a bad reply been accepted,
    // the result would be S_OK and not the timeout.
    for (std::uint32_t t = 0; t <= 100; t += 10)
        f.turn(20000 + t, 5);
    QCOMPARE(got.get(), gige::kHrTimeout);
}

void TstGcamTransport::getReturnsValue()
{
    Fixture f;
    QCOMPARE(f.openSession(), S_OK);
    f.sim.setParameter(12, 450);
    std::uint32_t value = 0;
    // value is written on the other thread, but serve() returns only after that call has finished,
    // so it can be read here.
    QCOMPARE(f.serve([&] { return f.cam->getValue(12, value); }), S_OK);
    QCOMPARE(value, 450u);
}

void TstGcamTransport::longWritesAndChunks()
{
    Fixture f;
    QCOMPARE(f.openSession(), S_OK);
    f.sim.clearReceived();
    Bytes data(2500);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i);
    QCOMPARE(f.cam->putData(0x4011, data.data(), data.size(), 300, false), S_OK);
    for (std::uint32_t t = 0; t < 10; ++t)
        f.turn(40000 + t * 10);
    const auto chunks = f.got('P', 0x4011);
    QCOMPARE(int(chunks.size()), 3);
    // 2500 bytes are cut into pieces of 1024, which leaves 2500 - 2048 = 452 for the last one.
    // Every datagram is still 1300 bytes: a 20-byte head with the chunk index at 12 and the chunk
    // count at 16, then data, then zeros.
    const std::size_t lengths[] = {1024, 1024, 452};
    for (std::size_t i = 0; i < 3; ++i) {
        QCOMPARE(chunks[i].size(), std::size_t(1300));
        QCOMPARE(gige::readU32(&chunks[i][12]), std::uint32_t(i));
        QCOMPARE(gige::readU32(&chunks[i][16]), 3u);
        QVERIFY(std::equal(chunks[i].begin() + 20, chunks[i].begin() + 20 + long(lengths[i]),
                           data.begin() + long(1024 * i)));
        QVERIFY(std::all_of(chunks[i].begin() + 20 + long(lengths[i]), chunks[i].end(), [](std::uint8_t b) { return b == 0; }));
    }

    // Over the form, or over 255 chunks: refused before anything is queued.
    f.sim.clearReceived();
    const int before = f.host.wakes.load();
    QCOMPARE(f.cam->putData(0x4008, data.data(), 1281, 300, false), E_INVALIDARG);
    QCOMPARE(f.cam->putData(0x4008, data.data(), 2500, 300, false), E_INVALIDARG);
    QCOMPARE(f.cam->putData(58, data.data(), 256, 300, false), E_INVALIDARG);
    // 256 * 1024 bytes would need 256 chunks, one more than allowed.
    Bytes huge(256 * 1024);
    QCOMPARE(f.cam->putData(0x4011, huge.data(), huge.size(), 300, false), E_INVALIDARG);
    QCOMPARE(f.host.wakes.load(), before);
    // 1280 bytes fit this code's form exactly; 1281 was refused above.
    QCOMPARE(f.cam->putData(0x4008, data.data(), 1280, 300, false), S_OK);
    f.turn(41000);
    QCOMPARE(int(f.got('P', 0x4008).size()), 1);
}

void TstGcamTransport::notifiedValueComesFromCache()
{
    Fixture f;
    QCOMPARE(f.openSession(), S_OK);
    f.sim.clearReceived();
    QVERIFY(f.sim.sendNotify(4131, 250));
    QVERIFY(f.sim.sendNotify(77, 5)); // not a notified code: not kept
    f.turn(50000);
    std::uint32_t value = 0;
    // No manager is serving during this call, so S_OK can only come from the value kept by the
    // turn before. Both notifications are acknowledged, including the one that is not kept.
    QCOMPARE(f.cam->getValue(4131, value), S_OK);
    QCOMPARE(value, 250u);
    const auto acks = f.got('A');
    QCOMPARE(int(acks.size()), 2);
    QCOMPARE(acks[0].size(), std::size_t(30));
    QCOMPARE(gige::readU32(&acks[0][8]), 4131u);
    QVERIFY(f.got('G').empty());
}

void TstGcamTransport::eventsReachTheSessionOnly()
{
    Fixture f;
    QCOMPARE(f.openSession(), S_OK);
    f.sim.clearReceived();
    QVERIFY(f.sim.sendEvent(0x81, -3));
    f.turn(60000);
    QCOMPARE(int(f.events.size()), 1);
    QCOMPARE(f.events[0].first, 0x81u);
    QCOMPARE(f.events[0].second, -3);
    const auto acks = f.got('A');
    QCOMPARE(int(acks.size()), 1);
    // The acknowledgement returns the event's value at offset 12, with -3 sent as 0xFFFFFFFD.
    QCOMPARE(gige::readU32(&acks[0][12]), std::uint32_t(-3));

    f.cam->closeSession();
    // Several turns run so that a repeated close would show up in the count.
    for (std::uint32_t t = 0; t < 5; ++t)
        f.turn(61000 + t * 10);
    QCOMPARE(int(f.got('C').size()), 1);
    QVERIFY(!f.sim.sendEvent(0x81, 0)); // the camera's session ended too
    QCOMPARE(int(f.events.size()), 1);
}

void TstGcamTransport::heartbeatEvery500ms()
{
    Fixture f;
    QCOMPARE(f.openSession(), S_OK);
    const std::uint32_t opened = f.host.now;
    f.sim.clearReceived();
    // A beat is due only when more than 500 ticks have passed: none at 500, one at 501, none at
    // 900 (399 later), and the second at 1002 (501 later).
    f.turn(opened + 500, 2);
    QVERIFY(f.got('P', 62).empty());
    f.turn(opened + 501, 2);
    f.turn(opened + 900, 2);
    f.turn(opened + 1002, 2);
    const auto beats = f.got('P', 62);
    QCOMPARE(int(beats.size()), 2);
    // The sequence bytes 4 to 7 stay zero in a heartbeat, and 0x3E is code 62.
    Bytes expected(30, 0);
    expected[0] = 'X';
    expected[1] = 'W';
    expected[2] = 1;
    expected[3] = 'P';
    expected[8] = 0x3E;
    QCOMPARE(beats[0], expected);
}

void TstGcamTransport::statHostAddress()
{
    Fixture f;
    char small[4];
    QCOMPARE(f.cam->stat('H', small, sizeof small), int(gige::kHrMoreData));
    char text[16];
    // The result counts the terminating zero: nine characters plus one.
    QCOMPARE(f.cam->stat('H', text, sizeof text), 10);
    QCOMPARE(QString(text), QString("127.0.0.1"));
    QCOMPARE(f.cam->stat('S', text, sizeof text), int(E_UNEXPECTED));
    QCOMPARE(f.cam->stat('Q', text, sizeof text), int(E_UNEXPECTED));
}

void TstGcamTransport::silentCameraWithoutSessionGoes()
{
    Fixture f;
    const std::uint32_t heard = f.host.now;
    // Without a session, check() answers true once the camera has been silent for more than 3000
    // ticks.
    QVERIFY(!f.cam->check(heard + 3000));
    QVERIFY(f.cam->check(heard + 3001));
    // Ages are unsigned differences: a tick that wrapped still counts.
    f.cam->heard(0xFFFFFF00u);
    // 0xFFFFFF00 + 2000 wraps to 1744, yet the unsigned difference is still 2000.
    QVERIFY(!f.cam->check(0xFFFFFF00u + 2000));
    QVERIFY(f.cam->check(0xFFFFFF00u + 3001));
}

void TstGcamTransport::addressHelpers()
{
    sockaddr_in a{};
    QVERIFY(gige::GigeSockaddrFromText("192.0.2.7", 59020, a));
    QCOMPARE(gige::GigeAddressText(a), std::string("192.0.2.7:59020"));
    QCOMPARE(gige::GigeIpText(a), std::string("192.0.2.7"));
    QVERIFY(!gige::GigeSockaddrFromText("192.0.2.300", 1, a));
    QVERIFY(!gige::GigeSockaddrFromText("fe80::1", 1, a));

    // Left uninitialised on purpose of the check on byte 4: an IPv4 address fills the first four
    // bytes and the helper must clear what follows.
    std::array<std::uint8_t, 16> buffer;
    QVERIFY(gige::GigeTextToAddress("192.0.2.7", buffer));
    QCOMPARE(buffer[0], std::uint8_t(192));
    QCOMPARE(buffer[3], std::uint8_t(7));
    QCOMPARE(buffer[4], std::uint8_t(0));
    QVERIFY(gige::GigeTextToAddress("2001:db8::5", buffer));
    QCOMPARE(buffer[0], std::uint8_t(0x20));
    QCOMPARE(buffer[15], std::uint8_t(5));
    QVERIFY(!gige::GigeTextToAddress("camera", buffer));
}

QTEST_GUILESS_MAIN(TstGcamTransport)
#include "tst_gcam_transport.moc"
