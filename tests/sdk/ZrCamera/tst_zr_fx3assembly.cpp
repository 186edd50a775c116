// FX3 frame assembly from analysed slots: frames of the expected size,
// incomplete frames and their counts, delivery to a waiter and into the frame
// ring, rates, and the frame buffers.
#include "fx3assembler.h"
#include "manualresetevent.h"
#include "testkit.h"
#include "winclock.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kE = 3000;

// A slot of compacted bytes: value i at byte i of the frame it carries.
struct Slot
{
    std::vector<uint8_t> bytes;
    Fx3::SlotMarks marks;
};

Slot slot(uint32_t from, uint32_t count)
{
    Slot s;
    for (uint32_t i = 0; i < count; ++i)
        s.bytes.push_back(uint8_t((from + i) * 7));
    s.marks.length = count;
    return s;
}

Slot leader(Slot s, uint32_t start = 0)
{
    s.marks.leaderSeen = true;
    s.marks.frameStart = start;
    return s;
}

Slot trailer(Slot s, uint32_t end)
{
    s.marks.trailerSeen = true;
    s.marks.frameEnd = end;
    return s;
}

void feed(Fx3::Assembler &a, const Slot &s)
{
    a.assemble(s.bytes.data(), s.marks);
}

bool isFrame(const uint8_t *data, uint32_t n, uint32_t from = 0)
{
    for (uint32_t i = 0; i < n; ++i)
        if (data[i] != uint8_t((from + i) * 7))
            return false;
    return true;
}

std::pair<uint32_t, uint32_t> counts(const Fx3::Assembler &a)
{
    uint32_t c = 0, i = 0;
    a.frameCounts(&c, &i);
    return {c, i};
}

using Counts = std::pair<uint32_t, uint32_t>;

} // namespace

class TestZrFx3Assembly : public QObject
{
    Q_OBJECT

    std::unique_ptr<Fx3::Assembler> make(bool deliverIncomplete = true)
    {
        auto a = std::make_unique<Fx3::Assembler>();
        a->setRingCount(3);
        if (a->setFrameSize(kE) != 0)
            return nullptr;
        a->setDeliverIncomplete(deliverIncomplete);
        a->setCallbackMode(true);
        return a;
    }

private slots:
    void initTestCase() { Win::Clock::setScale(0.01); }

    void threeSlotsOneFrame()
    {
        auto a = make();
        QVERIFY(a);
        feed(*a, leader(slot(0, 1000)));
        feed(*a, slot(1000, 1000));
        QCOMPARE(counts(*a), Counts(0, 0));
        feed(*a, trailer(slot(2000, 1000), 1000));
        QCOMPARE(counts(*a), Counts(1, 0));
        const Fx3::DeliveredFrame f = a->lastDelivered();
        QCOMPARE(f.length, kE);
        QVERIFY(!f.incomplete);
        QCOMPARE(f.number, uint64_t(1));
        QVERIFY(isFrame(f.data, kE));
        std::vector<uint8_t> ring(kE);
        QVERIFY(a->copyRing(1, ring.data(), kE));
        QVERIFY(isFrame(ring.data(), kE));
    }

    void tooLongFrame()
    {
        // E - 10 assembled, then a trailer bringing 20: E + 10 counted, only E written.
        auto a = make();
        QVERIFY(a);
        feed(*a, leader(slot(0, kE - 10)));
        feed(*a, trailer(slot(kE - 10, 20), 20));
        QCOMPARE(counts(*a), Counts(0, 1));
        const Fx3::DeliveredFrame f = a->lastDelivered();
        QCOMPARE(f.length, kE + 10);
        QVERIFY(f.incomplete);
        QVERIFY(isFrame(f.data, kE));
        for (uint32_t i = kE; i < kE + Fx3::Assembler::kSlackBytes; ++i)
            QCOMPARE(int(f.data[i]), 0);
        QCOMPARE(a->writeIndex(), uint32_t(1)); // an incomplete frame writes no ring buffer

        // A frame that grows far past E without a trailer is only counted.
        feed(*a, leader(slot(0, 1000)));
        for (int i = 0; i < 10; ++i)
            feed(*a, slot(0, 1000));
        feed(*a, trailer(slot(0, 10), 10));
        QCOMPARE(counts(*a), Counts(0, 2));
        QCOMPARE(a->lastDelivered().length, uint32_t(11010));
    }

    void incompleteNotDelivered()
    {
        auto a = make(false);
        QVERIFY(a);
        feed(*a, leader(slot(0, 1000)));
        feed(*a, trailer(slot(1000, 500), 500));
        QCOMPARE(counts(*a), Counts(0, 1));
        QVERIFY(!a->lastDelivered().data);
        feed(*a, leader(slot(0, 1000)));
        feed(*a, trailer(slot(1000, 2000), 2000));
        QCOMPARE(a->lastDelivered().number, uint64_t(1)); // the complete count without deliver-incomplete
    }

