// The camera's defect map and serial number: blocks written by mkdefect.py
// (python3's bz2), read through PlbInitDefect on a device that serves them.

#include "pipelinefixtures.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <iterator>

using namespace PipelineTest;

namespace {

// Serves one camera-memory image; counts the reads.
class DefectDevice : public FakeDevice
{
public:
    std::vector<std::uint8_t> memory;
    std::uint32_t memoryLength = 0; // 0: the image's size
    // Lets a test prove that a second PlbInitDefect call does not reach the device again.
    int defectReads = 0;
    IspOffsetRecord offsets{};

    std::uint32_t ReadDefect(void *buffer) override
    {
        ++defectReads;
        // The copy is capped at the buffer size, while the returned length is not. A memory of
        // 140000 bytes is therefore reported in full although its tail is not delivered, and the
        // loader has to check both limits itself.
        const std::size_t n = std::min<std::size_t>(memory.size(), PlBase::kDefectBufferBytes);
        // An empty vector may hand out a null data pointer, which memcpy must not get even for
        // zero bytes.
        if (n)
            std::memcpy(buffer, memory.data(), n);
        return memoryLength ? memoryLength : std::uint32_t(memory.size());
    }
    IspOffsetRecord GetIspOffset() override { return offsets; }
};

// The members are built in this order: cam takes the addresses of m.record and store, so both must
// be declared before it. dev comes after cam, so its address is handed over in the constructor
// body, when both exist.
struct Camera {
    FakeModel m;
    Implcfg store;
    FakeCamera cam;
    DefectDevice dev;

    // The number of lists has to match the block under test; PlbInitDefect refuses a block written
    // for another count.
    explicit Camera(std::uint32_t lists = 2, std::uint64_t flags = 0, int w = 640, int h = 480)
        : m(MF_CMOS | MF_RAW8 | flags, 8, {{w, h}, {w / 2, h / 2}}), cam(&m.record, &store, 1, lists)
    {
        cam.device = &dev;
    }
};

// Two capitals, then yymmddhhmmss, then 17 digits or capitals: 2 + 12 + 17 = 31.
const char *const kSerial = "AB230101120000ABCDEFGHIJ1234567"; // 31 characters and the zero byte

} // namespace

class TstPlDefect : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers the output files, so that two blocks made in one test run do not share a name.
    int m_files = 0;

    // A block from mkdefect.py with these arguments.
    std::vector<std::uint8_t> block(const QStringList &args)
    {
        const QString out = m_dir.filePath(QString("d%1.bin").arg(++m_files));
        QProcess p;
        p.start("python3", QStringList{MKDEFECT_SCRIPT, out} + args);
        // waitForFinished also returns false when python3 cannot be started. The caller then gets
        // an empty block, which PlbInitDefect answers with E_FAIL, so a test that expects a
        // failure must check for an empty block first.
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            qWarning("%s", p.readAllStandardError().constData());
            return {};
        }
        std::ifstream f(out.toStdString(), std::ios::binary);
        // istreambuf_iterator takes the bytes raw; istream_iterator would skip those that look
        // like white space.
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
    }

private slots:
    void groupsAndSort();
    void marking();
    void serial_data();
    void serial();
    void emptyListsAndOnce();
    void badBlocks_data();
    void badBlocks();
    void bounds();
    void offsetLists();
};

