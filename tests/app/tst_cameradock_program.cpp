#include "testkit.h"
#include "uidriverrun.h"

#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>

namespace {

const int kProcessBoundMs = 120000; // hang guard for one run of the program

const char *const kShownPages[] = {"CameraList", "CaptureRecord",   "Exposure", "WhiteBalance",
                                   "BlackBalance", "Flip", "CameraParameter"};

// The program in a fresh application folder with the simulated devices, the
// fake camera (and the DirectShow plug-in when asked), the camera pages
// shown and unfolded, the tour off, driven by the tvuidriver plug-in.
class DrivenProgram
{
public:
    bool prepare(const QJsonObject &fakecam, bool withDirectShow, const QVariantMap &settings,
                 QString *why)
    {
        if (!m_dir.isValid() || !TvTest::copyProgramTo(m_dir.path())) {
            *why = QStringLiteral("cannot copy the program");
            return false;
        }
        if (!fakecam.isEmpty() && !TvTest::installFakeCamera(plugins(), fakecam, why))
            return false;
        if (withDirectShow) {
            const QString dshow = TvTest::binDir() + QStringLiteral("/Plugins/libdshowsource.so");
            QDir().mkpath(plugins());
            if (!QFile::copy(dshow, plugins() + QStringLiteral("/libdshowsource.so"))) {
                *why = QStringLiteral("cannot copy the DirectShow plug-in");
                return false;
            }
        }
        QStringList pages;
        for (const char *page : kShownPages)
            pages << QLatin1String(page);
        if (!TvTest::showCameraPages(m_dir.path(), pages, why))
            return false;
        TvTest::clearSettings();
        QVariantMap values = settings;
        values.insert(QStringLiteral("ganeral/help_status"), false);
        return TvTest::writeSettings(values);
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString userFile(const QString &name) const
    {
        return TvTest::programUserData(m_dir.path()) + QLatin1Char('/') + name;
    }
    QString plugins() const { return m_dir.filePath(QStringLiteral("Plugins")); }
    QString fakecamLog() const { return plugins() + QStringLiteral("/fakecam.log"); }
    QString states() const { return path(QStringLiteral("states.txt")); }

    // Runs the program with the driver script (state lines go to states());
    // its output.
    QByteArray run(const QStringList &steps, int *exitCode, const QMap<QString, QString> &env = {})
    {
        QFile::remove(states());
        return TvTest::runWithUiDriver(QDir(m_dir.path()), steps, QStringLiteral("cameradock_program"),
                                       kProcessBoundMs, exitCode, env);
    }

    // A built camera plug-in copied into the program's Plugins folder.
    bool addPlugin(const QString &file) const
    {
        QDir().mkpath(plugins());
        return QFile::copy(TvTest::binDir() + QStringLiteral("/Plugins/") + file, plugins() + QLatin1Char('/') + file);
    }

    // The state line of path written by the last run ("" when none).
    QString state(const QString &widgetPath) const
    {
        const QStringList lines =
            QString::fromUtf8(TvTest::readFileBytes(states())).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            if (line.startsWith(widgetPath + QLatin1Char(' ')))
                return line;
        }
        return QString();
    }

