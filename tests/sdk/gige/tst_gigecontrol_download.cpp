/*
 * Runs gige-ctl against a simulated camera and judges it from three sides: the lines the tool
 * prints, the flash and SPI log the camera leaves behind, and, where tshark exists, the packets on
 * lo. Each test writes its input files into one shared temporary directory, passes a string of
 * commands that the tool carries out in order within one run, and then checks the results. Most
 * command strings begin with enum and admit, because the calls on a camera are refused before it
 * is known. A refused call is printed as a code and still leaves exit status 0, so a non-zero
 * status means that the run itself failed.
 */
#include "testkit.h"

#include "gigectlrun.h"

#include <QFile>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

// Parameter files, the firmware download over the flash bridge and named
// registers end to end: gige-ctl (a C program linking the built library)
// against simgige --gvcp in the namespace harness. The camera dumps its
// flash and its SPI log when it ends; its memory and registers are read
// back through the library. Downloads run on Win::Clock at 1/100 with
// time-outs long in real time.

namespace {

// One address for the simulator's --ip option and for the tool's commands; some tests spell it
// out, so a change here has to be made there as well.
const QString kCamera = "127.0.0.10";
// Clock at 1/100; 500 s of it are 5 s of real time per exchange (only
// lost answers wait it out).
const QString kScaled = "scale 0.01 timeout 500000 ";

// The first line with this start, or an empty string when there is none, which then fails the
// caller's startsWith or endsWith check. In a download's output "fpga " finds the result line, as
// it is printed before "fpga erased".
QString lineOf(const Run &r, const QString &start)
{
    for (const QString &line : r.lines())
        if (line.startsWith(start))
            return line;
    return {};
}

// The seed fixes the bytes, so a failing comparison can be repeated with the same image.
QByteArray image(int bytes, quint32 seed)
{
    QByteArray out(bytes, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (int i = 0; i < bytes; ++i)
        out[i] = char(random.bounded(256));
    return out;
}

// The SPI log lines "opcode address length" (hex) of the given opcodes.
QStringList spiLog(const QString &dump, const QStringList &opcodes)
{
    QFile f(dump + ".spi");
    // A missing log gives one entry instead of an empty list, so it cannot pass for a camera that
    // saw no such command.
    if (!f.open(QIODevice::ReadOnly))
        return {"no log"};
    QStringList out;
    // The whole first field is compared, so asking for opcode 2 does not also bring in the lines
    // of 20. The order of the log is kept, which wholeImage relies on.
    for (const QString &line : QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts))
        if (opcodes.contains(line.section(' ', 0, 0)))
            out << line;
    return out;
}

} // namespace

// Qt Test runs each _data slot before the test of the same name and then calls that test once per
// row. The rows share m_dir, and a row that writes a file of the same name replaces the previous
// one.
class TstGigeControlDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sensorBlock_data();
    void sensorBlock();
    void registerSections_data();
    void registerSections();
    void aravisUserDefined();
    void wholeImage();
    void refusedImages_data();
    void refusedImages();
    void flashFaults_data();
    void flashFaults();
    void namedRegisters();
    void everyExport();

private:
    // Returns the file's full path, or an empty string when it could not be opened or written
    // whole.
    QString write(const QString &name, const QByteArray &bytes);
    Run run(const QStringList &sims, const QString &ctl, const QString &pcap = QString())
    {
        return runGigeCtl(m_dir, sims, ctl, pcap);
    }
    // Payload lengths of the vendor memory writes in a capture.
    QStringList vendorWrites(const QString &pcap);

    // Holds the input files, the logs, the captures and the flash dumps of all the tests; it is
    // removed with the test object.
    QTemporaryDir m_dir;
    // Set once in initTestCase; without tshark, sensorBlock leaves out the packet comparison and
    // keeps its other checks.
    bool m_tshark = false;
};

