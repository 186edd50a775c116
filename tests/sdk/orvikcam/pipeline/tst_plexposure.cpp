// Exposure control of PlBase on the fake device: rounding, clamping,
// de-duplication, limits, bandwidth and precise frame rate.

#include "pipelinefixtures.h"

#include "autoexposure.h"

#include <QtTest>

#include <boost/property_tree/ptree.hpp>

#include <memory>

using namespace PipelineTest;

namespace {

using Calls = std::vector<std::string>;

// A started camera with a processor; the exposure range 100..1000000.
struct Started {
    // cam is built from the addresses of m.record and store, so these two must stay declared
    // before it.
    FakeModel m;
    Implcfg store;
    FakeCamera cam;
    int hooks = 0;

    explicit Started(std::uint64_t extraFlags = 0)
        : m(MF_CMOS | MF_RAW8 | extraFlags, 8, {{64, 48}}), cam(&m.record, &store, 1)
    {
        // The hook holds this, so a Started object must stay where it was built; a copy would
        // count into the old one.
        cam.exposureHook = [this] { ++hooks; };
        cam.InitPipeLineStep1(0);
        // Drops whatever the setup sent, so the tests can compare the call log from its beginning.
        cam.fake.calls.clear();
    }
    // Valid once the constructor has run InitPipeLineStep1; the pointer is not checked here.
    PlProc8 &proc() { return *cam.proc8; }
    FakeDevice &fake() { return cam.fake; }
};

} // namespace

class TstPlExposure : public QObject
{
    Q_OBJECT
private slots:
    void antiFlicker_data();
    void antiFlicker();
    void timeRoundedClampedAndWrittenOnce();
    void gainAndBoth();
    void failedWriteStopsWithoutHook();
    void callerSetters();
    void autoExposureLimits_data();
    void autoExposureLimits();
    void bandwidthModelWithoutPrecise();
    void precise_data();
    void precise();
    void preciseResendsEverySequencerEntry();
    void frameRate();
    void lightFrequency();
};

// Times are microseconds. Mode 1 rounds to periods of 1/100 s (10000), mode 0 to periods of 1/120
// s (8333.3), with at least one period. If the result passes the maximum, one period is taken off.
void TstPlExposure::antiFlicker_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<uint>("time");
    QTest::addColumn<uint>("max");
    QTest::addColumn<uint>("expected");
    QTest::newRow("100 Hz below half") << 1 << 14999u << 1000000u << 10000u;
    QTest::newRow("100 Hz half rounds up") << 1 << 15000u << 1000000u << 20000u;
    QTest::newRow("100 Hz zero is one period") << 1 << 0u << 1000000u << 10000u;
    // 26000 is nearest to 3 periods; 30000 is over 25000, so 2 periods remain.
    QTest::newRow("100 Hz above max drops a period") << 1 << 26000u << 25000u << 20000u;
    QTest::newRow("120 Hz one microsecond") << 0 << 1u << 1000000u << 8333u;
    QTest::newRow("120 Hz below half") << 0 << 12499u << 1000000u << 8333u;
    // 12500 is exactly 1.5 periods and goes up to 2; 2 x 8333.3 is cut to 16666, not rounded to
    // 16667.
    QTest::newRow("120 Hz half rounds up") << 0 << 12500u << 1000000u << 16666u;
    QTest::newRow("120 Hz above max drops a period") << 0 << 12500u << 16000u << 8333u;
    // 600 periods make exactly 5000000. Multiplying a period already cut to 8333 would give
    // 4999800.
    QTest::newRow("120 Hz long time, no overflow") << 0 << 4999999u << 5000000u << 5000000u;
    // With rounding off the maximum is not applied either: 12345 passes although the maximum is
    // 1000.
    QTest::newRow("off") << 2 << 12345u << 1000u << 12345u;
    QTest::newRow("unknown mode is off") << 7 << 12345u << 1000000u << 12345u;
}

