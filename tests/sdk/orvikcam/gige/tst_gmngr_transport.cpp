/*
 * Drives gige::GMngr against a simulated camera and checks both what the manager reports and which
 * datagrams the camera received. Most tests build a simulator, wrap it in a Manager, which passes
 * the simulator's port through the environment and starts the manager, and then wait for a camera
 * count or a change count before asserting. Knobs switch the simulator's replies off to provoke
 * resends and removal. Some tests also look for log lines, as these show which rule or path was
 * taken. The last test uses the process-wide functions instead of its own manager.
 */
#include "testkit.h"

#include "frontbufferpool.h"
#include "gige_checks.h"
#include "gigelogcapture.h"
#include "gmngr_transport.h"
#include "simgigecamera.h"
#include "winclock.h"
#include "winversion.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <QProcess>

#include <cstdlib>
#include <functional>

using gige::Bytes;

// Runs inside the test kit's private network namespace, on the loopback test
// adapter only: discovery goes to 127.0.0.1 at the simulated camera's port.

namespace {

// Keeps the low byte of each UTF-16 unit and stops at the zero terminator, so the result is
// faithful for ASCII text only.
std::string narrow(const char16_t *text)
{
    std::string out;
    for (; *text; ++text)
        out.push_back(char(*text));
    return out;
}

// Owns a running manager for one test. The environment is set before the manager is built and
// started, so its adapter source finds this simulator's port and the MTU wanted. Each new Manager
// overwrites the values of the one before.
struct Manager {
    explicit Manager(const simgige::SimGigeCamera &sim, int mtu = 1500,
                     gige::GMngr::AdapterSource source = Win::listIpAdapters)
    {
        ::setenv("TV_GIGE_ADAPTERS", Win::kLoopbackTestAdapter, 1);
        ::setenv("TV_GIGE_LOOPBACK_PORT", std::to_string(sim.discoveryPort()).c_str(), 1);
        ::setenv("TV_GIGE_LOOPBACK_MTU", std::to_string(mtu).c_str(), 1);
        manager = std::make_unique<gige::GMngr>([this] { ++changes; }, std::move(source));
        manager->start();
    }
    // Shuts the manager down while changes, which its callback adds to, still exists.
    ~Manager() { manager->shutdown(); }

    // Waits for exactly n cameras, so n = 0 waits for a removal.
    bool awaitCameras(std::size_t n, std::int64_t ms = 3000)
    {
        return waitUntil([&] { return manager->cameraCount() == n; }, ms);
    }

    // Declared before manager so that it is built first and destroyed last: the callback refers to
    // it.
    std::atomic<int> changes{0};
    std::unique_ptr<gige::GMngr> manager;
};

// Returns copies of the datagrams on one channel whose byte 3 equals kind. The size test comes
// first because shorter datagrams have no byte 3. Here 'D' with 'B' picks discoveries, and 'D'
// with 'P' broadcast commands.
std::vector<simgige::Received> receivedOf(const simgige::SimGigeCamera &sim, char channel, std::uint8_t kind)
{
    std::vector<simgige::Received> out;
    for (const auto &r : sim.received())
        if (r.channel == channel && r.bytes.size() >= 4 && r.bytes[3] == kind)
            out.push_back(r);
    return out;
}

} // namespace

class TstGmngrTransport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void discoveryAddsTheCameraOnce();
    void renameCallsListChangedOnce();
    void silentCameraIsRemoved();
    void payloadFromMtu_data();
    void payloadFromMtu();
    void broadcastCommands();
    void sessionIdsWrap();
    void addressChangeClosesTheOldSocket();
    void mutatedRepliesAddNothing();
    void processWideEnable();
};

void TstGmngrTransport::initTestCase()
{
    // A skip here skips every test in the class, so none of them broadcasts outside the namespace.
    if (qgetenv("TV_NETNS_RUN") != "1")
        QSKIP("discovery runs only inside the test kit's network namespace (netns-run)");
    // Set before any manager starts, so all tests measure their times on the same scale.
    Win::Clock::setScale(0.25);
}