QString TstGigeControlDownload::write(const QString &name, const QByteArray &bytes)
{
    QFile f(m_dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    // The file is closed as f leaves scope, so its bytes are on disk before the caller hands the
    // path to another process.
    return f.fileName();
}

// Has tshark print the UDP payload of each packet sent to port 3956 as hex, and picks the memory
// writes out of those bytes.
QStringList TstGigeControlDownload::vendorWrites(const QString &pcap)
{
    QProcess tshark;
    tshark.start("tshark", {"-r", pcap, "-Y", "udp.dstport == 3956", "-T", "fields", "-e", "udp.payload"});
    // The odd entry matches none of the expected lists, not even the empty one, so a tshark that
    // fails is not taken for a quiet wire.
    if (!tshark.waitForFinished(60000))
        return {"tshark"};
    QStringList out;
    for (const QByteArray &line : tshark.readAllStandardOutput().split('\n')) {
        const QByteArray p = QByteArray::fromHex(line.trimmed().replace(":", ""));
        // A GVCP packet has an 8-byte header with the command in bytes 2 and 3 and the payload
        // length in bytes 4 and 5, high byte first; the write's address follows in bytes 8 to 11.
        // The size check also drops the blank line at the end of the output. A full first chunk
        // gives "00002000/68".
        if (p.size() >= 12 && uchar(p[2]) == 0x80 && uchar(p[3]) == 0x86)
            out << QString("%1/%2").arg(QString(p.mid(8, 4).toHex())).arg(uchar(p[4]) << 8 | uchar(p[5]));
    }
    return out;
}

// The skip text is filled only when the namespace cannot be made, and a skip here skips every test
// of the class. Any other failure of the probe is a test failure.
void TstGigeControlDownload::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString skip;
    QVERIFY(probeGigeCtl(m_dir, skip));
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    m_tshark = !QStandardPaths::findExecutable("tshark").isEmpty();
}

// The block lands at 0x2000 in chunks of at most 64 bytes (payload 4 +
// the chunk padded to 4); a refused file sends nothing.
void TstGigeControlDownload::sensorBlock_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("memory"); // 0x2000.., 8 bytes
    QTest::addColumn<QStringList>("writes");
    // Only 20 lines count: the first reg line and the 19 from the loop. The comment line and the
    // indented reg line do not, and the [bootstrap] header added below ends the section.
    QString twenty = "; sensor table\n[SENSOR]\nreg=0x30,0x3012,0x0123\n reg=0x30,0x1,0x1\n";
    for (int i = 1; i < 20; ++i)
        twenty += QString("reg=0x30,0x%1,0x%2\n").arg(0x3000 + i, 4, 16).arg(i, 4, 16, QChar('0'));
    // Each record is a 2-byte address and a 2-byte value, so 20 records make 80 bytes, the 0x50 at
    // the end of the head. With the 8-byte head the block has 88 bytes: a chunk of 64 and one of
    // 24, sent as payloads of 68 and 28.
    QTest::newRow("20 lines") << twenty + "[bootstrap]\n" << "sensor 0" << "30 00 02 02 00 00 00 50"
                              << QStringList{"00002000/68", "00002040/28"};
    // 31 records of 2 bytes make 62 (0x3e), or 70 with the head. The second chunk has 6 bytes, is
    // padded to 8 and travels as a payload of 12.
    QTest::newRow("a 6-byte tail") << "[sensor]\n" + QString("reg=0x30,0x12,0x34\n").repeated(31) << "sensor 0"
                                   << "30 00 01 01 00 00 00 3e" << QStringList{"00002000/68", "00002040/12"};
    // The address has ten digits, so five bytes. The memory reads back as zeros and the capture
    // holds no write, which shows that the file is judged before anything is sent.
    QTest::newRow("width 5") << "[sensor]\nreg=0x30,0x0102030405,0x01\n" << "sensor 100006"
                             << "00 00 00 00 00 00 00 00" << QStringList{};
    QTest::newRow("no value field") << "[sensor]\nreg=0x30,0x3012\n" << "sensor 100006"
                                    << "00 00 00 00 00 00 00 00" << QStringList{};
}

