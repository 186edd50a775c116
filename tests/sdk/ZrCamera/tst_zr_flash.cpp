/*
 * Drives the flash calls and the firmware update and clear calls through a GvcpClient whose
 * packets go to an in-process camera model instead of a network. Each test builds its own rig,
 * which discovers the camera first because the flash calls refuse a client that has not done so. A
 * test then sets the model's knobs, makes the calls, and checks three sides: the datagrams the
 * service recorded, the SPI transfers and flash bytes the model kept, and the progress the client
 * reports. Knobs and send hooks stay in force until replaced, so their order within a test
 * matters.
 */
#include "testkit.h"

#include <functional>

#include "gige_flash.h"
#include "gvcp_transport.h"
#include "simpacketservice.h"
#include "winclock.h"
#include "zrcameraconstants.h"

#include <QTemporaryDir>

#include <random>
#include <thread>

// Flash operations and the firmware update and erase against the simulated
// camera's SPI flash: the order of erases and programs, the progress
// records, blank checks, refused files and negative answers.

namespace {

const Gvcp::Ip4 kCamera{127, 0, 0, 10};

// The member order matters: the client is built with a pointer to the service, so the service must
// come first, and it is destroyed last. The adapter lambda holds this, so a copied or moved rig
// would leave its client asking the old one.
struct Rig {
    Rig() : camera({0x02, 0x54, 0x56, 0x47, 0x56, 0x0A}, kCamera), client(&service, [this] { return service.ipAdapters(); })
    {
        service.addCamera(&camera);
        GvcpDeviceList list{};
        client.Discover(&list, 100);
        // Drops the discovery traffic, so that sent()[0] in a test is the first datagram of the
        // call under test.
        service.clearSent();
    }
    SimPacketService service;
    simgige::SimGvcpModel camera;
    GvcpClient client;
};

// Gives an empty string when the file can't be opened. QFile closes on return, which flushes the
// bytes before the caller hands the path to the update.
QString writeFile(QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(bytes);
    return f.fileName();
}

// The size is the seed, so an image of a given size has the same bytes on every run and a failure
// can be repeated.
QByteArray randomImage(int size)
{
    std::mt19937 random(static_cast<std::uint32_t>(size));
    QByteArray out(size, '\0');
    for (char &c : out)
        c = char(random());
    return out;
}

} // namespace

class TstZrFlash : public QObject
{
    Q_OBJECT

private slots:
    // Waits shrink to a thousandth: a 3000 ms limit passes in 3 ms, and the 600000 ms limits in
    // negativeAnswer in 600 ms.
    void initTestCase() { Win::Clock::setScale(0.001); }
    void cleanupTestCase() { Win::Clock::setScale(1); }
    void operations();
    void updateOrderAndProgress();
    void updateOfWholePages();
    void refusedFiles_data();
    void refusedFiles();
    void blankChecks_data();
    void blankChecks();
    void negativeAnswer();
    void clear();
};

