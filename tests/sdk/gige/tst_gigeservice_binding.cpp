/*
 * Runs adapter initialisation against the simulated driver and checks which adapters open, what
 * status comes back and what is left behind. A typical test builds a Sandbox, scripts the adapter
 * list or a driver refusal, calls iOrvikGigeServiceInit and then compares the name buffer, the
 * captured log and the simulator's own records. The script has to be in place before the init
 * call, because init reads it while it binds. The later tests follow the driver service itself:
 * installed on demand, refused, deleted, or merely stopped.
 */
#include "testkit.h"

#include "gigeservicesandbox.h"

#include "gigeadapterbinding.h"
#include "gigeservice.h"
#include "regkey.h"

#include <QFile>

// Adapter binding and initialisation on the simulated driver.

using namespace GigeTest;

// Qt Test runs the private slots as tests, except those ending in _data, which supply the rows for
// the slot with the same stem. A new slot with rows therefore needs both declarations.
class TstGigeServiceBinding : public QObject
{
    Q_OBJECT

private slots:
    void initListsFriendlyNamesCutToTheBuffer();
    void linkSpeedFilter_data();
    void linkSpeedFilter();
    void failingFirstAdapterLeavesTheSecondInSlotZero();
    void sixteenOfSeventeenAdaptersOpen();
    void simulatedOutsideTheNamespaceOpensNothing();
    void refusedStepsDropTheAdapter_data();
    void refusedStepsDropTheAdapter();
    void openSendsTheDriverRequestsInOrder();
    void readEventIsSetOnlyOnce();
    void addFilterReachesEveryAdapter();
    void driverServiceInstalledWhenMissing();
    void refusedCreationGivesTwo();
    void deletedServiceIsNotReinstalledAfterAnOpenedInit();
    void stoppedServiceIsStartedByTheOpen();
};

// Names come back joined, each closed by a semicolon, and are cut to fit with room kept for the
// terminator.
void TstGigeServiceBinding::initListsFriendlyNamesCutToTheBuffer()
{
    Sandbox sandbox;
    Win::setTestIpAdapters({adapter("eth2", "Ethernet 2", 1000000000, 2), adapter("eth3", "Ethernet 3", 1000000000, 3)});
    char small[16];
    // Filled with x so that the closing NUL is known to come from init and not from the array's
    // earlier content.
    std::memset(small, 'x', sizeof small);
    QCOMPARE(iOrvikGigeServiceInit(small, sizeof small), 0);
    // "Ethernet 2;" takes 11 of the 16 bytes, "Ethe" takes 4 more, and the last byte is the NUL.
    QCOMPARE(QByteArray(small, 16), QByteArray("Ethernet 2;Ethe\0", 16));
    char full[1024] = {};
    // Init is called again without an UnInit in between and must still return 0 with the complete
    // list.
    QCOMPARE(iOrvikGigeServiceInit(full, sizeof full), 0);
    QCOMPARE(QByteArray(full), QByteArray("Ethernet 2;Ethernet 3;"));
    const QStringList log = takeLog();
    QVERIFY(log.contains("Ethernet 2 Open Succeed,eth2"));
    QVERIFY(log.contains("Start Listen Ethernet 3"));
    QVERIFY(log.contains("PacketSetBuff Succeed eth3"));
    // No buffer or a zero size: initialised, nothing written.
    QCOMPARE(iOrvikGigeServiceInit(nullptr, 16), 0);
    char untouched[4] = {'a', 'b', 'c', 'd'};
    QCOMPARE(iOrvikGigeServiceInit(untouched, 0), 0);
    QCOMPARE(QByteArray(untouched, 4), QByteArray("abcd"));
}

void TstGigeServiceBinding::linkSpeedFilter_data()
{
    QTest::addColumn<qulonglong>("speed");
    QTest::addColumn<int>("status");
    // Both ends of the accepted range are probed: exactly 10 Gbit/s still opens, one bit per
    // second more does not. On the low side 1 Gbit/s passes while 100 Mbit/s and a speed of 0 are
    // left out.
    QTest::newRow("1 Gbit/s") << qulonglong(1000000000) << 0;
    QTest::newRow("10 Gbit/s") << qulonglong(10000000000ull) << 0;
    QTest::newRow("10,000,000,001 bit/s") << qulonglong(10000000001ull) << 1;
    QTest::newRow("100 Mbit/s") << qulonglong(100000000) << 1;
    QTest::newRow("no link speed") << qulonglong(0) << 1;
}