void TstGigeControlDownload::sensorBlock()
{
    QFETCH(QString, file);
    QFETCH(QString, result);
    QFETCH(QString, memory);
    QFETCH(QStringList, writes);
    const QString path = write("sensor.ini", file.toLatin1());
    // An empty name makes runGigeCtl leave the capture out.
    const QString pcap = m_tshark ? m_dir.filePath("sensor.pcap") : QString();
    const Run r = run({"--ip " + kCamera}, QString("timeout 5000 enum 0 admit %1 sensor %1 %2 readmem %1 0x2000 8").arg(kCamera, path),
                      pcap);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    QVERIFY2(r.has(result), qPrintable(r.out));
    // The tool prints bytes in capitals. Only the 8-byte head is read back here; the whole block's
    // layout is checked in the tests that read the files without a camera.
    QVERIFY2(lineOf(r, "readmem 0 ").endsWith("bytes " + memory.toUpper()), qPrintable(r.out));
    if (m_tshark)
        QCOMPARE(vendorWrites(pcap), writes);
}

// Bootstrap, mapping and user-defined sections as the camera's memory and
// registers read back; the first failing write ends a download.
void TstGigeControlDownload::registerSections_data()
{
    QTest::addColumn<QString>("knobs");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("expected");
    // The three registers the rows below can touch, read in the same run, so an untouched one has
    // to show 0.
    const QString read = " readreg 127.0.0.10 0x10020 readreg 127.0.0.10 0x10024 readreg 127.0.0.10 0x10028";
    // Four 16-bit halves: 0x1 and 0x20 make address 0x10020, 0x0 and 0xabc make the value 2748.
    // The commented line would have set 0x10024, which stays 0.
    QTest::newRow("mapping halves")
        << "" << "[mapping]\n// y=0x1,0x24,0x0,0x1\nno equals\nx=0x1,0x20,0x0,0xabc\n" << "mapping" + read
        << QStringList{"mapping 0", "readreg 0 value 2748", "readreg 0 value 0", "readreg 0 value 0"};
    // Only the address comes in halves here; the third field is the whole value, 0x12345678 or
    // 305419896.
    QTest::newRow("user-defined value")
        << "" << "[userdefined]\nu=0x1,0x20,0x12345678\n" << "userdef" + read
        << QStringList{"userdef 0", "readreg 0 value 305419896", "readreg 0 value 0", "readreg 0 value 0"};
    QTest::newRow("bootstrap bytes")
        << "" << "[bootstrap]\nb=0x100,0x01020a0b\n" << "bootstrap readmem 127.0.0.10 0x100 8"
        << QStringList{"bootstrap 0", "bytes 01 02 0A 0B 00 00 00 00"};
    QTest::newRow("mapping without = lines sends nothing")
        << "" << "[MAPPING]\nplain\n[userdefined]\nu=0x1,0x20,0x5\n" << "mapping" + read
        << QStringList{"mapping 100006", "readreg 0 value 0", "readreg 0 value 0", "readreg 0 value 0"};
    // The camera refuses the third write, so 0x10020 and 0x10024 keep 1 and 2 while 0x10028 stays
    // 0: a download that fails midway does not take back its earlier writes.
    QTest::newRow("a refused third write")
        << "--refuse-write 3" << "[userdefined]\na=0x1,0x20,0x1\nb=0x1,0x24,0x2\nc=0x1,0x28,0x3\nd=0x1,0x2c,0x4\n"
        << "userdef" + read
        << QStringList{"userdef 100004", "readreg 0 value 1", "readreg 0 value 2", "readreg 0 value 0"};
    QTest::newRow("before discovery") << "" << "[mapping]\nx=0x1,0x20,0x0,0xabc\n" << "mapping"
                                      << QStringList{"mapping 100001"};
}

void TstGigeControlDownload::registerSections()
{
    QFETCH(QString, knobs);
    QFETCH(QString, file);
    QFETCH(QString, command);
    QFETCH(QStringList, expected);
    const QString path = write("params.ini", file.toLatin1());
    const QString verb = command.section(' ', 0, 0);
    const QString rest = command.section(' ', 1);
    // The row that expects 100001 is the one that leaves out enum and admit, so its call meets a
    // camera not yet discovered.
    const QString start = expected[0].endsWith("100001") ? QString() : "timeout 5000 enum 0 admit 127.0.0.10 ";
    const Run r = run({"--ip 127.0.0.10 " + knobs}, start + verb + " 127.0.0.10 " + path + " " + rest);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    if (expected[0].startsWith("bootstrap")) {
        // The bytes read back are also printed as text (with a line break in them).
        QVERIFY2(r.has(expected[0]) && r.out.contains(expected[1]), qPrintable(r.out));
        return;
    }
    // Compares the kept lines whole and in order, so a read that is missing or printed twice fails
    // too; the output of enum and admit is filtered out.
    QCOMPARE(r.lines().filter(QRegularExpression("^(mapping|userdef|readreg)")), expected);
}

