#include "winclock.h"
#include "link.h"
#include "pcaplog.h"
#include "simusb.h"

#include "devicenotifier.h"
#include "orvikcammodel.h"
#include "orvikcamgeometry.h"
#include "orvikcampersonality.h"
#include "avocetmodel.h"
#include "vyracam.h"
#include "simframes.h"
#include "zrfx3model.h"

#include "simscope.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <utility>

namespace Usb {

SimModel::~SimModel() = default;

std::u16string SimModel::stringDescriptor(uint8_t) const
{
    return std::u16string();
}

TransferStatus SimModel::control(const ControlSetup &, uint8_t *, size_t &len)
{
    len = 0;
    return {kNtUnsuccessful, kUsbdStall};
}

void SimModel::reset() {}

uint8_t SimModel::usbAddress() const
{
    return 0;
}

int64_t SimModel::readyInMs(uint8_t) const
{
    return -1;
}

bool SimModel::slowIn(uint8_t) const
{
    return false;
}

namespace Impl {

namespace {

struct Entry
{
    int id = 0;
    std::shared_ptr<SimModel> model;
    std::mutex mutex; // serialises calls into the model; guards the rest
    std::condition_variable cv;
    bool gone = false;
    std::map<uint8_t, SimFault> faults;
    std::map<uint8_t, uint64_t> abortGeneration;
    int resets = 0;
    int64_t lastResetMs = -1;
    int openFailures = 0;
    uint64_t notifications = 0; // Sim::notify calls, to wake waiting IN transfers
};

struct Registry
{
    std::mutex mutex;
    int nextId = 1;
    std::vector<std::shared_ptr<Entry>> entries; // plugged, in plug order
};

Registry &registry()
{
    static Registry r;
    return r;
}

std::shared_ptr<Entry> find(int id)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto &e : r.entries)
        if (e->id == id)
            return e;
    return nullptr;
}

std::vector<std::shared_ptr<Entry>> ofClass(const Guid &guid)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<std::shared_ptr<Entry>> out;
    for (const auto &e : r.entries)
        if (e->model->classGuid() == guid)
            out.push_back(e);
    return out;
}

// A transfer fault due now; entry locked.
bool takeFault(Entry &e, uint8_t ep, TransferStatus &status)
{
    auto it = e.faults.find(ep);
    if (it == e.faults.end())
        return false;
    SimFault &f = it->second;
    if (f.stall) {
        status = {kNtUnsuccessful, kUsbdStall};
        return true;
    }
    if (f.errorNtStatus) {
        status = {f.errorNtStatus, kUsbdXactError};
        return true;
    }
    if (f.failCount > 0) {
        --f.failCount;
        status = {kNtUnsuccessful, kUsbdXactError};
        return true;
    }
    return false;
}

