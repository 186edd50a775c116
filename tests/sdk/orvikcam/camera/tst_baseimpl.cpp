// The camera object of a USB model on the simulated camera: the factory and
// its construction steps, the interfaces, the life-cycle operations and
// frames through the threads to push callbacks and pull queues.

#include "camerahandles.h"
#include "implcfg.h"
#include "implusb.h"
#include "islay.h"
#include "modelregistry.h"
#include "simrequests.h"

#include <QtTest>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

using namespace orvikcam;

namespace {

std::mutex g_logMutex;
std::vector<std::string> g_log;
void keepLog(const char *line)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.emplace_back(line);
}
bool logHas(const std::string &text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    for (const auto &l : g_log)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

std::atomic<int> g_throwAt{0};
void throwingProbe(int step)
{
    if (step == g_throwAt)
        throw std::runtime_error("step");
}

// Waits on the test clock's real time with a generous bound.
template <typename Pred>
bool waitUntil(Pred pred, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(2);
    }
    return true;
}

struct Events {
    std::mutex mutex;
    std::vector<unsigned> codes;
    static void callback(unsigned code, void *context)
    {
        auto *e = static_cast<Events *>(context);
        std::lock_guard<std::mutex> lock(e->mutex);
        e->codes.push_back(code);
    }
    int count(unsigned code)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(std::count(codes.begin(), codes.end(), code));
    }
};

struct Frames {
    std::atomic<int> frames{0};
    std::atomic<int> nulls{0};
    std::atomic<int> stills{0};
    std::mutex mutex;
    std::vector<unsigned> widths;
    static void callback(const void *image, const void *header, int isSnap, void *context)
    {
        auto *f = static_cast<Frames *>(context);
        if (!image) {
            ++f->nulls;
            return;
        }
        const auto *info = static_cast<const OrvikcamFrameInfo *>(header);
        {
            std::lock_guard<std::mutex> lock(f->mutex);
            f->widths.push_back(info->width);
        }
        if (isSnap || (info->flag & 0x8000))
            ++f->stills;
        ++f->frames;
    }
};

} // namespace

class TestBaseImpl : public QObject
{
    Q_OBJECT

    SimCameraPlug m_fixture;

    const ModelRecord *islay() const { return FindModelByProductId(0x3723); }

    void streamingCamera()
    {
        m_fixture.cam->setIslayGeometry(true);
        m_fixture.cam->setBlockSize(kSonyCmosModels[0].bulkSize);
        m_fixture.cam->setSensorI2c(0, 8);
    }

private slots:
    void initTestCase()
    {
        Win::Clock::setScale(0.01);
        setLogSink(keepLog);
        putFlags(0x200, 0x48300);
        RegisterUsbModelFactories();
    }
    void init()
    {
        m_fixture.init();
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_log.clear();
    }
    void cleanup()
    {
        setConstructionProbe(nullptr);
        m_fixture.cleanup();
    }

    void rowsHaveFactories()
    {
        QVERIFY(FactoryOf(FindModelByProductId(0x3723)));
        QVERIFY(FactoryOf(FindModelByProductId(0x4723)));
        QVERIFY(FactoryOf(FindModelByProductId(0x3723)) == &ImplUsb<CIslay>::Create);
    }

    // One allocation: the device and pipeline parts lie inside the object.
    void oneAllocation()
    {
        streamingCamera();
        BaseImpl *c = ImplUsb<CIslay>::Create(u"0-3723", new Implcfg, islay());
        QVERIFY(c);
        const auto *lo = reinterpret_cast<const char *>(c);
        const auto *hi = lo + sizeof(ImplUsb<CIslay>);
        for (const void *p : {static_cast<const void *>(c->m_device), static_cast<const void *>(c->m_pipeline),
                              static_cast<const void *>(c->m_usb)})
            QVERIFY(p >= lo && p < hi);
        QCOMPARE(c->m_pipeline->device, c->m_device);
        QCOMPARE(c->m_device->m_hrOpen, S_OK);
        QVERIFY(logHas("FirstOpen: HrOpen = 0x00000000"));
        c->close();
    }

