#include "testkit.h"
#include "uidriverrun.h"

#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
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
        if (TvTest::copyTestPlugin(QStringLiteral("libfakecam.so"), plugins()).isEmpty()
            || !TvTest::writeJsonFile(plugins() + QStringLiteral("/fakecam.json"), fakecam)) {
            *why = QStringLiteral("cannot copy the fake camera");
            return false;
        }
        const QString config = path(QStringLiteral("customconfig.ini"));
        if (!QFile::copy(TvTest::binDir() + QStringLiteral("/customconfig.ini"), config)) {
            *why = QStringLiteral("cannot copy customconfig.ini");
            return false;
        }
        QFile(config).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        {
            QSettings ini(config, QSettings::IniFormat);
            for (const char *page : {"CameraList", "CaptureRecord"}) {
                ini.setValue(QStringLiteral("UIDisplay/") + QLatin1String(page), true);
                ini.setValue(QStringLiteral("camera_basic/") + QLatin1String(page), true);
            }
        }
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

    // Runs the program with the driver script; its output.
    QByteArray run(const QStringList &steps, int *exitCode)
    {
        QFile::remove(states());
        return TvTest::runWithUiDriver(QDir(m_dir.path()), steps, QStringLiteral("still_program"),
                                       kProcessBoundMs, exitCode);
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

        const QString stamp = QStringLiteral("\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d{3}");
        QTest::newRow("rule 0, time") << 0 << QString() << QStringLiteral("BMP")
                                      << QStringLiteral("^%1\\.BMP$").arg(stamp) << 7;
        QTest::newRow("rule 1, counter") << 1 << QString() << QStringLiteral("BMP")
                                         << QStringLiteral("^7\\.BMP$") << 8;
        QTest::newRow("rule 2, prefix") << 2 << QStringLiteral("slide") << QStringLiteral("png")
                                        << QStringLiteral("^slide%1\\.png$").arg(stamp) << 7;
    }

    void autoSavedStillLandsInGallery()
    {
        QFETCH(int, rule);
        QFETCH(QString, prefix);
        QFETCH(QString, format);
        QFETCH(QString, pattern);
        QFETCH(int, nextCounter);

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
             // The page's capture button runs the capture tool bar's F8
             // command; not checkable, so "check 1" clicks it once.
             QStringLiteral("check CaptureAndRecord/tb_capture 1"),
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
};

TV_TEST_MAIN(TestStillProgram)
#include "tst_still_program.moc"