void TstGigeServiceBinding::linkSpeedFilter()
{
    QFETCH(qulonglong, speed);
    QFETCH(int, status);
    Sandbox sandbox;
    Win::setTestIpAdapters({adapter("eth2", "Ethernet 2", speed)});
    char names[64] = {};
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), status);
    // Status 1 means that no adapter qualified, so no device may stay open and no service instance
    // may exist.
    QCOMPARE(Pkt::GigeSim::openDevices(), status == 0 ? std::size_t(1) : std::size_t(0));
    QCOMPARE(GigeService::instance() != nullptr, status == 0);
}

// Slots are filled by successful opens, not by position in the adapter list. With eth2 refused,
// eth3 takes slot 0, slot 1 stays empty, and init still returns 0 because one adapter is enough.
void TstGigeServiceBinding::failingFirstAdapterLeavesTheSecondInSlotZero()
{
    Sandbox sandbox;
    Win::setTestIpAdapters({adapter("eth2", "Ethernet 2", 1000000000, 2), adapter("eth3", "Ethernet 3", 1000000000, 3)});
    Pkt::GigeSim::refuseOpen("eth2", 5);
    char names[64] = {};
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 0);
    QCOMPARE(QByteArray(names), QByteArray("Ethernet 3;"));
    GigeService::CGigeService *service = GigeService::instance();
    QCOMPARE(service->adapterCount, 1);
    QVERIFY(service->adapters[0] && service->readers[0]);
    QCOMPARE(QString::fromStdString(service->adapters[0]->systemName), QString("eth3"));
    QVERIFY(!service->adapters[1] && !service->readers[1]);
    const QStringList log = takeLog();
    QVERIFY(log.contains("CreateFileA Fail \\\\.\\Global\\ORVIKGIGE_eth2"));
    QVERIFY(log.contains("PacketOpenAdapter Fail eth2"));
    QVERIFY(log.contains("Ethernet 2 Open Fail,eth2"));
}

// At most 16 adapters are bound. The seventeenth, "Link 16", is left out silently: init returns 0
// and its name is missing from the list.
void TstGigeServiceBinding::sixteenOfSeventeenAdaptersOpen()
{
    Sandbox sandbox;
    std::vector<Win::IpAdapter> list;
    QByteArray expected;
    for (int i = 0; i < 17; ++i) {
        const std::string name = "eth" + std::to_string(i);
        list.push_back(adapter(name, "Link " + std::to_string(i), 1000000000, std::uint8_t(i + 1)));
        // Only links 0 to 15 go into the expected text, in list order.
        if (i < 16)
            expected += QByteArray("Link ") + QByteArray::number(i) + ";";
    }
    Win::setTestIpAdapters(list);
    char names[1024] = {};
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 0);
    QCOMPARE(QByteArray(names), expected);
    QCOMPARE(Pkt::GigeSim::openDevices(), std::size_t(16));
    QCOMPARE(GigeService::instance()->adapterCount, 16);
}

void TstGigeServiceBinding::simulatedOutsideTheNamespaceOpensNothing()
{
    Sandbox sandbox;
    // With no scripted adapters the choice falls to the environment variables set below.
    // Simulation is on, but neither the namespace marker nor an adapter list is present, so init
    // finds nothing and returns 1.
    Win::clearTestIpAdapters();
    ::setenv("TV_SIMULATED_DEVICES", "1", 1);
    ::unsetenv("TV_NETNS_RUN");
    ::unsetenv("TV_GIGE_ADAPTERS");
    char names[64] = {};
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 1);
    QCOMPARE(Pkt::GigeSim::openDevices(), std::size_t(0));
    QVERIFY(!GigeService::instance());
    QCOMPARE(names[0], '\0');
}

void TstGigeServiceBinding::refusedStepsDropTheAdapter_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("message");
    // Each row pairs one driver request with the log line its refusal must leave. The read event
    // line carries the device path, the other two the system name.
    QTest::newRow("read event") << uint(Pkt::kGigeSetReadEvent) << "PacketSetReadEvt Fail \\\\.\\Global\\ORVIKGIGE_eth2";
    QTest::newRow("mode") << uint(Pkt::kGigeSetMode) << "PacketSetMode Fail eth2";
    QTest::newRow("buffer") << uint(Pkt::kGigeSetBuffer) << "PacketSetBuff Fail eth2";
}

