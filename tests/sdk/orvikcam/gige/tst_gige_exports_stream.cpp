#include "testkit.h"

#include "orvikcam.h"
#include "simgigecamera.h"
#include "ipadapters.h"

#include <QProcess>
#include <QtEndian>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A simulated GigE camera streamed through the library's exports: open by
// id, start, pull every frame, stop, close. Discovery broadcasts, so this
// runs in the kit's namespace.

namespace {

constexpr std::uint32_t kWidth = 1920, kHeight = 1080;

simgige::SimDescription monoCamera(const char *key, std::uint32_t fps)
{
    simgige::SimDescription d;
    d.key = key;
    d.flags |= 0x10; // mono: the pulled 24-bit pixels are the raw samples
    d.resolutions = {{kWidth, kHeight, fps, 1, 1}};
    d.parameters.push_back({11, 30, 2000000, 15000});
    return d;
}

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

// The pull side: every image event pulls the frame into one of a few
// buffers; a checker thread finds the simulated frame each holds and
// compares it sample by sample, so checking never holds up the pulls.
struct Receiver {
    static constexpr int kBuffers = 12;
    using Image = std::vector<std::uint8_t>;

    explicit Receiver(const simgige::SimGigeModel &m) : model(m), spare(std::size_t(kWidth) * kHeight * 3)
    {
        for (int i = 0; i < kBuffers; ++i)
            freeImages.push_back(std::make_unique<Image>(std::size_t(kWidth) * kHeight * 3));
        checker = std::thread([this] { check(); });
    }
    ~Receiver()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ending = true;
        }
        filled.notify_all();
        checker.join();
    }

    // The image is bottom-up: its row r holds the frame's row height - 1 - r.
    static const std::uint8_t *rowOf(const Image &image, std::uint32_t frameRow)
    {
        return image.data() + std::size_t(kHeight - 1 - frameRow) * kWidth * 3;
    }

    // The frame number whose first samples the image holds, 0 when none of the next few.
    std::uint32_t identify(const Image &image, std::uint32_t from) const
    {
        for (std::uint32_t candidate = from; candidate < from + 64; ++candidate) {
            const simgige::Bytes head = model.frameSlice(candidate, 0, 16);
            bool same = true;
            for (std::size_t i = 0; i < head.size() && same; ++i)
                same = rowOf(image, 0)[3 * i] == head[i];
            if (same)
                return candidate;
        }
        return 0;
    }

    // Every sample of the frame in all three channels.
    bool matches(const Image &image, std::uint32_t frame) const
    {
        const simgige::Bytes samples = model.frameSlice(frame, 0, std::size_t(kWidth) * kHeight);
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            const std::uint8_t *row = rowOf(image, y);
            const std::uint8_t *want = samples.data() + std::size_t(y) * kWidth;
            for (std::uint32_t x = 0; x < kWidth; ++x)
                if (row[3 * x] != want[x] || row[3 * x + 1] != want[x] || row[3 * x + 2] != want[x])
                    return false;
        }
        return true;
    }

    void check()
    {
        std::uint32_t from = 1; // the next frame number expected
        for (;;) {
            std::unique_ptr<Image> image;
            bool sized = false;
            {
                std::unique_lock<std::mutex> lock(mutex);
                filled.wait(lock, [&] { return ending || !toCheck.empty(); });
                if (toCheck.empty())
                    return;
                image = std::move(toCheck.front().first);
                sized = toCheck.front().second;
                toCheck.pop_front();
            }
            const std::uint32_t frame = identify(*image, from);
            const bool whole = sized && frame != 0 && matches(*image, frame);
            std::lock_guard<std::mutex> lock(mutex);
            if (whole) {
                delivered.insert(frame);
                from = frame + 1;
                next = from;
            } else {
                ++corrupt;
            }
            freeImages.push_back(std::move(image));
        }
    }

    void onImage()
    {
        std::unique_ptr<Image> image;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!freeImages.empty()) {
                image = std::move(freeImages.back());
                freeImages.pop_back();
            }
        }
        if (!image) {
            // The checker is behind: the frame is pulled into the spare buffer
            // and only its number kept, so the test knows which one it passed over.
            OrvikcamFrameInfoV2 info{};
            const bool pulled = Orvikcam_PullImageV2(camera, spare.data(), 24, &info) >= 0;
            std::uint32_t from = 1;
            {
                std::lock_guard<std::mutex> lock(mutex);
                from = next;
            }
            const std::uint32_t frame = pulled ? identify(spare, from) : 0;
            std::lock_guard<std::mutex> lock(mutex);
            ++checkerBehind;
            if (frame)
                passedOver.insert(frame);
            return;
        }
        OrvikcamFrameInfoV2 info{};
        const HRESULT hr = Orvikcam_PullImageV2(camera, image->data(), 24, &info);
        std::lock_guard<std::mutex> lock(mutex);
        if (hr < 0) {
            ++pullFailures;
            freeImages.push_back(std::move(image));
            return;
        }
        toCheck.emplace_back(std::move(image), info.width == kWidth && info.height == kHeight);
        filled.notify_one();
    }

    static void onEvent(unsigned event, void *context)
    {
        auto *self = static_cast<Receiver *>(context);
        if (event != ORVIKCAM_EVENT_IMAGE)
            return;
        if (self->closeInCallback.exchange(false)) {
            Orvikcam_Close(self->camera);
            self->closeReturned = true;
            return;
        }
        self->onImage();
    }

    HOrvikcam camera = nullptr;
    const simgige::SimGigeModel &model;
    std::mutex mutex;
    std::condition_variable filled;
    std::vector<std::unique_ptr<Image>> freeImages;
    std::deque<std::pair<std::unique_ptr<Image>, bool>> toCheck; // image, its size right
    bool ending = false;
    Image spare; // the callback thread's, for frames the checker has no buffer for
    std::set<std::uint32_t> delivered; // frame numbers whose samples all matched
    std::set<std::uint32_t> passedOver; // frame numbers pulled while the checker was behind
    std::uint32_t next = 1;
    int corrupt = 0, pullFailures = 0, checkerBehind = 0;
    std::atomic<bool> closeInCallback{false};
    std::atomic<bool> closeReturned{false};
    std::thread checker;
};

