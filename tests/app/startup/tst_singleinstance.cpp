#include "fixtures.h"
#include "testkit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <memory>

// Hang guard of each wait on a program process: a start or an end takes long
// on a loaded machine and in the sanitizers' build.
constexpr int kProcessBoundMs = 120000;

// Starts the whole program as separate processes, each under the same
// instance key, and answers its message boxes through a dialog script.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    QString m_appFolder;
    QString m_key;
    int m_run = 0;

    QString scriptPath() const { return QDir::current().filePath(QString("script%1.json").arg(m_run)); }
    QString shownPath() const { return scriptPath() + ".shown"; }
    QString markerPath() const { return QDir::current().filePath("started.txt"); }

    QList<qint64> startedPids() const
    {
        QList<qint64> pids;
        QFile file(markerPath());
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (line.startsWith("started "))
                    pids << line.mid(8).toLongLong();
            }
        }
        return pids;
    }

    std::unique_ptr<QProcess> start(const QString &quitWith)
    {
        ++m_run;
        TvTest::writeTextFile(scriptPath(), R"({"answers": [{"button": "Ok"}]})");
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TV_INSTANCE_KEY", m_key);
        env.insert("TV_DIALOG_SCRIPT", scriptPath());
        env.insert("TV_STARTED_MARKER", markerPath());
        if (quitWith.isEmpty())
            env.remove("TV_QUIT_WITH");
        else
            env.insert("TV_QUIT_WITH", quitWith);
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QDir(m_appFolder).filePath("Tessaview"), QStringList());
        return process;
    }

    static bool waitForOutput(QProcess &process, const QByteArray &text, int ms)
    {
        QElapsedTimer timer;
        timer.start();
        QByteArray seen;
        while (timer.elapsed() < ms) {
            process.waitForReadyRead(100);
            seen += process.readAll();
            if (seen.contains(text)) {
                TvTest::failOnConnectWarnings(seen);
                return true;
            }
            if (process.state() == QProcess::NotRunning && !process.bytesAvailable())
                return false;
        }
        return false;
    }

    QByteArray shown() const
    {
        QFile file(shownPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Running and not a zombie (the restarted instance is reparented, and
    // its new parent may be slow to reap it).
    static bool isRunning(qint64 pid)
    {
        QFile stat(QString("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        const int close = text.lastIndexOf(')');
        return close > 0 && text.size() > close + 2 && text.at(close + 2) != 'Z';
    }

    static void stop(QProcess &process)
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }

private slots:
    void initTestCase()
    {
        m_appFolder = QDir::current().filePath("app");
        QVERIFY(TvTest::copyProgramTo(m_appFolder));
        m_key = QString("tv_test_instance_%1").arg(QCoreApplication::applicationPid());
        // The first-run tour would wait for clicks that a dialog script cannot give.
        QVERIFY(TvTest::writeSettings({{QStringLiteral("ganeral/help_status"), false}}));
    }

    void secondStartIsRefused()
    {
        auto first = start("20000:0");
        QVERIFY(waitForOutput(*first, "main window shown", kProcessBoundMs));

        auto second = start(QString());
        QVERIFY(second->waitForFinished(kProcessBoundMs));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        const QByteArray box = shown();
        QVERIFY2(box.contains("\"text\":\"Kximage is already running!\""), box.constData());
        QVERIFY(box.contains("\"title\":\"Error!\""));
        QVERIFY(box.contains("\"icon\":2"));
        QVERIFY(!second->readAll().contains("main window shown"));

        stop(*first);
    }

    void startAfterCrashedInstance()
    {
        auto first = start("20000:0");
        QVERIFY(waitForOutput(*first, "main window shown", kProcessBoundMs));
        first->kill();
        QVERIFY(first->waitForFinished(kProcessBoundMs));

        auto next = start("300:0");
        QVERIFY2(waitForOutput(*next, "main window shown", kProcessBoundMs), "a start after a crash was refused");
        QVERIFY(next->waitForFinished(kProcessBoundMs));
        QCOMPARE(next->exitCode(), 0);
        QVERIFY(shown().isEmpty());
    }

    void restartCodeStartsNewInstance()
    {
        QFile::remove(markerPath());
        // The first generation ends with the restart code; the restarted one
        // (detached, not our child) quits by itself.
        auto first = start("300:-100,4000:0");
        QVERIFY(waitForOutput(*first, "main window shown", kProcessBoundMs));
        QVERIFY(first->waitForFinished(kProcessBoundMs));
        QCOMPARE(first->exitCode(), 256 - 100);

        QTRY_VERIFY_WITH_TIMEOUT(startedPids().size() == 2, kProcessBoundMs);
        const qint64 restarted = startedPids().at(1);
        QVERIFY(restarted != first->processId());

        // The restarted instance holds the segment: a further start is refused.
        if (isRunning(restarted)) {
            auto probe = start(QString("100:0"));
            QVERIFY(probe->waitForFinished(kProcessBoundMs));
            const bool stillUp = isRunning(restarted);
            if (stillUp)
                QVERIFY2(shown().contains("Kximage is already running!"), "a second instance was not refused");
        }
        // It ends by itself; a start after that is accepted again.
        QTRY_VERIFY_WITH_TIMEOUT(!isRunning(restarted), kProcessBoundMs);
        auto after = start(QString("100:0"));
        QVERIFY(after->waitForFinished(kProcessBoundMs));
        QVERIFY(shown().isEmpty());
        QCOMPARE(after->exitCode(), 0);
    }
};

TV_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
