// The simulated runs' dial rule end to end, inside the kit's private network
// namespace, where 192.0.2.1 is made an address of its lo: a dial there
// would start and stay inside the namespace whatever the rule does. With
// TV_NETNS_RUN removed again, qlua-run may dial 127.0.0.1 and is refused
// 192.0.2.1 at once: false, no event, no descriptor left open. With
// TV_NETNS_RUN kept, the same dial starts, which shows the address works.

#include "peerprocess.h"
#include "testkit.h"

#include <QProcess>

class TestDialRule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qgetenv("TV_NETNS_RUN") != "1")
            QSKIP("runs only inside tests/kit/netns-run");
        QProcess route;
        route.start("ip", {"address", "add", "192.0.2.1/32", "dev", "lo"});
        QVERIFY(route.waitForFinished(30000));
        QVERIFY2(route.exitCode() == 0, route.readAllStandardError().constData());
    }

    void dial_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("inNamespace");
        QTest::addColumn<QString>("out");
        QTest::newRow("loopback") << "127.0.0.1" << false << "connect\ttrue\ttrue\nevent\ttrue\t3584\n";
        QTest::newRow("TEST-NET-1") << "192.0.2.1" << false << "connect\tfalse\ttrue\nevent\tfalse\t0\n";
        QTest::newRow("TEST-NET-1 in the namespace")
            << "192.0.2.1" << true << "connect\ttrue\ttrue\nevent\ttrue\t3584\n";
    }

    void dial()
    {
        QFETCH(QString, address);
        QFETCH(bool, inNamespace);
        QFETCH(QString, out);
        TvTest::PeerProcess camera;
        QString why;
        QVERIFY2(camera.start(QStringLiteral(TV_WLPP_FAKECAM), {"--silent"}, &why), qPrintable(why));
        QProcess lua;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!inNamespace)
            environment.remove("TV_NETNS_RUN");
        environment.insert("TV_SIMULATED_DEVICES", "1");
        lua.setProcessEnvironment(environment);
        lua.start(QStringLiteral(TV_QLUA_RUN), {"--root", QStringLiteral(TV_QLINK_TEST_DIR "/lua"), "--net", "--arg",
                                                QStringLiteral("%1,%2").arg(address).arg(camera.port()), "dial"});
        QVERIFY(lua.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(lua.readAllStandardError()), QString());
        QCOMPARE(QString::fromUtf8(lua.readAllStandardOutput()), out);
        QCOMPARE(lua.exitCode(), 0);
    }
};

TV_TEST_MAIN(TestDialRule)
#include "tst_dialrule.moc"