// A group is written as [x high, y high, [y low...], [x low...]] and a coordinate is high * 255 +
// low. The group [0,0,[9,2],[7,5]] thus yields (7,9) and (5,2).
void TstPlDefect::groupsAndSort()
{
    Camera c;
    // List 0: x = 1*255 + 0, y = 0*255 + 3; then two entries out of order.
    c.dev.memory = block({"--lists", "[[[1,0,[3],[0]], [0,0,[9,2],[7,5]]], [[2,1,[0],[4]]]]"});
    QVERIFY(!c.dev.memory.empty());
    QCOMPARE(c.cam.PlbInitDefect(), S_OK);
    QVERIFY(c.cam.defectLoaded);
    const auto &l0 = c.cam.defectLists[0].entries;
    QCOMPARE(int(l0.size()), 3);
    // Stored order is (255,3), (7,9), (5,2); after loading it is (5,2), (255,3), (7,9).
    QCOMPARE(int(l0[0].x), 5); // sorted by y, then x
    QCOMPARE(int(l0[0].y), 2);
    QCOMPARE(int(l0[1].x), 255);
    QCOMPARE(int(l0[1].y), 3);
    QCOMPARE(int(l0[2].x), 7);
    QCOMPARE(int(l0[2].y), 9);
    const auto &l1 = c.cam.defectLists[1].entries;
    QCOMPARE(int(l1.size()), 1);
    // The factor is 255, not 256: x is 514 here, and y is 1 * 255 + 0.
    QCOMPARE(int(l1[0].x), 2 * 255 + 4);
    QCOMPARE(int(l1[0].y), 255);
    // List 0 becomes the current one, so the count is its three entries and index 1 is the sorted
    // (255,3).
    c.cam.SelectDefectList();
    QCOMPARE(c.cam.currentDefectCount, 3);
    QCOMPARE(int(c.cam.currentDefects[1].x), 255);
}

// For 100 x 80 the interior runs from 2 to 97 in x and from 2 to 77 in y, which leaves two pixels
// on each side. The last column and the last row are moved to 0. Entries keep their places, so the
// checks can go by index.
void TstPlDefect::marking()
{
    std::vector<DefectList> lists(1);
    const int w = 100, h = 80;
    // The third field starts at 9, so a 0 or 1 found later was written by MarkDefects.
    lists[0].entries = {{98, 40, 9}, {99, 40, 9}, {2, 2, 9}, {1, 40, 9}, {50, 77, 9}, {50, 79, 9}, {97, 40, 9}};
    PlBase::MarkDefects(lists, 0, w, h);
    const auto &e = lists[0].entries;
    QCOMPARE(int(e[0].x), 98); // width - 2 keeps x, not interior
    QCOMPARE(int(e[0].interior), 0);
    QCOMPARE(int(e[1].x), 0); // width - 1 becomes 0
    QCOMPARE(int(e[2].interior), 1);
    QCOMPARE(int(e[3].interior), 0);
    QCOMPARE(int(e[4].interior), 1); // height - 3 is the last interior row
    QCOMPARE(int(e[4].y), 77);
    QCOMPARE(int(e[5].y), 0);
    QCOMPARE(int(e[6].interior), 1); // width - 3 is the last interior column
    // Marked once: a second call with another size changes nothing.
    PlBase::MarkDefects(lists, 0, 50, 50);
    // Had the size 50 x 50 been applied, x = 98 would lie outside the image.
    QCOMPARE(int(e[0].x), 98);
    // There is one list, so index 3 must be turned away before it is used; the check is that the
    // call returns.
    PlBase::MarkDefects(lists, 3, w, h); // no such list
}

void TstPlDefect::serial_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<bool>("valid");
    // Fills with zero bytes up to the 32-byte record, so a 31-character text gets its one
    // terminator.
    auto hexOf = [](const QByteArray &text) { return QString(text.leftJustified(32, '\0', true).toHex()); };
    QTest::newRow("capitals, 1 Jan 2023 12:00:00, 17 digits or capitals") << hexOf(kSerial) << true;
    // This row and the next pin the lower edge of the year: 10 is refused, 11 accepted.
    QTest::newRow("year 10") << hexOf("AB100101120000ABCDEFGHIJ1234567") << false;
    QTest::newRow("year 11") << hexOf("AB110101120000ABCDEFGHIJ1234567") << true;
    QTest::newRow("month 13") << hexOf("AB231301120000ABCDEFGHIJ1234567") << false;
    QTest::newRow("day 0") << hexOf("AB230100120000ABCDEFGHIJ1234567") << false;
    QTest::newRow("hour 24") << hexOf("AB230101240000ABCDEFGHIJ1234567") << false;
    QTest::newRow("second 60") << hexOf("AB230101120060ABCDEFGHIJ1234567") << false;
    QTest::newRow("small letter first") << hexOf("aB230101120000ABCDEFGHIJ1234567") << false;
    QTest::newRow("small letter in the tail") << hexOf("AB230101120000ABCDEFGHIJ123456a") << false;
    // Only 8 tail characters are present, so zero bytes stand where the other 9 of the 17 belong.
    QTest::newRow("short tail") << hexOf("AB230101120000ABCDEFGH") << false;
    // The text has 32 characters, so an '8' sits in the place of the terminator.
    QTest::newRow("no zero byte") << QString(QByteArray("AB230101120000ABCDEFGHIJ12345678").toHex()) << false;
}

