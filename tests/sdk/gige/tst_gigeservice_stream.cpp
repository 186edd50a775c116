/*
 * Runs the stream-capable service against simulated adapters, each opened twice: a stream handle
 * for frame records and a packet handle for datagrams. The tests inject datagrams and frame
 * records, call the exported functions, and compare the results with the control codes and values
 * the simulator logged per adapter. Frame reads and resets work per camera, and a camera counts as
 * known only after the packet reader has seen a datagram from it, so tests that read records call
 * learn first. The stream buffer size outlives a service session and is reset before each test.
 */
#include "testkit.h"

#include "gigeservicesandbox.h"

#include "gigeservice.h"
#include "gigeservice_stream.h"

#include <algorithm>

// The stream-capable build of the packet service on the simulated driver:
// two handles per adapter, the stream buffer size, stream resets and frame
// record reads per camera.

using namespace GigeTest;

namespace {

const unsigned char kCamera[4] = {192, 0, 2, 10};
const unsigned char kOther[4] = {192, 0, 2, 11};

// Builds a record that is fill throughout except for the camera's address in bytes 8 to 11, so
// bytes must be at least 12. Byte 0 keeps the fill value, by which the tests tell records apart.
std::vector<std::uint8_t> frameRecord(const unsigned char *camera, std::size_t bytes, std::uint8_t fill)
{
    std::vector<std::uint8_t> r(bytes, fill);
    std::copy(camera, camera + 4, r.begin() + 8);
    return r;
}

int count(const std::vector<std::uint32_t> &codes, std::uint32_t code)
{
    return int(std::count(codes.begin(), codes.end(), code));
}

// Values of one control code, in order.
std::vector<std::uint32_t> valuesOf(const std::string &adapter, std::uint32_t code)
{
    // Codes and values are two parallel lists, matched by index. They are fetched in separate
    // calls, so the loop stops at the shorter one.
    const auto codes = Pkt::GigeSim::controls(adapter);
    const auto values = Pkt::GigeSim::controlValues(adapter);
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < codes.size() && i < values.size(); ++i)
        if (codes[i] == code)
            out.push_back(values[i]);
    return out;
}

// The packet reader learns the camera from one of its datagrams.
bool learn(const std::string &adapter, const unsigned char *camera)
{
    // The reader works on its own, so success of the receive call is the sign that it has handled
    // the datagram; until then a stream read for this camera would return 6.
    Pkt::GigeSim::injectRecord(adapter, datagram(camera, 3956, 53248, std::vector<std::uint8_t>(12, 0)));
    unsigned char frame[9014];
    return eventually([&] { return iOrvikGigeServiceReceiveDataByIPPort(camera, 53248, frame) == 0; });
}

} // namespace

class TstGigeServiceStream : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test, so a size grown by one test cannot alter the control
    // values another expects.
    void init() { OrvikGigeServiceResetStreamBufferSize(); }
    void twoHandlesPerAdapterAtMostEight();
    void noAdapterGivesTwoAndInstallsNothing();
    void streamBufferOnlyGrows();
    void unknownCameraIsNotAsked();
    void recordsPerCamera();
    void filterReachesBothHandles();
};

void TstGigeServiceStream::twoHandlesPerAdapterAtMostEight()
{
    Sandbox sandbox;
    std::vector<Win::IpAdapter> list;
    // Nine adapters, one more than the service takes: the first eight give 8 x 2 = 16 open
    // handles, the list of names ends with the eighth, "Ethernet 7", and eth8 receives no control
    // at all.
    for (int i = 0; i < 9; ++i)
        list.push_back(adapter("eth" + std::to_string(i), "Ethernet " + std::to_string(i), 1000000000,
                               std::uint8_t(i + 1)));
    Win::setTestIpAdapters(list);
    char names[512] = {};
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 0);
    QCOMPARE(Pkt::GigeSim::openDevices(), std::size_t(16));
    QVERIFY(QByteArray(names).endsWith("Ethernet 7;"));
    QCOMPARE(GigeService::instance()->adapterCount, 8);
    QVERIFY(Pkt::GigeSim::controls("eth8").empty());
    // Stream handle first (mode 4, no buffer), then the packet handle (mode 2, 4 MiB).
    QVERIFY(valuesOf("eth0", Pkt::kGigeSetMode) == (std::vector<std::uint32_t>{0x0304, 0x0302}));
    QVERIFY(valuesOf("eth0", Pkt::kGigeSetBuffer) == std::vector<std::uint32_t>{0x400000});
    QVERIFY(takeLog().isEmpty());
    // A refused packet open drops the adapter; the next takes its index.
    QCOMPARE(iOrvikGigeServiceUnInit(), 0);
    Pkt::GigeSim::refuseOpen("eth0", 2);
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 0);
    // With eth0 refused, eth1 to eth8 fill the eight places, so there are 16 handles again. A
    // handle left open by the first session would raise this number.
    QCOMPARE(Pkt::GigeSim::openDevices(), std::size_t(16));
    QVERIFY(QByteArray(names).startsWith("Ethernet 1;"));
}

