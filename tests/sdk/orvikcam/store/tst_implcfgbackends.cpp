/*
 * Checks how the Implcfg settings store opens, reads and dumps its json, ini, registry and eeprom
 * back ends, and how its ISP switch resolves. Two tests drive the OCPROBE program as a child
 * process; the others build a store in process, fill it, dump it and read the result back. Files
 * are mostly checked with outside tools (jq, crudini, bzip2) rather than with the store's own
 * reader, so a matching bug in writer and reader cannot hide. The tests share a temporary working
 * directory and a captured log, and the log is emptied before each row.
 */
#include "testkit.h"

#include "bytestore.h"
#include "implcfg.h"
#include "processstate.h"
#include "regkey.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/property_tree/ptree.hpp>
#pragma GCC diagnostic pop

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <bzlib.h>

namespace {

// Filled by collect() and emptied in init(), so a test that counts log lines sees only those of
// its own row.
QStringList g_log;

void collect(const char *line)
{
    g_log << QString::fromUtf8(line);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty array as an empty file, so comparisons
    // should be against bytes that are not empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A failed QVERIFY here is recorded but returns only from this helper; the calling test runs
    // on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Runs a shell pipeline of outside tools; its exit code and standard output.
std::pair<int, QByteArray> shell(const QString &script)
{
    QProcess p;
    p.start("sh", {"-c", script});
    // A timeout gives -1 with no output, and a crash also gives -1, so neither can pass for exit
    // code 0. For a pipeline, sh reports the exit code of the last command only.
    if (!p.waitForFinished(20000))
        return {-1, {}};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
}

QByteArray bytesOf(const std::vector<std::uint8_t> &v)
{
    // The length is passed explicitly because the values under test contain zero bytes, such as 00
    // ab.
    return QByteArray(reinterpret_cast<const char *>(v.data()), int(v.size()));
}

} // namespace

// Opening, dumping and the camera-memory container of the settings store.
class TestImplcfgBackends : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The file checks need these tools, and a QSKIP in initTestCase skips the whole test class
        // rather than failing it.
        for (const char *tool : {"jq", "bzip2", "crudini"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(QString("%1 is not installed").arg(tool)));
    }
    // Runs before every data row. Registry content, application name and log sink are
    // process-wide, so without this reset one row's leftovers would reach the next.
    void init()
    {
        RegKey::clearAll();
        orvikcam::setAppName(nullptr);
        g_log.clear();
        orvikcam::processState().flags |= 0x100;
        orvikcam::setLogSink(&collect);
        QVERIFY(m_dir.isValid());
        // The tests use bare names such as "s.json"; this makes them, and those given to child
        // processes, resolve inside the temporary folder.
        QDir::setCurrent(m_dir.path());
    }
    void cleanup() { orvikcam::setLogSink(nullptr); }

    void probeSpecification_data();
    void probeSpecification();
    void probePutWritesJson();
    void backEndOpening_data();
    void backEndOpening();
    void registryBackEnd();
    void dumpByExtension_data();
    void dumpByExtension();
    void damagedFileKept_data();
    void damagedFileKept();
    void eepromRoundTrip();
    void eepromRefusals_data();
    void eepromRefusals();
    void eepromBadContainers_data();
    void eepromBadContainers();
    void ispSwitch_data();
    void ispSwitch();

private:
    // One folder serves the whole run, so files outlive a row unless the test removes them.
    QTemporaryDir m_dir;
};

void TestImplcfgBackends::probeSpecification_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("line");
    // The mark in front of the name sets the defaults: "@" turns temptint off and keeps ae on,
    // while "$" turns both off.
    QTest::newRow("@ with a json store") << "@Galena;json=s.json" << "kind=j arg=s.json temptint=false ae=true";
    QTest::newRow("$") << "$X" << "kind= arg= temptint=false ae=false";
    QTest::newRow("no mark") << "X" << "kind= arg= temptint=true ae=true";
    // A bare "json" changes the kind but does not clear the argument, so a.ini from the earlier
    // token stays.
    QTest::newRow("later token wins, argument kept") << "X;ini=a.ini;json;wb=rgb" << "kind=j arg=a.ini temptint=false ae=true";
    // "json=a=b" splits into three parts at the equals signs and is dropped whole; it is not read
    // as a path "a=b".
    QTest::newRow("three parts ignored") << "X;json=a=b;ae=false=1" << "kind= arg= temptint=true ae=true";
    QTest::newRow("god and updatefw") << "X;god=1;updatefw=;json=u.json"
                                      << "kind=j arg=u.json temptint=true ae=true god=true updatefw=true";
    // Unlike "json", which also counts when bare, god and updatefw need an equals sign; the value
    // after it may be empty, as "updatefw=" in the row above shows.
    QTest::newRow("two-part only") << "X;god;updatefw;wb=other" << "kind= arg= temptint=true ae=true";
    QTest::newRow("semicolon alone") << ";" << "kind= arg= temptint=true ae=true";
    QTest::newRow("empty") << "" << "kind= arg= temptint=true ae=true";
}

