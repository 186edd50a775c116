// The camera object of a USB model on the simulated camera: the factory and
// its construction steps, the interfaces, the life-cycle operations and
// frames through the threads to push callbacks and pull queues.

#include "camerahandles.h"
#include "cpupolicy.h"
#include "camerafixture.h"
#include "devnode.h"
#include "implcfg.h"
#include "implusb.h"
#include "islay.h"
#include "logcapture.h"
#include "modelregistry.h"
#include "simrequests.h"

#include <QtTest>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

using namespace orvikcam;

namespace {

std::atomic<int> g_throwAt{0};
// Called at each numbered construction step and throws only at the chosen one. g_throwAt has to be
// set before the probe is installed.
void throwingProbe(int step)
{
    if (step == g_throwAt)
        throw std::runtime_error("step");
}

// Context of the push callback. The test thread polls the counters while the callback runs, so
// they are atomic, and the two vectors are guarded by mutex. A test sets sleepMs to act as a slow
// consumer, and camera to have the ready queue measured.
struct Frames {
    std::atomic<int> sleepMs{0};
    BaseImpl *camera = nullptr;
    std::atomic<int> maxReady{0};
    std::vector<unsigned> seqs;
    std::atomic<int> frames{0};
    std::atomic<int> nulls{0};
    std::atomic<int> stills{0};
    std::mutex mutex;
    std::vector<unsigned> widths;
    static void callback(const void *image, const void *header, int isSnap, void *context)
    {
        auto *f = static_cast<Frames *>(context);
        // A null image carries no frame; the unplug tests count these as the end of the stream,
        // and they must not touch the header.
        if (!image) {
            ++f->nulls;
            return;
        }
        const auto *info = static_cast<const OrvikcamFrameInfo *>(header);
        {
            std::lock_guard<std::mutex> lock(f->mutex);
            f->widths.push_back(info->width);
            f->seqs.push_back(info->seq);
        }
        // The camera's queue lock is taken only after the lock above has been released, so the two
        // are never held together here. maxReady records the longest queue seen from inside a
        // callback.
        if (f->camera) {
            std::lock_guard<std::mutex> lock(f->camera->m_frontMutex);
            f->maxReady = std::max<int>(f->maxReady, int(f->camera->m_readyNodes.size()));
        }
        if (f->sleepMs)
            QThread::msleep(unsigned(f->sleepMs));
        // A still is recognised either by the argument or by bit 0x8000 of the frame's flags.
        if (isSnap || (info->flag & 0x8000))
            ++f->stills;
        // Counted last: once a waiting test sees the new count, the frame's width, sequence number
        // and still mark are already recorded.
        ++f->frames;
    }
};

} // namespace

class TestBaseImpl : public QObject
{
    Q_OBJECT

    SimCameraPlug m_fixture;
    std::vector<BaseImpl *> m_objects; // closed by cleanup, whatever the test did

    // Creates the object with a fresh settings store and lists it for cleanup, since a failed
    // check returns from the test at once and would skip a close written there.
    BaseImpl *make(const ModelRecord *record)
    {
        BaseImpl *c = ImplUsb<CIslay>::Create(u"0-3723", new Implcfg, record);
        m_objects.push_back(c);
        return c;
    }

    const ModelRecord *islay() const { return FindModelByProductId(0x3723); }

    // Prepares the simulated camera to answer like this model. It has to come before make, because
    // creating the object already performs the first open. The block size is taken from the SDK's
    // own table, so both sides agree on it.
    void streamingCamera()
    {
        m_fixture.cam->setIslayGeometry(true);
        m_fixture.cam->setBlockSize(kSonyCmosModels[0].bulkSize);
        m_fixture.cam->setSensorI2c(0, 8);
    }

private slots:
    void initTestCase()
    {
        // A scale of 0.01 makes test-clock time pass a hundred times faster than real time: 150 ms
        // of real waiting are 15 s for the SDK.
        Win::Clock::setScale(0.01);
        setLogSink(keepLog);
        putFlags(0x200, 0x48300);
        RegisterUsbModelFactories();
    }
    void init()
    {
        m_fixture.init();
        // Emptied after the fixture is set up, so tests that count log lines start from zero.
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_log.clear();
    }
    void cleanup()
    {
        // The probe goes first, so nothing can throw during the clean-up. The objects are closed
        // next, while the fixture still holds their camera, and the fixture itself goes last.
        setConstructionProbe(nullptr);
        for (BaseImpl *c : m_objects)
            c->close();
        m_objects.clear();
        m_fixture.cleanup();
    }

    void rowsHaveFactories()
    {
        QVERIFY(FactoryOf(FindModelByProductId(0x3723)));
        QVERIFY(FactoryOf(FindModelByProductId(0x4723)));
        // The registry must lead to the very function that make calls directly, so both ways build
        // the same type.
        QVERIFY(FactoryOf(FindModelByProductId(0x3723)) == &ImplUsb<CIslay>::Create);
    }

