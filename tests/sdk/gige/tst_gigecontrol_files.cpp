/*
 * Feeds small texts to the readers of parameter files and of the register description and compares
 * what they return, without a camera or a network. Each reader fills a list of writes or a block
 * of bytes and returns 0, or returns an error code. The tests hand over outputs that already hold
 * something, to show that a refused file leaves no half-read result: lists come back empty, while
 * the address of a failed lookup keeps its old value. Small helpers build the XML and turn results
 * into short strings, so a table row shows input and outcome side by side.
 */
#include "testkit.h"

#include "gigeparamfile.h"
#include "gigeregisterxml.h"

#include <sstream>

// Parameter-file sections and the register-description XML, read before
// any packet: what each section writes, and what is refused whole.

using namespace GigeControl;

namespace {

// Bytes as small hex digits with a space between each two, the form of the expected columns.
QByteArray hex(const std::vector<std::uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size())).toHex(' ');
}

// Unlike QString::repeated, this adds the line end to each copy.
QString repeated(const QString &line, int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += line + "\n";
    return out;
}

// Address in eight digits, value without padding: "00010020=abc".
QString registerWrites(const std::vector<RegisterWrite> &writes)
{
    QStringList out;
    for (const RegisterWrite &w : writes)
        out << QString("%1=%2").arg(w.address, 8, 16, QChar('0')).arg(w.value, 0, 16);
    return out.join(' ');
}

// Puts the groups inside the outer "RegAddr" group, where the lookup expects them; the vendor is
// open so that a foreign one can be tried.
std::string description(const QString &vendor, const QString &groups)
{
    return QString("<?xml version=\"1.0\"?>\n<RegisterDescription VendorName=\"%1\" VersionGuid=\"g\">\n"
                   "<Group Comment=\"RegAddr\">%2</Group></RegisterDescription>\n")
        .arg(vendor, groups)
        .toStdString();
}

QString inq(const QString &entries)
{
    return "<Group Comment=\"Inq RegAddr\">" + entries + "</Group>";
}

QString map(const QString &entries)
{
    return "<Group Comment=\"Map Inq RegAddr\">" + entries + "</Group>";
}

QString integer(const QString &name, const QString &value)
{
    return QString("<Integer Name=\"%1\"><Value>%2</Value></Integer>").arg(name, value);
}

} // namespace

// Each _data slot fills the table for the test of the same name, which runs once per row.
class TstGigeControlFiles : public QObject
{
    Q_OBJECT

private slots:
    void sensorBlock_data();
    void sensorBlock();
    void sensorChunks_data();
    void sensorChunks();
    void bootStrap_data();
    void bootStrap();
    void registerSections_data();
    void registerSections();
    void lookup_data();
    void lookup();
    void mapEntriesInOrder();
};

// The block's head and length, or "refused".
void TstGigeControlFiles::sensorBlock_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("head");
    QTest::addColumn<int>("bytes");
    const QString first = "reg=0x30,0x3012,0x0123\n";
    // The 19 other lines begin with 0x31, yet the head says 30: it is taken from the first line.
    // 20 records of 4 bytes are 80 (0x50), and the 8-byte head makes 88.
    QTest::newRow("20 lines, two-byte widths")
        << "[sensor]\n" + first + repeated("reg=0x31,0x3014,0x0456", 19) << "30 00 02 02 00 00 00 50" << 88;
    // The reg lines before the header and after "[other]" do not count, so one record of 4 bytes
    // remains.
    QTest::newRow("header in capitals, text before it, section ends at [")
        << "reg=0x1,0x1,0x1\n[SENSOR]\n" + first + "[other]\nreg=0x30,0x1,0x1\n" << "30 00 02 02 00 00 00 04" << 12;
    QTest::newRow("indented reg line and other lines not counted")
        << "[Sensor]\n" + first + " reg=0x30,0x1,0x1\n; note\n" << "30 00 02 02 00 00 00 04" << 12;
    // 0xAB12 has two bytes and 0x01 has one: head 02 01, a record of 3 bytes, 11 in all.
    QTest::newRow("spaces removed, CRLF, mixed case digits")
        << "[sensor]\r\nREG = 0x30 , 0xAB12 , 0x01\r\n" << "30 00 02 01 00 00 00 03" << 11;
    // Only the low byte of the first field is kept, so 0x1ff becomes ff. The widths 1 and 4 make a
    // 5-byte record.
    QTest::newRow("one-byte and four-byte widths")
        << "[sensor]\nreg=0x1ff,0x12,0x12345678\n" << "ff 00 01 04 00 00 00 05" << 13;
    // The second line's four-digit numbers do not widen its record: 2 records of 1 + 1 bytes give
    // 4, and 12 with the head.
    QTest::newRow("widths from the first line only")
        << "[sensor]\nreg=0x30,0x12,0x34\nreg=0x30,0x1234,0x5678\n" << "30 00 01 01 00 00 00 04" << 12;
    // In order: a five-byte address, a single digit, a missing value on the first and on a later
    // line, nine digits, a digit that is not hex, no 0x, another key, only an indented line, an
    // empty section, no header, and an empty file.
    for (const char *bad : {"[sensor]\nreg=0x30,0x0102030405,0x01\n", "[sensor]\nreg=0x30,0x1,0x01\n",
                            "[sensor]\nreg=0x30,0x3012\n", "[sensor]\nreg=0x30,0x12,0x34\nreg=0x30,0x12\n",
                            "[sensor]\nreg=0x30,0x12,0x123456789\n", "[sensor]\nreg=0x30,0x12,0xzz\n",
                            "[sensor]\nreg=0x30,0x12,34\n", "[sensor]\nregister=0x30,0x12,0x34\n",
                            "[sensor]\n reg=0x30,0x12,0x34\n", "[sensor]\n", "reg=0x30,0x12,0x34\n", ""})
        QTest::newRow(qPrintable(QString("refused: %1").arg(QString(bad).simplified()))) << bad << "refused" << 0;
}

