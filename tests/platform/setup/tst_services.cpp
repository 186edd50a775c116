/*
 * Takes simulated Windows services through their life and checks the state, the error codes, the
 * case-blind names and the refusals set in a configuration file. The service calls keep their
 * state in files under the directory that TV_SYSROOT names. init points that variable at a fresh
 * temporary directory before each test and each data row, so every run starts without services.
 * Failures are read from the last error, which must be looked at before another call can change
 * it.
 */
#include "testkit.h"

#include "regkey.h"
#include "services.h"
#include "winapi.h"

#include <QFile>
#include <QTemporaryDir>

// Service control over the registry stand-in, in a private system root.

class TstServices : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lifeOfAService();
    void namesIgnoreCase();
    void errors_data();
    void errors();
    void sandboxKnobs_data();
    void sandboxKnobs();

private:
    // Owned by the fixture: init creates it and cleanup deletes it, which also removes the files
    // below it.
    QTemporaryDir *m_root = nullptr;
};

namespace {

// Uses the name as the display name too. No test creates the driver file at this path, yet
// starting is expected to work. Returns null on failure, and the caller closes the handle.
Setup::SC_HANDLE create(Setup::SC_HANDLE manager, const char *name)
{
    return Setup::CreateServiceA(manager, name, name, 0, Setup::SERVICE_KERNEL_DRIVER, Setup::SERVICE_DEMAND_START,
                                 Setup::SERVICE_ERROR_IGNORE, "C:\\drivers\\x.sys");
}

} // namespace

void TstServices::init()
{
    m_root = new QTemporaryDir;
    ::setenv("TV_SYSROOT", m_root->path().toUtf8().constData(), 1);
}

void TstServices::cleanup()
{
    ::unsetenv("TV_SYSROOT");
    // The variable is unset first, so that it never names a directory that is already gone.
    delete m_root;
    m_root = nullptr;
}