// The lists are valid and empty in each row, so PlbInitDefect returns S_OK throughout: a bad
// serial clears serialValid but does not fail the load.
void TstPlDefect::serial()
{
    QFETCH(QString, hex);
    QFETCH(bool, valid);
    Camera c;
    c.dev.memory = block({"--lists", "[[], []]", "--serial-hex", hex});
    QCOMPARE(c.cam.PlbInitDefect(), S_OK);
    QCOMPARE(c.cam.serialValid, valid);
    char out[32] = {};
    QCOMPARE(c.cam.CopySerial(out) == S_OK, valid);
    if (valid) {
        QCOMPARE(QByteArray(out, 32).toHex(), hex.toLatin1());
        // QByteArray built from a char pointer stops at the zero byte, hence the comparison with
        // the first 31 bytes of the record.
        QCOMPARE(QByteArray(c.cam.GetSerial()), QByteArray::fromHex(hex.toLatin1()).left(31));
    } else {
        QVERIFY(!c.cam.GetSerial());
    }
}

// Empty lists are a successful load, not a missing one, so the second call gives S_FALSE.
void TstPlDefect::emptyListsAndOnce()
{
    Camera c(4);
    c.dev.memory = block({"--lists", "[[], [], [], []]"});
    QCOMPARE(c.cam.PlbInitDefect(), S_OK);
    for (const auto &l : c.cam.defectLists)
        QVERIFY(l.entries.empty());
    QCOMPARE(c.dev.defectReads, 1);
    QCOMPARE(c.cam.PlbInitDefect(), S_FALSE); // loaded: the camera is not read again
    QCOMPARE(c.dev.defectReads, 1);
}

void TstPlDefect::badBlocks_data()
{
    QTest::addColumn<QStringList>("args");
    // One defect at x = 6, y = 5 in list 0 and an empty list 1, which fits the two-list Camera.
    // The rows below each spoil one property of such a block.
    const QString good = "[[[0,0,[5],[6]]], []]";
    // Compressed data starts after 9 bytes, so 8 ends inside the header and 9 leaves nothing to
    // unpack.
    QTest::newRow("L 8") << QStringList{"--lists", good, "--length", "8"};
    QTest::newRow("L 9, nothing compressed") << QStringList{"--lists", good, "--length", "9"};
    QTest::newRow("outer version") << QStringList{"--lists", good, "--version", "1"};
    QTest::newRow("inner version") << QStringList{"--lists", good, "--inner-version", "3"};
    // 16 x 6250 is 100000, so the row works while the block stays under 6250 bytes.
    QTest::newRow("U above 16 x memory") << QStringList{"--lists", good, "--ulen", "100000"};
    QTest::newRow("U longer than the data") << QStringList{"--lists", good, "--ulen", "40"};
    QTest::newRow("U shorter than the data") << QStringList{"--lists", good, "--ulen", "5"};
    QTest::newRow("corrupt stream") << QStringList{"--lists", good, "--corrupt"};
    QTest::newRow("N differs") << QStringList{"--lists", "[[], [], []]"};
    QTest::newRow("N written 1") << QStringList{"--lists", good, "--list-count", "1"};
    // 32768 is one more than a signed 16-bit number can hold.
    QTest::newRow("count 32768") << QStringList{"--lists", "[{\"count\": 32768, \"groups\": []}, []]"};
    QTest::newRow("count negative") << QStringList{"--lists", "[{\"count\": -1, \"groups\": []}, []]"};
    // The list announces 1 entry but its group brings 2; the next row has the reverse, 3 announced
    // and 2 delivered.
    QTest::newRow("group past count") << QStringList{"--lists", "[{\"count\": 1, \"groups\": [[0,0,[1,2],[3,4]]]}, []]"};
    QTest::newRow("data ends early") << QStringList{"--lists", "[{\"count\": 3, \"groups\": [[0,0,[1,2],[3,4]]]}, []]"};
    QTest::newRow("list missing") << QStringList{"--lists", good, "--truncate-inner", "4"};
}