    QStringList logLines() const
    {
        return QString::fromUtf8(TvTest::readFileBytes(fakecamLog()))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
};

QJsonObject fakecamConfig()
{
    return QJsonObject{
        {QStringLiteral("devices"), QJsonArray{QStringLiteral("Fake A")}},
        {QStringLiteral("width"), 64},
        {QStringLiteral("height"), 48},
        {QStringLiteral("previewSizes"), QJsonArray{QJsonArray{64, 48}, QJsonArray{32, 24}}},
        {QStringLiteral("captureSizes"), QJsonArray{QJsonArray{64, 48}}},
        {QStringLiteral("exposeRange"), QJsonArray{0, 1000}},
        {QStringLiteral("intervalMs"), 20},
        {QStringLiteral("logFrames"), false},
    };
}

QString stateStep(const QString &widgetPath, const DrivenProgram &program)
{
    return QStringLiteral("state %1 %2").arg(widgetPath, program.states());
}

// The program with the HD Wi-Fi camera switched on and its plug-in.
bool prepareWifi(DrivenProgram &program, QString *why)
{
    if (!program.prepare(QJsonObject(), false, {{QStringLiteral("ganeral/enable_hdWifi_camera"), true}}, why))
        return false;
    if (!program.addPlugin(QStringLiteral("libairlinkcam.so"))) {
        *why = QStringLiteral("cannot copy the Wi-Fi camera plug-in");
        return false;
    }
    return true;
}

QString failure(const QByteArray &output)
{
    return QString::fromUtf8(output.right(4000));
}

// Pixels that differ between two grabs of the same size.
int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    }
    return count;
}

} // namespace

class TestCameraDockProgram : public QObject
{
    Q_OBJECT

private slots:
    // A double click in the Camera List plays the camera and enables the
    // pages; a listed preview size goes to the fluorescence file under the
    // empty channel and, through the automatic set saved at exit, to the
    // camera when it opens after a restart.
    void doubleClickPlaysAndPreviewSizeSurvivesRestart()
    {
        DrivenProgram program;
        QString why;
        QVERIFY2(program.prepare(fakecamConfig(), false,
                                 {{QStringLiteral("ganeral/enable_save_camera_param"), true}},
                                 &why),
                 qPrintable(why));
        const QStringList pages = {QStringLiteral("CaptureAndRecord"), QStringLiteral("Exposure"),
                                   QStringLiteral("WhiteBalance"), QStringLiteral("Flip"),
                                   QStringLiteral("CameraParameter")};
        // The first state line is written before the camera opens.
        QStringList steps = {stateStep(QStringLiteral("CaptureAndRecord"), program),
                             QStringLiteral("dclick CameraList/listWidget Fake A"),
                             QStringLiteral("enabled Exposure")};
        for (const QString &page : pages)
            steps << stateStep(page, program);
        steps << QStringLiteral("combo CaptureAndRecord/cbb_preview 32X24")
              << QStringLiteral("wait 200") << QStringLiteral("quit 0");
        int code = 0;
        QByteArray output = program.run(steps, &code);
        QVERIFY2(code == 0, qPrintable(failure(output)));

        const QStringList lines =
            QString::fromUtf8(TvTest::readFileBytes(program.states())).split(QLatin1Char('\n'));
        QVERIFY2(lines.value(0).startsWith(QStringLiteral("CaptureAndRecord enabled=0")),
                 qPrintable(lines.join('\n')));
        for (int i = 0; i < pages.size(); ++i) {
            QVERIFY2(lines.value(i + 1).startsWith(pages.at(i) + QStringLiteral(" enabled=1")),
                     qPrintable(lines.join('\n')));
        }
        const QStringList log = program.logLines();
        QVERIFY2(log.contains(QStringLiteral("Open Fake A")), qPrintable(log.join('\n')));
        QVERIFY(log.contains(QStringLiteral("Play 1")));
        QVERIFY(log.contains(QStringLiteral("SetCurrentPreviewSize 1 32x24")));

        const QJsonObject fluo =
            QJsonDocument::fromJson(TvTest::readFileBytes(program.userFile(
                                        QStringLiteral("fluo_cameraparameter"))))
                .object();
        QVERIFY2(fluo.contains(QString()), qPrintable(QJsonDocument(fluo).toJson()));
        const QJsonObject channel = fluo.value(QString()).toObject();
        QCOMPARE(channel.value(QStringLiteral("preview_width")).toInt(), 32);
        QCOMPARE(channel.value(QStringLiteral("preview_height")).toInt(), 24);

        // Restart: the automatic set brings the size back at open.
        QFile::remove(program.fakecamLog());
        output = program.run({QStringLiteral("dclick CameraList/listWidget Fake A"),
                              QStringLiteral("enabled Exposure"), QStringLiteral("wait 200"),
                              QStringLiteral("quit 0")},
                             &code);
        QVERIFY2(code == 0, qPrintable(failure(output)));
        const QStringList again = program.logLines();
        const int open = again.indexOf(QStringLiteral("Open Fake A"));
        const int size = again.indexOf(QStringLiteral("SetCurrentPreviewSize 1 32x24"));
        QVERIFY2(open >= 0 && size > open, qPrintable(again.join('\n')));
    }

