/*
 * Checks a registry emulation in which a query looks first in memory, then in a hive file per
 * root, then in values taken from the machine. RegKey::setValue() writes to memory, while set(),
 * remove() and create() work on the file. The tests show which layer answered by clearing, copying
 * or overriding one of them. Each test starts with empty memory and no hive files, so none depends
 * on what another wrote.
 */
#include "testkit.h"

#include "regkey.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

// The registry layers: memory over the hive files over the machine description.
class TestRegKey : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // clearAll() drops the memory layer only, so the files have to be deleted as well.
        RegKey::clearAll();
        QFile::remove(QString::fromStdString(RegKey::hiveFile(RegRoot::CurrentUser)));
        QFile::remove(QString::fromStdString(RegKey::hiveFile(RegRoot::LocalMachine)));
    }

    void valuesSurviveInTheFile_data();
    void valuesSurviveInTheFile();
    void fileReadByAnIndependentIniReader();
    void createOpenAndEnumerate();
    void keyPathsIgnoreCase();
    void unstorableNamesRefused();
    void damagedLinesSkipped();
    void machineDescription();
};

void TestRegKey::valuesSurviveInTheFile_data()
{
    QTest::addColumn<quint32>("type");
    QTest::addColumn<QByteArray>("data");
    // Little-endian 0x8000002a: the top bit is set, so a signed conversion on the way would show.
    QTest::newRow("dword") << quint32(REG_DWORD) << QByteArray("\x2a\x00\x00\x80", 4);
    // UTF-16 with the low byte first: a, backslash, line feed, U+00E9, equals sign and the closing
    // null. Several of these mean something in an ini line and must still come back unchanged.
    QTest::newRow("text") << quint32(REG_SZ) << QByteArray("a\0\\\0\n\0\xe9\0=\0\0\0", 12);
    QTest::newRow("binary") << quint32(REG_BINARY) << QByteArray("\x00\xab\xff", 3);
    QTest::newRow("empty binary") << quint32(REG_BINARY) << QByteArray();
    // Too short to be a number, yet type and bytes have to survive as they are.
    QTest::newRow("dword of 3 bytes") << quint32(REG_DWORD) << QByteArray("\x01\x02\x03", 3);
    QTest::newRow("other type") << quint32(7) << QByteArray("\x01\x00", 2);
}

void TestRegKey::valuesSurviveInTheFile()
{
    QFETCH(quint32, type);
    QFETCH(QByteArray, data);
    RegValue v;
    v.type = type;
    v.data.assign(data.begin(), data.end());
    RegKey key(RegRoot::CurrentUser, "Software\\A");
    QVERIFY(key.set("v", v));
    QVERIFY(key.set("w", RegValue::fromDword(1)));
    // Written and removed again, to see that a removal reaches the file too.
    QVERIFY(key.remove("w"));
    // Read back from disk: the file copied under another configuration folder.
    const QByteArray home = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir other;
    QDir().mkpath(other.filePath("winregistry"));
    QVERIFY(QFile::copy(QString::fromStdString(RegKey::hiveFile(RegRoot::CurrentUser)),
                        other.filePath("winregistry/HKEY_CURRENT_USER.ini")));
    // Under a new folder the values can only come from the copied file, not from anything kept for
    // the old path.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(other.path()));
    const std::optional<RegValue> back = RegKey(RegRoot::CurrentUser, "Software\\A").query("v");
    const bool removed = !RegKey(RegRoot::CurrentUser, "Software\\A").query("w");
    // Put back before the checks, because a failed one returns at once and would leave the later
    // tests on the temporary folder.
    qputenv("XDG_CONFIG_HOME", home);
    QVERIFY(back);
    QCOMPARE(back->type, v.type);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(back->data.data()), int(back->data.size())), data);
    QVERIFY(removed);
    QVERIFY(!RegKey(RegRoot::LocalMachine, "Software\\A").query("v"));
}

