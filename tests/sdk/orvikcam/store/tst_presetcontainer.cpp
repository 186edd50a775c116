/*
 * Checks a binary container that holds an identifier, a name, fixed-size records and a closing
 * CRC-32, and the list of records kept in a JSON store under one key. Containers come from a small
 * Python script as well as from the tested writer, so a mistake shared by writer and reader still
 * shows. Each refused container must also leave the caller's list as it was. In the store tests
 * SavePresets() hands the list to the store, dump() writes the file, and jq or a second store then
 * reads it. All JSON files have bare names and land in a temporary folder made the current one at
 * the start.
 */
#include "testkit.h"

#include "implcfg.h"
#include "preset.h"
#include "presetcontainer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using orvikcam::PresetRecord;

// Builds containers the way another writer would: Python's uuid and zlib.
const char kPythonBuilder[] = R"(
import sys, uuid, zlib
ident, size, count, name, header = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
body = uuid.UUID(ident).bytes_le + name.encode('utf-16-le').ljust(header - 16, b'\0')
for i in range(count):
    rec = ('Old %d' % i).encode('utf-16-le') + bytes((i * 31 + j) & 0xFF for j in range(32, size))
    body += rec.ljust(size, b'\0')[:size]
sys.stdout.buffer.write(body + zlib.crc32(body).to_bytes(4, 'little'))
)";

// Gives an empty result when the program does not start or needs more than 20 seconds; exitCode is
// then left as it was.
QByteArray run(const QString &program, const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000))
        return {};
    if (exitCode)
        *exitCode = p.exitCode();
    return p.readAllStandardOutput();
}

// The result has header + count * size + 4 bytes. The identifier takes 16 bytes of the header and
// the zero-padded UTF-16 name the rest: 64 bytes in the earlier versions' header of 80, 128 in the
// current one of 144. The CRC is right for whatever was asked, so a refusal has another cause.
QByteArray python(const QString &id, int size, int count, const QString &name, int header = 80)
{
    return run("python3", {"-c", kPythonBuilder, id, QString::number(size), QString::number(count), name,
                           QString::number(header)});
}

// Returns 0 or the negative reason for a refusal. The name goes in as a bare pointer without a
// length, so it must be zero-terminated.
int read(const QByteArray &c, const char16_t *name, std::vector<PresetRecord> &out)
{
    return orvikcam::ReadPresetContainer(reinterpret_cast<const std::uint8_t *>(c.constData()), std::size_t(c.size()),
                                         name, out);
}

// The top byte is widened before the shift: as a plain int, a value of 0x80 or more would be
// shifted into the sign bit. The other three bytes fit an int.
std::uint32_t le32(const PresetRecord &r, std::size_t at)
{
    return r[at] | r[at + 1] << 8 | r[at + 2] << 16 | std::uint32_t(r[at + 3]) << 24;
}

// Byte b is i * 7 + b modulo 256, so records of different small i differ in each byte: sample(1)
// starts with 7, sample(2) with 14.
PresetRecord sample(int i)
{
    PresetRecord r{};
    for (std::size_t b = 0; b < r.size(); ++b)
        r[b] = std::uint8_t(i * 7 + int(b));
    return r;
}

QByteArray toBytes(const std::vector<std::uint8_t> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), int(v.size()));
}

} // namespace

// The preset container: the writer, the reader with its earlier versions, the name rule and the list.
class TestPresetContainer : public QObject
{
    Q_OBJECT

private slots:
    // A skip in this function skips the whole class, as the Python and jq calls have no
    // substitute.
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("python3").isEmpty() || QStandardPaths::findExecutable("jq").isEmpty())
            QSKIP("python3 or jq is not installed");
        QVERIFY(m_dir.isValid());
        QDir::setCurrent(m_dir.path());
    }

    void probeWritesTheCurrentVersion();
    void everyFlippedByteRefused();
    void compareNames_data();
    void compareNames();
    void earlierVersions_data();
    void earlierVersions();
    void unreadableKeepsTheList_data();
    void unreadableKeepsTheList();
    void presetListInTheStore_data();
    void presetListInTheStore();
    void damagedListKeptBeforeItIsReplaced();

private:
    // Holds p.json and d.json. It is a member because the folder is deleted with the object, and
    // it stays the current folder for all tests.
    QTemporaryDir m_dir;
};