    void lostTrailerRestarts()
    {
        auto a = make();
        QVERIFY(a);
        feed(*a, leader(slot(0, 1000)));
        feed(*a, slot(1000, 1000));
        feed(*a, leader(slot(0, 1000))); // the trailer was lost: start again here
        QCOMPARE(counts(*a), Counts(0, 1));
        feed(*a, slot(1000, 1000));
        feed(*a, trailer(slot(2000, 1000), 1000));
        QCOMPARE(counts(*a), Counts(1, 1));
        QVERIFY(isFrame(a->lastDelivered().data, kE));
        QCOMPARE(a->lastDelivered().number, uint64_t(1)); // a restart counts no frame in the total
    }

    void trailerAndLeaderInOneSlot()
    {
        auto a = make();
        QVERIFY(a);
        feed(*a, leader(slot(0, 2000)));
        // 1000 bytes end the first frame; the next frame's 1500 follow in the same slot.
        Slot both = slot(2000, 1000);
        const Slot next = slot(0, 1500);
        both.bytes.insert(both.bytes.end(), next.bytes.begin(), next.bytes.end());
        both.marks.length = 2500;
        feed(*a, leader(trailer(both, 1000), 1000));
        QCOMPARE(counts(*a), Counts(1, 0));
        feed(*a, trailer(slot(1500, 1500), 1500));
        QCOMPARE(counts(*a), Counts(2, 0));
        QVERIFY(isFrame(a->lastDelivered().data, kE));

        // A whole frame inside one slot, leader first, after a frame that lost its trailer.
        feed(*a, leader(slot(0, 1000)));
        Slot whole = slot(0, 100);
        const Slot frame = slot(0, kE);
        whole.bytes.insert(whole.bytes.end(), frame.bytes.begin(), frame.bytes.end());
        whole.marks.length = 100 + kE;
        feed(*a, leader(trailer(whole, 100 + kE), 100));
        QCOMPARE(counts(*a), Counts(3, 1));
        QVERIFY(isFrame(a->lastDelivered().data, kE));
    }

    void bytesAfterTrailer()
    {
        auto a = make();
        QVERIFY(a);
        feed(*a, leader(slot(0, 2000)));
        feed(*a, trailer(slot(2000, 1500), 1000)); // 500 bytes belong to no frame
        QCOMPARE(counts(*a), Counts(1, 1));
        // Marks beyond the slot's length are held to it.
        Slot odd = leader(slot(0, 100));
        odd.marks.frameStart = 5000;
        feed(*a, odd);
        feed(*a, trailer(slot(0, 10), 9999));
        QCOMPARE(counts(*a), Counts(1, 2));
        QCOMPARE(a->lastDelivered().length, uint32_t(10));
    }

    void ring()
    {
        auto a = make();
        QVERIFY(a);
        QCOMPARE(a->ringCount(), uint32_t(3));
        Win::ManualResetEvent *event = a->callbackEvent();
        QVERIFY(event);
        std::vector<uint32_t> indexes;
        for (uint32_t n = 0; n < 4; ++n) {
            indexes.push_back(a->writeIndex());
            event->reset();
            feed(*a, leader(slot(n, 1000)));
            feed(*a, trailer(slot(n + 1000, 2000), 2000));
            QVERIFY(event->isSet());
        }
        QCOMPARE(indexes, (std::vector<uint32_t>{1, 2, 3, 1}));
        QCOMPARE(a->writeIndex(), uint32_t(2));
        std::vector<uint8_t> out(kE);
        for (uint32_t index = 1; index <= 3; ++index) {
            QVERIFY(a->copyRing(index, out.data(), kE));
            QVERIFY(isFrame(out.data(), kE, index == 1 ? 3 : index - 1));
        }
        QVERIFY(!a->copyRing(4, out.data(), kE));
        QVERIFY(!a->copyRing(0, out.data(), kE));
        // An incomplete frame sets the event and writes no ring buffer.
        event->reset();
        feed(*a, leader(slot(0, 1000)));
        feed(*a, trailer(slot(0, 10), 10));
        QVERIFY(event->isSet());
        QCOMPARE(a->writeIndex(), uint32_t(2));

        QCOMPARE(a->setRingCount(0), 5);
        QCOMPARE(a->setRingCount(101), 5);
        QCOMPARE(a->ringCount(), uint32_t(3));
        QCOMPARE(a->setRingCount(100), 0);
        QCOMPARE(a->ringCount(), uint32_t(3)); // from the next frame size on
        QCOMPARE(a->setFrameSize(kE), 0);
        QCOMPARE(a->ringCount(), uint32_t(100));
        QCOMPARE(a->writeIndex(), uint32_t(1));

        QCOMPARE(a->setCallbackMode(false), 0);
        QVERIFY(!a->callbackEvent());
        QVERIFY(event->isSet()); // a callback thread waiting on it wakes
        feed(*a, leader(slot(0, 1000)));
        feed(*a, trailer(slot(1000, 2000), 2000));
        QCOMPARE(a->writeIndex(), uint32_t(1)); // counted, not delivered
        QCOMPARE(counts(*a), Counts(5, 1));
    }