void TestRegKey::fileReadByAnIndependentIniReader()
{
    RegKey key(RegRoot::CurrentUser, "Software\\OrvikOptical\\divu\\Galena");
    QVERIFY(key.set("ExposureTime", RegValue::fromDword(1000)));
    QVERIFY(key.set("Name", RegValue::fromString(u"x y")));
    QVERIFY(key.set("pgt", RegValue::fromBinary({0x00, 0xab})));
    QFile f(QString::fromStdString(RegKey::hiveFile(RegRoot::CurrentUser)));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY2(text.startsWith("[Software\\OrvikOptical\\divu\\Galena]\n"), text.constData());
    // 1000 is 0x3e8, padded to eight digits. The line feeds on both sides make the comparison
    // cover the whole line.
    QVERIFY(text.contains("\nExposureTime=dword:000003e8\n"));
    QVERIFY(text.contains("\nName=sz:x y\n"));
    QVERIFY(text.contains("\npgt=hex:00,ab\n"));
    QVERIFY(!QDir(QFileInfo(f.fileName()).path()).entryList(QStringList("*.tmp*"), QDir::Files).size());
    if (QStandardPaths::findExecutable("crudini").isEmpty())
        QSKIP("crudini is not installed");
    QProcess crudini;
    crudini.start("crudini", {"--get", f.fileName(), "Software\\OrvikOptical\\divu\\Galena", "pgt"});
    QVERIFY(crudini.waitForFinished(10000));
    QCOMPARE(crudini.readAllStandardOutput(), QByteArray("hex:00,ab\n"));
}