void TestImplcfgBackends::probeSpecification()
{
    QFETCH(QString, identifier);
    QFETCH(QString, line);
    QProcess p;
    p.start(OCPROBE, {"store-spec", identifier});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), line + "\n");
    // Parsing a specification must not create the store's file, even for the row that names
    // u.json.
    QVERIFY(!QFile::exists("u.json"));
}

void TestImplcfgBackends::probePutWritesJson()
{
    QProcess p;
    p.start(OCPROBE, {"store-put", "s.json", "pgt", "00ab", "other", "x"});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    // The hex argument 00ab is stored as text with a leading "x", the form binary values take in
    // the tree.
    QCOMPARE(shell("jq -r .pgt s.json"), std::make_pair(0, QByteArray("x00ab\n")));
    QCOMPARE(shell("jq -r .other s.json"), std::make_pair(0, QByteArray("x\n")));
    // "0g" is not hex, so the probe must exit with 1 and leave the earlier value in the file.
    p.start(OCPROBE, {"store-put", "s.json", "pgt", "0g"});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(shell("jq -r .pgt s.json"), std::make_pair(0, QByteArray("x00ab\n")));
}

void TestImplcfgBackends::backEndOpening_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QByteArray>("fileBytes"); // written to a.json / a.ini first when not empty
    QTest::addColumn<bool>("hasTree");
    QTest::addColumn<QString>("value"); // "ExposureTime" read back, empty: absent
    QTest::newRow("json file") << "json=a.json" << QByteArray("{\"ExposureTime\": \"1200\"}") << true << "1200";
    // The outer object is level 1 and the 63 arrays bring the depth to 64, which must still load.
    QTest::newRow("json nested 64 deep") << "json=a.json"
                                         << ("{\"ExposureTime\": \"5\", \"n\":" + QByteArray(63, '[') +
                                             QByteArray(63, ']') + "}")
                                         << true << "5";
    // A named file that does not exist still gives a usable, empty tree; only a missing or empty
    // path gives none.
    QTest::newRow("json missing file") << "json=missing.json" << QByteArray() << true << "";
    QTest::newRow("json without path") << "json" << QByteArray() << false << "";
    QTest::newRow("json empty path") << "json=" << QByteArray() << false << "";
    QTest::newRow("ini file") << "ini=a.ini" << QByteArray("ExposureTime=900\n") << true << "900";
    QTest::newRow("ini without path") << "ini" << QByteArray() << false << "";
    // The presence of updatefw is what counts: even with the value 0 the existing a.json is not
    // read.
    QTest::newRow("updatefw opens nothing") << "json=a.json;updatefw=0" << QByteArray("{\"ExposureTime\": \"1\"}")
                                            << false << "";
    // An eeprom store has its tree at once, although nothing has been read from camera memory yet.
    QTest::newRow("eeprom") << "eeprom=128" << QByteArray() << true << "";
    QTest::newRow("eeprom bad address") << "eeprom=12k" << QByteArray() << false << "";
    // 4294967296 is 2 to the power 32, one more than a 32-bit address can hold.
    QTest::newRow("eeprom address too big") << "eeprom=4294967296" << QByteArray() << false << "";
    QTest::newRow("no back end") << "wb=rgb" << QByteArray() << false << "";
    QTest::newRow("empty") << "" << QByteArray() << false << "";
}