// Aravis's fake camera as the peer: a user-defined line sets its Width as
// Aravis's own tool reads it.
void TstGigeControlDownload::aravisUserDefined()
{
    if (QStandardPaths::findExecutable("arv-fake-gv-camera-0.8").isEmpty() ||
        QStandardPaths::findExecutable("arv-tool-0.8").isEmpty())
        QSKIP("aravis-tools are not installed");
    // Halves 0x0 and 0x100 give register 0x100, and the value 0x40 is the 64 looked for below.
    const QString path = write("aravis.ini", "[userdefined]\nw=0x0,0x100,0x40\n");
    // The command string becomes part of a shell line, so "&&" runs Aravis's tool in the same
    // namespace while the camera still lives, and only when gige-ctl succeeded. The status of the
    // pair is what the run returns.
    const Run r = runGigeCtl(m_dir, {}, "timeout 5000 enum 0 admit 127.0.0.1 userdef 127.0.0.1 " + path +
                                            " && arv-tool-0.8 -a 127.0.0.1 control Width",
                             QString(), "127.0.0.1", "arv-fake-gv-camera-0.8 -i 127.0.0.1");
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    QVERIFY2(r.has("userdef 0"), qPrintable(r.out));
    // The word boundary keeps a width such as 640 from passing as 64.
    QVERIFY2(r.out.contains(QRegularExpression("Width = 64\\b")), qPrintable(r.out));
}

// The largest image: the flash holds it, erased in 31 blocks and one sector
// at the end, the stages a second thread reads only rise and end at 99.
void TstGigeControlDownload::wholeImage()
{
    // 0xF9000 bytes are 31 blocks of 0x8000, up to 0xF8000, and one sector of 0x1000.
    const QByteArray bytes = image(0xF9000, 7);
    const QString path = write("whole.bin", bytes);
    const QString dump = m_dir.filePath("whole.flash");
    // progress comes before enum on purpose: it has to answer with zeros for a camera that is not
    // known yet.
    const Run r = run({"--ip 127.0.0.10 --dump " + dump},
                      kScaled + "progress 127.0.0.10 enum 0 admit 127.0.0.10 fpga 127.0.0.10 " + path);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    QVERIFY2(r.has("progress 0 0 0 0"), qPrintable(r.out)); // never downloaded, before any discovery
    const QString fpga = lineOf(r, "fpga ");
    QVERIFY2(fpga.startsWith("fpga 0 final 99 0 0 rising 1 stages "), qPrintable(r.out));
    QVERIFY2(fpga.endsWith(" 99"), qPrintable(fpga));
    // The erase progress a second thread saw: rising ends of erased blocks (it may miss some).
    QStringList expected;
    // The ends of the 31 blocks, 8000 to F8000; the sector's end F9000 follows.
    for (int a = 0x8000; a <= 0xF8000; a += 0x8000)
        expected << QString::number(a, 16).toUpper();
    expected << "F9000";
    // Drops the words "fpga" and "erased" and keeps the addresses.
    const QStringList erased = lineOf(r, "fpga erased").split(' ').mid(2);
    QVERIFY2(!erased.isEmpty(), qPrintable(r.out));
    // Each search starts after the last match, so the values seen have to be a subsequence of the
    // expected ends. A repeated, falling or unknown value gives -1 and fails; a skipped one is
    // allowed, since the reading thread may be too slow to see it.
    int at = 0;
    for (const QString &e : erased) {
        const int k = expected.indexOf(e, at);
        QVERIFY2(k >= at, qPrintable(e + " in " + erased.join(' ')));
        at = k + 1;
    }
    QFile f(dump);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.read(0xF9000) == bytes);
    QStringList erases;
    // Starts of the blocks, 0 to f0000, as the log has them: opcode 52 with length 8000, then one
    // 20 with length 1000 for the sector.
    for (int a = 0; a < 0xF8000; a += 0x8000)
        erases << QString("52 %1 8000").arg(a, 0, 16);
    erases << "20 f8000 1000";
    QCOMPARE(spiLog(dump, {"52", "20"}), erases);
    // Blank checks of each erase's last 256 bytes come before the first page.
    const QStringList reads = spiLog(dump, {"3", "2"}).mid(0, 33);
    // 0x8000 less 0x100 is 0x7f00, the first block's last page. Entry 31 is the sector's, 0xF9000
    // less 0x100, and entry 32 is the first program, so all 32 checks are done before a page is
    // written.
    QCOMPARE(reads.first(), QString("3 7f00 100"));
    QCOMPARE(reads[31], QString("3 f8f00 100"));
    QCOMPARE(reads[32], QString("2 0 100"));
}

