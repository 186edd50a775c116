// The setup tool run as a program on a fresh stand-in machine (TV_SYSROOT),
// offscreen, its boxes answered by script and its dialog driven by the UI
// driver; the programs it starts are stubs that note their arguments.

#include "testkit.h"

#include "fixtures.h"
#include "regkey.h"
#include "wintext.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Upper bound for one child process, used by Machine::run() and by the namespace test. Past it the
// child is killed and the test fails instead of hanging.
const int kProcessBoundMs = 120000;
// The tests that pass no folders expect InstallPath C:\Tools and SdkPath C:\Tools\SDK, which are
// this folder's parent and its neighbour SDK.
const QString kTool = QStringLiteral("C:\\Tools\\Register");

// What one start of the tool left behind. exitCode stays -1 when the tool did not start, crashed
// or ran past the time bound, so a comparison with 0 fails in those cases too.
struct Run {
    int exitCode = -1;
    QByteArray output;
    // One object per message box, in the order of the shown file. The tests read its "title" and
    // "text".
    QList<QJsonObject> boxes;
    QStringList stubs;   // "<name>\t<arg>..." per start
    QStringList actions; // the machine's action log
};

// A stand-in machine: Windows folders, sandbox facts, registry hives.
class Machine
{
public:
    // Builds the folders and writes the facts file, so the machine is ready for run() at once.
    // Machine(false) describes 32-bit Windows, which has one registry view and no file system
    // redirection to switch.
    explicit Machine(bool wow64 = true, int major = 10)
    {
        for (const char *folder : {"c/Windows/System32", "c/Windows/SysWOW64", "c/Windows/INF", "c/Tools/Register",
                                   "c/Tools/SDK/X64", "c/Tools/Drivers"})
            QDir().mkpath(m_dir.filePath(QString::fromLatin1(folder)));
        // The text ends inside the [host] section, and addFacts() relies on that: a bare
        // "disable=5" added later becomes a [host] entry, while "[files]\nlocked=..." opens a
        // section of its own.
        m_facts = QStringLiteral("[host]\nwow64=%1\nmajor=%2\n").arg(wow64 ? 1 : 0).arg(major);
        writeFacts();
    }

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    // The host path of a Windows path "C:\...".
    QString host(const QString &windowsPath) const
    {
        // Skips drive letter, colon and first backslash, so the path must be absolute.
        // "C:\Tools\SDK" leaves "Tools/SDK" and ends as <root>/c/Tools/SDK. The drive letter is
        // lower-cased, the rest keeps its case, which matters where the host's file names are
        // case-sensitive.
        QString rest = windowsPath.mid(3);
        rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
        return m_dir.filePath(windowsPath.left(1).toLower() + QLatin1Char('/') + rest);
    }
    // Creates missing parent folders first, so callers may name a path whose folder was not made
    // by the constructor. The default bytes serve where a test needs the file only to exist.
    void file(const QString &windowsPath, const QByteArray &bytes = QByteArray("component")) const
    {
        QDir().mkpath(QFileInfo(host(windowsPath)).path());
        TvTest::writeTextFile(host(windowsPath), bytes);
    }
    // A program the tool may start: the stub under that name.
    void stub(const QString &windowsPath) const
    {
        QDir().mkpath(QFileInfo(host(windowsPath)).path());
        // The first argument is the target, the second the name of the link. The link carries the
        // name the tool expects, and that name is what a line of Run::stubs begins with.
        // QFile::link does not replace an existing entry, so give each path one stub only.
        QFile::link(QStringLiteral(TV_REGISTER_STUB), host(windowsPath));
    }
    void addFacts(const QString &lines)
    {
        // Keeps the whole text and rewrites the file, so earlier facts stay. Call it before run(),
        // since the started tool gets its facts from the file.
        m_facts += lines;
        writeFacts();
    }

    // Registry access to this machine's hives.
    QString value(RegRoot root, const QString &path, const QString &name) const
    {
        // RegKey runs in the test process here, so the variable is set just for this access and
        // cleared again; otherwise a later access could land on another test's machine. this-> is
        // needed because the parameter root hides the method of that name.
        qputenv("TV_SYSROOT", this->root().toUtf8());
        const auto v = RegKey(root, path.toStdString()).query(name.toStdString());
        qunsetenv("TV_SYSROOT");
        // A marker instead of an empty string lets a test tell a missing value from an empty one,
        // and it reads well in a failed comparison.
        if (!v)
            return QStringLiteral("<none>");
        // Numbers come back as decimal text, so a DWORD of 1 compares equal to "1" and one method
        // serves both kinds of value.
        if (const auto dword = v->dword())
            return QString::number(*dword);
        return QString::fromStdString(Win::toUtf8(v->text().value_or(u"")));
    }
    bool keyExists(RegRoot root, const QString &path) const
    {
        // Uses open() and not create(), because a probe that made the key would spoil the checks
        // that a key is absent.
        qputenv("TV_SYSROOT", this->root().toUtf8());
        const bool exists = RegKey::open(root, path.toStdString()).has_value();
        qunsetenv("TV_SYSROOT");
        return exists;
    }
    void setValue(const QString &path, const QString &name, const RegValue &value) const
    {
        // Writes below HKEY_LOCAL_MACHINE only. The path is taken as spelled, so a caller who
        // wants the 32-bit view must write WOW6432Node into it.
        qputenv("TV_SYSROOT", root().toUtf8());
        RegKey::create(RegRoot::LocalMachine, path.toStdString())->set(name.toStdString(), value);
        qunsetenv("TV_SYSROOT");
    }

    // Every file of the machine with a hash of its bytes.
    QMap<QString, QByteArray> snapshot() const
    {
        // Keyed by full path, so comparing two snapshots shows added, removed and changed files.
        // Folders are not listed: a new empty folder goes unnoticed. A linked stub is hashed by
        // the bytes of the program it points to.
        QMap<QString, QByteArray> files;
        QDirIterator it(root(), QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(path, QCryptographicHash::hash(TvTest::readFileBytes(path), QCryptographicHash::Sha1));
        }
        return files;
    }