void TstGigeControlFiles::sensorBlock()
{
    QFETCH(QString, file);
    QFETCH(QString, head);
    QFETCH(int, bytes);
    std::istringstream in(file.toStdString());
    // Starts with bytes in it, so the check for empty shows that a refusal clears the block.
    std::vector<std::uint8_t> block{1, 2, 3};
    const int rc = readSensorBlock(in, block);
    if (head == "refused") {
        QCOMPARE(rc, 0x100006);
        QVERIFY(block.empty());
        return;
    }
    QCOMPARE(rc, 0);
    QCOMPARE(int(block.size()), bytes);
    QCOMPARE(hex({block.begin(), block.begin() + 8}), head.toLatin1());
}

void TstGigeControlFiles::sensorChunks_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("chunks");
    QTest::newRow("88 bytes") << "[sensor]\n" + repeated("reg=0x30,0x3012,0x0123", 20) << "2000/64 2040/24";
    // The tail keeps its 6 bytes here; padding to a multiple of 4 is not part of the chunks.
    QTest::newRow("70 bytes: a 6-byte tail") << "[sensor]\n" + repeated("reg=0x30,0x12,0x34", 31) << "2000/64 2040/6";
    QTest::newRow("one chunk") << "[sensor]\nreg=0x30,0x12,0x34\n" << "2000/10";
}

void TstGigeControlFiles::sensorChunks()
{
    QFETCH(QString, file);
    QFETCH(QString, chunks);
    std::istringstream in(file.toStdString());
    std::vector<std::uint8_t> block;
    QCOMPARE(readSensorBlock(in, block), 0);
    QStringList got;
    std::vector<std::uint8_t> joined;
    // The namespace is spelled out because inside the class the plain name means the test slot.
    for (const MemoryWrite &w : GigeControl::sensorChunks(block)) {
        got << QString("%1/%2").arg(w.address, 0, 16).arg(w.data.size());
        // Joined again, the chunks must give the block exactly, so a gap, an overlap or an added
        // byte fails.
        joined.insert(joined.end(), w.data.begin(), w.data.end());
    }
    QCOMPARE(got.join(' '), chunks);
    QVERIFY(joined == block);
    // Records in file order, big-endian in their widths.
    if (chunks == "2000/64 2040/24")
        QCOMPARE(hex({block.begin() + 8, block.begin() + 12}), QByteArray("30 12 01 23"));
}

void TstGigeControlFiles::bootStrap_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("writes");
    QTest::newRow("digit pairs, high digit first")
        << "[bootstrap]\nb=0x100,0x01020a0b\n" << "100: 01 02 0a 0b";
    // Spaces around the fields go, the key's name does not matter, and eight bytes are taken as
    // readily as four. The line after [x] is not read.
    QTest::newRow("comments and lines without = skipped, capitals")
        << "[BootStrap]\n//c=0x200,0x01020304\nno equals here\nB = 0x104 , 0xA0B0C0D0E0F00102\n[x]\nb=0x0,0x00000000\n"
        << "104: a0 b0 c0 d0 e0 f0 01 02";
    QTest::newRow("several in file order")
        << "[bootstrap]\na=0x1000,0x00000001\nb=0x1004,0x00000002\n" << "1000: 00 00 00 01|1004: 00 00 00 02";
    // 532 bytes are accepted and 536, the next multiple of four, are refused in the list below.
    const QString big = "0x" + QString("ab").repeated(532);
    QTest::newRow("532 bytes") << "[bootstrap]\nb=0x1000," + big + "\n" << "1000: 532";
    // Values need 0x and whole bytes in a multiple of four, and the address has to be a multiple
    // of four, which 0x102 is not. In the row with two lines the first is good, and still nothing
    // of it is returned.
    for (const QString &bad :
         QStringList{"b=0x100,0x0102030", "b=0x100,0x", "b=0x100,0", "b=0x100,0x010203", "b=0x102,0x01020304",
                     "b=0x100,0x0102030g", "b=0x100", "b=0x1000,0x" + QString("ab").repeated(536),
                     "a=0x1000,0x00000001\nb=0x100,0x01", "// only a comment=1"})
        QTest::newRow(qPrintable("refused: " + bad.left(30))) << "[bootstrap]\n" + bad + "\n" << "refused";
    QTest::newRow("no section") << "[mapping]\nx=0x1,0x2,0x3,0x4\n" << "refused";
}