void TstGigeControlDownload::refusedImages_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("fpga");
    QTest::addColumn<int>("erases");
    QTest::addColumn<int>("programs");
    // One byte above the size wholeImage flashes; refused before the flash is touched, as the zero
    // counts show.
    QTest::newRow("one byte too many") << 0xF9001 << "fpga 100006 final -1 0 0" << 0 << 0;
    // -1 stands for a file that is never created.
    QTest::newRow("missing file") << -1 << "fpga 100006 final -1 0 0" << 0 << 0;
    // The erase does not depend on the image's size: even no bytes at all cost the full 31 blocks
    // and one sector, and leave the flash blank with a result of 0.
    QTest::newRow("empty image") << 0 << "fpga 0 final 99 0 0" << 32 << 0;
    // Five bytes still take one program command.
    QTest::newRow("one partial page") << 5 << "fpga 0 final 99 0 0" << 32 << 1;
}

void TstGigeControlDownload::refusedImages()
{
    QFETCH(int, bytes);
    QFETCH(QString, fpga);
    QFETCH(int, erases);
    QFETCH(int, programs);
    const QString path = bytes < 0 ? m_dir.filePath("absent.bin") : write("image.bin", image(bytes, 3));
    const QString dump = m_dir.filePath("refused.flash");
    const Run r = run({"--ip 127.0.0.10 --dump " + dump}, kScaled + "enum 0 admit 127.0.0.10 fpga 127.0.0.10 " + path);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    // The added space ends the last number, so that "0 0" does not match a longer value that
    // begins the same way.
    QVERIFY2(lineOf(r, "fpga ").startsWith(fpga + " "), qPrintable(r.out));
    QCOMPARE(spiLog(dump, {"52", "20"}).size(), erases);
    QCOMPARE(spiLog(dump, {"2"}).size(), programs);
    // A refused image causes no flash read either, so it is turned down before the blank checks.
    if (erases == 0)
        QCOMPARE(spiLog(dump, {"3"}).size(), 0);
}

// One table over the flash's faults, each on a 4 KiB image.
void TstGigeControlDownload::flashFaults_data()
{
    QTest::addColumn<QString>("knobs");
    QTest::addColumn<QString>("fpga");
    QTest::addColumn<bool>("equal");
    QTest::newRow("sound") << "" << "fpga 0 final 99 0 0" << true;
    // With the row below this brackets the patience of the status polling: 4 busy answers are
    // waited out, 6 end the download with 100005.
    QTest::newRow("busy for 6 polls") << "--busy-reads 6" << "fpga 100005 final -1 0 0" << false;
    QTest::newRow("busy for 4 polls") << "--busy-reads 4" << "fpga 0 final 99 0 0" << true;
    QTest::newRow("a page blank once") << "--blank-page 0x200" << "fpga 0 final 99 0 0" << true;
    QTest::newRow("a byte programs wrong") << "--wrong-byte 0x123" << "fpga 10000B final -1 0 0" << false;
    // The block at 0x8000 lies beyond the 4 KiB image and still fails the download, because the
    // whole area is erased and checked first. No page has been programmed by then, so the image is
    // not in the flash.
    QTest::newRow("a block does not erase") << "--stuck-block 0x8000" << "fpga 10000B final -1 0 0" << false;
    QTest::newRow("silence") << "--silent" << "fpga 100005 final -1 0 0" << false;
    // A status that does not read: nothing is erased.
    QTest::newRow("status refused") << "--refuse-status" << "fpga 100004 final -1 0 0" << false;
}