void TstPlExposure::antiFlicker()
{
    QFETCH(int, mode);
    QFETCH(uint, time);
    QFETCH(uint, max);
    QFETCH(uint, expected);
    // The same row runs twice: with plain arguments here, then through the wrapper, which takes
    // mode and maximum from the processor.
    QCOMPARE(uint(antiFlickerRound(std::uint32_t(mode), time, max)), expected);
    Started s;
    s.proc().settings.lightFrequency = std::uint8_t(mode);
    s.proc().exposureMax = max;
    QCOMPARE(uint(AntiFlickerRoundExpoTime(s.cam.proc8, time)), expected);
    // Without a processor there is no mode to round by, so the time comes back unchanged.
    QCOMPARE(uint(AntiFlickerRoundExpoTime(static_cast<PlProc8 *>(nullptr), time)), time);
}

// ExpoProcTime takes the request from settings.exposureTime, rounds it, clamps it to the
// resolution's range, and compares the result with what was applied before. The log therefore
// shows 10000 for a request of 14999.
void TstPlExposure::timeRoundedClampedAndWrittenOnce()
{
    Started s;
    s.proc().settings.lightFrequency = 1;
    s.proc().settings.exposureTime = 14999;
    QCOMPARE(s.cam.ExpoProcTime(false), S_OK);
    QCOMPARE(s.cam.ExpoProcTime(false), S_OK); // the same request: no write, no hook
    QCOMPARE(s.fake().calls, (Calls{"SetExpoTime 10000"}));
    QCOMPARE(s.hooks, 1);
    QCOMPARE(s.cam.ExpoProcTime(true), S_OK); // forced: written again
    QCOMPARE(s.hooks, 2);

    // Rounding is switched off to show the clamp alone; at 100 Hz the request of 5 would already
    // become 10000.
    s.proc().settings.lightFrequency = 2;
    s.proc().settings.exposureTime = 5;
    s.cam.ExpoProcTime(false);
    QCOMPARE(s.cam.appliedExposure.load(), 100u); // the resolution's minimum
    s.proc().settings.exposureTime = 2000000;
    s.cam.ExpoProcTime(false);
    QCOMPARE(s.cam.appliedExposure.load(), 1000000u);

    // A sequencer also takes entry 0.
    s.fake().calls.clear();
    // With a sequencer one request makes two writes, the plain time first and entry 0 after it.
    s.fake().sequencer = true;
    s.proc().settings.exposureTime = 3000;
    s.cam.ExpoProcTime(false);
    QCOMPARE(s.fake().calls, (Calls{"SetExpoTime 3000", "SetSequencerExpoTime 0 3000"}));

    // Models that take no exposure writes keep the value only.
    FakeModel m(MF_RAW8, 8, {{64, 48}});
    Implcfg store;
    FakeCamera quiet(&m.record, &store, 1);
    quiet.InitPipeLineStep1(0);
    quiet.fake.calls.clear();
    quiet.proc8->settings.exposureTime = 4000;
    QCOMPARE(quiet.ExpoProcTime(false), S_OK);
    QCOMPARE(quiet.appliedExposure.load(), 4000u);
    QVERIFY(quiet.fake.calls.empty());
}

