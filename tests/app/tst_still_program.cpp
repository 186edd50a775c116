#include "testkit.h"
#include "uidriverrun.h"
#include "userdatafolder.h"

#include "fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImageReader>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

namespace {

const int kProcessBoundMs = 120000; // hang guard for one run of the program
const int kWidth = 64;
const int kHeight = 48;
const int kTopValue = 40;     // every sample of the top half of each frame
const int kCornerValue = 220; // every sample of the bottom right quarter

// The program in a fresh application folder with the simulated devices and
// the fake camera, the camera pages shown, the tour off, driven by the
// tvuidriver plug-in.
class DrivenProgram
{
public:
    bool prepare(const QJsonObject &fakecam, const QVariantMap &settings, QString *why)
    {
        if (!m_dir.isValid() || !TvTest::copyProgramTo(m_dir.path())) {
            *why = QStringLiteral("cannot copy the program");
            return false;
        }
        if (!TvTest::installFakeCamera(plugins(), fakecam, why)
            || !TvTest::showCameraPages(m_dir.path(),
                                        {QStringLiteral("CameraList"),
                                         QStringLiteral("CaptureRecord")},
                                        why))
            return false;
        if (!QDir().mkpath(gallery())) {
            *why = QStringLiteral("cannot make the gallery folder");
            return false;
        }
        TvTest::clearSettings();
        QVariantMap values = settings;
        values.insert(QStringLiteral("ganeral/help_status"), false);
        values.insert(QStringLiteral("ganeral/gallery_path"), gallery());
        return TvTest::writeSettings(values);
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString plugins() const { return m_dir.filePath(QStringLiteral("Plugins")); }
    // The gallery and the user's data folder lie outside the program folder.
    QString gallery() const { return m_home.filePath(QStringLiteral("gallery")); }
    QString userFile(const QString &name) const
    {
        return TvTest::userDataFolderIn(m_home.path()) + QLatin1Char('/') + name;
    }
    QString states() const { return path(QStringLiteral("states.txt")); }

    // Runs the program with the driver script; its output. With answers,
    // the program's dialogs are answered by them in order (TV_DIALOG_SCRIPT).
    QByteArray run(const QStringList &steps, int *exitCode, const QJsonArray &answers = {})
    {
        QFile::remove(states());
        QMap<QString, QString> env = m_env;
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        if (!answers.isEmpty()) {
            TvTest::writeJsonFile(dialogScript(), QJsonObject{{QStringLiteral("answers"), answers}});
            QFile::remove(shownLog());
            env.insert(QStringLiteral("TV_DIALOG_SCRIPT"), dialogScript());
        }
        return TvTest::runWithUiDriver(QDir(m_dir.path()), steps, QStringLiteral("still_program"),
                                       kProcessBoundMs, exitCode, env);
    }

    // Environment of the following runs (simulated device knobs).
    void setEnvironment(const QString &name, const QString &value) { m_env.insert(name, value); }

    // A built camera plug-in copied into the program's Plugins folder.
    bool addPlugin(const QString &file) const
    {
        return QFile::copy(TvTest::binDir() + QStringLiteral("/Plugins/") + file, plugins() + QLatin1Char('/') + file);
    }

    QString dialogScript() const { return path(QStringLiteral("dialogs.json")); }
    QString shownLog() const { return dialogScript() + QStringLiteral(".shown"); }

    // "kind|title|text" of each dialog request the program made.
    QStringList shown() const
    {
        QStringList found;
        const QList<QByteArray> lines = TvTest::readFileBytes(shownLog()).split('\n');
        for (const QByteArray &line : lines) {
            if (line.trimmed().isEmpty())
                continue;
            const QJsonObject request = QJsonDocument::fromJson(line).object();
            found << request.value(QStringLiteral("kind")).toString() + QLatin1Char('|')
                         + request.value(QStringLiteral("title")).toString() + QLatin1Char('|')
                         + request.value(QStringLiteral("text")).toString();
        }
        return found;
    }

    // The start folders of the file dialogs the program showed, in order.
    QStringList shownFolders() const
    {
        QStringList found;
        const QList<QByteArray> lines = TvTest::readFileBytes(shownLog()).split('\n');
        for (const QByteArray &line : lines) {
            const QJsonObject request = QJsonDocument::fromJson(line).object();
            if (request.contains(QStringLiteral("directory")))
                found << request.value(QStringLiteral("directory")).toString();
        }
        return found;
    }

    QStringList states(const QString &prefix) const
    {
        QStringList found;
        const QStringList lines =
            QString::fromUtf8(TvTest::readFileBytes(states())).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            if (line.startsWith(prefix))
                found << line;
        }
        return found;
    }

