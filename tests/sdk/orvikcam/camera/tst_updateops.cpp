// The update interface and the image writers on a device that is not USB:
// the flash actions of RwcFlash, the erase poll with its wait time, GigE area
// 0x45, 1024-byte blocks, and the operations such a device lacks.

#include "../device/pureonlycam.h"
#include "baseimpl.h"
#include "winclock.h"

#include <QtTest>

#include <cstring>
#include <vector>

using namespace orvikcam;

namespace {

// The result both image writers must give when the bytes read back differ from those written, as
// opposed to E_FAIL for a short read.
constexpr HRESULT kDataError = HRESULT(0x80070017u);

// A flash behind the RwcFlash actions and the GigE area.
class FlashDevice : public PureOnlyCam
{
public:
    struct Call {
        std::uint32_t action, address, length;
    };
    // Every RwcFlash call in order, unknown actions included, so tests can check addresses, block
    // lengths and the number of polls. The GigE calls are not logged here.
    std::vector<Call> calls;
    std::vector<std::uint8_t> flash = std::vector<std::uint8_t>(8192, 0xFF);
    int busyPolls = 0;      // status polls answering RPC_E_TIMEOUT after a write or erase (-1: always)
    // Loaded from busyPolls by each write or erase and counted down by the status poll, so every
    // block starts its own busy period.
    int busyLeft = 0;
    std::int32_t eraseWait = 300;
    bool corrupt = false;
    std::vector<std::uint8_t> area45;
    std::int32_t shortBy = 0; // GigE read-back short by this many bytes

    // Plays the flash by action code: status poll, read, write, erase and wait-time query. Reads
    // and writes return the byte count, the others a status or a time. The caller must keep
    // address + length within the 8192 bytes of flash.
    std::int32_t RwcFlash(std::uint32_t action, std::uint32_t address, std::uint32_t length, void *buffer) override
    {
        calls.push_back({action, address, length});
        auto *b = static_cast<std::uint8_t *>(buffer);
        switch (action) {
        case 0xFF000003u:
            if (busyLeft == 0)
                return 0;
            // Only a positive count runs down: 2 gives two timeouts and then 0 on the third poll,
            // while -1 stays as it is and the device remains busy for good.
            if (busyLeft > 0)
                --busyLeft;
            return RPC_E_TIMEOUT;
        case 0xFF000004u:
            std::memcpy(b, flash.data() + address, length);
            // Flips a bit in the caller's buffer after the copy, so flash itself still holds what
            // was written and only the read-back differs.
            if (corrupt)
                b[0] ^= 1;
            return std::int32_t(length);
        case 0xFF000005u:
            std::memcpy(flash.data() + address, b, length);
            busyLeft = busyPolls;
            return std::int32_t(length);
        case 0xFF000006u:
            // The erase only starts the busy period; the contents of flash stay as they were.
            busyLeft = busyPolls;
            return S_OK;
        case 84:
            return eraseWait;
        default:
            return E_INVALIDARG;
        }
    }
    HRESULT GigeWrite(char area, std::uint32_t length, const void *data) override
    {
        if (area != 0x45)
            return E_INVALIDARG;
        area45.assign(static_cast<const std::uint8_t *>(data), static_cast<const std::uint8_t *>(data) + length);
        return S_OK;
    }
    std::int32_t GigeRead(char area, std::uint32_t length, void *buffer) override
    {
        if (area != 0x45)
            return E_INVALIDARG;
        // With 3000 bytes stored and shortBy 1, a request for 3000 copies and returns 2999. The
        // subtraction is unsigned, so shortBy must not exceed the smaller of the request and the
        // stored size.
        const std::uint32_t n = std::min<std::uint32_t>(length, std::uint32_t(area45.size())) - std::uint32_t(shortBy);
        std::memcpy(buffer, area45.data(), n);
        if (corrupt && n)
            static_cast<std::uint8_t *>(buffer)[0] ^= 1;
        return std::int32_t(n);
    }
};

// Makes BaseImpl concrete with stub overrides, so the tests run its own update code against the
// given device.
class Camera : public BaseImpl
{
public:
    // Keeps the bare pointer; the tests declare the device before the camera, so the camera is
    // destroyed first.
    explicit Camera(ICam *device) : BaseImpl(0, nullptr, nullptr) { m_device = device; }
    HRESULT StartCamera(std::uint32_t, HRESULT) override { return E_NOTIMPL; }
    void StopCamera() override {}
    void SwitchStill(std::uint32_t, bool, std::uint32_t) override {}
    GrabResult *GrabFrame(GrabResult *r, void *, void *, int, Win::ManualResetEvent *, std::uint32_t) override
    {
        return r;
    }
};

std::vector<std::uint8_t> image(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    // Wraps modulo 256: bytes 0, 1 and 2 are 3, 8 and 13, and byte 51 is 258 - 256 = 2.
    // Neighbouring bytes always differ, so a shift by one shows up in a comparison.
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::uint8_t(i * 5 + 3);
    return v;
}

// Progress that keeps every report.
BaseImpl::UpdateProgressState recording(std::vector<int> &reports, double scale)
{
    BaseImpl::UpdateProgressState p;
    p.scale = scale;
    // The context holds the address of the vector, which must therefore outlive the progress
    // state. The callback captures nothing and reaches the vector through this pointer alone.
    p.context = &reports;
    p.callback = [](int percent, void *context) { static_cast<std::vector<int> *>(context)->push_back(percent); };
    return p;
}

} // namespace

