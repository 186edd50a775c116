/*
 * Takes one simulated camera through enable, open and streaming, then makes it ignore commands and
 * calls a table of exports one after another, each on a worker thread with a time limit. Rows
 * marked as waiting must return RPC_E_TIMEOUT; the others need only return, whatever their code.
 * The order matters: the silence begins only once streaming has, and close comes last because it
 * ends the handle the table's calls share.
 */
#include "testkit.h"

#include "ipadapters.h"
#include "orvikcam.h"
#include "simgigecamera.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

// A network camera that stops answering its control requests while open
// and streaming: every export a caller makes then still returns, with an
// error code where it needed the camera's answer, and close returns too.
// Discovery broadcasts, so this runs in the kit's network namespace.

namespace {

simgige::SimDescription camera()
{
    // Orvikcam_Open below finds this camera by the same key with a ~ in front, so the two strings
    // must change together.
    simgige::SimDescription d;
    d.key = "silent-key";
    d.flags |= 0x10;
    d.resolutions = {{640, 480, 10, 1, 1}};
    d.parameters.push_back({11, 30, 2000000, 15000});
    return d;
}

// The context is the test's own counter. It is atomic because the test thread polls it while
// another thread may be adding to it.
void onListChanged(void *context) { static_cast<std::atomic<int> *>(context)->fetch_add(1); }

// The condition is tested before the deadline, so one that comes true during the last 5 ms sleep
// still counts as met.
bool waitReal(const std::function<bool()> &done, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

class TstGigeSilentExports : public QObject
{
    Q_OBJECT

private slots:
    void everyExportReturns()
    {
        if (qgetenv("TV_NETNS_RUN") != "1")
            QSKIP("discovery runs only inside the test kit's network namespace (netns-run)");
        // The port passed is 0, so the one in use is read back with discoveryPort() and handed on
        // through the environment before DllGigeEnable.
        simgige::SimGigeCamera sim(camera(), "127.0.0.1", 0);
        QVERIFY(sim.isValid());
        ::setenv("TV_GIGE_ADAPTERS", Win::kLoopbackTestAdapter, 1);
        ::setenv("TV_GIGE_LOOPBACK_PORT", std::to_string(sim.discoveryPort()).c_str(), 1);
        std::atomic<int> changes{0};
        QCOMPARE(DllGigeEnable(onListChanged, &changes), S_OK);
        QVERIFY(waitReal([&] { return changes.load() >= 1; }, 30));
        HOrvikcam h = Orvikcam_Open(u"~silent-key");
        QVERIFY(h);
        QCOMPARE(Orvikcam_StartPullModeWithCallback(h, nullptr, nullptr), S_OK);
        QVERIFY(waitReal([&] { return sim.isStreaming(); }, 30));

        simgige::Knobs k;
        k.silentCommands = true;
        sim.setKnobs(k);
        struct Call {
            const char *name;
            bool waited; // waits for the camera's answer: RPC_E_TIMEOUT is the only sound result
            std::function<HRESULT()> run;
        };
        // The lambdas write to these by reference. The calls run one at a time, so text can serve
        // both the name and the serial number.
        unsigned time = 0;
        unsigned short gain = 0;
        short temperature = 0;
        char text[64] = {};
        // The name write passes 4 bytes: the three letters of "abc" and the terminating zero.
        const Call calls[] = {
            {"put_ExpoTime", false, [&] { return Orvikcam_put_ExpoTime(h, 20000); }},
            {"put_ExpoAGain", false, [&] { return Orvikcam_put_ExpoAGain(h, 200); }},
            {"get_Temperature", false, [&] { return Orvikcam_get_Temperature(h, &temperature); }},
            {"DllGigeRead name", true, [&] { return DllGigeRead(h, 'N', sizeof text, text); }},
            {"DllGigeWrite name", true, [&] { return DllGigeWrite(h, 'N', 4, "abc"); }},
            {"get_ExpoTime", false, [&] { return Orvikcam_get_ExpoTime(h, &time); }},
            {"get_ExpoAGain", false, [&] { return Orvikcam_get_ExpoAGain(h, &gain); }},
            {"get_SerialNumber", false, [&] { return Orvikcam_get_SerialNumber(h, text); }},
            {"put_AutoExpoEnable", false, [&] { return Orvikcam_put_AutoExpoEnable(h, 0); }},
            {"put_Option", false, [&] { return Orvikcam_put_Option(h, ORVIKCAM_OPTION_RAW, 1); }},
            {"Snap", false, [&] { return Orvikcam_Snap(h, 0xFFFFFFFFu); }},
            {"Trigger", false, [&] { return Orvikcam_Trigger(h, 1); }},
            {"Flush", false, [&] { return Orvikcam_Flush(h); }},
            {"Stop", false, [&] { return Orvikcam_Stop(h); }},
        };
        for (const Call &c : calls) {
            // std::launch::async forces a real thread. A deferred call would not start until
            // get(), and wait_for would never report it ready.
            auto result = std::async(std::launch::async, c.run);
            // Each waited command gives up after its resends (well below a
            // second); this bound only catches a call that never returns.
            QVERIFY2(result.wait_for(std::chrono::seconds(60)) == std::future_status::ready, c.name);
            const HRESULT hr = result.get();
            qInfo("%s: 0x%08x", c.name, unsigned(hr));
            if (c.waited)
                QVERIFY2(hr == RPC_E_TIMEOUT, c.name);
        }
        auto closed = std::async(std::launch::async, [&] { Orvikcam_Close(h); });
        QVERIFY(closed.wait_for(std::chrono::seconds(60)) == std::future_status::ready);
    }
};

QTEST_GUILESS_MAIN(TstGigeSilentExports)
#include "tst_gige_silentexports.moc"