// A refusal at any of these steps must undo the open: the adapter is reported as failed and no
// device handle remains.
void TstGigeServiceBinding::refusedStepsDropTheAdapter()
{
    QFETCH(uint, code);
    QFETCH(QString, message);
    Sandbox sandbox;
    Win::setTestIpAdapters({adapter("eth2", "Ethernet 2", 1000000000, 2), adapter("eth3", "Ethernet 3", 1000000000, 3)});
    // The refusal names a request and no adapter, so eth2 and eth3 both fail. That is why the
    // result is 2, not the 1 given when no adapter qualifies.
    Pkt::GigeSim::refuseControl(code, 31);
    char names[64] = {};
    // Every adapter fails: the driver is reinstalled once, then 2.
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 2);
    const QStringList log = takeLog();
    QVERIFY2(log.contains(message), qPrintable(log.join('\n')));
    QVERIFY(log.contains("Ethernet 2 Open Fail,eth2"));
    QVERIFY(log.contains("LoadNTDriver Succeed"));
    QCOMPARE(Pkt::GigeSim::openDevices(), std::size_t(0));
    QVERIFY(!GigeService::instance());
}

void TstGigeServiceBinding::openSendsTheDriverRequestsInOrder()
{
    Sandbox sandbox;
    Win::setTestIpAdapters({adapter("eth2", "Ethernet 2", 1000000000, 2)});
    char names[64] = {};
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 0);
    // The whole sequence is compared, so an extra, missing or reordered request fails the test.
    // The query comes before the set, and mode and buffer follow once both are done.
    const std::vector<std::uint32_t> expected = {Pkt::kGigeSetReadEvent, Pkt::kGigeOidQuery, Pkt::kGigeOidSet,
                                                 Pkt::kGigeSetMode, Pkt::kGigeSetBuffer};
    QVERIFY(Pkt::GigeSim::controls("eth2") == expected);
}

void TstGigeServiceBinding::readEventIsSetOnlyOnce()
{
    Sandbox sandbox;
    Win::setTestIpAdapters({adapter("eth2", "Ethernet 2", 1000000000, 2)});
    // This test uses its own service object and the lower-level calls, so it can reach a record
    // directly without the exports.
    GigeService::CGigeService service;
    GigeService::GigeAdapterRecord *record = GigeService::PacketOpenAdapter(service, "eth2");
    QVERIFY(record && record->readEvent);
    // The request count is taken after the open, which has already set the event. The second
    // PacketSetReadEvt must return false without sending anything, so the count may not move.
    const std::size_t asked = Pkt::GigeSim::controls("eth2").size();
    QVERIFY(!GigeService::PacketSetReadEvt(record));
    QCOMPARE(Pkt::GigeSim::controls("eth2").size(), asked);
    QCOMPARE(GigeService::PacketOpenAdapterWithMode(service, GigeService::GigeAdapterInfo{"eth2", "Ethernet 2", {}, {}, 0}, 0, 7),
             255);
    // The record was opened by hand here, so the test also closes it by hand.
    GigeService::PacketCloseAdapter(record);
}

void TstGigeServiceBinding::addFilterReachesEveryAdapter()
{
    Sandbox sandbox;
    Win::setTestIpAdapters({adapter("eth2", "Ethernet 2", 1000000000, 2), adapter("eth3", "Ethernet 3", 1000000000, 3)});
    const unsigned char ip[4] = {192, 0, 2, 2};
    // Before init there is no service to hold the filter, which gives 15. The same call after init
    // returns 0.
    QCOMPARE(iOrvikGigeServiceAddFiterIp(ip), 15);
    char names[64] = {};
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 0);
    QCOMPARE(iOrvikGigeServiceAddFiterIp(ip), 0);
    // 0xC0000202 is 192.0.2.2. The driver receives the address in network byte order, hence the
    // htonl, and each of the two adapters must hold exactly one filter.
    const std::uint32_t address = htonl(0xC0000202u);
    QVERIFY(Pkt::GigeSim::filters("eth2") == std::vector<std::uint32_t>{address});
    QVERIFY(Pkt::GigeSim::filters("eth3") == std::vector<std::uint32_t>{address});
    Pkt::GigeSim::refuseControl(Pkt::kGigeAddSourceFilter, 31);
    // A filter request refused by the driver comes back as 9.
    QCOMPARE(iOrvikGigeServiceAddFiterIp(ip), 9);
    QCOMPARE(iOrvikGigeServiceAddFiterIp(nullptr), 9);
}