void TstGigeControlFiles::bootStrap()
{
    QFETCH(QString, file);
    QFETCH(QString, writes);
    std::istringstream in(file.toStdString());
    // Two entries to begin with, so a reader that only appends would be noticed.
    std::vector<MemoryWrite> got(2);
    const int rc = readBootStrap(in, got);
    if (writes == "refused") {
        QCOMPARE(rc, 0x100006);
        QVERIFY(got.empty());
        return;
    }
    QCOMPARE(rc, 0);
    QStringList text;
    // Up to 8 bytes are shown as hex, longer data as its length, which keeps the 532-byte row
    // readable.
    for (const MemoryWrite &w : got)
        text << QString("%1: %2").arg(w.address, 0, 16).arg(w.data.size() > 8 ? QString::number(w.data.size())
                                                                               : QString(hex(w.data)));
    QCOMPARE(text.join('|'), writes);
}

void TstGigeControlFiles::registerSections_data()
{
    QTest::addColumn<bool>("mapping");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("writes");
    QTest::newRow("mapping halves") << true << "[mapping]\nx=0x1,0x20,0x0,0xabc\n" << "00010020=abc";
    // Each field gives its low half: 0x12345 and 0xFFFF0020 become 2345 and 0020, address
    // 23450020; 0x10001 and 0x2 become 0001 and 0002, value 10002.
    QTest::newRow("mapping keeps the low 16 bits")
        << true << "[Mapping]\nx = 0x12345, 0xFFFF0020, 0x10001, 0x2\n" << "23450020=10002";
    QTest::newRow("mapping skips comments, stops at the next section")
        << true << "[mapping]\n// x=0x1,0x2,0x3,0x4\nplain\nx=0x0,0x100,0x0,0x40\n[userdefined]\nu=0x1,0x2,0x3\n"
        << "00000100=40";
    // A section without a single entry is refused, not taken as nothing to do.
    QTest::newRow("mapping without = lines") << true << "[mapping]\nplain\n[userdefined]\nu=0x1,0x20,0x3\n"
                                             << "refused";
    QTest::newRow("mapping field missing") << true << "[mapping]\nx=0x1,0x20,0x0\n" << "refused";
    // Dropping high bits has a limit: a field that does not fit 32 bits refuses the file.
    QTest::newRow("mapping field above 32 bits") << true << "[mapping]\nx=0x1,0x20,0x0,0x100000000\n" << "refused";
    QTest::newRow("user-defined value whole") << false << "[userdefined]\nu=0x1,0x20,0x12345678\n"
                                              << "00010020=12345678";
    QTest::newRow("user-defined several") << false << "[userdefined]\nw=0x0,0x100,0x40\nh=0x0,0x104,0x30\n"
                                          << "00000100=40 00000104=30";
    // Numbers need the 0x prefix, so a plain 12 is not read as decimal.
    QTest::newRow("user-defined bad number") << false << "[userdefined]\nu=0x1,0x20,12\n" << "refused";
}

void TstGigeControlFiles::registerSections()
{
    QFETCH(bool, mapping);
    QFETCH(QString, file);
    QFETCH(QString, writes);
    std::istringstream in(file.toStdString());
    std::vector<RegisterWrite> got(1);
    const int rc = mapping ? readMapping(in, got) : readUserDefined(in, got);
    if (writes == "refused") {
        QCOMPARE(rc, 0x100006);
        QVERIFY(got.empty());
        return;
    }
    QCOMPARE(rc, 0);
    QCOMPARE(registerWrites(got), writes);
}