    // Starts the tool once on this machine and collects its traces. Without uiSteps no UI driver
    // is loaded, so nothing would operate the dialog; such calls must pass arguments that the tool
    // accepts as a command line. Entries in env win over the settings made here.
    Run run(const QStringList &args, const QStringList &uiSteps = {}, const QMap<QString, QString> &env = {}) const
    {
        // The counter gives each run its own file names. The files lie beside the root folder and
        // not in it, so snapshot() does not see them.
        const QString script = m_dir.filePath(QStringLiteral("../dialogs-%1.json").arg(++m_runs));
        const QString shown = script + QStringLiteral(".shown");
        QFile::remove(shown);
        QJsonArray answers;
        // Four answers are more than needed, as the tests expect one box at most. An unexpected
        // extra box can then still be answered and shows up in the count of boxes.
        for (int i = 0; i < 4; ++i)
            answers.append(QJsonObject{{QStringLiteral("button"), QStringLiteral("Ok")}});
        TvTest::writeJsonFile(script, QJsonObject{{QStringLiteral("answers"), answers}});

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TV_SYSROOT"), root());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("TV_DIALOG_SCRIPT"), script);
        environment.insert(QStringLiteral("TV_DIALOG_SHOWN"), shown);
        // A HALCON installation on the host must not influence the tool. The halcon test puts its
        // own value back through env, which is applied further down.
        environment.remove(QStringLiteral("HALCONROOT"));
        // The driver is a Qt generic plugin: QT_PLUGIN_PATH tells Qt where to look and
        // QT_QPA_GENERIC_PLUGINS which one to load. The steps are handed over as a text file with
        // one step per line, so a step must not contain a line break.
        if (!uiSteps.isEmpty()) {
            const QString steps = script + QStringLiteral(".steps");
            TvTest::writeTextFile(steps, uiSteps.join(QLatin1Char('\n')).toUtf8());
            environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(TV_QT_PLUGIN_DIR));
            environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("tvuidriver"));
            environment.insert(QStringLiteral("TV_UI_SCRIPT"), steps);
        }
        // Applied last, so that a caller can override or restore what was set or removed above.
        for (auto it = env.cbegin(); it != env.cend(); ++it)
            environment.insert(it.key(), it.value());
        QProcess process;
        process.setProcessEnvironment(environment);
        // Both streams end up in one text, in which error messages keep their place among the
        // normal output.
        process.setProcessChannelMode(QProcess::MergedChannels);
        // The work folder lies outside the root, so a file created by a relative name does not mix
        // with the machine's files. modelsInfWithoutShell() looks for such a file here.
        process.setWorkingDirectory(m_work.path());
        process.start(TvTest::binDir() + QStringLiteral("/register"), args);
        Run result;
        // False means either that the time ran out or that the program never started. Both leave
        // exitCode at -1, as does a crash, which is not a NormalExit.
        if (!process.waitForFinished(kProcessBoundMs)) {
            process.kill();
            // The second, short wait lets the killed process end before its output is read and the
            // QProcess object is destroyed.
            process.waitForFinished(5000);
        } else if (process.exitStatus() == QProcess::NormalExit) {
            result.exitCode = process.exitCode();
        }
        result.output = process.readAll();
        // A comparison of exit codes would show just the -1, so the output is printed here to
        // explain it.
        if (result.exitCode == -1)
            qWarning().noquote() << "register" << args.join(' ') << "did not end:" << result.output;
        // The shown file holds one JSON object per line. The split leaves an empty piece after the
        // last line break, which is skipped so that it does not count as a box.
        for (const QByteArray &line : TvTest::readFileBytes(shown).split('\n'))
            if (!line.trimmed().isEmpty())
                result.boxes << QJsonDocument::fromJson(line).object();
        result.stubs = lines(m_dir.filePath(QStringLiteral("stubs.log")));
        result.actions = lines(m_dir.filePath(QStringLiteral("actions.log")));
        // Both logs are deleted once read, so the next run on the same machine reports its own
        // lines only. snapshot() needs this as well: the logs lie in the root and would make a run
        // that changed nothing look like a change.
        QFile::remove(m_dir.filePath(QStringLiteral("stubs.log")));
        QFile::remove(m_dir.filePath(QStringLiteral("actions.log")));
        return result;
    }

    QString workFolder() const { return m_work.path(); }

private:
    // Empty parts are dropped, so a log without entries gives an empty list and the line break at
    // the end adds no entry.
    static QStringList lines(const QString &file)
    {
        return QString::fromUtf8(TvTest::readFileBytes(file)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void writeFacts() const { TvTest::writeTextFile(m_dir.filePath(QStringLiteral("sandbox.ini")), m_facts.toUtf8()); }

    // The order of these members matters: m_dir and m_work are created inside m_outer, so it must
    // be constructed first. Destruction runs the other way round and removes the inner folders
    // before the outer one.
    QTemporaryDir m_outer;
    QTemporaryDir m_dir{m_outer.filePath(QStringLiteral("root"))};
    QTemporaryDir m_work{m_outer.filePath(QStringLiteral("work"))};
    // The full text of sandbox.ini, kept so that addFacts() can extend it.
    QString m_facts;
    // Mutable because run() is const but still has to number its files.
    mutable int m_runs = 0;
};

// Gives the started command lines without the leading "start ", which is six characters long.
// Unlike Run::stubs, these lines carry the full path, so a test can tell the WIN10 installer from
// the WIN7 one of the same name.
QStringList startsOf(const Run &run)
{
    QStringList starts;
    for (const QString &line : run.actions)
        if (line.startsWith(QStringLiteral("start ")))
            starts << line.mid(6);
    return starts;
}

// Returns whole lines in log order. The blank at the end of a prefix matters: "delete C:" lines
// and "delete-service " lines start alike and are told apart by what follows "delete".
QStringList actionsLike(const Run &run, const QString &prefix)
{
    QStringList found;
    for (const QString &line : run.actions)
        if (line.startsWith(prefix))
            found << line;
    return found;
}

const QString kSettings = QStringLiteral("Software\\OrvikInstruments\\Settings");
// The 32-bit view of the same settings, spelled as a 64-bit program sees it. On 32-bit Windows
// there is no such key and kSettings is used for everything.
const QString kSettings32 = QStringLiteral("Software\\WOW6432Node\\OrvikInstruments\\Settings");
const QString kUserSettings = QStringLiteral("Software\\OrvikInstruments\\Imaging Device Suite\\Settings");

// The second device is written in lower case on purpose, while the registry entries in usbDriver()
// use upper case, so matching must ignore case. The driver file name likewise differs in case from
// the one in the installed INFs and in the service's ImagePath.
const QByteArray kUsbInf = "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Devices]\r\n"
                           "%Cam%=Install,USB\\VID_F622&PID_0001\r\n"
                           "%Other%=Install,usb\\vid_04b4&pid_00f1\r\n"
                           "[SourceDisksFiles]\r\nKxU2Camera.sys = 1,,\r\n";

} // namespace

// Each test builds its own Machine, so no state passes from one to the next and any of them can
// run alone. A slot ending in _data supplies the rows for the slot of the same name, which runs
// once per row.
class TestRegisterProgram : public QObject
{
    Q_OBJECT

private slots:
    void settingsInBothViews();
    void staleFilterInstances();
    void commandLine_data();
    void commandLine();
    void failures_data();
    void failures();
    void halcon_data();
    void halcon();
    void usbDriver_data();
    void usbDriver();
    void modelsInfWithoutShell_data();
    void modelsInfWithoutShell();
    void dialogOk_data();
    void dialogOk();
    void dialogClosed_data();
    void dialogClosed();
    void gigeServiceEndToEnd();
};