void TstZrFlash::operations()
{
    Rig rig;
    // Starts as neither expected value, so the 0 below proves that the read stored a status.
    std::uint8_t status = 0xAA;
    QCOMPARE(FlashWake(rig.client, kCamera, 300, 1), 0u);
    QCOMPARE(FlashReadStatus(rig.client, kCamera, &status, 300, 1), 0u);
    QCOMPARE(int(status), 0);
    QCOMPARE(FlashWriteEnable(rig.client, kCamera, 300, 1), 0u);
    QCOMPARE(FlashReadStatus(rig.client, kCamera, &status, 300, 1), 0u);
    QCOMPARE(int(status), int(ZrCamera::kFlashStatusWriteEnabled));
    const std::uint8_t data[4] = {0x12, 0x34, 0x56, 0x78};
    QCOMPARE(FlashProgramPage(rig.client, kCamera, 0x100, data, 4, 300, 1), 0u);
    // Reads four bytes more than were programmed. Those still hold 0xFF, the erased state, which
    // shows that the program wrote its own length and no more.
    std::uint8_t back[8] = {};
    QCOMPARE(FlashRead(rig.client, kCamera, 0x100, back, 8, 300, 1), 0u);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(back), 8), QByteArray::fromHex("12345678ffffffff"));
    // Datagram sizes of the six operations: 17, 17, 17, 20 + n, 20.
    const auto sent = rig.service.sent();
    QCOMPARE(int(sent[0].bytes.size()), 17); // wake-up
    QCOMPARE(int(sent[1].bytes.size()), 17); // status
    QCOMPARE(int(sent[2].bytes.size()), 17); // write enable
    // Erase and program first read the status until the flash is idle.
    rig.camera.setKnobs({0, 0, false, false, false, 0, 0, 3});
    QCOMPARE(FlashWriteEnable(rig.client, kCamera, 300, 1), 0u);
    QCOMPARE(FlashEraseBlock(rig.client, kCamera, 0, 4096, 300, 1), 0u);
    QCOMPARE(FlashWriteEnable(rig.client, kCamera, 300, 1), 0u);
    QCOMPARE(FlashProgramPage(rig.client, kCamera, 0, data, 4, 300, 1), 0u); // after 3 busy reads
    // The last knob is the number of busy status reads. The erase itself still succeeds, and the
    // busy time it causes falls on the program after it: 3 busy reads are waited out, 6 exceed the
    // 5 reads allowed.
    rig.camera.setKnobs({0, 0, false, false, false, 0, 0, 6});
    QCOMPARE(FlashWriteEnable(rig.client, kCamera, 300, 1), 0u);
    QCOMPARE(FlashEraseBlock(rig.client, kCamera, 0, 4096, 300, 1), 0u);
    QCOMPARE(FlashProgramPage(rig.client, kCamera, 0, data, 4, 300, 1), kGvcpTimeout); // busy past 5 reads
    // 300 bytes exceed the 256-byte page. The array holds only 4, so the refusal has to come
    // before any data is copied.
    QCOMPARE(FlashProgramPage(rig.client, kCamera, 0, data, 300, 300, 1), kGvcpParameter);
    // Silence uses up the tries, each with a new id.
    rig.service.clearSent();
    rig.camera.setKnobs({0, 0, false, false, true, 0, 0, 0});
    QCOMPARE(FlashRead(rig.client, kCamera, 0, back, 8, 50, 3), kGvcpTimeout);
    const auto tries = rig.service.sent();
    QCOMPARE(int(tries.size()), 3);
    // A new id for each try keeps a late answer to an earlier try from passing as the answer to
    // the current one.
    QVERIFY(tries[0].id() != tries[1].id() && tries[1].id() != tries[2].id());

    // Shares the rig's service but has run no discovery. Being able to reach the camera is not
    // enough: the client must have found it itself.
    GvcpClient fresh(&rig.service, [&] { return rig.service.ipAdapters(); });
    QCOMPARE(FlashWake(fresh, kCamera, 300, 1), kGvcpNotInitialised);
    QCOMPARE(FlashWriteEnable(fresh, kCamera, 300, 1), kGvcpNotInitialised);
}