void TstPlDefect::badBlocks()
{
    QFETCH(QStringList, args);
    Camera c;
    c.dev.memory = block(args + QStringList{"--serial", kSerial});
    // An empty block would give the expected E_FAIL too, so a script that did not run has to be
    // caught here.
    QVERIFY(!c.dev.memory.empty());
    // A list left from an earlier block is cleared.
    c.cam.defectLists[0].entries = {{1, 1, 0}};
    QCOMPARE(c.cam.PlbInitDefect(), E_FAIL);
    QVERIFY(!c.cam.defectLoaded);
    for (const auto &l : c.cam.defectLists)
        QVERIFY(l.entries.empty());
    QCOMPARE(c.cam.currentDefectCount, 0);
    // The serial survives a failed list parse when its record lies inside the block's memory.
    const std::uint32_t L = std::uint32_t(c.dev.memory[0] | (c.dev.memory[1] << 8));
    if (L > 9 && L + 32 <= c.dev.memory.size() && c.dev.memory[4] == '2')
        QVERIFY(c.cam.serialValid);
}

void TstPlDefect::bounds()
{
    {
        // L = 131073 with a memory that long: past the buffer.
        Camera c;
        // The padding keeps L inside the reported memory, so the refusal can come only from the
        // buffer limit.
        std::vector<std::uint8_t> b = block({"--lists", "[[], []]", "--length", "131073", "--pad", "140000"});
        c.dev.memory = b;
        QCOMPARE(c.cam.PlbInitDefect(), E_FAIL);
        QVERIFY(!c.cam.serialValid);
    }
    {
        // L past the camera memory the device reports.
        Camera c;
        c.dev.memory = block({"--lists", "[[], []]"});
        // The bytes are still copied in full; just the reported length is one short.
        c.dev.memoryLength = std::uint32_t(c.dev.memory.size()) - 1;
        QCOMPARE(c.cam.PlbInitDefect(), E_FAIL);
    }
    {
        // The serial record one byte past the memory: not read, the lists load.
        Camera c;
        c.dev.memory = block({"--lists", "[[], []]", "--serial", kSerial});
        // The serial record ends the block, so one byte less cuts its last byte but leaves the
        // compressed lists whole.
        c.dev.memoryLength = std::uint32_t(c.dev.memory.size()) - 1;
        QCOMPARE(c.cam.PlbInitDefect(), S_OK);
        QVERIFY(!c.cam.serialValid);
    }
    {
        // No memory at all.
        Camera c;
        QCOMPARE(c.cam.PlbInitDefect(), E_FAIL);
    }
}

// The list holds (30,10) and (40,20). The offset record moves it by 3 in x and 2 in y, so the
// first entry becomes (33,12) in a separate copy.
void TstPlDefect::offsetLists()
{
    Camera c(2, MF_ISP);
    c.dev.memory = block({"--lists", "[[[0,0,[10,20],[30,40]]], []]"});
    c.dev.offsets.entries[0] = 3;
    c.dev.offsets.entries[1] = 2;
    c.dev.offsets.entries[32] = 2;
    QCOMPARE(c.cam.PlbInitDefect(), S_OK);
    QCOMPARE(int(c.cam.offsetDefectLists.size()), 2);
    c.cam.SelectDefectList();
    const auto &shifted = c.cam.offsetDefectLists[0].entries;
    QCOMPARE(int(shifted.size()), 2);
    QCOMPARE(int(shifted[0].x), 33);
    QCOMPARE(int(shifted[0].y), 12);
    QVERIFY(c.cam.offsetDefectLists[0].marked);
    QCOMPARE(int(c.cam.defectLists[0].entries[0].x), 30); // the camera's own list stays

    // A zero offset record allocates no shifted lists.
    Camera plain(2, MF_ISP);
    // Reuses the bytes without running the script again; the offsets of this device keep their
    // initial zeros.
    plain.dev.memory = c.dev.memory;
    QCOMPARE(plain.cam.PlbInitDefect(), S_OK);
    QVERIFY(plain.cam.offsetDefectLists.empty());
}

QTEST_GUILESS_MAIN(TstPlDefect)
#include "tst_pldefect.moc"