void TestRegisterProgram::settingsInBothViews()
{
    Machine machine;
    QVERIFY(machine.isValid());
    // Lies below the drivers folder passed as the last argument, so finding it shows that the tool
    // searches there and not below C:\Tools.
    machine.stub(QStringLiteral("C:\\Inst\\Drivers\\GIGE\\WIN10\\60\\KxDriverInstall_X64.exe"));
    // QFile::link does not create folders, so the SDK folder has to exist before the control is
    // linked into it.
    QDir().mkpath(machine.host(QStringLiteral("C:\\Inst\\SDK")));
    QFile::link(QStringLiteral(TV_REGISTER_COMSERVER),
                machine.host(QStringLiteral("C:\\Inst\\SDK\\VezudaveruZadero.ocx")));

    // The arguments are language, step letters, install folder, SDK folder and drivers folder, in
    // this order.
    const Run run = machine.run({QStringLiteral("0"), QStringLiteral("g"), QStringLiteral("C:\\Inst"),
                                 QStringLiteral("C:\\Inst\\SDK"), QStringLiteral("C:\\Inst\\Drivers")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.boxes.isEmpty(), run.output.constData());

    // The common values must be the same in the 64-bit and the 32-bit view. CameraInfoPath is
    // derived from the install folder: C:\Inst gives C:\Inst\Camera\Information.
    for (const QString &key : {kSettings, kSettings32}) {
        QCOMPARE(machine.value(RegRoot::LocalMachine, key, QStringLiteral("Language")), QStringLiteral("English"));
        QCOMPARE(machine.value(RegRoot::LocalMachine, key, QStringLiteral("SdkPath")), QStringLiteral("C:\\Inst\\SDK"));
        QCOMPARE(machine.value(RegRoot::LocalMachine, key, QStringLiteral("CameraInfoPath")),
                 QStringLiteral("C:\\Inst\\Camera\\Information"));
        // The product key sits directly below Software, so the node name is inserted for the
        // 32-bit view and nothing for the other.
        QCOMPARE(machine.value(RegRoot::LocalMachine, QStringLiteral("Software\\%1Virezura Riraza")
                                                          .arg(key == kSettings32 ? QStringLiteral("WOW6432Node\\") : QString()),
                               QStringLiteral("Company")),
                 QStringLiteral("OrvikInstruments"));
    }
    // In the _X64 key SdkPath gains "\X64", while ParamFileSavePath is the plain install folder.
    // This key exists in the 64-bit view alone, as the check after it shows.
    QCOMPARE(machine.value(RegRoot::LocalMachine, kSettings + QStringLiteral("_X64"), QStringLiteral("SdkPath")),
             QStringLiteral("C:\\Inst\\SDK\\X64"));
    QCOMPARE(machine.value(RegRoot::LocalMachine, kSettings + QStringLiteral("_X64"), QStringLiteral("ParamFileSavePath")),
             QStringLiteral("C:\\Inst"));
    QVERIFY(!machine.keyExists(RegRoot::LocalMachine, kSettings32 + QStringLiteral("_X64")));
    // WindowsPath belongs in one key only; the two checks that follow make sure it did not spread
    // to the 32-bit view or to the _X64 key.
    QCOMPARE(machine.value(RegRoot::LocalMachine, kSettings, QStringLiteral("WindowsPath")), QStringLiteral("C:\\Windows"));
    QCOMPARE(machine.value(RegRoot::LocalMachine, kSettings32, QStringLiteral("WindowsPath")), QStringLiteral("<none>"));
    QCOMPARE(machine.value(RegRoot::LocalMachine, kSettings + QStringLiteral("_X64"), QStringLiteral("WindowsPath")),
             QStringLiteral("<none>"));
    // Under HKEY_CURRENT_USER both keys get the same values, and ImageSavePath has no X64 part.
    for (const QString &key : {kUserSettings, kUserSettings + QStringLiteral("_X64")}) {
        QCOMPARE(machine.value(RegRoot::CurrentUser, key, QStringLiteral("ImageSavePath")), QStringLiteral("C:\\Inst\\Image"));
        QCOMPARE(machine.value(RegRoot::CurrentUser, key, QStringLiteral("UpdateInstall")), QStringLiteral("FALSE"));
    }
    // The ActiveX control registered itself in the tool's process.
    QCOMPARE(machine.value(RegRoot::LocalMachine, QStringLiteral("Software\\OrvikInstruments\\ComServerTest"),
                           QStringLiteral("Registered")),
             QStringLiteral("1"));
    // The letter g without r means uninstall first and install after it, so the order of the two
    // starts is part of the check.
    QCOMPARE(run.stubs, (QStringList{QStringLiteral("KxDriverInstall_X64.exe\t-KxGigeDriverAutoUninstall"),
                                     QStringLiteral("KxDriverInstall_X64.exe\t-KxGigeDriverAutoInstall")}));
    // The GigE step runs with the redirection back on.
    const int on = run.actions.indexOf(QStringLiteral("redirection on"));
    QVERIFY(on > 0 && run.actions.indexOf(QStringLiteral("redirection off")) < on);
    // With a regular expression, indexOf on a string list matches whole entries, hence the ".*" at
    // both ends. A missing start gives -1, which is not greater than on, so the check also proves
    // that the installer was started.
    QVERIFY(on < run.actions.indexOf(QRegularExpression(QStringLiteral("start .*KxDriverInstall_X64.exe .*"))));
    QCOMPARE(machine.value(RegRoot::LocalMachine, QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\orvikgige"),
                           QStringLiteral("Type")),
             QStringLiteral("1"));
    // The service is checked twice, by its registry key and by the marker file for a running
    // service. This state must stay on the machine, as the removal below works on it.
    QVERIFY(QFile::exists(machine.root() + QStringLiteral("/services/orvikgige.running")));

    // Remove only: the installer uninstalls and the service is gone.
    const Run removal = machine.run({QStringLiteral("0"), QStringLiteral("rg"), QStringLiteral("C:\\Inst"),
                                     QStringLiteral("C:\\Inst\\SDK"), QStringLiteral("C:\\Inst\\Drivers")});
    QCOMPARE(removal.exitCode, 0);
    // Holds one entry although the first run logged two, because run() deletes the logs after
    // reading them.
    QCOMPARE(removal.stubs, QStringList{QStringLiteral("KxDriverInstall_X64.exe\t-KxGigeDriverAutoUninstall")});
    QVERIFY(!machine.keyExists(RegRoot::LocalMachine, QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\orvikgige")));
}

void TestRegisterProgram::staleFilterInstances()
{
    Machine machine;
    // Two filter categories are filled, since the tool has to tidy the Instance keys of both.
    const QString video = QStringLiteral("CLSID\\{860BB310-5D01-11d0-BD3B-00A0C911CE86}\\Instance\\");
    const QString legacy = QStringLiteral("CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\");
    const QString classes32 = QStringLiteral("Software\\WOW6432Node\\Classes\\");
    // The common start of the ids to be deleted, without the last two digits and the brace.
    // Appending "01}" gives a full id that must go. The neighbour ending in 8F00 differs in the
    // last digit of this prefix, so a comparison that is one digit too short would delete it
    // wrongly.
    const QString ours = QStringLiteral("{F53B54C0-31C6-4147-B369-3415979A8E");
    // Neighbours of ours, so a delete must not skip the next one.
    for (const QString &key : {video + ours + "01}\\Sub", video + ours + "02}", video + ours + "FF}",
                               video + "{F53B54C0-31C6-4147-B369-3415979A8F00}", video + "{00000000-0000-0000-0000-000000000001}",
                               legacy + ours + "AA}"})
        machine.setValue(classes32 + key, QStringLiteral("FriendlyName"), RegValue::fromString(u"filter"));
    // The same id as in the 32-bit classes, now in the 64-bit ones. It must survive, which shows
    // that the deletion stays within WOW6432Node.
    machine.setValue(QStringLiteral("Software\\Classes\\") + video + ours + "01}", QStringLiteral("FriendlyName"),
                     RegValue::fromString(u"64-bit filter"));
    const Run run = machine.run({QStringLiteral("0"), QStringLiteral("u")});
    QCOMPARE(run.exitCode, 0);
    qputenv("TV_SYSROOT", machine.root().toUtf8());
    // chopped(1) removes the backslash at the end, which the constants carry for appending ids.
    // The variable is set by hand around both reads because Machine has no method for listing
    // subkeys.
    const auto left = RegKey(RegRoot::LocalMachine, (classes32 + video).chopped(1).toStdString()).subKeyNames();
    const auto leftLegacy = RegKey(RegRoot::LocalMachine, (classes32 + legacy).chopped(1).toStdString()).subKeyNames();
    qunsetenv("TV_SYSROOT");
    // The whole list is compared, in the order subKeyNames() returns it, so a key deleted too many
    // fails as well as one left over. The id ending in 01 had a subkey, so deleting it means
    // removing a tree.
    QCOMPARE(left, (std::vector<std::string>{"{00000000-0000-0000-0000-000000000001}",
                                             "{F53B54C0-31C6-4147-B369-3415979A8F00}"}));
    // The one entry in this category was ours, so nothing may remain.
    QVERIFY(leftLegacy.empty());
    // The 64-bit registrations are not the tool's.
    QCOMPARE(machine.value(RegRoot::LocalMachine, QStringLiteral("Software\\Classes\\") + video + ours + "01}",
                           QStringLiteral("FriendlyName")),
             QStringLiteral("64-bit filter"));
}

void TestRegisterProgram::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("starts");
    // Ends with a blank because startsOf() yields the path and the argument as one line separated
    // by a blank.
    const QString win10 = QStringLiteral("C:\\Tools\\Drivers\\GIGE\\WIN10\\60\\KxDriverInstall_X64.exe ");
    const QString uninstall = win10 + QStringLiteral("-KxGigeDriverAutoUninstall");
    const QString install = win10 + QStringLiteral("-KxGigeDriverAutoInstall");
    // The first argument picks the language: 0 English, 1 Chinese, 2 traditional Chinese. In the
    // second, g and a include the GigE step, and an added r reduces it to the uninstall.
    QTest::newRow("0 g") << QStringList{"0", "g"} << "English" << QStringList{uninstall, install};
    // A language alone is a full command line: the settings are written, no dialog opens and no
    // installer starts.
    QTest::newRow("1") << QStringList{"1"} << "Chinese" << QStringList{};
    QTest::newRow("2 rg") << QStringList{"2", "rg"} << "TradChinese" << QStringList{uninstall};
    QTest::newRow("0 a") << QStringList{"0", "a"} << "English" << QStringList{uninstall, install};
    QTest::newRow("0 ra") << QStringList{"0", "ra"} << "English" << QStringList{uninstall};
    // The letters count exactly as written. "A" and "g " do not ask for the GigE step, yet the run
    // succeeds without a box.
    QTest::newRow("0 A (USB only)") << QStringList{"0", "A"} << "English" << QStringList{};
    QTest::newRow("0 'g ' (USB only)") << QStringList{"0", "g "} << "English" << QStringList{};
}

void TestRegisterProgram::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, language);
    QFETCH(QStringList, starts);
    Machine machine;
    // The Windows 10 generation is preferred over the Windows 7 one.
    machine.stub(QStringLiteral("C:\\Tools\\Drivers\\GIGE\\WIN7\\60\\KxDriverInstall_X64.exe"));
    machine.stub(QStringLiteral("C:\\Tools\\Drivers\\GIGE\\WIN10\\60\\KxDriverInstall_X64.exe"));
    // 32-bit installer names are not looked at on 64-bit Windows.
    machine.stub(QStringLiteral("C:\\Tools\\Drivers\\GIGE\\WIN10\\51\\KxDriverInstall.exe"));
    const Run run = machine.run(args);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.boxes.isEmpty());
    // Language is read from the 32-bit view and the paths from the 64-bit one, so both views are
    // sampled. No folders were passed, so the paths come from the tool's own place.
    QCOMPARE(machine.value(RegRoot::LocalMachine, kSettings32, QStringLiteral("Language")), language);
    QCOMPARE(machine.value(RegRoot::LocalMachine, kSettings, QStringLiteral("InstallPath")), QStringLiteral("C:\\Tools"));
    QCOMPARE(machine.value(RegRoot::LocalMachine, kSettings, QStringLiteral("SdkPath")), QStringLiteral("C:\\Tools\\SDK"));
    QCOMPARE(startsOf(run), starts);
}

