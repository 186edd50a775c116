// The stand-in machine's files and registry views as a 32-bit Windows
// program sees them: paths mapped under the root and never out of it, the
// per-thread WOW64 redirection, the two registry views, a damaged hive kept
// as ".bak", and the Windows rules for splitting a parameter string.

#include "testkit.h"

#include "fixtures.h"
#include "regkey.h"
#include "shellexecute.h"
#include "winfiles.h"
#include "winapi.h"
#include "winregistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <thread>

Q_DECLARE_METATYPE(std::vector<std::string>)

class TestWinFiles : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and before each row of a data-driven one. The folder itself
    // lives as long as the test object, so files and hives written by one test are still there for
    // the next.
    void init()
    {
        QVERIFY(m_root.isValid());
        qputenv("TV_SYSROOT", m_root.path().toUtf8());
        QDir(m_root.path()).mkpath(QStringLiteral("c/Windows/System32"));
        QDir(m_root.path()).mkpath(QStringLiteral("c/Windows/SysWOW64"));
        // redirectionPerThread and lockedAndMissing overwrite this file, so each test gets the
        // 64-bit machine without locked files written back.
        TvTest::writeTextFile(m_root.filePath(QStringLiteral("sandbox.ini")), "[host]\nwow64=1\n");
        Win::setProcess32Bit(true);
    }
    void cleanup()
    {
        // cleanup also runs after a failed check, so neither the 32-bit setting nor the variable
        // outlives a test that stopped early.
        Win::setProcess32Bit(false);
        qunsetenv("TV_SYSROOT");
    }

    void fullPathName_data();
    void fullPathName();
    void mapStaysInRoot_data();
    void mapStaysInRoot();
    void redirectionPerThread();
    void lockedAndMissing();
    void registryViews();
    void damagedHiveKept();
    void splitCommandLine_data();
    void splitCommandLine();

private:
    QTemporaryDir m_root;
};

void TestWinFiles::fullPathName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("full");
    // An empty third column stands for a path that has no full form, as in the last two rows.
    QTest::newRow("parent") << ".." << "C:\\Tools\\Register" << "C:\\Tools";
    QTest::newRow("sibling") << "..\\SDK" << "C:\\Tools\\Register" << "C:\\Tools\\SDK";
    // An absolute path ignores the folder. The drive letter becomes a capital, slashes become
    // backslashes, and the dot step and the trailing slash go.
    QTest::newRow("absolute") << "d:/Inst/./x/" << "C:\\Tools" << "D:\\Inst\\x";
    QTest::newRow("above the drive") << "..\\..\\..\\..\\x" << "C:\\Tools" << "C:\\x";
    // A leading backslash takes just the drive from the folder, so E:\Tools contributes E: and
    // nothing else.
    QTest::newRow("rooted") << "\\Windows" << "E:\\Tools" << "E:\\Windows";
    QTest::newRow("unc") << "\\\\server\\share" << "C:\\Tools" << "";
    QTest::newRow("relative without folder") << "x" << "" << "";
}

void TestWinFiles::fullPathName()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, full);
    QCOMPARE(QString::fromStdString(Win::fullPathName(path.toStdString(), folder.toStdString())), full);
}

void TestWinFiles::mapStaysInRoot_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mapped"); // under the root; "-" maps to nothing
    // WINDOWS comes back in the spelling of the folder made by init, and system32 is redirected to
    // SysWOW64 because the process counts as 32-bit. The file x.dll does not exist and is mapped
    // all the same.
    QTest::newRow("case ignored") << "C:\\WINDOWS\\system32\\x.dll" << "c/Windows/SysWOW64/x.dll";
    // Steps above the drive root are dropped, so this names etc/passwd inside the drive's folder
    // and not the host's own file.
    QTest::newRow("climbing out") << "C:\\..\\..\\etc\\passwd" << "c/etc/passwd";
    QTest::newRow("slashes") << "C:/Windows/../../../x" << "c/x";
    QTest::newRow("relative") << "..\\x" << "-";
    QTest::newRow("device") << "\\\\.\\PhysicalDrive0" << "-";
}

void TestWinFiles::mapStaysInRoot()
{
    QFETCH(QString, path);
    QFETCH(QString, mapped);
    const QString host = QString::fromStdString(Win::mapPath(path.toStdString()));
    // mapPath answers an empty string for a path it cannot place on a drive; the dash row expects
    // that, the others the temporary root joined with the column.
    QCOMPARE(host, mapped == QLatin1String("-") ? QString() : m_root.filePath(mapped));
}

