// Winsock's start count, the thread's last socket error and the errno codes
// callers test.

#include "winsock.h"

#include "testkit.h"

#include <cerrno>
#include <thread>

class TestWinsock : public QObject
{
    Q_OBJECT

private slots:
    void errnoCodes_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("code");
        QTest::newRow("EWOULDBLOCK") << EWOULDBLOCK << Win::kWsaWouldBlock;
        QTest::newRow("EAGAIN") << EAGAIN << Win::kWsaWouldBlock;
        // A non-blocking connect gives EINPROGRESS on Unix where Winsock reports would-block, so
        // callers need to test one code.
        QTest::newRow("EINPROGRESS") << EINPROGRESS << Win::kWsaWouldBlock;
        QTest::newRow("EINVAL") << EINVAL << Win::kWsaInvalidArgument;
        QTest::newRow("EALREADY") << EALREADY << Win::kWsaAlready;
        QTest::newRow("EISCONN") << EISCONN << Win::kWsaIsConnected;
        // A code without a mapping comes back unchanged, as in these last two rows.
        QTest::newRow("ECONNREFUSED kept") << ECONNREFUSED << ECONNREFUSED;
        QTest::newRow("EMSGSIZE kept") << EMSGSIZE << EMSGSIZE;
    }

    void errnoCodes()
    {
        QFETCH(int, error);
        QFETCH(int, code);
        QCOMPARE(Win::wsaErrorFromErrno(error), code);
        // Set right before the call, since other library calls in between could change errno.
        errno = error;
        QCOMPARE(Win::wsaSetLastErrorFromErrno(), code);
        QCOMPARE(Win::WSAGetLastError(), code);
    }

    void lastErrorPerThread()
    {
        Win::WSASetLastError(Win::kWsaAlready);
        int other = -1;
        // The new thread must start at 0 and not see the error set above. The initial -1 tells
        // that apart from a lambda that stored nothing.
        std::thread([&other] { other = Win::WSAGetLastError(); }).join();
        QCOMPARE(other, 0);
        QCOMPARE(Win::WSAGetLastError(), Win::kWsaAlready);
    }

    void startCount()
    {
        // Starts made earlier in the process may still count, so the test compares with this value
        // and not with 0.
        const int before = Win::wsaStartCount();
        QCOMPARE(Win::WSAStartup(), 0);
        QCOMPARE(Win::WSAStartup(), 0);
        QCOMPARE(Win::wsaStartCount(), before + 2);
        QCOMPARE(Win::WSACleanup(), 0);
        QCOMPARE(Win::WSACleanup(), 0);
        QCOMPARE(Win::wsaStartCount(), before);
        // Uses up such earlier starts, so that the next cleanup is surely one too many and has to
        // fail.
        while (Win::wsaStartCount() > 0)
            Win::WSACleanup();
        QCOMPARE(Win::WSACleanup(), -1); // never below 0
        QCOMPARE(Win::wsaStartCount(), 0);
    }
};

TV_TEST_MAIN(TestWinsock)
#include "tst_winsock.moc"