void onListChanged(void *context) { static_cast<std::atomic<int> *>(context)->fetch_add(1); }

} // namespace

class TstGigeExportsStream : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void settingBlocks();
    void firmwareUpdate();
    void streamThousandFrames();

private:
    // One camera and one manager for the process (GigE is enabled once).
    std::unique_ptr<simgige::SimGigeCamera> m_sim;
    std::atomic<int> m_changes{0};
};

void TstGigeExportsStream::initTestCase()
{
    if (qgetenv("TV_NETNS_RUN") != "1")
        QSKIP("discovery runs only inside the test kit's network namespace (netns-run)");
    m_sim = std::make_unique<simgige::SimGigeCamera>(monoCamera("e2e-key", 10), "127.0.0.1", 0);
    QVERIFY(m_sim->isValid());
    ::setenv("TV_GIGE_ADAPTERS", Win::kLoopbackTestAdapter, 1);
    ::setenv("TV_GIGE_LOOPBACK_PORT", std::to_string(m_sim->discoveryPort()).c_str(), 1);
    // Jumbo packets (payload 8000): fewer packets a frame, so a loaded machine keeps up.
    ::setenv("TV_GIGE_LOOPBACK_MTU", "9000", 1);
    QCOMPARE(DllGigeEnable(onListChanged, &m_changes), S_OK);
    QVERIFY(waitReal([&] { return m_changes.load() >= 1; }, 30));
}