void TstGmngrTransport::discoveryAddsTheCameraOnce()
{
    simgige::SimDescription d;
    d.key = "cam-key";
    simgige::SimGigeCamera sim(d, "127.0.0.1", 0);
    QVERIFY(sim.isValid());
    Manager m(sim);
    QVERIFY(m.awaitCameras(1));
    // A second second of replies adds and changes nothing.
    QVERIFY(waitUntil([&] { return receivedOf(sim, 'D', 'B').size() >= 3; }, 3500));
    QCOMPARE(m.manager->cameraCount(), std::size_t(1));
    QCOMPARE(m.changes.load(), 1);
    const auto discoveries = receivedOf(sim, 'D', 'B');
    QCOMPARE(discoveries[0].bytes.size(), std::size_t(30));
    QCOMPARE(discoveries[0].bytes, gige::discoveryRequest());
    // One period apart: never early, and short of two periods however late
    // a loaded machine runs the manager's thread.
    const std::int64_t gap = discoveries[2].atMs - discoveries[1].atMs;
    QVERIFY2(gap >= 950 && gap < 1900, qPrintable(QString::number(gap)));

    // A camera is found by ~key or by #address, and both lead to the same object. A bare key, an
    // unknown address and an empty string find nothing.
    QVERIFY(m.manager->FindCamera("~cam-key"));
    QCOMPARE(m.manager->FindCamera("#127.0.0.1"), m.manager->FindCamera("~cam-key"));
    QVERIFY(!m.manager->FindCamera("#127.0.0.2"));
    QVERIFY(!m.manager->FindCamera("cam-key"));
    QVERIFY(!m.manager->FindCamera(""));

    std::vector<orvikcam::DeviceEntry> entries;
    m.manager->listCameras(entries);
    QCOMPARE(int(entries.size()), 1);
    QCOMPARE(narrow(entries[0].displayName), std::string("GX-2000"));
    QCOMPARE(narrow(entries[0].id), std::string("~cam-key"));
    QVERIFY(entries[0].model);
    // The mask covers bits 45 to 48, and of these only bit 45 may be set.
    QCOMPARE(entries[0].model->flags & 0x1E00000000000ull, 0x200000000000ull);
}

void TstGmngrTransport::renameCallsListChangedOnce()
{
    simgige::SimDescription d;
    d.name = "before";
    simgige::SimGigeCamera sim(d, "127.0.0.1", 0);
    Manager m(sim);
    QVERIFY(m.awaitCameras(1));
    QCOMPARE(m.changes.load(), 1);
    // The control character at the end must come out as a question mark in the listed name.
    sim.rename("after\x01");
    QVERIFY(waitUntil([&] { return m.changes.load() == 2; }, 2500));
    // Two more discoveries after the rename give the manager time to see the new name again, which
    // must not count as another change.
    const std::size_t replies = receivedOf(sim, 'D', 'B').size();
    QVERIFY(waitUntil([&] { return receivedOf(sim, 'D', 'B').size() >= replies + 2; }, 3500));
    QCOMPARE(m.changes.load(), 2);
    std::vector<orvikcam::DeviceEntry> entries;
    m.manager->listCameras(entries);
    QCOMPARE(narrow(entries[0].displayName), std::string("after?"));
}

void TstGmngrTransport::silentCameraIsRemoved()
{
    GigeLogCapture log;
    simgige::SimGigeCamera sim({}, "127.0.0.1", 0);
    Manager m(sim);
    QVERIFY(m.awaitCameras(1));
    simgige::Knobs k;
    k.silentDiscovery = true;
    sim.setKnobs(k);
    // The camera was found just before, so its last reply is close to this moment and removal is
    // due about 3000 ms later. The upper bound leaves room for a slow machine.
    const std::int64_t silentFrom = Win::Clock::nowMs();
    QVERIFY(m.awaitCameras(0, 10000));
    const std::int64_t after = Win::Clock::nowMs() - silentFrom;
    QVERIFY2(after >= 2900 && after <= 5000, qPrintable(QString::number(after)));
    // Called after the camera left the map.
    QVERIFY(waitUntil([&] { return m.changes.load() == 2; }, 500));
    QVERIFY(GigeLogCapture::contains("timeout: disconnect, ip = 127.0.0.1"));
}