class SimLink : public Link
{
public:
    explicit SimLink(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}
    ~SimLink() override
    {
        for (auto &q : m_queues)
            abort(q.first);
        std::map<uint8_t, std::unique_ptr<Queue>> queues;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            queues.swap(m_queues);
        }
        for (auto &q : queues) {
            {
                std::lock_guard<std::mutex> lock(q.second->mutex);
                q.second->quit = true;
            }
            q.second->cv.notify_all();
            q.second->thread.join();
        }
    }

    DeviceDescriptor descriptor() override { return locked([](SimModel &m) { return m.descriptor(); }); }
    bool hasUsb3Capability() override { return locked([](SimModel &m) { return m.hasUsb3Capability(); }); }
    Speed speed() override { return locked([](SimModel &m) { return m.speed(); }); }
    std::string name() override { return locked([](SimModel &m) { return m.name(); }); }
    uint8_t usbAddress() override { return locked([](SimModel &m) { return m.usbAddress(); }); }
    std::u16string stringDescriptor(uint8_t index) override
    {
        if (index == 0)
            return std::u16string();
        return locked([&](SimModel &m) { return m.stringDescriptor(index); });
    }
    int altSettingCount() override { return 1; }
    bool setAltSetting(int alt) override { return alt == 0; }
    std::vector<EndpointInfo> endpoints(int) override
    {
        return locked([](SimModel &m) { return m.endpoints(); });
    }
    bool reset() override
    {
        std::lock_guard<std::mutex> lock(m_entry->mutex);
        if (m_entry->gone)
            return false;
        m_entry->model->reset();
        ++m_entry->resets;
        m_entry->lastResetMs = Win::Clock::nowMs();
        return true;
    }
    bool cyclePort() override { return reset(); }

    TransferStatus transfer(uint8_t ep, uint8_t *data, size_t &len, uint32_t timeoutMs) override
    {
        return transferSince(ep, data, len, timeoutMs, generation(ep));
    }

    // An abort of ep after generation g (abort count) ends the transfer.
    TransferStatus transferSince(uint8_t ep, uint8_t *data, size_t &len, uint32_t timeoutMs, uint64_t g)
    {
        Entry &e = *m_entry;
        std::unique_lock<std::mutex> lock(e.mutex);
        const size_t asked = len;
        len = 0;
        const bool in = (ep & 0x80) != 0;
        TransferStatus status;
        if (e.gone)
            status = {kNtDeviceNotConnected, kUsbdDeviceGone};
        else if (!hasEndpoint(ep))
            status = {kNtUnsuccessful, kUsbdStall};
        else
            takeFault(e, ep, status);
        PcapLog::submit(e.id, ep, in ? nullptr : data, asked);
        if (!status.ok()) {
            PcapLog::complete(e.id, ep, nullptr, 0, status);
            return status;
        }
        if (!in) {
            status = e.model->bulkOut(ep, data, asked);
            len = status.ok() ? asked : 0;
            PcapLog::complete(e.id, ep, nullptr, len, status);
            ++e.notifications; // wakes an IN transfer waiting for what this write started
            lock.unlock();
            e.cv.notify_all();
            return status;
        }
        const uint64_t generation = g;
        const int64_t deadline =
            timeoutMs == kNoTimeout ? std::numeric_limits<int64_t>::max() / 2 : Win::Clock::nowMs() + timeoutMs;
        for (;;) {
            size_t n = asked;
            if (e.model->bulkIn(ep, data, n)) {
                len = n;
                break;
            }
            const int64_t left = deadline - Win::Clock::nowMs();
            if (left <= 0) {
                status = {kNtTimeout, kUsbdTimeout};
                break;
            }
            // A model making data by itself says when to look again.
            const int64_t poll = e.model->readyInMs(ep);
            const int64_t wait = std::min<int64_t>(poll > 0 ? std::min(left, poll) : left, 60000);
            const uint64_t notified = e.notifications;
            Win::Clock::waitFor(e.cv, lock, wait, [&] {
                return e.gone || e.abortGeneration[ep] != generation || e.notifications != notified;
            });
            if (e.gone) {
                status = {kNtDeviceNotConnected, kUsbdDeviceGone};
                break;
            }
            if (e.abortGeneration[ep] != generation) {
                status = {kNtCancelled, kUsbdCanceled};
                break;
            }
        }
        PcapLog::complete(e.id, ep, data, len, status);
        return status;
    }

    TransferStatus control(const ControlSetup &setup, uint8_t *data, size_t &len, uint32_t) override
    {
        Entry &e = *m_entry;
        TransferStatus status;
        {
            std::lock_guard<std::mutex> lock(e.mutex);
            if (e.gone) {
                len = 0;
                return {kNtDeviceNotConnected, kUsbdDeviceGone};
            }
            if (takeFault(e, 0, status)) {
                len = 0;
                PcapLog::control(e.id, setup, nullptr, 0, status);
                return status;
            }
            const size_t asked = len;
            status = e.model->control(setup, data, len);
            PcapLog::control(e.id, setup, data, setup.in() ? len : asked, status);
            ++e.notifications; // a request may have made IN data ready (a trigger, a stream start)
        }
        e.cv.notify_all();
        return status;
    }

    std::shared_ptr<Pending> submit(uint8_t ep, uint8_t *data, size_t len, uint32_t timeoutMs) override
    {
        auto pending = std::make_shared<Pending>();
        {
            std::lock_guard<std::mutex> lock(m_entry->mutex);
            if (m_entry->gone) {
                pending->complete(0, {kNtDeviceNotConnected, kUsbdDeviceGone});
                return pending;
            }
        }
        if (!(ep & 0x80)) {
            // The model takes host data at once: OUT completes before submit returns.
            size_t n = len;
            const TransferStatus status = transfer(ep, data, n, timeoutMs);
            pending->complete(n, status);
            return pending;
        }
        Queue &q = queue(ep);
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            // Nothing ahead of it and data ready: done at once, in order.
            size_t n = len;
            TransferStatus status;
            if (q.busy == 0 && !slowIn(ep) && tryIn(ep, data, n, status)) {
                pending->complete(n, status);
                return pending;
            }
            ++q.busy;
            q.jobs.push_back({pending, data, len, timeoutMs, generation(ep)});
        }
        q.cv.notify_all();
        return pending;
    }

    void abort(uint8_t ep) override
    {
        {
            std::lock_guard<std::mutex> lock(m_entry->mutex);
            ++m_entry->abortGeneration[ep];
        }
        m_entry->cv.notify_all();
        std::lock_guard<std::mutex> lock(m_queueMutex);
        auto it = m_queues.find(ep);
        if (it == m_queues.end())
            return;
        std::deque<Job> dropped;
        {
            std::lock_guard<std::mutex> qlock(it->second->mutex);
            dropped.swap(it->second->jobs);
        }
        {
            std::lock_guard<std::mutex> qlock(it->second->mutex);
            it->second->busy -= int(dropped.size());
        }
        for (Job &j : dropped)
            j.pending->complete(0, {kNtCancelled, kUsbdCanceled});
    }