// With the driver absent, the first open fails, init installs and starts the service, and the
// retry succeeds. The adapter comes from TV_GIGE_ADAPTERS, whose entry also serves as the name
// that init reports.
void TstGigeServiceBinding::driverServiceInstalledWhenMissing()
{
    Sandbox sandbox(Sandbox::Driver::Absent);
    ::setenv("TV_GIGE_ADAPTERS", "tv-loopback", 1);
    char names[64] = {};
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 0);
    ::unsetenv("TV_GIGE_ADAPTERS");
    QCOMPARE(QByteArray(names), QByteArray("tv-loopback;"));
    const QStringList log = takeLog();
    QVERIFY(log.contains("CreateFileA Fail \\\\.\\Global\\ORVIKGIGE_tv-loopback"));
    QVERIFY(log.contains("LoadNTDriver Succeed"));
    // This checks the order as well as the presence: indexOf gives -1 for a line that is not
    // there, which can't exceed the position of the load line found just above.
    QVERIFY(log.indexOf("CreateFileA Succeed \\\\.\\Global\\ORVIKGIGE_tv-loopback") > log.indexOf("LoadNTDriver Succeed"));
    const std::string path = Setup::serviceKeyPath("ORVIKGIGE");
    // The service is looked up in upper case, but the key path comes back with the lower-case
    // spelling.
    QCOMPARE(QString::fromStdString(path), QString("SYSTEM\\CurrentControlSet\\Services\\orvikgige"));
    RegKey key(RegRoot::LocalMachine, path);
    QCOMPARE(*key.query("Type")->dword(), Setup::SERVICE_KERNEL_DRIVER);
    QCOMPARE(*key.query("Start")->dword(), Setup::SERVICE_DEMAND_START);
    QVERIFY(*key.query("ImagePath")->text() == u"C:\\Windows\\System32\\drivers\\orvikgige.sys");
    QVERIFY(Setup::isServiceRunning("ORVIKGIGE"));
    QVERIFY(QFile::exists(sandbox.root.filePath("registry/HKEY_LOCAL_MACHINE.ini")));
}

void TstGigeServiceBinding::refusedCreationGivesTwo()
{
    Sandbox sandbox(Sandbox::Driver::Absent);
    // The refusal is read from sandbox.ini, so the file has to be written and closed before init
    // runs.
    QFile knobs(sandbox.root.filePath("sandbox.ini"));
    QVERIFY(knobs.open(QIODevice::WriteOnly));
    knobs.write("[services]\ncreate=refuse\n");
    knobs.close();
    Win::setTestIpAdapters({adapter("eth2", "Ethernet 2", 1000000000, 2)});
    char names[64] = {};
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 2);
    const QStringList log = takeLog();
    QVERIFY(log.contains("CreateService Fail 5"));
    QVERIFY(log.contains("LoadNTDriver Fail"));
    QVERIFY(!GigeService::instance());
    // The install switch stays on after a refused creation, whereas the next test shows that a
    // successful open turns it off.
    QVERIFY(GigeService::driverInstallSwitch());
}

// Once an init has opened an adapter, the install switch is off. If the service is then deleted,
// the next init returns 2 and does not create it again.
void TstGigeServiceBinding::deletedServiceIsNotReinstalledAfterAnOpenedInit()
{
    Sandbox sandbox;
    Win::setTestIpAdapters({adapter("eth2", "Ethernet 2", 1000000000, 2)});
    char names[64] = {};
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 0);
    QVERIFY(!GigeService::driverInstallSwitch());
    QCOMPARE(iOrvikGigeServiceUnInit(), 0);
    // A second UnInit with nothing left to close also returns 0.
    QCOMPARE(iOrvikGigeServiceUnInit(), 0);
    QVERIFY(deleteDriverService());
    // Drops the lines logged so far, so that the checks below see only the last init.
    takeLog();
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 2);
    QVERIFY(Setup::serviceKeyPath("ORVIKGIGE").empty());
    const QStringList log = takeLog();
    // This line is logged although nothing was installed, so it doesn't prove an installation. The
    // missing service key and the missing CreateService line do.
    QVERIFY(log.contains("LoadNTDriver Succeed"));
    QVERIFY(!log.join('\n').contains("CreateService"));
}

void TstGigeServiceBinding::stoppedServiceIsStartedByTheOpen()
{
    Sandbox sandbox(Sandbox::Driver::Installed);
    Win::setTestIpAdapters({adapter("eth2", "Ethernet 2", 1000000000, 2)});
    QVERIFY(!Setup::isServiceRunning("ORVIKGIGE"));
    // The service is present but stopped, and this direct call starts it. The init that follows
    // can then open the adapter at once, which the absence of any LoadNTDriver line confirms.
    QVERIFY(GigeService::StartDriverService());
    QVERIFY(Setup::isServiceRunning("ORVIKGIGE"));
    char names[64] = {};
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 0);
    QVERIFY(!takeLog().join('\n').contains("LoadNTDriver"));
}

QTEST_APPLESS_MAIN(TstGigeServiceBinding)
#include "tst_gigeservice_binding.moc"