void TestRegisterProgram::failures_data()
{
    // The column facts holds lines for sandbox.ini that make one operation fail. The exit code
    // also appears in the text after "err=" in the rows that use head. The messages are in
    // traditional Chinese because failures() passes language 2.
    QTest::addColumn<bool>("wow64");
    QTest::addColumn<QString>("facts");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    const QString head = QStringLiteral("產品註冊失敗，某些系統資源被鎖定，請關閉防火牆軟體，重新啟動電腦後再執行安裝程式。");
    QTest::newRow("64-bit, SysWOW64 library locked")
        << true << "[files]\nlocked=C:\\Windows\\SysWOW64\\KXCAMSDK.dll\n" << 6 << "錯誤" << head + "\nerr=6";
    QTest::newRow("64-bit, system32 filter locked")
        << true << "[files]\nlocked=C:\\Windows\\System32\\OrvikInstruments64.ax\n" << 8 << "錯誤" << head + "\nerr=8";
    QTest::newRow("32-bit, system32 library locked")
        << false << "[files]\nlocked=C:\\Windows\\System32\\KXCAMSDK.dll\n" << 3 << "錯誤" << head + "\nerr=3";
    QTest::newRow("settings key refused")
        << true << "[registry]\nrefuse=HKLM\\Software\\OrvikInstruments\\Settings_X64\n" << 1 << "錯誤" << head + "\nerr=1";
    // These facts open no section and so join [host], the last section of the text. Switching the
    // redirection off is what fails here, and the text names that error, 5, and not the exit code,
    // 10.
    QTest::newRow("redirection cannot be switched off")
        << true << "disable=5\n" << 10 << "錯誤" << "操作失敗，錯誤碼:5";
    QTest::newRow("redirection entry missing")
        << true << "hide=Wow64RevertWow64FsRedirection\n" << 10 << "錯誤" << "系統函數載入失敗，請聯繫技術支援!";
}