void TstGigeControlFiles::lookup_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("name");
    // Wider than an address, so that -1 can mark a refusal without taking a 32-bit value.
    QTest::addColumn<qint64>("address"); // -1: 0x10000a
    const QString x = integer("X_RegAddr", "0x120");
    QTest::newRow("found") << QString::fromStdString(description("ORVIK", inq(x))) << "X" << qint64(0x120);
    QTest::newRow("other vendor") << QString::fromStdString(description("OTHER", inq(x))) << "X" << qint64(-1);
    QTest::newRow("other root") << "<Description VendorName=\"ORVIK\">" + inq(x) + "</Description>" << "X"
                                << qint64(-1);
    // The cut at 120 characters falls inside the opening tag of the inner group.
    QTest::newRow("malformed") << QString::fromStdString(description("ORVIK", inq(x))).left(120) << "X"
                               << qint64(-1);
    QTest::newRow("empty") << "" << "X" << qint64(-1);
    // Value has to be the entry's first child; a comment in front of it makes the entry not count.
    QTest::newRow("first child a comment")
        << QString::fromStdString(
               description("ORVIK", inq("<Integer Name=\"X_RegAddr\"><!-- c --><Value>0x120</Value></Integer>")))
        << "X" << qint64(-1);
    // An entry that does not count does not end the search: the second one of the same name gives
    // 0x124.
    QTest::newRow("a later counting entry")
        << QString::fromStdString(description(
               "ORVIK", inq("<Integer Name=\"X_RegAddr\"><!-- c --><Value>0x120</Value></Integer>" +
                            integer("X_RegAddr", "0x124"))))
        << "X" << qint64(0x124);
    QTest::newRow("empty Value") << QString::fromStdString(description("ORVIK", inq(integer("X_RegAddr", ""))))
                                 << "X" << qint64(-1);
    QTest::newRow("only in the map group") << QString::fromStdString(description("ORVIK", map(x))) << "X"
                                           << qint64(-1);
    QTest::newRow("plain name does not count")
        << QString::fromStdString(description("ORVIK", inq(integer("X", "0x120")))) << "X" << qint64(-1);
    // More lenient than the parameter files: leading space is skipped and reading stops at the
    // first character that is not hex, so " 0x1Fzz" is 0x1F.
    QTest::newRow("space, prefix, trailing text")
        << QString::fromStdString(description("ORVIK", inq(integer("X_RegAddr", " 0x1Fzz")))) << "X"
        << qint64(0x1F);
    QTest::newRow("no prefix") << QString::fromStdString(description("ORVIK", inq(integer("X_RegAddr", "abc"))))
                               << "X" << qint64(0xABC);
    QTest::newRow("above 32 bits") << QString::fromStdString(
                                          description("ORVIK", inq(integer("X_RegAddr", "0x100000000"))))
                                   << "X" << qint64(-1);
    // A long name must be compared whole, not cut to a fixed length.
    const QString longName = QString("N").repeated(300);
    QTest::newRow("300-character name")
        << QString::fromStdString(description("ORVIK", inq(integer(longName + "_RegAddr", "0x84")))) << longName
        << qint64(0x84);
    QTest::newRow("outer group of another comment")
        << "<RegisterDescription VendorName=\"ORVIK\"><Group Comment=\"Other\">" + inq(x) +
               "</Group></RegisterDescription>"
        << "X" << qint64(-1);
}

void TstGigeControlFiles::lookup()
{
    QFETCH(QString, xml);
    QFETCH(QString, name);
    QFETCH(qint64, address);
    // A pattern that no row expects as an address; after a failed lookup it has to be still there.
    std::uint32_t got = 0xA5A5A5A5;
    const int rc = lookupRegisterAddress(xml.toStdString(), name.toStdString(), got);
    if (address < 0) {
        QCOMPARE(rc, 0x10000A);
        QCOMPARE(got, 0xA5A5A5A5u);
    } else {
        QCOMPARE(rc, 0);
        QCOMPARE(qint64(got), address);
    }
}

void TstGigeControlFiles::mapEntriesInOrder()
{
    // B is left out because a comment comes before its Value. Both map groups are read, with the
    // other group between them passed over, so A, C and D remain in file order.
    const std::string xml = description(
        "ORVIK", map(integer("A", "0x84") + "<Integer Name=\"B\"><!-- c --><Value>0x88</Value></Integer>" +
                     integer("C", "0x8C")) +
                     inq(integer("A_RegAddr", "0x120")) + map(integer("D", "0x90")));
    std::vector<MapEntry> entries;
    QCOMPARE(mapEntries(xml, entries), 0);
    QStringList got;
    for (const MapEntry &e : entries)
        got << QString("%1/%2").arg(QString::fromStdString(e.name)).arg(e.slot, 0, 16);
    QCOMPARE(got, QStringList({"A/84", "C/8c", "D/90"}));
    // The same list still holds three entries here, so the check below shows that a refusal
    // empties it.
    QCOMPARE(mapEntries(description("OTHER", map(integer("A", "0x84"))), entries), 0x10000A);
    QVERIFY(entries.empty());
}

QTEST_APPLESS_MAIN(TstGigeControlFiles)
#include "tst_gigecontrol_files.moc"