// Gain arrives as an argument, while ExpoProcBoth still reads the time from the settings. Each
// value is compared with the applied one on its own, so a call may write both, one or neither.
void TstPlExposure::gainAndBoth()
{
    Started s;
    // 50 is raised to 100 and written. The next request for 100 matches the applied gain and is
    // dropped, and 900 is lowered to 500. Three calls thus make two writes and two hook calls.
    QCOMPARE(s.cam.ExpoProcGain(50, false), S_OK); // below the model's 100
    QCOMPARE(s.cam.ExpoProcGain(100, false), S_OK);
    QCOMPARE(s.cam.ExpoProcGain(900, false), S_OK); // above its 500
    QCOMPARE(s.fake().calls, (Calls{"SetExpoGain 100", "SetExpoGain 500"}));
    QCOMPARE(s.hooks, 2);

    // Both: only what changed is written without the combined write.
    s.proc().settings.exposureTime = 2000;
    s.cam.ExpoProcTime(false);
    s.fake().calls.clear();
    // Time 2000 and gain 500 are both applied already, so nothing is left to do.
    QCOMPARE(s.cam.ExpoProcBoth(500), S_FALSE);
    QCOMPARE(s.cam.ExpoProcBoth(300), S_OK);
    s.proc().settings.exposureTime = 7000;
    QCOMPARE(s.cam.ExpoProcBoth(300), S_OK);
    QCOMPARE(s.fake().calls, (Calls{"SetExpoGain 300", "SetExpoTime 7000"}));

    s.fake().calls.clear();
    // With the combined write the device gets time and gain in one call, followed by separate
    // sequencer writes for entry 0.
    s.fake().expoBoth = true;
    s.fake().sequencer = true;
    s.proc().settings.exposureTime = 8000;
    QCOMPARE(s.cam.ExpoProcBoth(200), S_OK);
    QCOMPARE(s.fake().calls,
             (Calls{"SetExpoTimeGain 8000 200", "SetSequencerExpoTime 0 8000", "SetSequencerExpoGain 0 200"}));

    // Stopped: applied values and hooks move, the device hears nothing.
    s.fake().calls.clear();
    s.cam.started = false;
    // Remembers the count so far, since the check below is about one more hook call, not a total.
    const int hooks = s.hooks;
    s.proc().settings.exposureTime = 9000;
    QCOMPARE(s.cam.ExpoProcBoth(250), S_OK);
    QVERIFY(s.fake().calls.empty());
    QCOMPARE(s.hooks, hooks + 1);
    QCOMPARE(s.cam.appliedExposure.load(), 9000u);
    QCOMPARE(int(s.cam.appliedGain.load()), 250);

    FakeModel m(MF_RAW8, 8, {{64, 48}});
    Implcfg store;
    FakeCamera none(&m.record, &store, 1);
    // Unlike quiet in the test above, this camera has not been through InitPipeLineStep1; the call
    // reports an error instead of keeping the values.
    QCOMPARE(none.ExpoProcBoth(200), E_UNEXPECTED);
}

// The first failed device write ends the call: its code is returned, the sequencer entries are not
// sent and the hook stays silent.
void TstPlExposure::failedWriteStopsWithoutHook()
{
    Started s;
    s.fake().expoResult = E_FAIL;
    s.fake().sequencer = true;
    s.proc().settings.exposureTime = 5000;
    QCOMPARE(s.cam.ExpoProcTime(false), E_FAIL);
    QCOMPARE(s.cam.ExpoProcGain(200, false), E_FAIL);
    s.fake().expoBoth = true;
    s.proc().settings.exposureTime = 6000;
    QCOMPARE(s.cam.ExpoProcBoth(300), E_FAIL);
    QCOMPARE(s.hooks, 0);
    QCOMPARE(s.fake().calls, (Calls{"SetExpoTime 5000", "SetExpoGain 200", "SetExpoTimeGain 6000 300"}));
    // The applied values hold what was last asked for, so after a failure they can differ from
    // what the device took.
    QCOMPARE(s.cam.appliedExposure.load(), 6000u); // the new values are kept
    QCOMPARE(int(s.cam.appliedGain.load()), 300);
}