void TestWinFiles::redirectionPerThread()
{
    QVERIFY(Win::redirectionOn());
    void *saved = nullptr;
    QVERIFY(Win::Wow64DisableWow64FsRedirection(&saved));
    QCOMPARE(QString::fromStdString(Win::mapPath("C:\\Windows\\System32\\a")), m_root.filePath("c/Windows/System32/a"));
    std::string other;
    // The disable call above counts for the calling thread alone, so a new thread still lands in
    // SysWOW64. The join has to come before other is read.
    std::thread([&other] { other = Win::mapPath("C:\\Windows\\System32\\a"); }).join();
    QCOMPARE(QString::fromStdString(other), m_root.filePath("c/Windows/SysWOW64/a"));
    // Later tests run on this same thread, and lockedAndMissing needs the redirection back on.
    QVERIFY(Win::Wow64RevertWow64FsRedirection(saved));
    QVERIFY(Win::redirectionOn());
    // 32-bit Windows: no redirection, and the disable call fails.
    TvTest::writeTextFile(m_root.filePath(QStringLiteral("sandbox.ini")), "[host]\nwow64=0\n");
    QVERIFY(!Win::Wow64DisableWow64FsRedirection(&saved));
    // The rewritten sandbox.ini already counts here: with wow64=0 the path stays in System32
    // although the process is still marked as 32-bit.
    QCOMPARE(QString::fromStdString(Win::mapPath("C:\\Windows\\System32\\a")), m_root.filePath("c/Windows/System32/a"));
}

void TestWinFiles::lockedAndMissing()
{
    // The lock names the folder where the file really lies. The copy below asks for system32 and
    // K.DLL, so the lock has to be matched after redirection and without regard to case.
    TvTest::writeTextFile(m_root.filePath(QStringLiteral("sandbox.ini")),
                          "[host]\nwow64=1\n[files]\nlocked=C:\\Windows\\SysWOW64\\k.dll\n");
    TvTest::writeTextFile(m_root.filePath(QStringLiteral("c/src.dll")), "new");
    TvTest::writeTextFile(m_root.filePath(QStringLiteral("c/Windows/SysWOW64/k.dll")), "old");
    QVERIFY(!Win::CopyFileA("C:\\src.dll", "C:\\Windows\\system32\\K.DLL", false)); // redirected onto the locked file
    QCOMPARE(Win::GetLastError(), Win::kErrorSharingViolation);
    QCOMPARE(TvTest::readFileBytes(m_root.filePath(QStringLiteral("c/Windows/SysWOW64/k.dll"))), QByteArray("old"));
    // A missing source and a missing target folder both fail; CopyFileA does not create the
    // folder.
    QVERIFY(!Win::CopyFileA("C:\\missing.dll", "C:\\Windows\\x.dll", false));
    QVERIFY(!Win::CopyFileA("C:\\src.dll", "C:\\NoFolder\\x.dll", false));
    QVERIFY(Win::CopyFileA("C:\\SRC.dll", "C:\\Windows\\System32\\n.dll", false));
    QCOMPARE(TvTest::readFileBytes(m_root.filePath(QStringLiteral("c/Windows/SysWOW64/n.dll"))), QByteArray("new"));
    // The log shows the paths after mapping: SRC.dll appears as src.dll, the spelling on disk, and
    // System32 as SysWOW64.
    QVERIFY(Win::actionLog().back() == "copy C:\\src.dll C:\\Windows\\SysWOW64\\n.dll");
}