void TstGigeControlDownload::flashFaults()
{
    QFETCH(QString, knobs);
    QFETCH(QString, fpga);
    QFETCH(bool, equal);
    const QByteArray bytes = image(4096, 11);
    const QString path = write("fault.bin", bytes);
    const QString dump = m_dir.filePath("fault.flash");
    // Silence stretches two tries of each exchange: a shorter time-out, still 200 ms of real time.
    const QString timeouts = knobs == "--silent" ? kScaled + "timeout 20000 " : kScaled;
    const Run r = run({"--ip 127.0.0.10 --dump " + dump + " " + knobs},
                      timeouts + "enum 0 admit 127.0.0.10 fpga 127.0.0.10 " + path);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    QVERIFY2(lineOf(r, "fpga ").startsWith(fpga + " rising 1"), qPrintable(r.out));
    QFile f(dump);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Also checks the failing rows: there the first 4 KiB must differ from the image, so a fault
    // that had no effect is noticed.
    QCOMPARE(f.read(4096) == bytes, equal);
    // The log has addresses in hex without a prefix. The page at 0x200 is programmed twice, once
    // without effect and once again after it was found blank, and the download still succeeds.
    if (knobs.startsWith("--blank-page"))
        QCOMPARE(spiLog(dump, {"2"}).filter(QRegularExpression("^2 200 ")).size(), 2);
    if (knobs == "--refuse-status")
        QCOMPARE(spiLog(dump, {"52", "20", "2"}), QStringList());
}

// Named registers through the register description: the simulated
// camera's own and files written here.
void TstGigeControlDownload::namedRegisters()
{
    // Not written by this test: the camera is given the path with --register-xml and puts its own
    // description there.
    const QString own = m_dir.filePath("camera.xml");
    // The first group gives a name's register under "<name>_RegAddr", the second gives the slot
    // that mapxml fills with that register's address.
    const auto description = [](const QString &vendor, const QString &inq, const QString &map) {
        return QString("<?xml version=\"1.0\"?>\n<RegisterDescription VendorName=\"%1\" VersionGuid=\"g\">"
                       "<Group Comment=\"RegAddr\"><Group Comment=\"Inq RegAddr\">%2</Group>"
                       "<Group Comment=\"Map Inq RegAddr\">%3</Group></Group></RegisterDescription>\n")
            .arg(vendor, inq, map)
            .toLatin1();
    };
    const QString x = "<Integer Name=\"X_RegAddr\"><Value>0x120</Value></Integer>";
    const QString good = write("good.xml", description("ORVIK", x, "<Integer Name=\"X\"><Value>0x1100</Value></Integer>"));
    const QString other = write("other.xml", description("OTHER", x, "<Integer Name=\"X\"><Value>0x1100</Value></Integer>"));
    // Y has a slot but no register address. mapxml writes X's 0x120 into 0x1104, fails at Y with
    // 10000A and never reaches 0x110C.
    const QString missing = write(
        "missing.xml", description("ORVIK", x,
                                   "<Integer Name=\"X\"><Value>0x1104</Value></Integer>"
                                   "<Integer Name=\"Y\"><Value>0x1108</Value></Integer>"
                                   "<Integer Name=\"X\"><Value>0x110C</Value></Integer>"));
    const QString c = kCamera;
    // Register 0x120 starts at 77, so the first readcustom of X proves that the name led to 0x120.
    // The order of the commands matters, as each xml replaces the description that later calls
    // use.
    const Run r = run({"--ip 127.0.0.10 --set 0x120=77 --register-xml " + own},
                      QString("timeout 5000 xml %1 %2 enum 0 admit %1 readreg %1 0x120 xml 127.0.0.99 %2 xml %1 %3 mapxml %1 readreg %1 0x1100 "
                              "readcustom %1 X writecustom %1 X 99 readreg %1 0x120 readcustom %1 Nothing "
                              "xml %1 %4 readcustom %1 X mapxml %1 xml %1 %5 mapxml %1 readreg %1 0x1104 "
                              "readreg %1 0x1108 readreg %1 0x110C xml %1 %2 writecustom %1 Width 96 "
                              "readreg %1 0x14010 mapxml %1 readreg %1 0x1100 readreg %1 0x1104")
                          .arg(c, own, good, other, missing));
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    const QStringList lines =
        r.lines().filter(QRegularExpression("^(xml|mapxml|readreg|readcustom|writecustom)"));
    // 288 is 0x120, the address of X in its slot. The file of the other vendor is accepted by xml
    // with 0 and refused only when a name is looked up. At the end 81936 and 81940 are 0x14010 and
    // 0x14014, the registers behind the first two slots of the camera's own description; the first
    // is the Width just written.
    QCOMPARE(lines, QStringList({"xml 100006", // not in the device table yet
                                 "readreg 0 value 77", // now it is
                                 "xml 100006", // 127.0.0.99 never addressed
                                 "xml 0", "mapxml 0", "readreg 0 value 288", "readcustom 0 value 77",
                                 "writecustom 0", "readreg 0 value 99", "readcustom 10000A value 3735928559",
                                 "xml 0", "readcustom 10000A value 3735928559", "mapxml 10000A",
                                 "xml 0", "mapxml 10000A", "readreg 0 value 288", "readreg 0 value 0",
                                 "readreg 0 value 0", "xml 0", "writecustom 0", "readreg 0 value 96", "mapxml 0",
                                 "readreg 0 value 81936", "readreg 0 value 81940"}));
}