    // One allocation: the device and pipeline parts lie inside the object.
    void oneAllocation()
    {
        streamingCamera();
        BaseImpl *c = make(islay());
        QVERIFY(c);
        const auto *lo = reinterpret_cast<const char *>(c);
        const auto *hi = lo + sizeof(ImplUsb<CIslay>);
        // Each part must begin within the sizeof bytes that start at the object's address; a part
        // allocated on its own would lie outside that range.
        for (const void *p : {static_cast<const void *>(c->m_device), static_cast<const void *>(c->m_pipeline),
                              static_cast<const void *>(c->m_usb)})
            QVERIFY(p >= lo && p < hi);
        QCOMPARE(c->m_pipeline->device, c->m_device);
        QCOMPARE(c->m_device->m_hrOpen, S_OK);
        QVERIFY(logHas("FirstOpen: HrOpen = 0x00000000"));
    }

    // A throw at each construction step reaches the caller; what was built
    // is undone (the sanitizer build checks that nothing leaks).
    void throwAtEachStep_data()
    {
        // The numbers are those passed to the probe. The rows cover both ends of construction: 1
        // and 2 come before the parts are joined, 8 and 9 when they are linked and first opened.
        QTest::addColumn<int>("step");
        QTest::newRow("camera object") << 1;
        QTest::newRow("device") << 2;
        QTest::newRow("links") << 8;
        QTest::newRow("first open") << 9;
    }
    void throwAtEachStep()
    {
        QFETCH(int, step);
        streamingCamera();
        g_throwAt = step;
        setConstructionProbe(throwingProbe);
        bool thrown = false;
        try {
            // The throw leaves Create before it returns an object, so there is nothing for cleanup
            // to close.
            ImplUsb<CIslay>::Create(u"0-3723", new Implcfg, islay());
        } catch (const std::runtime_error &) {
            thrown = true;
        }
        QVERIFY(thrown);
        // Without this the next Create would reach the same step and throw again.
        setConstructionProbe(nullptr);
        // The camera is free again: a second object opens it.
        BaseImpl *c = make(islay());
        QCOMPARE(c->m_device->m_hrOpen, S_OK);
    }