// The payload must fit the MTU with 28 bytes of IP and UDP headers and the stream header. With
// kind 0 that is 8000 + 28 + 16 = 8044, which just fits; kind 1 has an 18-byte header and needs
// 8046, so at the same MTU the payload drops to 4000.
void TstGmngrTransport::payloadFromMtu_data()
{
    QTest::addColumn<int>("mtu");
    QTest::addColumn<int>("headerKind");
    QTest::addColumn<uint>("payload");
    QTest::newRow("9000") << 9000 << 0 << 8000u;
    QTest::newRow("8044, kind 0") << 8044 << 0 << 8000u;
    QTest::newRow("8044, kind 1") << 8044 << 1 << 4000u;
    QTest::newRow("5000") << 5000 << 0 << 4000u;
    QTest::newRow("1500") << 1500 << 0 << 1408u;
}

void TstGmngrTransport::payloadFromMtu()
{
    QFETCH(int, mtu);
    QFETCH(int, headerKind);
    QFETCH(uint, payload);
    simgige::SimDescription d;
    d.headerKind = std::uint8_t(headerKind);
    simgige::SimGigeCamera sim(d, "127.0.0.1", 0);
    Manager m(sim, mtu);
    QVERIFY(m.awaitCameras(1));
    const auto cam = m.manager->FindCamera("#127.0.0.1");
    QCOMPARE(cam->payloadSize(), std::uint32_t(payload));
    QCOMPARE(cam->headerSize(), std::size_t(headerKind ? 18 : 16));
}

void TstGmngrTransport::broadcastCommands()
{
    GigeLogCapture log;
    simgige::SimGigeCamera sim({}, "127.0.0.1", 0);
    Manager m(sim);
    QVERIFY(m.awaitCameras(1));
    const auto cam = m.manager->FindCamera("#127.0.0.1");
    // Sixteen different values, 0x40 to 0x4F, so a shifted or swapped byte would show.
    std::uint8_t params[16];
    for (int i = 0; i < 16; ++i)
        params[i] = std::uint8_t(0x40 + i);
    QCOMPARE(cam->putRecord(1, params, 300, true), S_OK);
    auto sent = receivedOf(sim, 'D', 'P');
    // An answered command is sent once. Its 40 bytes are a 24-byte head and the 16-byte record.
    QCOMPARE(int(sent.size()), 1);
    QCOMPARE(sent[0].bytes.size(), std::size_t(40));
    QCOMPARE(gige::readU32(&sent[0].bytes[4]), 0u);
    QVERIFY(std::equal(sim.knobs().silentDiscovery ? params : params, params + 16, sent[0].bytes.begin() + 24));
    QCOMPARE(sent[0].bytes[18], std::uint8_t(0x02)); // the loopback test adapter's MAC

    // Lost replies: sent at 0, about 100 and 200, given up at about 300.
    sim.clearReceived();
    simgige::Knobs k;
    // This knob also silences the answers to broadcast commands, which arrive on the same channel
    // as discovery.
    k.silentDiscovery = true;
    sim.setKnobs(k);
    const Bytes data(64, 0x5A);
    QCOMPARE(cam->putData(0, data.data(), data.size(), 300, true), gige::kHrTimeout);
    QVERIFY(waitUntil([&] { return GigeLogCapture::contains("timeout: give up, para = 00000000"); }, 1000));
    sent = receivedOf(sim, 'D', 'P');
    QCOMPARE(int(sent.size()), 3);
    QCOMPARE(sent[0].bytes.size(), std::size_t(104));
    // The number at byte 4 was 0 for the first command and is 1 here, in the third send of the
    // second command: a resend keeps its command's number.
    QCOMPARE(gige::readU32(&sent[2].bytes[4]), 1u);
    for (int i = 1; i < 3; ++i) {
        const std::int64_t gap = sent[std::size_t(i)].atMs - sent[std::size_t(i - 1)].atMs;
        QVERIFY2(gap >= 85 && gap <= 200, qPrintable(QString::number(gap)));
    }
}