void TestRegisterProgram::failures()
{
    QFETCH(bool, wow64);
    QFETCH(QString, facts);
    QFETCH(int, exitCode);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    Machine machine(wow64);
    machine.addFacts(facts);
    // The SDK files and the system files of the same names are all present, so a locked entry
    // refers to an existing file and the tool has something to copy.
    for (const char *path : {"C:\\Tools\\SDK\\KXCAMSDK.dll", "C:\\Tools\\SDK\\X64\\KXCAMSDK_X64.dll",
                             "C:\\Tools\\SDK\\X64\\OrvikInstruments64.ax", "C:\\Tools\\SDK\\OrvikInstruments.ax",
                             "C:\\Windows\\SysWOW64\\KXCAMSDK.dll", "C:\\Windows\\System32\\KXCAMSDK.dll",
                             "C:\\Windows\\System32\\OrvikInstruments64.ax"})
        machine.file(QString::fromLatin1(path), "old");
    // Installers for both word sizes are there and "rg" asks for the uninstall. No start in the
    // log therefore means that the step was left out, not that no installer was found.
    machine.stub(QStringLiteral("C:\\Tools\\Drivers\\GIGE\\60\\KxDriverInstall_X64.exe"));
    machine.stub(QStringLiteral("C:\\Tools\\Drivers\\GIGE\\60\\KxDriverInstall.exe"));

    const Run run = machine.run({QStringLiteral("2"), QStringLiteral("rg")});
    QCOMPARE(run.exitCode, exitCode);
    // A failure is reported in a box even when the tool runs from the command line, where success
    // shows none.
    QCOMPARE(run.boxes.size(), 1);
    QCOMPARE(run.boxes.first().value(QStringLiteral("title")).toString(), caption);
    QCOMPARE(run.boxes.first().value(QStringLiteral("text")).toString(), text);
    QVERIFY(run.stubs.isEmpty()); // no driver step after a failure
    // The job switched the redirection back on before it ended.
    const QStringList switches = actionsLike(run, QStringLiteral("redirection "));
    // The log holds a switch pair only if switching off worked. It did not in the rows with exit
    // code 10, and 32-bit Windows has nothing to switch.
    if (wow64 && exitCode != 10)
        QCOMPARE(switches, (QStringList{"redirection off", "redirection on"}));
    else
        QVERIFY(switches.isEmpty());
    const QString settings = wow64 ? kSettings32 : kSettings; // 32-bit Windows has one view
    // The settings are written before the step that fails, so they remain after codes 1, 3, 6 and
    // 8. With code 10 the tool stopped earlier and not even the key may exist.
    if (exitCode != 10)
        QCOMPARE(machine.value(RegRoot::LocalMachine, settings, QStringLiteral("Language")), QStringLiteral("TradChinese"));
    else
        QVERIFY(!machine.keyExists(RegRoot::LocalMachine, settings));
}

void TestRegisterProgram::halcon_data()
{
    // reverse turns the folder listing round, company says whether the company's own interface
    // files are present, and name is the part expected after "hAcq" in the copies. An empty name
    // means that no copy is expected.
    QTest::addColumn<QString>("halconRoot");
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<bool>("company");
    QTest::addColumn<QString>("name");
    // The SDK folder offers versions 17 and 12. Root version 18 has no file of its own and takes
    // 17, while 12 takes 12. The reversed listing in the next row must not change that choice.
    QTest::newRow("HALCON-18 takes 17") << "C:\\HALCON-18" << false << true << "OrvikInstruments17";
    QTest::newRow("listing reversed") << "C:\\HALCON-18" << true << true << "OrvikInstruments17";
    QTest::newRow("HALCON-12") << "C:\\HALCON-12" << false << true << "OrvikInstruments12";
    // Without a number in the root the files without a version are taken.
    QTest::newRow("no version") << "C:\\MVTec" << false << true << "OrvikInstruments";
    // "HAcqX.dll" lists first but is none; the first interface names the copies.
    QTest::newRow("no company interface") << "C:\\HALCON-13" << false << false << "Zeta13";
    // Two characters are too short for a root folder, so the tool has to skip the interface copies
    // and still end with 0.
    QTest::newRow("too short") << "C:" << false << true << "";
}

void TestRegisterProgram::halcon()
{
    QFETCH(QString, halconRoot);
    QFETCH(bool, reverse);
    QFETCH(bool, company);
    QFETCH(QString, name);
    Machine machine;
    if (reverse)
        machine.addFacts(QStringLiteral("[host]\nlisting=reverse\n"));
    // The row with the short root gets its bin folders below a usual root name, so the check for
    // missing copies runs with target folders in place.
    const QString hroot = halconRoot.size() >= 3 ? halconRoot : QStringLiteral("C:\\HALCON-18");
    for (const char *folder : {"x86sse2-win32", "x86-win32", "x64-win64"})
        QDir().mkpath(machine.host(hroot + QStringLiteral("\\bin\\") + QLatin1String(folder)));
    // Interfaces: Zeta and the company in another case; digits and "HAcq" are none.
    for (const char *file : {"hAcqZeta.dll", "hAcqorvikinstruments.dll", "hAcq2Cam.dll", "HAcqX.dll",
                             "hAcqOrvikInstruments17.dll", "hAcqOrvikInstruments12.dll",
                             "X64\\hAcqOrvikInstruments17_X64.dll", "X64\\hAcqOrvikInstruments12_X64.dll",
                             "X64\\hAcqOrvikInstruments_X64.dll"})
        if (company || !QByteArray(file).toLower().contains("orvik"))
            machine.file(QStringLiteral("C:\\Tools\\SDK\\") + QLatin1String(file), QByteArray(file));
    // Each file contains its own relative name, so reading a copy back tells which source it came
    // from. The Zeta13 files exist in all rows and must lose against the company's files whenever
    // those are present.
    for (const char *file : {"hAcqZeta13.dll", "X64\\hAcqZeta13_X64.dll"})
        machine.file(QStringLiteral("C:\\Tools\\SDK\\") + QLatin1String(file), QByteArray(file));

    // The variable goes through env because run() removes HALCONROOT from the inherited
    // environment.
    const Run run = machine.run({QStringLiteral("0"), QStringLiteral("u")}, {}, {{QStringLiteral("HALCONROOT"), halconRoot}});
    QCOMPARE(run.exitCode, 0);
    QStringList copies;
    // The tool makes other copies too; only those into a bin folder count here.
    for (const QString &line : actionsLike(run, QStringLiteral("copy ")))
        if (line.contains(QStringLiteral("\\bin\\")))
            copies << line;
    if (name.isEmpty()) {
        QVERIFY2(copies.isEmpty(), qPrintable(copies.join('\n')));
        return;
    }
    // One copy for each of the three bin folders.
    QCOMPARE(copies.size(), 3);
    // Names match ignoring case, as the file system does.
    const QByteArray library = QByteArray("hAcq" + name.toLatin1() + ".dll").toLower();
    // The two 32-bit folders receive the same library. The 64-bit one gets the _X64 file, whose
    // content starts with "X64\" because it was stored under that relative name.
    QCOMPARE(TvTest::readFileBytes(machine.host(hroot + "\\bin\\x86sse2-win32\\hAcq" + name + ".dll")).toLower(), library);
    QCOMPARE(TvTest::readFileBytes(machine.host(hroot + "\\bin\\x86-win32\\hAcq" + name + ".dll")).toLower(), library);
    QCOMPARE(TvTest::readFileBytes(machine.host(hroot + "\\bin\\x64-win64\\hAcq" + name + "_X64.dll")).toLower(),
             QByteArray("x64\\hAcq" + name.toLatin1() + "_x64.dll").toLower());
}

