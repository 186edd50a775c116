#include "testkit.h"
#include "uidriverrun.h"

#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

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
    QString gallery() const { return m_dir.filePath(QStringLiteral("gallery")); }
    QString states() const { return path(QStringLiteral("states.txt")); }

    // Runs the program with the driver script; its output. With answers,
    // the program's dialogs are answered by them in order (TV_DIALOG_SCRIPT).
    QByteArray run(const QStringList &steps, int *exitCode, const QJsonArray &answers = {})
    {
        QFile::remove(states());
        QMap<QString, QString> env;
        if (!answers.isEmpty()) {
            TvTest::writeJsonFile(dialogScript(), QJsonObject{{QStringLiteral("answers"), answers}});
            QFile::remove(shownLog());
            env.insert(QStringLiteral("TV_DIALOG_SCRIPT"), dialogScript());
        }
        return TvTest::runWithUiDriver(QDir(m_dir.path()), steps, QStringLiteral("still_program"),
                                       kProcessBoundMs, exitCode, env);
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

private:
    QTemporaryDir m_dir;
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

QString failure(const QByteArray &output)
{
    return QString::fromUtf8(output.right(900));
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
        QVERIFY2(program.prepare(fakecam,
                                 {{QStringLiteral("camera/auto_save"), true},
                                  {QStringLiteral("camera/name_rules"), 1},
                                  {QStringLiteral("camera/name_number"), 7},
                                  {QStringLiteral("camera/image_file_format"),
                                   QStringLiteral("BMP")}},
                                 &why),
                 qPrintable(why));
        // The copy step's source has no spaces: relative to the program's
        // folder, its current folder.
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
            {QStringLiteral("dclick CameraList/listWidget Fake A"),
             QStringLiteral("enabled CaptureAndRecord/tb_capture"),
             QStringLiteral("key @MainWindow F10"),
             QStringLiteral("until CameraToolbar/record_button checked=1"),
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
};

TV_TEST_MAIN(TestStillProgram)
#include "tst_still_program.moc"