private:
    struct Job
    {
        std::shared_ptr<Pending> pending;
        uint8_t *data;
        size_t len;
        uint32_t timeoutMs;
        uint64_t generation; // aborts seen when it was submitted
    };
    // Overlapped transfers of one endpoint, served in order by one thread.
    struct Queue
    {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<Job> jobs;
        int busy = 0; // queued or being served
        bool quit = false;
        std::thread thread;
    };

    template <typename F>
    auto locked(F f) -> decltype(f(std::declval<SimModel &>()))
    {
        std::lock_guard<std::mutex> lock(m_entry->mutex);
        return f(*m_entry->model);
    }

    // An IN transfer whose data is ready now, logged as transfer() logs it;
    // false (nothing logged) when it has to wait.
    bool tryIn(uint8_t ep, uint8_t *data, size_t &len, TransferStatus &status)
    {
        Entry &e = *m_entry;
        std::lock_guard<std::mutex> lock(e.mutex);
        if (e.gone || !hasEndpoint(ep) || e.faults.count(ep))
            return false;
        const size_t asked = len;
        if (!e.model->bulkIn(ep, data, len))
            return false;
        status = TransferStatus();
        PcapLog::submit(e.id, ep, nullptr, asked);
        PcapLog::complete(e.id, ep, data, len, status);
        return true;
    }

    // Without the entry's lock, which a transfer being served holds (the
    // model is set once, at plug).
    bool slowIn(uint8_t ep) { return m_entry->model->slowIn(ep); }

    uint64_t generation(uint8_t ep)
    {
        std::lock_guard<std::mutex> lock(m_entry->mutex);
        return m_entry->abortGeneration[ep];
    }

    bool hasEndpoint(uint8_t ep)
    {
        for (const EndpointInfo &info : m_entry->model->endpoints())
            if (info.address == ep)
                return true;
        return false;
    }

    Queue &queue(uint8_t ep)
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        auto &slot = m_queues[ep];
        if (!slot) {
            slot.reset(new Queue);
            Queue *q = slot.get();
            q->thread = std::thread([this, q, ep] { serve(*q, ep); });
        }
        return *slot;
    }

    void serve(Queue &q, uint8_t ep)
    {
        std::unique_lock<std::mutex> lock(q.mutex);
        for (;;) {
            q.cv.wait(lock, [&] { return q.quit || !q.jobs.empty(); });
            if (q.quit && q.jobs.empty())
                return;
            Job job = q.jobs.front();
            q.jobs.pop_front();
            lock.unlock();
            size_t n = job.len;
            const TransferStatus status = transferSince(ep, job.data, n, job.timeoutMs, job.generation);
            job.pending->complete(n, status);
            lock.lock();
            --q.busy;
        }
    }

    std::shared_ptr<Entry> m_entry;
    std::mutex m_queueMutex;
    std::map<uint8_t, std::unique_ptr<Queue>> m_queues;
};