void TestRegisterProgram::usbDriver_data()
{
    QTest::addColumn<bool>("wow64");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("companion");
    QTest::addColumn<QString>("facts");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<int>("stagings");
    QTest::addColumn<QStringList>("stubs");
    const QString inf = QStringLiteral("C:\\Tools\\Drivers\\USB\\WIN10\\KxU2Camera.Inf");
    // In the order of the log: 04B4 comes before F622, though the INF lists them the other way
    // round.
    const QStringList both{QStringLiteral("remove-device USB\\VID_04B4&PID_00F1\\X"),
                           QStringLiteral("remove-device USB\\VID_F622&PID_0001\\SN1")};
    // On 32-bit Windows the tool removes the devices itself. An install stages twice, and "ru"
    // does the same removals but stages nothing.
    QTest::newRow("32-bit install") << false << "u" << false << "" << both << 2 << QStringList{};
    QTest::newRow("32-bit remove only") << false << "ru" << false << "" << both << 0 << QStringList{};
    QTest::newRow("32-bit, staged INF in use") << false << "u" << false << "[setup]\ninuse=oem3.inf\n" << both << 2
                                               << QStringList{};
    // On 64-bit Windows the tool removes no device itself but hands that to the companion program,
    // with the INF path as its argument. If the companion is absent, the rest of the work still
    // goes on.
    QTest::newRow("64-bit with companion") << true << "u" << true << "" << QStringList{} << 2
                                           << QStringList{QStringLiteral("Installer_x64Part.exe\t-rdev\t") + inf};
    QTest::newRow("64-bit without companion") << true << "u" << false << "" << QStringList{} << 2 << QStringList{};
}

void TestRegisterProgram::usbDriver()
{
    QFETCH(bool, wow64);
    QFETCH(QString, mode);
    QFETCH(bool, companion);
    QFETCH(QString, facts);
    QFETCH(QStringList, removed);
    QFETCH(int, stagings);
    QFETCH(QStringList, stubs);
    Machine machine(wow64);
    machine.addFacts(facts);
    // The machine reports major version 10, so the WIN10 INF must be chosen. The WIN7 one lists no
    // devices and differs in content, so a wrong choice would show in the removals and in the
    // staged file.
    machine.file(QStringLiteral("C:\\Tools\\Drivers\\USB\\WIN10\\KxU2Camera.Inf"), kUsbInf);
    machine.file(QStringLiteral("C:\\Tools\\Drivers\\USB\\WIN7\\KxU2Camera.Inf"), "[Version]\r\n");
    if (companion)
        machine.stub(kTool + QStringLiteral("\\Installer_x64Part.exe"));
    const QString enumKey = QStringLiteral("SYSTEM\\CurrentControlSet\\Enum\\");
    // The first two entries match the devices in kUsbInf, one with Present 0 and one with 1, and
    // both must go. The other two must stay: PID_00F2 differs in the product id alone, and the
    // last one is on another bus.
    machine.setValue(enumKey + QStringLiteral("USB\\VID_F622&PID_0001\\SN1"), QStringLiteral("Present"), RegValue::fromDword(0));
    machine.setValue(enumKey + QStringLiteral("USB\\VID_04B4&PID_00F1\\X"), QStringLiteral("Present"), RegValue::fromDword(1));
    machine.setValue(enumKey + QStringLiteral("USB\\VID_04B4&PID_00F2\\Y"), QStringLiteral("Present"), RegValue::fromDword(1));
    machine.setValue(enumKey + QStringLiteral("PCI\\VEN_8086&DEV_1234\\3&11"), QStringLiteral("Present"), RegValue::fromDword(1));
    // Names the driver file of kUsbInf in lower case. It is stored as oem3.inf and as drv.inf; the
    // second must survive, which shows that the content alone is not enough and the oem name
    // counts as well.
    const QByteArray ships = "[Version]\r\nSignature=\"$Windows NT$\"\r\n[SourceDisksFiles]\r\nkxu2camera.sys=1\r\n";
    machine.file(QStringLiteral("C:\\Windows\\INF\\oem3.inf"), ships);
    machine.file(QStringLiteral("C:\\Windows\\INF\\drv.inf"), ships);
    // Matches by its DeviceID text although it names no driver file and its product id is not in
    // kUsbInf. oem8.inf, which holds the vendor id 04B4 alone, must be kept.
    machine.file(QStringLiteral("C:\\Windows\\INF\\oem7.inf"),
                 "[Version]\r\n[Strings]\r\nDeviceID=\"vid_f622&pid_0002\"\r\n");
    machine.file(QStringLiteral("C:\\Windows\\INF\\oem8.inf"), "[Version]\r\n[Strings]\r\nDeviceID=\"VID_04B4\"\r\n");
    const QString services = QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\");
    // The service is recognised by the file name at the end of ImagePath, not by its key name.
    // "other" has the same folder and Type but a different file, and must remain.
    machine.setValue(services + QStringLiteral("kxu2"), QStringLiteral("ImagePath"),
                     RegValue::fromString(u"\\SystemRoot\\System32\\drivers\\kxu2camera.sys"));
    machine.setValue(services + QStringLiteral("kxu2"), QStringLiteral("Type"), RegValue::fromDword(1));
    machine.setValue(services + QStringLiteral("other"), QStringLiteral("ImagePath"),
                     RegValue::fromString(u"\\SystemRoot\\System32\\drivers\\other.sys"));
    machine.setValue(services + QStringLiteral("other"), QStringLiteral("Type"), RegValue::fromDword(1));

    const Run run = machine.run({QStringLiteral("1"), mode});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(actionsLike(run, QStringLiteral("remove-device ")), removed);
    QCOMPARE(run.stubs, stubs);
    // The only row with facts is the one that marks oem3.inf as in use.
    const bool inUse = !facts.isEmpty();
    QCOMPARE(actionsLike(run, QStringLiteral("uninstall-inf ")),
             inUse ? QStringList{QStringLiteral("uninstall-inf oem7.inf")}
                   : (QStringList{QStringLiteral("uninstall-inf oem3.inf"), QStringLiteral("uninstall-inf oem7.inf")}));
    // When oem3.inf is in use there is no uninstall entry for it, and its file is deleted directly
    // instead.
    if (inUse)
        QCOMPARE(actionsLike(run, QStringLiteral("delete C:\\Windows\\INF\\")),
                 QStringList{QStringLiteral("delete C:\\Windows\\INF\\oem3.inf")});
    QVERIFY(QFile::exists(machine.host(QStringLiteral("C:\\Windows\\INF\\drv.inf"))));
    QVERIFY(QFile::exists(machine.host(QStringLiteral("C:\\Windows\\INF\\oem8.inf"))));
    QCOMPARE(actionsLike(run, QStringLiteral("delete-service ")), QStringList{QStringLiteral("delete-service kxu2")});
    QCOMPARE(actionsLike(run, QStringLiteral("stage ")).size(), stagings);
    // oem0.inf was not among the files laid out above, so it comes from this run. Comparing its
    // bytes with kUsbInf proves that the WIN10 INF was staged.
    if (stagings)
        QCOMPARE(TvTest::readFileBytes(machine.host(QStringLiteral("C:\\Windows\\INF\\oem0.inf"))), kUsbInf);
    // One rescan per run, also when nothing was staged.
    QCOMPARE(actionsLike(run, QStringLiteral("rescan")).size(), 1);
    // The rescan comes last, after the stagings, with the redirection still off under WOW64.
    QCOMPARE(run.actions.last(), wow64 ? QStringLiteral("redirection on") : QStringLiteral("rescan"));
    if (wow64)
        QCOMPARE(run.actions.at(run.actions.size() - 2), QStringLiteral("rescan"));
}