void TstGigeServiceStream::noAdapterGivesTwoAndInstallsNothing()
{
    Sandbox sandbox;
    Win::setTestIpAdapters({adapter("eth2", "Ethernet 2", 1000000000, 2)});
    Pkt::GigeSim::refuseOpen("eth2", 2);
    char names[64] = {};
    // When the only adapter cannot be opened, initialisation returns 2 and leaves no instance; the
    // calls below then answer 15, as if it had never run.
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 2);
    QVERIFY(!GigeService::instance());
    QCOMPARE(iOrvikGigeServiceSetStreamBufferSize(1000), 15);
    unsigned int size = 100;
    unsigned char buffer[100];
    QCOMPARE(iOrvikGigeServiceReadStreamFrame(kCamera, buffer, &size), 15);
    QCOMPARE(iOrvikGigeServiceResetStream(kCamera), 15);
}

void TstGigeServiceStream::streamBufferOnlyGrows()
{
    Sandbox sandbox;
    Win::setTestIpAdapters({adapter("eth2", "Ethernet 2", 1000000000, 2), adapter("eth3", "Ethernet 3", 1000000000, 3)});
    char names[64] = {};
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 0);
    // The driver gets the request plus 131072 bytes: 1000000 becomes 1131072. The smaller request
    // of 500000 sends the same 1131072 again instead of shrinking. The leading 0x400000 in each
    // adapter's list is the packet handle's buffer from initialisation.
    QCOMPARE(iOrvikGigeServiceSetStreamBufferSize(1000000), 0);
    QCOMPARE(iOrvikGigeServiceSetStreamBufferSize(500000), 0);
    for (const char *name : {"eth2", "eth3"})
        QVERIFY(valuesOf(name, Pkt::kGigeSetBuffer) == (std::vector<std::uint32_t>{0x400000, 1131072, 1131072}));
    // Even a request of 10, far below the size held, still reaches the driver, so its refusal
    // comes back as 15.
    Pkt::GigeSim::refuseControl(Pkt::kGigeSetBuffer, 31);
    QCOMPARE(iOrvikGigeServiceSetStreamBufferSize(10), 15);
}

void TstGigeServiceStream::unknownCameraIsNotAsked()
{
    Sandbox sandbox;
    Win::setTestIpAdapters({adapter("eth2", "Ethernet 2", 1000000000, 2)});
    char names[64] = {};
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 0);
    QCOMPARE(Pkt::GigeSim::injectStreamRecord("eth2", frameRecord(kCamera, 300, 1)), 1);
    unsigned char buffer[512];
    unsigned int size = sizeof buffer;
    // A record from this camera is already waiting, yet the read gives 6, because no datagram has
    // made the camera known.
    QCOMPARE(iOrvikGigeServiceReadStreamFrame(kCamera, buffer, &size), 6);
    // For an unknown camera the reset reports success without sending the driver any control.
    QCOMPARE(iOrvikGigeServiceResetStream(kCamera), 0);
    QCOMPARE(count(Pkt::GigeSim::controls("eth2"), Pkt::kGigeResetStream), 0);
    QCOMPARE(iOrvikGigeServiceReadStreamFrame(nullptr, buffer, &size), 6);
}

