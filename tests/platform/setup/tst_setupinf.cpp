// Device installation on the stand-in machine: INF lines and fields as
// SetupAPI reads them, staging as oem<N>.inf, uninstalling only bare staged
// names, and the all-class device set over the Enum keys.

#include "testkit.h"

#include "fixtures.h"
#include "regkey.h"
#include "setupinf.h"
#include "winapi.h"
#include "winfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Reads one field by the open, find, get, close sequence. A file that does not open gives "<no
// file>", while a missing section, line or field gives an empty text. An empty field gives an
// empty text too, so ok is what tells the two apart.
QString field(const char *file, const char *section, const char *key, unsigned index, bool *ok)
{
    *ok = false;
    Setup::HINF inf = Setup::SetupOpenInfFileA(file, nullptr, Setup::INF_STYLE_WIN4, nullptr);
    if (inf == Setup::INVALID_HINF)
        return QStringLiteral("<no file>");
    Setup::INFCONTEXT context{};
    char buffer[256];
    QString text;
    // The order matters: the field is read through the context that a successful find has filled
    // in.
    if (Setup::SetupFindFirstLineA(inf, section, key, &context)
        && Setup::SetupGetStringFieldA(&context, index, buffer, sizeof buffer, nullptr)) {
        *ok = true;
        text = QString::fromUtf8(buffer);
    }
    // Reached whether or not the lookup worked, so an opened file is closed on both paths.
    Setup::SetupCloseInfFile(inf);
    return text;
}

} // namespace

// Each test function and each data row runs on a fresh drive: init() makes a temporary root and
// points TV_SYSROOT at it, and files under its c folder are what the calls name as C:\. Nothing
// staged by one test is left for the next, which is why the oem numbers can be expected to start
// at 0.
class TestSetupInf : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Replacing the pointer destroys the previous test's directory object, which deletes its
        // files.
        m_root.reset(new QTemporaryDir);
        qputenv("TV_SYSROOT", m_root->path().toUtf8());
        QDir(m_root->path()).mkpath(QStringLiteral("c/Windows/INF"));
        QDir(m_root->path()).mkpath(QStringLiteral("c/Drivers"));
    }
    void cleanup() { qunsetenv("TV_SYSROOT"); }

    void fields_data();
    void fields();
    void stagingAndUninstall();
    void allClassDeviceSet();

private:
    // Paths are relative to the root: c/Drivers/a.inf here is C:\Drivers\a.inf in the calls.
    void write(const QString &path, const QByteArray &bytes) { TvTest::writeTextFile(m_root->filePath(path), bytes); }
    std::unique_ptr<QTemporaryDir> m_root;
};

void TestSetupInf::fields_data()
{
    QTest::addColumn<QByteArray>("inf");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    // The line "KxU2Camera.sys = 1,," has three fields, "1" and two empty ones, so index 2
    // succeeds with no text and index 4 fails. In Models, %DeviceID% is replaced in the key and in
    // the value, and the trailing backslash joins the next line, which gives the fields Install,
    // USB\VID_F622&PID_0001 and tail.
    const QByteArray inf = "[Version]\r\nSignature=\"$Windows NT$\" ; the style\r\n"
                           "[SourceDisksFiles]\r\nKxU2Camera.sys = 1,,\r\n"
                           "[Strings]\r\nDeviceID=\"VID_F622&PID_0001\"\r\nQuoted=\"a \"\"b\"\", c\"\r\n"
                           "[Models]\r\n%DeviceID%=Install, USB\\%DeviceID% , \\\r\n  tail\r\n";
    QTest::newRow("key ignores case") << inf << "sourcedisksfiles" << "kxu2camera.SYS" << 1 << true << "1";
    QTest::newRow("empty field") << inf << "SourceDisksFiles" << "KxU2Camera.sys" << 2 << true << "";
    QTest::newRow("past the last field") << inf << "SourceDisksFiles" << "KxU2Camera.sys" << 4 << false << "";
    QTest::newRow("quoted, comment cut") << inf << "Version" << "Signature" << 1 << true << "$Windows NT$";
    // Inside quotes a doubled quote stands for one, and a comma does not split the field.
    QTest::newRow("doubled quotes, comma inside") << inf << "Strings" << "Quoted" << 1 << true << "a \"b\", c";
    QTest::newRow("key from strings") << inf << "Models" << "VID_F622&PID_0001" << 2 << true << "USB\\VID_F622&PID_0001";
    QTest::newRow("continued line") << inf << "Models" << "VID_F622&PID_0001" << 3 << true << "tail";
    QTest::newRow("field 0 is the key") << inf << "Strings" << "DeviceID" << 0 << true << "DeviceID";
    QTest::newRow("no section") << inf << "Missing" << "x" << 1 << false << "";
    QTest::newRow("no line") << inf << "Strings" << "Other" << 1 << false << "";
    // The length is given because the data begins with a null byte, where a plain C string would
    // end.
    QTest::newRow("binary garbage") << QByteArray("\0\xff[S]\n\0=\x01", 9) << "S" << "" << 1 << false << "";
}