void TestRegisterProgram::modelsInfWithoutShell_data()
{
    QTest::addColumn<QString>("drivers");
    QTest::newRow("plain") << "C:\\Tools\\Drivers";
    QTest::newRow("blank in the folder") << "C:\\Program Files\\Orvik Drivers";
    // If the path went through a shell, the semicolon would end the command and "touch y" would
    // create a file y. The row before it checks that a blank does not split the path.
    QTest::newRow("shell characters") << "C:\\x;touch y";
}

void TestRegisterProgram::modelsInfWithoutShell()
{
    QFETCH(QString, drivers);
    Machine machine;
    machine.file(drivers + QStringLiteral("\\models.inf"), "[Version]\r\n");
    machine.stub(QStringLiteral("C:\\Windows\\System32\\RUNDLL32.EXE"));
    // The two QString() arguments keep the places of the install and SDK folders, so that drivers
    // arrives as the fifth argument.
    const Run run = machine.run({QStringLiteral("0"), QStringLiteral("g"), QString(), QString(), drivers});
    QCOMPARE(run.exitCode, 0);
    // The stub separates its arguments by tabs, so the path must appear as one piece after the
    // last tab, for example "C:\Program Files\Orvik Drivers\models.inf" with its blanks intact.
    QCOMPARE(run.stubs, QStringList{QStringLiteral("RUNDLL32.EXE\tSETUPAPI.DLL,InstallHinfSection\tDefaultInstall\t128\t")
                                    + drivers + QStringLiteral("\\models.inf")});
    // A relative y would land in the process's working folder; the root is checked as well in case
    // the tool changed folders.
    QVERIFY(!QFile::exists(machine.workFolder() + QStringLiteral("/y")));
    QVERIFY(!QFile::exists(machine.root() + QStringLiteral("/y")));
}

void TestRegisterProgram::dialogOk_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("installDir");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<int>("gigeStarts");
    const QString chinese = QStringLiteral("安装成功，请连接相机进行驱动安装。如果当前主机已经连接了相机，请重启相机或者拔掉连接线再次插上。感谢您的使用!");
    // Clicking control 1 accepts the dialog. The language preset is Chinese, and the GigE step is
    // off, hence no installer start.
    QTest::newRow("defaults") << QStringList{} << QStringList{"click 1"} << "Chinese" << "C:\\Tools" << chinese << 0;
    QTest::newRow("traditional")
        << QStringList{} << QStringList{"click 1003", "click 1"} << "TradChinese" << "C:\\Tools"
        << QStringLiteral("安裝成功，請連接相機進行驅動安裝。如果目前主機已經連接了相機，請重新啟動相機或者拔掉連接線再次插上。感謝您的使用!") << 0;
    // 1001 selects English, 1005 switches the GigE step on and 1004 is cleared. The step accounts
    // for the two expected starts, uninstall and install.
    QTest::newRow("english with GigE")
        << QStringList{} << QStringList{"click 1001", "check 1005 1", "check 1004 0", "click 1"} << "English"
        << "C:\\Tools"
        << QStringLiteral("Installation is successful,you can connect the camera to the computer and install the driver "
                          "for the camera. If the camera has already been connected to the computer,re-connect it!thanks "
                          "for your use!")
        << 2;
    // "x" is no language, so the dialog opens. The folder given after it is still used as the
    // install folder.
    QTest::newRow("no language, folders given") << QStringList{"x", "u", "C:\\Inst"} << QStringList{"click 1"}
                                                << "Chinese" << "C:\\Inst" << chinese << 0;
}