void TestImplcfgBackends::backEndOpening()
{
    QFETCH(QString, options);
    QFETCH(QByteArray, fileBytes);
    QFETCH(bool, hasTree);
    QFETCH(QString, value);
    if (!fileBytes.isEmpty())
        writeAll(options.contains("ini") ? "a.ini" : "a.json", fileBytes);
    Implcfg store(u"Galena", options.toStdString());
    QCOMPARE(bool(store.tree()), hasTree);
    // For rows without a value, the default of 0 must come back, with or without a tree.
    QCOMPARE(store.GetU32("ExposureTime", 0), value.isEmpty() ? 0u : value.toUInt());
    if (!hasTree) {
        // Without a tree the two dumps fail with different codes, and the named file must not be
        // created.
        QCOMPARE(store.dump(nullptr), E_INVALIDARG);
        QCOMPARE(store.dump_to_file("d.json"), E_FAIL);
        QVERIFY(!QFile::exists("d.json"));
    } else {
        store.PutU32("Gain", 150); // the store stays usable
        QCOMPARE(store.GetU32("Gain", 0), 150u);
    }
    if (options == "eeprom=128")
        QCOMPARE(store.eepromAddress(), 128u);
    // Rows reuse these names, so they are removed to keep one row's content from being loaded by
    // the next.
    QFile::remove("a.json");
    QFile::remove("a.ini");
}

void TestImplcfgBackends::registryBackEnd()
{
    {
        Implcfg store(u"Galena", "registry");
        QVERIFY(store.tree());
        // With no path given, the key is built from the application name and the camera name;
        // init() cleared the application name, which yields "divu".
        QCOMPARE(store.registryPath(), std::string("Software\\OrvikOptical\\divu\\Galena"));
        QVERIFY(RegKey::open(RegRoot::CurrentUser, "Software\\OrvikOptical\\divu\\Galena"));
        store.PutU32("ExposureTime", 1000);
        store.PutI32("Hue", -5);
        store.PutBinary("pgt", {0x00, 0xab});
        store.tree()->put("Name", "text");
        // Put straight into the tree to get past the typed setters: "x0g" looks like a binary
        // value but is not valid hex. The dump must leave it out and still succeed.
        store.tree()->put("Bad", "x0g");
        QCOMPARE(store.dump(nullptr), S_OK);
    }
    const RegKey key(RegRoot::CurrentUser, "Software\\OrvikOptical\\divu\\Galena");
    QCOMPARE(key.query("ExposureTime")->dword(), std::optional<std::uint32_t>(1000));
    // Registry numbers are unsigned 32-bit, so -5 is stored as 2^32 - 5 = 0xFFFFFFFB.
    QCOMPARE(key.query("Hue")->dword(), std::optional<std::uint32_t>(0xFFFFFFFBu));
    QVERIFY(*key.query("pgt") == RegValue::fromBinary({0x00, 0xab}));
    // Only numbers and binary values reach the registry; plain text is skipped without failing the
    // dump.
    QVERIFY(!key.query("Name"));
    QVERIFY(!key.query("Bad"));
    // Read back on first use by a new store.
    Implcfg again(u"Galena", "registry");
    QCOMPARE(again.GetU32("ExposureTime", 0), 1000u);
    QCOMPARE(bytesOf(again.GetBinary("pgt")), QByteArray("\x00\xab", 2));

    orvikcam::setAppName("app");
    QCOMPARE(Implcfg(u"Galena", "registry").registryPath(), std::string("Software\\OrvikOptical\\app\\Galena"));
    QVERIFY(RegKey::open(RegRoot::CurrentUser, "Software\\OrvikOptical\\app\\Galena"));
    // An explicit path replaces the whole default, including the application name set above.
    QCOMPARE(Implcfg(u"Galena", "registry=Software\\Mine").registryPath(), std::string("Software\\Mine"));
    QVERIFY(RegKey::open(RegRoot::CurrentUser, "Software\\Mine"));
    // A path the registry cannot hold: no tree, dumps refused.
    Implcfg refused(u"Galena", "registry=a]b");
    QVERIFY(!refused.tree());
    QCOMPARE(refused.dump(nullptr), E_INVALIDARG);
}

void TestImplcfgBackends::dumpByExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("json");
    QTest::newRow("json") << "out.json" << true;
    QTest::newRow("JSON in capitals") << "out.JSON" << true;
    QTest::newRow("ini") << "out.ini" << false;
    QTest::newRow("no extension") << "out" << false;
    QTest::newRow("json not last") << "out.json.txt" << false;
    // Only the file name's last extension decides, so a folder called d.json must not switch the
    // output to JSON.
    QTest::newRow("dotted folder") << "d.json/out" << false;
}