class SimBackend : public Backend
{
public:
    int count(const Guid &guid) override { return int(ofClass(guid).size()); }
    std::unique_ptr<Link> open(const Guid &guid, int index) override
    {
        const auto devices = ofClass(guid);
        if (index < 0 || index >= int(devices.size()))
            return nullptr;
        const auto &e = devices[size_t(index)];
        {
            std::lock_guard<std::mutex> lock(e->mutex);
            if (e->openFailures > 0) {
                --e->openFailures;
                return nullptr;
            }
        }
        return std::unique_ptr<Link>(new SimLink(e));
    }
};


// What a camera plugged from the environment shows of its model: the Sony
// CMOS models' personality, the other families' geometry, block size and
// open-time answers, as their own models' hosts expect them.
void applyModelRules(OrvikcamSimCamera &cam)
{
    if (applyOrvikcamPersonality(cam) || applySonySensorModel(cam))
        return;
    using Rule = OrvikcamSimCamera::GeometryRule;
    struct Family {
        std::initializer_list<uint16_t> pids;
        OrvikcamSimCamera::Personality personality;
        Rule geometry;
        uint32_t block; // 0: the default
        bool bridge2630;
        uint16_t status; // register 0xFFFF; 0: unset
    };
    using P = OrvikcamSimCamera::Personality;
    const auto pair = [](bool cinnabar, bool v2) -> Rule {
        return [cinnabar, v2](const OrvikcamSimCamera::RegisterView &v) { return ccdPairGeometry(v, cinnabar, v2); };
    };
    const Family families[] = {
        {{0x8142, 0x814F, 0x8141, 0x814E, 0x9141, 0x814D}, P::Ccd, stromaGeometry, 0x55000, false, 0},
        {{0x9520}, P::Ccd, fetlarGeometry, 0x4C800, false, 0},
        {{0x1012, 0x1026, 0x400A, 0x400B}, P::SonyCcd, sonyCcdGeometry, 2748 * 256, false, 0},
        {{0x1089, 0x109D, 0x2106, 0x1088, 0x2107, 0x109C}, P::SonyCcd, sonyCcdGeometry, 0xABC00, false, 0},
        {{0x8146, 0x8148}, P::Ccd, stromaGeometry, 0x55000, false, 0}, // the 1.4-megapixel pair reads as those
        {{0x8311}, P::Ccd, pair(false, false), 0, false, 0},
        {{0x8316}, P::Ccd, pair(false, true), 0, false, 0},
        {{0x8500}, P::Ccd, pair(true, false), 0, false, 0},
        {{0x8506}, P::Ccd, pair(true, true), 0, false, 0},
        {{0x3010, 0x4010}, P::Plain, [](const OrvikcamSimCamera::RegisterView &v) { return eiggGeometry(v, true); },
         0, false, 0},
        {{0x3014, 0x3B14, 0x4014, 0x4B14}, P::Plain, cannaGeometry, 0, false, 0},
        {{0x6201}, P::Plain, raasayGeometry, 0, false, 0},
        {{0x6310}, P::Plain, lismoreGeometry, 0, false, 0},
        {{0x6510, 0x6512}, P::Plain, sandaGeometry, 0, false, 0},
        {{0x139B, 0x139C}, P::Plain, eiggV4Geometry, 0, true, 0},
        {{0x137B}, P::Plain, sandaV4Geometry, 0, true, 0},
        {{0x1107, 0x1381, 0x1345}, P::Plain, galenaGeometry, 0x20000, false, 0x230B},
        {{0x1217, 0x1218, 0x134B, 0x134C}, P::Plain, epidoteGeometry, 0x80000, false, 0x230B},
    };
    for (const Family &f : families) {
        if (std::find(f.pids.begin(), f.pids.end(), cam.productId()) == f.pids.end())
            continue;
        cam.setPersonality(f.personality);
        if (f.personality != P::SonyCcd) // those keep the 4-byte trailer
            cam.setTrailer(0, 0);
        if (f.geometry)
            cam.setGeometryRule(f.geometry);
        if (f.block)
            cam.setBlockSize(f.block);
        if (f.bridge2630)
            cam.setBridge2630(true);
        if (f.status)
            cam.setReg(0xFFFF, f.status);
        cam.setReg(0x3016, 0x0900); // the sensor's ready answer
        return;
    }
}

} // namespace