    void rates()
    {
        auto a = make();
        QVERIFY(a);
        const int64_t t0 = 1000000;
        a->grabbingStarted(t0);
        float c = -1, i = -1, t = -1;
        QCOMPARE(a->frameRates(t0 + 499, &c, &i, &t), 0);
        for (int n = 0; n < 10; ++n) {
            feed(*a, leader(slot(0, 1000)));
            feed(*a, trailer(slot(1000, n < 8 ? 2000 : 5), n < 8 ? 2000 : 5));
        }
        QCOMPARE(a->frameRates(t0 + 1000, &c, &i, &t), 1);
        QCOMPARE(c, 8.0f);
        QCOMPARE(i, 2.0f);
        QCOMPARE(t, 10.0f);
        QCOMPARE(a->frameRates(t0 + 1400, &c, &i, &t), 0); // within 500 ms of the last
        // Counters reset (grabbing off and on): the first call rebases and gives 0.
        a->grabbingStopped();
        feed(*a, leader(slot(0, 1000)));
        feed(*a, trailer(slot(1000, 2000), 2000));
        QCOMPARE(a->frameRates(t0 + 2000, &c, &i, &t), 0);
        QCOMPARE(a->frameRates(t0 + 2000, nullptr, nullptr, nullptr), 1);
        QCOMPARE(a->frameRates(t0 + 3000, &c, nullptr, &t), 1);
        QCOMPARE(c, 0.0f);
    }

    void waitFrame()
    {
        auto a = make();
        QVERIFY(a);
        QVERIFY(a->setCallbackMode(false) == 0);
        std::atomic<bool> grabbing{false};
        const auto isGrabbing = [&] { return grabbing.load(); };
        Fx3::DeliveredFrame f;
        QCOMPARE(a->waitFrame(100, isGrabbing, &f), 8192);
        grabbing = true;
        QCOMPARE(a->waitFrame(100, isGrabbing, &f), 1);
        // A frame assembled while nobody waits is only counted.
        feed(*a, leader(slot(0, 1000)));
        feed(*a, trailer(slot(1000, 2000), 2000));
        QCOMPARE(counts(*a), Counts(1, 0));
        QVERIFY(!a->lastDelivered().data);

        a->setLeaderFields({100, 30, 17});
        std::atomic<int> rc{-1};
        std::thread waiter([&] { rc = a->waitFrame(1000000, isGrabbing, &f); });
        // A wake-up without a frame (grabbing just switched on) keeps the caller waiting.
        for (int n = 0; n < 20; ++n) {
            a->wakeWaiter();
            Win::Clock::sleepMs(1);
        }
        QCOMPARE(rc.load(), -1);
        while (rc.load() == -1) {
            feed(*a, leader(slot(0, 1000)));
            feed(*a, trailer(slot(1000, 2000), 2000));
            Win::Clock::sleepMs(1);
        }
        waiter.join();
        QCOMPARE(rc.load(), 0);
        QCOMPARE(f.length, kE);
        QVERIFY(isFrame(f.data, kE));
        QCOMPARE(f.width, uint32_t(100));
        QCOMPARE(f.height, uint32_t(30));
        QCOMPARE(f.pixelFormat, uint32_t(17));
        QVERIFY(f.number >= 2);

        // Grabbing switched off during the wait.
        rc = -1;
        std::thread off([&] { rc = a->waitFrame(1000000, isGrabbing, &f); });
        Win::Clock::sleepMs(5);
        grabbing = false;
        while (rc.load() == -1) {
            a->wakeWaiter();
            Win::Clock::sleepMs(1);
        }
        off.join();
        QCOMPARE(rc.load(), 8192);
    }

    void frameBuffer()
    {
        Fx3::FrameBuffer a, b;
        QVERIFY(a.grow(16));
        std::fill_n(a.data(), 16, uint8_t(9));
        QVERIFY(a.grow(8)); // not above the capacity: kept
        QCOMPARE(a.capacity(), uint32_t(16));
        QCOMPARE(int(a.data()[15]), 9);
        QVERIFY(a.grow(32)); // growth loses the contents
        QCOMPARE(a.capacity(), uint32_t(32));
        QCOMPARE(int(a.data()[0]), 0);
        std::fill_n(a.data(), 32, uint8_t(5));
        QVERIFY(b.grow(64));
        std::fill_n(b.data(), 64, uint8_t(7));
        a.swapZeroing(b);
        QCOMPARE(a.capacity(), uint32_t(64));
        QCOMPARE(b.capacity(), uint32_t(32));
        QCOMPARE(int(b.data()[31]), 5);
        for (uint32_t i = 0; i < 64; ++i)
            QCOMPARE(int(a.data()[i]), 0);
    }
};

TV_TEST_MAIN(TestZrFx3Assembly)
#include "tst_zr_fx3assembly.moc"