// 1000 bytes are three pages of 256 and a rest of 232. Pages go out from the highest address down,
// so the page at 0 is written last and an update broken off earlier leaves it erased.
void TstZrFlash::updateOrderAndProgress()
{
    Rig rig;
    QTemporaryDir dir;
    const QByteArray image = randomImage(1000);
    const QString path = writeFile(dir, "firmware.bin", image);
    std::vector<FirmwareProgress> written;
    rig.client.setProgressObserver([&](std::uint32_t, const FirmwareProgress &p) { written.push_back(p); });
    // Another thread reads the progress while the update waits in the sends.
    std::vector<FirmwareProgress> seen;
    rig.service.onSend = [&](const SentDatagram &d) {
        // Byte 16 carries the flash opcode, so a datagram needs at least 17 bytes before it may be
        // looked at.
        if (d.command() != Gvcp::kVendorCmd || d.bytes.size() < 17 || d.bytes[16] != ZrCamera::kFlashPageProgram)
            return;
        std::thread reader([&] {
            FirmwareProgress p;
            GigeFirmwareProgress(rig.client, kCamera, &p.state, &p.total, &p.done);
            seen.push_back(p);
        });
        // The join runs inside the update's own send. If the update held a lock there that
        // GigeFirmwareProgress also takes, the test would hang here.
        reader.join();
    };
    QCOMPARE(GigeFirmwareUpdate(rig.client, kCamera, path.toLocal8Bit().constData(), 3000), 0u);
    rig.service.onSend = nullptr;

    const auto log = rig.camera.spiLog();
    std::vector<simgige::SpiTransfer> erases, programs;
    for (const auto &t : log) {
        if (t.opcode == ZrCamera::kFlashPageProgram)
            programs.push_back(t);
        else if (t.opcode == ZrCamera::kFlashErase32K || t.opcode == ZrCamera::kFlashErase4K)
            erases.push_back(t);
    }
    // The whole area is erased whatever the image size: 31 blocks of 32 KiB reach 0xF8000, and one
    // 4 KiB sector brings the end to 0xF9000, or 1019904 bytes.
    QCOMPARE(int(erases.size()), 32);
    for (int i = 0; i < 31; ++i) {
        QCOMPARE(int(erases[std::size_t(i)].opcode), 0x52);
        QCOMPARE(erases[std::size_t(i)].address, std::uint32_t(i) * 32768u);
    }
    QCOMPARE(int(erases[31].opcode), 0x20);
    QCOMPARE(erases[31].address, 0xF8000u);
    const std::pair<std::uint32_t, std::uint32_t> expected[] = {{768, 232}, {512, 256}, {256, 256}, {0, 256}};
    QCOMPARE(int(programs.size()), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(programs[std::size_t(i)].address, expected[i].first);
        QCOMPARE(programs[std::size_t(i)].length, expected[i].second);
    }
    const std::vector<std::uint8_t> flash = rig.camera.flash(0, 1000);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(flash.data()), 1000), image);
    QCOMPARE(int(rig.camera.flash(1000, 1)[0]), 0xFF);

    // Records: started, 32 erase steps up to 0xF9000, 232 .. 1000, finished.
    QCOMPARE(int(written.size()), 1 + 32 + 4 + 1);
    QCOMPARE(written.front().state, 1u);
    QCOMPARE(written[1].state, 2u);
    QCOMPARE(written[1].total, 0xF9000u);
    QCOMPARE(written[1].done, 32768u);
    QCOMPARE(written[32].done, 0xF9000u);
    const std::uint32_t done[] = {232, 488, 744, 1000};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(written[std::size_t(33 + i)].state, 3u);
        QCOMPARE(written[std::size_t(33 + i)].total, 1000u);
        QCOMPARE(written[std::size_t(33 + i)].done, done[i]);
    }
    QCOMPARE(written.back().state, 99u);
    // What the other thread read before each page: the last erase step, then 232, 488, 744.
    QCOMPARE(int(seen.size()), 4);
    QCOMPARE(seen[0].state, 2u);
    for (int i = 1; i < 4; ++i) {
        QCOMPARE(seen[std::size_t(i)].state, 3u);
        QCOMPARE(seen[std::size_t(i)].done, done[i - 1]);
    }
    FirmwareProgress last;
    // Finishing sets total and done back to 0, so a reader must go by state 99 and not by done
    // reaching total.
    QCOMPARE(GigeFirmwareProgress(rig.client, kCamera, &last.state, &last.total, &last.done), 0u);
    QCOMPARE(last.state, 99u);
    QCOMPARE(last.total, 0u);
    QCOMPARE(last.done, 0u);
    // A camera never updated reads 0, 0, 0.
    QCOMPARE(GigeFirmwareProgress(rig.client, {127, 0, 0, 77}, &last.state, &last.total, &last.done), 0u);
    QCOMPARE(last.state, 0u);
}

void TstZrFlash::updateOfWholePages()
{
    Rig rig;
    QTemporaryDir dir;
    const QByteArray image = randomImage(512);
    QCOMPARE(GigeFirmwareUpdate(rig.client, kCamera, writeFile(dir, "f.bin", image).toLocal8Bit().constData(), 3000),
             0u);
    std::vector<simgige::SpiTransfer> programs;
    for (const auto &t : rig.camera.spiLog())
        if (t.opcode == ZrCamera::kFlashPageProgram)
            programs.push_back(t);
    QCOMPARE(int(programs.size()), 3);
    QCOMPARE(programs[0].address, 512u);
    // 512 divides evenly into pages, yet the update still begins with the rest page, here at 512
    // with no data. That makes three programs for two pages of image.
    QCOMPARE(programs[0].length, 0u);
    QCOMPARE(programs[1].address, 256u);
    QCOMPARE(programs[2].address, 0u);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(rig.camera.flash(0, 512).data()), 512), image);

    // The largest file is accepted.
    Rig large;
    const QByteArray full = randomImage(int(ZrCamera::kFirmwareAreaBytes));
    QCOMPARE(GigeFirmwareUpdate(large.client, kCamera, writeFile(dir, "full.bin", full).toLocal8Bit().constData(), 3000),
             0u);
    const auto flash = large.camera.flash(0, full.size());
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(flash.data()), full.size()) == full, true);
}