    // Moving the exposure slider sets the curve's exposure on the camera and
    // in the fluorescence file; the region switch shows the auto-exposure
    // rectangle on the live view.
    void exposureSliderReachesCameraAndFile()
    {
        DrivenProgram program;
        QString why;
        QVERIFY2(program.prepare(fakecamConfig(), false, {}, &why), qPrintable(why));
        int code = 0;
        const QByteArray output = program.run(
            {QStringLiteral("dclick CameraList/listWidget Fake A"),
             QStringLiteral("check Exposure/auto_expose 0"),
             QStringLiteral("slider Exposure/expose_slider 500"), QStringLiteral("wait 200"),
             QStringLiteral("quit 0")},
            &code);
        QVERIFY2(code == 0, qPrintable(failure(output)));
        const QStringList log = program.logLines();
        const QRegularExpression set(QStringLiteral("^SetExposeValue 1 ([0-9.]+)$"));
        double last = -1.0;
        for (const QString &line : log) {
            const QRegularExpressionMatch match = set.match(line);
            if (match.hasMatch())
                last = match.captured(1).toDouble();
        }
        QVERIFY2(qAbs(last - 75.858) < 0.01, qPrintable(log.join('\n')));
        const QJsonObject fluo =
            QJsonDocument::fromJson(TvTest::readFileBytes(program.userFile(
                                        QStringLiteral("fluo_cameraparameter"))))
                .object();
        QVERIFY2(qAbs(fluo.value(QString()).toObject().value(QStringLiteral("expose")).toDouble()
                      - last) < 1e-3,
                 qPrintable(QJsonDocument(fluo).toJson()));
    }

    void regionSwitchShowsTheAERectangle()
    {
        DrivenProgram program;
        QString why;
        QVERIFY2(program.prepare(fakecamConfig(), false, {}, &why), qPrintable(why));
        const QString before = program.path(QStringLiteral("scene_before.txt"));
        const QString after = program.path(QStringLiteral("scene_after.txt"));
        int code = 0;
        const QByteArray output = program.run(
            {QStringLiteral("dclick CameraList/listWidget Fake A"),
             QStringLiteral("enabled Exposure/chk_expose_region"),
             QStringLiteral("scene @ORVIK::UI::CameraViewer ") + before,
             QStringLiteral("check Exposure/chk_expose_region 1"), QStringLiteral("wait 100"),
             QStringLiteral("scene @ORVIK::UI::CameraViewer ") + after, QStringLiteral("quit 0")},
            &code);
        QVERIFY2(code == 0, qPrintable(failure(output)));
        QVERIFY2(output.contains("ShowAERect true"), qPrintable(failure(output)));
        const QString scene = QString::fromUtf8(TvTest::readFileBytes(after));
        QVERIFY2(scene.contains(QRegularExpression(QStringLiteral("CGraphicsRectItem type=\\d+ visible=1"))),
                 qPrintable(scene));
    }