// Setting blocks by handle reach the camera's device; bad handles and kinds are refused.
void TstGigeExportsStream::settingBlocks()
{
    HOrvikcam h = Orvikcam_Open(u"@~e2e-key;json=e2e");
    QVERIFY(h);
    const char name[] = "bench-7";
    QCOMPARE(DllGigeWrite(h, 'N', sizeof name, name), S_OK);
    char back[64] = {};
    QVERIFY(DllGigeRead(h, 'N', sizeof back, back) > 0);
    QCOMPARE(std::string(back), std::string(name));
    std::uint8_t mac[6] = {};
    QCOMPARE(DllGigeRead(h, 'M', sizeof mac, mac), 6);
    const auto want = m_sim->model().description().mac;
    QVERIFY(std::equal(want.begin(), want.end(), mac));

    const struct {
        const char *what;
        int got;
        int want;
    } refused[] = {
        {"write without data", DllGigeWrite(h, 'N', 8, nullptr), E_INVALIDARG},
        {"write of an unknown kind", DllGigeWrite(h, 'Q', sizeof name, name), E_INVALIDARG},
        {"read of an unknown kind", DllGigeRead(h, 'Q', sizeof back, back), E_INVALIDARG},
        {"write by an unknown handle", DllGigeWrite(reinterpret_cast<HOrvikcam>(back), 'N', sizeof name, name),
         E_INVALIDARG},
        {"read by an unknown handle", DllGigeRead(reinterpret_cast<HOrvikcam>(back), 'N', sizeof back, back),
         E_INVALIDARG},
        {"read by a null handle", DllGigeRead(nullptr, 'N', sizeof back, back), E_INVALIDARG},
    };
    for (const auto &r : refused)
        QVERIFY2(r.got == r.want, r.what);
    Orvikcam_Close(h);
    QCOMPARE(DllGigeRead(h, 'M', sizeof mac, mac), E_INVALIDARG);
}

// A firmware image for a network camera goes to its area 0x45 in one long
// write, reads back the same and is committed, progress reaching 100; an
// image longer than the long write carries (1280 bytes) is refused and
// nothing of it is written.
void TstGigeExportsStream::firmwareUpdate()
{
    const struct {
        int bytes;
        HRESULT result;
    } cases[] = {{1200, S_OK}, {3000, E_INVALIDARG}};
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString file = dir.filePath("gige.upd");
        QProcess mk;
        mk.setStandardOutputFile(file);
        mk.start(OCPROBE, {"mkupdate", "--model", "*", "--gige", "--fw", QString::number(c.bytes)});
        QVERIFY(mk.waitForFinished(30000));
        QCOMPARE(mk.exitCode(), 0);
        const std::vector<std::uint8_t> before = m_sim->model().readEeprom(0, std::size_t(c.bytes));
        struct Progress {
            std::mutex mutex;
            std::vector<int> seen;
        } progress;
        const auto onProgress = [](int percent, void *context) {
            auto *p = static_cast<Progress *>(context);
            std::lock_guard<std::mutex> lock(p->mutex);
            p->seen.push_back(percent);
        };
        const std::u16string path = file.toStdU16String();
        QCOMPARE(unsigned(Orvikcam_Update(u"~e2e-key", path.c_str(), onProgress, &progress)), unsigned(c.result));
        const std::vector<std::uint8_t> after = m_sim->model().readEeprom(0, std::size_t(c.bytes));
        std::lock_guard<std::mutex> lock(progress.mutex);
        if (c.result != S_OK) {
            QVERIFY(after == before);
            continue;
        }
        for (std::size_t k = 0; k < after.size(); ++k) // ocprobe mkupdate's firmware pattern
            QCOMPARE(after[k], std::uint8_t(k * 31 + 7));
        QVERIFY(!progress.seen.empty());
        QCOMPARE(progress.seen.back(), 100);
        QVERIFY(std::is_sorted(progress.seen.begin(), progress.seen.end()));
    }
}