    // A throw at each construction step reaches the caller; what was built
    // is undone (the sanitizer build checks that nothing leaks).
    void throwAtEachStep_data()
    {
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
            ImplUsb<CIslay>::Create(u"0-3723", new Implcfg, islay());
        } catch (const std::runtime_error &) {
            thrown = true;
        }
        QVERIFY(thrown);
        setConstructionProbe(nullptr);
        // The camera is free again: a second object opens it.
        BaseImpl *c = ImplUsb<CIslay>::Create(u"0-3723", new Implcfg, islay());
        QCOMPARE(c->m_device->m_hrOpen, S_OK);
        c->close();
    }

    void failedOpenYieldsAnObject()
    {
        Usb::Sim::unplugAll();
        BaseImpl *c = ImplUsb<CIslay>::Create(u"0-3723", new Implcfg, islay());
        QVERIFY(c);
        const HRESULT hr = c->m_device->m_hrOpen;
        QVERIFY(hr < 0);
        char text[32];
        std::snprintf(text, sizeof text, "HrOpen = 0x%08x", unsigned(hr));
        QVERIFY(logHas(text));
        Events e;
        QCOMPARE(c->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, Events::callback, &e, nullptr, 0), hr);
        QVERIFY(!c->m_started);
        c->close();
        // Through the export path a camera that cannot be opened gives no handle.
        QVERIFY(!OpenInternal(u"0-3723"));
    }

    void interfaces()
    {
        streamingCamera();
        BaseImpl *c = ImplUsb<CIslay>::Create(u"0-3723", new Implcfg, islay());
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
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(c->AddRef(), 2u);
            QCOMPARE(c->Release(), 2u);
        }
        c->close();
    }

    void lifeCycleRefusals()
    {
        streamingCamera();
        BaseImpl *c = ImplUsb<CIslay>::Create(u"0-3723", new Implcfg, islay());
        QCOMPARE(c->pause(true), E_UNEXPECTED);
        QCOMPARE(c->trigger(1), E_UNEXPECTED);
        QCOMPARE(c->snap(0, 0, false, 0), E_INVALIDARG);
        QCOMPARE(c->snap(0, 1, false, 0), E_UNEXPECTED);
        QCOMPARE(c->flush(), S_OK); // nothing moved
        ModelRecord single = *islay();
        single.flags |= MF_TRIGGER_SINGLE;
        c->m_model = &single;
        QCOMPARE(c->trigger(2), E_INVALIDARG); // even when stopped
        c->m_model = islay();
        c->stop(); // stopped: only the log lines
        QVERIFY(logHas("stop: <--"));
        c->close();
    }

    void pushFrames()
    {
        streamingCamera();
        BaseImpl *c = ImplUsb<CIslay>::Create(u"0-3723", new Implcfg, islay());
        Frames f;
        Events e;
        QVERIFY(c->start(nullptr, nullptr, Frames::callback, nullptr, nullptr, &f, Events::callback, &e, nullptr, 0) >= 0);
        QVERIFY(c->m_started);
        QVERIFY(waitUntil([&] { return f.frames >= 5; }));
        QCOMPARE(c->pause(true), S_OK);
        QCOMPARE(c->pause(true), S_FALSE);
        QCOMPARE(c->pause(false), S_OK);
        QCOMPARE(c->snap(0xEEEEEEEEu, 3, false, 0), S_OK); // no still resolutions: the video one
        QVERIFY(waitUntil([&] { return f.stills >= 3; }));
        QCOMPARE(c->trigger(1), E_UNEXPECTED); // not in trigger mode
        c->stop();
        QVERIFY(!c->m_started);
        QCOMPARE(f.nulls.load(), 0);
        {
            std::lock_guard<std::mutex> lock(f.mutex);
            QCOMPARE(f.widths.front(), 1920u);
        }
        QVERIFY(logHas("stopStep: pull ok = 0, pipeline = "));
        QVERIFY(logHas("stopStep: grab ok = "));
        QVERIFY(logHas(", retry = "));
        c->close();
    }

    void pullFrames()
    {
        streamingCamera();
        BaseImpl *c = OpenInternal(u"0-3723");
        QVERIFY(c);
        QCOMPARE(findHandle(c->handle()), c);
        c->m_pipeline->rgbMode = 3; // grey 8
        Events e;
        QVERIFY(c->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, Events::callback, &e, nullptr, 0) >= 0);
        QCOMPARE(c->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, Events::callback, &e, nullptr, 0),
                 E_UNEXPECTED);
        QVERIFY(waitUntil([&] { return e.count(ORVIKCAM_EVENT_IMAGE) >= 2; }));
        OrvikcamFrameInfo info{};
        QCOMPARE(c->PullImageV3(nullptr, 24, 0, &info), S_OK); // peek
        QCOMPARE(info.width, 1920u);
        QCOMPARE(info.height, 1200u);
        std::vector<std::uint8_t> out(1920 * 1200 * 3);
        QCOMPARE(c->PullImageV3(out.data(), 16, 0, &info), E_INVALIDARG); // nothing taken
        QCOMPARE(c->PullImageV3(out.data(), 24, -1, &info), S_OK);
        QCOMPARE(out[0], out[1]); // grey replicated
        QCOMPARE(out[1], out[2]);
        QCOMPARE(c->triggersync(0, out.data(), 24, 0, &info), E_UNEXPECTED); // not in trigger mode
        QCOMPARE(c->flush() >= 0, true);
        takeHandle(c->handle());
        c->close();
    }

    void emptyPullAndWindowEvents()
    {
        streamingCamera();
        BaseImpl *c = ImplUsb<CIslay>::Create(u"0-3723", new Implcfg, islay());
        int window = 0;
        QVERIFY(c->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &window, 0x401) >= 0);
        c->EvtCallback(0x1000000); // private: never posted
        c->stop();
        std::vector<std::uint8_t> out(16);
        QCOMPARE(c->PullImageV3(out.data(), 24, 0, nullptr), E_PENDING);
        bool sawImage = false;
        for (const Win::PostedMessage &m : Win::drainPostedMessages(&window)) {
            QCOMPARE(m.message, 0x401u);
            QCOMPARE(m.lParam, std::intptr_t(0));
            QVERIFY(m.wParam <= 0xFFFFFF);
            sawImage |= m.wParam == ORVIKCAM_EVENT_IMAGE;
        }
        Q_UNUSED(sawImage);
        c->close();
    }

    void noFrameTimeout()
    {
        streamingCamera();
        BaseImpl *c = ImplUsb<CIslay>::Create(u"0-3723", new Implcfg, islay());
        c->m_pipeline->exposureMax = 1000000;
        c->putNoFrameTimeout(1);
        QCOMPARE(c->noFrameTimeoutMs(), 4000u);
        c->putNoFrameTimeout(250);
        QCOMPARE(c->noFrameTimeoutMs(), 250u);
        c->close();
    }

    void unplugEndsTheStream()
    {
        streamingCamera();
        BaseImpl *c = ImplUsb<CIslay>::Create(u"0-3723", new Implcfg, islay());
        Frames f;
        Events e;
        QVERIFY(c->start(nullptr, nullptr, Frames::callback, nullptr, nullptr, &f, Events::callback, &e, nullptr, 0) >= 0);
        QVERIFY(waitUntil([&] { return f.frames >= 2; }));
        Usb::Sim::unplugAll();
        QVERIFY(waitUntil([&] { return f.nulls > 0; }));
        QVERIFY(waitUntil([&] { return e.count(ORVIKCAM_EVENT_DISCONNECTED) + e.count(ORVIKCAM_EVENT_ERROR) == 1; }));
        const int frames = f.frames;
        c->stop();
        QCOMPARE(f.nulls.load(), 1);
        QCOMPARE(f.frames.load(), frames);
        c->close();
    }
};

QTEST_GUILESS_MAIN(TestBaseImpl)
#include "tst_baseimpl.moc"