    // Every file below the program folder but those the test writes there
    // (the driver's script, the dialog answers and log, the state lines),
    // by relative path, with its SHA-256.
    QMap<QString, QByteArray> programChecksums() const
    {
        const QStringList own{QStringLiteral("script.txt"), QStringLiteral("dialogs.json"),
                              QStringLiteral("dialogs.json.shown"), QStringLiteral("states.txt")};
        QMap<QString, QByteArray> sums;
        QDirIterator files(m_dir.path(), QDir::Files | QDir::Hidden | QDir::System,
                           QDirIterator::Subdirectories);
        const QDir root(m_dir.path());
        while (files.hasNext()) {
            const QString file = files.next();
            const QString name = root.relativeFilePath(file);
            if (own.contains(name))
                continue;
            QFile in(file);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            if (in.open(QIODevice::ReadOnly))
                hash.addData(&in);
            sums.insert(name, hash.result().toHex());
        }
        return sums;
    }

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_home;
    QMap<QString, QString> m_env;
};

// Stills in pull mode, returned by Capture; two uniform areas so that a
// flipped or mirrored save shows.
QJsonObject fakecamConfig()
{
    return QJsonObject{
        {QStringLiteral("devices"), QJsonArray{QStringLiteral("Fake A")}},
        {QStringLiteral("mode"), 0},
        {QStringLiteral("width"), kWidth},
        {QStringLiteral("height"), kHeight},
        {QStringLiteral("captureSizes"), QJsonArray{QJsonArray{kWidth, kHeight}}},
        {QStringLiteral("intervalMs"), 20},
        {QStringLiteral("logFrames"), false},
        {QStringLiteral("regions"),
         QJsonArray{QJsonArray{0, 0, kWidth, kHeight / 2, kTopValue},
                    QJsonArray{kWidth / 2, kHeight / 2, kWidth / 2, kHeight / 2, kCornerValue}}},
    };
}

// Driver steps: open the fake camera and start an F10 recording (the save
// dialog's answer comes from the test's script).
QStringList startF10Recording()
{
    return {QStringLiteral("dclick CameraList/listWidget Fake A"),
            QStringLiteral("enabled CaptureAndRecord/tb_capture"),
            QStringLiteral("key @MainWindow F10"),
            QStringLiteral("until CameraToolbar/record_button checked=1")};
}

// Stills named by the counter from 7, as BMP; autoSave: F8 saves by itself.
QVariantMap counterNaming(bool autoSave)
{
    return {{QStringLiteral("camera/auto_save"), autoSave},
            {QStringLiteral("camera/name_rules"), 1},
            {QStringLiteral("camera/name_number"), 7},
            {QStringLiteral("camera/image_file_format"), QStringLiteral("BMP")}};
}

QString failure(const QByteArray &output)
{
    return QString::fromUtf8(output.right(qEnvironmentVariableIsSet("TV_FULL_OUTPUT") ? 100000 : 900));
}

QString runTool(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class TestStillProgram : public QObject
{
    Q_OBJECT

private slots:
    // One capture with automatic saving: the still lands in the gallery under
    // the rule's name, upright and whole, and opens in a tab of its own.
    void autoSavedStillLandsInGallery_data()
    {
        QTest::addColumn<int>("rule");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("nextCounter");
        QTest::addColumn<QString>("command");

        // The page's capture button runs the capture tool bar's F8 command;
        // not checkable, so "check 1" clicks it once. F8 goes to the main
        // window's key handler as a user's key press.
        const QString button = QStringLiteral("check CaptureAndRecord/tb_capture 1");
        const QString f8 = QStringLiteral("key @MainWindow F8");
        const QString stamp = QStringLiteral("\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d{3}");
        QTest::newRow("rule 0, time") << 0 << QString() << QStringLiteral("BMP")
                                      << QStringLiteral("^%1\\.BMP$").arg(stamp) << 7 << button;
        QTest::newRow("rule 1, counter") << 1 << QString() << QStringLiteral("BMP")
                                         << QStringLiteral("^7\\.BMP$") << 8 << button;
        QTest::newRow("rule 2, prefix") << 2 << QStringLiteral("slide") << QStringLiteral("png")
                                        << QStringLiteral("^slide%1\\.png$").arg(stamp) << 7
                                        << button;
        QTest::newRow("rule 1, counter, F8") << 1 << QString() << QStringLiteral("BMP")
                                             << QStringLiteral("^7\\.BMP$") << 8 << f8;
    }

    void autoSavedStillLandsInGallery()
    {
        QFETCH(int, rule);
        QFETCH(QString, prefix);
        QFETCH(QString, format);
        QFETCH(QString, pattern);
        QFETCH(int, nextCounter);
        QFETCH(QString, command);

        DrivenProgram program;
        QString why;
        QVERIFY2(program.prepare(fakecamConfig(),
                                 {{QStringLiteral("camera/auto_save"), true},
                                  {QStringLiteral("camera/draw_overlay_on_picture"), false},
                                  {QStringLiteral("camera/name_rules"), rule},
                                  {QStringLiteral("camera/name_number"), 7},
                                  {QStringLiteral("camera/custom_prefixes"), prefix},
                                  {QStringLiteral("camera/image_file_format"), format}},
                                 &why),
                 qPrintable(why));
        int code = 0;
        const QByteArray output = program.run(
            {QStringLiteral("dclick CameraList/listWidget Fake A"),
             QStringLiteral("enabled CaptureAndRecord/tb_capture"), QStringLiteral("wait 300"),
             command,
             // The still's tab: the only plain picture viewer of the program.
             QStringLiteral("state @ORVIK::UI::PictureViewer ") + program.states(),
             QStringLiteral("wait 200"), QStringLiteral("quit 0")},
            &code);
        QVERIFY2(code == 0, qPrintable(failure(output)));

        const QStringList tab = program.states(QStringLiteral("@ORVIK::UI::PictureViewer "));
        QVERIFY2(tab.size() == 1, qPrintable(failure(output)));

        const QFileInfoList files = QDir(program.gallery()).entryInfoList(QDir::Files);
        QStringList names;
        for (const QFileInfo &file : files)
            names << file.fileName();
        const QRegularExpression name(pattern);
        const QStringList images = names.filter(name);
        QVERIFY2(images.size() == 1, qPrintable(names.join(QLatin1Char('\n'))));

        const QString saved = program.gallery() + QLatin1Char('/') + images.first();
        if (format == QLatin1String("BMP")) {
            // 24-bit rows of 64 pixels need no padding: header plus pixels.
            QCOMPARE(QFileInfo(saved).size(), qint64(54 + kWidth * kHeight * 3));
        }
        const QImage image(saved);
        QVERIFY2(!image.isNull(), qPrintable(saved));
        QCOMPARE(image.size(), QSize(kWidth, kHeight));
        QCOMPARE(image.pixel(1, 1), qRgb(kTopValue, kTopValue, kTopValue));
        QCOMPARE(image.pixel(kWidth - 2, 1), qRgb(kTopValue, kTopValue, kTopValue));
        QCOMPARE(image.pixel(kWidth - 2, kHeight - 2), qRgb(kCornerValue, kCornerValue,
                                                            kCornerValue));

        // The counter is stored at exit; only rule 1 moves it.
        QCOMPARE(TvTest::readSetting(QStringLiteral("camera/name_number")).toInt(), nextCounter);
    }

    // A run that opens the camera, captures and closes leaves the program
    // folder as it was, byte for byte; the user's files are in the per-user
    // data folder, the layout file copied from the program folder's.
    void runLeavesTheProgramFolderUnchanged()
    {
        DrivenProgram program;
        QString why;
        // The test camera keeps no call log beside itself here.
        QJsonObject fakecam = fakecamConfig();
        fakecam.insert(QStringLiteral("log"), QString());
        QVERIFY2(program.prepare(fakecam, counterNaming(true), &why), qPrintable(why));
        // The USB3 camera's SDK keeps its files in the working folder.
        QVERIFY(program.addPlugin(QStringLiteral("libOrvikCameraPlugin.so")));
        program.setEnvironment(QStringLiteral("TV_SIM_AVOCET"), QStringLiteral("1"));
        const QMap<QString, QByteArray> before = program.programChecksums();
        QVERIFY(before.contains(QStringLiteral("Tessaview")));
        QVERIFY(before.contains(QStringLiteral("customconfig.ini")));
        int code = 0;
        // Each still is saved on the GUI thread: once its file is there, it is
        // whole. The USB3 camera takes a still only once it streams: the first
        // camera opened, its first frame shows as the status bar's rate.
        const QByteArray output = program.run(
            {QStringLiteral("dclick CameraList/listWidget Avocet"),
             QStringLiteral("enabled CaptureAndRecord/tb_capture"),
             QStringLiteral("until fps_label text=FPS:"),
             QStringLiteral("key @MainWindow F8"), QStringLiteral("file ") + program.gallery() + QStringLiteral("/7.BMP"),
             QStringLiteral("dclick CameraList/listWidget Fake A"),
             QStringLiteral("enabled CaptureAndRecord/tb_capture"), QStringLiteral("wait 300"),
             QStringLiteral("key @MainWindow F8"), QStringLiteral("file ") + program.gallery() + QStringLiteral("/8.BMP"),
             QStringLiteral("wait 300"), QStringLiteral("quit 0")},
            &code);
        QVERIFY2(code == 0, qPrintable(failure(output)));
        QVERIFY2(QFileInfo::exists(program.gallery() + QStringLiteral("/8.BMP")),
                 qPrintable(failure(output)));
        // The Avocet still, of the capture size the program chose (its first).
        const QSize avocetStill = QImageReader(program.gallery() + QStringLiteral("/7.BMP")).size();
        QVERIFY2(avocetStill == QSize(3840, 2160),
                 qPrintable(QDir(program.gallery()).entryList().join(' ') + "\n" + failure(output)));
        QVERIFY(QFileInfo::exists(program.userFile(QStringLiteral("Avocet.ini"))));

        const QMap<QString, QByteArray> after = program.programChecksums();
        QStringList changed;
        for (const QString &name : before.keys() + after.keys()) {
            if (before.value(name) != after.value(name) && !changed.contains(name))
                changed << name;
        }
        QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QLatin1Char('\n'))));
        QVERIFY(!QFileInfo::exists(program.path(QStringLiteral("log"))));

