/*
 * Checks that a crash leaves a readable dump and still ends the process by its own signal. A fork
 * keeps each death away from the test process, which collects the child with waitpid and then
 * reads the dump from disk. One test runs through the ways to die; the other takes a folder that
 * cannot be made and expects the same death.
 */
#include "crashhandler.h"
#include "testkit.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <exception>

#include <sys/wait.h>
#include <unistd.h>

// Each case forks a child that installs the handler and dies; the parent
// checks how it died and what it left in crash.dmp.
class TestCrashHandler : public QObject
{
    Q_OBJECT

private slots:
    void crash_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("segv") << 0 << SIGSEGV << QByteArray("SIGSEGV");
        QTest::newRow("terminate") << 1 << SIGABRT << QByteArray("SIGABRT");
        QTest::newRow("abort") << 2 << SIGABRT << QByteArray("SIGABRT");
        QTest::newRow("fpe") << 3 << SIGFPE << QByteArray("SIGFPE");
        QTest::newRow("bus") << 4 << SIGBUS << QByteArray("SIGBUS");
    }
    void crash()
    {
        QFETCH(int, how);
        QFETCH(int, signal);
        QFETCH(QByteArray, name);
        // Each way to die has its own folder, and an old dump is removed first, so a file from an
        // earlier run cannot satisfy the checks.
        const QString folder = QDir::current().filePath(QString("log%1").arg(how));
        QFile::remove(folder + "/crash.dmp");

        const pid_t child = fork();
        QVERIFY(child >= 0);
        // A handler that swallowed the signal would let the child reach _exit(0), and WIFSIGNALED
        // would then fail in the parent. _exit also keeps the child from running the exit handlers
        // it inherited from the test.
        if (child == 0) {
            ORVIK::GLOBAL::installCrashHandler(folder);
            switch (how) {
            case 0: ::raise(SIGSEGV); break;
            case 1: std::terminate();
            case 2: ::abort();
            case 3: ::raise(SIGFPE); break;
            case 4: ::raise(SIGBUS); break;
            }
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY2(WIFSIGNALED(status), "the child did not die by a signal");
        QCOMPARE(WTERMSIG(status), signal);

        QFile dump(folder + "/crash.dmp");
        QVERIFY(dump.open(QIODevice::ReadOnly));
        const QByteArray text = dump.readAll();
        QVERIFY2(text.contains("signal: " + name), text.constData());
        QVERIFY(text.contains("thread: "));
        QVERIFY(text.contains("backtrace:\n"));
        QVERIFY(text.count('\n') > 6);
        // std::terminate and abort both end in SIGABRT, so the reason line is what tells them
        // apart.
        if (how == 1)
            QVERIFY(text.contains("reason: std::terminate"));
    }

    void unwritableFolderWritesNothing()
    {
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Nothing can be created under /proc, so the handler has nowhere to write, yet SIGSEGV
            // must still be what ends the child.
            ORVIK::GLOBAL::installCrashHandler("/proc/no/such/folder");
            ::raise(SIGSEGV);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGSEGV);
    }
};

TV_TEST_MAIN(TestCrashHandler)
#include "tst_crashhandler.moc"