void TestImplcfgBackends::dumpByExtension()
{
    QFETCH(QString, name);
    QFETCH(bool, json);
    QDir().mkpath("d.json");
    Implcfg store(u"Galena", "json=none.json");
    store.PutU32("ExposureTime", 1000);
    store.PutBinary("pgt", {0x00, 0xab});
    QCOMPARE(store.dump_to_file(name.toStdString()), S_OK);
    if (json)
        QCOMPARE(shell("jq -r .ExposureTime " + name), std::make_pair(0, QByteArray("1000\n")));
    else
        QCOMPARE(shell("crudini --get " + name + " DEFAULT pgt"), std::make_pair(0, QByteArray("x00ab\n")));
    // No temporary file may remain beside the result after a successful dump.
    QCOMPARE(QDir().entryList(QStringList("*.tmp*")), QStringList());
    QFile::remove(name);
    QVERIFY(!QFile::exists("none.json")); // a dump to a name leaves the store's file alone
    // A folder that does not exist: E_FAIL, an error line.
    QCOMPARE(store.dump_to_file("missing/out.json"), E_FAIL);
    // Exactly one line also proves that the successful dump above logged no such error.
    QVERIFY(g_log.filter("dump_to_file: ex = ").size() == 1);
}

void TestImplcfgBackends::damagedFileKept_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("viaDump"); // else through dump_to_file of the same name
    QTest::newRow("json garbage") << "s.json" << QByteArray("{\"a\": ") << true;
    // The length of 4 is needed because the first byte is zero and would otherwise end the string.
    QTest::newRow("json binary") << "s.json" << QByteArray("\x00\xff\x01{", 4) << true;
    // 65 levels is one more than the depth that backEndOpening still accepts.
    QTest::newRow("json too deep") << "s.json" << (QByteArray(65, '[') + QByteArray(65, ']')) << true;
    QTest::newRow("json too deep, by name") << "s.json" << ("{\"a\":" + QByteArray(70, '{') + QByteArray(71, '}'))
                                            << false;
    QTest::newRow("ini garbage") << "s.ini" << QByteArray("[a\nb\n") << true;
    // A repeated key counts as damage for the whole file; neither value is kept.
    QTest::newRow("ini duplicate") << "s.ini" << QByteArray("a=1\na=2\n") << true;
}

void TestImplcfgBackends::damagedFileKept()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, viaDump);
    writeAll(file, bytes);
    // Several rows use the same file name, so a copy left by an earlier row would break the check
    // that none exists before a dump.
    QFile::remove(file + ".bak");
    Implcfg store(u"Galena", (file.endsWith("json") ? "json=" : "ini=") + file.toStdString());
    QVERIFY(store.tree());
    // A damaged file leaves an empty but working tree and one log line, so the camera can run on
    // defaults.
    QVERIFY(store.tree()->empty());
    QCOMPARE(g_log.filter("Implcfg: ex = ").size(), 1);
    QVERIFY(!QFile::exists(file + ".bak")); // nothing happens before a dump
    store.PutU32("ExposureTime", 1000);
    QCOMPARE(viaDump ? store.dump(nullptr) : store.dump_to_file(file.toStdString()), S_OK);
    // The dump replaces the damaged file, so its exact old bytes must have been kept in the .bak
    // copy first.
    QCOMPARE(readAll(file + ".bak"), bytes);
    if (file.endsWith("json"))
        QCOMPARE(shell("jq -r .ExposureTime " + file), std::make_pair(0, QByteArray("1000\n")));
    else
        QCOMPARE(shell("crudini --get " + file + " DEFAULT ExposureTime"), std::make_pair(0, QByteArray("1000\n")));
    // Kept once: a second dump leaves the copy.
    store.PutU32("ExposureTime", 2000);
    QCOMPARE(store.dump(nullptr), S_OK);
    // By now the file holds good settings; copying it again would overwrite the only record of the
    // damaged bytes.
    QCOMPARE(readAll(file + ".bak"), bytes);
}