void TestRegKey::keyPathsIgnoreCase()
{
    QVERIFY(RegKey::create(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\orvikgige"));
    QVERIFY(RegKey(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\orvikgige")
                .set("Start", RegValue::fromDword(3)));
    const auto upper = RegKey::open(RegRoot::LocalMachine, "system\\currentcontrolset\\services\\ORVIKGIGE");
    QVERIFY(upper);
    QCOMPARE(*upper->query("Start")->dword(), 3u);
    QVERIFY(!upper->query("start")); // value names stay exact
    // The name comes back in the case it was created with, whatever the case of the query.
    QCOMPARE(RegKey(RegRoot::LocalMachine, "System\\CurrentControlSet\\SERVICES").subKeyNames(),
             std::vector<std::string>{"orvikgige"});
    RegKey::setValue(RegRoot::CurrentUser, "Software\\Mem", "v", RegValue::fromDword(7));
    QCOMPARE(*RegKey(RegRoot::CurrentUser, "SOFTWARE\\MEM").query("v")->dword(), 7u);
    QVERIFY(RegKey::removeTree(RegRoot::LocalMachine, "SYSTEM\\CURRENTCONTROLSET\\Services\\OrvikGige"));
    QVERIFY(!RegKey::open(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\orvikgige"));
}

void TestRegKey::createOpenAndEnumerate()
{
    QVERIFY(!RegKey::open(RegRoot::CurrentUser, "Software\\B"));
    QVERIFY(RegKey::create(RegRoot::CurrentUser, "Software\\B\\C"));
    QVERIFY(RegKey::open(RegRoot::CurrentUser, "Software\\B\\C"));
    QVERIFY(RegKey::open(RegRoot::CurrentUser, "Software\\B")); // a parent of a key
    // The trailing backslash names a child with an empty name, which does not exist.
    QVERIFY(!RegKey::open(RegRoot::CurrentUser, "Software\\B\\"));
    QVERIFY(!RegKey::open(RegRoot::LocalMachine, "Software\\B\\C"));
    // Exists in memory only, so D in the list of subkeys below shows that both layers are merged.
    // E is missing there because only direct children are listed.
    RegKey::setValue(RegRoot::CurrentUser, "Software\\B\\D\\E", "m", RegValue::fromDword(2));
    RegKey c = *RegKey::open(RegRoot::CurrentUser, "Software\\B\\C");
    QVERIFY(c.set("z", RegValue::fromDword(1)));
    QVERIFY(c.set("a", RegValue::fromDword(2)));
    RegKey::setValue(RegRoot::CurrentUser, "Software\\B\\C", "m", RegValue::fromDword(3));
    // Sorted, not in order of writing, with m from memory between a and z from the file.
    QCOMPARE(c.valueNames(), (std::vector<std::string>{"a", "m", "z"}));
    QCOMPARE(RegKey(RegRoot::CurrentUser, "Software\\B").subKeyNames(), (std::vector<std::string>{"C", "D"}));
    // The memory layer stands over the file.
    QCOMPARE(c.query("m")->dword(), std::optional<std::uint32_t>(3));
    // remove() works on the file, and m is only in memory, so there is nothing to remove.
    QVERIFY(!c.remove("m"));
    RegKey::clearAll();
    QVERIFY(!c.query("m"));
    QCOMPARE(c.query("a")->dword(), std::optional<std::uint32_t>(2));
}

void TestRegKey::unstorableNamesRefused()
{
    RegKey key(RegRoot::CurrentUser, "Software\\F");
    // Each would be misread in the file: an equals sign ends the name early, a line break splits
    // the entry, a leading [ looks like a section and a leading ; like a comment.
    for (const char *name : {"a=b", "a\nb", "[a", ";a", "a\rb"})
        QVERIFY2(!key.set(name, RegValue::fromDword(1)), name);
    for (const char *path : {"", "a]b", "a\nb"}) {
        QVERIFY2(!RegKey::create(RegRoot::CurrentUser, path), path);
        QVERIFY2(!RegKey(RegRoot::CurrentUser, path).set("n", RegValue::fromDword(1)), path);
    }
    // init() deleted the file, so its absence shows that a refusal comes before anything is
    // written.
    QVERIFY(!QFile::exists(QString::fromStdString(RegKey::hiveFile(RegRoot::CurrentUser))));
}

void TestRegKey::damagedLinesSkipped()
{
    const QString name = QString::fromStdString(RegKey::hiveFile(RegRoot::CurrentUser));
    QDir().mkpath(QFileInfo(name).path());
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Only good and bin survive. orphan precedes any section; xyz is not hex, 123456789 has nine
    // digits, 0 is half a byte, 00;11 has the wrong separator and x is no type number. The broken
    // header [L is skipped without closing [K], so bin still belongs to K.
    f.write("orphan=dword:1\n[K]\r\ngood=dword:0000002a\r\nbad1=dword:xyz\nbad2=dword:123456789\n"
            "bad3=hex:0\nbad4=hex:00;11\nbad5=hex(x):00\nnoequals\n;c=dword:1\n[L\nbin=hex:01,02\n");
    f.close();
    RegKey key(RegRoot::CurrentUser, "K");
    QCOMPARE(key.valueNames(), (std::vector<std::string>{"bin", "good"}));
    QCOMPARE(key.query("good")->dword(), std::optional<std::uint32_t>(42));
    QVERIFY(!RegKey(RegRoot::CurrentUser, "").query("orphan"));
}

void TestRegKey::machineDescription()
{
    QTemporaryDir dmi;
    QTemporaryDir proc;
    auto write = [](const QString &path, const QByteArray &text) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(dmi.filePath("sys_vendor"), "Maker \n");
    write(dmi.filePath("product_name"), "Box\n");
    write(proc.filePath("cpuinfo"), "processor\t: 0\nmodel name\t: Some CPU @ 3.00GHz\nflags\t: x\n");
    RegKey::setSystemSources(dmi.path().toStdString(), proc.path().toStdString());
    const RegKey bios(RegRoot::LocalMachine, "HARDWARE\\DESCRIPTION\\System\\BIOS");
    QCOMPARE(bios.query("SystemManufacturer")->text(), std::optional<std::u16string>(u"Maker"));
    QCOMPARE(bios.query("SystemProductName")->text(), std::optional<std::u16string>(u"Box"));
    QVERIFY(!bios.query("SystemFamily")); // no file
    QCOMPARE(RegKey(RegRoot::LocalMachine, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0")
                 .query("ProcessorNameString")
                 ->text(),
             std::optional<std::u16string>(u"Some CPU @ 3.00GHz"));
    QCOMPARE(RegKey(RegRoot::LocalMachine, "HARDWARE\\DESCRIPTION\\System").subKeyNames(),
             (std::vector<std::string>{"BIOS", "CentralProcessor"}));
    QVERIFY(!RegKey(RegRoot::CurrentUser, "HARDWARE\\DESCRIPTION\\System\\BIOS").query("SystemProductName"));
    // The hive file wins over the machine.
    RegKey writable(RegRoot::LocalMachine, "HARDWARE\\DESCRIPTION\\System\\BIOS");
    // Covers a single value: SystemManufacturer below still comes from the machine layer.
    QVERIFY(writable.set("SystemProductName", RegValue::fromString(u"Other")));
    QCOMPARE(bios.query("SystemProductName")->text(), std::optional<std::u16string>(u"Other"));
    QCOMPARE(bios.query("SystemManufacturer")->text(), std::optional<std::u16string>(u"Maker"));
    RegKey::setSystemSources("", "");
    // The live machine: what the kernel reports, when it reports it.
    QFile live("/sys/class/dmi/id/product_name");
    if (live.open(QIODevice::ReadOnly)) {
        const QByteArray product = live.readAll().trimmed();
        // The file's Other has to go first, or it would still hide the machine's own name.
        QVERIFY(writable.remove("SystemProductName"));
        if (!product.isEmpty())
            QCOMPARE(QString::fromStdU16String(*bios.query("SystemProductName")->text()), QString::fromUtf8(product));
    }
}

TV_TEST_MAIN(TestRegKey)
#include "tst_regkey.moc"