// Caller setters refuse values outside the range, where ExpoProcTime and ExpoProcGain clamp them.
// A refused call must leave the search state and the device alone.
void TstPlExposure::callerSetters()
{
    Started s;
    // A value other than 0, so that the reset by an accepted time can be seen.
    s.proc().aeStatus = 3;
    QCOMPARE(s.cam.PL_SetExpoTime(99), E_INVALIDARG);
    QCOMPARE(s.cam.PL_SetExpoTime(1000001), E_INVALIDARG);
    QCOMPARE(s.proc().aeStatus, 3); // nothing changed
    QVERIFY(s.fake().calls.empty());
    QCOMPARE(s.cam.PL_SetExpoTime(20000), S_OK);
    QCOMPARE(s.proc().aeStatus, 0);
    QCOMPARE(s.proc().lastTime, 20000u);
    // The time is also stored for the current mode: in videoModeTime while the trigger mode is 0,
    // in triggerModeTime once it is 1. ApplyModeExposure relies on these two at the end of this
    // test.
    QCOMPARE(s.cam.videoModeTime, 20000u);
    s.fake().m_triggerMode = 1;
    QCOMPARE(s.cam.PL_SetExpoTime(30000), S_OK);
    QCOMPARE(s.cam.triggerModeTime, 30000u);
    QCOMPARE(s.cam.videoModeTime, 20000u);

    QCOMPARE(s.cam.PL_SetExpoGain(99), E_INVALIDARG);
    QCOMPARE(s.cam.PL_SetExpoGain(501), E_INVALIDARG);
    QCOMPARE(s.cam.PL_SetExpoGain(150), S_OK);
    QCOMPARE(int(s.proc().settings.gain), 150);
    QCOMPARE(int(s.proc().lastGain), 150);
    QCOMPARE(s.fake().calls, (Calls{"SetExpoTime 20000", "SetExpoTime 30000", "SetExpoGain 150"}));

    s.fake().calls.clear();
    // Time 30000 and gain 150 are applied already, so without the force nothing would be written.
    QCOMPARE(s.cam.ReapplyExposure(), S_OK); // both forced
    QCOMPARE(s.fake().calls, (Calls{"SetExpoTime 30000", "SetExpoGain 150"}));

    s.m.record.aePeriod = 4;
    s.proc().aeStatus = 2;
    QCOMPARE(s.cam.PL_SetAutoExpoEnable(1), S_OK);
    QCOMPARE(s.proc().settings.aeMode, 1u);
    QCOMPARE(s.proc().aeStatus, 0);
    // The counter is set to aePeriod - 1, here 4 - 1 = 3.
    QCOMPARE(s.proc().aeFrameCounter, 3);
    s.proc().aeStatus = 2;
    QCOMPARE(s.cam.PL_SetAutoExpoEnable(0), S_OK);
    QCOMPARE(s.proc().aeStatus, 2); // switching off keeps the search

    // Trigger-mode change: the stored time of the new mode (only with a settings tree).
    s.fake().calls.clear();
    // The store has no tree yet, so the call must leave the device alone.
    s.cam.ApplyModeExposure();
    QVERIFY(s.fake().calls.empty());
    s.store.setTree(std::make_unique<boost::property_tree::ptree>());
    // Back to mode 0 brings the 20000 stored above, then mode 1 brings 30000.
    s.fake().m_triggerMode = 0;
    s.cam.ApplyModeExposure();
    s.fake().m_triggerMode = 1;
    s.cam.ApplyModeExposure();
    QCOMPARE(s.fake().calls, (Calls{"SetExpoTime 20000", "SetExpoTime 30000"}));
}

// The camera keeps the limits as the caller gave them, and the processor gets its own pair fitted
// to its ranges. Hence the two sets of columns.
void TstPlExposure::autoExposureLimits_data()
{
    QTest::addColumn<uint>("maxTime");
    QTest::addColumn<uint>("maxGain");
    QTest::addColumn<int>("result");
    QTest::addColumn<uint>("keptTime");
    QTest::addColumn<uint>("keptGain");
    QTest::addColumn<uint>("procTime"); // the processor's, within its own ranges
    QTest::addColumn<uint>("procGain");
    QTest::newRow("zero means default") << 0u << 0u << int(S_OK) << 350000u << 500u << 350000u << 500u;
    // 5000000 and 5000 are the largest values accepted. The camera keeps them, while the processor
    // is held to 1000000 and 500.
    QTest::newRow("past the processor range") << 5000000u << 5000u << int(S_OK) << 5000000u << 5000u << 1000000u
                                              << 500u;
    // One past the limit is refused and the defaults stay. The processor columns hold 0 in refused
    // rows because they are not compared.
    QTest::newRow("time too long") << 5000001u << 0u << int(E_INVALIDARG) << 350000u << 500u << 0u << 0u;
    QTest::newRow("gain too high") << 0u << 5001u << int(E_INVALIDARG) << 350000u << 500u << 0u << 0u;
    QTest::newRow("below the minima") << 1000u << 0u << int(E_INVALIDARG) << 350000u << 500u << 0u << 0u;
    // 50 is under the processor's minimum of 100, so the processor falls back to the default
    // 350000 instead of being raised to 100.
    QTest::newRow("below the processor minimum") << 50u << 100u << int(S_OK) << 50u << 100u << 350000u << 100u;
}