class TestUpdateOps : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Win::Clock::setScale(0.1); } // bounds of 10 s take a second

    // 2500 bytes in 1024-byte blocks at 0, 1024, 2048, the last padded; read back and compared.
    void blockImage_data()
    {
        QTest::addColumn<int>("busyPolls");
        QTest::addColumn<bool>("corrupt");
        QTest::addColumn<HRESULT>("expected");
        QTest::newRow("ready") << 0 << false << S_OK;
        QTest::newRow("busy for two polls a block") << 2 << false << S_OK;
        QTest::newRow("corrupted read-back") << 0 << true << kDataError;
        QTest::newRow("busy for ever: 10 s") << -1 << false << RPC_E_TIMEOUT;
    }
    void blockImage()
    {
        QFETCH(int, busyPolls);
        QFETCH(bool, corrupt);
        QFETCH(HRESULT, expected);
        FlashDevice d;
        d.busyPolls = busyPolls;
        d.corrupt = corrupt;
        Camera c(&d);
        const std::vector<std::uint8_t> data = image(2500);
        BaseImpl::UpdateProgressState p;
        // Writing and reading count each byte twice, so a full run ends at 2 x 2500 x scale = 99 /
        // 1.05, about 94.3, short of 99.
        p.scale = 99.0 / (2500 * 2.1);
        const std::int64_t started = Win::Clock::nowMs();
        QCOMPARE(c.WriteBlockImage(data.data(), 2500, p), expected);
        std::vector<std::uint32_t> writes, reads;
        for (const auto &call : d.calls) {
            if (call.action == 0xFF000005u)
                writes.push_back(call.address);
            if (call.action == 0xFF000004u)
                reads.push_back(call.address);
            if (call.action == 0xFF000005u || call.action == 0xFF000004u)
                QCOMPARE(call.length, 1024u);
        }
        if (busyPolls < 0) {
            // The device never turns ready after the first block, so the writer must give up there
            // without sending a second one.
            QCOMPARE(writes, std::vector<std::uint32_t>({0}));
            QVERIFY(Win::Clock::nowMs() - started >= 10000);
            return;
        }
        QCOMPARE(writes, std::vector<std::uint32_t>({0, 1024, 2048}));
        // The corrupted row gets here too: the mismatch lies in the first block, yet all three
        // must be read before the error is returned.
        QCOMPARE(reads, std::vector<std::uint32_t>({0, 1024, 2048}));
        QVERIFY(std::memcmp(d.flash.data(), data.data(), 2500) == 0);
        // The last block carries 2500 - 2048 = 452 image bytes; the other 572 must be sent as
        // 0xFF, the value of untouched flash.
        for (std::size_t i = 2500; i < 3072; ++i)
            QCOMPARE(d.flash[i], std::uint8_t(0xFF));
        QVERIFY(std::abs(p.value - 2 * 99.0 / 2.1) < 1e-6); // written and read: 2 x n x scale
    }

    // The erase polls the status every 100 ms; RPC_E_TIMEOUT lasting longer than the wait time fails.
    void erase_data()
    {
        QTest::addColumn<int>("busyPolls");
        QTest::addColumn<HRESULT>("expected");
        QTest::newRow("ready at once") << 0 << S_OK;
        QTest::newRow("busy for three polls") << 3 << S_OK;
        QTest::newRow("busy past the wait time") << -1 << RPC_E_TIMEOUT;
    }
    void erase()
    {
        QFETCH(int, busyPolls);
        QFETCH(HRESULT, expected);
        FlashDevice d;
        d.busyPolls = busyPolls;
        d.eraseWait = busyPolls < 0 ? 300 : 1000000; // a wait time no loaded machine reaches
        Camera c(&d);
        const std::int64_t started = Win::Clock::nowMs();
        QCOMPARE(c.Erase(0), expected);
        // The erase must be the very first call, so the wait time may be asked for only after it.
        QCOMPARE(d.calls.front().action, 0xFF000006u);
        int polls = 0;
        for (const auto &call : d.calls)
            polls += call.action == 0xFF000003u ? 1 : 0;
        if (busyPolls >= 0) {
            // Three busy answers and the final ready one make four polls.
            QCOMPARE(polls, busyPolls + 1);
            QVERIFY(Win::Clock::nowMs() - started >= 100 * busyPolls);
        } else {
            // Strictly more than the 300 ms wait time must have passed before the erase fails.
            QVERIFY(Win::Clock::nowMs() - started > d.eraseWait);
        }
    }

    void gigeImage_data()
    {
        QTest::addColumn<bool>("corrupt");
        QTest::addColumn<int>("shortBy");
        QTest::addColumn<HRESULT>("expected");
        QTest::newRow("written and verified") << false << 0 << S_OK;
        QTest::newRow("short read-back") << false << 1 << E_FAIL;
        QTest::newRow("different read-back") << true << 0 << kDataError;
    }
    void gigeImage()
    {
        QFETCH(bool, corrupt);
        QFETCH(int, shortBy);
        QFETCH(HRESULT, expected);
        FlashDevice d;
        d.corrupt = corrupt;
        d.shortBy = shortBy;
        Camera c(&d);
        const std::vector<std::uint8_t> data = image(3000);
        std::vector<int> reports;
        BaseImpl::UpdateProgressState p = recording(reports, 99.0 / (3000 * 2.1));
        QCOMPARE(c.WriteGigeImage(data.data(), 3000, p), expected);
        // Holds for all three rows, since shortBy and corrupt affect only the read-back and the
        // area keeps the full image.
        QCOMPARE(d.area45, data);
        QVERIFY(!reports.empty());
        QVERIFY(reports.back() <= 100);
    }

    // Operations a device other than USB lacks.
    void notUsb()
    {
        FlashDevice d;
        Camera c(&d);
        std::uint8_t b[4] = {};
        // FlashDevice overrides none of this, so the answers come from the base classes; IsBusy
        // alone reports success.
        QCOMPARE(c.SelectArea(1), E_NOTIMPL);
        QCOMPARE(c.Commit(), E_NOTIMPL);
        QCOMPARE(c.FwWrite(4, b), E_NOTIMPL);
        QCOMPARE(c.FwRead(4, b), E_NOTIMPL);
        QCOMPARE(c.UsbFlashUpdate(4, b, 4, nullptr, nullptr), E_NOTIMPL);
        QCOMPARE(c.IsBusy(), S_OK);
    }

    // The running value is capped at 100 in reports, not in itself.
    void progressCap()
    {
        std::vector<int> reports;
        BaseImpl::UpdateProgressState p = recording(reports, 0);
        p.add(99.7);
        p.add(60);
        // 99.7 is reported as 99, cut and not rounded; the sum 159.7 is reported as 100. The scale
        // of 0 has no effect, as add takes its amount unscaled.
        QCOMPARE(reports, std::vector<int>({99, 100}));
        QVERIFY(p.value > 159);
    }
};

// Runs the tests without a GUI application. The moc file is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestUpdateOps)
#include "tst_updateops.moc"