    // With nothing plugged in, creation still returns an object and the failure is kept in
    // m_hrOpen. start hands back that stored value and leaves m_started false, whereas
    // OpenInternal turns the same failure into a null result.
    void failedOpenYieldsAnObject()
    {
        Usb::Sim::unplugAll();
        BaseImpl *c = make(islay());
        QVERIFY(c);
        const HRESULT hr = c->m_device->m_hrOpen;
        QVERIFY(hr < 0);
        char text[32];
        std::snprintf(text, sizeof text, "HrOpen = 0x%08x", unsigned(hr));
        QVERIFY(logHas(text));
        Events e;
        QCOMPARE(c->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, Events::callback, &e, nullptr, 0), hr);
        QVERIFY(!c->m_started);
        // Through the export path a camera that cannot be opened gives no handle.
        QVERIFY(!OpenInternal(u"0-3723"));
    }

    // A plugged camera whose open fails: the first start reports the stored
    // result and writes nothing to the camera.
    void failedOpenStartsWithoutWrites()
    {
        streamingCamera();
        // The device stays listed but refuses the next 1000 opens, far more than the test is
        // likely to use up in retries.
        Usb::Sim::setOpenFailures(Usb::Sim::plugged().front(), 1000);
        BaseImpl *c = make(islay());
        const HRESULT hr = c->m_device->m_hrOpen;
        QVERIFY(hr < 0);
        // Whatever creation sent is dropped, so a non-empty list afterwards could come only from
        // start.
        m_fixture.cam->clearRequests();
        Events e;
        QCOMPARE(c->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, Events::callback, &e, nullptr, 0), hr);
        QVERIFY(m_fixture.cam->requests().empty());
        QVERIFY(!c->m_started);
    }

    void interfaces()
    {
        streamingCamera();
        BaseImpl *c = make(islay());
        // A non-null start value shows that the call really writes the pointer, including the null
        // it must store for an unknown interface.
        void *out = reinterpret_cast<void *>(1);
        QCOMPARE(c->QueryInterface(kIidUnknown, &out), S_OK);
        QCOMPARE(out, static_cast<void *>(c->handle()));
        QCOMPARE(c->QueryInterface(kIidZIvoduze, &out), S_OK);
        QCOMPARE(out, static_cast<void *>(c->handle()));
        QCOMPARE(c->QueryInterface(kIidUnknown, nullptr), E_POINTER);
        const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
        QCOMPARE(c->QueryInterface(other, &out), E_NOINTERFACE);
        QCOMPARE(out, nullptr);
        QCOMPARE(c->QueryInterface(kIidVersion, &out), S_OK);
        auto *version = static_cast<ZIvoduzeVersion *>(out);
        void *back = nullptr;
        QCOMPARE(version->QueryInterface(kIidUnknown, &back), S_OK); // siblings forward
        QCOMPARE(back, static_cast<void *>(c->handle()));
        // Release answers 2 just as AddRef does, in each of the five rounds. The result is
        // therefore no live reference count: one that went up to 2 would come back down to 1.
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(c->AddRef(), 2u);
            QCOMPARE(c->Release(), 2u);
        }
    }

    void lifeCycleRefusals()
    {
        streamingCamera();
        BaseImpl *c = make(islay());
        QCOMPARE(c->pause(true), E_UNEXPECTED);
        QCOMPARE(c->trigger(1), E_UNEXPECTED);
        // A count of 0 is an invalid argument even though the camera is also stopped; with a valid
        // count the stopped state is what gets reported.
        QCOMPARE(c->snap(0, 0, false, 0), E_INVALIDARG);
        QCOMPARE(c->snap(0, 1, false, 0), E_UNEXPECTED);
        QCOMPARE(c->flush(), S_OK); // nothing moved
        // Works on a copy, so the shared model table keeps its flags. The copy lives only in this
        // function, so m_model is pointed back at the table row before the object is closed in
        // cleanup.
        ModelRecord single = *islay();
        single.flags |= MF_TRIGGER_SINGLE;
        c->m_model = &single;
        QCOMPARE(c->trigger(2), E_INVALIDARG); // even when stopped
        c->m_model = islay();
        c->stop(); // stopped: only the log lines
        QVERIFY(logHas("stop: <--"));
    }

    void pushFrames()
    {
        streamingCamera();
        BaseImpl *c = make(islay());
        Frames f;
        Events e;
        QVERIFY(c->start(nullptr, nullptr, Frames::callback, nullptr, nullptr, &f, Events::callback, &e, nullptr, 0) >= 0);
        QVERIFY(c->m_started);
        QVERIFY(waitUntil([&] { return f.frames >= 5; }));
        QCOMPARE(c->pause(true), S_OK);
        // Asking for the state already in force succeeds with S_FALSE and changes nothing.
        QCOMPARE(c->pause(true), S_FALSE);
        QCOMPARE(c->pause(false), S_OK);
        QCOMPARE(c->snap(0xEEEEEEEEu, 3, false, 0), S_OK); // no still resolutions: the video one
        QVERIFY(waitUntil([&] { return f.stills >= 3; }));
        QCOMPARE(c->trigger(1), E_UNEXPECTED); // not in trigger mode
        c->stop();
        QVERIFY(!c->m_started);
        // An ordinary stop sends no null image; that is kept for a stream that ends by itself. The
        // value is read after stop, when no more callbacks come.
        QCOMPARE(f.nulls.load(), 0);
        {
            std::lock_guard<std::mutex> lock(f.mutex);
            QCOMPARE(f.widths.front(), 1920u);
        }
        // In push mode no frame is taken through the pull functions, so that counter must read 0.
        QVERIFY(logHas("stopStep: pull ok = 0, pipeline = "));
        QVERIFY(logHas("stopStep: grab ok = "));
        QVERIFY(logHas(", retry = "));
    }

    // Each start runs the pipeline's open step before the stream step, each
    // stop stores the settings after the threads are joined; the first set-up
    // runs once, at the first open. Every start holds the CPU policy until
    // its stop, a failed one included.
    void startAndStopSteps()
    {
        streamingCamera();
        // Turns the CPU policy on for this test only; the last line of the test sets it back to 0
        // so later tests start without it.
        initCpuPolicy(1, Win::systemPowerScheme());
        BaseImpl *c = make(islay());
        // The set-up line appears once after creation and is checked again after two full runs, so
        // a start that repeated the first set-up would be noticed.
        QCOMPARE(logLinesWith("First: ").size(), std::size_t(1));
        for (unsigned run = 1; run <= 2; ++run) {
            Frames f;
            Events e;
            QVERIFY(c->start(nullptr, nullptr, Frames::callback, nullptr, nullptr, &f, Events::callback, &e, nullptr,
                             0) >= 0);
            // One running camera holds the policy, and stop must give it back before the next
            // round, or the count would grow to 2.
            QCOMPARE(streamingCameras(), 1u);
            QVERIFY(waitUntil([&] { return f.frames >= 2; }));
            c->stop();
            QCOMPARE(streamingCameras(), 0u);
            const auto step1 = logLinesWith("InitPipeLineStep1: res = "), step2 = logLinesWith("InitPipeLineStep2");
            const auto joined = logLinesWith("stopStep: -->"), flushed = logLinesWith("FlushCfg");
            QCOMPARE(step1.size(), std::size_t(run));
            QCOMPARE(step2.size(), std::size_t(run));
            QCOMPARE(joined.size(), std::size_t(run));
            QCOMPARE(flushed.size(), std::size_t(run));
            // The vectors hold positions in the log, and back() is the newest line of each kind.
            // The positions must rise from open step to stream step, then the joined threads and
            // the stored settings; the processor stop comes after that.
            QVERIFY(step1.back() < step2.back() && step2.back() < joined.back() && joined.back() < flushed.back());
            const auto processorStopped = logLinesWith("PL_Stop");
            QCOMPARE(processorStopped.size(), std::size_t(run));
            QVERIFY(flushed.back() < processorStopped.back());
        }
        QCOMPARE(logLinesWith("First: ").size(), std::size_t(1));

        // Makes the next object fail its open, to show that a refused start leaves no hold on the
        // policy behind.
        Usb::Sim::setOpenFailures(Usb::Sim::plugged().front(), 1000);
        BaseImpl *failing = make(islay());
        QVERIFY(failing->m_device->m_hrOpen < 0);
        Events e;
        QVERIFY(failing->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, Events::callback, &e, nullptr, 0) <
                0);
        QCOMPARE(streamingCameras(), 0u);
        initCpuPolicy(0, nullptr);
    }

    // A held readout region goes to the camera at start, as its rectangle
    // list when it has one; so does a region changed before a thread restart.
    void readoutRegionAtStart()
    {
        streamingCamera();
        BaseImpl *c = make(islay());
        // The region measures 960 x 600, and its list covers two diagonal quarters of it. The
        // write logs the enclosing region as "real" and each rectangle by its index, so index 1 is
        // the lower right one.
        c->m_device->m_storedRoi = RoiRect{0, 0, 960, 600};
        c->m_device->m_roiList = {RoiRect{0, 0, 480, 300}, RoiRect{480, 300, 960, 600}};
        c->m_device->m_roiPending = 1;
        Frames f;
        Events e;
        QVERIFY(c->start(nullptr, nullptr, Frames::callback, nullptr, nullptr, &f, Events::callback, &e, nullptr, 0) >=
                0);
        QCOMPARE(logLinesWith("bWriteRoi: real = [0, 0, 960, 600]").size(), std::size_t(1));
        QVERIFY(logHas("bWriteRoi: 1 = [480, 300, 960, 600]"));
        // The start clears the mark once the region has been written. If it stayed set, the check
        // for a second write below would prove nothing.
        QCOMPARE(c->m_device->m_roiPending, std::uint8_t(0));
        // Restarts only the threads, without a full stop and start. The mark is set between the
        // two steps, and the count of "real" lines goes from 1 to 2.
        c->stopStep();
        c->m_device->m_roiPending = 1;
        QVERIFY(c->startStep(false) >= 0);
        QCOMPARE(logLinesWith("bWriteRoi: real = [0, 0, 960, 600]").size(), std::size_t(2));
        QCOMPARE(c->m_device->m_roiPending, std::uint8_t(0));
        c->stop();
    }

    void pullFrames()
    {
        streamingCamera();
        // Opens by the export path, which also registers a handle. The object is therefore not in
        // m_objects until the end of the test.
        BaseImpl *c = OpenInternal(u"0-3723");
        QVERIFY(c);
        QCOMPARE(findHandle(c->handle()), c);
        c->m_pipeline->rgbMode = 3; // grey 8
        Events e;
        QVERIFY(c->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, Events::callback, &e, nullptr, 0) >= 0);
        // A second start on a running camera is refused and leaves the first one working, as the
        // images awaited next show.
        QCOMPARE(c->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, Events::callback, &e, nullptr, 0),
                 E_UNEXPECTED);
        QVERIFY(waitUntil([&] { return e.count(ORVIKCAM_EVENT_IMAGE) >= 2; }));
        OrvikcamFrameInfo info{};
        // A null buffer reads only the frame's description and leaves the frame in the queue for
        // the pulls that follow.
        QCOMPARE(c->PullImageV3(nullptr, 24, 0, &info), S_OK); // peek
        QCOMPARE(info.width, 1920u);
        QCOMPARE(info.height, 1200u);
        std::vector<std::uint8_t> out(1920 * 1200 * 3);
        // 16 bits per pixel does not fit the grey mode set above. The next pull still succeeds, so
        // the refused one used up no frame.
        QCOMPARE(c->PullImageV3(out.data(), 16, 0, &info), E_INVALIDARG); // nothing taken
        // A row is 1920 x 3 = 5760 bytes, already a multiple of four, so padded and unpadded rows
        // have the same size and the buffer fits either way.
        QCOMPARE(c->PullImageV3(out.data(), 24, -1, &info), S_OK);
        QCOMPARE(out[0], out[1]); // grey replicated
        QCOMPARE(out[1], out[2]);
        QCOMPARE(c->triggersync(0, out.data(), 24, 0, &info), E_UNEXPECTED); // not in trigger mode
        QCOMPARE(c->flush() >= 0, true);
        // The handle leaves the registry first; then the object joins m_objects, so cleanup closes
        // it exactly once.
        takeHandle(c->handle());
        m_objects.push_back(c);
    }

    void emptyPullAndWindowEvents()
    {
        streamingCamera();
        BaseImpl *c = make(islay());
        int window = 0;
        QVERIFY(c->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &window, 0x401) >= 0);
        // 0x1000000 lies just above the 0xFFFFFF that the loop below allows, so a posted private
        // event would be caught there.
        c->EvtCallback(0x1000000); // private: never posted
        c->stop();
        std::vector<std::uint8_t> out(16);
        // After the stop no frame is waiting, so the 16-byte buffer is never written to.
        QCOMPARE(c->PullImageV3(out.data(), 24, 0, nullptr), E_PENDING);
        for (const Win::PostedMessage &m : Win::drainPostedMessages(&window)) {
            QCOMPARE(m.message, 0x401u);
            QCOMPARE(m.lParam, std::intptr_t(0));
            QVERIFY(m.wParam <= 0xFFFFFF);
        }
        // Window mode posts (message, code, 0), images among them.
        QVERIFY(c->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &window, 0x402) >= 0);
        // Draining removes the messages from the window's queue, so each poll adds them to this
        // list; otherwise those seen in earlier polls would be lost to the final check.
        std::vector<Win::PostedMessage> posted;
        QVERIFY(waitUntil([&] {
            for (const Win::PostedMessage &m : Win::drainPostedMessages(&window))
                posted.push_back(m);
            return std::any_of(posted.begin(), posted.end(),
                               [](const Win::PostedMessage &m) { return m.wParam == ORVIKCAM_EVENT_IMAGE; });
        }));
        c->stop();
        for (const Win::PostedMessage &m : posted) {
            QCOMPARE(m.message, 0x402u);
            QCOMPARE(m.lParam, std::intptr_t(0));
        }
    }

    void noFrameTimeout()
    {
        streamingCamera();
        BaseImpl *c = make(islay());
        c->m_pipeline->exposureMax = 1000000;
        // The value 1 asks for a time-out derived from the longest exposure: 1000000 us are 1000
        // ms, and the result of 4000 ms fits that plus 3000. The 250 set afterwards is used as
        // given, although it is shorter.
        c->putNoFrameTimeout(1);
        QCOMPARE(c->noFrameTimeoutMs(), 4000u);
        c->putNoFrameTimeout(250);
        QCOMPARE(c->noFrameTimeoutMs(), 250u);
    }

    // From a frame callback: the object's own thread (a restart there would
    // join itself); pause works there without parking the caller.
    void ownThreads()
    {
        streamingCamera();
        BaseImpl *c = make(islay());
        QCOMPARE(c->CheckWrongThread(), S_OK);
        // The callback runs on one of the object's own threads. It counts each time the thread
        // check refuses it, and pauses the camera once; the paused flag keeps later frames from
        // doing so again.
        struct Probe {
            BaseImpl *c;
            std::atomic<int> wrong{0};
            std::atomic<int> paused{0};
            static void callback(const void *image, const void *, int, void *context)
            {
                auto *p = static_cast<Probe *>(context);
                if (!image)
                    return;
                if (p->c->CheckWrongThread() == RPC_E_WRONG_THREAD)
                    ++p->wrong;
                if (p->paused == 0 && p->c->pause(true) == S_OK)
                    p->paused = 1;
            }
        } probe{c};
        QVERIFY(c->start(nullptr, nullptr, Probe::callback, nullptr, nullptr, &probe, nullptr, nullptr, nullptr, 0) >= 0);
        QVERIFY(waitUntil([&] { return probe.paused == 1 && probe.wrong >= 1; }));
        QCOMPARE(c->CheckWrongThread(), S_OK); // the controlling thread
        // S_OK rather than S_FALSE shows that the pause made inside the callback was really in
        // force.
        QCOMPARE(c->pause(false), S_OK);
        c->stop();
    }

    // Real-time 1 with a slow callback: at most one frame waits; real-time 0:
    // every frame in order while the grab waits for buffers.
    void realTimeModes_data()
    {
        QTest::addColumn<int>("realTime");
        QTest::newRow("1, newest only") << 1;
        QTest::newRow("0, every frame") << 0;
    }
    void realTimeModes()
    {
        QFETCH(int, realTime);
        streamingCamera();
        // The camera delivers 24 frames and then no more, so both modes have a fixed number to
        // compare with.
        m_fixture.cam->setFrameLimit(24);
        BaseImpl *c = make(islay());
        c->m_realTime = realTime;
        Frames f;
        // The sleep makes the consumer slower than the camera, so frames have to queue up or be
        // dropped.
        f.sleepMs = 15;
        f.camera = c;
        QVERIFY(c->start(nullptr, nullptr, Frames::callback, nullptr, nullptr, &f, nullptr, nullptr, nullptr, 0) >= 0);
        QVERIFY(waitUntil([&] { return c->m_grabOk >= 24u; }));
        // Waits until the queue has drained: no node is ready and at most one is not back among
        // the free ones. Stopping earlier could lose frames that mode 0 promises to deliver.
        QVERIFY(waitUntil([&] {
            std::lock_guard<std::mutex> lock(c->m_frontMutex);
            return c->m_readyNodes.empty() && c->m_freeNodes.size() + 1 >= c->m_frontCount;
        }));
        c->stop();
        std::lock_guard<std::mutex> lock(f.mutex);
        if (realTime == 1) {
            // In mode 1 newer frames replace the one waiting, so some of the 24 never reach the
            // callback and the queue never holds two.
            QVERIFY(f.maxReady <= 1);
            QVERIFY(f.frames < 24);
        } else {
            QCOMPARE(f.frames.load(), 24);
            // Sequence numbers start at 1: index 0 holds 1 and index 23 holds 24, with no gap or
            // swap.
            for (std::size_t i = 0; i < f.seqs.size(); ++i)
                QCOMPARE(f.seqs[i], unsigned(i + 1));
            // A count above zero proves that the grab really ran out of buffers, so the mode was
            // tested under pressure.
            QVERIFY(c->m_frontWaits > 0u);
        }
    }

    // Emulated software trigger: 65535 runs without end, n gives n frames, 0 stops.
    void emulatedTrigger()
    {
        streamingCamera();
        BaseImpl *c = make(islay());
        Frames f;
        QVERIFY(c->start(nullptr, nullptr, Frames::callback, nullptr, nullptr, &f, nullptr, nullptr, nullptr, 0) >= 0);
        c->m_device->m_triggerMode = 1;
        QCOMPARE(c->trigger(0xFFFF), S_OK);
        // 65535 is turned into a countdown near the top of a signed 32-bit number, which in
        // practice does not run out.
        QVERIFY(c->m_triggerCountdown > 0x7FFF0000);
        QCOMPARE(c->snap(0, 1, false, 0), E_UNEXPECTED); // no snap in trigger mode
        QCOMPARE(c->trigger(0), S_OK);
        // Stopping the trigger only parks the grab: the thread still counts as running while the
        // countdown is 0.
        QVERIFY(waitUntil([&] { return c->m_grabState == kThreadRunning && c->m_triggerCountdown == 0; }));
        // Parked on the trigger: three frames for trigger(3).
        QVERIFY(waitUntil([&] {
            std::lock_guard<std::mutex> lock(c->m_frontMutex);
            return c->m_readyNodes.empty();
        }));
        // A frame may have left the queue but still be in the callback; this pause lets it finish
        // before the starting counts are read.
        QTest::qWait(20);
        const int before = f.frames;
        const unsigned grabbed = c->m_grabOk;
        QCOMPARE(c->trigger(3), S_OK);
        QVERIFY(waitUntil([&] { return c->m_grabOk >= grabbed + 3; }));
        QVERIFY(waitUntil([&] { return f.frames >= before + 3; }));
        // Exactly three: a fourth grabbed frame would mean that the countdown did not stop at 0.
        QCOMPARE(c->m_grabOk.load(), grabbed + 3);
        c->stop();
    }

    // No frame for longer than the time-out: 0x0082 on each further empty read; none while paused.
    void noFrameEvents()
    {
        streamingCamera();
        BaseImpl *c = make(islay());
        c->m_pipeline->exposureMax = 20000; // reads time out after 3020 ms
        // One empty read takes 3020 ms, still under 3500; the second reaches 6040 and raises the
        // first event. Each further empty read then adds another.
        c->putNoFrameTimeout(3500);
        Frames f;
        Events e;
        QVERIFY(c->start(nullptr, nullptr, Frames::callback, nullptr, nullptr, &f, Events::callback, &e, nullptr, 0) >= 0);
        QVERIFY(waitUntil([&] { return f.frames >= 2; }));
        // Silent for the rest of the test (stop ends it): a loaded machine may
        // take many times the two time-outs of the test clock to see them.
        m_fixture.cam->setSilentFor(100000000);
        QVERIFY(waitUntil([&] { return e.count(ORVIKCAM_EVENT_NOFRAMETIMEOUT) >= 2; }));
        QCOMPARE(c->pause(true), S_OK);
        // Read after the pause took effect. The 15 s that follow would leave room for four reads
        // of 3020 ms, so a missing pause check would show.
        const int during = e.count(ORVIKCAM_EVENT_NOFRAMETIMEOUT);
        QTest::qWait(150); // 15 s of the test clock: paused reads raise nothing
        QCOMPARE(e.count(ORVIKCAM_EVENT_NOFRAMETIMEOUT), during);
        c->stop();
    }

    // Time-out 0 at 10000 us: (10000 x 102 + 50) / 100 + 4000 ms, then RPC_E_TIMEOUT.
    void triggerSyncTimesOut()
    {
        streamingCamera();
        BaseImpl *c = make(islay());
        Events e;
        QVERIFY(c->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, Events::callback, &e, nullptr, 0) >= 0);
        m_fixture.cam->setSilentFor(1000000);
        c->m_device->m_triggerMode = 1;
        // The exposure is stored both in the processor's settings, if there is one, and in
        // triggerModeTime, so the time-out comes from 10000 whichever of them is read.
        if (c->m_pipeline->proc8)
            c->m_pipeline->proc8->settings.exposureTime = 10000;
        c->m_pipeline->triggerModeTime = 10000;
        std::vector<std::uint8_t> out(1920 * 1200 * 3);
        const std::int64_t t0 = Win::Clock::nowMs();
        const HRESULT hr = c->triggersync(0, out.data(), 24, 0, nullptr);
        const std::int64_t waited = Win::Clock::nowMs() - t0;
        const HRESULT noBuffer = c->triggersync(0, nullptr, 24, 0, nullptr);
        c->stop();
        QCOMPARE(hr, RPC_E_TIMEOUT);
        // (10000 x 102 + 50) / 100 is 10200 in whole numbers, and 4000 more makes 14200 ms; the
        // check allows 10 ms less.
        QVERIFY2(waited >= 14190, qPrintable(QString::number(waited))); // the clock's millisecond steps
        QCOMPARE(noBuffer, E_POINTER);
    }

    // A still at another resolution: the grab parks, the sensor switches, the
    // still comes through the model's grab, and video resumes at its size.
    void separateStill_data()
    {
        QTest::addColumn<bool>("pull");
        QTest::newRow("push") << false;
        QTest::newRow("pull") << true;
    }
    void separateStill()
    {
        QFETCH(bool, pull);
        streamingCamera();
        static ModelRecord withStills; // outlives the object, which cleanup closes
        withStills = *islay();
        // With two still resolutions, index 1 is valid and index 2 is the first one refused with
        // E_INVALIDARG.
        withStills.stillResCount = 2;
        BaseImpl *c = make(&withStills);
        Frames f;
        Events e;
        QVERIFY(c->start(nullptr, nullptr, pull ? nullptr : Frames::callback, nullptr, nullptr, &f, Events::callback,
                         &e, nullptr, 0) >= 0);
        // One condition serves both rows: push mode counts callbacks, while in pull mode frames
        // stays 0 and only the image events move.
        QVERIFY(waitUntil([&] { return f.frames >= 2 || e.count(ORVIKCAM_EVENT_IMAGE) >= 2; }));
        QCOMPARE(c->snap(1, 1, false, 0), S_OK);
        QCOMPARE(c->snap(2, 1, false, 0), E_INVALIDARG);
        if (pull) {
            QVERIFY(waitUntil([&] { return e.count(ORVIKCAM_EVENT_STILLIMAGE) >= 1; }));
            std::vector<std::uint8_t> out(1920 * 1200 * 4);
            OrvikcamFrameInfo info{};
            QCOMPARE(c->PullStillImageV3(out.data(), 24, 0, &info), S_OK);
            QCOMPARE(info.width, 960u);
            QCOMPARE(info.height, 600u);
            QVERIFY(info.flag & 0x8000);
            // snap asked for one still, so the queue must be empty after the first has been taken.
            QCOMPARE(c->PullStillImageV3(out.data(), 24, 0, &info), E_PENDING);
        } else {
            QVERIFY(waitUntil([&] { return f.stills >= 1; }));
            std::lock_guard<std::mutex> lock(f.mutex);
            // Any position will do, since video frames of 1920 may arrive before and after the
            // still. The width is recorded before stills is raised, so it is already there.
            QVERIFY(std::find(f.widths.begin(), f.widths.end(), 960u) != f.widths.end());
        }
        // Video again at the video size (pull mode: once the queue has room).
        if (pull)
            QVERIFY(c->flush() >= 0);
        // Counts taken only after the still has arrived, so the two frames awaited next prove that
        // video really resumed.
        const int frames = f.frames, images = e.count(ORVIKCAM_EVENT_IMAGE);
        QVERIFY(waitUntil([&] { return f.frames >= frames + 2 || e.count(ORVIKCAM_EVENT_IMAGE) >= images + 2; }));
        QCOMPARE(int(c->m_pipeline->resolution), 0);
        QVERIFY(logHas("end_to_still_grab: StillCapture: 0, false"));
        c->stop();
    }

    // No callbacks, no pipeline thread: frames are read synchronously.
    void synchronousReads()
    {
        streamingCamera();
        BaseImpl *c = make(islay());
        // With neither a callback nor a window to notify, start creates no pipeline thread; the
        // caller does that work through pullax.
        QVERIFY(c->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0) >= 0);
        QVERIFY(!c->m_pipelineThread);
        std::vector<std::uint8_t> out(paddedImageBytes(24, 1920, 1200));
        std::uint64_t ts = 1;
        int got = 0;
        // Results other than S_OK just mean another try; the loop ends after two good frames or at
        // the time limit.
        QVERIFY(waitUntil([&] {
            const HRESULT hr = c->pullax(out.data(), std::uint32_t(out.size()), nullptr, &ts);
            got += hr == S_OK;
            return got >= 2;
        }));
        // 100 bytes cannot hold a 1920 x 1200 image. Either refusal passes, and the second call is
        // made only if the first did not return E_FAIL.
        QCOMPARE(c->pullax(out.data(), 100, nullptr, &ts) == E_FAIL || c->pullax(out.data(), 100, nullptr, &ts) == S_FALSE,
                 true);
        QCOMPARE(c->pullaxstill(out.data(), nullptr), S_OK);
        QVERIFY(c->m_pullOk >= 2u);
        c->stop();
    }

    // A row pitch too small: E_OUTOFMEMORY and the frame stays queued.
    void shortRowPitchKeepsTheFrame()
    {
        streamingCamera();
        // With a single frame in the whole stream, the later successful pull can only return the
        // frame that the refused one left behind.
        m_fixture.cam->setFrameLimit(1);
        BaseImpl *c = make(islay());
        Events e;
        QVERIFY(c->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, Events::callback, &e, nullptr, 0) >= 0);
        QVERIFY(waitUntil([&] { return e.count(ORVIKCAM_EVENT_IMAGE) >= 1; }));
        std::vector<std::uint8_t> out(1920 * 1200 * 4);
        // A 24-bit row needs 1920 x 3 = 5760 bytes, so a pitch of 100 is refused before the frame
        // is taken.
        QCOMPARE(c->PullImageV3(out.data(), 24, 100, nullptr), E_OUTOFMEMORY);
        OrvikcamFrameInfo info{};
        QCOMPARE(c->PullImageV3(out.data(), 24, 1920 * 3, &info), S_OK);
        QCOMPARE(info.seq, 1u);
        QCOMPARE(c->PullImageV3(out.data(), 24, 0, &info), E_PENDING);
        c->stop();
    }

    void unplugEndsTheStream()
    {
        streamingCamera();
        BaseImpl *c = make(islay());
        Frames f;
        Events e;
        QVERIFY(c->start(nullptr, nullptr, Frames::callback, nullptr, nullptr, &f, Events::callback, &e, nullptr, 0) >= 0);
        QVERIFY(waitUntil([&] { return f.frames >= 2; }));
        Usb::Sim::unplugAll();
        QVERIFY(waitUntil([&] { return f.nulls > 0; }));
        // Either event may report the loss, but exactly one in total; both together, or one of
        // them twice, would not equal 1.
        QVERIFY(waitUntil([&] { return e.count(ORVIKCAM_EVENT_DISCONNECTED) + e.count(ORVIKCAM_EVENT_ERROR) == 1; }));
        const int frames = f.frames;
        c->stop();
        QCOMPARE(f.nulls.load(), 1);
        // No image may follow the null frame, not even during the stop.
        QCOMPARE(f.frames.load(), frames);
    }

    // Disabling the camera's device node unplugs it: one null frame, then 0x0081.
    void disabledNodeEndsTheStream()
    {
        streamingCamera();
        BaseImpl *c = make(islay());
        Frames f;
        Events e;
        QVERIFY(c->start(nullptr, nullptr, Frames::callback, nullptr, nullptr, &f, Events::callback, &e, nullptr, 0) >= 0);
        QVERIFY(waitUntil([&] { return f.frames >= 2; }));
        std::vector<Setup::DEVINST> nodes;
        // The same id that opens the camera also finds its device node; exactly one is expected,
        // and it is the one disabled next.
        QCOMPARE(LookupDevNodes(u"0-3723", nodes), S_OK);
        QCOMPARE(nodes.size(), std::size_t(1));
        QCOMPARE(Setup::CM_Disable_DevNode(nodes[0], Setup::CM_DISABLE_UI_NOT_OK), Setup::CR_SUCCESS);
        QVERIFY(waitUntil([&] { return e.count(ORVIKCAM_EVENT_DISCONNECTED) == 1; }));
        c->stop();
        QCOMPARE(f.nulls.load(), 1);
        // Unlike a pulled cable, where either event is accepted, a disabled node must be reported
        // as a disconnect only.
        QCOMPARE(e.count(ORVIKCAM_EVENT_ERROR), 0);
        // The node is enabled again and the simulated device tree reset, so later tests find the
        // camera as usual.
        QCOMPARE(Setup::CM_Enable_DevNode(nodes[0], 0), Setup::CR_SUCCESS);
        Setup::Sim::reset();
    }
};

QTEST_GUILESS_MAIN(TestBaseImpl)
#include "tst_baseimpl.moc"