void TestSetupInf::fields()
{
    QFETCH(QByteArray, inf);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(int, index);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    // Written once and opened in two ways: by bare name, which is looked up in Windows/INF, and by
    // a full path whose letter case differs from the names on disk.
    write(QStringLiteral("c/Windows/INF/oem1.inf"), inf);
    bool found = false;
    QCOMPARE(field("oem1.inf", section.toUtf8().constData(), key.toUtf8().constData(), unsigned(index), &found), text);
    QCOMPARE(found, ok);
    // The same file by its full path.
    QCOMPARE(field("C:\\WINDOWS\\inf\\OEM1.INF", section.toUtf8().constData(), key.toUtf8().constData(),
                   unsigned(index), &found),
             text);
}

void TestSetupInf::stagingAndUninstall()
{
    write(QStringLiteral("c/Drivers/a.inf"), "[Version]\r\nA\r\n");
    write(QStringLiteral("c/Drivers/b.inf"), "[Version]\r\nB\r\n");
    char name[260];
    QVERIFY(Setup::SetupCopyOEMInfA("C:\\Drivers\\a.inf", nullptr, Setup::SPOST_PATH, 0, name, sizeof name, nullptr, nullptr));
    QCOMPARE(QByteArray(name), QByteArray("C:\\Windows\\INF\\oem0.inf"));
    // Staging the same package again must not use up a number, or b.inf below would not become
    // oem1.inf.
    QVERIFY(Setup::SetupCopyOEMInfA("C:\\Drivers\\a.inf", nullptr, Setup::SPOST_PATH, Setup::SP_COPY_NEWER, name,
                                    sizeof name, nullptr, nullptr));
    QCOMPARE(QByteArray(name), QByteArray("C:\\Windows\\INF\\oem0.inf")); // the same package again
    QVERIFY(Setup::SetupCopyOEMInfA("C:\\Drivers\\b.inf", nullptr, Setup::SPOST_PATH, 0, name, sizeof name, nullptr, nullptr));
    QCOMPARE(QByteArray(name), QByteArray("C:\\Windows\\INF\\oem1.inf"));
    QVERIFY(!Setup::SetupCopyOEMInfA("C:\\Drivers\\missing.inf", nullptr, Setup::SPOST_PATH, 0, name, sizeof name,
                                     nullptr, nullptr));

    std::uint32_t required = 0;
    char list[8];
    QVERIFY(!Setup::SetupGetInfFileListA(nullptr, Setup::INF_STYLE_WIN4, list, sizeof list, &required));
    QCOMPARE(Win::GetLastError(), Setup::kErrorInsufficientBuffer);
    // Each name takes 8 characters and a null, so two take 18, and the null that closes the list
    // makes 19.
    QCOMPARE(required, 19u); // "oem0.inf\0oem1.inf\0\0"

    write(QStringLiteral("c/Windows/INF/drv.inf"), "[Version]\r\n");
    // The first name is an existing file that was never staged. The next two do lead to the staged
    // oem0.inf, so they are refused for being paths rather than for naming nothing.
    for (const char *refused : {"drv.inf", "..\\INF\\oem0.inf", "C:\\Windows\\INF\\oem0.inf", "oem0.inf/x", ""})
        QVERIFY2(!Setup::SetupUninstallOEMInfA(refused, Setup::SUOI_FORCEDELETE, nullptr), refused);
    QVERIFY(QFile::exists(m_root->filePath(QStringLiteral("c/Windows/INF/drv.inf"))));
    // The name is written in another letter case than in the call below, so the in-use check has
    // to ignore case. The force flag does not override it.
    TvTest::writeTextFile(m_root->filePath(QStringLiteral("sandbox.ini")), "[setup]\ninuse=OEM1.inf\n");
    QVERIFY(!Setup::SetupUninstallOEMInfA("oem1.inf", Setup::SUOI_FORCEDELETE, nullptr));
    QCOMPARE(Win::GetLastError(), Setup::ERROR_INF_IN_USE_BY_DEVICES);
    QVERIFY(Setup::SetupUninstallOEMInfA("oem0.inf", Setup::SUOI_FORCEDELETE, nullptr));
    QVERIFY(!QFile::exists(m_root->filePath(QStringLiteral("c/Windows/INF/oem0.inf"))));
    QVERIFY(QFile::exists(m_root->filePath(QStringLiteral("c/Windows/INF/oem1.inf"))));
}