// TV_SIM_ORVIKCAM="3723,1088": simulated orvikcam cameras of those product
// ids (serials OC0001, ...).
// TV_SIM_ORVIKCAM_DRIVER=kernel|winusb: the driver every one is bound to
// (default: both, so each camera is listed once by each road).
void plugOrvikcams(const char *list, const char *driver = std::getenv("TV_SIM_ORVIKCAM_DRIVER"))
{
    const std::string driverName = driver ? driver : "";
    int n = 0;
    for (const char *p = list; *p;) {
        char *end = nullptr;
        const unsigned long pid = std::strtoul(p, &end, 16);
        if (end == p)
            break;
        if (pid > 0 && pid <= 0xFFFF) {
            auto cam = std::make_shared<OrvikcamSimCamera>(uint16_t(pid), uint64_t(n + 1));
            char serial[16];
            std::snprintf(serial, sizeof serial, "OC%04d", ++n);
            cam->setSerial(serial);
            if (driverName == "kernel")
                Vyra::setDriver(uint16_t(pid), serial, Vyra::Driver::Kernel);
            else if (driverName == "winusb")
                Vyra::setDriver(uint16_t(pid), serial, Vyra::Driver::WinUsb);
            applyModelRules(*cam);
            if (pid == 0x3723 || pid == 0x4723) { // the Islay model: its frame size and bulk block
                cam->setIslayGeometry(true);
                cam->setBlockSize(245760);
                // TV_SIM_ORVIKCAM_SCENE=k: frames lit by a scene of level k x time (µs) x gain (%) / 100.
                if (const char *k = std::getenv("TV_SIM_ORVIKCAM_SCENE"))
                    cam->setScene(islayExposure, std::atof(k));
                else if (SimScope::specimenScene())
                    cam->setSpecimen(islayExposure, kIslayReferenceExposure, kIslayPixelUm);
            } else if (SimScope::specimenScene()) {
                // The family's exposure and gain registers; an id of no family: register 0x1000.
                OrvikcamSimCamera::ExposureRule rule = orvikcamExposureRule(uint16_t(pid));
                cam->setSpecimen(rule, rule ? kOrvikcamReferenceExposure : 1, kOrvikcamPixelUm);
            }
            // TV_SIM_ORVIKCAM_FPS: the frame pace; TV_SIM_ORVIKCAM_UNPLUG=n: gone after frame n.
            // TV_SIM_ORVIKCAM_FRAMES=n: n frames, then none.
            // TV_SIM_ORVIKCAM_LEDLOG=path: each LED request appended to path.
            if (const char *leds = std::getenv("TV_SIM_ORVIKCAM_LEDLOG"))
                cam->setLedLogPath(leds);
            if (const char *frames = std::getenv("TV_SIM_ORVIKCAM_FRAMES"))
                cam->setFrameLimit(std::strtoull(frames, nullptr, 10));
            if (const char *fps = std::getenv("TV_SIM_ORVIKCAM_FPS"))
                cam->setFramePace(std::atof(fps));
            // TV_SIM_ORVIKCAM_PATTERN: the frames' pattern ("flat:v", "ramp", ...).
            if (const char *pattern = std::getenv("TV_SIM_ORVIKCAM_PATTERN"))
                cam->setPattern(pattern);
            const int id = Sim::plug(cam);
            if (const char *after = std::getenv("TV_SIM_ORVIKCAM_UNPLUG"))
                cam->setUnplugAfterFrame(std::strtoull(after, nullptr, 10), id);
        }
        p = *end == ',' ? end + 1 : end;
    }
}