        QSettings config(program.userFile(QStringLiteral("customconfig.ini")),
                         QSettings::IniFormat);
        QCOMPARE(config.status(), QSettings::NoError);
        QVERIFY(config.value(QStringLiteral("UIDisplay/CameraList")).toBool());
        QVERIFY(config.contains(QStringLiteral("Current/state")));
        QVERIFY(QFileInfo::exists(program.userFile(QStringLiteral("calibration"))));
        QVERIFY2(QFileInfo::exists(program.userFile(QStringLiteral("fluo_cameraparameter"))),
                 qPrintable(QDir(program.userFile(QString())).entryList().join(' ')));
        QVERIFY(QFileInfo(program.userFile(QStringLiteral("log"))).isDir());
    }

    // A damaged user layout file is kept as ".bak" and the program folder's
    // default takes its place (its camera pages show); the user is told
    // once, not again on the next start.
    void damagedUserFileFallsBackToTheDefault()
    {
        DrivenProgram program;
        QString why;
        QVERIFY2(program.prepare(fakecamConfig(), {}, &why), qPrintable(why));
        const QByteArray garbage("[Current\nstate=\"unterminated\n\xff\xfe[[[\n");
        const QString config = program.userFile(QStringLiteral("customconfig.ini"));
        QVERIFY(QDir().mkpath(QFileInfo(config).path()));
        QVERIFY(TvTest::writeTextFile(config, garbage));
        const QJsonArray answers{QJsonObject{{QStringLiteral("button"), QStringLiteral("Ok")}}};
        const QStringList steps{QStringLiteral("dclick CameraList/listWidget Fake A"),
                                QStringLiteral("enabled CaptureAndRecord/tb_capture"),
                                QStringLiteral("wait 300"), QStringLiteral("quit 0")};
        int code = 0;
        QByteArray output = program.run(steps, &code, answers);
        QVERIFY2(code == 0, qPrintable(failure(output)));
        QCOMPARE(TvTest::readFileBytes(config + QStringLiteral(".bak")), garbage);
        QSettings restored(config, QSettings::IniFormat);
        QCOMPARE(restored.status(), QSettings::NoError);
        QVERIFY(restored.value(QStringLiteral("UIDisplay/CameraList")).toBool());
        QVERIFY(restored.contains(QStringLiteral("Current/state")));
        const QStringList shown = program.shown();
        QVERIFY2(shown.size() == 1, qPrintable(shown.join('\n')));
        QVERIFY2(shown.first().startsWith(QStringLiteral("message box|Layout|"))
                     && shown.first().contains(QStringLiteral("customconfig.ini.bak")),
                 qPrintable(shown.first()));

        output = program.run(steps, &code, answers);
        QVERIFY2(code == 0, qPrintable(failure(output)));
        QVERIFY2(program.shown().isEmpty(), qPrintable(program.shown().join('\n')));
        QCOMPARE(TvTest::readFileBytes(config + QStringLiteral(".bak")), garbage);
    }

    // Two F8 stills left unsaved: closing asks once for both. Save all
    // writes them into the gallery under the naming rule; discard closes
    // without them; cancel keeps the window open (the later quit asks
    // again and discards).
    void closingWithUnsavedCapturesAsksOnce_data()
    {
        QTest::addColumn<QStringList>("buttons"); // the answers, in order
        QTest::addColumn<bool>("closeFirst");     // close the window before quitting
        QTest::addColumn<QStringList>("saved");   // images in the gallery after

        QTest::newRow("save all") << QStringList{QStringLiteral("SaveAll")} << false
                                  << QStringList{QStringLiteral("7.BMP"), QStringLiteral("8.BMP")};
        QTest::newRow("discard") << QStringList{QStringLiteral("Discard")} << false
                                 << QStringList{};
        QTest::newRow("cancel keeps the window")
            << QStringList{QStringLiteral("Cancel"), QStringLiteral("Discard")} << true
            << QStringList{};
    }

    void closingWithUnsavedCapturesAsksOnce()
    {
        QFETCH(QStringList, buttons);
        QFETCH(bool, closeFirst);
        QFETCH(QStringList, saved);

        DrivenProgram program;
        QString why;
        QVERIFY2(program.prepare(fakecamConfig(), counterNaming(false), &why), qPrintable(why));
        QJsonArray answers;
        for (const QString &button : buttons)
            answers.append(QJsonObject{{QStringLiteral("button"), button}});
        QStringList steps{QStringLiteral("dclick CameraList/listWidget Fake A"),
                          QStringLiteral("enabled CaptureAndRecord/tb_capture"),
                          QStringLiteral("wait 300"),
                          QStringLiteral("key @MainWindow F8"),
                          QStringLiteral("wait 300"),
                          QStringLiteral("key @MainWindow F8"),
                          QStringLiteral("wait 300"),
                          QStringLiteral("tabs central_tab ") + program.states()};
        if (closeFirst) {
            steps << QStringLiteral("close @MainWindow") << QStringLiteral("wait 300")
                  << QStringLiteral("state @MainWindow ") + program.states();
        }
        steps << QStringLiteral("quit 0");
        int code = 0;
        const QByteArray output = program.run(steps, &code, answers);
        QVERIFY2(code == 0, qPrintable(failure(output)));

        const QStringList tabs = program.states(QStringLiteral("tabs "));
        QVERIFY2(tabs.size() == 1 && tabs.first().count(QStringLiteral("*NoName")) == 2,
                 qPrintable(tabs.join('\n') + failure(output)));
        const QStringList shown = program.shown();
        QVERIFY2(shown.size() == buttons.size(), qPrintable(shown.join('\n')));
        for (const QString &line : shown) {
            QVERIFY2(line.startsWith(QStringLiteral("message box|Unsaved captures|2 captured")),
                     qPrintable(line));
        }
        if (closeFirst) {
            const QStringList window = program.states(QStringLiteral("@MainWindow "));
            QVERIFY2(window.size() == 1 && window.first().contains(QStringLiteral("visible=1")),
                     qPrintable(window.join('\n')));
        }
        QStringList images = QDir(program.gallery()).entryList({QStringLiteral("*.BMP")},
                                                               QDir::Files, QDir::Name);
        QCOMPARE(images, saved);
        for (const QString &name : images) {
            const QImage image(program.gallery() + QLatin1Char('/') + name);
            QCOMPARE(image.size(), QSize(kWidth, kHeight));
            QCOMPARE(image.pixel(1, 1), qRgb(kTopValue, kTopValue, kTopValue));
        }
    }

    // The save dialog of an unsaved still starts in the gallery, not in the
    // program's folder, until the user chose a folder.
    void saveDialogStartsInTheGallery()
    {
        DrivenProgram program;
        QString why;
        QVERIFY2(program.prepare(fakecamConfig(),
                                 {{QStringLiteral("camera/auto_save"), false},
                                  {QStringLiteral("ganeral/keep_in_preview"), false}},
                                 &why),
                 qPrintable(why));
        const QJsonArray answers{
            QJsonObject{{QStringLiteral("accept"), false}},
            QJsonObject{{QStringLiteral("button"), QStringLiteral("Discard")}}};
        int code = 0;
        const QByteArray output = program.run(
            {QStringLiteral("dclick CameraList/listWidget Fake A"),
             QStringLiteral("enabled CaptureAndRecord/tb_capture"), QStringLiteral("wait 300"),
             QStringLiteral("key @MainWindow F8"), QStringLiteral("wait 300"),
             QStringLiteral("trigger actionSave"), QStringLiteral("wait 300"),
             QStringLiteral("quit 0")},
            &code, answers);
        QVERIFY2(code == 0, qPrintable(failure(output)));
        const QStringList shown = program.shown();
        QVERIFY2(shown.size() == 2 && shown.first().startsWith(QStringLiteral("save file|")),
                 qPrintable(shown.join('\n')));
        QCOMPARE(program.shownFolders(), QStringList{program.gallery()});
    }

    // The saved still shows up as the first thumbnail of the Gallery dock.
    void stillShowsInGallery()
    {
        DrivenProgram program;
        QString why;
        QVERIFY2(program.prepare(fakecamConfig(),
                                 {{QStringLiteral("camera/auto_save"), true},
                                  {QStringLiteral("camera/name_rules"), 1},
                                  {QStringLiteral("camera/name_number"), 7},
                                  {QStringLiteral("camera/image_file_format"), "BMP"}},
                                 &why),
                 qPrintable(why));
        int code = 0;
        const QByteArray output = program.run(
            {QStringLiteral("dclick CameraList/listWidget Fake A"),
             QStringLiteral("enabled CaptureAndRecord/tb_capture"), QStringLiteral("wait 300"),
             QStringLiteral("check CaptureAndRecord/tb_capture 1"),
             QStringLiteral("state @ORVIK::UI::PictureViewer ") + program.states(),
             QStringLiteral("wait 800"),
             QStringLiteral("scene gallery_view ") + program.states(), QStringLiteral("quit 0")},
            &code);
        QVERIFY2(code == 0, qPrintable(failure(output)));
        QVERIFY(QFileInfo::exists(program.gallery() + QStringLiteral("/7.BMP")));
        const QStringList items = program.states(QStringLiteral("item "));
        QVERIFY2(items.size() == 1, qPrintable(items.join('\n') + failure(output)));
        // Cell 0; a pixmap item's bounds reach half a pixel past its pixmap.
        QVERIFY2(items.first().endsWith(QStringLiteral("rect=-0.5,-0.5,101,81")),
                 qPrintable(items.first()));
    }

    // F8 with no camera open calls nothing in the camera plug-in, saves
    // nothing, and the program goes on running.
    void f8WithoutCameraReachesNoCameraSlot()
    {
        DrivenProgram program;
        QString why;
        QJsonObject fakecam = fakecamConfig();
        fakecam.insert(QStringLiteral("log"), QStringLiteral("fakecam.log"));
        QVERIFY2(program.prepare(fakecam, counterNaming(true), &why), qPrintable(why));
        // The copy step's source has no spaces: relative to the program's
        // folder.
        const QString log = QStringLiteral("Plugins/fakecam.log");
        const QString before = program.path(QStringLiteral("before.log"));
        const QString after = program.path(QStringLiteral("after.log"));
        int code = 0;
        const QByteArray output = program.run(
            {QStringLiteral("enabled CameraList/listWidget"), QStringLiteral("wait 500"),
             QStringLiteral("copy ") + log + QLatin1Char(' ') + before,
             QStringLiteral("key @MainWindow F8"), QStringLiteral("wait 300"),
             QStringLiteral("key @MainWindow F8"), QStringLiteral("wait 300"),
             QStringLiteral("copy ") + log + QLatin1Char(' ') + after,
             // Still up: the camera list answers after the keys.
             QStringLiteral("state CameraList/listWidget ") + program.states(),
             QStringLiteral("quit 0")},
            &code);
        QVERIFY2(code == 0, qPrintable(failure(output)));
        QCOMPARE(program.states(QStringLiteral("CameraList/listWidget ")).size(), 1);

        const QByteArray callsBefore = TvTest::readFileBytes(before);
        const QByteArray callsAfter = TvTest::readFileBytes(after);
        // The program asked the plug-in for its cameras at start-up, so the
        // log is written at all.
        QVERIFY2(!callsBefore.isEmpty(), qPrintable(failure(output)));
        QCOMPARE(QString::fromUtf8(callsAfter), QString::fromUtf8(callsBefore));
        QVERIFY(QDir(program.gallery()).entryList(QDir::Files).isEmpty());
        QCOMPARE(TvTest::readSetting(QStringLiteral("camera/name_number")).toInt(), 7);
    }

    // The camera unplugs while a recording (F10) and a timed series into one
    // TIFF run: both end by themselves, each file keeps what was written
    // (a readable MP4, TIFF pages of the timed kind), the series' entry is
    // unchecked, nothing is reported as a failure, and the program exits 0.
    void unplugEndsRecordingAndTimedSeries()
    {
        DrivenProgram program;
        QString why;
        QJsonObject fakecam = fakecamConfig();
        fakecam.insert(QStringLiteral("mode"), 1);
        fakecam.insert(QStringLiteral("unplugAfter"), 60);
        QVERIFY2(program.prepare(fakecam,
                                 {{QStringLiteral("camera/auto_save"), true},
                                  {QStringLiteral("camera/name_rules"), 1},
                                  {QStringLiteral("camera/name_number"), 7},
                                  {QStringLiteral("ganeral/zstack_totiff"), true}},
                                 &why),
                 qPrintable(why));
        const QString video = program.path(QStringLiteral("clip.mp4"));
        const QJsonArray answers{
            QJsonObject{{QStringLiteral("paths"), QJsonArray{video}}},
            // The timed-capture dialog as it opens: 200 milliseconds.
            QJsonObject{{QStringLiteral("result"), 1}},
        };
        int code = 0;
        const QByteArray output = program.run(
            startF10Recording() + QStringList{
             QStringLiteral("trigger delay_capture_action"),
             QStringLiteral("until delay_capture_action checked=1"),
             // The unplug after 60 frames ends both.
             QStringLiteral("until delay_capture_action checked=0"),
             QStringLiteral("until CameraToolbar/record_button checked=0"),
             QStringLiteral("wait 300"), QStringLiteral("quit 0")},
            &code, answers);
        QVERIFY2(code == 0, qPrintable(failure(output)));
        const QStringList shown = program.shown();
        QVERIFY2(shown.size() == 2, qPrintable(shown.join('\n')));
        QCOMPARE(shown.at(0), QStringLiteral("save file|Save Video|"));
        QVERIFY2(shown.at(1).startsWith(QStringLiteral("dialog|")), qPrintable(shown.at(1)));

        const QString tiff = program.gallery() + QStringLiteral("/7.tiff");
        QVERIFY2(QFileInfo::exists(tiff), qPrintable(failure(output)));
        const QString dump = runTool(QStringLiteral("tiffdump"), {tiff});
        QVERIFY2(!dump.isEmpty(), "tiffdump did not run");
        const int pages = dump.count(QRegularExpression(QStringLiteral("(^|\\n)Directory \\d+: ")));
        QVERIFY2(pages >= 1, qPrintable(dump.left(2000)));
        QCOMPARE(dump.count(QStringLiteral("65011 (0xfdf3) SHORT (3) 1<1>")), pages);

        QVERIFY2(QFileInfo(video).size() > 0, qPrintable(failure(output)));
        const QString probe = runTool(QStringLiteral("ffprobe"),
                                      {QStringLiteral("-v"), QStringLiteral("error"),
                                       QStringLiteral("-show_entries"),
                                       QStringLiteral("stream=codec_type"), video});
        QVERIFY2(probe.contains(QStringLiteral("codec_type=video")), qPrintable(probe));
    }

    // The simulated USB camera of the camera SDK unplugs while an F10
    // recording runs: the recording ends by itself, the MP4 file decodes
    // without an error and holds the frames recorded so far, the live view's
    // tab says no camera is open, and the program exits 0.
    void usbCameraUnplugEndsRecording()
    {
        DrivenProgram program;
        QString why;
        QVERIFY2(program.prepare(fakecamConfig(), {}, &why), qPrintable(why));
        QVERIFY(program.addPlugin(QStringLiteral("libVyraCamera.so")));
        program.setEnvironment(QStringLiteral("TV_SIM_ORVIKCAM"), QStringLiteral("3723"));
        program.setEnvironment(QStringLiteral("TV_SIM_ORVIKCAM_DRIVER"), QStringLiteral("kernel"));
        // Gone after 80 frames at 10 a second: the recording starts long before.
        program.setEnvironment(QStringLiteral("TV_SIM_ORVIKCAM_FPS"), QStringLiteral("10"));
        program.setEnvironment(QStringLiteral("TV_SIM_ORVIKCAM_UNPLUG"), QStringLiteral("80"));
        program.setEnvironment(QStringLiteral("TV_SIM_AVOCET"), QStringLiteral("0"));
        const QString video = program.path(QStringLiteral("unplugged.mp4"));
        const QString tabs = program.path(QStringLiteral("tabs.txt"));
        int code = 0;
        const QByteArray output = program.run(
            {QStringLiteral("dclick CameraList/listWidget OC Islay 2.3MP"),
             QStringLiteral("enabled CaptureAndRecord/tb_capture"), QStringLiteral("key @MainWindow F10"),
             QStringLiteral("until CameraToolbar/record_button checked=1"),
             QStringLiteral("until CameraToolbar/record_button checked=0"), QStringLiteral("wait 300"),
             QStringLiteral("tabs central_tab ") + tabs, QStringLiteral("quit 0")},
            &code, QJsonArray{QJsonObject{{QStringLiteral("paths"), QJsonArray{video}}}});
        QVERIFY2(code == 0, qPrintable(failure(output)));
        QVERIFY2(output.contains("Orvikcam_EVENT_DISCONNECTED"), qPrintable(failure(output)));
        const QStringList shown = program.shown();
        QVERIFY2(shown == QStringList{QStringLiteral("save file|Save Video|")}, qPrintable(shown.join('\n')));
        const QByteArray tabLine = TvTest::readFileBytes(tabs);
        QVERIFY2(tabLine.startsWith("tabs No Camera Opened"), tabLine.constData());

        QVERIFY2(QFileInfo(video).size() > 0, qPrintable(failure(output)));
        QProcess decode;
        decode.setProcessChannelMode(QProcess::MergedChannels);
        decode.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                                                video, QStringLiteral("-f"), QStringLiteral("null"),
                                                QStringLiteral("-")});
        QVERIFY2(decode.waitForFinished(30000), "ffmpeg did not run");
        const QByteArray errors = decode.readAll().trimmed();
        QVERIFY2(decode.exitCode() == 0 && errors.isEmpty(), errors.constData());
        const QString probe = runTool(
            QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
             QStringLiteral("-show_entries"), QStringLiteral("stream=codec_type,width,height,nb_read_frames"), video});
        QVERIFY2(probe.contains(QStringLiteral("codec_type=video")), qPrintable(probe));
        const QRegularExpressionMatch frames = QRegularExpression(QStringLiteral("nb_read_frames=(\\d+)")).match(probe);
        QVERIFY2(frames.hasMatch() && frames.captured(1).toInt() >= 2, qPrintable(probe));
    }

    // A recording from the dock's record button whose encoder fails on its
    // thread after the start (no encoder takes the camera's odd width): the
    // program says why, the button and the running time show it stopped,
    // and the program goes on (exit 0).
    void dockRecordingThatFailsIsReported()
    {
        DrivenProgram program;
        QString why;
        QJsonObject fakecam = fakecamConfig();
        fakecam.insert(QStringLiteral("width"), kWidth + 1);
        fakecam.insert(QStringLiteral("captureSizes"), QJsonArray{QJsonArray{kWidth + 1, kHeight}});
        fakecam.remove(QStringLiteral("regions"));
        QVERIFY2(program.prepare(fakecam, {}, &why), qPrintable(why));
        const QString video = program.path(QStringLiteral("odd.mp4"));
        const QString states = QStringLiteral("dockstates.txt");
        int code = 0;
        const QByteArray output = program.run(
            {QStringLiteral("dclick CameraList/listWidget Fake A"),
             QStringLiteral("enabled CaptureAndRecord/tb_record"), QStringLiteral("wait 300"),
             QStringLiteral("check CaptureAndRecord/tb_record 1"),
             QStringLiteral("until CaptureAndRecord/tb_record checked=0"), QStringLiteral("wait 300"),
             QStringLiteral("state CaptureAndRecord/lcdNumber ") + states, QStringLiteral("quit 0")},
            &code,
            QJsonArray{QJsonObject{{QStringLiteral("paths"), QJsonArray{video}}},
                       QJsonObject{{QStringLiteral("button"), QStringLiteral("Ok")}}});
        QVERIFY2(code == 0, qPrintable(failure(output)));
        const QStringList shown = program.shown();
        QVERIFY2(shown.size() == 2, qPrintable(shown.join('\n')));
        QCOMPARE(shown.at(0), QStringLiteral("save file|Save Video|"));
        QVERIFY2(shown.at(1).startsWith(QStringLiteral(
                     "message box|Record|The recording stopped: No H.264 encoder takes 65 x 48 frames")),
                 qPrintable(shown.at(1)));
        const QString state = QString::fromUtf8(TvTest::readFileBytes(program.path(states)));
        QVERIFY2(state.contains(QStringLiteral("visible=0")), qPrintable(state));
    }

    // An F10 recording of the running program: the dock's record display
    // shows its time while it runs; the file decodes without a warning
    // (timestamps rise) and reads at the configured frame rate.
    void f10RecordingShowsTimeAndKeepsFrameRate()
    {
        DrivenProgram program;
        QString why;
        QVERIFY2(program.prepare(fakecamConfig(), {{QStringLiteral("video/fps"), 10}}, &why),
                 qPrintable(why));
        const QString video = program.path(QStringLiteral("f10.mp4"));
        const QString states = QStringLiteral("f10states.txt");
        int code = 0;
        const QByteArray output = program.run(
            startF10Recording() + QStringList{
             QStringLiteral("until CaptureAndRecord/lcdNumber visible=1"),
             QStringLiteral("wait 1200"),
             QStringLiteral("key @MainWindow F10"),
             QStringLiteral("until CameraToolbar/record_button checked=0"),
             QStringLiteral("state CaptureAndRecord/lcdNumber ") + states,
             QStringLiteral("quit 0")},
            &code, QJsonArray{QJsonObject{{QStringLiteral("paths"), QJsonArray{video}}}});
        QVERIFY2(code == 0, qPrintable(failure(output)));
        const QString state = QString::fromUtf8(TvTest::readFileBytes(program.path(states)));
        QVERIFY2(state.contains(QStringLiteral("visible=0")), qPrintable(state));
        QVERIFY2(!output.contains("recorddata!=nullptr"), "per-frame lines in the log");

        QProcess decode;
        decode.setProcessChannelMode(QProcess::MergedChannels);
        decode.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("warning"),
                                                QStringLiteral("-i"), video, QStringLiteral("-f"),
                                                QStringLiteral("null"), QStringLiteral("-")});
        QVERIFY2(decode.waitForFinished(30000), "ffmpeg did not run");
        QCOMPARE(decode.exitCode(), 0);
        const QByteArray warnings = decode.readAll().trimmed();
        QVERIFY2(warnings.isEmpty(), warnings.constData());
        const QString probe = runTool(
            QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral("stream=r_frame_rate,avg_frame_rate,nb_frames"), video});
        QVERIFY2(probe.contains(QStringLiteral("r_frame_rate=10/1")), qPrintable(probe));
        QVERIFY2(probe.contains(QStringLiteral("avg_frame_rate=10/1")), qPrintable(probe));
        const int frames =
            probe.section(QStringLiteral("nb_frames="), 1).section('\n', 0, 0).toInt();
        QVERIFY2(frames >= 10, qPrintable(probe));
    }

    // Ctrl+S on a capture: a name without an extension gets the chosen
    // filter's; a save that fails leaves the tab unsaved and the next Ctrl+S
    // asks again.
    void savingACaptureByKeyboard()
    {
        DrivenProgram program;
        QString why;
        QVERIFY2(program.prepare(fakecamConfig(), counterNaming(false), &why), qPrintable(why));
        const QString named = program.gallery() + QStringLiteral("/still1");
        const QString nowhere = program.gallery() + QStringLiteral("/missing/still2.bmp");
        const QJsonArray answers{
            QJsonObject{{QStringLiteral("paths"), QJsonArray{named}},
                        {QStringLiteral("filter"), QStringLiteral("BMP File(*.bmp)")}},
            QJsonObject{{QStringLiteral("button"), QStringLiteral("Ok")}},
            QJsonObject{{QStringLiteral("paths"), QJsonArray{nowhere}}},
            QJsonObject{{QStringLiteral("button"), QStringLiteral("Ok")}},
            QJsonObject{{QStringLiteral("accept"), false}},
        };
        const QString tabs = program.path(QStringLiteral("tabs.txt"));
        int code = 0;
        const QByteArray output = program.run(
            {QStringLiteral("dclick CameraList/listWidget Fake A"),
             QStringLiteral("enabled CaptureAndRecord/tb_capture"), QStringLiteral("wait 300"),
             QStringLiteral("key @MainWindow F8"), QStringLiteral("tabclick central_tab *NoName"),
             QStringLiteral("key @MainWindow Ctrl+S"), QStringLiteral("tab central_tab still1.bmp"),
             QStringLiteral("key @MainWindow F8"), QStringLiteral("tabclick central_tab *NoName"),
             QStringLiteral("key @MainWindow Ctrl+S"), QStringLiteral("wait 300"),
             QStringLiteral("tabs central_tab ") + tabs,
             QStringLiteral("key @MainWindow Ctrl+S"), QStringLiteral("wait 300"),
             QStringLiteral("quit 0")},
            &code, answers);
        QVERIFY2(code == 0, qPrintable(failure(output)));
        QVERIFY2(QImage(named + QStringLiteral(".bmp")).size() == QSize(kWidth, kHeight),
                 qPrintable(failure(output)));
        QVERIFY(!QFileInfo::exists(named));
        QVERIFY(!QFileInfo::exists(nowhere));
        const QString titles = QString::fromUtf8(TvTest::readFileBytes(tabs));
        // The saved tab has its file's name, the failed one is still unsaved.
        QVERIFY2(titles.contains(QStringLiteral("|still1.bmp")) && titles.count(QStringLiteral("*NoName")) == 1,
                 qPrintable(titles));
        const QStringList shown = program.shown();
        QVERIFY2(shown.size() == 6, qPrintable(shown.join('\n')));
        QVERIFY2(shown.at(0).startsWith(QStringLiteral("save file|")), qPrintable(shown.at(0)));
        QVERIFY2(shown.at(1).endsWith(QStringLiteral("|Save Successful")), qPrintable(shown.at(1)));
        QVERIFY2(shown.at(3).endsWith(QStringLiteral("|Failed to save ") + nowhere),
                 qPrintable(shown.at(3)));
        // Still unsaved: the second Ctrl+S asks for a name again.
        QVERIFY2(shown.at(4).startsWith(QStringLiteral("save file|")), qPrintable(shown.at(4)));
        // And closing still knows of the unsaved capture.
        QVERIFY2(shown.at(5).startsWith(QStringLiteral("message box|Unsaved captures|1 captured")),
                 qPrintable(shown.at(5)));
    }

    // F10 with a bare name records an MP4 of that name; a recording that
    // cannot start says why and shows nothing running.
    void recordingByKeyboard()
    {
        DrivenProgram program;
        QString why;
        QVERIFY2(program.prepare(fakecamConfig(), counterNaming(false), &why), qPrintable(why));
        const QString bare = program.gallery() + QStringLiteral("/rec1");
        const QString nowhere = program.gallery() + QStringLiteral("/missing/rec2.mp4");
        const QJsonArray answers{
            QJsonObject{{QStringLiteral("paths"), QJsonArray{bare}}},
            QJsonObject{{QStringLiteral("paths"), QJsonArray{nowhere}}},
            QJsonObject{{QStringLiteral("button"), QStringLiteral("Ok")}},
        };
        int code = 0;
        const QByteArray output = program.run(
            startF10Recording()
                + QStringList{QStringLiteral("wait 1500"), QStringLiteral("key @MainWindow F10"),
                              QStringLiteral("until CameraToolbar/record_button checked=0"),
                              QStringLiteral("wait 300"), QStringLiteral("key @MainWindow F10"),
                              QStringLiteral("wait 500"),
                              QStringLiteral("state CameraToolbar/record_button ") + program.states(),
                              QStringLiteral("quit 0")},
            &code, answers);
        QVERIFY2(code == 0, qPrintable(failure(output)));
        const QString video = bare + QStringLiteral(".mp4");
        QVERIFY2(QFileInfo(video).size() > 0, qPrintable(failure(output)));
        const QString probe = runTool(QStringLiteral("ffprobe"),
                                      {QStringLiteral("-v"), QStringLiteral("error"),
                                       QStringLiteral("-show_entries"),
                                       QStringLiteral("stream=codec_type"), video});
        QVERIFY2(probe.contains(QStringLiteral("codec_type=video")), qPrintable(probe));
        const QStringList shown = program.shown();
        QVERIFY2(shown.size() == 3, qPrintable(shown.join('\n')));
        QVERIFY2(shown.at(2).startsWith(QStringLiteral("message box|Record|The recording cannot start: "))
                     && shown.at(2).contains(program.gallery() + QStringLiteral("/missing")),
                 qPrintable(shown.at(2)));
        const QStringList button = program.states(QStringLiteral("CameraToolbar/record_button "));
        QVERIFY2(button.size() == 1 && button.first().contains(QStringLiteral("checked=0")),
                 qPrintable(button.join('\n')));
        QVERIFY(!QFileInfo::exists(nowhere));
    }
};

TV_TEST_MAIN(TestStillProgram)
#include "tst_still_program.moc"