void TstServices::lifeOfAService()
{
    // Null for both names means the local machine and its default service database.
    Setup::SC_HANDLE manager = Setup::OpenSCManagerA(nullptr, nullptr, 0);
    QVERIFY(manager);
    QVERIFY(Setup::enumServices().empty());
    Setup::SC_HANDLE service = create(manager, "svc");
    QVERIFY(service);
    Setup::SERVICE_STATUS status;
    QVERIFY(Setup::QueryServiceStatus(service, &status));
    QCOMPARE(status.dwCurrentState, Setup::SERVICE_STOPPED);
    QCOMPARE(status.dwServiceType, Setup::SERVICE_KERNEL_DRIVER);
    QVERIFY(Setup::StartServiceA(service));
    QVERIFY(Setup::QueryServiceStatus(service, &status));
    QCOMPARE(status.dwCurrentState, Setup::SERVICE_RUNNING);
    QCOMPARE(Setup::enumServices().size(), std::size_t(1));
    QCOMPARE(Setup::enumServices()[0].state, Setup::SERVICE_RUNNING);
    // Shows that the service really went through the registry files under the private root and not
    // only through memory.
    QVERIFY(QFile::exists(m_root->filePath("registry/HKEY_LOCAL_MACHINE.ini")));
    QVERIFY(Setup::ControlService(service, Setup::SERVICE_CONTROL_STOP, &status));
    QCOMPARE(status.dwCurrentState, Setup::SERVICE_STOPPED);
    QVERIFY(!Setup::isServiceRunning("svc"));
    // The key must be gone at once, although the service handle is still open. Closing that handle
    // afterwards has to succeed all the same.
    QVERIFY(Setup::DeleteService(service));
    QVERIFY(Setup::serviceKeyPath("svc").empty());
    QVERIFY(!RegKey::open(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\svc"));
    QVERIFY(Setup::CloseServiceHandle(service));
    QVERIFY(Setup::CloseServiceHandle(manager));
}

void TstServices::namesIgnoreCase()
{
    Setup::SC_HANDLE manager = Setup::OpenSCManagerA(nullptr, nullptr, 0);
    Setup::SC_HANDLE service = create(manager, "orvikgige");
    QVERIFY(service);
    // The lookup ignores case but returns the spelling used at creation.
    QCOMPARE(QString::fromStdString(Setup::serviceKeyPath("ORVIKGIGE")),
             QString("SYSTEM\\CurrentControlSet\\Services\\orvikgige"));
    Setup::SC_HANDLE upper = Setup::OpenServiceA(manager, "ORVIKGIGE", 0);
    QVERIFY(upper);
    QVERIFY(Setup::StartServiceA(upper));
    // Started through the handle opened in upper case and asked for in a third spelling, so all
    // three must reach one service.
    QVERIFY(Setup::isServiceRunning("OrvikGige"));
    // A name that differs only in case is a duplicate, not a second service.
    QVERIFY(!create(manager, "OrvikGIGE"));
    QCOMPARE(Win::GetLastError(), Setup::kErrorServiceExists);
    Setup::CloseServiceHandle(upper);
    Setup::CloseServiceHandle(service);
    Setup::CloseServiceHandle(manager);
}

void TstServices::errors_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<uint>("error");
    // The cast gives the cell the same type as the column. Qt Test stops the run when the two
    // differ.
    QTest::newRow("open a missing service") << "open" << uint(Setup::kErrorServiceDoesNotExist);
    QTest::newRow("start a running service") << "start twice" << uint(Setup::kErrorServiceAlreadyRunning);
    QTest::newRow("stop a stopped service") << "stop" << uint(Setup::kErrorServiceNotActive);
    QTest::newRow("create an existing service") << "create twice" << uint(Setup::kErrorServiceExists);
    QTest::newRow("start a deleted service") << "start deleted" << uint(Setup::kErrorServiceDoesNotExist);
}

void TstServices::errors()
{
    QFETCH(QString, step);
    QFETCH(uint, error);
    Setup::SC_HANDLE manager = Setup::OpenSCManagerA(nullptr, nullptr, 0);
    // Holds the result of the whole step, which must end up false. In the two-call steps the first
    // call is expected to succeed; if it failed instead, ok would be false as well, and only the
    // error code would tell the two apart.
    bool ok = true;
    if (step == "open") {
        ok = Setup::OpenServiceA(manager, "nothing", 0) != nullptr;
    } else {
        Setup::SC_HANDLE service = create(manager, "svc");
        QVERIFY(service);
        Setup::SERVICE_STATUS status;
        if (step == "start twice")
            ok = Setup::StartServiceA(service) && Setup::StartServiceA(service);
        else if (step == "stop")
            ok = Setup::ControlService(service, Setup::SERVICE_CONTROL_STOP, &status);
        else if (step == "create twice")
            ok = create(manager, "svc") != nullptr;
        else if (step == "start deleted")
            ok = Setup::DeleteService(service) && Setup::StartServiceA(service);
        // Runs before the last error is read, so a successful close has to leave that value as it
        // was.
        Setup::CloseServiceHandle(service);
    }
    QVERIFY(!ok);
    QCOMPARE(uint(Win::GetLastError()), error);
    Setup::CloseServiceHandle(manager);
}

void TstServices::sandboxKnobs_data()
{
    QTest::addColumn<QByteArray>("knob");
    QTest::newRow("create") << QByteArray("create");
    QTest::newRow("start") << QByteArray("start");
    QTest::newRow("open") << QByteArray("open");
}

// Each row refuses one operation through sandbox.ini, then removes the file and expects the same
// work to succeed.
void TstServices::sandboxKnobs()
{
    QFETCH(QByteArray, knob);
    QFile file(m_root->filePath("sandbox.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file mixes plain and carriage-return line ends and puts another section first, so the
    // reader has to cope with both before it finds the entry under [Services].
    file.write("[other]\n" + knob + "=refuse\n[Services]\r\n" + knob + "=refuse\r\n");
    // Closing writes out the buffered text. Without it the first service call could read an empty
    // file.
    file.close();
    Setup::SC_HANDLE manager = Setup::OpenSCManagerA(nullptr, nullptr, 0);
    // This knob refuses the manager itself, so there is no handle to go on with and the test ends
    // here.
    if (knob == "open") {
        QVERIFY(!manager);
        QCOMPARE(Win::GetLastError(), Setup::kErrorAccessDenied);
        return;
    }
    Setup::SC_HANDLE service = create(manager, "svc");
    if (knob == "create") {
        QVERIFY(!service);
    } else {
        QVERIFY(service);
        // With the start knob the service is created normally and only its start is refused.
        QVERIFY(!Setup::StartServiceA(service));
        Setup::CloseServiceHandle(service);
    }
    QCOMPARE(Win::GetLastError(), Setup::kErrorAccessDenied);
    // Read at every call: without the file the step succeeds.
    QVERIFY(QFile::remove(m_root->filePath("sandbox.ini")));
    // After a refused create there is no service yet, so it is made now. After a refused start it
    // already exists and must be opened, because creating it again would fail as a duplicate.
    service = knob == "create" ? create(manager, "svc") : Setup::OpenServiceA(manager, "svc", 0);
    QVERIFY(service);
    QVERIFY(Setup::StartServiceA(service));
    Setup::CloseServiceHandle(service);
    Setup::CloseServiceHandle(manager);
}

QTEST_APPLESS_MAIN(TstServices)
#include "tst_services.moc"