// TV_SIM_AVOCET=n: n simulated Avocet cameras streaming
// TV_SIM_AVOCET_PATTERN (default "seeded"); TV_SIM_AVOCET_USB=2: on a USB 2
// port; TV_SIM_AVOCET_UNPLUG=n: gone once n frames were streamed.
void plugAvocets(int count)
{
    const char *pattern = std::getenv("TV_SIM_AVOCET_PATTERN");
    const char *usb = std::getenv("TV_SIM_AVOCET_USB");
    const char *unplug = std::getenv("TV_SIM_AVOCET_UNPLUG");
    for (int i = 0; i < count; ++i) {
        // Unset: the simulated microscope (TV_SIM_SCENE=pattern: "seeded").
        auto source = pattern ? SimFrameSource::fromPattern(pattern, uint64_t(i + 1))
                      : SimScope::specimenScene() ? SimFrameSource::specimen(uint64_t(i + 1), SimFrameSource::Mosaic::GBRG, kAvocetPixelUm)
                                                  : SimFrameSource::fromPattern("seeded", uint64_t(i + 1));
        if (!source) {
            std::fprintf(stderr, "TV_SIM_AVOCET_PATTERN: unknown pattern \"%s\"; seeded frames\n", pattern);
            source = SimFrameSource::fromPattern("seeded", uint64_t(i + 1));
        }
        auto cam = std::make_shared<AvocetModel>();
        cam->setFrameSource(source);
        if (usb && std::strtol(usb, nullptr, 10) == 2)
            cam->setUsbKind(2);
        const int id = Sim::plug(cam);
        const unsigned long long after = unplug ? std::strtoull(unplug, nullptr, 10) : 0;
        if (after == 0)
            continue;
        // Watches the frame count from the side (the model has no unplug of
        // its own); ends once the camera is gone either way.
        std::weak_ptr<AvocetModel> weak = cam;
        std::thread([weak, id, after]() {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                auto model = weak.lock();
                if (!model || !Sim::model(id))
                    return;
                if (model->framesStreamed() >= after) {
                    Sim::unplug(id);
                    return;
                }
            }
        }).detach();
    }
}

// TV_SIM_ZRFX3=n: n FX3 cameras of the control SDK, DSNs 0x0000012300ABCDEF
// + i (so their serial keys differ); TV_SIM_ZRFX3_HIGH_SPEED=i,j: those
// (0-based) on a high-speed (USB 2) port; TV_SIM_ZRFX3_EEPROM=file: their
// parameter EEPROM from that JSON description (a refused one: the defaults,
// with a warning); TV_SIM_ZRFX3_LOG=file: their command logs appended there.
void plugZrFx3Cameras(int count)
{
    const char *high = std::getenv("TV_SIM_ZRFX3_HIGH_SPEED");
    std::vector<long> highSpeed;
    for (const char *p = high; p && *p;) {
        char *end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p)
            break;
        highSpeed.push_back(v);
        p = *end == ',' ? end + 1 : end;
    }
    for (int i = 0; i < count; ++i) {
        auto cam = std::make_shared<ZrFx3Model>();
        cam->setDsn(0x0000012300ABCDEFull + std::uint64_t(i));
        std::string why;
        if (const char *eeprom = std::getenv("TV_SIM_ZRFX3_EEPROM"); eeprom && *eeprom && !cam->loadEepromFile(eeprom, &why))
            std::fprintf(stderr, "simulated FX3 camera %d: EEPROM description %s refused: %s\n", i, eeprom, why.c_str());
        if (const char *log = std::getenv("TV_SIM_ZRFX3_LOG"); log && *log)
            cam->setCommandLogPath(log);
        if (std::find(highSpeed.begin(), highSpeed.end(), long(i)) != highSpeed.end())
            cam->setSpeed(Speed::High);
        // The simulated microscope (TV_SIM_SCENE=pattern: the seeded frames).
        if (SimScope::specimenScene())
            cam->setFramePattern("specimen", uint64_t(i + 1));
        Sim::plug(cam);
    }
}

