/*
 * Checks the program's startup helpers one at a time: calibration error notices, the Qt version
 * gate, translator loading, the style sheet, the settings behind the measure layer and the splash
 * text. Several of these helpers change state shared by the whole process, such as the
 * application's style sheet, its installed translators, QSettings and the installed measure
 * source. The tests therefore reset that state before a check or undo their own change after it,
 * so that one result does not leak into the next.
 */
#include "fixtures.h"
#include "calibrationmanager.h"
#include "qtversioncheck.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"
#include "settingsmeasuresource.h"
#include "startup.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QJsonObject>

using namespace ORVIK::GLOBAL;

// Qt Test runs the private slots in declaration order. A slot ending in _data fills a table, and
// the slot it is named after runs once per row, reading the columns with QFETCH.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void calibrationFailuresShowTheErrorBox()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("calibration"));
        QVERIFY(QDir().mkdir(path)); // a folder cannot be opened as the file
        Startup::installCalibrationNotices();
        // Both answers are queued before the store is created, so a box raised as early as its
        // constructor would already find one.
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok).answerButton(QMessageBox::Ok);
        CalibrationManager store(path);
        QVERIFY(store.GetZoomLens().isEmpty());
        QVERIFY(!store.SetZoomLens(QJsonObject{{"2X", 2.0}}));
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().size(), 2);
        for (const auto &request : dialogs.shown()) {
            QCOMPARE(request.kind, ORVIK::UI::DialogRequest::MessageBox);
            QCOMPARE(request.title, QStringLiteral("Error"));
            QCOMPARE(request.text, "Open the settings file failed!:" + path);
            QCOMPARE(request.icon, QMessageBox::Warning);
        }
        // The notice is set through the class, not through this store, so it would outlive the
        // test if it were not cleared here.
        CalibrationManager::setNotice({});
    }

    void qtVersion_data()
    {
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<bool>("supported");
        QTest::newRow("5.11.1 refused") << "5.11.1" << false;
        QTest::newRow("5.11.2 accepted") << "5.11.2" << true;
        QTest::newRow("5.14.2 accepted") << "5.14.2" << true;
        // Parts compare as numbers, major first: packed as in versionNumber(), 5.10.9 is 330249,
        // below 330498 for 5.11.2, although its last part is larger.
        QTest::newRow("5.10.9 refused") << "5.10.9" << false;
        QTest::newRow("4.99.99 refused") << "4.99.99" << false;
        // A missing patch part is accepted and counts as 0.
        QTest::newRow("6.0 accepted") << "6.0" << true;
        QTest::newRow("5.15.8 accepted") << "5.15.8" << true;
    }
    void qtVersion()
    {
        QFETCH(QString, runtime);
        QFETCH(bool, supported);
        QCOMPARE(isQtVersionSupported(runtime, "5.11.2"), supported);
    }

    void versionNumber()
    {
        QCOMPARE(qtVersionNumber("5.11.2"), 5 * 65536 + 11 * 256 + 2);
        QCOMPARE(qtVersionNumber("5"), 5 * 65536);
        // Parts that are not numbers count as 0 and raise no error.
        QCOMPARE(qtVersionNumber("x.y.z"), 0);
    }

    void translators_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("installed");
        // "kept" is the size of the list afterwards and "installed" the returned count. They
        // differ here: two translators stay in the list, but only one is installed.
        QTest::newRow("language 0") << 0 << 2 << 1;
        QTest::newRow("language 1") << 1 << 2 << 1;
        QTest::newRow("language 2") << 2 << 0 << 0;
    }
    void translators()
    {
        QFETCH(int, language);
        QFETCH(int, kept);
        QFETCH(int, installed);
        const QString lrelease = QStandardPaths::findExecutable("lrelease", {"/usr/lib/qt5/bin", "/usr/bin"});
        if (lrelease.isEmpty())
            QSKIP("lrelease (qttools5-dev-tools) is not installed");

        // Each row gets its own folder, so files made for one language are not found by another.
        const QString folder = QDir::current().filePath(QString("lang%1").arg(language));
        QVERIFY(QDir().mkpath(folder));
        const QString ts = folder + "/app.ts";
        QVERIFY(TvTest::writeTextFile(ts, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                                          "<TS version=\"2.1\" language=\"en\"><context><name>MainWindow</name>"
                                          "<message><source>Datei</source><translation>File</translation></message>"
                                          "</context></TS>\n"));
        QCOMPARE(QProcess::execute(lrelease, {"-silent", ts, "-qm", folder + "/tessaview_english.qm"}), 0);
        QVERIFY(TvTest::writeTextFile(folder + "/broken_english.qm", "not a translation"));
        QVERIFY(TvTest::writeTextFile(folder + "/other.qm", "ignored"));
        // A directory whose name ends like a translation file must not disturb the counts.
        QVERIFY(QDir().mkpath(folder + "/dir_english.qm"));

        QList<QTranslator *> list;
        QCOMPARE(Startup::installTranslators(folder, language, list), installed);
        QCOMPARE(list.size(), kept);
        if (installed)
            QCOMPARE(QCoreApplication::translate("MainWindow", "Datei"), QString("File"));
        // The caller owns the listed translators. removeTranslator() merely returns false for one
        // that was never installed, so the whole list can be treated alike.
        for (QTranslator *t : list) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }

    void styleSheet_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("hasSheet");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("night") << 1 << true << QVariant(1);
        QTest::newRow("day") << 0 << true << QVariant(0);
        // The invalid QVariant means that the key must stay absent: an unknown style is not
        // stored.
        QTest::newRow("other") << 7 << false << QVariant();
    }
    void styleSheet()
    {
        QFETCH(int, style);
        QFETCH(bool, hasSheet);
        QFETCH(QVariant, stored);
        // Settings and sheet are emptied first, otherwise the "day" row's results could make the
        // "other" row fail.
        TvTest::clearSettings();
        qApp->setStyleSheet(QString());
        Startup::applyStyleSheet(style);
        QCOMPARE(!qApp->styleSheet().isEmpty(), hasSheet);
        const QVariant value = QSettings().value("ganeral/windows_style1");
        // Presence is compared first because toInt() gives 0 for a missing key as well as for a
        // stored day style.
        QCOMPARE(value.isValid(), stored.isValid());
        if (stored.isValid())
            QCOMPARE(value.toInt(), stored.toInt());
    }

    void measureLayerReadsSettingsScale()
    {
        auto settings = SettingsManager::instance();
        SettingsMeasureSource::installForProgram();
        settings->scale = 0.25f;
        // With 0 stored, the source is expected to report the base class's default instead of 0.
        settings->screen_pixels_per_cm = 0;
        const auto &source = ORVIK::MEASURE::MeasureSettingsSource::current();
        QCOMPARE(source.calibrationScale(), 0.25f);
        QCOMPARE(source.screenPixelsPerCm(), ORVIK::MEASURE::MeasureSettingsSource().screenPixelsPerCm());
        // The same source reference must now give 40, which shows that settings are read at each
        // call and not copied at installation.
        settings->screen_pixels_per_cm = 40;
        QCOMPARE(source.screenPixelsPerCm(), 40);
        ORVIK::MEASURE::MeasureSettingsSource::install(nullptr);
    }

    void splash() { QCOMPARE(Startup::splashMessage(), QString("loading... version:3.2.1")); }
};

TV_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