void TestPresetContainer::probeWritesTheCurrentVersion()
{
    const QByteArray one = run(OCPROBE, {"preset-container", "--name", "Galena", "--records", "1"});
    // 144 bytes of header, one record of 480 and 4 bytes of CRC.
    QCOMPARE(one.size(), 628);
    // Written out as literal bytes: if the identifier changed, writer and reader would still agree
    // with each other, but this line would fail.
    QCOMPARE(one.left(16).toHex(' '), QByteArray("f3 ea 1c 26 57 0d 15 4e ab a1 83 8b 13 71 9c d1"));
    // Six letters and a zero unit in UTF-16. The length is passed because the literal contains
    // zero bytes, at which the constructor would otherwise stop.
    QCOMPARE(one.mid(16, 14), QByteArray("G\0a\0l\0e\0n\0a\0\0\0", 14));
    const char check[] = "import sys,zlib; d=sys.stdin.buffer.read(); "
                         "print(len(d), zlib.crc32(d[:-4]) == int.from_bytes(d[-4:], 'little'), d[-4:].hex())";
    QProcess p;
    p.start("python3", {"-c", check});
    p.write(one);
    // The script reads up to the end of its input and would wait until the timeout if the channel
    // stayed open.
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(20000));
    QVERIFY(p.readAllStandardOutput().startsWith("628 True "));
    const QByteArray none = run(OCPROBE, {"preset-container", "--name", "Galena", "--records", "0"});
    // Header and CRC field only, 144 + 4. With no records the field holds zeros rather than a CRC,
    // and the reader refuses such a container, leaving the one record in the list.
    QCOMPARE(none.size(), 148);
    QCOMPARE(none.right(4), QByteArray(4, '\0'));
    std::vector<PresetRecord> out(1);
    QVERIFY(read(none, u"Galena", out) != 0);
    QCOMPARE(out.size(), std::size_t(1));
    // The same container from Python reads back record for record.
    const QByteArray made = python(orvikcam::kPresetContainerId, 480, 2, "Galena", 144);
    QCOMPARE(made.size(), 148 + 960);
    QCOMPARE(read(made, u"Galena", out), 0);
    QCOMPARE(out.size(), std::size_t(2));
    // The script starts record i with the text "Old i", so the second record begins with an O.
    QCOMPARE(out[1][0], std::uint8_t('O'));
}

void TestPresetContainer::everyFlippedByteRefused()
{
    const auto built =
        orvikcam::BuildPresetContainer(orvikcam::presetNameBlock(u"Galena"), {sample(1), sample(2)});
    QVERIFY(built);
    QByteArray c = toBytes(*built);
    std::vector<PresetRecord> out;
    QCOMPARE(read(c, u"Galena", out), 0);
    QCOMPARE(out.size(), std::size_t(2));
    QVERIFY(out[1] == sample(2));
    // Differs from both records in the container, so a reader that stores something before it has
    // checked everything is caught. The list is set back to this before each attempt.
    const std::vector<PresetRecord> before{sample(9)};
    // Covers the identifier, the name with its padding, the records and the CRC itself: 144 + 2 *
    // 480 + 4 = 1108 bytes, with the lowest bit flipped in one byte at a time.
    for (int i = 0; i < c.size(); ++i) {
        QByteArray flipped = c;
        flipped[i] = char(flipped[i] ^ 0x01);
        out = before;
        if (read(flipped, u"Galena", out) == 0 || out != before)
            QFAIL(qPrintable(QString("byte %1 flipped still reads").arg(i)));
    }
}

void TestPresetContainer::compareNames_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("result");
    // The results separate three causes: -8 if only the "@WBRGB" ending differs, -7 if the bus in
    // brackets differs, -6 for another model. With bus and ending both different the bus decides,
    // and the ending counts only at the very end of the name.
    QTest::newRow("equal") << "Galena" << "Galena" << 0;
    QTest::newRow("wb mode") << "Galena@WBRGB" << "Galena" << -8;
    QTest::newRow("wb mode, other side") << "Galena" << "Galena@WBRGB" << -8;
    QTest::newRow("bus") << "Galena(USB2.0)" << "Galena(USB3.0)" << -7;
    QTest::newRow("bus and wb mode") << "Galena(USB2.0)@WBRGB" << "Galena(USB3.0)" << -7;
    QTest::newRow("bus against none") << "Galena(USB3.0)" << "Galena" << -7;
    QTest::newRow("other model") << "Galena" << "GalenaV2" << -6;
    QTest::newRow("wb mode not at the end") << "Gal@WBRGBena" << "Galena" << -6;
    QTest::newRow("empty") << "" << "Galena" << -6;
}

void TestPresetContainer::compareNames()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    QFETCH(int, result);
    QCOMPARE(orvikcam::ComparePresetName(stored.toStdU16String(), expected.toStdU16String()), result);
    // Only an equal name loads.
    const auto c = orvikcam::BuildPresetContainer(orvikcam::presetNameBlock(stored.toStdU16String()), {sample(1)});
    std::vector<PresetRecord> out;
    // The reader has to pass on the very code of the name comparison. utf16() is zero-terminated
    // and stays valid as long as expected does.
    QCOMPARE(read(toBytes(*c), reinterpret_cast<const char16_t *>(expected.utf16()), out), result);
}