// The ten exports of this part through the built library in one run: a
// parameter file's four sections, a 4 KiB image flashed and read back while
// a second thread reads the progress, a named register read and written.
void TstGigeControlDownload::everyExport()
{
    // One file serves four calls, each reading its own section. The two sensor records make 8
    // bytes, the 08 at the end of the head; the mapping sets 0x10030 to 7, and the user-defined
    // line sets 0x10034 to 0xCAFE, or 51966.
    const QString params = write("all.ini", "[sensor]\nreg=0x30,0x3012,0x0123\nreg=0x30,0x3014,0x0456\n"
                                            "[bootstrap]\nb=0x1000,0x0a0b0c0d\n"
                                            "[mapping]\nm=0x1,0x30,0x0,0x7\n"
                                            "[userdefined]\nu=0x1,0x34,0xCAFE\n");
    const QByteArray bytes = image(4096, 5);
    const QString firmware = write("all.bin", bytes);
    const QString xml = m_dir.filePath("all.xml");
    const QString dump = m_dir.filePath("all.flash");
    const QString c = kCamera;
    const Run r = run({"--ip 127.0.0.10 --register-xml " + xml + " --dump " + dump},
                      kScaled + QString("enum 0 admit %1 sensor %1 %2 bootstrap %1 %2 mapping %1 %2 userdef %1 %2 "
                                        "readmem %1 0x2000 8 readmem %1 0x1000 4 readreg %1 0x10030 readreg %1 0x10034 "
                                        "fpga %1 %3 progress %1 xml %1 %4 writecustom %1 ExposureTime 1234 "
                                        "readcustom %1 ExposureTime mapxml %1 readreg %1 0x1100")
                                    .arg(c, params, firmware, xml));
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    // Checks only that each line is there, not its place; namedRegisters and registerSections
    // compare the order.
    for (const QString &line : QStringList{"sensor 0", "bootstrap 0", "mapping 0", "userdef 0", "readreg 0 value 7",
                                           "readreg 0 value 51966", "progress 0 99 0 0", "xml 0", "writecustom 0",
                                           "readcustom 0 value 1234", "mapxml 0", "readreg 0 value 81936"})
        QVERIFY2(r.has(line), qPrintable(line + " in\n" + r.out));
    QVERIFY2(lineOf(r, "readmem 0 ").endsWith("bytes 30 00 02 02 00 00 00 08"), qPrintable(r.out));
    QVERIFY2(r.out.contains("bytes 0A 0B 0C 0D"), qPrintable(r.out));
    QVERIFY2(lineOf(r, "fpga ").startsWith("fpga 0 final 99 0 0 rising 1 stages "), qPrintable(r.out));
    QFile f(dump);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.read(4096) == bytes);
}

// No application object is made: the processes are waited for with blocking calls, which need no
// event loop.
QTEST_APPLESS_MAIN(TstGigeControlDownload)
#include "tst_gigecontrol_download.moc"