void TstPlExposure::autoExposureLimits()
{
    QFETCH(uint, maxTime);
    QFETCH(uint, maxGain);
    QFETCH(int, result);
    QFETCH(uint, keptTime);
    QFETCH(uint, keptGain);
    QFETCH(uint, procTime);
    QFETCH(uint, procGain);
    Started s;
    // Just the row "below the minima" uses 1000; a minimum of 2000 turns that otherwise valid time
    // into a refused one.
    if (maxTime == 1000)
        s.cam.aeMinTime = 2000;
    QCOMPARE(int(s.cam.SetMaxAutoExpoTimeGain(maxTime, maxGain)), result);
    QCOMPARE(s.cam.aeMaxTime, keptTime);
    QCOMPARE(uint(s.cam.aeMaxGain), keptGain);
    if (result == int(S_OK)) {
        QCOMPARE(s.proc().aeMaxTime, procTime);
        QCOMPARE(uint(s.proc().aeMaxGain), procGain);
    }
}

void TstPlExposure::bandwidthModelWithoutPrecise()
{
    Started s(MF_PRECISE_FRAMERATE);
    // On a model with MF_PRECISE_FRAMERATE a precise value of 0 holds back exposure writes.
    // PlbSetExpoTime tells by S_FALSE, but ExpoProcTime still returns S_OK, even when forced.
    s.cam.precise = 0;
    QCOMPARE(s.cam.PlbSetExpoTime(5000), S_FALSE);
    s.proc().settings.exposureTime = 5000;
    QCOMPARE(s.cam.ExpoProcTime(true), S_OK);
    QVERIFY(s.fake().calls.empty());
    s.cam.precise = 10;
    QCOMPARE(s.cam.PlbSetExpoTime(5000), S_OK);
    QCOMPARE(s.fake().calls, (Calls{"SetExpoTime 5000"}));

    // Minimum limits: above the maxima refused with nothing changed.
    QCOMPARE(s.cam.SetMinAutoExpoTimeGain(350001, 0), E_INVALIDARG);
    QCOMPARE(s.cam.SetMinAutoExpoTimeGain(0, 501), E_INVALIDARG);
    QCOMPARE(s.cam.aeMinTime, 0u);
    QCOMPARE(int(s.cam.aeMinGain), 0);
    QCOMPARE(s.cam.SetMinAutoExpoTimeGain(50, 150), S_OK);
    QCOMPARE(s.cam.aeMinTime, 50u);
    QCOMPARE(s.proc().aeMinTime, 100u); // the processor's own minimum
    QCOMPARE(int(s.proc().aeMinGain), 150);
}

void TstPlExposure::precise_data()
{
    QTest::addColumn<uint>("min");
    QTest::addColumn<uint>("max");
    QTest::addColumn<uint>("value");
    QTest::addColumn<uint>("fixed");
    QTest::addColumn<uint>("effectiveMax");
    // 90 % of 200 is 180.
    QTest::newRow("zero is 90 % of max") << 10u << 200u << 0u << 180u << 200u;
    QTest::newRow("below min") << 10u << 200u << 5u << 10u << 200u;
    QTest::newRow("above max") << 10u << 200u << 300u << 200u << 200u;
    QTest::newRow("inside") << 10u << 200u << 50u << 50u << 200u;
    // FixPrecise works with the range 1 to 1 and turns 7 into 1, while the effective maximum is 2.
    QTest::newRow("zero bounds count as one") << 0u << 0u << 7u << 1u << 2u;
}

void TstPlExposure::precise()
{
    QFETCH(uint, min);
    QFETCH(uint, max);
    QFETCH(uint, value);
    QFETCH(uint, fixed);
    QFETCH(uint, effectiveMax);
    Started s;
    s.fake().preciseMin = min;
    s.fake().preciseMax = max;
    QCOMPARE(uint(s.cam.FixPrecise(value)), fixed);
    QCOMPARE(uint(s.cam.PreciseMaxEffective()), effectiveMax);
    s.cam.SetPrecise(value);
    // SetPrecise must catch 0 before FixPrecise sees it, or the first row would store 180.
    QCOMPARE(s.cam.precise, value == 0 ? 0u : fixed); // 0 changes nothing
}

