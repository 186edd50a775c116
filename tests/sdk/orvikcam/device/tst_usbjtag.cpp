/*
 * Runs UsbFlashUpdate against a simulated FPGA behind the camera's USB bridge and checks what was
 * programmed and in which order. Each test builds an image with fpgaImage, sends it through run(),
 * then looks at the chunks the FPGA kept, the instructions shifted into it and the status byte.
 * Instruction 0xEE carries a chunk, 0x0C leaves programming and 0x23 closes the run, so counting
 * them shows how far an update got. The simulator's fault settings must be made before run(), and
 * its state is read before the camera is unplugged.
 */
#include "fixtures.h"
#include "fpgaimage.h"
#include "simcamera_fixture.h"
#include "usb_jtag.h"

#include <QProcess>
#include <QtTest>

using namespace orvikcam;
using Usb::OrvikcamSimCamera;
using Req = OrvikcamSimCamera::Request;

namespace {

// The two vectors grow together, one entry per callback, so a percentage can be matched with what
// had really been programmed at that moment.
struct Progress {
    std::vector<uint32_t> percents;
    std::vector<size_t> chunksHeld; // chunks the FPGA held at each report
    // Borrowed from the simulated camera. run() sets it before each update, because onProgress
    // uses it without a check.
    Usb::SimJtagFpga *fpga = nullptr;
};

// Matches the plain function pointer that UsbFlashUpdate takes, so the Progress object travels
// through the user argument. run() passes this function only together with a non-null Progress.
void onProgress(uint32_t percent, void *user)
{
    auto *p = static_cast<Progress *>(user);
    p->percents.push_back(percent);
    p->chunksHeld.push_back(p->fpga->chunks().size());
}

// Returns a copy, so the list stays usable after the camera has been unplugged and its FPGA is
// gone.
std::vector<uint8_t> instructions(const Usb::SimJtagFpga &f)
{
    std::vector<uint8_t> out;
    for (const auto &s : f.shifts())
        out.push_back(s.instruction);
    return out;
}

int countOf(const std::vector<uint8_t> &v, uint8_t x) { return int(std::count(v.begin(), v.end(), x)); }

} // namespace

// The fixture is a private base and provides m_cam, m_dev and the plug and unplug steps. init()
// and cleanup() surround every data row, so fault settings and instruction counts do not carry
// over.
class TestUsbJtag : public QObject, SimCameraFixture
{
    Q_OBJECT


    HRESULT run(uint8_t action, const std::vector<uint8_t> &image, uint8_t *status, Progress *progress = nullptr)
    {
        // An exact-size copy, so a read past the end shows under ASan.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[image.size() ? image.size() : 1]);
        // An empty image still gets a one-byte buffer, but the length passed on is 0, so that byte
        // must never be read.
        std::copy(image.begin(), image.end(), exact.get());
        if (progress)
            progress->fpga = &m_cam->fpga();
        return UsbFlashUpdate(*m_dev, action, exact.get(), image.size(), progress ? onProgress : nullptr, progress,
                              status);
    }

private slots:
    void initTestCase() { prepareProcess(); }
    void init() { QVERIFY(plugAndOpen(5)); }
    void cleanup() { unplug(); }

