#include "testkit.h"

#include "frontbufferpool.h"
#include "gige_camera.h"
#include "gigelogcapture.h"
#include "gmngr_transport.h"
#include "simgigecamera.h"
#include "winclock.h"

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>

// The GigE side of the camera object over the process-wide manager: open by
// id, start, stop. Discovery broadcasts, so this runs in the kit's namespace.

class TstGigeOpen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void openStartStop();
};

void TstGigeOpen::initTestCase()
{
    if (qgetenv("TV_NETNS_RUN") != "1")
        QSKIP("discovery runs only inside the test kit's network namespace (netns-run)");
}

// One case: the process-wide manager lives until GigeShutdown.
void TstGigeOpen::openStartStop()
{
    GigeLogCapture log;
    QVERIFY(!gige::PrepareGigeOpen(u"~open-key").camera); // GigE not enabled yet

    simgige::SimDescription d;
    d.key = "open-key";
    d.resolutions = {{1920, 1080, 30, 1, 1}};
    d.parameters.push_back({11, 30, 2000000, 15000});
    simgige::SimGigeCamera sim(d, "127.0.0.1", 0);
    ::setenv("TV_GIGE_ADAPTERS", Win::kLoopbackTestAdapter, 1);
    ::setenv("TV_GIGE_LOOPBACK_PORT", std::to_string(sim.discoveryPort()).c_str(), 1);
    std::atomic<int> changes{0};
    QCOMPARE(gige::GigeEnable([&] { ++changes; }), S_OK);
    QVERIFY(waitUntil([&] { return changes.load() >= 1; }, 5000));

    QVERIFY(!gige::PrepareGigeOpen(u"~other-key").camera);
    QVERIFY(!gige::PrepareGigeOpen(u"open-key").camera);
    // An id past 271 characters is not cut down to a known key.
    const std::u16string longId = u"~open-key" + std::u16string(263, u' ');
    QCOMPARE(longId.size(), std::size_t(272));
    QVERIFY(!gige::PrepareGigeOpen(longId.c_str()).camera);
    QVERIFY(gige::PrepareGigeOpen(longId.substr(0, 9).c_str()).camera);

    const gige::GigeOpenParts parts = gige::PrepareGigeOpen(u"~open-key");
    QVERIFY(parts.camera);
    QVERIFY(parts.model);
    QCOMPARE(parts.frameBytes, 2076032u);
    std::unique_ptr<gige::GImpl> device = gige::MakeGigeDevice(parts, nullptr);
    QVERIFY(device);
    QCOMPARE(device->frameBytes, parts.frameBytes);

    FrontBufferPool pool(4, parts.frameBytes);
    QCOMPARE(device->EnsureOpen(&pool.hooks, nullptr), S_OK);
    QCOMPARE(gige::GigeStartCamera(*device, 0), S_OK);
    QCOMPARE(gige::GigeStartCamera(*device, 0), HRESULT(0x800700AA));
    QVERIFY(waitUntil([&] { return pool.count(true) >= 3; }, 20000));
    gige::GigeStopCamera(*device);
    QVERIFY(!parts.camera->engine());
    QCOMPARE(pool.count(false), 0);
    device->close();
    device.reset();
    gige::GigeShutdown();
}

QTEST_GUILESS_MAIN(TstGigeOpen)
#include "tst_gige_open.moc"
