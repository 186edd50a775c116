// Child of tst_connectguard: each function is run on its own by name and
// either makes a broken connection in one way or none at all.
#include "testkit.h"

#include <QTimer>

#include <thread>

class ConnectGuardBroken : public QObject
{
    Q_OBJECT

private slots:
    void clean()
    {
        QTimer timer;
        QVERIFY(QObject::connect(&timer, &QTimer::timeout, &timer, &QTimer::stop));
    }

    void noSuchSignal()
    {
        QTimer timer;
        QObject::connect(&timer, SIGNAL(noSuchSignal()), &timer, SLOT(stop()));
    }

    void noSuchSlot()
    {
        QTimer timer;
        QObject::connect(&timer, SIGNAL(timeout()), &timer, SLOT(noSuchSlot()));
    }

    void fromOtherThread()
    {
        std::thread([] {
            QTimer timer;
            QObject::connect(&timer, SIGNAL(timeout()), &timer, SLOT(noSuchSlot()));
        }).join();
    }

    void programOutput()
    {
        TvTest::failOnConnectWarnings("started\nQObject::connect: No such slot A::b()\nend\n");
    }
};

TV_TEST_MAIN(ConnectGuardBroken)
#include "connectguard_broken.moc"