    // Switching auto exposure off on the UVC camera keeps the exposure the
    // camera had (51.2 ms of its 0 .. 102.4 ms, half its range: 512 of the
    // host's 0 .. 1024, slider position 682), and the picture stays bright.
    void autoExposeOffKeepsTheCameraExposure()
    {
        DrivenProgram program;
        QString why;
        QVERIFY2(program.prepare(QJsonObject(), true, {}, &why), qPrintable(why));
        const QString grab = program.path(QStringLiteral("manual.png"));
        int code = 0;
        const QByteArray output = program.run(
            {QStringLiteral("dclick CameraList/listWidget UVC Camera"),
             QStringLiteral("enabled Exposure"),
             QStringLiteral("until Exposure/auto_expose checked=1"),
             QStringLiteral("check Exposure/auto_expose 0"), QStringLiteral("wait 1000"),
             stateStep(QStringLiteral("Exposure/expose_slider"), program),
             QStringLiteral("grab @ORVIK::UI::CameraViewer ") + grab, QStringLiteral("quit 0")},
            &code);
        QVERIFY2(code == 0, qPrintable(failure(output)));
        const QString slider = program.state(QStringLiteral("Exposure/expose_slider"));
        QVERIFY2(slider.contains(QStringLiteral(" value=682")), qPrintable(slider));
        const double share = TvTest::brightPixelShare(QImage(grab));
        QVERIFY2(share > 0.1, qPrintable(QString::number(share)));
    }

