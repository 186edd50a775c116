/*
 * Runs the main window's commands and checks the files, stored settings and dialogs they leave
 * behind. ScriptedDialogs supplies file choices and button answers, queued before the command is
 * called. MainWindowCommandHooks replaces the measurement rows, the camera names and the waiting
 * where a test needs fixed input. Hooks and settings are shared by the process, so each test sets
 * the values it depends on after its window is built.
 */
#include "testkit.h"

#include "annotation.h"
#include "annotationmanger.h"
#include "fixtures.h"
#include "kxdata.h"
#include "mainwindow.h"
#include "mainwindowcommandhooks.h"
#include "mainwindowfixture.h"
#include "measurecsv.h"
#include "pictureviewer.h"
#include "screenlive.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"
#include "uimanager.h"
#include "ui_mainwindow.h"

#include <QDir>
#include <QSettings>
#include <QTimer>

#include <cstring>

using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::SettingsManager;

// Qt Test runs the slots in the order they are declared, so languageRestart has to remain the last
// one.
class TestMainWindowCommands : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row. The hooks in cameraListRounds
    // refer to local variables and must not outlive that test.
    void cleanup() { MainWindowCommandHooks::set({}); }

    void csvExport_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QByteArray>("bytes");
        // The header ends with a comma because the unit name follows as the last column. It closes
        // with a bare line feed, while data rows are joined by CR LF with none after the last row.
        const QByteArray header = "Name,TYPE,Perimeter,Area,Radius,Diameter,Height,Width,Length,"
                                  "Distance,Angle,";
        QTest::newRow("micron two rows") << 3 << QList<QStringList>{{"row1"}, {"row2"}}
                                         << header + "micron\nrow1\r\nrow2";
        QTest::newRow("micron no rows") << 3 << QList<QStringList>{} << header + "micron\n";
        // A unit number without a name leaves the last column empty.
        QTest::newRow("unknown unit") << 7 << QList<QStringList>{} << header + "\n";
        // A field with a comma or a quote is put in quotes and its inner quotes are doubled, while
        // a plain field stays bare.
        QTest::newRow("quoted fields") << 0 << QList<QStringList>{{"a,b", "say \"x\"", "plain"}}
                                       << header + "pixel\n\"a,b\",\"say \"\"x\"\"\",plain";
    }
    void csvExport()
    {
        QFETCH(int, unit);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QByteArray, bytes);
        MainWindowFixture fixture;
        auto *frame = new KxData(8, 4, ORVIK::GENERAL::IMAGE_RGB24);
        // The tab gives the export a current viewer to work on. The rows themselves come from the
        // hook, which ignores the viewer passed to it.
        fixture.manager()->AddViewerTab(frame, QDir::current().absoluteFilePath("m.png"));
        MainWindowCommandHooks hooks;
        hooks.measurements = [rows](ORVIK::UI::PictureViewer *) { return rows; };
        MainWindowCommandHooks::set(hooks);
        SettingsManager::instance()->length_unit = unit;
        SettingsManager::instance()->scale = 1.0f; // a usable calibration
        TvTest::ScriptedDialogs dialogs;
        const QString path = QDir::current().absoluteFilePath("out.csv");
        dialogs.answerFile(path);
        fixture.window()->OnExportMeasure();
        TV_VERIFY_DIALOGS(dialogs);
        // Raw bytes are compared, so the mix of line endings is part of the test.
        QCOMPARE(TvTest::readFileBytes(path), bytes);
    }

    // The window's own hook: the file holds the current tab's annotations,
    // the same rows as its manager's export.
    void measurementExportOfTheCurrentTab()
    {
        MainWindowFixture fixture;
        auto *frame = new KxData(640, 480, ORVIK::GENERAL::IMAGE_RGB24);
        fixture.manager()->AddViewerTab(frame, QDir::current().absoluteFilePath("m.png"));
        ORVIK::UI::PictureViewer *viewer = fixture.manager()->GetCurrentViewer();
        QVERIFY(viewer);
        // Unit 0 with a scale of 1 reports plain pixel values, so the expected numbers follow
        // directly from the coordinates.
        SettingsManager::instance()->length_unit = 0;
        SettingsManager::instance()->scale = 1.0f;
        // The line is 100 long. The circle's two points are 10 apart, which is its radius, giving
        // 2 * pi * 10 = 62.83 and pi * 100 = 314.16. The angle has its corner at the first point,
        // with one arm to the right and one upwards, so it measures 90 degrees.
        const QList<std::pair<int, std::vector<QPointF>>> shapes{
            {3, {QPointF(0, 0), QPointF(100, 0)}},
            {5, {QPointF(50, 50), QPointF(60, 50)}},
            {11, {QPointF(100, 100), QPointF(200, 100), QPointF(100, 0)}}};
        int n = 0;
        for (const auto &shape : shapes) {
            auto annotation = std::make_shared<Annotation>();
            annotation->setType(shape.first);
            annotation->setName(QStringLiteral("Annotation %1").arg(++n));
            annotation->setCoordinates(shape.second);
            viewer->annotationManager()->addAnnotation(annotation);
        }
        TvTest::ScriptedDialogs dialogs;
        const QString path = QDir::current().absoluteFilePath("rows.csv");
        dialogs.answerFile(path);
        fixture.window()->OnExportMeasure();
        TV_VERIFY_DIALOGS(dialogs);
        // Each row has eleven fields, and measures that do not apply stay empty. The line's 100.00
        // is the ninth field, Length, and the angle's 90.00 is the eleventh.
        const QByteArray rows = "Annotation 1,Line,,,,,,,100.00,,\r\n"
                                "Annotation 2,Circle,62.83,314.16,10.00,20.00,,,,,\r\n"
                                "Annotation 3,Angle,,,,,,,,,90.00";
        QCOMPARE(TvTest::readFileBytes(path),
                 "Name,TYPE,Perimeter,Area,Radius,Diameter,Height,Width,Length,Distance,Angle,"
                 "pixel\n" + rows);
        // The manager's export has the rows alone; the window adds the header.
        QCOMPARE(viewer->annotationManager()->exportMeasurements().toLocal8Bit(), rows);
    }

    void importCalibration_data()
    {
        QTest::addColumn<QByteArray>("existing");
        QTest::addColumn<QByteArray>("chosen");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("id");
        const QByteArray oldTable = R"({"Calibration Table":[{"id":"old1"}]})";
        const QByteArray newTable = R"({"Calibration Table":[{"id":"new1"}]})";
        // Nothing would be overwritten, so no question is expected, and the 0 in the answer column
        // is not used.
        QTest::newRow("into empty") << QByteArray() << newTable << false << 0 << newTable << "new1";
        QTest::newRow("full, yes") << oldTable << newTable << true << int(QMessageBox::Yes) << newTable
                                   << "new1";
        // Declining leaves the file as it was, yet the id still moves from keep to old1, the entry
        // in the existing table.
        QTest::newRow("full, no") << oldTable << newTable << true << int(QMessageBox::No) << oldTable
                                  << "old1";
        // A file that cannot be parsed brings a message instead of a question, and both the file
        // and the id stay unchanged.
        QTest::newRow("not json") << oldTable << QByteArray("hello") << true << int(QMessageBox::Ok)
                                  << oldTable << "keep";
    }
    void importCalibration()
    {
        QFETCH(QByteArray, existing);
        QFETCH(QByteArray, chosen);
        QFETCH(bool, asks);
        QFETCH(int, answer);
        QFETCH(QByteArray, after);
        QFETCH(QString, id);
        MainWindowFixture fixture;
        QVERIFY(TvTest::writeTextFile("calibration", existing));
        QVERIFY(TvTest::writeTextFile("chosen.json", chosen));
        // This id occurs in neither table, so the check at the end can tell an untouched id from
        // one that was reassigned.
        SettingsManager::instance()->calibration_id = "keep";
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerFile(QDir::current().absoluteFilePath("chosen.json"));
        // A button answer is queued only for rows in which a message box is expected.
        if (asks)
            dialogs.answerButton(QMessageBox::StandardButton(answer));
        fixture.window()->OnImportCalibration(false);
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(TvTest::readFileBytes("calibration"), after);
        QCOMPARE(SettingsManager::instance()->calibration_id, id);
    }

    void exportCalibration()
    {
        MainWindowFixture fixture;
        // With no calibration to export, the command must show a message and leave the chosen
        // target as it was.
        QFile::remove("calibration");
        QVERIFY(TvTest::writeTextFile("target.txt", "keep me"));
        {
            TvTest::ScriptedDialogs dialogs;
            dialogs.answerFile(QDir::current().absoluteFilePath("target.txt"))
                .answerButton(QMessageBox::Ok);
            fixture.window()->OnExportCalibration(false);
            TV_VERIFY_DIALOGS(dialogs);
        }
        QCOMPARE(TvTest::readFileBytes("target.txt"), QByteArray("keep me"));
        QVERIFY(TvTest::writeTextFile("calibration", "{\"a\":1}"));
        // The second export has a source file. It needs only the file choice and replaces the old
        // text completely.
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerFile(QDir::current().absoluteFilePath("target.txt"));
        fixture.window()->OnExportCalibration(false);
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(TvTest::readFileBytes("target.txt"), QByteArray("{\"a\":1}"));
    }

    void nightStyleStoredAtExit()
    {
        {
            MainWindowFixture fixture;
            SettingsManager::instance()->windows_style = 0;
            fixture.window()->OnNightStyle();
            // The style is written when the window closes, so the stored values are read only
            // after this block. Both keys must then hold the new style.
            fixture.close();
        }
        QCOMPARE(TvTest::readSetting("ganeral/windows_style").toInt(), 1);
        QCOMPARE(TvTest::readSetting("ganeral/windows_style1").toInt(), 1);
    }

    // Switching on without a camera picture fails: the action unchecks, the
    // off path runs and the warning names the cause.
    void broadcastFailureUnchecks()
    {
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        QSettings().setValue("broadcast/address", "127.0.0.1");
        QAction *action = fixture.form()->actionBroadcast;
        // trigger() does nothing on a disabled action, so it is enabled by hand before the command
        // is started.
        action->setEnabled(true);
        action->trigger();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().first().text,
                 QString("There is no camera picture to broadcast."));
        // The trigger checks the action first, so finding it unchecked shows that the failure path
        // reset it.
        QVERIFY(!action->isChecked());
        QVERIFY(!ScreenLive::Instance().isInitialised());
        QVERIFY(!ScreenLive::Instance().isServing());
    }

    void helpMissingWarns()
    {
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        fixture.window()->OnSeeTheHelp();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().first().text, QString("Help documentation missing"));
    }

    void cameraListRounds()
    {
        MainWindowFixture fixture;
        int rounds = 0;
        QList<int> sleeps;
        MainWindowCommandHooks hooks;
        // An empty list stands for no camera found, which makes the refresh try again until its
        // five rounds are used up.
        hooks.shownCameraNames = [&] {
            ++rounds;
            return QStringList();
        };
        // The hook records the wait instead of sleeping, which saves five seconds. One wait of
        // 1000 ms is expected per round, including the last.
        hooks.sleep = [&](int ms) { sleeps << ms; };
        MainWindowCommandHooks::set(hooks);
        fixture.window()->reFreshCameralist();
        QCOMPARE(rounds, 5);
        QCOMPARE(sleeps, QList<int>({1000, 1000, 1000, 1000, 1000}));
    }

    // Last: the restart ends the application's loop.
    void languageRestart()
    {
        MainWindowFixture fixture;
        // The language starts at 1 so that choosing Chinese, stored as 0, is a real change.
        SettingsManager::instance()->language = 1;
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerDialogResult(QDialog::Accepted);
        // The command is queued rather than called directly, because ending the loop has an effect
        // only once exec() is running.
        QTimer::singleShot(0, fixture.window(), [&] { fixture.window()->OnLanguageChinese(); });
        const int code = QCoreApplication::exec();
        // The restart is recognised by this exit code, which differs from the 0 of a normal quit.
        QCOMPARE(code, -100);
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(TvTest::readSetting("ganeral/language").toInt(), 0);
    }
};

TV_TEST_MAIN(TestMainWindowCommands)
#include "tst_mainwindow_commands.moc"
