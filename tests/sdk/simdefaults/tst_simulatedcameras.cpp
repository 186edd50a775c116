/*
 * Runs small client programs of three camera SDKs as child processes and checks what their "enum"
 * command prints. Each data row gives a program, the TV_SIM_ variables to set and the expected
 * start of the output; cameras() hands the first two to run() and compares the result with the
 * third. run() builds the environment anew for every row, so rows do not affect each other.
 */
#include "testkit.h"

#include <QProcess>

using Knobs = QMap<QString, QString>;

// A customer's C program on each camera SDK with TV_SIMULATED_DEVICES=1
// alone sees one simulated camera of that SDK; the knobs choose others or
// none.
class TestSimulatedCameras : public QObject
{
    Q_OBJECT

    static QString run(const QString &program, const Knobs &knobs)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TV_SIMULATED_DEVICES", "1");
        // Clears knobs inherited from the caller's shell, which would change the results.
        // TV_SIMULATED_DEVICES has no underscore after "TV_SIM", so it stays. keys() returns a
        // separate list, so removing entries does not disturb the loop.
        for (const QString &name : env.keys()) {
            if (name.startsWith("TV_SIM_"))
                env.remove(name);
        }
        // The row's knobs go in after the clearing, which would otherwise remove them again.
        for (auto it = knobs.begin(); it != knobs.end(); ++it)
            env.insert(it.key(), it.value());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, {"enum"});
        // A program that does not start, hangs, crashes or returns an error gives this one word,
        // which no expected text begins with, so the row fails.
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return QStringLiteral("failed");
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private slots:
    void cameras_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<Knobs>("knobs");
        QTest::addColumn<QString>("expected");
        const QString orvikcam = ORVIKCAM_CLI;
        const QString orvikcamera = ORVIKCAMERA_CLI;
        // The expected text is only a beginning, so what follows the bar is not compared.
        QTest::newRow("orvikcam, no knob") << orvikcam << Knobs() << "1\nOC Islay 2.3MP|";
        QTest::newRow("orvikcam, both drivers") << orvikcam << Knobs{{"TV_SIM_ORVIKCAM", "3723"}}
                                                << "2\nOC Islay 2.3MP #1|0-3723";
        QTest::newRow("orvikcam, kernel driver")
            << orvikcam << Knobs{{"TV_SIM_ORVIKCAM", "3723"}, {"TV_SIM_ORVIKCAM_DRIVER", "kernel"}}
            << "1\nOC Islay 2.3MP|0-3723";
        QTest::newRow("orvikcam, none") << orvikcam << Knobs{{"TV_SIM_ORVIKCAM", "0"}} << "0\nv1 0 ok\n";
        // A knob that is set but empty gives no camera, just like "0", whereas a knob that is
        // absent gives one.
        QTest::newRow("orvikcam, empty") << orvikcam << Knobs{{"TV_SIM_ORVIKCAM", ""}} << "0\nv1 0 ok\n";
        QTest::newRow("orvikcamera, no knob") << orvikcamera << Knobs() << "1\n04B4:00F1 3\n";
        QTest::newRow("orvikcamera, none") << orvikcamera << Knobs{{"TV_SIM_AVOCET", "0"}} << "0\n";
        QTest::newRow("orvikcamera, two on USB 2")
            << orvikcamera << Knobs{{"TV_SIM_AVOCET", "2"}, {"TV_SIM_AVOCET_USB", "2"}}
            << "2\n04B4:00F1 2\n04B4:00F1 2\n";
        const QString zr = ZR_CLI;
        QTest::newRow("ZrCamera, no knob")
            << zr << Knobs() << "status 0 devices 1\n0 usb 04B4:00F3 00ABCDEF.00000123- usable 1 opened-elsewhere 0\n";
        QTest::newRow("ZrCamera, none") << zr << Knobs{{"TV_SIM_ZRFX3", "0"}} << "status 0 devices 0\n";
        QTest::newRow("ZrCamera, second on USB 2")
            << zr << Knobs{{"TV_SIM_ZRFX3", "2"}, {"TV_SIM_ZRFX3_HIGH_SPEED", "1"}}
            << "status 0 devices 2\n0 usb 04B4:00F3 00ABCDEF.00000123- usable 1 opened-elsewhere 0\n"
               "1 usb 04B4:00F3 00ABCDF0.00000123- usable 0 opened-elsewhere 0\n";
    }
    void cameras()
    {
        QFETCH(QString, program);
        QFETCH(Knobs, knobs);
        QFETCH(QString, expected);
        const QString output = run(program, knobs);
        QVERIFY2(output.startsWith(expected), qPrintable(output));
    }
};

TV_TEST_MAIN(TestSimulatedCameras)
#include "tst_simulatedcameras.moc"
