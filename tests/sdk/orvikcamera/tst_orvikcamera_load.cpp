/*
 * Checks the SDK library through its command line program and by calling its exports directly in
 * this process. The program runs in a temporary folder, where the presence of Setting.ini decides
 * whether settings and a log folder are made. run() starts such a child process with the
 * environment as it stands at that moment and returns what it printed, so a test that changes a
 * variable must do so before the call.
 */
#include "orvikcamera.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <dlfcn.h>

namespace {

// Returns standard output alone. A program that cannot start or does not end within 60 seconds
// gives "timeout" and leaves *code untouched, which is why callers preset it to -1.
QString run(const QString &program, const QStringList &args, const QString &folder, int *code = nullptr)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Sends the child's glog files to the temporary folder.
    env.insert("GLOG_log_dir", folder);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return QString("timeout");
    if (code)
        *code = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestOrvikcameraLoad : public QObject
{
    Q_OBJECT

private slots:
    // An empty Setting.ini is rewritten with the defaults, which a standard INI
    // reader understands; the log folder is made.
    void emptySettingsGetDefaults()
    {
        TvTest::TempAppFolder folder;
        // The file must exist, though empty: without it nothing is written, as
        // noSettingsMakesNothing shows.
        QFile f(folder.filePath("Setting.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        int code = -1;
        QCOMPARE(run(ORVIKCAMERA_CLI, {"version"}, folder.path(), &code), QString("1.5.7\n"));
        QCOMPARE(code, 0);
        // The same QFile is opened again, now to read what the child process wrote in place of the
        // empty file.
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.size(), 22); // 21 lines and the final line feed
        QCOMPARE(lines.first(), QByteArray("[AETarget]"));
        QVERIFY(QDir(folder.filePath("sdklog")).exists());
        QVERIFY(!QFile::exists(folder.filePath("Setting.ini.bak")));

        // Python's configparser is strict by default: a repeated section or key, or a key outside
        // a section, raises an error, and the printed line would then be missing. getint also
        // demands that both values are plain integers.
        const QString py = "import configparser,sys\n"
                           "c=configparser.ConfigParser()\n"
                           "c.read(sys.argv[1])\n"
                           "print(c.getint('setting','FX3WaitTimes'), c.getint('AETarget','Target'))\n";
        QCOMPARE(run("python3", {"-c", py, folder.filePath("Setting.ini")}, folder.path()), QString("50 120\n"));
    }

    // No camera here: the C program finds none and open gives null (the libusb
    // backend without USB access lists none as well).
    void noCameraFromC_data()
    {
        QTest::addColumn<bool>("simulated");
        QTest::newRow("simulated") << true;
        QTest::newRow("libusb") << false;
    }
    void noCameraFromC()
    {
        QFETCH(bool, simulated);
        TvTest::TempAppFolder folder;
        QFile f(folder.filePath("Setting.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // run() copies this process's environment for the child, so removing the variable here is
        // enough to take the libusb path in both calls below.
        if (!simulated)
            qunsetenv("TV_SIMULATED_DEVICES");
        const QString found = run(ORVIKCAMERA_CLI, {"enum"}, folder.path());
        const QString opened = run(ORVIKCAMERA_CLI, {"open"}, folder.path());
        // Put back before the first check, because a failing QCOMPARE or a QSKIP leaves the
        // function at once and later tests would run without the variable.
        qputenv("TV_SIMULATED_DEVICES", "1");
        // Real hardware can change just the libusb row, so that one may skip. In the simulated row
        // a count other than 0 is a failure.
        if (!simulated && found != "0\n")
            QSKIP("an FX3 camera is attached and accessible");
        QCOMPARE(found, QString("0\n"));
        QCOMPARE(opened, QString("open null close -1\n"));
    }

    // The version is still answered without Setting.ini, but neither that file nor the log folder
    // appears.
    void noSettingsMakesNothing()
    {
        TvTest::TempAppFolder folder;
        QCOMPARE(run(ORVIKCAMERA_CLI, {"version"}, folder.path()), QString("1.5.7\n"));
        QVERIFY(!QFile::exists(folder.filePath("Setting.ini")));
        QVERIFY(!QDir(folder.filePath("sdklog")).exists());
    }

    // Only the C names are visible.
    void exportsArePlainC()
    {
        TvTest::TempAppFolder folder;
        int code = -1;
        const QString out = run("nm", {"-D", "--defined-only", ORVIKCAMERA_LIB}, folder.path(), &code);
        QCOMPARE(code, 0);
        const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        for (const QString &line : lines) {
            // nm puts the symbol name last on the line, after address and type, so the last field
            // is taken. One name without the prefix fails the test and is printed with its whole
            // line.
            const QString name = line.section(' ', -1);
            QVERIFY2(name.startsWith("Orvikcam_"), qPrintable(line));
        }
    }

    void constantAnswers()
    {
        const char *v = Orvikcam_Version();
        QCOMPARE(QByteArray(v), QByteArray("1.5.7"));
        QCOMPARE(Orvikcam_Version(), v);
        QCOMPARE(Orvikcam_get_Roi(), 0);
        QCOMPARE(Orvikcam_set_Roi(), 0);
        // RTLD_NOLOAD gives a handle only if the library is already in this process, so the
        // lookups below concern the copy the test itself calls. It still takes a reference, which
        // dlclose gives back.
        void *lib = dlopen(ORVIKCAMERA_LIB, RTLD_NOW | RTLD_NOLOAD);
        QVERIFY(lib);
        // Both names must resolve to one address: they are two exports of a single function.
        QCOMPARE(dlsym(lib, "Orvikcam_get_Roi"), dlsym(lib, "Orvikcam_set_Roi"));
        dlclose(lib);
        // Distinct values make a write visible: the call answers 0 and must leave the first and
        // last entry as they were.
        int32_t matrix[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        QCOMPARE(Orvikcam_get_CCM(nullptr, 1, matrix), 0);
        QCOMPARE(matrix[0], 1);
        QCOMPARE(matrix[8], 9);
        QCOMPARE(Orvikcam_SetUSBExcetionCallback(nullptr, nullptr), 0);
    }
};

TV_TEST_MAIN(TestOrvikcameraLoad)
#include "tst_orvikcamera_load.moc"