void TstZrFlash::refusedFiles_data()
{
    QTest::addColumn<int>("size"); // -1: no file, -2: empty path, -3: a folder
    QTest::addColumn<bool>("progressFailed");
    // One byte more than the firmware area holds; updateOfWholePages shows that the exact size
    // passes.
    QTest::newRow("1019905 bytes") << int(ZrCamera::kFirmwareAreaBytes) + 1 << true;
    QTest::newRow("empty file") << 0 << true;
    QTest::newRow("missing file") << -1 << true;
    // An empty path is turned down before any progress is recorded, so the state stays 0. The
    // other rows get far enough to record the failure.
    QTest::newRow("empty path") << -2 << false;
    QTest::newRow("a folder") << -3 << true;
}

void TstZrFlash::refusedFiles()
{
    QFETCH(int, size);
    QFETCH(bool, progressFailed);
    Rig rig;
    QTemporaryDir dir;
    QString path = size >= 0 ? writeFile(dir, "f.bin", QByteArray(size, '\x5A'))
                   : size == -1 ? dir.filePath("missing.bin")
                   : size == -3 ? dir.path()
                                : QString();
    QCOMPARE(GigeFirmwareUpdate(rig.client, kCamera, path.toLocal8Bit().constData(), 3000), kGvcpParameter);
    // The file is checked before the wake-up is sent, so a refused file can't leave the camera
    // with an erased flash.
    QVERIFY(rig.service.sent().empty());
    FirmwareProgress p;
    GigeFirmwareProgress(rig.client, kCamera, &p.state, &p.total, &p.done);
    QCOMPARE(p.state, progressFailed ? 0xFFFFFFFFu : 0u);
    QCOMPARE(GigeFirmwareUpdate(rig.client, kCamera, nullptr, 3000), kGvcpParameter);
}

void TstZrFlash::blankChecks_data()
{
    QTest::addColumn<uint>("failures");
    QTest::addColumn<uint>("result");
    // The first column is how many blank checks the model fails in a row. Each failure makes the
    // update erase the block again, at most five times.
    QTest::newRow("five repeats pass") << 5u << 0u;
    QTest::newRow("a sixth fails") << 6u << kGvcpNotBlank;
}

void TstZrFlash::blankChecks()
{
    QFETCH(uint, failures);
    QFETCH(uint, result);
    Rig rig;
    QTemporaryDir dir;
    simgige::GvcpKnobs knobs;
    knobs.blankFailures = failures;
    rig.camera.setKnobs(knobs);
    QCOMPARE(GigeFirmwareUpdate(rig.client, kCamera, writeFile(dir, "f.bin", randomImage(300)).toLocal8Bit().constData(),
                                3000),
             result);
    int firstBlockErases = 0;
    // Counts erases of the block at address 0 alone. It is erased first, so it uses up all the
    // failures before the later blocks are checked.
    for (const auto &t : rig.camera.spiLog())
        firstBlockErases += t.opcode == ZrCamera::kFlashErase32K && t.address == 0;
    // Both rows give 6 erases. With 5 failures the sixth erase is followed by a check that passes;
    // with 6 that check fails too and the update gives up.
    QCOMPARE(firstBlockErases, int(std::min(failures, 5u)) + 1);
    FirmwareProgress p;
    GigeFirmwareProgress(rig.client, kCamera, &p.state, &p.total, &p.done);
    QCOMPARE(p.state, result ? 0xFFFFFFFFu : 99u);
}