// A new precise value makes the camera send its exposure times again: first the current one, then
// the stored sequencer times.
void TstPlExposure::preciseResendsEverySequencerEntry()
{
    Started s;
    s.fake().preciseMax = 200;
    s.fake().preciseMin = 10;
    // Element i goes to sequencer entry i + 1, because entry 0 belongs to the normal exposure
    // time.
    s.cam.sequencerTimes = {1000, 2000, 3000};
    s.proc().settings.exposureTime = 4000;
    s.cam.SetPrecise(50);
    QCOMPARE(s.fake().calls, (Calls{"SetExpoTime 4000", "SetSequencerExpoTime 1 1000", "SetSequencerExpoTime 2 2000",
                                     "SetSequencerExpoTime 3 3000"}));

    // With this flag the device takes the precise value itself, and no times follow, not even the
    // stored sequencer time.
    Started gige(0x200000000000ull);
    gige.fake().preciseMax = 200;
    gige.cam.sequencerTimes = {1000};
    gige.cam.SetPrecise(70);
    QCOMPARE(gige.fake().calls, (Calls{"SetPrecise 70"}));
}

void TstPlExposure::frameRate()
{
    Started s;
    s.proc().settings.exposureTime = 5000;
    // Read from the camera rather than written as a number, so the test does not depend on the
    // starting level.
    const std::uint16_t level = s.cam.frameRateLevel;
    QCOMPARE(s.cam.SetFrameRate(level, false, 0), S_FALSE);
    QCOMPARE(s.cam.SetFrameRate(level + 1, false, 0), S_OK);
    // The order matters to the check: the new rate goes out first, the exposure time after it.
    QCOMPARE(s.fake().calls, (Calls{"SetFrameRate " + std::to_string(level + 1), "SetExpoTime 5000"}));

    Started b(MF_PRECISE_FRAMERATE);
    // Sets the divisor used below: speedMax + 1 = 4 levels, so level 1 stands for half the
    // bandwidth.
    b.m.record.speedMax = 3;
    b.fake().preciseMin = 10;
    b.fake().preciseMax = 200;
    b.proc().settings.exposureTime = 5000;
    QCOMPARE(b.cam.SetFrameRate(1, true, 0), S_OK);
    // (1 + 1) x 100 / (3 + 1) = 50 %, then the largest precise value.
    QCOMPARE(b.fake().calls, (Calls{"SetBandwidth 50 1", "SetExpoTime 5000", "SetExpoTime 5000"}));
    QCOMPARE(b.cam.precise, 200u);
    QCOMPARE(int(b.cam.bandwidth), 50);
    // 50 is the current bandwidth, so the call has nothing to change.
    QCOMPARE(b.cam.SetBandwidthLoose(50), S_FALSE);
    b.fake().calls.clear();
    // The percentage is held within 1 to 100: 0 is raised to 1 here, and 250 is lowered to 100
    // below.
    QCOMPARE(b.cam.SetBandwidthLoose(0), S_OK);
    QCOMPARE(b.fake().calls, (Calls{"SetBandwidth 1 1"}));
    b.cam.PlbSetBandwidth(250, false);
    QCOMPARE(int(b.cam.bandwidth), 100);
}

void TstPlExposure::lightFrequency()
{
    Started s;
    // With auto exposure off, a change of light frequency must act at once on the time that is
    // set.
    s.proc().settings.aeMode = 0;
    s.proc().settings.exposureTime = 14999;
    // The setter refuses an unknown mode, although antiFlickerRound would treat it as off.
    QCOMPARE(s.cam.PL_SetLightFrquency(3), E_INVALIDARG);
    QCOMPARE(s.cam.PL_SetLightFrquency(1), S_OK);
    QCOMPARE(int(s.proc().settings.lightFrequency), 1);
    // The request of 14999 is rounded to one period of the new mode and written without a further
    // call.
    QCOMPARE(s.fake().calls, (Calls{"SetExpoTime 10000"}));
    s.proc().settings.aeMode = 1; // auto exposure on: the search takes it
    QCOMPARE(s.cam.PL_SetLightFrquency(0), S_OK);
    // Still just the write from before: the new frequency was accepted, but no exposure was sent.
    QCOMPARE(s.fake().calls.size(), std::size_t(1));
}

QTEST_GUILESS_MAIN(TstPlExposure)
#include "tst_plexposure.moc"