// The environment's cameras, plugged at the simulated backend's first use
// for processes that cannot plug models themselves. An unset knob gives one
// camera of each SDK (the orvikcam Islay, one Avocet, one FX3 camera), so the program and a
// customer's program see a camera; a set one chooses ("0" or empty: none,
// for tests that plug their own).
void plugFromEnvironment()
{
    const char *orvikcams = std::getenv("TV_SIM_ORVIKCAM");
    if (orvikcams)
        plugOrvikcams(orvikcams);
    else
        plugOrvikcams("3723", "kernel"); // one camera, listed once
    const char *avocets = std::getenv("TV_SIM_AVOCET");
    const long count = avocets ? std::strtol(avocets, nullptr, 10) : 1;
    plugAvocets(int(std::clamp(count, 0L, 8L)));
    const char *zr = std::getenv("TV_SIM_ZRFX3");
    const long zrCount = zr ? std::strtol(zr, nullptr, 10) : 1;
    plugZrFx3Cameras(int(std::clamp(zrCount, 0L, 8L)));
}

Backend &simBackend()
{
    static SimBackend b;
    static const bool plugged = (plugFromEnvironment(), true);
    (void)plugged;
    return b;
}

} // namespace Impl

namespace Sim {

using Impl::Entry;
using Impl::find;
using Impl::registry;

namespace {

// Arrivals and removals go to the device-interface notifier, as the driver's
// interface class announces them.
void reportChange(const SimModel &model, bool arrival)
{
    Win::DeviceNotification n;
    n.arrival = arrival;
    n.interfaceClass = model.classGuid();
    const DeviceDescriptor d = model.descriptor();
    n.vendorId = d.idVendor;
    n.productId = d.idProduct;
    Win::DeviceNotifier::report(n);
}

} // namespace

int plug(std::shared_ptr<SimModel> model)
{
    if (!model)
        return 0;
    auto e = std::make_shared<Entry>();
    e->model = std::move(model);
    Impl::Registry &r = registry();
    int id;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        e->id = r.nextId++;
        r.entries.push_back(e);
        id = e->id;
    }
    reportChange(*e->model, true);
    return id;
}

void unplug(int id)
{
    std::shared_ptr<Entry> e;
    {
        Impl::Registry &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = std::find_if(r.entries.begin(), r.entries.end(),
                               [id](const std::shared_ptr<Entry> &x) { return x->id == id; });
        if (it == r.entries.end())
            return;
        e = *it;
        r.entries.erase(it);
    }
    {
        std::lock_guard<std::mutex> lock(e->mutex);
        e->gone = true;
    }
    e->cv.notify_all();
    reportChange(*e->model, false);
}

void unplugAll()
{
    for (int id : plugged())
        unplug(id);
}

std::vector<int> plugged()
{
    Impl::simBackend(); // the environment's cameras are plugged at its first use
    Impl::Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<int> ids;
    for (const auto &e : r.entries)
        ids.push_back(e->id);
    return ids;
}

std::shared_ptr<SimModel> model(int id)
{
    auto e = find(id);
    return e ? e->model : nullptr;
}

void setFault(int id, uint8_t ep, const SimFault &fault)
{
    if (auto e = find(id)) {
        std::lock_guard<std::mutex> lock(e->mutex);
        e->faults[ep] = fault;
    }
}

void setOpenFailures(int id, int count)
{
    if (auto e = find(id)) {
        std::lock_guard<std::mutex> lock(e->mutex);
        e->openFailures = count;
    }
}

void clearFaults(int id)
{
    if (auto e = find(id)) {
        std::lock_guard<std::mutex> lock(e->mutex);
        e->faults.clear();
    }
}

int resetCount(int id)
{
    auto e = find(id);
    if (!e)
        return 0;
    std::lock_guard<std::mutex> lock(e->mutex);
    return e->resets;
}

int64_t lastResetMs(int id)
{
    auto e = find(id);
    if (!e)
        return -1;
    std::lock_guard<std::mutex> lock(e->mutex);
    return e->lastResetMs;
}

void notify(int id)
{
    if (auto e = find(id)) {
        {
            std::lock_guard<std::mutex> lock(e->mutex);
            ++e->notifications;
        }
        e->cv.notify_all();
    }
}

bool startCapture(const std::string &path)
{
    return Impl::PcapLog::start(path);
}

void stopCapture()
{
    Impl::PcapLog::stop();
}

} // namespace Sim

} // namespace Usb