void TestImplcfgBackends::eepromRoundTrip()
{
    MemoryByteStore eeprom(4096);
    {
        Implcfg store(u"Galena", "eeprom=100");
        store.PutU32("ExposureTime", 1000);
        store.PutBinary("pgt", {0x00, 0xab});
        QCOMPARE(store.dump(&eeprom), S_OK);
        // An eeprom store has no file to fall back on, so a dump without a byte store is refused.
        QCOMPARE(store.dump(nullptr), E_INVALIDARG);
    }
    // The container starts at the configured address with the four characters "CFBZ".
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(eeprom.bytes().data() + 100), 4), QByteArray("\x43\x46\x42\x5A"));
    const auto &b = eeprom.bytes();
    // After the mark come two little-endian 32-bit sizes: compressed at offset 4 and expanded at
    // offset 8. The bzip2 stream follows at offset 12, so with address 100 they sit at 104, 108
    // and 112.
    const std::uint32_t c = b[104] | b[105] << 8 | b[106] << 16 | b[107] << 24;
    writeAll("container.bin", QByteArray(reinterpret_cast<const char *>(b.data() + 100), int(12 + c)));
    QCOMPARE(shell("dd bs=1 skip=12 if=container.bin 2>/dev/null | bzip2 -dc | jq -r .pgt"),
             std::make_pair(0, QByteArray("x00ab\n")));
    const auto [rc, text] = shell("dd bs=1 skip=12 if=container.bin 2>/dev/null | bzip2 -dc | wc -c");
    QCOMPARE(rc, 0);
    // Two bytes are enough here, as expanded text above 65535 is refused when dumping.
    QCOMPARE(text.trimmed().toUInt(), std::uint32_t(b[108] | b[109] << 8));

    Implcfg again(u"Galena", "eeprom=100");
    QCOMPARE(again.GetU32("ExposureTime", 0), 0u); // nothing before init
    // The constructor only notes the address; init() is what reads the container, so it must come
    // before settings are expected.
    QVERIFY(again.init(eeprom));
    QCOMPARE(again.GetU32("ExposureTime", 0), 1000u);
    QCOMPARE(bytesOf(again.GetBinary("pgt")), QByteArray("\x00\xab", 2));
    // Only the eeprom kind reads camera memory.
    Implcfg json(u"Galena", "json=none.json");
    QVERIFY(!json.init(eeprom));
}

void TestImplcfgBackends::eepromRefusals_data()
{
    QTest::addColumn<int>("storeSize");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("valueBytes"); // one value of this many random bytes
    QTest::newRow("fits") << 4096 << 0 << 16;
    // 400 random bytes hardly compress, so the container cannot fit into 256 bytes.
    QTest::newRow("container past the end") << 256 << 0 << 400;
    QTest::newRow("address past the end") << 4096 << 5000 << 16;
    // Binary values are stored as hex, two characters per byte, so 40000 bytes become over 80000
    // characters. The store itself is large enough, which leaves the text limit as the only reason
    // to refuse.
    QTest::newRow("expanded text above 65535") << (1 << 20) << 0 << 40000;
}

void TestImplcfgBackends::eepromRefusals()
{
    QFETCH(int, storeSize);
    QFETCH(int, address);
    QFETCH(int, valueBytes);
    // Braces are needed: with parentheses this line would declare a function instead of an object.
    MemoryByteStore eeprom{std::uint32_t(storeSize)};
    Implcfg store(u"Galena", "eeprom=" + std::to_string(address));
    std::vector<std::uint8_t> noise(static_cast<std::size_t>(valueBytes));
    // A fixed seed gives the same noise in each run. The top byte of each step is used because the
    // low bits of such a generator repeat quickly.
    std::uint32_t x = 12345;
    for (auto &v : noise)
        v = std::uint8_t((x = x * 1103515245u + 12345u) >> 24);
    store.PutBinary("noise", noise);
    const bool fits = QByteArray(QTest::currentDataTag()) == "fits";
    QCOMPARE(store.dump_to_eeprom(eeprom), fits ? S_OK : E_FAIL);
    // A refusal must come before anything is written, so old contents survive; a success is one
    // single write.
    QCOMPARE(eeprom.writes(), fits ? 1 : 0);
}

void TestImplcfgBackends::eepromBadContainers_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("good") << "";
    QTest::newRow("wrong magic") << "magic";
    QTest::newRow("C zero") << "c0";
    QTest::newRow("C above 65535") << "cbig";
    QTest::newRow("U zero") << "u0";
    QTest::newRow("U above 65535") << "ubig";
    QTest::newRow("U larger than the text") << "umore";
    QTest::newRow("U smaller than the text") << "uless";
    QTest::newRow("short read") << "short";
    QTest::newRow("damaged stream") << "stream";
    QTest::newRow("not JSON") << "text";
    QTest::newRow("JSON too deep") << "deep";
}