// Writes value V under one key name twice, through the default view of a 32-bit program and
// through KEY_WOW64_64KEY, and expects two separate values. RegKey reads them back: its plain path
// gives the 64-bit value, and the 32-bit one is reached through WOW6432Node.
void TestWinFiles::registryViews()
{
    using namespace Win;
    HKEY key = nullptr;
    QCOMPARE(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Acme", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
             ERROR_SUCCESS);
    const char text[] = "32";
    // sizeof counts the closing zero, so "32" is stored as 3 bytes, which is the form REG_SZ data
    // takes. The text read back below comes without it.
    QCOMPARE(RegSetValueExA(key, "V", 0, REG_SZ, reinterpret_cast<const std::uint8_t *>(text), sizeof text), ERROR_SUCCESS);
    RegCloseKey(key);
    QCOMPARE(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Acme", 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                             nullptr, &key, nullptr),
             ERROR_SUCCESS);
    const char text64[] = "64";
    RegSetValueExA(key, "V", 0, REG_SZ, reinterpret_cast<const std::uint8_t *>(text64), sizeof text64);
    RegCloseKey(key);
    QVERIFY(RegKey(RegRoot::LocalMachine, "SOFTWARE\\WOW6432Node\\acme").query("V")->text().value() == u"32");
    QVERIFY(RegKey(RegRoot::LocalMachine, "Software\\Acme").query("V")->text().value() == u"64");
    // HKCR is HKLM Software\Classes, in the 32-bit view by default; a tree goes whole.
    RegKey::create(RegRoot::LocalMachine, "Software\\WOW6432Node\\Classes\\CLSID\\{A}\\Instance\\{B}\\Deep");
    QCOMPARE(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{A}\\Instance", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    char name[64];
    std::uint32_t size = sizeof name;
    QCOMPARE(RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    QCOMPARE(QByteArray(name), QByteArray("{B}"));
    // {B} still holds the subkey Deep, so a plain delete of one key would not do. The enumeration
    // that follows must find nothing left at index 0.
    QCOMPARE(RegDeleteTreeA(key, name), ERROR_SUCCESS);
    // The call reads the buffer size from this variable and writes the name length back into it,
    // so it has to be set again before reuse.
    size = sizeof name;
    QCOMPARE(RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
    // CLSID\{A} still exists in the 32-bit view, as just {B} was deleted; the error shows that the
    // 64-bit view does not see it.
    QCOMPARE(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{A}", 0, KEY_READ | KEY_WOW64_64KEY, &key), ERROR_FILE_NOT_FOUND);
}

void TestWinFiles::damagedHiveKept()
{
    const QString hive = m_root.filePath(QStringLiteral("registry/HKEY_CURRENT_USER.ini"));
    QDir().mkpath(QFileInfo(hive).path());
    // The third line has no equals sign and the fourth names an unknown type. The value Good
    // before them must stay readable.
    const QByteArray damaged = "[Software\\A]\nGood=sz:1\nthis is no value\nBad=nothing:1\n";
    TvTest::writeTextFile(hive, damaged);
    QVERIFY(RegKey(RegRoot::CurrentUser, "Software\\A").query("Good")->text().value() == u"1");
    QVERIFY(RegKey(RegRoot::CurrentUser, "Software\\A").set("New", RegValue::fromDword(2)));
    // Once a value has been set, the damaged text must lie beside the hive byte for byte, so
    // nothing the parser skipped is lost.
    QCOMPARE(TvTest::readFileBytes(hive + QStringLiteral(".bak")), damaged);
    // A sound file is rewritten without another copy.
    QFile::remove(hive + QStringLiteral(".bak"));
    QVERIFY(RegKey(RegRoot::CurrentUser, "Software\\A").set("Other", RegValue::fromDword(3)));
    QVERIFY(!QFile::exists(hive + QStringLiteral(".bak")));
}

void TestWinFiles::splitCommandLine_data()
{
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QStringList>("args");
    // A run of blanks and tabs separates once, and blanks at either end add no empty argument.
    QTest::newRow("blanks") << "  a\tb  c " << QStringList{"a", "b", "c"};
    QTest::newRow("quoted blank") << "-rdev \"C:\\Program Files\\x.inf\"" << QStringList{"-rdev", "C:\\Program Files\\x.inf"};
    // The text is a\\"b c" d\"e. Two backslashes before a quote give one backslash and the quote
    // opens a quoted part, so the blank stays; one backslash before a quote gives a literal quote.
    QTest::newRow("backslashes before quote") << "a\\\\\"b c\" d\\\"e" << QStringList{"a\\b c", "d\"e"};
    QTest::newRow("doubled quote inside") << "\"a \"\" b\"" << QStringList{"a \" b"};
    // Characters that a Unix shell would act on are plain text here; blanks alone split this row.
    QTest::newRow("shell text") << "x;touch y $(id) `z`" << QStringList{"x;touch", "y", "$(id)", "`z`"};
    // An empty pair of quotes still counts as an argument.
    QTest::newRow("empty quoted") << "\"\" a" << QStringList{"", "a"};
}

void TestWinFiles::splitCommandLine()
{
    QFETCH(QString, parameters);
    QFETCH(QStringList, args);
    QStringList split;
    for (const std::string &arg : Shell::splitCommandLine(parameters.toStdString()))
        split << QString::fromStdString(arg);
    QCOMPARE(split, args);
}

TV_TEST_MAIN(TestWinFiles)
#include "tst_winfiles.moc"