void TestPresetContainer::earlierVersions_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("size");
    QTest::newRow("376") << "{46DF005E-5A10-496D-A8DB-3D6EDC00742D}" << 376;
    QTest::newRow("384") << "{B510FC6A-D235-45E2-85E4-E5E5EB397F15}" << 384;
    QTest::newRow("392") << "{F3EA2626-2CA5-4100-88B4-05339ACA7D57}" << 392;
    // Two identifiers share the size 400, as others do 448 and 464, so the version is known by its
    // identifier and not by its record length.
    QTest::newRow("400a") << "{DAA4FF31-F63F-4BD8-803F-0ADDB3091416}" << 400;
    QTest::newRow("400b") << "{33A78603-4F01-4753-8CFF-7982B793B1AF}" << 400;
    QTest::newRow("416") << "{7B7DF5C5-D0F3-4E55-BB74-B8AD97EEB288}" << 416;
    QTest::newRow("432") << "{AE84A8CD-517A-4012-8512-80E7CAA43225}" << 432;
    QTest::newRow("440") << "{958DEC2A-2D7C-4D85-B4B5-B701CBC1455D}" << 440;
    QTest::newRow("448a") << "{FFADEB38-63A4-4D38-8914-1DBD469D32CB}" << 448;
    QTest::newRow("448b") << "{E921124D-DB59-4BF4-8073-3B8345AF0156}" << 448;
    QTest::newRow("456") << "{475E4FBF-291B-451C-8AF3-BC4F26ADAFA8}" << 456;
    QTest::newRow("464a") << "{C64206B8-1DE1-4B4E-9A24-28D5F735C04B}" << 464;
    QTest::newRow("464b") << "{E62EB917-504C-4A6F-B923-C1226CCD0658}" << 464;
}

// Three records of each earlier layout load as three current records: the
// old bytes lead, the auto-exposure fields the layout lacks get their defaults.
void TestPresetContainer::earlierVersions()
{
    QFETCH(QString, id);
    QFETCH(int, size);
    const QByteArray c = python(id, size, 3, "Galena");
    // A header of 80 bytes and a CRC of 4 around the three records.
    QCOMPARE(c.size(), 84 + 3 * size);
    std::vector<PresetRecord> out;
    QCOMPARE(read(c, u"Galena", out), 0);
    QCOMPARE(out.size(), std::size_t(3));
    for (int i = 0; i < 3; ++i) {
        const PresetRecord &r = out[std::size_t(i)];
        // Record i lies at 80 + i * size in the file, and its bytes must lead the longer current
        // record unchanged.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(r.data()), size), c.mid(80 + i * size, size));
        // The field takes bytes 412 to 415. A record of 400 bytes ends before it and gets 5; one
        // of 416 contains it and keeps its own value. The two checks below follow the same rule:
        // 432 lacks the field at 436, 440 has it, and 440 in turn lacks the one at 440.
        if (size <= 412)
            QCOMPARE(le32(r, 412), 5u);
        if (size <= 436)
            QCOMPARE(le32(r, 436), 350000u);
        if (size <= 440)
            QCOMPARE(le32(r, 440), 500u);
        // Starts behind the last field with a default. A layout of 464 bytes brings its own values
        // up to there, so only the bytes from 464 on must be zero.
        for (std::size_t b = 444; b < r.size(); ++b)
            if (b >= std::size_t(size) && r[b])
                QFAIL("a field the layout lacks is not zero");
    }
    // The converter checks the name, the length and the CRC.
    QCOMPARE(read(python(id, size, 3, "Galena(USB2.0)"), u"Galena(USB3.0)", out), -7);
    // One byte more and the rest is no longer a whole number of records. Below, the length is
    // right but a byte of the first record no longer fits the CRC; both give -5.
    QByteArray longer = c;
    longer.insert(80, '\0');
    QCOMPARE(read(longer, u"Galena", out), -5);
    QByteArray damaged = c;
    damaged[100] = char(damaged[100] ^ 0x80);
    QCOMPARE(read(damaged, u"Galena", out), -5);
}

void TestPresetContainer::unreadableKeepsTheList_data()
{
    QTest::addColumn<QByteArray>("container");
    const QByteArray good = python(orvikcam::kPresetContainerId, 480, 1, "Galena", 144);
    // One byte less than the smallest possible size of an earlier version, 80 + 4. The next row
    // does the same for the current one, 144 + 4.
    QTest::newRow("short") << good.left(83);
    QTest::newRow("header only") << good.left(147);
    QTest::newRow("unknown version") << python("{00000000-5A10-496D-A8DB-3D6EDC00742D}", 480, 1, "Galena", 144);
    QTest::newRow("other camera") << python(orvikcam::kPresetContainerId, 480, 1, "Hematite", 144);
    QTest::newRow("length not whole records") << python(orvikcam::kPresetContainerId, 479, 1, "Galena", 144);
    QTest::newRow("older, length not whole records")
        << python("{F3EA2626-2CA5-4100-88B4-05339ACA7D57}", 391, 3, "Galena");
    QTest::newRow("empty") << QByteArray();
}

