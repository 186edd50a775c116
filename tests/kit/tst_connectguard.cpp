// The kit fails a test whose run prints a "QObject::connect:" warning.
#include "testkit.h"

#include <QProcess>

// Runs a separate, deliberately broken test program once per row and checks how it ends. The
// guard's failures must happen in a child, since in this process they would fail this test itself.
// Each row's tag is also the name of the function the child runs.
class TestConnectGuard : public QObject
{
    Q_OBJECT

private slots:
    void failsBrokenConnections_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("functionFails");
        QTest::addColumn<bool>("runLine");
        QTest::newRow("clean") << false << false << false;
        QTest::newRow("noSuchSignal") << true << true << true;
        QTest::newRow("noSuchSlot") << true << true << true;
        // Not the test function's thread: the run as a whole fails.
        QTest::newRow("fromOtherThread") << true << false << true;
        // A child program's output, as the program tests' driver reads it.
        QTest::newRow("programOutput") << true << true << false;
    }

    void failsBrokenConnections()
    {
        QFETCH(bool, fails);
        QFETCH(bool, functionFails);
        QFETCH(bool, runLine);
        const QString function = QString::fromLatin1(QTest::currentDataTag());
        QProcess child;
        // The verdict lines and the guard's closing line, which goes to standard error, land in
        // one text to search.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral(TV_CONNECTGUARD_BROKEN), {function});
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAll());
        // An exit code says something only after a normal exit, so a crash is ruled out before the
        // code is compared.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2((child.exitCode() != 0) == fails, qPrintable(output));
        // For "clean" this gives "PASS   : ConnectGuardBroken::clean(". The open bracket ends the
        // name, so a longer function name cannot match.
        const QString verdict = (functionFails ? QStringLiteral("FAIL!  : ")
                                               : QStringLiteral("PASS   : "))
                                + QStringLiteral("ConnectGuardBroken::") + function + '(';
        QVERIFY2(output.contains(verdict), qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("warning(s) during the run")) == runLine,
                 qPrintable(output));
    }
};

TV_TEST_MAIN(TestConnectGuard)
#include "tst_connectguard.moc"