void TstGigeServiceStream::recordsPerCamera()
{
    Sandbox sandbox;
    Win::setTestIpAdapters({adapter("eth2", "Ethernet 2", 1000000000, 2)});
    char names[64] = {};
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 0);
    QVERIFY(learn("eth2", kCamera));
    QVERIFY(learn("eth2", kOther));
    // Datagrams never reach the stream handle; frame records only it.
    QCOMPARE(Pkt::GigeSim::injectStreamRecord("eth2", frameRecord(kOther, 300, 2)), 1);
    QCOMPARE(Pkt::GigeSim::injectStreamRecord("eth2", frameRecord(kCamera, 300, 1)), 1);
    QCOMPARE(Pkt::GigeSim::injectStreamRecord("eth2", frameRecord(kCamera, 64, 3)), 1);
    unsigned char buffer[512];
    unsigned int size = sizeof buffer;
    QCOMPARE(iOrvikGigeServiceReadStreamFrame(kCamera, buffer, &size), 0);
    QCOMPARE(size, 300u);
    QCOMPARE(int(buffer[0]), 1);
    // size goes in as the buffer's capacity and comes back as the bytes copied, so it must be set
    // again before the next read or the 300 left by the last one would be the limit.
    size = sizeof buffer;
    QCOMPARE(iOrvikGigeServiceReadStreamFrame(kCamera, buffer, &size), 0);
    QCOMPARE(size, 64u);
    // A record larger than the buffer is cut to it.
    QCOMPARE(Pkt::GigeSim::injectStreamRecord("eth2", frameRecord(kCamera, 400, 4)), 1);
    size = 200;
    QCOMPARE(iOrvikGigeServiceReadStreamFrame(kCamera, buffer, &size), 0);
    QCOMPARE(size, 200u);
    size = sizeof buffer;
    // The cut record is used up: its remaining 200 bytes are not offered by a further read.
    QCOMPARE(iOrvikGigeServiceReadStreamFrame(kCamera, buffer, &size), 6);

    // The reset drops the camera's waiting records, not the other's.
    QCOMPARE(Pkt::GigeSim::injectStreamRecord("eth2", frameRecord(kCamera, 300, 5)), 1);
    QCOMPARE(iOrvikGigeServiceResetStream(kCamera), 0);
    QVERIFY(valuesOf("eth2", Pkt::kGigeResetStream) == std::vector<std::uint32_t>{0xC000020A});
    QCOMPARE(iOrvikGigeServiceReadStreamFrame(kCamera, buffer, &size), 6);
    size = sizeof buffer;
    // This record, with fill 2, has waited since the start of the test, past the reads and the
    // reset for the first camera.
    QCOMPARE(iOrvikGigeServiceReadStreamFrame(kOther, buffer, &size), 0);
    QCOMPARE(int(buffer[0]), 2);
}

void TstGigeServiceStream::filterReachesBothHandles()
{
    Sandbox sandbox;
    Win::setTestIpAdapters({adapter("eth2", "Ethernet 2", 1000000000, 2)});
    char names[64] = {};
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 0);
    QCOMPARE(iOrvikGigeServiceAddFiterIp(kCamera), 0);
    // With a single adapter, two controls mean one for each of its handles.
    QCOMPARE(count(Pkt::GigeSim::controls("eth2"), Pkt::kGigeAddSourceFilter), 2);
    // Sent by adapter: a well-formed local address only.
    const unsigned char data[4] = {1, 2, 3, 4};
    QCOMPARE(iOrvikGigeServiceSendDataByAdapter(kCamera, 3956, 53248, 4, data, "192.0.2.2"), 0);
    // Three octets or a null pointer are refused with 7, while the full dotted address passes.
    QCOMPARE(iOrvikGigeServiceSendDataByAdapter(kCamera, 3956, 53248, 4, data, "192.0.2"), 7);
    QCOMPARE(iOrvikGigeServiceSendDataByAdapter(kCamera, 3956, 53248, 4, data, nullptr), 7);
}

QTEST_APPLESS_MAIN(TstGigeServiceStream)
#include "tst_gigeservice_stream.moc"