void TestRegisterProgram::dialogOk()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, steps);
    QFETCH(QString, language);
    QFETCH(QString, installDir);
    QFETCH(QString, boxText);
    QFETCH(int, gigeStarts);
    Machine machine;
    machine.stub(QStringLiteral("C:\\Tools\\Drivers\\GIGE\\60\\KxDriverInstall_X64.exe"));
    const QString states = machine.workFolder() + QStringLiteral("/states.txt");
    QStringList script;
    // The states and the picture are taken before the row's own steps, so they show the dialog as
    // it opens. The row's steps must come last, because they end with the click that accepts it.
    for (const char *id : {"1001", "1002", "1003", "1004", "1005"})
        script << QStringLiteral("state %1 %2").arg(QLatin1String(id), states);
    script << QStringLiteral("grab 102 %1/dialog.png").arg(machine.workFolder());
    script << steps;
    const Run run = machine.run(args, script);
    QCOMPARE(run.exitCode, 0);
    const QStringList initial =
        QString::fromUtf8(TvTest::readFileBytes(states)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The lines follow the order of the state steps. 1002 and 1004 are the presets, and no control
    // is disabled or hidden.
    QCOMPARE(initial, (QStringList{"1001 enabled=1 visible=1 checked=0", "1002 enabled=1 visible=1 checked=1",
                                   "1003 enabled=1 visible=1 checked=0", "1004 enabled=1 visible=1 checked=1",
                                   "1005 enabled=1 visible=1 checked=0"}));
    const QImage grab(machine.workFolder() + QStringLiteral("/dialog.png"));
    QVERIFY(!grab.isNull());
    // A rough check of the layout: the dialog is wider than it is high.
    QVERIFY(grab.width() > grab.height());
    QCOMPARE(machine.value(RegRoot::LocalMachine, kSettings32, QStringLiteral("Language")), language);
    QCOMPARE(machine.value(RegRoot::LocalMachine, kSettings, QStringLiteral("InstallPath")), installDir);
    // Stays at the default in the row that gives an install folder too, as no SDK folder is
    // passed. ImageSavePath does follow the install folder: C:\Inst gives C:\Inst\Image.
    QCOMPARE(machine.value(RegRoot::LocalMachine, kSettings, QStringLiteral("SdkPath")), QStringLiteral("C:\\Tools\\SDK"));
    QCOMPARE(machine.value(RegRoot::CurrentUser, kUserSettings, QStringLiteral("ImageSavePath")),
             installDir + QStringLiteral("\\Image"));
    // After the dialog, success is announced in a box, unlike in a run from the command line.
    QCOMPARE(run.boxes.size(), 1);
    QCOMPARE(run.boxes.first().value(QStringLiteral("title")).toString(), QStringLiteral("Imaging device suite"));
    QCOMPARE(run.boxes.first().value(QStringLiteral("text")).toString(), boxText);
    // The GigE installer is the one stub on this machine, so the number of stub lines is the
    // number of its starts.
    QCOMPARE(run.stubs.size(), gigeStarts);
}

void TestRegisterProgram::dialogClosed_data()
{
    QTest::addColumn<QStringList>("args");
    // None of these rows is a valid command line, so the dialog must open. The first argument
    // decides: it has to be exactly 0, 1 or 2, and a valid letter after "1 " or "3" does not help.
    QTest::newRow("no arguments") << QStringList{};
    QTest::newRow("upper-case letter") << QStringList{"A"};
    QTest::newRow("language with a blank") << QStringList{"1 ", "g"};
    QTest::newRow("language 3") << QStringList{"3", "a"};
}

void TestRegisterProgram::dialogClosed()
{
    QFETCH(QStringList, args);
    Machine machine;
    machine.stub(QStringLiteral("C:\\Tools\\Drivers\\GIGE\\60\\KxDriverInstall_X64.exe"));
    // Taken after the stub is linked, so that the link itself is not counted as a change.
    const auto before = machine.snapshot();
    // Closes the dialog without accepting it. Had the arguments been taken as a command line, the
    // run would have written settings, and the rows with g or a would have started the installer.
    const Run run = machine.run(args, {QStringLiteral("enabled 1"), QStringLiteral("close 102")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.boxes.isEmpty());
    QVERIFY(run.stubs.isEmpty());
    // Works because run() keeps its own files outside the root and deletes the logs it has read.
    QCOMPARE(machine.snapshot(), before);
}

// In a private network namespace with simgige at the far end: the packet
// service's C program, on the same machine, finds the driver service the
// tool's GigE step installed, and installs it again itself once the tool
// removed it.
void TestRegisterProgram::gigeServiceEndToEnd()
{
    // run() is not used here, since the tool and the service program have to run one after the
    // other inside the same network namespace.
    Machine machine;
    machine.stub(QStringLiteral("C:\\Tools\\Drivers\\GIGE\\WIN10\\60\\KxDriverInstall_X64.exe"));
    const QString tool = TvTest::binDir() + QStringLiteral("/register");
    // The semicolon splits the script in two. The second half runs even if the first one failed,
    // and the exit code is that of the second half, so problems in the first half are caught by
    // the text checks below. The alias is the adapter name that the "init 0" lines must show.
    const QString script = QStringLiteral("ip link set tvh0 alias 'Ethernet 2' && %1 0 g && echo '== installed' && %2 wire; "
                                          "echo '== removing' && %1 0 rg && echo '== removed' && %2 wire")
                               .arg(tool, QStringLiteral(GIGE_SERVICE_CLI));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TV_SYSROOT"), machine.root());
    env.insert(QStringLiteral("TV_GIGE_ADAPTERS"), QStringLiteral("tvh0"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A value set for the test process must not reach the programs started here.
    env.remove(QStringLiteral("TV_PACKET_BACKEND"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(machine.workFolder());
    // Everything after "--" is the command to run inside the namespace, with the simulator as the
    // peer at the other end of the veth pair.
    process.start(QStringLiteral(NETNS_RUN), {QStringLiteral("--veth"), QStringLiteral("--peer"), QStringLiteral(SIMGIGE),
                                              QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script});
    if (!process.waitForFinished(kProcessBoundMs)) {
        process.kill();
        process.waitForFinished(5000);
    }
    const QString out = QString::fromUtf8(process.readAll());
    // Exit code 77 means skipped, not failed. It has to be handled before the next check, which
    // accepts nothing but 0.
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 77)
        QSKIP(qPrintable(out.trimmed()));
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, qPrintable(out));
    const int removing = out.indexOf(QStringLiteral("== removing"));
    const int removed = out.indexOf(QStringLiteral("== removed"));
    // All three markers must be there and in order before the output is cut at them. A marker not
    // found has index -1, and the pieces would then be wrong.
    QVERIFY2(out.indexOf(QStringLiteral("== installed")) >= 0 && removing > 0 && removed > removing, qPrintable(out));
    // first holds everything up to the removal and second everything after it. What the tool
    // prints while removing falls into neither.
    const QString first = out.left(removing);
    const QString second = out.mid(removed);
    QVERIFY2(first.contains(QStringLiteral("init 0 Ethernet 2;")), qPrintable(out));
    // Proves that the service program used the service installed by the tool: if it had installed
    // its own, LoadNTDriver would appear.
    QVERIFY2(!first.contains(QStringLiteral("LoadNTDriver")), qPrintable(out));
    QVERIFY2(first.contains(QStringLiteral("xw reply 0 XW")), qPrintable(out));
    // Once the tool has removed the service, opening it must fail first. The two checks after this
    // one show the program installing it itself and then initialising the adapter as before.
    QVERIFY2(second.contains(QStringLiteral("CreateFileA Fail")), qPrintable(out));
    QVERIFY2(second.contains(QStringLiteral("LoadNTDriver Succeed")), qPrintable(out));
    QVERIFY2(second.contains(QStringLiteral("init 0 Ethernet 2;")), qPrintable(out));
}

// The .moc file is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
TV_TEST_MAIN(TestRegisterProgram)
#include "tst_register_program.moc"