    // The tool's image carries a CRC that an independent CRC-16/KERMIT agrees with.
    void crcAgainstCrcmod()
    {
        // 0x2189 is the published check value of this CRC for the nine digits. Python is asked for
        // it as well, so both sides are known to use the same variant before the image is
        // compared.
        QCOMPARE(Crc16Kermit(reinterpret_cast<const uint8_t *>("123456789"), 9), uint16_t(0x2189));
        QProcess probe;
        probe.start(OCPROBE, {"fpga-image", "--sig", "G4M-", "--chunks", "200"});
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitCode(), 0);
        const QByteArray img = probe.readAllStandardOutput();
        QVERIFY(img.size() > 200 * 16);
        const QString python = TvTest::pythonWith("crcmod");
        // Without crcmod the test ends here as skipped, after checking only the check value and
        // the tool's exit code and output size.
        if (python.isEmpty())
            QSKIP("no python3 with crcmod");
        QProcess py;
        // The CRC covers everything except the last two bytes, which hold the stored CRC itself.
        py.start(python, {"-c", "import sys, crcmod.predefined as p\n"
                                   "d = sys.stdin.buffer.read()\n"
                                   "f = p.mkCrcFun('kermit')\n"
                                   "print('%04x %04x' % (f(b'123456789'), f(d[:-2])))"});
        QVERIFY(py.waitForStarted(10000));
        py.write(img);
        // The script reads standard input to its end, so it would wait until the timeout if the
        // channel stayed open.
        py.closeWriteChannel();
        QVERIFY(py.waitForFinished(30000));
        QCOMPARE(py.exitCode(), 0);
        const QStringList crcs = QString::fromLatin1(py.readAllStandardOutput()).trimmed().split(' ');
        QCOMPARE(crcs.value(0), QString("2189"));
        // The stored CRC is low byte first. Each char is cast to uint8_t before widening, since a
        // negative char would otherwise set the upper bits of the result.
        const uint16_t stored = uint16_t(uint8_t(img[img.size() - 2]) | (uint8_t(img[img.size() - 1]) << 8));
        // Four lowercase hex digits padded with zeros, to match what the script prints with %04x.
        QCOMPARE(crcs.value(1), QString("%1").arg(stored, 4, 16, QChar('0')));
        // The image the tool wrote programs the simulated FPGA.
        uint8_t status = 0xFF;
        QCOMPARE(run(4, std::vector<uint8_t>(img.begin(), img.end()), &status), S_OK);
        QCOMPARE(m_cam->fpga().chunks().size(), size_t(200));
    }

    void action4Programs()
    {
        Progress p;
        uint8_t status = 0xFF;
        QCOMPARE(run(4, fpgaImage({}), &status, &p), S_OK);
        QCOMPARE(status, uint8_t(0));
        const auto &chunks = m_cam->fpga().chunks();
        QCOMPARE(chunks.size(), size_t(200));
        // Comparing each index checks content and order together: a chunk lost or sent twice would
        // shift all those after it.
        for (uint32_t k = 0; k < 200; ++k)
            QCOMPARE(chunks[k], fpgaChunk(k));
        QCOMPARE(m_cam->fpga().mode(), uint8_t(1));
        QCOMPARE(p.percents.front(), 1u);
        // Two of 200 chunks are exactly 1 percent, so the first report comes once two are held.
        // Zero percent is not reported.
        QCOMPARE(p.chunksHeld.front(), size_t(2)); // reported before chunk 3
        QCOMPARE(p.percents.back(), 99u);
        QVERIFY(std::is_sorted(p.percents.begin(), p.percents.end()));
        // Sorted and without equal neighbours together mean strictly rising, so no percentage is
        // reported twice within this single component.
        QVERIFY(std::adjacent_find(p.percents.begin(), p.percents.end()) == p.percents.end());
        // Closing: leave programming, 10 ms, two closing instructions, bridge off.
        const auto ins = instructions(m_cam->fpga());
        // The extra parentheses keep the commas inside the braces from being taken as separate
        // arguments of the macro.
        QCOMPARE(std::vector<uint8_t>(ins.end() - 4, ins.end()), (std::vector<uint8_t> {0xEE, 0x0C, 0x23, 0x23}));
        QVERIFY(!m_cam->fpga().bridgeOn());
        const auto reqs = m_cam->requests();
        QCOMPARE(reqs.back().code, uint8_t(0x35));
        QCOMPARE(reqs.back().index, uint16_t(0));
        // The pointers refer into reqs, which therefore has to stay alive and unchanged until the
        // last check.
        std::vector<const Req *> shifts;
        for (const Req &r : reqs)
            if (r.code == 0x31)
                shifts.push_back(&r);
        // The last three shifts are 0x0C, 0x23, 0x23, so size - 3 is the one leaving programming
        // and size - 2 the first closing one. The pause is measured between those two.
        const Req *leave = shifts[shifts.size() - 3], *close = shifts[shifts.size() - 2];
        QCOMPARE(leave->data.front(), uint8_t(0x0C));
        QVERIFY(close->atMs - leave->atMs >= 10);
        // Each chunk: one status request, one shift.
        int statusBeforeChunk = 0;
        // Starts at 1 because each step looks at the request before it. A chunk counts only if a
        // 0x34 request comes directly ahead of it.
        for (size_t i = 1; i < reqs.size(); ++i)
            if (reqs[i].code == 0x31 && reqs[i].data.front() == 0xEE && reqs[i - 1].code == 0x34)
                ++statusBeforeChunk;
        QCOMPARE(statusBeforeChunk, 200);
    }

    // Actions 1 and 2 run the checks and close the session but still end with status 150, since
    // nothing was carried out. Numbers outside 1 to 7 also give 150, but with no closing
    // instructions at all. Action 7 succeeds without sending a chunk.
    void actions_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("closing"); // 0x23 instructions
        QTest::addColumn<int>("chunks");
        QTest::newRow("1 checks only") << 1 << 150 << 2 << 0;
        QTest::newRow("2 checks only") << 2 << 150 << 2 << 0;
        QTest::newRow("0 outside") << 0 << 150 << 0 << 0;
        QTest::newRow("8 outside") << 8 << 150 << 0 << 0;
        QTest::newRow("3 its own components") << 3 << 0 << 2 << 4;
        QTest::newRow("5 mode 2") << 5 << 0 << 2 << 4;
        QTest::newRow("6 mode 0") << 6 << 0 << 2 << 4;
        QTest::newRow("7 check") << 7 << 0 << 2 << 0;
    }
    void actions()
    {
        QFETCH(int, action);
        QFETCH(int, status);
        QFETCH(int, closing);
        QFETCH(int, chunks);
        FpgaImageLayout layout;
        layout.chunks = {4};
        uint8_t st = 0xFF;
        // Any non-zero status goes with E_FAIL, and status 0 with S_OK.
        QCOMPARE(run(uint8_t(action), fpgaImage(layout), &st), status ? E_FAIL : S_OK);
        QCOMPARE(int(st), status);
        const auto ins = instructions(m_cam->fpga());
        QCOMPARE(countOf(ins, 0x23), closing);
        QCOMPARE(int(m_cam->fpga().chunks().size()), chunks);
        // The bridge must be off again after every action, including the refused ones.
        QVERIFY(!m_cam->fpga().bridgeOn());
        if (action == 5 || action == 6)
            QCOMPARE(int(m_cam->fpga().mode()), action == 5 ? 2 : 0);
    }

    // Read against 0x0F8101CF, the rows change one group of bits each. A difference in the top
    // four bits or in bits 12 to 15 is ignored; one in the low 12 bits or in bits 16 to 27 stops
    // the update.
    void identification_data()
    {
        QTest::addColumn<uint32_t>("id");
        QTest::addColumn<bool>("passes");
        QTest::newRow("top bits") << 0xFF8101CFu << true;
        QTest::newRow("bits 12 to 15") << 0x0F81F1CFu << true;
        QTest::newRow("low 12 bits") << 0x0F8101CEu << false;
        QTest::newRow("middle") << 0x0F8201CFu << false;
    }
    void identification()
    {
        QFETCH(uint32_t, id);
        QFETCH(bool, passes);
        m_cam->fpga().setIdentification(id);
        FpgaImageLayout layout;
        layout.chunks = {2};
        uint8_t st = 0xFF;
        QCOMPARE(run(4, fpgaImage(layout), &st), passes ? S_OK : E_FAIL);
        QCOMPARE(m_cam->fpga().chunks().size(), size_t(passes ? 2 : 0));
        if (!passes) // never reached the action: no closing instructions
            QCOMPARE(countOf(instructions(m_cam->fpga()), 0x23), 0);
    }

    // Bad images never run and are never read past their end.
    void badImages_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("length 0") << "zero";
        QTest::newRow("cut by 10") << "cut";
        QTest::newRow("wrong crc") << "crc";
        QTest::newRow("signature") << "sig";
        QTest::newRow("header only") << "header";
        QTest::newRow("empty") << "empty";
        QTest::newRow("wrong device") << "device";
    }
    void badImages()
    {
        QFETCH(QString, fault);
        FpgaImageLayout layout;
        layout.zeroLength = fault == "zero";
        layout.wrongCrc = fault == "crc";
        // The image stays well formed in this case and the next, so only the signature or the
        // device check can refuse it.
        if (fault == "sig")
            layout.signature = "G6M-";
        if (fault == "device")
            layout.expectedId = 0x0F8201CF;
        // Truncation happens after the image is built, so its header still describes the full
        // length. The exact-size copy in run() then exposes any read that trusts the header.
        auto img = fpgaImage(layout);
        if (fault == "cut")
            img.resize(img.size() - 10);
        if (fault == "header")
            img.resize(30);
        if (fault == "empty")
            img.clear();
        uint8_t st = 0xFF;
        QCOMPARE(run(4, img, &st), E_FAIL);
        QCOMPARE(int(st), 150); // 100 or 6 in the run, replaced as no action ran
        QVERIFY(m_cam->fpga().chunks().empty());
        // Refused images leave no 0x0B shift but do get both closing instructions, unlike a wrong
        // chip identification, which stops the update before there is anything to close.
        QCOMPARE(countOf(instructions(m_cam->fpga()), 0x0B), 0);
        QCOMPARE(countOf(instructions(m_cam->fpga()), 0x23), 2);
    }

    // Status 10 covers every failure while sending data, whether a lost camera, a failed chunk or
    // a missing data block. A refusal to enter programming gives 25, a bad security result 19, and
    // a bridge that never works 150, since no action ran.
    void failures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("chunks");
        QTest::newRow("unplug at chunk 50") << "unplug" << 10 << 50;
        QTest::newRow("chunk 5 fails, component 2 not sent") << "chunk" << 10 << 5;
        QTest::newRow("bridge 0x99 on a chunk") << "chunk99" << 10 << 5;
        QTest::newRow("bridge 0x08 on a chunk") << "chunk08" << 10 << 5;
        QTest::newRow("programming refused") << "refuse" << 25 << 0;
        QTest::newRow("security result") << "security" << 19 << 0;
        QTest::newRow("absent data block") << "nodata" << 10 << 0;
        QTest::newRow("bridge always failing") << "bridge" << 150 << 0;
    }
    void failures()
    {
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(int, chunks);
        auto &f = m_cam->fpga();
        FpgaImageLayout layout;
        layout.chunks = {200};
        if (fault == "unplug")
            f.unplugAfterChunks(50);
        if (fault.startsWith("chunk")) {
            layout.chunks = {10, 10};
            // Five chunks are kept and the sixth is shifted but not kept, which gives six 0xEE
            // instructions against five stored chunks. The second component of ten must not add to
            // either count.
            f.failChunk(5, fault == "chunk99" ? 0x99 : fault == "chunk08" ? 0x08 : 0x04);
        }
        if (fault == "refuse")
            f.refuseProgramming(true);
        if (fault == "security") {
            // Value 0x02 asks for the block 6 step only, as the rows of securitySteps show, so the
            // failing result belongs to that step.
            f.setStatusBlock(0, 0x02);
            f.setSecurityResult(0, 1);
        }
        if (fault == "nodata")
            layout.dataBlock = false;
        if (fault == "bridge")
            f.setBridgeStatus(0x04);
        uint8_t st = 0xFF;
        QCOMPARE(run(4, fpgaImage(layout), &st), E_FAIL);
        QCOMPARE(int(st), status);
        QCOMPARE(int(f.chunks().size()), chunks);
        if (fault == "unplug")
            return; // nothing reaches the camera any more
        const auto ins = instructions(f);
        // A bridge failing before the action: the run never starts, nothing to close.
        QCOMPARE(countOf(ins, 0x23), fault == "bridge" ? 0 : 2);
        if (fault.startsWith("chunk")) {
            QCOMPARE(countOf(ins, 0xD8), 1);
            QCOMPARE(countOf(ins, 0xEE), 6); // the failed chunk is shifted, nothing after it
            QCOMPARE(std::vector<uint8_t>(ins.end() - 3, ins.end()), (std::vector<uint8_t> {0x0C, 0x23, 0x23}));
        }
        if (fault == "nodata")
            QCOMPARE(countOf(ins, 0xEE), 0);
    }

    // Byte 7 of the status block selects the steps: 0x02 asks for block 6 and 0x04 for block 7, so
    // 0x06 asks for both. A step runs only when it is asked for and the image has the blocks; if
    // either is lacking it is skipped and the update still succeeds.
    void securitySteps_data()
    {
        QTest::addColumn<int>("byte7");
        QTest::addColumn<bool>("blocks");
        QTest::addColumn<int>("steps"); // 0xEB shifts
        QTest::newRow("both asked, both present") << 0x06 << true << 2;
        QTest::newRow("block 7 only") << 0x04 << true << 1;
        QTest::newRow("asked, image has none") << 0x06 << false << 0;
        QTest::newRow("not asked") << 0x00 << true << 0;
    }
    void securitySteps()
    {
        QFETCH(int, byte7);
        QFETCH(bool, blocks);
        QFETCH(int, steps);
        m_cam->fpga().setStatusBlock(0, uint8_t(byte7));
        FpgaImageLayout layout;
        layout.chunks = {3};
        layout.security = blocks;
        uint8_t st = 0xFF;
        QCOMPARE(run(4, fpgaImage(layout), &st), S_OK);
        const auto ins = instructions(m_cam->fpga());
        // Every 0xEB shift has to be matched by one 0xEC, so a step that starts is also completed.
        QCOMPARE(countOf(ins, 0xEB), steps);
        QCOMPARE(countOf(ins, 0xEC), steps);
        // Each step shifts its own block's first chunk, block 6 before block 7.
        std::vector<int> firstBytes;
        for (const auto &s : m_cam->fpga().shifts())
            if (s.instruction == 0xEB)
                firstBytes.push_back(s.data.at(0));
        if (steps == 2)
            QCOMPARE(firstBytes, (std::vector<int> {0x66, 0x77}));
        if (steps == 1)
            QCOMPARE(firstBytes, std::vector<int> {0x77});
    }

    void progressPerComponent()
    {
        FpgaImageLayout layout;
        // A component without chunks sits between two that have some, to show that it adds neither
        // a chunk nor a report and does not disturb the numbering of the next one.
        layout.chunks = {200, 1, 0, 3};
        Progress p;
        uint8_t st = 0xFF;
        QCOMPARE(run(4, fpgaImage(layout), &st, &p), S_OK);
        QCOMPARE(m_cam->fpga().chunks().size(), size_t(204));
        for (uint32_t k = 0; k < 204; ++k)
            QCOMPARE(m_cam->fpga().chunks()[k], fpgaChunk(k));
        // 200 chunks: 1..99; one chunk: 99 once; none: nothing; three: 33, 66, 99.
        std::vector<uint32_t> tail(p.percents.end() - 5, p.percents.end());
        QCOMPARE(tail, (std::vector<uint32_t> {99, 99, 33, 66, 99}));
        // Percentages start afresh for each component and stop at 99, so 99 may appear twice in a
        // row across a boundary. One of three chunks gives 33, two give 66, and all three give 99
        // rather than 100.
        QCOMPARE(p.percents.size(), size_t(99 + 1 + 3));
        // Without a callback the same requests go out.
        const auto withCallback = instructions(m_cam->fpga());
        // Plugging in again gives an FPGA with an empty log, so the second run can be compared
        // with the first as a whole.
        unplug();
        QVERIFY(plugAndOpen(5));
        QCOMPARE(run(4, fpgaImage(layout), &st), S_OK);
        QCOMPARE(instructions(m_cam->fpga()), withCallback);
    }

    void bridgeOnFailureReturnedAsIs()
    {
        m_cam->failRequests(1, 31);
        // The null image is never reached, because the very first request fails. The error of that
        // request must come back unchanged instead of as E_FAIL, and with the bridge never
        // switched on no further request follows.
        const HRESULT hr = UsbFlashUpdate(*m_dev, 4, nullptr, 0, nullptr, nullptr);
        QVERIFY(hr < 0 && hr != E_FAIL);
        QCOMPARE(m_cam->requests().size(), size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestUsbJtag)
#include "tst_usbjtag.moc"