void TestImplcfgBackends::eepromBadContainers()
{
    QFETCH(QString, change);
    std::string json = "{\"ExposureTime\": \"1000\"}";
    if (change == "text")
        json = "ExposureTime=1000";
    // The object plus 64 arrays makes 65 levels, one too many.
    if (change == "deep")
        json = "{\"a\":" + std::string(64, '[') + std::string(64, ']') + "}";
    // bzip2 can make short input larger; the extra 1024 bytes leave room for that.
    std::vector<char> packed(json.size() + 1024);
    // Holds the buffer's capacity going in and the compressed length coming out.
    unsigned int c = unsigned(packed.size());
    QCOMPARE(BZ2_bzBuffToBuffCompress(packed.data(), &c, json.data(), unsigned(json.size()), 9, 0, 0), BZ_OK);
    std::uint32_t u = std::uint32_t(json.size());
    // Kept apart from c so that a row can falsify the size in the header while the real stream is
    // still copied whole.
    std::uint32_t cField = c;
    if (change == "c0")
        cField = 0;
    if (change == "cbig")
        cField = 65536;
    if (change == "u0")
        u = 0;
    if (change == "ubig")
        u = 65536;
    if (change == "umore")
        u += 1;
    if (change == "uless")
        u -= 1;
    // Damages a byte in the middle, so the stream still starts like a valid one.
    if (change == "stream")
        packed[c / 2] ^= 0x55;
    // Places the container so that it ends one byte past the memory. With c = 60 the address is
    // 953, and 953 + 12 + 60 = 1025 against 1024 bytes.
    const std::uint32_t address = change == "short" ? 1024 - 12 - c + 1 : 10;
    MemoryByteStore eeprom(1024);
    std::uint8_t *p = eeprom.bytes().data() + address;
    std::memcpy(p, change == "magic" ? "CFBY" : "CFBZ", 4);
    for (int i = 0; i < 4; ++i) {
        // Writes both sizes lowest byte first; 65536 becomes 00 00 01 00.
        p[4 + i] = std::uint8_t(cField >> (8 * i));
        p[8 + i] = std::uint8_t(u >> (8 * i));
    }
    // In the short row the last stream byte has no room, so the copy is cut to what fits.
    std::memcpy(p + 12, packed.data(), std::min<std::size_t>(c, 1024 - address - 12));
    Implcfg store(u"Galena", "eeprom=" + std::to_string(address));
    QCOMPARE(store.init(eeprom), change.isEmpty());
    // The default 7 differs from the stored 1000, so it shows that nothing was taken from a
    // rejected container.
    QCOMPARE(store.GetU32("ExposureTime", 7), change.isEmpty() ? 1000u : 7u);
    QVERIFY(store.tree());
    QCOMPARE(store.tree()->empty(), !change.isEmpty());
}

void TestImplcfgBackends::ispSwitch_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("raw");
    QTest::addColumn<bool>("on");
    // The raw flag is set against the forced value here and in the next row, so the switch has to
    // win over it.
    QTest::newRow("forced on, raw") << 1 << 1 << true;
    QTest::newRow("forced off") << -1 << 0 << false;
    QTest::newRow("free, processed") << 0 << 0 << true;
    QTest::newRow("free, raw") << 0 << 1 << false;
    // Only 1 and -1 force a state; other values act like 0, where the ISP is on exactly when
    // output is not raw.
    QTest::newRow("other value, raw") << 2 << 1 << false;
    QTest::newRow("other value, processed") << -2 << 0 << true;
}

void TestImplcfgBackends::ispSwitch()
{
    QFETCH(int, value);
    QFETCH(int, raw);
    QFETCH(bool, on);
    Implcfg store;
    // A new store starts with a free switch and processed output.
    QCOMPARE(store.ispSwitch(), 0);
    QCOMPARE(store.rawOutput(), std::uint8_t(0));
    store.setIspSwitch(value);
    store.setRawOutput(std::uint8_t(raw));
    QCOMPARE(store.cameraIspOn(), on);
}

// The Q_OBJECT class is defined in this source file, so the moc output has to be included after it
// for the class to link.
TV_TEST_MAIN(TestImplcfgBackends)
#include "tst_implcfgbackends.moc"