    // The histogram of the live UVC camera's even test pattern fills its plot
    // (its first bins clipped black by the camera's brightness): the top of
    // the bars stands in the upper half of the plot, not squashed at its
    // bottom.
    void histogramBarsFillThePlot()
    {
        DrivenProgram program;
        QString why;
        QVERIFY2(program.prepare(QJsonObject(), true, {}, &why), qPrintable(why));
        const QString grab = program.path(QStringLiteral("histogram.png"));
        int code = 0;
        const QByteArray output = program.run(
            {QStringLiteral("dclick CameraList/listWidget UVC Camera"),
             QStringLiteral("enabled Exposure"), QStringLiteral("trigger Histogram"),
             QStringLiteral("wait 1500"),
             QStringLiteral("grab @ORVIK::UI::CHistogramWidget/widget ") + grab,
             QStringLiteral("quit 0")},
            &code);
        QVERIFY2(code == 0, qPrintable(failure(output)));
        const QImage plot = QImage(grab).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!plot.isNull());
        QDir().mkpath(QStringLiteral(TV_ARTIFACT_DIR));
        QFile::remove(QStringLiteral(TV_ARTIFACT_DIR) + QStringLiteral("/uvc_histogram.png"));
        QFile::copy(grab, QStringLiteral(TV_ARTIFACT_DIR) + QStringLiteral("/uvc_histogram.png"));
        // Per column the highest pixel of a channel graph (pure red, green or
        // blue); their median.
        QVector<int> tops;
        for (int x = 0; x < plot.width(); ++x) {
            for (int y = 0; y < plot.height(); ++y) {
                const QColor c = plot.pixelColor(x, y);
                const int high = std::max({c.red(), c.green(), c.blue()});
                const int low = std::min({c.red(), c.green(), c.blue()});
                if (high > 200 && low < 60 && c.red() + c.green() < 300) {
                    tops << y;
                    break;
                }
            }
        }
        QVERIFY2(tops.size() > plot.width() / 2, qPrintable(QString::number(tops.size())));
        std::sort(tops.begin(), tops.end());
        const int median = tops.at(tops.size() / 2);
        QVERIFY2(median < plot.height() / 2,
                 qPrintable(QStringLiteral("bars top at %1 of %2").arg(median).arg(plot.height())));
    }

    // The README's start: the simulated DirectShow device is listed, and once
    // opened the live view moves.
    void simulatedUvcCameraIsListedAndMoves()
    {
        DrivenProgram program;
        QString why;
        QVERIFY2(program.prepare(QJsonObject(), true, {}, &why), qPrintable(why));
        const QString first = program.path(QStringLiteral("live1.png"));
        const QString second = program.path(QStringLiteral("live2.png"));
        int code = 0;
        const QByteArray output = program.run(
            {stateStep(QStringLiteral("CameraList/listWidget"), program),
             QStringLiteral("dclick CameraList/listWidget UVC Camera"),
             QStringLiteral("enabled Exposure"), QStringLiteral("wait 1000"),
             QStringLiteral("grab @ORVIK::UI::CameraViewer ") + first, QStringLiteral("wait 500"),
             QStringLiteral("grab @ORVIK::UI::CameraViewer ") + second, QStringLiteral("quit 0")},
            &code);
        QVERIFY2(code == 0, qPrintable(failure(output)));
        QVERIFY2(program.state(QStringLiteral("CameraList/listWidget"))
                     .contains(QRegularExpression(QStringLiteral("items=(.*\\|)?UVC Camera(\\||$)"))),
                 qPrintable(program.state(QStringLiteral("CameraList/listWidget"))));
        const QImage a(first);
        const QImage b(second);
        QVERIFY(!a.isNull() && !b.isNull());
        QVERIFY2(differingPixels(a, b) > 100, "the live view did not change between the grabs");
        QDir().mkpath(QStringLiteral(TV_ARTIFACT_DIR));
        QFile::remove(QStringLiteral(TV_ARTIFACT_DIR) + QStringLiteral("/uvc_live.png"));
        QFile::copy(second, QStringLiteral(TV_ARTIFACT_DIR) + QStringLiteral("/uvc_live.png"));
    }

    // With the HD Wi-Fi camera switched on, the simulated one its plug-in
    // serves on loopback is listed (the configuration's address is never
    // dialled), and once opened its live view moves.
    void simulatedWifiCameraIsListedAndMoves()
    {
        DrivenProgram program;
        QString why;
        QVERIFY2(prepareWifi(program, &why), qPrintable(why));
        const QString camera = QStringLiteral("Orvik HD Wi-Fi Camera");
        const QString first = program.path(QStringLiteral("wifi1.png"));
        QStringList steps{stateStep(QStringLiteral("CameraList/listWidget"), program),
                          QStringLiteral("dclick CameraList/listWidget ") + camera, QStringLiteral("enabled Exposure"),
                          QStringLiteral("wait 1500"), QStringLiteral("grab @ORVIK::UI::CameraViewer ") + first};
        // A loaded machine may hold back a frame: one of the later grabs has
        // to differ from the first.
        const int laterGrabs = 4;
        for (int k = 0; k < laterGrabs; ++k)
            steps << QStringLiteral("wait 500")
                  << QStringLiteral("grab @ORVIK::UI::CameraViewer ") + program.path(QStringLiteral("wifi2_%1.png").arg(k));
        steps << QStringLiteral("quit 0");
        int code = 0;
        const QByteArray output =
            program.run(steps, &code, {{QStringLiteral("TV_SIM_AIRLINKCAM"), QStringLiteral("1")}});
        QVERIFY2(code == 0, qPrintable(failure(output)));
        QVERIFY2(program.state(QStringLiteral("CameraList/listWidget"))
                     .contains(QRegularExpression(QStringLiteral("items=(.*\\|)?%1(\\||$)")
                                                      .arg(QRegularExpression::escape(camera)))),
                 qPrintable(program.state(QStringLiteral("CameraList/listWidget"))));
        QVERIFY2(!output.contains("is not a loopback address"), qPrintable(failure(output)));
        const QImage a(first);
        QVERIFY(!a.isNull());
        int differing = 0;
        for (int k = 0; k < laterGrabs && differing <= 100; ++k) {
            const QImage b(program.path(QStringLiteral("wifi2_%1.png").arg(k)));
            QVERIFY(!b.isNull());
            differing = differingPixels(a, b);
        }
        QVERIFY2(differing > 100, qPrintable(QStringLiteral("the live view did not change (%1 pixels differ)").arg(differing)));
    }

    // With the Wi-Fi camera open, "Extended Properties" (shown by a loaded
    // layout, its only switch) opens the camera's property dialog; OK with
    // saturation 40 keeps it in the camera's configuration, with the address
    // the dialog's discovery found.
    void wifiCameraPropertyDialog()
    {
        DrivenProgram program;
        QString why;
        QVERIFY2(prepareWifi(program, &why), qPrintable(why));
        const QString layout = program.path(QStringLiteral("layout.ini"));
        {
            QSettings ini(layout, QSettings::IniFormat);
            ini.setValue(QStringLiteral("Tessaview Desk/state"), QByteArray());
            for (const char *page : kShownPages)
                ini.setValue(QStringLiteral("Tessaview Desk/UI_") + QLatin1String(page), true);
            ini.setValue(QStringLiteral("Tessaview Desk/UI_ExtendedProperties"), true);
            ini.setValue(QStringLiteral("Tessaview Desk/Open_ExtendedProperties"), true);
        }
        const QString script = program.path(QStringLiteral("dialogs.json"));
        const QJsonObject fields{{QStringLiteral("saturation_slider"), QStringLiteral("40")}};
        QVERIFY(TvTest::writeJsonFile(
            script, QJsonObject{{QStringLiteral("answers"),
                                 QJsonArray{QJsonObject{{QStringLiteral("paths"), QJsonArray{layout}}},
                                            QJsonObject{{QStringLiteral("result"), 1}, {QStringLiteral("fields"), fields}}}}}));
        const QStringList steps{QStringLiteral("dclick CameraList/listWidget Orvik HD Wi-Fi Camera"),
                                QStringLiteral("enabled Exposure"), QStringLiteral("trigger actionLoad_Layout"),
                                QStringLiteral("enabled ExtendedProperties/propertyBtn"),
                                QStringLiteral("click ExtendedProperties/propertyBtn"), QStringLiteral("wait 500"),
                                QStringLiteral("quit 0")};
        int code = 0;
        const QByteArray output = program.run(steps, &code,
                                              {{QStringLiteral("TV_SIM_AIRLINKCAM"), QStringLiteral("1")},
                                               {QStringLiteral("TV_DIALOG_SCRIPT"), script}});
        QVERIFY2(code == 0, qPrintable(failure(output)));
        const QList<QByteArray> shown = TvTest::readFileBytes(script + QStringLiteral(".shown")).split('\n');
        QVERIFY2(shown.value(1).contains("Wi-Fi Camera property"), shown.value(1).constData());
        QVERIFY2(output.contains("ShowPropertyDlg Accepted"), qPrintable(failure(output)));
        const QJsonObject saved =
            QJsonDocument::fromJson(TvTest::readFileBytes(program.userFile(QStringLiteral("wifi_camera.config")))).object();
        QCOMPARE(saved.value(QStringLiteral("saturation")).toInt(), 40);
        // The dialog's discovery found the simulated camera on loopback and
        // offered its address, which OK kept.
        QCOMPARE(saved.value(QStringLiteral("ip")).toString(), QStringLiteral("127.0.0.1"));
    }

    // The simulated USB cameras of both camera SDKs are listed beside the
    // UVC camera, and each live view moves once opened.
    void simulatedUsbCamerasAreListedAndMove()
    {
        DrivenProgram program;
        QString why;
        QVERIFY2(program.prepare(QJsonObject(), true, {}, &why), qPrintable(why));
        QVERIFY(program.addPlugin(QStringLiteral("libVyraCamera.so")));
        QVERIFY(program.addPlugin(QStringLiteral("libOrvikCameraPlugin.so")));
        const QMap<QString, QString> env{{QStringLiteral("TV_SIM_ORVIKCAM"), QStringLiteral("3723")},
                                         {QStringLiteral("TV_SIM_ORVIKCAM_DRIVER"), QStringLiteral("kernel")},
                                         {QStringLiteral("TV_SIM_AVOCET"), QStringLiteral("1")}};
        QStringList steps{stateStep(QStringLiteral("CameraList/listWidget"), program)};
        const QStringList cameras{QStringLiteral("OC Islay 2.3MP"), QStringLiteral("Avocet")};
        // Before and between the grabs: the simulated Avocet sends its
        // 3840 x 2160 frames slower, its first one seconds after the open on a
        // loaded machine.
        // A loaded machine may hold back a frame: later grabs are taken too,
        // and one of them has to differ from the first.
        const int firstMs[] = {1500, 5000};
        const int gapsMs[] = {500, 2000};
        const int laterGrabs = 4;
        for (int i = 0; i < cameras.size(); ++i) {
            steps << QStringLiteral("dclick CameraList/listWidget ") + cameras[i] << QStringLiteral("enabled Exposure")
                  << QStringLiteral("wait %1").arg(firstMs[i])
                  << QStringLiteral("grab @ORVIK::UI::CameraViewer ") + program.path(QStringLiteral("a%1.png").arg(i));
            for (int k = 0; k < laterGrabs; ++k)
                steps << QStringLiteral("wait %1").arg(gapsMs[i])
                      << QStringLiteral("grab @ORVIK::UI::CameraViewer ") + program.path(QStringLiteral("b%1_%2.png").arg(i).arg(k));
        }
        steps << QStringLiteral("quit 0");
        int code = 0;
        const QByteArray output = program.run(steps, &code, env);
        QVERIFY2(code == 0, qPrintable(failure(output)));
        const QString list = program.state(QStringLiteral("CameraList/listWidget"));
        for (const QString &name : cameras + QStringList{QStringLiteral("UVC Camera")})
            QVERIFY2(list.contains(QRegularExpression(QStringLiteral("items=(.*\\|)?%1(\\||$)")
                                                          .arg(QRegularExpression::escape(name)))),
                     qPrintable(list));
        for (int i = 0; i < cameras.size(); ++i) {
            const QImage a(program.path(QStringLiteral("a%1.png").arg(i)));
            QImage b;
            int differing = 0;
            for (int k = 0; k < laterGrabs && differing <= 100; ++k) {
                b = QImage(program.path(QStringLiteral("b%1_%2.png").arg(i).arg(k)));
                QVERIFY2(!a.isNull() && !b.isNull(), qPrintable(cameras[i]));
                differing = differingPixels(a, b);
            }
            QVERIFY2(differing > 100, qPrintable(cameras[i] + QStringLiteral(": the live view did not change (%1 pixels differ, a %2 b %3)")
                                                                  .arg(differing).arg(a.pixel(a.width() / 2, a.height() / 2), 0, 16)
                                                                  .arg(b.pixel(b.width() / 2, b.height() / 2), 0, 16)));
        }
    }

    // An unplugged orvikcam camera runs the program's unplug handling: the
    // camera list goes on without it and the program stays up.
    void unpluggedOrvikcamCameraIsHandled()
    {
        DrivenProgram program;
        QString why;
        QVERIFY2(program.prepare(QJsonObject(), false, {}, &why), qPrintable(why));
        QVERIFY(program.addPlugin(QStringLiteral("libVyraCamera.so")));
        const QMap<QString, QString> env{{QStringLiteral("TV_SIM_ORVIKCAM"), QStringLiteral("3723")},
                                         {QStringLiteral("TV_SIM_ORVIKCAM_DRIVER"), QStringLiteral("kernel")},
                                         {QStringLiteral("TV_SIM_ORVIKCAM_UNPLUG"), QStringLiteral("20")}};
        int code = 0;
        const QByteArray output = program.run(
            {QStringLiteral("dclick CameraList/listWidget OC Islay 2.3MP"), QStringLiteral("wait 4000"),
             stateStep(QStringLiteral("CameraList/listWidget"), program), QStringLiteral("quit 0")},
            &code, env);
        QVERIFY2(code == 0, qPrintable(failure(output)));
        QVERIFY2(output.contains("Orvikcam_EVENT_DISCONNECTED"), qPrintable(failure(output)));
    }
};

TV_TEST_MAIN(TestCameraDockProgram)
#include "tst_cameradock_program.moc"