void TestPresetContainer::unreadableKeepsTheList()
{
    QFETCH(QByteArray, container);
    std::vector<PresetRecord> out{sample(4)};
    QVERIFY(read(container, u"Galena", out) < 0);
    QCOMPARE(out.size(), std::size_t(1));
    QVERIFY(out[0] == sample(4));
}

void TestPresetContainer::presetListInTheStore_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::newRow("temperature and tint") << "Galena" << "pgt" << "Galena";
    // A leading @ in the identifier chooses the other mode; it moves to the end of both the key
    // and the name as "@WBRGB".
    QTest::newRow("RGB gains") << "@Galena" << "pgt@WBRGB" << "Galena@WBRGB";
}

void TestPresetContainer::presetListInTheStore()
{
    QFETCH(QString, identifier);
    QFETCH(QString, key);
    QFETCH(QString, name);
    // Both rows use the same file name, and the second must start without a list.
    QFile::remove("p.json");
    const Implcfg::SplitIdentifier id = Implcfg::splitIdentifier((identifier + ";json=p.json").toStdString());
    {
        // Store and list live only in this block, so the second pair below can have its records
        // only from the file.
        Implcfg store(QString::fromStdString(id.identifier).toStdU16String(), id.options);
        Preset presets(&store);
        QCOMPARE(QString::fromStdU16String(presets.presetName()), name);
        QCOMPARE(QString::fromStdString(presets.presetKey()), key);
        QVERIFY(presets.presets().empty());
        presets.presets() = {sample(1), sample(2)};
        QCOMPARE(presets.SavePresets(), 0);
        QCOMPARE(store.dump(nullptr), S_OK);
    }
    // The file's complete set of keys, so a list saved under a second key would show too.
    QCOMPARE(run("jq", {"-r", "keys[]", "p.json"}), key.toUtf8() + "\n");
    Implcfg store(QString::fromStdString(id.identifier).toStdU16String(), id.options);
    Preset presets(&store);
    QCOMPARE(presets.presets().size(), std::size_t(2));
    PresetRecord r;
    presets.GetPreset(r, 1);
    QVERIFY(r == sample(2));
    // Index 2 is behind the last record. The record passed in still holds sample(2) and must come
    // back all zero, not unchanged.
    presets.GetPreset(r, 2);
    QVERIFY(r == PresetRecord{});
    // The empty list is stored as a value without bytes.
    presets.presets().clear();
    QCOMPARE(presets.SavePresets(), 0);
    QVERIFY(store.GetBinary(key.toStdString()).empty());
    QCOMPARE(store.dump(nullptr), S_OK);
    // The store writes the text "x" for a value without bytes. The key is quoted for jq because of
    // the @ it may contain.
    QCOMPARE(run("jq", {"-r", ".[\"" + key + "\"]", "p.json"}), QByteArray("x\n"));
}

void TestPresetContainer::damagedListKeptBeforeItIsReplaced()
{
    QByteArray damaged = python(orvikcam::kPresetContainerId, 480, 1, "Galena", 144);
    // Byte 200 lies in the record, behind the 144 bytes of header, so identifier and name still
    // match and the CRC alone fails.
    damaged[200] = char(damaged[200] ^ 0x10);
    const std::string hex = Implcfg::encodeBinary(std::vector<std::uint8_t>(damaged.begin(), damaged.end()));
    QFile f("d.json");
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray("{\"pgt\": \"") + hex.c_str() + "\"}");
    // Closed before the store opens it, so that the buffered text is on disk.
    f.close();
    Implcfg store(u"Galena", "json=d.json");
    Preset presets(&store);
    // A list that cannot be read appears as an empty one. Saving over it must first put the old
    // text under "pgt.bak", which is compared character for character below.
    QVERIFY(presets.presets().empty());
    presets.presets() = {sample(3)};
    QCOMPARE(presets.SavePresets(), 0);
    QCOMPARE(store.dump(nullptr), S_OK);
    QCOMPARE(run("jq", {"-r", ".[\"pgt.bak\"]", "d.json"}), QByteArray(hex.c_str()) + "\n");
    // A second store on the same file proves that the new list under "pgt" is readable again.
    Implcfg again(u"Galena", "json=d.json");
    QCOMPARE(Preset(&again).presets().size(), std::size_t(1));
}

TV_TEST_MAIN(TestPresetContainer)
#include "tst_presetcontainer.moc"