void TstGmngrTransport::sessionIdsWrap()
{
    // This manager is never started and has no adapters; only its counter is used.
    gige::GMngr manager(nullptr, [] { return std::vector<Win::IpAdapter>{}; });
    std::vector<int> ids;
    // 257 calls go past the wrap: 1 to 255, then 1 and 2. Zero is never handed out.
    for (int i = 0; i < 257; ++i)
        ids.push_back(manager.nextSessionId());
    QCOMPARE(ids[0], 1);
    QCOMPARE(ids[254], 255);
    QCOMPARE(ids[255], 1);
    QVERIFY(std::find(ids.begin(), ids.end(), 0) == ids.end());
}

void TstGmngrTransport::addressChangeClosesTheOldSocket()
{
    GigeLogCapture log;
    simgige::SimGigeCamera sim({}, "127.0.0.1", 0);
    std::atomic<bool> moved{false};
    // The source reports the real adapter until moved is set, then the same one with another MTU.
    // The flag is atomic because the manager may call the source from its own thread.
    Manager m(sim, 1500, [&] {
        auto list = Win::listIpAdapters();
        if (moved)
            for (auto &a : list)
                a.mtu = 1400; // the same adapter, changed
        return list;
    });
    QVERIFY(m.awaitCameras(1));
    // A weak pointer, so that the test itself does not keep the record alive and expired() can
    // show when the manager and the camera have let go of it.
    const std::weak_ptr<gige::GigeAdapter> old = m.manager->adapters().at(0);
    QCOMPARE(int(m.manager->adapters().size()), 1);
    moved = true;
    // Adding an address to lo makes the system announce a change, which leads the manager to list
    // its adapters again and see the new MTU.
    QCOMPARE(QProcess::execute("ip", {"addr", "add", "127.0.0.9/8", "dev", "lo"}), 0);
    QVERIFY(waitUntil([&] { return old.lock()->socket < 0; }, 2000));
    QVERIFY(GigeLogCapture::contains("notifyproc: del, 127.0.0.1"));
    // The camera still refers to the old record: no new adapter yet.
    QCOMPARE(int(m.manager->adapters().size()), 1);
    // Once the camera is gone the old record goes and the changed adapter comes.
    QVERIFY(m.awaitCameras(0, 10000));
    QVERIFY(waitUntil([&] {
        const auto now = m.manager->adapters();
        return old.expired() && now.size() == 1 && now[0]->socket >= 0 && now[0]->mtu == 1400;
    }, 2000));
    QVERIFY(GigeLogCapture::contains("cleanadapter: 127.0.0.1"));
}

void TstGmngrTransport::mutatedRepliesAddNothing()
{
    // Seeded mutations of a valid reply, sent from a fake camera port straight
    // into the manager's adapter socket; none may crash or add a bad camera.
    GigeLogCapture log;
    // The simulator is a temporary that is gone once the constructor returns. Only its port number
    // is used, so the replies the manager gets are the ones sent below.
    Manager m(simgige::SimGigeCamera({}, "127.0.0.1", 0));
    QVERIFY(waitUntil([&] { return !m.manager->adapters().empty(); }, 500));
    const auto adapter = m.manager->adapters()[0];
    sockaddr_in target{};
    socklen_t length = sizeof target;
    // Asks the socket for its own address and port, the target for the mutated replies.
    QCOMPARE(::getsockname(adapter->socket, reinterpret_cast<sockaddr *>(&target), &length), 0);
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    simgige::SimDescription d;
    const Bytes valid = d.discoveryReply();
    // A fixed seed and unsigned arithmetic that wraps give the same mutations on every run, so a
    // failure can be repeated.
    std::uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    // An unset, non-numeric or non-positive variable falls back to 100000 rounds.
    const int rounds = qEnvironmentVariableIntValue("TV_GIGE_MUTATIONS") > 0 ? qEnvironmentVariableIntValue("TV_GIGE_MUTATIONS") : 100000;
    for (int i = 0; i < rounds; ++i) {
        Bytes b = valid;
        const int edits = 1 + int(next() % 4);
        for (int e = 0; e < edits; ++e) {
            // The first four bytes are left alone, so each edit lands at byte 4 or later.
            const std::size_t at = 4 + next() % (b.size() - 4);
            switch (next() % 3) {
            case 0: b[at] = std::uint8_t(next()); break;
            case 1: b.resize(at); break;
            default: b[at] ^= std::uint8_t(1u << (next() % 8)); break;
            }
            // A cut at byte 4 leaves nothing to edit, and the next round would divide by b.size()
            // - 4 = 0.
            if (b.size() <= 4)
                break;
        }
        ::sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&target), sizeof target);
        if (i % 200 == 0)
            Win::Clock::sleepMs(20); // let the manager drain its socket
    }
    ::close(fd);
    // The last datagrams need time to be handled before the cameras are listed.
    Win::Clock::sleepMs(200);
    std::vector<orvikcam::DeviceEntry> entries;
    m.manager->listCameras(entries);
    QVERIFY(m.manager->cameraCount() <= gige::GMngr::kMaxCameras);
    // Rejections name their rule.
    for (const char *rule : {"discovery: bad head", "gige_unpack: failed", "fix_simple: bad product date",
                             "fix_camera: bad res", "fix_camera: para range error"})
        QVERIFY2(GigeLogCapture::contains(rule), rule);
    // Some mutations leave a reply valid, so cameras may be listed. Each must have a model and,
    // after the ~, a key that passes isSafeName.
    for (const auto &e : entries) {
        QVERIFY(e.model);
        QCOMPARE(e.id[0], u'~');
        const std::string id = narrow(e.id);
        QVERIFY(gige::isSafeName(id.substr(1)));
    }
}