void TstZrFlash::negativeAnswer()
{
    Rig rig;
    QTemporaryDir dir;
    const QString path = writeFile(dir, "f.bin", randomImage(300));
    simgige::GvcpKnobs knobs;
    // The model now answers with this error status, so the very first request of the update, the
    // wake-up, is turned down.
    knobs.badStatus = 0x8001;
    rig.camera.setKnobs(knobs);
    QCOMPARE(GigeFirmwareUpdate(rig.client, kCamera, path.toLocal8Bit().constData(), 3000), kGvcpNack);
    QCOMPARE(int(rig.service.sent().size()), 1); // the wake-up, not retried
    FirmwareProgress p;
    GigeFirmwareProgress(rig.client, kCamera, &p.state, &p.total, &p.done);
    QCOMPARE(p.state, 0xFFFFFFFFu);
    // An answer whose bytes 6-7 are not 0x0001, queued ahead of the camera's
    // own: 0x100004 at once, no retry; with another id (staleId) it is skipped.
    knobs.badStatus = 0;
    rig.camera.setKnobs(knobs);
    rig.service.clearSent();
    // The send hook captures this function by reference, so assigning another one below changes
    // the queued answers without installing a new hook. This first form returns the request's own
    // id, which makes the answer count.
    std::function<std::uint16_t(std::uint16_t)> staleId = [](std::uint16_t id) { return id; };
    rig.service.onSend = [&](const SentDatagram &d) {
        // The last two bytes read 0x0002, which makes this a refusal.
        const std::uint8_t payload[8] = {0x26, 0, 2, 1, 0, 0, 0, 2};
        const auto ack = Gvcp::encodeAck(0, Gvcp::kVendorAck, staleId(d.id()), payload, 8);
        Gvcp::FrameView header;
        header.sourceIp = kCamera;
        header.sourcePort = Gvcp::kPort;
        // The answer goes to the port the request came from, as the camera's own would.
        header.destinationPort = d.sourcePort;
        rig.service.queueFrame(Gvcp::encodeFrame(header, ack.data(), ack.size()));
    };
    QCOMPARE(FlashWriteEnable(rig.client, kCamera, 600000, 3), kGvcpNack);
    // One datagram although three tries were allowed: a refusal with the right id ends the call,
    // and only silence leads to another try.
    QCOMPARE(int(rig.service.sent().size()), 1);
    // The id before the request's: after the wrap that is 65535, above id 1.
    staleId = [](std::uint16_t id) { return id == 1 ? std::uint16_t(65535) : std::uint16_t(id - 1); };
    QCOMPARE(FlashWriteEnable(rig.client, kCamera, 600000, 3), 0u);
    // Each lookup hands out the next id, so this uses them up to 65535 and the next request has to
    // wrap. A failing lookup leaves the test through QCOMPARE, so the loop can't spin on it.
    for (std::uint16_t id = 0; id != 65535;)
        QCOMPARE(rig.client.PeerLookup(kCamera, Gvcp::kPort, &id, nullptr, nullptr), 0u);
    rig.service.clearSent();
    QCOMPARE(FlashWriteEnable(rig.client, kCamera, 600000, 3), 0u);
    QCOMPARE(int(rig.service.sent().size()), 1);
    // Confirms the wrap went to 1, so the stale answer carried 65535. A client that skipped only
    // smaller ids would have taken it for its own and failed the call.
    QCOMPARE(rig.service.sent()[0].id(), std::uint16_t(1));
    // Removes the hook, so the only stale answers left are those the model sends itself.
    rig.service.onSend = nullptr;
    // Stale answers with other ids are skipped.
    knobs.badStatus = 0;
    knobs.staleAcks = 2;
    rig.camera.setKnobs(knobs);
    std::uint8_t status = 0;
    QCOMPARE(FlashReadStatus(rig.client, kCamera, &status, 600000, 1), 0u);
}

void TstZrFlash::clear()
{
    Rig rig;
    const std::uint8_t data[4] = {0, 0, 0, 0};
    FlashWriteEnable(rig.client, kCamera, 300, 1);
    // 0xF8F00 lies in the last 4 KiB sector, which starts at 0xF8000. Only the final small erase
    // reaches it, so finding 0xFF there afterwards shows that the clear covers the end of the
    // area.
    FlashProgramPage(rig.client, kCamera, 0xF8F00, data, 4, 300, 1);
    // Leaves only the clear's own transfers in the log for the count below.
    rig.camera.clearSpiLog();
    QCOMPARE(GigeFirmwareClear(rig.client, kCamera, 3000), 0u);
    QCOMPARE(int(rig.camera.flash(0xF8F00, 1)[0]), 0xFF);
    int erases = 0;
    for (const auto &t : rig.camera.spiLog())
        erases += t.opcode == ZrCamera::kFlashErase32K || t.opcode == ZrCamera::kFlashErase4K;
    QCOMPARE(erases, 32);
    FirmwareProgress p;
    GigeFirmwareProgress(rig.client, kCamera, &p.state, &p.total, &p.done);
    QCOMPARE(p.state, 0u); // the erase records no progress
    simgige::GvcpKnobs knobs;
    // One more than the five repeats allowed, so the clear obeys the same limit as the update.
    knobs.blankFailures = 6;
    rig.camera.setKnobs(knobs);
    QCOMPARE(GigeFirmwareClear(rig.client, kCamera, 3000), kGvcpNotBlank);
}

QTEST_APPLESS_MAIN(TstZrFlash)
#include "tst_zr_flash.moc"