void TestSetupInf::allClassDeviceSet()
{
    qunsetenv("TV_SIMULATED_DEVICES"); // only the machine's Enum keys
    const std::string enumKey = "SYSTEM\\CurrentControlSet\\Enum\\";
    // This device is created first but expected second in the lists below, so the set's order does
    // not follow creation. Present is what DIGCF_PRESENT filters on: 0 here, 1 for the other
    // device.
    RegKey::create(RegRoot::LocalMachine, enumKey + "USB\\VID_F622&PID_0001\\SN1")->set("Present", RegValue::fromDword(0));
    RegKey::create(RegRoot::LocalMachine, enumKey + "USB\\VID_04B4&PID_00F1\\X")->set("Present", RegValue::fromDword(1));
    // Opens a new set on each call, so a later call shows the keys as they are by then, including
    // after the removal.
    auto ids = [](std::uint32_t flags) {
        QStringList found;
        Setup::HDEVINFO set = Setup::SetupDiGetClassDevsA(nullptr, nullptr, nullptr, flags);
        for (std::uint32_t i = 0;; ++i) {
            Setup::SP_DEVINFO_DATA data{};
            if (!Setup::SetupDiEnumDeviceInfo(set, i, &data))
                break;
            char id[260];
            if (Setup::SetupDiGetDeviceInstanceIdA(set, &data, id, sizeof id, nullptr))
                found << QString::fromUtf8(id);
        }
        Setup::SetupDiDestroyDeviceInfoList(set);
        return found;
    };
    QCOMPARE(ids(Setup::DIGCF_ALLCLASSES),
             (QStringList{"USB\\VID_04B4&PID_00F1\\X", "USB\\VID_F622&PID_0001\\SN1"}));
    QCOMPARE(ids(Setup::DIGCF_ALLCLASSES | Setup::DIGCF_PRESENT), QStringList{"USB\\VID_04B4&PID_00F1\\X"});

    // DIF_REMOVE needs its parameters first, then removes the device's key.
    Setup::HDEVINFO set = Setup::SetupDiGetClassDevsA(nullptr, nullptr, nullptr, Setup::DIGCF_ALLCLASSES);
    Setup::SP_DEVINFO_DATA data{};
    // Index 1 is the VID_F622 device, going by the order checked above.
    QVERIFY(Setup::SetupDiEnumDeviceInfo(set, 1, &data));
    QVERIFY(!Setup::SetupDiCallClassInstaller(Setup::DIF_REMOVE, set, &data));
    // The header's cbSize covers the header alone, while the call below passes the size of the
    // whole structure.
    Setup::SP_REMOVEDEVICE_PARAMS params{{sizeof(Setup::SP_CLASSINSTALL_HEADER), Setup::DIF_REMOVE},
                                         Setup::DI_REMOVEDEVICE_GLOBAL, 0};
    QVERIFY(Setup::SetupDiSetClassInstallParamsA(set, &data, &params.ClassInstallHeader, sizeof params));
    QVERIFY(Setup::SetupDiCallClassInstaller(Setup::DIF_REMOVE, set, &data));
    QVERIFY(Setup::SetupDiDestroyDeviceInfoList(set));
    QCOMPARE(ids(Setup::DIGCF_ALLCLASSES), QStringList{"USB\\VID_04B4&PID_00F1\\X"});
    // The removal has to be the last action logged, and its entry names the instance by its full
    // id.
    QCOMPARE(QString::fromStdString(Win::actionLog().back()), QStringLiteral("remove-device USB\\VID_F622&PID_0001\\SN1"));
    // The environment belongs to the whole process, so the unset at the top would otherwise last
    // beyond this function.
    qputenv("TV_SIMULATED_DEVICES", "1");
}

TV_TEST_MAIN(TestSetupInf)
#include "tst_setupinf.moc"