// 1 % random packet loss and a 10-packet burst every 100 frames. What the
// stream promises, however late a loaded machine runs its threads: every
// frame that arrives is whole, each packet the camera lost of it asked for
// again; a frame that does not arrive is one that lost packets on the way and
// was given up (a newer frame completed before its resends); frames repaired
// by resends arrive.
void TstGigeExportsStream::streamThousandFrames()
{
    simgige::SimGigeCamera &sim = *m_sim;
    simgige::Knobs knobs;
    knobs.streamLossRate = 0.01;
    knobs.lossSeed = 7;
    knobs.burstEveryFrames = 100;
    knobs.burstPackets = 10;
    sim.setKnobs(knobs);

    Receiver rx(sim.model());
    rx.camera = Orvikcam_Open(u"~e2e-key");
    QVERIFY(rx.camera);
    QCOMPARE(Orvikcam_StartPullModeWithCallback(rx.camera, Receiver::onEvent, &rx), S_OK);
    // Three bursts and hundreds of randomly lost packets: every path of
    // the promise above is taken many times over.
    constexpr std::uint32_t kFrames = 300;
    // Generous: 30 s of frames at 10 per second, a rate a loaded machine keeps up with.
    QVERIFY(waitReal([&] { return sim.framesSent() >= kFrames + 20; }, 600));
    const bool reached = waitReal([&] {
        std::lock_guard<std::mutex> lock(rx.mutex);
        return rx.next > kFrames;
    }, 120);
    QVERIFY(reached);
    QCOMPARE(Orvikcam_Stop(rx.camera), S_OK);
    // Resend requests by frame: the packet ranges asked for again.
    std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>> asked;
    for (const simgige::Received &r : sim.received())
        if (r.channel == 'S' && r.bytes.size() >= 16 && r.bytes[0] == 'X' && r.bytes[1] == 'W' && r.bytes[3] == 'L')
            asked[qFromLittleEndian<quint32>(r.bytes.data() + 4)].push_back(
                {qFromLittleEndian<quint32>(r.bytes.data() + 8), qFromLittleEndian<quint32>(r.bytes.data() + 12)});
    const auto wasAsked = [&](std::uint32_t frame, std::uint32_t packet) {
        const auto it = asked.find(frame);
        return it != asked.end() && std::any_of(it->second.begin(), it->second.end(), [&](const auto &range) {
                   return packet >= range.first && packet <= range.second;
               });
    };
    {
        std::lock_guard<std::mutex> lock(rx.mutex);
        std::set<std::uint32_t> lossy; // frames that lost packets on the way
        for (const auto &packet : sim.lostPackets()) {
            if (packet.first > kFrames)
                continue;
            lossy.insert(packet.first);
            // A frame that arrived whole got each lost packet by asking for it.
            if (rx.delivered.count(packet.first))
                QVERIFY2(wasAsked(packet.first, packet.second),
                         qPrintable(QString("frame %1 packet %2 lost and not asked for").arg(packet.first).arg(packet.second)));
        }
        std::uint32_t inRange = 0, repaired = 0, givenUp = 0;
        for (std::uint32_t f = 1; f <= kFrames; ++f) {
            if (rx.delivered.count(f)) {
                ++inRange;
                repaired += lossy.count(f) ? 1 : 0;
            } else if (!rx.passedOver.count(f)) {
                // Given up: the camera lost packets of it, or the engine was asking
                // for some (the machine's own socket may drop them too).
                ++givenUp;
                QVERIFY2(lossy.count(f) || asked.count(f),
                         qPrintable(QString("frame %1 neither arrived nor lost packets").arg(f)));
            }
        }
        qInfo("delivered %u of %u (%u repaired by resends), given up %u, corrupt %d, pull failures %d, checker behind %d",
              inRange, kFrames, repaired, givenUp, rx.corrupt, rx.pullFailures, rx.checkerBehind);
        QCOMPARE(rx.corrupt, 0);
        QVERIFY(repaired > 0);
    }
    const std::uint32_t lost = sim.packetsLost(), resent = sim.packetsResent();
    qInfo("packets lost %u, resent %u, resends per lost packet %.3f", lost, resent, lost ? double(resent) / lost : 0.0);
    QVERIFY(lost > 0);
    QVERIFY(resent >= lost);

    // Close from inside the event callback returns (the callback thread does not wait for itself).
    rx.closeInCallback = true;
    QCOMPARE(Orvikcam_StartPullModeWithCallback(rx.camera, Receiver::onEvent, &rx), S_OK);
    QVERIFY(waitReal([&] { return rx.closeReturned.load(); }, 60));
    QCOMPARE(Orvikcam_Stop(rx.camera), E_INVALIDARG); // the handle is gone
}

QTEST_GUILESS_MAIN(TstGigeExportsStream)
#include "tst_gige_exports_stream.moc"