// Last: the process-wide manager is never destroyed.
void TstGmngrTransport::processWideEnable()
{
    GigeLogCapture log;
    char ip[64] = {};
    // Before GigeEnable a lookup fails with E_UNEXPECTED and the list stays empty.
    QCOMPARE(gige::GigeGetCameraString(u"~any", ip, sizeof ip), E_UNEXPECTED);
    std::vector<orvikcam::DeviceEntry> entries;
    gige::GigeListCameras(entries);
    QVERIFY(entries.empty());

    Win::setOsVersion({5, 1, 2600});
    // On system version 5.1 enabling is refused and leaves no manager behind, so the real enable
    // below still starts from nothing.
    QCOMPARE(gige::GigeEnable(nullptr), E_NOTIMPL);
    QVERIFY(!gige::GigeManager());
    Win::setOsVersion({});

    simgige::SimDescription d;
    d.key = "wide";
    simgige::SimGigeCamera sim(d, "127.0.0.1", 0);
    ::setenv("TV_GIGE_ADAPTERS", Win::kLoopbackTestAdapter, 1);
    ::setenv("TV_GIGE_LOOPBACK_PORT", std::to_string(sim.discoveryPort()).c_str(), 1);
    std::atomic<int> changes{0};
    QCOMPARE(gige::GigeEnable([&] { ++changes; }), S_OK);
    // A second enable returns S_FALSE and does not replace the first callback, which still counts
    // the camera in the next line.
    QCOMPARE(gige::GigeEnable(nullptr), S_FALSE);
    QVERIFY(waitUntil([&] { return changes.load() == 1; }, 3000));
    QCOMPARE(gige::GigeGetCameraString(u"~wide", ip, sizeof ip), S_OK);
    QCOMPARE(QString(ip), QString("127.0.0.1"));
    QCOMPARE(gige::GigeGetCameraString(u"#127.0.0.1", ip, sizeof ip), S_OK);
    // An unlisted key and a key without its prefix give the same error, unlike the E_UNEXPECTED
    // from before enabling.
    QCOMPARE(gige::GigeGetCameraString(u"~other", ip, sizeof ip), E_INVALIDARG);
    QCOMPARE(gige::GigeGetCameraString(u"wide", ip, sizeof ip), E_INVALIDARG);
    gige::GigeListCameras(entries);
    QCOMPARE(int(entries.size()), 1);
    gige::GigeShutdown();
    QVERIFY(GigeLogCapture::contains("gige_fini"));
    QVERIFY(GigeLogCapture::contains("notifyloop: -->"));
}

QTEST_GUILESS_MAIN(TstGmngrTransport)
#include "tst_gmngr_transport.moc"
